/*
 * Keeps one last-error code per thread and turns codes into fixed English sentences. The setter
 * and getter share a thread-local variable, so a caller must read the code on the thread that
 * failed and before another call there replaces it. ErrorText works from its argument alone and
 * leaves the stored code untouched.
 */
#include "platform/kernel/error.h"

namespace platform {
namespace {
// A new thread starts at success, whatever other threads have stored.
thread_local uint32_t last_error = kErrorSuccess;
}  // namespace

uint32_t GetLastError() {
  return last_error;
}
void SetLastError(uint32_t code) {
  last_error = code;
}

std::string ErrorText(uint32_t code) {
  switch (code) {
    case kErrorSuccess:
      return "The operation completed successfully.";
    case kErrorFileNotFound:
      return "The system cannot find the file specified.";
    case kErrorPathNotFound:
      return "The system cannot find the path specified.";
    case kErrorAccessDenied:
      return "Access is denied.";
    case kErrorInvalidHandle:
      return "The handle is invalid.";
    case kErrorNotEnoughMemory:
      return "Not enough memory resources are available to process this command.";
    case kErrorInvalidParameter:
      return "The parameter is incorrect.";
    case kErrorInsufficientBuffer:
      return "The data area passed to a system call is too small.";
    case kErrorAlreadyExists:
      return "Cannot create a file when that file already exists.";
    case kErrorFilenameTooLong:
      return "The filename or extension is too long.";
    case kErrorMoreData:
      return "More data is available.";
    case kErrorNoMoreItems:
      return "No more data is available.";
    case kErrorProcNotFound:
      return "The specified procedure could not be found.";
    case kErrorOldWinVersion:
      return "The specified program requires a newer version of Windows.";
    // Codes without a case land here, including some the header names: kErrorBusy gives "System
    // error 170."
    default:
      return "System error " + std::to_string(code) + ".";
  }
}

}  // namespace platform
