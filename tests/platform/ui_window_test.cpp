// Windows: the dialog tab order.
#include "tests/platform/ui_fixture.h"

using namespace platform;
using namespace platform::ui;
using namespace uitest;

TEST_F(UiTest, NextTabItemAfterAControlThatIsNoTabStopFollowsTheDialogOrder) {
  AddDialog(100, kLangEnglish, SmallDialog(u"Name"));
  HeadlessDriver driver;
  NameDialog dlg;
  size_t t = driver.Start([&] { return dlg.DoModal(); });
  Hwnd h = dlg.hwnd();
  Hwnd edit = GetDlgItem(h, 1000), ok = GetDlgItem(h, kIdOk), cancel = GetDlgItem(h, kIdCancel);
  EnableWindow(ok, false);
  driver.Settle();
  // A disabled button is no tab stop, yet the search can still start from it: it goes from OK's
  // own place in the dialog order, forward to Cancel and backward to the edit box, and wraps round
  // after Cancel.
  EXPECT_EQ(GetNextDlgTabItem(h, ok, false), cancel);
  EXPECT_EQ(GetNextDlgTabItem(h, ok, true), edit);
  EXPECT_EQ(GetNextDlgTabItem(h, cancel, false), edit);
  EXPECT_EQ(GetNextDlgTabItem(h, nullptr, false), edit);
  driver.PressKey(kVkEscape);
  EXPECT_EQ(driver.Join(t), kIdCancel);
}
