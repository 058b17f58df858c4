// Debugger output and the message-box sink of the stand-in machine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Folder of the stand-in machine's state (KVX_PLATFORM_ROOT); when unset, a
// folder under the system temporary folder private to this user.
std::string MachineRoot();

// Debugger output: kept in memory for this process and appended, one line per
// call, to "debug.log" in the machine root, so tests can read what another
// process wrote.
void DebugOutput(std::string_view text);
std::vector<std::string> DebugLines();  // this process's lines so far
void ClearDebugLines();
std::string DebugLogPath();

// Message box styles and results, as far as the system uses them.
enum : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbYesNo = 0x4,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
  kMbSystemModal = 0x1000,
  kMbTopMost = 0x40000,
};
enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

struct MessageBoxRecord {
  std::string text;     // as passed (system code page)
  std::string caption;  // as passed
  unsigned style = 0;
  bool has_owner = false;
};

// Never blocks: records the box and returns the answer a test asked for (OK
// by default). The record is also written to the debug output.
int ShowMessageBox(const void* owner, std::string_view text, std::string_view caption,
                   unsigned style);
void SetMessageBoxAnswer(int answer);
std::vector<MessageBoxRecord> MessageBoxes();
void ClearMessageBoxes();

}  // namespace platform
