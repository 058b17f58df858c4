// Tooltips, tracked or shown after the pointer rests, and leave notices.
#include <atomic>

#include "platform/ui/controls.h"
#include "tests/platform/ui_fixture.h"

using namespace platform;
using namespace platform::ui;
using namespace uitest;

namespace {

// Counts leave notices and still passes each on to the edit's default handling. The counter is
// atomic because the window's thread raises it while the test reads it.
class HoverEdit : public Edit {
 public:
  HoverEdit() {
    On(kWmMouseLeave, [this](WParam, LParam) -> LResult {
      ++leaves;
      return Default();
    });
  }
  std::atomic<int> leaves{0};
};

}  // namespace

TEST_F(UiTest, TooltipsShowWhereTrackedOrAfterThePointerRests) {
  HeadlessDriver driver;
  TopWindow win;
  HoverEdit edit;
  Hwnd tip = nullptr;
  std::u16string text = u"C:\\Users\\Me\\Documents\\A rather long folder name\\file.pdf";
  size_t t = driver.Start([&] {
    if (!win.Make()) return intptr_t{-1};
    // The edit and the tooltip are created by the same function that then runs the message loop,
    // because a window's messages are handled on the thread that created it.
    edit.Create(0, kEditClass, u"short", kWsChild | kWsVisible | kWsBorder, Rect{10, 10, 110, 30},
                win.hwnd(), 5);
    tip = CreateWindowEx(kWsExTopmost, kTooltipClass, u"", kWsPopup | kTtsAlwaysTip | kTtsNoPrefix,
                         0, 0, 0, 0, win.hwnd(), 0);
    return intptr_t{RunMessageLoop()};
  });
  ASSERT_NE(tip, nullptr);
  ToolInfo track;
  track.flags = kTtfTrack | kTtfAbsolute | kTtfIdIsHwnd;
  track.hwnd = win.hwnd();
  track.id = reinterpret_cast<uintptr_t>(edit.hwnd());
  track.text = text.c_str();
  EXPECT_EQ(SendMessage(tip, kTtmAddTool, 0, reinterpret_cast<LParam>(&track)), 1);
  // A very large width limit keeps the long text from wrapping, which the width check below
  // depends on.
  SendMessage(tip, kTtmSetMaxTipWidth, 0, 0x7FFF);
  // With kTtfAbsolute the tip is placed at exactly this screen position.
  SendMessage(tip, kTtmTrackPosition, 0, MakeLParam(300, 400));
  SendMessage(tip, kTtmTrackActivate, 1, reinterpret_cast<LParam>(&track));
  driver.Settle();
  Rect r;
  ASSERT_TRUE(IsWindowVisible(tip));
  GetWindowRect(tip, &r);
  EXPECT_EQ(r.left, 300);
  EXPECT_EQ(r.top, 400);
  EXPECT_GT(r.width(), 200);  // the whole text on one line
  SendMessage(tip, kTtmTrackActivate, 0, reinterpret_cast<LParam>(&track));
  EXPECT_FALSE(IsWindowVisible(tip));
  // A relayed tool shows after the initial delay on the framework's clock.
  SendMessage(tip, kTtmDelTool, 0, reinterpret_cast<LParam>(&track));
  ToolInfo relay;
  relay.flags = kTtfIdIsHwnd;
  relay.hwnd = win.hwnd();
  relay.id = reinterpret_cast<uintptr_t>(edit.hwnd());
  relay.text = u"tip";
  SendMessage(tip, kTtmAddTool, 0, reinterpret_cast<LParam>(&relay));
  Point over = HeadlessDriver::CentreOf(edit.hwnd());
  driver.MoveMouse(over);
  // The tooltip learns of the pointer through relayed messages, so the move is built by hand with
  // its screen position.
  Msg move{edit.hwnd(), kWmMouseMove, 0, 0, 0, over};
  SendMessage(tip, kTtmRelayEvent, 0, reinterpret_cast<LParam>(&move));
  // Stops one unit short of the delay, so the single further unit must be what shows the tip.
  driver.Advance(kTooltipInitialDelay - 1);
  EXPECT_FALSE(IsWindowVisible(tip));
  driver.Advance(1);
  EXPECT_TRUE(IsWindowVisible(tip));
  GetWindowRect(tip, &r);
  EXPECT_EQ(r.left, over.x);
  // A relayed position outside the tool hides the tip at once, with no time advanced.
  Msg away{edit.hwnd(), kWmMouseMove, 0, 0, 0, Point{0, 0}};
  SendMessage(tip, kTtmRelayEvent, 0, reinterpret_cast<LParam>(&away));
  EXPECT_FALSE(IsWindowVisible(tip));
  // A leave notice comes once the pointer leaves the window that asked.
  EXPECT_TRUE(TrackMouseLeave(edit.hwnd()));
  // Two pixels aside is still inside the edit, so no notice is due yet.
  driver.MoveMouse(Point{over.x + 2, over.y});
  EXPECT_EQ(edit.leaves, 0);
  driver.MoveMouse(Point{5, 5});
  EXPECT_EQ(edit.leaves, 1);
  // One request yields one notice: entering and leaving again without a new TrackMouseLeave leaves
  // the count at 1.
  driver.MoveMouse(over);
  driver.MoveMouse(Point{5, 5});
  EXPECT_EQ(edit.leaves, 1);  // not asked again
  PostMessage(win.hwnd(), kWmClose, 0, 0);
  EXPECT_EQ(driver.Join(t), 0);
}
