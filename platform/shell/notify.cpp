/*
 * Records shell notifications as text lines in a shared log and reads them back in file order.
 */
#include "platform/shell/notify.h"

#include <cstdio>
#include <string>

#include "platform/base/diag.h"
#include "platform/base/files.h"

namespace platform {
namespace {

std::string LogPath() {
  return JoinPath(MachineRoot(), "shell.log");
}

}  // namespace

void ShellChangeNotify(long event, unsigned flags, const void* item1, const void* item2) {
  if (FILE* f = std::fopen(LogPath().c_str(), "ab")) {
    // The items themselves are not logged, only whether at least one was given.
    std::fprintf(f, "%ld %u %d\n", event, flags, item1 || item2 ? 1 : 0);
    std::fclose(f);
  }
}

std::vector<ShellNotification> ShellNotifications() {
  std::vector<ShellNotification> out;
  FILE* f = std::fopen(LogPath().c_str(), "rb");
  if (!f) return out;
  long event = 0;
  unsigned flags = 0;
  int items = 0;
  // Reading ends at the first record that does not parse as three numbers.
  while (std::fscanf(f, "%ld %u %d", &event, &flags, &items) == 3)
    out.push_back(ShellNotification{event, flags, items != 0});
  std::fclose(f);
  return out;
}

}  // namespace platform
