// The password hash every writer and reader of documents uses for the open,
// admin and range passwords.
#pragma once

#include <cstdint>

namespace kvx {

// Weight of the first byte; each next byte's weight is the previous one times
// the same multiplier.
inline constexpr uint32_t kPasswordHashMultiplier = 131;
// Only the bytes before the first zero count, at most this many.
inline constexpr int kPasswordHashBytes = 8;

// What a non-empty password whose weighted sum is 0 hashes to, since 0 stands
// for no password.
inline constexpr uint32_t kZeroSumPasswordHash = 1;

// Weighted sum of at most the first 8 bytes, wrapping at 32 bits; a null or
// empty password hashes to 0, the value for no password, and no other
// password does.
uint32_t PasswordHash(const char* password);

}  // namespace kvx
