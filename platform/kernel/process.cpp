/*
 * Answers whether a process still runs, and which one it is, by reading `/proc/<pid>/stat`. An id
 * is always paired with the start time read there, so a later process that reuses the id compares
 * unequal. The three identity functions share ReadStat; the others wrap sleeping, a monotonic
 * millisecond clock and the lookup of a loaded module's folder.
 */
#include "platform/kernel/process.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/files.h"
#include "platform/base/text.h"

namespace platform {
namespace {

// Reads the state letter and the start time of /proc/<pid>/stat.
bool ReadStat(int32_t pid, char& state, uint64_t& start) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // The command name is in parentheses and may hold blanks: start after the last ')'.
  const char* p = std::strrchr(buf, ')');
  if (!p) return false;
  p += 1;
  // Field 3 is the state; field 22 the start time.
  int field = 2;
  // The id and the command name are already behind `p`, so counting from 2 makes the first token
  // field 3.
  const char* tok = p;
  while (*tok) {
    while (*tok == ' ') ++tok;
    if (!*tok) break;
    ++field;
    if (field == 3) state = *tok;
    if (field == 22) {
      start = std::strtoull(tok, nullptr, 10);
      return true;
    }
    while (*tok && *tok != ' ') ++tok;
  }
  // Fewer than 22 fields is a failure, even though `state` may have been set by then.
  return false;
}

}  // namespace

uint32_t CurrentProcessId() {
  return static_cast<uint32_t>(::getpid());
}

ProcessIdentity CurrentProcess() {
  ProcessIdentity me{static_cast<int32_t>(::getpid()), 0};
  char state = 0;
  ReadStat(me.pid, state, me.start);
  return me;
}

bool IsProcessAlive(const ProcessIdentity& who) {
  if (who.pid <= 0) return false;
  char state = 0;
  uint64_t start = 0;
  if (!ReadStat(who.pid, state, start)) return false;
  if (state == 'Z' || state == 'X' || state == 'x') return false;
  return start == who.start;
}

// `out` is overwritten even when the result is false.
bool ProcessIdentityOf(int32_t pid, ProcessIdentity& out) {
  out = ProcessIdentity{pid, 0};
  char state = 0;
  return pid > 0 && ReadStat(pid, state, out.start) && state != 'Z' && state != 'X' &&
         state != 'x';
}

void Sleep(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The cast wraps after 2^32 ms, about 49.7 days, so take differences in uint32_t arithmetic.
uint32_t TickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string ModuleFolderOf(const void* address) {
  Dl_info info{};
  if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
  std::string path = info.dli_fname;
  if (path.find('/') == std::string::npos) {
    // The program itself may be named without a folder.
    char self[4096];
    // readlink writes no terminator; the length it returns bounds the path.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    path.assign(self, static_cast<size_t>(n));
  }
  std::string ansi;
  if (!Utf8ToAnsi(DirPart(path), ansi)) return {};
  return ansi;
}

}  // namespace platform
