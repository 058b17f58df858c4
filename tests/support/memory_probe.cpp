/*
 * Runs a callback in a forked child and returns how far its peak resident memory rose, sent back
 * through a pipe. Whatever else the callback changes in memory stays in the child.
 */
#include "tests/support/memory_probe.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace testsupport {
namespace {

// A "Vm...:" line of /proc/self/status, in bytes; -1 when missing.
int64_t StatusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  // The colon check stops a key from matching a longer name. The file counts in kB: "VmRSS: 1234
  // kB" gives 1263616.
  while (std::getline(status, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
      return std::stoll(line.substr(n + 1)) * 1024;
  return -1;
}

}  // namespace

int64_t PeakMemoryGrowth(const std::function<void()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // Empties the stdio buffers, so the child inherits no pending output that it could print again.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    close(fds[0]);
    // The high-water mark starts at what the child holds now.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const int64_t before = StatusBytes("VmRSS");
    work();
    const int64_t growth = StatusBytes("VmHWM") - before;
    const ssize_t written = write(fds[1], &growth, sizeof growth);
    // Leaves without running the exit handlers and static destructors inherited from the parent.
    _exit(written == sizeof growth ? 0 : 1);
  }
  // With the parent's write end closed, the read below ends instead of hanging if the child dies
  // before writing.
  close(fds[1]);
  int64_t growth = -1;
  if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return growth;
}

}  // namespace testsupport
