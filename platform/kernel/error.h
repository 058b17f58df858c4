// The calling thread's last-error code and the system's text for a code.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Error codes, as far as the system meets them.
enum : uint32_t {
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorInvalidParameter = 87,
  kErrorInsufficientBuffer = 122,
  kErrorAlreadyExists = 183,
  kErrorFilenameTooLong = 206,
  kErrorMoreData = 234,
  kErrorNoMoreItems = 259,
  kErrorProcNotFound = 127,
  kErrorOldWinVersion = 1150,
};

uint32_t GetLastError();
void SetLastError(uint32_t code);

// The system's one-line text for an error code ("The system cannot find the
// file specified."), or a generic text naming the number.
std::string ErrorText(uint32_t code);

}  // namespace platform
