/*
 * Folds at most eight bytes of a password into one 32-bit word, for C++ callers and for the
 * exported function.
 */
#include "kvx/format/password.h"

#include "kvx.h"
#include "platform/base/export_guard.h"

namespace kvx {

uint32_t PasswordHash(const char* password) {
  if (!password) return 0;
  uint32_t sum = 0, weight = kPasswordHashMultiplier;
  for (int i = 0; i < kPasswordHashBytes && password[i] != '\0'; ++i) {
    // Bytes count as 0 to 255: "ab" gives 97 * 131 + 98 * 17161 = 1694485.
    sum += static_cast<uint8_t>(password[i]) * weight;
    weight *= kPasswordHashMultiplier;
  }
  return sum == 0 && password[0] != '\0' ? kZeroSumPasswordHash : sum;
}

}  // namespace kvx

KVX_API uint32_t Get_KVX_PasswordHash(const char* password) {
  return platform::GuardExport(0, [&] { return kvx::PasswordHash(password); });
}
