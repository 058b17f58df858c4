// The shell's change notification on the stand-in machine: every
// notification is appended to "shell.log" under the machine root, so any
// process can see what was sent.
#pragma once

#include <vector>

namespace platform {

enum : long { kShcneAssocChanged = 0x08000000 };
enum : unsigned { kShcnfIdList = 0x0000 };

void ShellChangeNotify(long event, unsigned flags, const void* item1, const void* item2);

struct ShellNotification {
  long event = 0;
  unsigned flags = 0;
  bool has_items = false;
};

// Every notification sent on the machine so far, oldest first.
std::vector<ShellNotification> ShellNotifications();

}  // namespace platform
