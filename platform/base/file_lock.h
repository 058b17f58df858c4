// A lock shared by the processes of the stand-in machine: flock on a lock
// file in the machine folder, held for the object's life.
#pragma once

#include <string_view>

namespace platform {

class MachineLock {
 public:
  // Shared for readers, exclusive for writers.
  MachineLock(std::string_view lock_file_name, bool exclusive);
  ~MachineLock();
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
