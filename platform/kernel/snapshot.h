// Process snapshots of the stand-in machine. Its processes are this process
// and those on the machine's process list ("processes.txt" under the machine
// root, one "<id>\t<executable name>" line each, UTF-8), which stand-in
// programs and tests add to and remove from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ProcessEntry {
  uint32_t pid = 0;
  std::string exe_name;  // file name of the executable, ANSI
};

// False when the process list is there but cannot be read.
bool SnapshotProcesses(std::vector<ProcessEntry>& out);

// Puts a process on the list; its id, or 0 on failure.
uint32_t AddListedProcess(std::string_view exe_name);
bool RemoveListedProcess(uint32_t pid);

}  // namespace platform
