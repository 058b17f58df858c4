// A second process for the dialog framework's cross-process services. It
// shows one top-level window of the given class and title, and tells what
// happens to it through named events:
//   ui_peer <class> <title> <tag>
// "Global\<tag>Ready" once the window exists, "Global\<tag>Minimised" when
// it is minimised, "Global\<tag>Setting" on a setting-change broadcast with
// the text "windows". It ends when the window is closed (exit code 0), or
// after 20 seconds (exit code 3).
#include <string>

#include "platform/base/text.h"
#include "platform/kernel/objects.h"
#include "platform/ui/ui.h"

using namespace platform;
using namespace platform::ui;

namespace {

std::string g_tag;

void Signal(const std::string& what) {
  Handle h = OpenEvent(kEventModifyState, "Global\\" + g_tag + what);
  if (h) {
    SetEvent(h);
    CloseHandle(h);
  }
}

LResult PeerProc(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  switch (msg) {
    case kWmSize:
      if (wp == kSizeMinimized) Signal("Minimised");
      return 0;
    case kWmSettingChange:
      if (lp && std::u16string(reinterpret_cast<const char16_t*>(lp)) == u"windows")
        Signal("Setting");
      return 0;
    case kWmTimer:
      PostQuitMessage(3);
      return 0;
    case kWmDestroy:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

}  // namespace

// fontconfig leaks a little while it parses its configuration files.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  g_tag = argv[3];
  std::u16string cls = ToWide(argv[1]), title = ToWide(argv[2]);
  WindowClass c;
  c.name = cls;
  c.proc = PeerProc;
  if (!RegisterClass(c)) return 2;
  Hwnd h = CreateWindowEx(0, cls, title, kWsPopup | kWsVisible, 10, 10, 200, 100, nullptr, 0);
  if (!h) return 2;
  SetTimer(h, 1, 20000);
  Signal("Ready");
  return RunMessageLoop();
}
