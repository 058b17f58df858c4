// A module with its own copy of the dialog framework, as the document
// library carries one: its sends must reach the program's windows.
#include "platform/ui/ui.h"

extern "C" __attribute__((visibility("default"))) intptr_t ProbeSend(void* hwnd, uint32_t msg,
                                                                     uintptr_t wparam) {
  return platform::ui::SendMessage(static_cast<platform::ui::Hwnd>(hwnd), msg, wparam, 0);
}
