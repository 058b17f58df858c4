// The converter's worker in a process of its own: creates the four job events,
// reads the shared block at the start of a job, and prints one line per
// event taken ("S:<name>", "N", "E"; "X" for a time-out), pausing `delay`
// milliseconds after each as a busy converter would. Usage: job_waiter <delay>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "platform/base/text.h"
#include "platform/kernel/objects.h"
#include "platform/kernel/process.h"
#include "spool/spool_files.h"

int main(int argc, char** argv) {
  const uint32_t delay = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 0;
  platform::Handle ev[4] = {
      platform::CreateEvent(false, false, spool::kStartDocEvent),
      platform::CreateEvent(false, false, spool::kNextPageEvent),
      platform::CreateEvent(false, false, spool::kEndDocEvent),
      platform::CreateEvent(false, false, spool::kExitThreadEvent),
  };
  while (true) {
    uint32_t r = platform::WaitForMultipleObjects(ev, 10000);
    if (r == 0) {
      std::string name;
      platform::Handle m =
          platform::OpenFileMapping(platform::kFileMapAllAccess, spool::kFileMapName);
      if (void* v = m ? platform::MapViewOfFile(m, platform::kFileMapAllAccess) : nullptr) {
        name = platform::ToUtf8(spool::FileMapSlot(
            std::span<const uint8_t>(static_cast<const uint8_t*>(v), platform::ViewSize(v)), 0));
        platform::UnmapViewOfFile(v);
      }
      if (m) platform::CloseHandle(m);
      std::printf("S:%s\n", name.c_str());
    } else if (r == 1) {
      std::printf("N\n");
    } else if (r == 2) {
      std::printf("E\n");
      return 0;
    } else {
      std::printf("X\n");
      return 1;
    }
    std::fflush(stdout);
    platform::Sleep(delay);
  }
}
