// Progress bars.
#include "platform/ui/controls.h"
#include "tests/platform/ui_fixture.h"

using namespace platform;
using namespace platform::ui;
using namespace uitest;

TEST_F(UiTest, ProgressBarKeepsItsPositionInsideTheRange) {
  HeadlessDriver driver;
  TopWindow win;
  Hwnd bar = nullptr;
  size_t t = driver.Start([&] {
    if (!win.Make()) return intptr_t{-1};
    bar =
        CreateWindowEx(0, kProgressClass, u"", kWsChild | kWsVisible, 5, 5, 100, 12, win.hwnd(), 9);
    return intptr_t{RunMessageLoop()};
  });
  ASSERT_NE(bar, nullptr);
  // The reply is the previous range, 0 to 100, packed into two words.
  EXPECT_EQ(SendMessage(bar, kPbmSetRange32, 0, 20), MakeLParam(0, 100));
  // Setting returns the old position, 0; the requested 30 is cut to the upper limit, 20.
  EXPECT_EQ(SendMessage(bar, kPbmSetPos, 30, 0), 0);
  EXPECT_EQ(SendMessage(bar, kPbmGetPos, 0, 0), 20);
  SendMessage(bar, kPbmSetStep, 1, 0);
  // Stepping also returns the old position. From 20 a step of 1 gives 21, which is past the limit,
  // and the excess of 1 becomes the new position.
  EXPECT_EQ(SendMessage(bar, kPbmStepIt, 0, 0), 20);
  EXPECT_EQ(SendMessage(bar, kPbmGetPos, 0, 0), 1);  // wrapped round
  PbRange range;
  EXPECT_EQ(SendMessage(bar, kPbmGetRange, 1, reinterpret_cast<LParam>(&range)), 0);
  EXPECT_EQ(range.high, 20);
  PostMessage(win.hwnd(), kWmClose, 0, 0);
  EXPECT_EQ(driver.Join(t), 0);
}
