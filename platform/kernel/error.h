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
  kErrorInvalidLevel = 124,
  kErrorAlreadyExists = 183,
  kErrorFilenameTooLong = 206,
  kErrorMoreData = 234,
  kErrorNoMoreItems = 259,
  kErrorProcNotFound = 127,
  kErrorOldWinVersion = 1150,
  // The print spooler's codes.
  kErrorInvalidFunction = 1,
  kErrorModNotFound = 126,
  kErrorBusy = 170,
  kErrorUnknownPort = 1796,
  kErrorUnknownPrinterDriver = 1797,
  kErrorInvalidPrinterName = 1801,
  kErrorPrinterAlreadyExists = 1802,
  kErrorInvalidEnvironment = 1805,
  kErrorPrinterDriverAlreadyInstalled = 1795,
  kErrorUnknownPrintMonitor = 3000,
  kErrorPrintMonitorAlreadyInstalled = 3006,
  kErrorPrintMonitorInUse = 3008,
};

uint32_t GetLastError();
void SetLastError(uint32_t code);

// The system's one-line text for an error code ("The system cannot find the
// file specified."), or a generic text naming the number.
std::string ErrorText(uint32_t code);

}  // namespace platform
