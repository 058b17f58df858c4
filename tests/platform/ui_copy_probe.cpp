// A module loaded at run time, as the document library is: its sends must
// reach the program's windows.
#include "platform/ui/ui.h"

extern "C" __attribute__((visibility("default"))) intptr_t ProbeSend(void* hwnd, uint32_t msg,
                                                                     uintptr_t wparam) {
  return platform::ui::SendMessage(static_cast<platform::ui::Hwnd>(hwnd), msg, wparam, 0);
}
