#include "kvx/format/password.h"

namespace kvx {

uint32_t PasswordHash(const char* password) {
  if (!password) return 0;
  uint32_t sum = 0, weight = kPasswordHashMultiplier;
  for (int i = 0; i < kPasswordHashBytes && password[i] != '\0'; ++i) {
    sum += static_cast<uint8_t>(password[i]) * weight;
    weight *= kPasswordHashMultiplier;
  }
  return sum;
}

}  // namespace kvx
