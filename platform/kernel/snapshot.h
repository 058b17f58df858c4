// Process snapshots of the stand-in machine. Its processes are this process
// and those on the machine's process list ("processes.txt" under the machine
// root, one "<listing>\t<process id>\t<start time>\t<executable name>" line
// each, UTF-8), which stand-in programs and tests add to and remove from. A
// snapshot holds only processes that still run: a listed process that has
// ended, or whose id now belongs to another process, is not in it, as it is
// not in the system's own list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/process.h"

namespace platform {

struct ProcessEntry {
  uint32_t pid = 0;
  std::string exe_name;  // file name of the executable, ANSI
};

// False when the process list is there but cannot be read.
bool SnapshotProcesses(std::vector<ProcessEntry>& out);

// Lists this process, or another one, under an executable name; the
// listing's number for RemoveListedProcess, or 0 on failure.
uint32_t AddListedProcess(std::string_view exe_name);
uint32_t AddListedProcess(std::string_view exe_name, const ProcessIdentity& who);
bool RemoveListedProcess(uint32_t listing);

}  // namespace platform
