// Processes and time of the stand-in machine.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A process told apart from a later one that reuses its id: the id and the
// process's start time in clock ticks since boot.
struct ProcessIdentity {
  int32_t pid = 0;
  uint64_t start = 0;
  bool operator==(const ProcessIdentity&) const = default;
};

uint32_t CurrentProcessId();
ProcessIdentity CurrentProcess();
// False once the process has ended (a zombie that is not yet reaped counts
// as ended) or its id belongs to another process.
bool IsProcessAlive(const ProcessIdentity& who);
// The identity of the process that runs under an id now; false when none.
bool ProcessIdentityOf(int32_t pid, ProcessIdentity& out);

// The folder of the loaded module (program or shared library) that holds
// `address`, as an ANSI path without a trailing separator; empty when
// unknown.
std::string ModuleFolderOf(const void* address);

void Sleep(uint32_t ms);
// Milliseconds since an arbitrary start, on a clock that never steps back.
uint32_t TickCount();

}  // namespace platform
