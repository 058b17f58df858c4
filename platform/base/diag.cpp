/*
 * Keeps debug lines and message box records in one mutex-guarded state, and appends each debug
 * line to a log file under the machine root. Message boxes are not displayed: a call is recorded
 * and logged, then returns the preset answer at once. Readers get copies taken under the lock.
 */
#include "platform/base/diag.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/base/files.h"

namespace platform {
namespace {

struct DiagState {
  std::mutex mu;
  std::vector<std::string> lines;
  std::vector<MessageBoxRecord> boxes;
  int answer = kIdOk;
};

DiagState& State() {
  static DiagState* s = new DiagState;  // lives for the whole process
  return *s;
}

}  // namespace

std::string MachineRoot() {
  const char* r = std::getenv("KVX_PLATFORM_ROOT");
  // An empty variable counts as unset. mkdir creates only the last path component, and its result
  // is ignored because the folder may already exist.
  if (r && *r) {
    ::mkdir(r, 0700);
    return r;
  }
  std::string dir = JoinPath(TempDir(), "kvx-machine-" + std::to_string(::getuid()));
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

std::string DebugLogPath() {
  return JoinPath(MachineRoot(), "debug.log");
}

void DebugOutput(std::string_view text) {
  DiagState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.lines.emplace_back(text);
  if (FILE* f = std::fopen(DebugLogPath().c_str(), "ab")) {
    std::fwrite(text.data(), 1, text.size(), f);
    // "a" and "a\n" both end up as one line in the file; empty text gives a blank line.
    if (text.empty() || text.back() != '\n') std::fputc('\n', f);
    std::fclose(f);
  }
}

std::vector<std::string> DebugLines() {
  DiagState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.lines;
}

void ClearDebugLines() {
  DiagState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  // The log file keeps its lines.
  s.lines.clear();
}

int ShowMessageBox(const void* owner, std::string_view text, std::string_view caption,
                   unsigned style) {
  int answer;
  {
    // This scope must end before DebugOutput, which locks the same non-recursive mutex and would
    // deadlock.
    DiagState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.boxes.push_back({std::string(text), std::string(caption), style, owner != nullptr});
    answer = s.answer;
  }
  DebugOutput("MessageBox [" + std::string(caption) + "] " + std::string(text));
  return answer;
}

void SetMessageBoxAnswer(int answer) {
  DiagState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.answer = answer;
}

std::vector<MessageBoxRecord> MessageBoxes() {
  DiagState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.boxes;
}

void ClearMessageBoxes() {
  DiagState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.boxes.clear();
  // A preset answer does not outlive the records.
  s.answer = kIdOk;
}

}  // namespace platform
