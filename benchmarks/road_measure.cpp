// road_measure <program> [arguments...]: runs a program and waits until it
// and every process it started have ended (they are adopted when their
// parents end first); prints the wall seconds from the start to the last
// end, the peak resident memory of the largest of them in kilobytes and
// the program's exit status, as "seconds S peak_kb K status C".
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: road_measure <program> [arguments...]\n");
    return 2;
  }
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("road_measure: prctl");
    return 2;
  }
  const auto begin = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("road_measure: fork");
    return 2;
  }
  if (child == 0) {
    ::execvp(argv[1], argv + 1);
    std::perror("road_measure: exec");
    ::_exit(127);
  }
  int code = -1;
  while (true) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended < 0) {
      if (errno == EINTR) continue;
      break;  // nobody left
    }
    if (ended == child)
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  std::printf("seconds %.4f peak_kb %ld status %d\n", seconds, usage.ru_maxrss, code);
  return code == 0 ? 0 : 1;
}
