/*
 * Spawns a program with its standard output on a pipe and collects what it prints. A positive pid_
 * means a child not yet reaped; Wait and Kill both reset it to -1, so repeated calls and the
 * destructor leave a reaped pid alone.
 */
#include "tests/support/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the spawn call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
  // The parent must drop its write end too, or the read loop in Wait would not reach end of file.
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (pid <= 0) {
    ::close(fds[0]);
    return;
  }
  pid_ = pid;
  out_fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Kill();
  if (out_fd_ >= 0) ::close(out_fd_);
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  // Output is drained before waitpid, since a child that fills the pipe would block and not exit.
  char buf[4096];
  ssize_t n;
  while (out_fd_ >= 0 && (n = ::read(out_fd_, buf, sizeof buf)) > 0) output_.append(buf, n);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace testsupport
