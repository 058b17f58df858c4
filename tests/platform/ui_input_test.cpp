// Input: the pointer and the keys routed to the windows, dragging, double
// clicks and the focus.
#include <mutex>

#include "tests/platform/ui_fixture.h"

using namespace platform;
using namespace platform::ui;
using namespace uitest;

namespace {

// A caption-less dialog that the user drags by its body.
class DragDialog : public Dialog {
 public:
  DragDialog() : Dialog(130) {
    On(kWmLButtonDown, [this](WParam, LParam) -> LResult {
      PostMessage(hwnd(), kWmNcLButtonDown, static_cast<WParam>(kHtCaption), 0);
      return Default();
    });
    On(kU1, [](WParam, LParam) -> LResult { return reinterpret_cast<LResult>(GetFocus()); });
    for (int id : {1010, 1011})
      for (uint32_t code : {kBnClicked, kBnDoubleClicked})
        OnCommand(id, code, [this, id, code] {
          std::lock_guard<std::mutex> lock(mu);
          notes.push_back(id * 10 + static_cast<int>(code));
        });
  }
  std::vector<int> Notes() {
    std::lock_guard<std::mutex> lock(mu);
    return notes;
  }
  std::mutex mu;
  std::vector<int> notes;
};

DialogTemplate DragTemplate() {
  DialogTemplate t;
  t.style = kWsPopup | kWsVisible;
  t.x = 20;
  t.y = 20;
  t.cx = 150;
  t.cy = 80;
  t.title = u"Drag";
  t.items = {
      {kButtonClass, u"Push", 1010, kWsVisible | kWsTabStop, 0, 5, 5, 50, 14},
      {kButtonClass, u"", 1011, kWsVisible | kWsTabStop | kBsOwnerDraw, 0, 60, 5, 50, 14},
      {kStaticClass, u"Label", 1012, kWsVisible, 0, 5, 40, 60, 10},
      {kEditClass, u"", 1013, kWsVisible | kWsTabStop | kWsBorder, 0, 70, 40, 60, 14},
      {kButtonClass, u"Off", 1014, kWsVisible | kWsTabStop | kWsDisabled, 0, 5, 60, 50, 14},
  };
  return t;
}

}  // namespace

TEST_F(UiTest, DraggingTheBodyMovesTheDialogWhileButtonsStillClick) {
  AddDialog(130, kLangEnglish, DragTemplate());
  HeadlessDriver driver;
  DragDialog dlg;
  size_t t = driver.Start([&] { return dlg.DoModal(); });
  Hwnd h = dlg.hwnd();
  Rect before;
  ASSERT_TRUE(GetWindowRect(h, &before));
  // On a label and on a disabled button the pointer reaches the dialog.
  Hwnd label = GetDlgItem(h, 1012), off = GetDlgItem(h, 1014);
  EXPECT_EQ(WindowFromPoint(HeadlessDriver::CentreOf(label)), h);
  EXPECT_EQ(WindowFromPoint(HeadlessDriver::CentreOf(off)), h);
  Point from = HeadlessDriver::CentreOf(label);
  driver.Drag(from, Point{from.x + 30, from.y + 20});
  Rect after;
  GetWindowRect(h, &after);
  EXPECT_EQ(after.left, before.left + 30);
  EXPECT_EQ(after.top, before.top + 20);
  driver.ClickControl(h, 1010);
  driver.ClickControl(h, 1014);  // disabled: nothing
  EXPECT_EQ(dlg.Notes(), (std::vector<int>{10100}));
  // Clicking gave the button the focus; Tab skips the disabled one.
  EXPECT_EQ(reinterpret_cast<Hwnd>(SendMessage(h, kU1, 0, 0)), GetDlgItem(h, 1010));
  driver.PressKey(kVkTab);
  driver.PressKey(kVkTab);
  driver.PressKey(kVkTab);
  EXPECT_EQ(reinterpret_cast<Hwnd>(SendMessage(h, kU1, 0, 0)), GetDlgItem(h, 1010));
  // A double click: a push button clicks twice, an owner-drawn one reports
  // the double click.
  driver.DoubleClick(HeadlessDriver::CentreOf(GetDlgItem(h, 1010)));
  driver.Advance(1000);
  driver.DoubleClick(HeadlessDriver::CentreOf(GetDlgItem(h, 1011)));
  EXPECT_EQ(dlg.Notes(), (std::vector<int>{10100, 10100, 10100, 10110, 10115}));
  // Disabling the focused control takes the focus away.
  EnableWindow(GetDlgItem(h, 1011), false);
  driver.Settle();
  EXPECT_EQ(reinterpret_cast<Hwnd>(SendMessage(h, kU1, 0, 0)), nullptr);
  driver.PressKey(kVkEscape);
  EXPECT_EQ(driver.Join(t), kIdCancel);
}
