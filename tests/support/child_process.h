// Runs a helper program as a second process of the stand-in machine (it
// inherits KVX_PLATFORM_ROOT) with its standard output captured.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();  // kills and reaps a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits for the end; returns the exit code (-1 when it did not exit
  // normally) and keeps everything the child printed.
  int Wait();
  void Kill();  // SIGKILL and reap
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string output_;
};

}  // namespace testsupport
