/*
 * Opens or creates the lock file and waits in flock until the lock is granted; closing the
 * descriptor releases it, and fd_ stays -1 when either step failed.
 */
#include "platform/base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "platform/base/diag.h"
#include "platform/base/files.h"

namespace platform {

MachineLock::MachineLock(std::string_view lock_file_name, bool exclusive) {
  const std::string path = JoinPath(MachineRoot(), lock_file_name);
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ >= 0 && ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

MachineLock::~MachineLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
