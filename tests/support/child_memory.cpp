/*
 * Runs a callable in a forked child and reports how far its peak resident memory rose above the
 * starting level. The child sends that one number through a pipe, and the parent reads it before
 * reaping the child.
 */
#include "tests/support/child_memory.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace testsupport {
namespace {

// A "VmRSS:"-style line of /proc/self/status, in bytes; -1 when missing.
int64_t StatusBytes(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  int64_t kb = -1;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
      // The kernel gives the figure in kB, so 2048 is returned as 2097152.
      kb = std::strtoll(line + n + 1, nullptr, 10);
      break;
    }
  std::fclose(f);
  return kb < 0 ? -1 : kb * 1024;
}

// Starts the peak over from the present resident set where the system allows.
void ResetPeak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

}  // namespace

int64_t PeakMemoryGrowth(const std::function<void()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // Output still buffered here would be copied into the child and could appear twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    close(fds[0]);
    ResetPeak();
    const int64_t before = StatusBytes("VmRSS");
    work();
    const int64_t peak = StatusBytes("VmHWM");
    const int64_t growth = before < 0 || peak < 0 ? -1 : peak - before;
    const bool sent = write(fds[1], &growth, sizeof growth) == sizeof growth;
    // _exit skips the exit handlers and static destructors copied from the parent.
    _exit(sent ? 0 : 1);
  }
  // With this end left open, the read below would block forever if the child died without writing.
  close(fds[1]);
  int64_t growth = -1;
  if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return growth;
}

}  // namespace testsupport
