/*
 * Supplies the window class, quit behaviour and small dialog that the user interface tests build
 * on. SetUp registers the class before each test, since TopWindow::Make creates its window by that
 * class name, and TearDown clears the resources so that one test's dialogs do not reach the next.
 * Destroying a TopWindow posts quit code 0, which ends the message loop of its thread and becomes
 * the result a test joins on.
 */
#include "tests/platform/ui_fixture.h"

#include <utility>

using namespace platform;
using namespace platform::ui;

namespace uitest {

TopWindow::TopWindow() {
  On(kWmDestroy, [](WParam, LParam) -> LResult {
    PostQuitMessage(0);
    return 0;
  });
}

bool TopWindow::Make(std::u16string title, Rect r) {
  return Create(0, u"UiTestWindow", title, kWsPopup | kWsVisible, r, nullptr, 0);
}

DialogTemplate SmallDialog(std::u16string title) {
  DialogTemplate t;
  t.style = kWsPopup | kWsVisible | kDsModalFrame;
  t.cx = 160;
  t.cy = 80;
  t.title = std::move(title);
  t.items = {
      {kEditClass, u"", 1000, kWsVisible | kWsTabStop | kWsBorder, 0, 7, 7, 100, 14},
      {kButtonClass, u"OK", kIdOk, kWsVisible | kWsTabStop | kBsDefPushButton, 0, 7, 50, 50, 14},
      {kButtonClass, u"Cancel", kIdCancel, kWsVisible | kWsTabStop, 0, 70, 50, 50, 14},
      {kStaticClass, u"Name", 1001, kWsVisible, 0, 110, 7, 40, 10},
  };
  return t;
}

void UiTest::SetUp() {
  WindowClass c;
  c.name = u"UiTestWindow";
  c.background = kColorWindow;
  RegisterClass(c);  // taken already after the first test
}

void UiTest::TearDown() {
  ClearResources();
}

}  // namespace uitest
