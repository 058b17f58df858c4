// The shell of the stand-in machine: file associations (the program a file
// type opens or prints with), starting programs and documents by verb, and
// the handles of the processes so started.
//
// Associations live in a table under the machine root ("associations.txt")
// that setup code or tests fill. A file whose extension is ".exe" is a
// program; any other file is a document opened through its association.
// Programs are started directly (never through a command interpreter), with
// their command line split by the system's rules into the arguments the
// program receives; their standard input and output are the null device.
// Paths and texts are ANSI (system code page).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- Associations ----------------------------------------------------------

struct FileAssociation {
  std::string extension;   // ".pdf"; compared without regard to ASCII case
  std::string verb;        // "open", "print"
  std::string program;     // the program's path
  std::string parameters;  // its command line; "%1" stands for the document
};

// Enters an association, replacing one of the same extension and verb.
bool SetFileAssociation(const FileAssociation& association);
// Removes every association of an extension; false when there was none.
bool RemoveFileAssociations(std::string_view extension);

// Results of FindExecutable and ShellExecute: above 32 for success.
enum : uintptr_t {
  kSeErrFileNotFound = 2,
  kSeErrPathNotFound = 3,
  kSeErrAccessDenied = 5,
  kSeErrOutOfMemory = 8,
  kSeErrNoAssociation = 31,
  kShellSuccess = 42,
};

// The program that opens the file: the file itself for a program, else the
// program its extension is associated with for "open". The file (relative
// paths taken in `directory` when given) must exist.
uintptr_t FindExecutable(std::string_view file, std::string_view directory, std::string& program);
// The same with UTF-16 names (a name the system code page cannot hold is
// not found).
uintptr_t FindExecutableW(std::u16string_view file, std::u16string_view directory,
                          std::u16string& program);

// ---- Starting programs and documents ---------------------------------------

using ProcessHandle = intptr_t;  // 0 is none

enum : uint32_t {
  kSeeMaskNoCloseProcess = 0x00000040,  // keep the process handle
  kSeeMaskFlagNoUi = 0x00000400,        // show no error dialog
};

struct ShellExecuteInfo {
  uint32_t mask = 0;
  const void* owner = nullptr;
  std::string verb;           // empty: "open"
  std::string file;           // a program or a document
  std::string parameters;     // a program's command line; "%*" of a document's association
  std::string directory;      // the working folder; empty: this process's
  int show = 1;               // the show command handed to the program
  uintptr_t result = 0;       // out: above 32 on success, else an error above
  ProcessHandle process = 0;  // out, with kSeeMaskNoCloseProcess
};

// Starts a program, or the program associated with a document for the verb
// (its parameters with "%1" and "%L" replaced by the document's path and an
// argument "%*" by the caller's parameters; the path never splits into
// further arguments). No dialog is shown on failure.
bool ShellExecuteEx(ShellExecuteInfo& info);
uintptr_t ShellExecute(const void* owner, std::string_view verb, std::string_view file,
                       std::string_view parameters, std::string_view directory, int show);
uintptr_t ShellExecuteW(const void* owner, std::u16string_view verb, std::u16string_view file,
                        std::u16string_view parameters, std::u16string_view directory, int show);

// ---- Processes started through the shell --------------------------------------

inline constexpr uint32_t kStillActive = 259;

// Ends the process with the exit code and returns once it has ended; false
// when it had ended already or the handle is unknown.
bool TerminateProcess(ProcessHandle process, uint32_t exit_code);
// kWaitObject0 once the process has ended, kWaitTimeout, or kWaitFailed.
uint32_t WaitForProcess(ProcessHandle process, uint32_t timeout_ms);
// kStillActive while it runs; the program's exit status (0 to 255) or the
// code TerminateProcess gave.
bool GetExitCodeProcess(ProcessHandle process, uint32_t* code);
uint32_t ProcessIdOf(ProcessHandle process);
bool CloseProcessHandle(ProcessHandle process);
// True once every program this process started through the shell has
// ended (at once when none runs), false when some still run after the time.
bool WaitForStartedPrograms(uint32_t timeout_ms);

// ---- The started program's side ----------------------------------------------

// A command line split by the system's rules: blanks separate arguments,
// double quotes group, 2n backslashes before a quote give n and the quote
// acts, 2n + 1 give n and a literal quote, and "" inside quotes is a quote.
std::vector<std::string> SplitCommandLine(std::string_view line);
// One argument for a command line, enclosed in double quotes with its own
// quotes and the backslashes that need it escaped, so that SplitCommandLine
// gives it back whole whatever it holds.
std::string QuoteArgument(std::string_view argument);
std::u16string QuoteArgument(std::u16string_view argument);
// The program's arguments (its name first) in the system code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);
// The show command the starter asked for (the shell's `show`), or
// kSwShowNormal (1) when the program was not started through the shell.
int StartupShowCommand();

}  // namespace platform
