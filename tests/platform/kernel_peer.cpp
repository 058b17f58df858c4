// A second process for the kernel-object tests. Usage:
//   kernel_peer wait <event> <timeout-ms>     prints the wait's result
//   kernel_peer hold <event>                  creates the event and ends without closing it
//   kernel_peer lockdie                       ends while holding the object table's lock
//   kernel_peer mapwrite <mapping> <text>     writes text at the start of a mapping
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/objects.h"
#include "platform/kernel/objects_internal.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  if (mode == "wait" && argc == 4) {
    platform::Handle h = platform::OpenEvent(platform::kSynchronize, argv[2]);
    if (!h) return 3;
    uint32_t r = platform::WaitForSingleObject(h, static_cast<uint32_t>(std::atol(argv[3])));
    std::printf("%u\n", r);
    platform::CloseHandle(h);
    return 0;
  }
  if (mode == "hold" && argc == 3) {
    if (!platform::CreateEvent(true, false, argv[2])) return 3;
    std::_Exit(0);
  }
  if (mode == "lockdie") platform::kernel_detail::LockTableAndExit();
  if (mode == "mapwrite" && argc == 4) {
    platform::Handle h = platform::OpenFileMapping(platform::kFileMapAllAccess, argv[2]);
    void* v = h ? platform::MapViewOfFile(h, platform::kFileMapAllAccess) : nullptr;
    if (!v) return 3;
    std::memcpy(v, argv[3], std::strlen(argv[3]) + 1);
    platform::UnmapViewOfFile(v);
    platform::CloseHandle(h);
    return 0;
  }
  return 2;
}
