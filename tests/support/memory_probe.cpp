#include "tests/support/memory_probe.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace testsupport {
namespace {

// A field of /proc/self/status in kB, -1 when missing.
int64_t StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::atoll(line.c_str() + n + 1);
  return -1;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

MemoryPeak PeakMemoryGrowth(const std::function<int()>& work) {
  MemoryPeak peak;
  int fds[2];
  if (::pipe(fds) != 0) return peak;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return peak;
  }
  if (pid == 0) {
    ::close(fds[0]);
    MemoryPeak measured;
    // A forked process starts with its peak at its size, so the peak's
    // rise is what the work took, touched or not.
    const int64_t start = StatusKb("VmSize");
    if (start >= 0) {
      measured.result = work();
      const int64_t high = StatusKb("VmPeak");
      if (high >= 0) measured.growth = (high > start ? high - start : 0) * 1024;
    }
    WriteAll(fds[1], &measured, sizeof measured);
    ::_exit(0);
  }
  ::close(fds[1]);
  MemoryPeak measured;
  size_t got = 0;
  while (got < sizeof measured) {
    const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&measured) + got, sizeof measured - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (got == sizeof measured && WIFEXITED(status) && WEXITSTATUS(status) == 0) peak = measured;
  return peak;
}

}  // namespace testsupport
