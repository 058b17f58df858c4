// List boxes, drop-down lists and check boxes.
#include <mutex>

#include "platform/ui/controls.h"
#include "tests/platform/ui_fixture.h"

using namespace platform;
using namespace platform::ui;
using namespace uitest;

namespace {

// Logs one number per notice: 1 for the list box, 2 for the drop-down list, 3 for the check box.
// The handlers run while the dialog's loop is running and the test reads at the same time, so both
// sides take the mutex and Notes hands out a copy.
class ListDialog : public Dialog {
 public:
  ListDialog() : Dialog(140) {
    OnCommand(1000, kLbnSelChange, [this] { Note(1); });
    OnCommand(1001, kCbnSelChange, [this] { Note(2); });
    OnCommand(1002, kBnClicked, [this] { Note(3); });
  }
  void Note(int n) {
    std::lock_guard<std::mutex> lock(mu);
    notes.push_back(n);
  }
  std::vector<int> Notes() {
    std::lock_guard<std::mutex> lock(mu);
    return notes;
  }
  std::mutex mu;
  std::vector<int> notes;
};

DialogTemplate ListTemplate() {
  DialogTemplate t;
  t.style = kWsPopup | kWsVisible;
  t.cx = 200;
  t.cy = 120;
  t.title = u"Lists";
  // The ids must match those given to OnCommand in ListDialog. The list box also needs kLbsNotify,
  // or it would send no selection notices.
  t.items = {
      {kListBoxClass, u"", 1000,
       kWsVisible | kWsTabStop | kWsBorder | kWsVScroll | kWsHScroll | kLbsNotify, 0, 5, 5, 100,
       50},
      {kComboBoxClass, u"", 1001, kWsVisible | kWsTabStop | kCbsDropDownList, 0, 110, 5, 80, 60},
      {kButtonClass, u"Save the right page first", 1002, kWsVisible | kWsTabStop | kBsAutoCheckBox,
       0, 5, 70, 120, 10},
  };
  return t;
}

// Asks for the length first and sizes the string to it, then lets the list box write into that
// storage. The index must be an existing row, since an error reply would be taken for a length.
std::u16string LbText(Hwnd list, int i) {
  std::u16string out(
      static_cast<size_t>(SendMessage(list, kLbGetTextLen, static_cast<WParam>(i), 0)), u'\0');
  SendMessage(list, kLbGetText, static_cast<WParam>(i), reinterpret_cast<LParam>(out.data()));
  return out;
}

}  // namespace

TEST_F(UiTest, ListBoxesDropDownListsAndCheckBoxesAnswerClicksAndMessages) {
  // The template must be registered under 140, the id ListDialog passes to its base, before
  // DoModal looks for it.
  AddDialog(140, kLangEnglish, ListTemplate());
  HeadlessDriver driver;
  ListDialog dlg;
  size_t t = driver.Start([&] { return dlg.DoModal(); });
  Hwnd h = dlg.hwnd();
  Hwnd list = GetDlgItem(h, 1000), combo = GetDlgItem(h, 1001), check = GetDlgItem(h, 1002);
  for (const char16_t* s : {u"a.jpg", u"b.jpg", u"c.jpg"})
    SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(s));
  // The rows are now a, new, b, c. The next insert, at 9, lies past the end and is refused, so the
  // count stays at 4.
  EXPECT_EQ(SendMessage(list, kLbInsertString, 1, reinterpret_cast<LParam>(u"new.jpg")), 1);
  EXPECT_EQ(SendMessage(list, kLbInsertString, 9, reinterpret_cast<LParam>(u"x")), kLbErr);
  EXPECT_EQ(SendMessage(list, kLbGetCount, 0, 0), 4);
  EXPECT_EQ(LbText(list, 2), u"b.jpg");
  // A click on the third row selects it and tells the dialog once.
  Rect row;
  ASSERT_EQ(SendMessage(list, kLbGetItemRect, 2, reinterpret_cast<LParam>(&row)), 1);
  // The row's rectangle is in the list's client coordinates, while the driver clicks at screen
  // positions.
  Point p{row.left + 10, row.top + row.height() / 2};
  ClientToScreen(list, &p);
  driver.Click(p);
  // Clicking the row that is already selected changes nothing and so adds no second note.
  driver.Click(p);
  EXPECT_EQ(SendMessage(list, kLbGetCurSel, 0, 0), 2);
  EXPECT_EQ(dlg.Notes(), (std::vector<int>{1}));
  // Removing a row above the selection shifts it from 2 to 1, so it stays on b.jpg.
  SendMessage(list, kLbDeleteString, 0, 0);
  EXPECT_EQ(SendMessage(list, kLbGetCurSel, 0, 0), 1);
  EXPECT_EQ(LbText(list, 1), u"b.jpg");
  SendMessage(list, kLbSetHorizontalExtent, 400, 0);
  EXPECT_EQ(SendMessage(list, kLbGetHorizontalExtent, 0, 0), 400);
  SendMessage(list, kLbSetItemData, 1, 3);
  EXPECT_EQ(SendMessage(list, kLbGetItemData, 1, 0), 3);
  // The drop-down list: chosen by the pointer, then by a key.
  for (const char16_t* s : {u"Best Quality (Very Slow)", u"High Quality (Slow)",
                            u"Standard (Little Slow)", u"For Mobile"})
    SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(s));
  SendMessage(combo, kCbSetCurSel, 1, 0);  // no notice
  ASSERT_TRUE(driver.SelectComboItem(combo, 2));
  EXPECT_EQ(SendMessage(combo, kCbGetCurSel, 0, 0), 2);
  EXPECT_EQ(SendMessage(combo, kCbGetDroppedState, 0, 0), 0);
  // The list is closed but still has the focus, so the key moves the choice from 2 to 3 and sends
  // a notice, just as the pointer did.
  driver.PressKey(kVkDown);
  EXPECT_EQ(SendMessage(combo, kCbGetCurSel, 0, 0), 3);
  driver.PressKey(kVkDown);  // already the last
  EXPECT_EQ(dlg.Notes(), (std::vector<int>{1, 2, 2}));
  // The check box toggles on each click.
  driver.ClickWindow(check);
  EXPECT_EQ(SendMessage(check, kBmGetCheck, 0, 0), 1);
  driver.ClickWindow(check);
  EXPECT_EQ(SendMessage(check, kBmGetCheck, 0, 0), 0);
  EXPECT_EQ(dlg.Notes(), (std::vector<int>{1, 2, 2, 3, 3}));
  // Escape ends the dialog with the cancel result even though the template has no Cancel button.
  driver.PressKey(kVkEscape);
  EXPECT_EQ(driver.Join(t), kIdCancel);
}
