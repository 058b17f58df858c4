#include <gtest/gtest.h>

#include "kvx/format/password.h"

#include "kvx.h"

using namespace kvx;

TEST(PasswordHash, WeightsAtMostEightBytes) {
  EXPECT_EQ(PasswordHash(""), 0u);
  EXPECT_EQ(PasswordHash(nullptr), 0u);
  EXPECT_EQ(PasswordHash("a"), 'a' * kPasswordHashMultiplier);
  EXPECT_EQ(PasswordHash("ab"),
            'a' * kPasswordHashMultiplier + 'b' * kPasswordHashMultiplier * kPasswordHashMultiplier);
  // Only the first eight bytes count; bytes are unsigned.
  EXPECT_EQ(PasswordHash("12345678"), PasswordHash("123456789xyz"));
  EXPECT_NE(PasswordHash("1234567"), PasswordHash("12345678"));
  EXPECT_NE(PasswordHash("ab"), PasswordHash("ba"));
  EXPECT_NE(PasswordHash("\xFF"), 0u);
  const char embedded[] = {'a', '\0', 'b', '\0'};
  EXPECT_EQ(PasswordHash(embedded), PasswordHash("a"));
}

// 0 means "no password", so a password whose weighted sum wraps to 0 must
// hash to something else, and the export gives the same word.
TEST(PasswordHash, NoPasswordButTheEmptyOneHashesToZero) {
  const char* zero_sum = "txazadau";
  uint32_t sum = 0, weight = kPasswordHashMultiplier;
  for (const char* p = zero_sum; *p; ++p, weight *= kPasswordHashMultiplier)
    sum += static_cast<uint8_t>(*p) * weight;
  ASSERT_EQ(sum, 0u);
  EXPECT_EQ(PasswordHash(zero_sum), kZeroSumPasswordHash);
  EXPECT_NE(kZeroSumPasswordHash, 0u);
  for (const char* p : {"", "a", "txazadau", "txazadau-and-more", "secret"})
    EXPECT_EQ(Get_KVX_PasswordHash(p), PasswordHash(p)) << p;
  EXPECT_EQ(Get_KVX_PasswordHash(nullptr), 0u);
}
