// A program for the shell's tests: writes its arguments (ANSI, one a line)
// and the show command it was started with to "echo.txt" in its working
// folder, then ends with the exit code of its first argument "exit=<n>",
// or waits for ever when that argument is "wait".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel/process.h"
#include "platform/shell/shell.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  if (FILE* f = std::fopen("echo.txt", "wb")) {
    std::fprintf(f, "show=%d\n", platform::StartupShowCommand());
    for (size_t i = 1; i < args.size(); ++i) std::fprintf(f, "%s\n", args[i].c_str());
    std::fclose(f);
  }
  if (args.size() > 1 && args[1] == "wait")
    for (;;) platform::Sleep(1000);
  if (args.size() > 1 && args[1].rfind("exit=", 0) == 0) return std::atoi(args[1].c_str() + 5);
  return 0;
}
