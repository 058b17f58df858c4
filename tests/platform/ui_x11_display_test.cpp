// The X11 display (a smoke test under Xvfb, skipped without it).
#include <cstdlib>
#include <string>

#include "platform/base/files.h"
#include "platform/kernel/process.h"
#include "platform/ui/x11_display.h"
#include "tests/platform/ui_fixture.h"
#include "tests/support/child_process.h"

using namespace platform;
using namespace platform::ui;
using namespace uitest;

namespace {

// Tries the entries of PATH from left to right and returns the first path at which the program
// exists, or an empty string. Empty entries are skipped, and the last entry is tried though no
// colon follows it.
std::string FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= all.size()) {
    size_t colon = all.find(':', start);
    std::string dir = all.substr(start, colon == std::string::npos ? colon : colon - start);
    if (!dir.empty() && FileExists(dir + "/" + program)) return dir + "/" + program;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

}  // namespace

TEST_F(UiTest, X11DisplayShowsTheWindowsPixels) {
  if (!X11DisplayAvailable()) GTEST_SKIP() << "built without X11";
  const std::string xvfb = FindInPath("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "no Xvfb";
  // The search starts between 90 and 189, so test processes running side by side seldom begin at
  // the same display: process 1234 starts at :124.
  int n = 90 + static_cast<int>(CurrentProcessId() % 100);
  while (FileExists("/tmp/.X11-unix/X" + std::to_string(n)) ||
         FileExists("/tmp/.X" + std::to_string(n) + "-lock"))
    ++n;
  const std::string name = ":" + std::to_string(n);
  testsupport::ChildProcess server({xvfb, name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
  ASSERT_TRUE(Eventually([&] { return FileExists("/tmp/.X11-unix/X" + std::to_string(n)); }));
  // The socket file can exist before the server answers, so connecting is retried too.
  ASSERT_TRUE(Eventually([&] { return StartX11Display(name.c_str()); }));
  const ColorRef red = Rgb(220, 20, 20);
  HeadlessDriver driver;
  TopWindow win;
  win.On(kWmEraseBkgnd, [](WParam wp, LParam) -> LResult {
    HBrush b = CreateSolidBrush(Rgb(220, 20, 20));
    FillRect(reinterpret_cast<Hdc>(wp), Rect{0, 0, 400, 400}, b);
    DeleteObject(b);
    return 1;
  });
  size_t t = driver.Start([&] { return win.Make() ? intptr_t{RunMessageLoop()} : -1; });
  ColorRef shown = 0;
  // Polled, because the window is made and painted while this thread goes on.
  EXPECT_TRUE(
      Eventually([&] { return X11ShownPixel(win.hwnd(), 20, 20, &shown) && shown == red; }));
  // The display is let go while its server still runs; the server is killed last.
  StopX11Display();
  PostMessage(win.hwnd(), kWmClose, 0, 0);
  EXPECT_EQ(driver.Join(t), 0);
  server.Kill();
}
