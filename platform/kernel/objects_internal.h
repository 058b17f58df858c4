// Hooks into the object table for tests of its recovery paths.
#pragma once

namespace platform::kernel_detail {

// Takes the table lock of the current machine root and ends the process
// while holding it, as a process killed inside a kernel call would.
[[noreturn]] void LockTableAndExit();

// Number of live objects and registered waiters in the current machine's
// table (after sweeping processes that have ended).
int LiveObjectCount();
int RegisteredWaiterCount();

}  // namespace platform::kernel_detail
