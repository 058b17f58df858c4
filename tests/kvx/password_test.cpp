/*
 * Pins down the password hash: the first byte is weighted by the multiplier, the second by its
 * square, and null gives 0.
 */
#include <gtest/gtest.h>

#include "kvx/format/password.h"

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
  // The hash ends at the first zero byte, so the 'b' behind it doesn't count.
  const char embedded[] = {'a', '\0', 'b', '\0'};
  EXPECT_EQ(PasswordHash(embedded), PasswordHash("a"));
}
