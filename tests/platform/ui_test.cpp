// The dialog framework: message order, timers on the driver's clock, modal
// loops, painting, resources by language, input, controls, common dialogs,
// the message-aware wait and other processes' windows.
#include "platform/ui/ui.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/base/diag.h"
#include "platform/base/files.h"
#include "platform/kernel/objects.h"
#include "platform/kernel/process.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/headless.h"
#include "platform/ui/resources.h"
#include "platform/ui/wnd.h"
#include "platform/ui/x11_display.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Drives the dialog framework from a test thread. The usual path is that templates go in through
// AddDialog, a HeadlessDriver starts a lambda that opens windows and runs a message loop on
// another thread, and the test thread feeds input or moves the clock, checks what came of it and
// joins. Handlers run on the window's thread, so what they record is guarded by a mutex, kept in
// an atomic or read after the driver's call has returned. UiTest registers the shared window class
// before each test and clears the resources after it.
constexpr uint32_t kU1 = kWmUser + 101, kU2 = kWmUser + 102, kU3 = kWmUser + 103;
constexpr uint32_t kU4 = kWmUser + 104, kTrigger = kWmUser + 110;

// Records the messages it is given (from any thread, read by the test).
class Recorder : public Wnd {
 public:
  // One lock covers both pushes, so entry i of times_ belongs to entry i of seen_. A caller that
  // passes no time stores 0, which keeps the two lists the same length.
  void Note(uint32_t msg, uint32_t time = 0) {
    std::lock_guard<std::mutex> lock(mu_);
    seen_.push_back(msg);
    times_.push_back(time);
  }
  // Hands out a copy made under the lock, so the caller can compare it while the window's thread
  // goes on. Seen and Times lock separately, so a note may arrive between the two calls.
  std::vector<uint32_t> Seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }
  std::vector<uint32_t> Times() {
    std::lock_guard<std::mutex> lock(mu_);
    return times_;
  }

 private:
  std::mutex mu_;
  std::vector<uint32_t> seen_;
  std::vector<uint32_t> times_;
};

// A plain top-level window on its own thread, quitting its loop when it is
// destroyed.
struct TopWindow : Recorder {
  TopWindow() {
    // The quit code 0 becomes the result of RunMessageLoop, so a test that posts kWmClose can
    // expect 0 from Join. A Make that failed gives -1 instead.
    On(kWmDestroy, [](WParam, LParam) -> LResult {
      PostQuitMessage(0);
      return 0;
    });
  }
  // Has to run on the thread that will pump the messages, because a window belongs to the thread
  // that creates it. It uses the class from RegisterTestClass and returns false when the window
  // can't be made.
  bool Make(std::u16string title = u"top", Rect r = Rect{100, 100, 300, 250}) {
    return Create(0, u"UiTestWindow", title, kWsPopup | kWsVisible, r, nullptr, 0);
  }
};

void RegisterTestClass() {
  WindowClass c;
  c.name = u"UiTestWindow";
  c.background = kColorWindow;
  RegisterClass(c);  // taken already after the first test
}

// The order of the items is the Tab order: the edit, OK, Cancel; the label has no kWsTabStop and
// is passed over. OK carries kBsDefPushButton, so Enter in the edit presses it. The keyboard cases
// and the next-item test rely on this.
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

class NameDialog : public Dialog {
 public:
  explicit NameDialog(Hwnd owner = nullptr) : Dialog(100, owner) {}
  // Ties edit 1000 to name, so that after OK the text of the edit is found in name.
  void DoDataExchange(DataExchange& dx) override { dx.Text(1000, name); }
  std::u16string name;
};

// Clearing the resources after each test matters because tests reuse ids: dialog 100 is registered
// under several titles, and one left by an earlier test could be found instead.
class UiTest : public testing::Test {
 protected:
  void SetUp() override { RegisterTestClass(); }
  void TearDown() override { ClearResources(); }
};

// Waits in real time for a condition that another process makes true.
template <typename F>
bool Eventually(F f, int ms = 5000) {
  // Checks at steps of 10 ms, so the default of 5000 means up to 500 checks with sleeps between
  // them. The call after the loop catches a change during the last sleep, and with ms below 10 it
  // is the one check made. f must bear being called many times.
  for (int i = 0; i < ms / 10; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return f();
}

}  // namespace

// ---------------------------------------------------------------------------
// Messages and the clock

TEST_F(UiTest, SentMessagesComeBeforePostedOnesAndSameThreadSendsAreDirect) {
  HeadlessDriver driver;
  TopWindow win;
  std::thread sender;
  LResult send_result = 0;
  for (uint32_t m : {kU1, kU2, kU3, kU4})
    win.On(m, [&win, m](WParam, LParam) -> LResult {
      win.Note(m);
      return m == kU3 ? 42 : 0;
    });
  win.On(kTrigger, [&](WParam, LParam) -> LResult {
    // These two stay in the queue while this handler runs, so though they come first here they are
    // handled last.
    PostMessage(win.hwnd(), kU1, 0, 0);
    PostMessage(win.hwnd(), kU2, 0, 0);
    SendMessage(win.hwnd(), kU4, 0, 0);  // same thread: handled at once
    // A send from this handler would be a direct call, hence the extra thread. It blocks until the
    // window's thread answers, so the test thread joins it later; joining it in here would wait
    // for an answer that this very thread has to give.
    sender = std::thread([&] { send_result = SendMessage(win.hwnd(), kU3, 0, 0); });
    // Returns once the other thread's message is waiting.
    EXPECT_EQ(MsgWaitForMultipleObjects({}, kInfinite, kQsSendMessage), kWaitObject0);
    return 0;
  });
  size_t t = driver.Start([&] {
    if (!win.Make()) return intptr_t{-1};
    return static_cast<intptr_t>(RunMessageLoop());
  });
  ASSERT_TRUE(IsWindow(win.hwnd()));
  PostMessage(win.hwnd(), kTrigger, 0, 0);
  driver.Settle();
  sender.join();
  driver.Settle();  // the sender is no framework thread: the first settle may miss it
  EXPECT_EQ(send_result, 42);
  // kU4 was called directly, kU3 was a waiting send and goes before posted messages, and kU1 and
  // kU2 keep the order in which they were posted.
  EXPECT_EQ(win.Seen(), (std::vector<uint32_t>{kU4, kU3, kU1, kU2}));
  PostMessage(win.hwnd(), kWmClose, 0, 0);
  EXPECT_EQ(driver.Join(t), 0);
  EXPECT_FALSE(IsWindow(win.hwnd()));
}

TEST_F(UiTest, CrossThreadSendWaitsForTheAnswerAndTimesOutOnABusyThread) {
  HeadlessDriver driver;
  TopWindow win;
  win.On(kU1, [](WParam wp, LParam) -> LResult { return static_cast<LResult>(wp * 2); });
  win.On(kU2, [](WParam, LParam) -> LResult {
    ClockSleep(1000);  // busy: handles no messages until the clock moves
    return 0;
  });
  size_t t = driver.Start([&] { return win.Make() ? intptr_t{RunMessageLoop()} : -1; });
  EXPECT_EQ(SendMessage(win.hwnd(), kU1, 21, 0), 42);
  LResult r = 0;
  EXPECT_TRUE(SendMessageTimeout(win.hwnd(), kU1, 5, 0, kSmtoNormal, 1000, &r));
  EXPECT_EQ(r, 10);
  // Posted and not sent: a send would block the test thread, and that is the thread that has to
  // advance the clock to end the sleep. Settle lets the handler start first.
  PostMessage(win.hwnd(), kU2, 0, 0);
  driver.Settle();
  EXPECT_FALSE(SendMessageTimeout(win.hwnd(), kU1, 1, 0, kSmtoNormal, 50, &r));
  driver.Advance(1000);
  EXPECT_TRUE(SendMessageTimeout(win.hwnd(), kU1, 4, 0, kSmtoNormal, 1000, &r));
  EXPECT_EQ(r, 8);
  PostMessage(win.hwnd(), kWmClose, 0, 0);
  EXPECT_EQ(driver.Join(t), 0);
}

TEST_F(UiTest, TimersFireAtTheAdvancedClockOnly) {
  HeadlessDriver driver(1000);
  TopWindow win;
  win.On(kWmTimer, [&win](WParam id, LParam) -> LResult {
    win.Note(static_cast<uint32_t>(id), GetTickCount());
    return 0;
  });
  size_t t = driver.Start([&] {
    if (!win.Make()) return intptr_t{-1};
    SetTimer(win.hwnd(), 7, 500);
    SetTimer(win.hwnd(), 8, 1200);
    return intptr_t{RunMessageLoop()};
  });
  // One short of the first due time: 1000 + 499 is 1499, and timer 7 waits for 1500.
  driver.Advance(499);
  EXPECT_TRUE(win.Seen().empty());
  driver.Advance(1001);  // to 2500
  EXPECT_EQ(win.Seen(), (std::vector<uint32_t>{7, 7, 8, 7}));
  // The handler reads the due time of each timer and not the 2500 at which the step ends, so the
  // clock must stop at 1500, 2000 and 2200 on its way.
  EXPECT_EQ(win.Times(), (std::vector<uint32_t>{1500, 2000, 2200, 2500}));
  KillTimer(win.hwnd(), 7);
  KillTimer(win.hwnd(), 8);
  // Left running, timer 7 would fire ten more times up to 7500 and timer 8 four more, so an
  // unchanged count of 4 shows that both are gone.
  driver.Advance(5000);
  EXPECT_EQ(win.Seen().size(), 4u);
  PostMessage(win.hwnd(), kWmClose, 0, 0);
  EXPECT_EQ(driver.Join(t), 0);
}

// ---------------------------------------------------------------------------
// Dialogs, the dialog manager and data exchange

TEST_F(UiTest, ModalDialogLoopsEndAsTheDriverAnswers) {
  struct Case {
    const char* what;
    std::function<void(HeadlessDriver&, Hwnd)> act;
    intptr_t result;
    std::u16string name;
  };
  const Case cases[] = {
      {"OK button", [](HeadlessDriver& d, Hwnd dlg) { d.ClickControl(dlg, kIdOk); }, kIdOk, u""},
      {"Cancel button", [](HeadlessDriver& d, Hwnd dlg) { d.ClickControl(dlg, kIdCancel); },
       kIdCancel, u""},
      {"Escape", [](HeadlessDriver& d, Hwnd) { d.PressKey(kVkEscape); }, kIdCancel, u""},
      {"typing, then Enter",
       [](HeadlessDriver& d, Hwnd) {
         // No click is needed, because the edit is the first tab stop and has the focus. The
         // Korean syllable is one UTF-16 unit, so a single Back removes it and leaves "Kim " with
         // its space.
         d.TypeText(u"Kim 김");
         d.PressKey(kVkBack);
         d.PressKey(kVkReturn);
       },
       kIdOk, u"Kim "},
      {"Tab to Cancel, then Enter",
       [](HeadlessDriver& d, Hwnd) {
         // The first Tab goes from the edit to OK, the second to Cancel. Enter then presses the
         // focused button, not the default one.
         d.PressKey(kVkTab);
         d.PressKey(kVkTab);
         d.PressKey(kVkReturn);
       },
       kIdCancel, u""},
  };
  AddDialog(100, kLangEnglish, SmallDialog(u"Name"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessDriver driver;
    TopWindow owner;
    // The dialog is built on the window's thread because it needs the owner's handle, which exists
    // once Make has run. It is declared out here so that it outlives the thread and name can be
    // read after Join.
    std::optional<NameDialog> dlg;
    size_t t = driver.Start([&] {
      if (!owner.Make()) return intptr_t{-1};
      intptr_t r = dlg.emplace(owner.hwnd()).DoModal();
      // Checked after DoModal has ended and before the owner is destroyed, since after that there
      // is no window left to ask.
      EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
      owner.DestroyWindow();
      return r;
    });
    Hwnd shown = FindWindow(kDialogClass, u"Name");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown, dlg->hwnd());
    EXPECT_FALSE(IsWindowEnabled(owner.hwnd()));  // the owner waits
    c.act(driver, shown);
    EXPECT_EQ(driver.Join(t), c.result);
    EXPECT_EQ(dlg->name, c.name);
    EXPECT_FALSE(IsWindow(shown));
  }
}

TEST_F(UiTest, DialogTemplatesAndStringsFollowTheSystemLanguage) {
  AddStrings(kLangEnglish,
             {{105, u"Please select target file for conversion!"}, {118, u"Information"}});
  AddStrings(kLangKorean, {{105, u"변환 대상 파일을 선택해 주십시오!"}});
  AddDialog(100, kLangEnglish, SmallDialog(u"About"));
  AddDialog(100, kLangKorean, SmallDialog(u"제품정보"));
  AddDialog(141, kLangKorean, SmallDialog(u"해상도"));  // exists in Korean only
  struct Case {
    const char* langid;
    int ui;
    std::u16string text, fallback, title;
  };
  // In a Windows language id the low ten bits are the primary language. 1042 and 2066 are 0x412
  // and 0x812, both 0x12 there, so both give Korean; 1054 is 0x41E, which is neither of the two
  // languages and comes out as English.
  const Case cases[] = {
      {"1033", kLangEnglish, u"Please select target file for conversion!", u"Information",
       u"About"},
      {"1042", kLangKorean, u"변환 대상 파일을 선택해 주십시오!", u"Information", u"제품정보"},
      {"2066", kLangKorean, u"변환 대상 파일을 선택해 주십시오!", u"Information", u"제품정보"},
      {"1054", kLangEnglish, u"Please select target file for conversion!", u"Information",
       u"About"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.langid);
    setenv("KVX_LANGID", c.langid, 1);
    const int ui = UiLanguageFor(SystemLangId());
    EXPECT_EQ(ui, c.ui);
    SetThreadLocale(ui);
    EXPECT_EQ(LoadString(105), c.text);
    // String 118 was added in English alone, so under Korean this is the fallback at work. Dialog
    // 141 below tests the other way round: it is found under English too, with its Korean title.
    EXPECT_EQ(LoadString(118), c.fallback);
    ASSERT_NE(FindDialog(100), nullptr);
    EXPECT_EQ(FindDialog(100)->title, c.title);
    ASSERT_NE(FindDialog(141), nullptr);
    EXPECT_EQ(FindDialog(141)->title, u"해상도");
  }
  std::u16string missing = u"x";
  EXPECT_FALSE(LoadString(999, missing));
  EXPECT_TRUE(missing.empty());
  EXPECT_EQ(FindDialog(999), nullptr);
  unsetenv("KVX_LANGID");
  SetThreadLocale(kLangEnglish);
}

// ---------------------------------------------------------------------------
// Painting

namespace {

constexpr ColorRef kBack = Rgb(31, 52, 79);
constexpr ColorRef kBar = Rgb(240, 80, 166);
constexpr ColorRef kTrough = Rgb(0, 0, 200);
constexpr ColorRef kFace = Rgb(0, 160, 0);
constexpr ColorRef kPressed = Rgb(200, 0, 0);

class FaceButton : public Button {
 public:
  void DrawItem(const DrawItemStruct& dis) override {
    HBrush b = CreateSolidBrush((dis.item_state & kOdsSelected) ? kPressed : kFace);
    FillRect(dis.hdc, dis.rc_item, b);
    DeleteObject(b);
  }
};

// A skinned-looking dialog: its own background colour, labels drawn on it
// transparently, a coloured progress bar and an owner-drawn button.
class PaintedDialog : public Dialog {
 public:
  PaintedDialog() : Dialog(120) {
    brush_ = CreateSolidBrush(kBack);
    // The framework gets the handle itself and paints with it later, so the brush has to live as
    // long as the dialog does. That is why it is a member, made once and deleted in the
    // destructor.
    On(kWmCtlColorDlg,
       [this](WParam, LParam) -> LResult { return reinterpret_cast<LResult>(brush_); });
    On(kWmCtlColorStatic, [this](WParam wp, LParam) -> LResult {
      // The default answer comes first, because it may set up the device context in its own way
      // and would then undo the mode and text colour chosen here.
      Default();
      SetBkMode(reinterpret_cast<Hdc>(wp), kTransparent);
      SetTextColor(reinterpret_cast<Hdc>(wp), Rgb(255, 255, 255));
      return reinterpret_cast<LResult>(GetStockObject(kHollowBrush));
    });
    OnCommand(1003, kBnClicked, [this] { ++clicks; });
  }
  ~PaintedDialog() override { DeleteObject(brush_); }
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    // An owner-drawn button relies on someone else to paint it. This step passes that work to
    // button_, and it has to follow the creation of the controls.
    button_.SubclassDlgItem(1003, hwnd());
    SendMessage(Item(1004), kPbmSetBarColor, 0, static_cast<LParam>(kBar));
    SendMessage(Item(1004), kPbmSetBkColor, 0, static_cast<LParam>(kTrough));
    SendMessage(Item(1004), kPbmSetPos, 50, 0);
    return true;
  }
  int clicks = 0;

 private:
  HBrush brush_;
  FaceButton button_;
};

DialogTemplate PaintedTemplate() {
  DialogTemplate t;
  t.style = kWsPopup | kWsVisible;
  t.cx = 160;
  t.cy = 90;
  t.title = u"Painted";
  t.items = {
      {kStaticClass, u"Analyzing 3 page of the source document...", 1001, kWsVisible | kSsCenter, 0,
       5, 5, 150, 20},
      {kButtonClass, u"", 1003, kWsVisible | kWsTabStop | kBsOwnerDraw, 0, 5, 30, 40, 14},
      {kProgressClass, u"", 1004, kWsVisible, 0, 5, 60, 150, 12},
  };
  return t;
}

}  // namespace

TEST_F(UiTest, PaintingDrawsBackgroundsLabelsBarsAndOwnerDrawnButtons) {
  AddDialog(120, kLangEnglish, PaintedTemplate());
  HeadlessDriver driver;
  PaintedDialog dlg;
  size_t t = driver.Start([&] { return dlg.DoModal(); });
  Hwnd h = dlg.hwnd();
  ASSERT_NE(h, nullptr);
  Hwnd label = GetDlgItem(h, 1001), button = GetDlgItem(h, 1003), bar = GetDlgItem(h, 1004);
  // The controls start at 5, 5 in dialog units, so the point 1, 1 lies on bare dialog background.
  EXPECT_EQ(GetWindowPixel(h, 1, 1), kBack);
  // The label leaves the background alone and draws white text on it.
  Rect lr;
  GetClientRect(label, &lr);
  EXPECT_EQ(GetWindowPixel(label, 0, 0), kBack);
  int white = 0;
  for (int32_t y = 0; y < lr.bottom; ++y)
    for (int32_t x = 0; x < lr.right; ++x)
      white += GetWindowPixel(label, x, y) == Rgb(255, 255, 255);
  EXPECT_GT(white, 20);
  // Half of the bar inside its sunken edge.
  Rect br;
  GetClientRect(bar, &br);
  EXPECT_EQ(GetWindowPixel(bar, br.right / 4, br.bottom / 2), kBar);
  EXPECT_EQ(GetWindowPixel(bar, br.right * 3 / 4, br.bottom / 2), kTrough);
  EXPECT_EQ(GetWindowPixel(button, 3, 3), kFace);
  // Pressed, the owner draws its other face; released, it clicks.
  Point centre = HeadlessDriver::CentreOf(button);
  // Holding the button down sets kOdsSelected and repaints it in kPressed. The release happens
  // inside the button, so it goes back to kFace and counts as one click.
  driver.MoveMouse(centre);
  driver.MouseDown(centre);
  EXPECT_EQ(GetWindowPixel(button, 3, 3), kPressed);
  driver.MouseUp(centre);
  EXPECT_EQ(GetWindowPixel(button, 3, 3), kFace);
  EXPECT_EQ(dlg.clicks, 1);
  testsupport::ScratchDir shots("ui-shot");
  const char* keep = std::getenv("KVX_UI_SHOT_DIR");
  // With KVX_UI_SHOT_DIR set the picture is written there, where someone can look at it
  // afterwards; without it the scratch directory is used.
  const std::string png = (keep ? std::string(keep) : shots.path()) + "/painted.png";
  EXPECT_TRUE(driver.SaveScreenshot(h, png));
  EXPECT_TRUE(FileExists(png));
  driver.PressKey(kVkEscape);
  EXPECT_EQ(driver.Join(t), kIdCancel);
}

// ---------------------------------------------------------------------------
// Input

namespace {

// A caption-less dialog that the user drags by its body.
class DragDialog : public Dialog {
 public:
  DragDialog() : Dialog(130) {
    On(kWmLButtonDown, [this](WParam, LParam) -> LResult {
      // Tells the dialog that its caption was pressed, which makes the default handling move the
      // window. It is posted, so the handling of the button press itself is finished before the
      // move begins.
      PostMessage(hwnd(), kWmNcLButtonDown, static_cast<WParam>(kHtCaption), 0);
      return Default();
    });
    // GetFocus answers for the thread that calls it, so the test thread can't ask directly. It
    // sends kU1 and lets the dialog's thread give the answer.
    On(kU1, [](WParam, LParam) -> LResult { return reinterpret_cast<LResult>(GetFocus()); });
    for (int id : {1010, 1011})
      for (uint32_t code : {kBnClicked, kBnDoubleClicked})
        OnCommand(id, code, [this, id, code] {
          std::lock_guard<std::mutex> lock(mu);
          // Packs control and notice into one number: a click on 1010 has code 0 and gives 10100,
          // a double click on 1011 has code 5 and gives 10115.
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

// The tab stops in order are 1010, 1011, 1013 and the disabled 1014. The label and the disabled
// button give the test two places where the pointer falls through to the dialog.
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
  // The drag starts on the label, so the press lands in the dialog's own kWmLButtonDown handler
  // and the window follows the pointer by the same 30 and 20 pixels.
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
  // Three presses make a full circle: 1010 to 1011, on to the edit 1013, then past the disabled
  // 1014 back to 1010.
  driver.PressKey(kVkTab);
  driver.PressKey(kVkTab);
  driver.PressKey(kVkTab);
  EXPECT_EQ(reinterpret_cast<Hwnd>(SendMessage(h, kU1, 0, 0)), GetDlgItem(h, 1010));
  // A double click: a push button clicks twice, an owner-drawn one reports
  // the double click.
  driver.DoubleClick(HeadlessDriver::CentreOf(GetDlgItem(h, 1010)));
  // The pause keeps the two double clicks apart in time, so the presses on the second button
  // aren't joined to those on the first.
  driver.Advance(1000);
  driver.DoubleClick(HeadlessDriver::CentreOf(GetDlgItem(h, 1011)));
  // The first 10100 is left from the single click above and the next two are the double click on
  // the push button. The owner-drawn one gives a click, 10110, and then the double click, 10115.
  EXPECT_EQ(dlg.Notes(), (std::vector<int>{10100, 10100, 10100, 10110, 10115}));
  // Disabling the focused control takes the focus away.
  EnableWindow(GetDlgItem(h, 1011), false);
  driver.Settle();
  EXPECT_EQ(reinterpret_cast<Hwnd>(SendMessage(h, kU1, 0, 0)), nullptr);
  // Escape still closes the dialog although none of its controls has the focus now.
  driver.PressKey(kVkEscape);
  EXPECT_EQ(driver.Join(t), kIdCancel);
}

// ---------------------------------------------------------------------------
// Controls

namespace {

class ListDialog : public Dialog {
 public:
  // Each kind of notice leaves its own number, 1 for the list box, 2 for the drop-down list and 3
  // for the check box, so one list shows both their order and how often they came.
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

// kLbsNotify is what makes the list box report a changed selection to the dialog; without it the
// note 1 would not appear.
DialogTemplate ListTemplate() {
  DialogTemplate t;
  t.style = kWsPopup | kWsVisible;
  t.cx = 200;
  t.cy = 120;
  t.title = u"Lists";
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

// Asks for the length first and sizes the string to fit. The control then writes into the string's
// own buffer, which has room for the closing zero. i must be an existing row, because the answer
// to the first message is taken as a length as it stands. Passing the pointer works because the
// list belongs to this process.
std::u16string LbText(Hwnd list, int i) {
  std::u16string out(
      static_cast<size_t>(SendMessage(list, kLbGetTextLen, static_cast<WParam>(i), 0)), u'\0');
  SendMessage(list, kLbGetText, static_cast<WParam>(i), reinterpret_cast<LParam>(out.data()));
  return out;
}

}  // namespace

TEST_F(UiTest, ListBoxesDropDownListsAndCheckBoxesAnswerClicksAndMessages) {
  AddDialog(140, kLangEnglish, ListTemplate());
  HeadlessDriver driver;
  ListDialog dlg;
  size_t t = driver.Start([&] { return dlg.DoModal(); });
  Hwnd h = dlg.hwnd();
  Hwnd list = GetDlgItem(h, 1000), combo = GetDlgItem(h, 1001), check = GetDlgItem(h, 1002);
  for (const char16_t* s : {u"a.jpg", u"b.jpg", u"c.jpg"})
    SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(s));
  // The rows are now a, new, b, c. The insertion at 9 that follows is beyond the four rows and is
  // refused, so the count stays at 4.
  EXPECT_EQ(SendMessage(list, kLbInsertString, 1, reinterpret_cast<LParam>(u"new.jpg")), 1);
  EXPECT_EQ(SendMessage(list, kLbInsertString, 9, reinterpret_cast<LParam>(u"x")), kLbErr);
  EXPECT_EQ(SendMessage(list, kLbGetCount, 0, 0), 4);
  EXPECT_EQ(LbText(list, 2), u"b.jpg");
  // A click on the third row selects it and tells the dialog once.
  Rect row;
  ASSERT_EQ(SendMessage(list, kLbGetItemRect, 2, reinterpret_cast<LParam>(&row)), 1);
  // The row's rectangle is relative to the list box, while the driver clicks at screen positions,
  // so the point has to be converted before it is used.
  Point p{row.left + 10, row.top + row.height() / 2};
  ClientToScreen(list, &p);
  driver.Click(p);
  driver.Click(p);
  EXPECT_EQ(SendMessage(list, kLbGetCurSel, 0, 0), 2);
  // The second click hits the row that is already selected, so it changes nothing and adds no
  // note.
  EXPECT_EQ(dlg.Notes(), (std::vector<int>{1}));
  SendMessage(list, kLbDeleteString, 0, 0);
  // With row 0 deleted, the selected b.jpg moves up from 2 to 1 and the selection moves with it.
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
  // The list still has the focus after the choice, so the key moves it from 2 to 3. The second
  // press finds no further entry and sends no notice, which leaves two notes of 2, one from the
  // pointer and one from this key.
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
  driver.PressKey(kVkEscape);
  EXPECT_EQ(driver.Join(t), kIdCancel);
}

TEST_F(UiTest, ProgressBarKeepsItsPositionInsideTheRange) {
  HeadlessDriver driver;
  TopWindow win;
  Hwnd bar = nullptr;
  size_t t = driver.Start([&] {
    if (!win.Make()) return intptr_t{-1};
    // Created on the window's thread, which then pumps its messages. The test thread reads bar
    // after Start has returned.
    bar =
        CreateWindowEx(0, kProgressClass, u"", kWsChild | kWsVisible, 5, 5, 100, 12, win.hwnd(), 9);
    return intptr_t{RunMessageLoop()};
  });
  ASSERT_NE(bar, nullptr);
  // The answer is the range that was in force before, 0 to 100, packed into one value. In the same
  // way kPbmSetPos answers with the old position.
  EXPECT_EQ(SendMessage(bar, kPbmSetRange32, 0, 20), MakeLParam(0, 100));
  EXPECT_EQ(SendMessage(bar, kPbmSetPos, 30, 0), 0);
  // The 30 was cut to the upper end of the new range.
  EXPECT_EQ(SendMessage(bar, kPbmGetPos, 0, 0), 20);
  SendMessage(bar, kPbmSetStep, 1, 0);
  // One step from 20 gives 21, which is past the end, so the bar starts over and stands at 1. The
  // answer is again the position before the step.
  EXPECT_EQ(SendMessage(bar, kPbmStepIt, 0, 0), 20);
  EXPECT_EQ(SendMessage(bar, kPbmGetPos, 0, 0), 1);  // wrapped round
  PbRange range;
  // The 1 asks for the lower end as the answer, while both ends are written into range.
  EXPECT_EQ(SendMessage(bar, kPbmGetRange, 1, reinterpret_cast<LParam>(&range)), 0);
  EXPECT_EQ(range.high, 20);
  PostMessage(win.hwnd(), kWmClose, 0, 0);
  EXPECT_EQ(driver.Join(t), 0);
}

// ---------------------------------------------------------------------------
// Common dialogs

TEST_F(UiTest, FileOpenDialogIsAnsweredOrCancelledByTheDriver) {
  const std::u16string filter = u"Image Files(*.bmp, *.jpg)|*.bmp;*.jpg||";
  struct Case {
    const char* what;
    uint32_t flags;
    size_t buffer;
    std::u16string answer;  // empty: cancel
    bool ok;
    std::vector<std::u16string> paths;
  };
  // In an answer the bar character separates paths. Without kOfnAllowMultiSelect the first path is
  // taken and the rest dropped; with it all are returned in the order given. In the fourth case
  // the two paths don't fit into 20 units, so the request fails as if it had been cancelled.
  const Case cases[] = {
      {"one file", kOfnHideReadOnly, 260, u"C:\\Docs\\a.txt", true, {u"C:\\Docs\\a.txt"}},
      {"several files",
       kOfnAllowMultiSelect | kOfnExplorer,
       100000,
       u"C:\\Pics\\b.jpg|C:\\Pics\\a.jpg",
       true,
       {u"C:\\Pics\\b.jpg", u"C:\\Pics\\a.jpg"}},
      {"several without multiple selection", 0, 260, u"C:\\x.jpg|C:\\y.jpg", true, {u"C:\\x.jpg"}},
      {"too many for the buffer",
       kOfnAllowMultiSelect,
       20,
       u"C:\\Pics\\b.jpg|C:\\Pics\\a.jpg",
       false,
       {}},
      {"cancelled", 0, 260, u"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessDriver driver;
    // The old entry shows whether GetOpenFileName empties the list: the failing cases expect no
    // paths at all, not the stale one.
    std::vector<std::u16string> paths{u"stale"};
    size_t t = driver.Start([&] {
      FileOpenRequest req;
      req.filter = filter;
      req.initial_dir = u"C:\\Docs";
      req.flags = c.flags;
      req.buffer_units = c.buffer;
      return intptr_t{GetOpenFileName(req, paths)};
    });
    ASSERT_NE(driver.OpenCommonDialog(), nullptr);
    // The record tells what the dialog was asked for, so the request can be checked while the
    // dialog is still waiting for its answer.
    CommonDialogRecord rec = LastCommonDialog();
    EXPECT_FALSE(rec.folder);
    EXPECT_EQ(rec.filter, filter);
    EXPECT_EQ(rec.flags, c.flags);
    EXPECT_EQ(GetWindowText(GetDlgItem(rec.window, kCommonDialogEdit)), u"C:\\Docs\\");
    if (c.answer.empty())
      EXPECT_TRUE(driver.CancelCommonDialog());
    else
      EXPECT_TRUE(driver.AnswerCommonDialog(c.answer));
    EXPECT_EQ(driver.Join(t), c.ok ? 1 : 0);
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(driver.OpenCommonDialog(), nullptr);
  }
}

TEST_F(UiTest, FolderBrowserLetsItsCallbackPreselectTheFolder) {
  HeadlessDriver driver;
  std::u16string chosen;
  std::u16string initial = u"C:\\Users\\Me\\Documents";
  int initialised = 0;
  size_t t = driver.Start([&] {
    BrowseInfo info;
    info.flags = kBifReturnOnlyFsDirs | kBifNewDialogStyle;
    // Carries a pointer to initial, which is declared outside the lambda and so outlives the
    // dialog. The callback gets the pointer back as data.
    info.data = reinterpret_cast<LParam>(initial.c_str());
    info.callback = [&](Hwnd browser, uint32_t msg, LParam, LParam data) {
      if (msg == kBffmInitialized) {
        ++initialised;
        // The 1 says that data is a path and not an item list. The dialog is ready by now, so the
        // path shows up in its edit field before the driver answers.
        SendMessage(browser, kBffmSetSelection, 1, data);
      }
      return 0;
    };
    ItemIdList list = BrowseForFolder(info);
    // The path has to be read out before the list is freed.
    bool ok = GetPathFromIdList(list, chosen);
    FreeIdList(list);
    return intptr_t{ok};
  });
  ASSERT_NE(driver.OpenCommonDialog(), nullptr);
  CommonDialogRecord rec = LastCommonDialog();
  EXPECT_TRUE(rec.folder);
  // The two flags are 0x1 and 0x40.
  EXPECT_EQ(rec.flags, 0x41u);
  EXPECT_EQ(rec.initial_dir, initial);
  EXPECT_EQ(GetWindowText(GetDlgItem(rec.window, kCommonDialogEdit)), initial);
  EXPECT_TRUE(driver.AnswerCommonDialog(u"D:\\Out"));
  EXPECT_EQ(driver.Join(t), 1);
  EXPECT_EQ(chosen, u"D:\\Out");
  EXPECT_EQ(initialised, 1);
}

// ---------------------------------------------------------------------------
// The message-aware wait

TEST_F(UiTest, MessageAwareWaitEndsOnObjectsNewMessagesOrTheClock) {
  HeadlessDriver driver(0);
  // An event that resets itself, so the first SetEvent can't end the second wait as well.
  Handle ev = CreateEvent(false, false, "Global\\UiTestWorkerEvent");
  ASSERT_NE(ev, kNoHandle);
  std::mutex mu;
  std::vector<uint32_t> results;
  std::atomic<uint32_t> worker{0};
  std::atomic<bool> finished{false};
  ASSERT_TRUE(BeginThread([&] {
    worker = GetCurrentThreadId();
    const Handle handles[] = {ev};
    for (int i = 0; i < 3; ++i) {
      // One handle is passed, so the event answers with index 0 and a new message with index 1.
      // The result is stored under the lock after the wait is over; holding the lock during the
      // wait would block got.
      uint32_t r = MsgWaitForMultipleObjects(handles, 60000);
      std::lock_guard<std::mutex> lock(mu);
      results.push_back(r);
    }
    finished = true;
  }));
  driver.Settle();
  auto got = [&] {
    std::lock_guard<std::mutex> lock(mu);
    return results;
  };
  SetEvent(ev);
  driver.Settle();
  EXPECT_EQ(got(), (std::vector<uint32_t>{kWaitObject0}));
  ASSERT_TRUE(PostThreadMessage(worker, kU1, 0, 0));
  driver.Settle();
  EXPECT_EQ(got(), (std::vector<uint32_t>{kWaitObject0, kWaitObject0 + 1}));
  // The same message, already seen, does not end the next wait; the clock
  // does, exactly at the time-out.
  driver.Advance(59999);
  // At 59999 the third wait is still running, though the posted message was never taken out of the
  // queue; one more millisecond completes the 60000.
  EXPECT_EQ(got().size(), 2u);
  driver.Advance(1);
  EXPECT_EQ(got(), (std::vector<uint32_t>{kWaitObject0, kWaitObject0 + 1, kWaitTimeout}));
  EXPECT_TRUE(Eventually([&] { return finished.load(); }));
  CloseHandle(ev);
}

// ---------------------------------------------------------------------------
// Other processes' windows

namespace {

// The child opens these events by name to report back, so they have to be made before it starts.
// They are manual-reset and stay set, so a report that arrives before the test waits for it is not
// lost. The destructor closes the three handles when the test ends, also after a failed assertion.
struct PeerEvents {
  Handle ready, minimised, setting;
  explicit PeerEvents(const std::string& tag)
      : ready(CreateEvent(true, false, "Global\\" + tag + "Ready")),
        minimised(CreateEvent(true, false, "Global\\" + tag + "Minimised")),
        setting(CreateEvent(true, false, "Global\\" + tag + "Setting")) {}
  ~PeerEvents() {
    CloseHandle(ready);
    CloseHandle(minimised);
    CloseHandle(setting);
  }
};

}  // namespace

TEST_F(UiTest, AnotherProcessWindowIsFoundShownMinimisedAndBroadcastTo) {
  PeerEvents events("ViewerPeer");
  testsupport::ChildProcess peer({UI_PEER_PATH, "ViewerFrameWindow", "Viewer", "ViewerPeer"});
  ASSERT_TRUE(peer.started());
  ASSERT_EQ(WaitForSingleObject(events.ready, 10000), kWaitObject0);
  Hwnd h = FindWindow(u"viewerframewindow", nullptr);  // class names ignore case
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(FindWindowA("ViewerFrameWindow", "Viewer"), h);
  EXPECT_EQ(FindWindow(u"ViewerMainWindow", nullptr), nullptr);
  EXPECT_EQ(FindWindow(nullptr, u"Other"), nullptr);
  EXPECT_EQ(GetWindowProcessId(h), static_cast<uint32_t>(peer.pid()));
  EXPECT_EQ(GetWindowText(h), u"Viewer");
  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_FALSE(IsIconic(h));
  // A pointer is never carried to another process: such a message is refused.
  char16_t buffer[32] = {};
  // The buffer's address means nothing in the peer. The broadcast further down does pass text, and
  // the peer compares it with "windows" before it signals.
  EXPECT_FALSE(SendMessageTimeout(h, kWmGetText, 32, reinterpret_cast<LParam>(buffer), kSmtoNormal,
                                  1000, nullptr));
  EXPECT_TRUE(ShowWindow(h, kSwMinimize));
  EXPECT_EQ(WaitForSingleObject(events.minimised, 5000), kWaitObject0);
  EXPECT_TRUE(IsIconic(h));
  // The setting-change broadcast reaches every top-level window, with its text.
  EXPECT_TRUE(SendMessageTimeout(kHwndBroadcast, kWmSettingChange, 0,
                                 reinterpret_cast<LParam>(u"windows"), kSmtoNormal, 1000, nullptr));
  EXPECT_EQ(WaitForSingleObject(events.setting, 5000), kWaitObject0);
  EXPECT_TRUE(PostMessage(h, kWmClose, 0, 0));
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_EQ(FindWindow(u"ViewerFrameWindow", nullptr), nullptr);
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(UiTest, SingleInstanceCheckSeesTheRunningProgramAndForgetsADeadOne) {
  PeerEvents events("DexmoPeer");
  testsupport::ChildProcess peer({UI_PEER_PATH, "DexmoVORNA", "KVX Dexmo for VORNA", "DexmoPeer"});
  ASSERT_EQ(WaitForSingleObject(events.ready, 10000), kWaitObject0);
  Hwnd h = FindWindow(u"DexmoVORNA", nullptr);
  ASSERT_NE(h, nullptr);
  // This process's own dialog class copy is found the same way.
  RegisterClassCopy(u"FolioweldTest", kDialogClass);
  HeadlessDriver driver;
  size_t t = driver.Start([&] {
    // The title is what the lookup after Join searches for. The thread has no message loop and
    // doesn't destroy the window, so its end has to do that.
    Hwnd w = CreateWindowEx(0, u"FolioweldTest", u"Folioweld", kWsPopup, 0, 0, 50, 50, nullptr, 0);
    return intptr_t{w != nullptr};
  });
  EXPECT_EQ(driver.Join(t), 1);  // the thread ended: its window went with it
  EXPECT_EQ(FindWindow(nullptr, u"Folioweld"), nullptr);
  // The peer can't clean up after itself here, so its class, handle and window must all be seen as
  // gone by this process alone.
  peer.Kill();
  EXPECT_EQ(FindWindow(u"DexmoVORNA", nullptr), nullptr);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(ShowWindow(h, kSwMinimize));
}

TEST_F(UiTest, ALoadedModuleReachesTheProgramsWindows) {
  void* module = dlopen(UI_COPY_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using ProbeSend = intptr_t (*)(void*, uint32_t, uintptr_t);
  // The type has to match the module's exported function by hand, since dlsym gives back an
  // untyped address.
  auto probe = reinterpret_cast<ProbeSend>(dlsym(module, "ProbeSend"));
  ASSERT_NE(probe, nullptr);
  HeadlessDriver driver;
  TopWindow win;
  win.On(kU1, [](WParam wp, LParam) -> LResult { return static_cast<LResult>(wp + 1); });
  size_t t = driver.Start([&] { return win.Make() ? intptr_t{RunMessageLoop()} : -1; });
  EXPECT_EQ(probe(win.hwnd(), kU1, 41), 42);
  PostMessage(win.hwnd(), kWmClose, 0, 0);
  EXPECT_EQ(driver.Join(t), 0);
  dlclose(module);
}

// ---------------------------------------------------------------------------
// Tooltips, hovering, image lists

namespace {

class HoverEdit : public Edit {
 public:
  HoverEdit() {
    // Counts the notice and passes it on. The counter is atomic because the test thread reads it
    // while the window's thread may write.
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
    edit.Create(0, kEditClass, u"short", kWsChild | kWsVisible | kWsBorder, Rect{10, 10, 110, 30},
                win.hwnd(), 5);
    tip = CreateWindowEx(kWsExTopmost, kTooltipClass, u"", kWsPopup | kTtsAlwaysTip | kTtsNoPrefix,
                         0, 0, 0, 0, win.hwnd(), 0);
    return intptr_t{RunMessageLoop()};
  });
  ASSERT_NE(tip, nullptr);
  ToolInfo track;
  // A tracked tool is shown and placed by messages, not by the pointer. kTtfAbsolute puts its
  // corner at the given point, 300, 400, and kTtfIdIsHwnd says that id holds a window handle.
  track.flags = kTtfTrack | kTtfAbsolute | kTtfIdIsHwnd;
  track.hwnd = win.hwnd();
  track.id = reinterpret_cast<uintptr_t>(edit.hwnd());
  track.text = text.c_str();
  EXPECT_EQ(SendMessage(tip, kTtmAddTool, 0, reinterpret_cast<LParam>(&track)), 1);
  SendMessage(tip, kTtmSetMaxTipWidth, 0, 0x7FFF);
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
  // The tooltip learns of the pointer from relayed messages, so the test builds the mouse message
  // by hand with the position the pointer really has. The relay starts the delay.
  Msg move{edit.hwnd(), kWmMouseMove, 0, 0, 0, over};
  SendMessage(tip, kTtmRelayEvent, 0, reinterpret_cast<LParam>(&move));
  driver.Advance(kTooltipInitialDelay - 1);
  EXPECT_FALSE(IsWindowVisible(tip));
  driver.Advance(1);
  EXPECT_TRUE(IsWindowVisible(tip));
  GetWindowRect(tip, &r);
  EXPECT_EQ(r.left, over.x);
  // A relayed move to a point outside the edit, which starts at 110, 110 on the screen, hides the
  // tip at once.
  Msg away{edit.hwnd(), kWmMouseMove, 0, 0, 0, Point{0, 0}};
  SendMessage(tip, kTtmRelayEvent, 0, reinterpret_cast<LParam>(&away));
  EXPECT_FALSE(IsWindowVisible(tip));
  // A leave notice comes once the pointer leaves the window that asked.
  EXPECT_TRUE(TrackMouseLeave(edit.hwnd()));
  driver.MoveMouse(Point{over.x + 2, over.y});
  EXPECT_EQ(edit.leaves, 0);
  driver.MoveMouse(Point{5, 5});
  EXPECT_EQ(edit.leaves, 1);
  driver.MoveMouse(over);
  driver.MoveMouse(Point{5, 5});
  EXPECT_EQ(edit.leaves, 1);  // not asked again
  PostMessage(win.hwnd(), kWmClose, 0, 0);
  EXPECT_EQ(driver.Join(t), 0);
}

TEST_F(UiTest, ImageListsDrawEachImageWithoutItsMaskColour) {
  const ColorRef white = Rgb(255, 255, 255), red = Rgb(255, 0, 0), blue = Rgb(0, 0, 255);
  // Two 2x2 images: red with a white corner, then blue.
  const uint32_t px[] = {0xFFFFFF, 0xFF0000, 0x0000FF, 0x0000FF,
                         0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF};
  std::vector<uint8_t> rows;
  for (uint32_t p : px) rows.insert(rows.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), 0});
  HBitmap strip = CreateBitmap(4, 2, 1, 32, rows.data());
  HImageList list = ImageListCreate(strip, 2, white);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ImageListCount(list), 2);
  HBitmap canvas = CreateBitmap(4, 2, 1, 32, nullptr);
  Hdc dc = CreateCompatibleDC(nullptr);
  HGdiObj old = SelectObject(dc, canvas);
  // The black ground makes a skipped pixel visible: the white corner of image 0 would turn 0, 0
  // white if it were drawn.
  FillRect(dc, Rect{0, 0, 4, 2}, GetStockObject(kBlackBrush));
  EXPECT_TRUE(ImageListDraw(list, 0, dc, 0, 0));
  EXPECT_TRUE(ImageListDraw(list, 1, dc, 2, 0));
  EXPECT_FALSE(ImageListDraw(list, 2, dc, 0, 0));
  EXPECT_EQ(GetPixel(dc, 0, 0), Rgb(0, 0, 0));  // the mask colour left the canvas alone
  EXPECT_EQ(GetPixel(dc, 1, 0), red);
  EXPECT_EQ(GetPixel(dc, 2, 1), blue);
  // Puts the old bitmap back before the context and the canvas are deleted, as a selected bitmap
  // must not be deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(canvas);
  DeleteObject(strip);
  EXPECT_TRUE(ImageListDestroy(list));
  EXPECT_FALSE(ImageListDestroy(list));
}

TEST_F(UiTest, ADialogWhoseCreationFailsIsNotRun) {
  AddDialog(100, kLangEnglish, SmallDialog(u"Refused"));
  HeadlessDriver driver;
  NameDialog dlg;
  // An answer of -1 to kWmCreate stops the creation, so DoModal returns -1 without a loop, and no
  // window with the title is left behind.
  dlg.On(kWmCreate, [](WParam, LParam) -> LResult { return -1; });
  size_t t = driver.Start([&] { return dlg.DoModal(); });
  EXPECT_EQ(driver.Join(t), -1);
  EXPECT_EQ(FindWindow(nullptr, u"Refused"), nullptr);
}

// ---------------------------------------------------------------------------
// The X11 display (a smoke test under Xvfb, skipped without it)

namespace {

// Cuts PATH at the colons and returns the first directory entry that holds the program, or an
// empty string when none does. For "/a:/b" it tries /a, then moves start to 3 and tries /b, where
// no further colon ends the loop. Empty entries are skipped, and an unset PATH is replaced by two
// common directories. It tests that the file exists, not that it can be run.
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
  // The process id spreads the first guess over 90 to 189, so runs side by side rarely choose the
  // same display: id 1234 gives 124. The loop then moves past numbers that have a socket or a lock
  // file.
  int n = 90 + static_cast<int>(CurrentProcessId() % 100);
  while (FileExists("/tmp/.X11-unix/X" + std::to_string(n)) ||
         FileExists("/tmp/.X" + std::to_string(n) + "-lock"))
    ++n;
  const std::string name = ":" + std::to_string(n);
  testsupport::ChildProcess server({xvfb, name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
  ASSERT_TRUE(Eventually([&] { return FileExists("/tmp/.X11-unix/X" + std::to_string(n)); }));
  // The socket file may appear before the server takes connections, so connecting is retried as
  // well.
  ASSERT_TRUE(Eventually([&] { return StartX11Display(name.c_str()); }));
  const ColorRef red = Rgb(220, 20, 20);
  HeadlessDriver driver;
  TopWindow win;
  win.On(kWmEraseBkgnd, [](WParam wp, LParam) -> LResult {
    HBrush b = CreateSolidBrush(Rgb(220, 20, 20));
    // The 400 by 400 area is larger than the window, so the pixel at 20, 20 is red whatever the
    // exact size. The answer 1 says that the background has been dealt with.
    FillRect(reinterpret_cast<Hdc>(wp), Rect{0, 0, 400, 400}, b);
    DeleteObject(b);
    return 1;
  });
  size_t t = driver.Start([&] { return win.Make() ? intptr_t{RunMessageLoop()} : -1; });
  ColorRef shown = 0;
  EXPECT_TRUE(
      Eventually([&] { return X11ShownPixel(win.hwnd(), 20, 20, &shown) && shown == red; }));
  // The display connection is closed while the server still runs; the server is killed last.
  StopX11Display();
  PostMessage(win.hwnd(), kWmClose, 0, 0);
  EXPECT_EQ(driver.Join(t), 0);
  server.Kill();
}

// ---------------------------------------------------------------------------
// A thread that waits for a flag while its windows stay alive

TEST_F(UiTest, PumpingWaitKeepsAModelessDialogLiveAndSeesTheWorkersFlag) {
  AddDialog(100, kLangEnglish, SmallDialog(u"Progress"));
  struct Case {
    const char* what;
    bool cancel;
  };
  for (const Case c : {Case{"the worker ends", false}, Case{"Cancel is pressed", true}}) {
    SCOPED_TRACE(c.what);
    HeadlessDriver driver;
    Handle next = CreateEvent(false, false, "Global\\UiTestNextPage");
    TopWindow main;
    std::atomic<int> pages{0}, done{0}, cancelled{0}, worker_ended{0};
    main.On(kU1, [&](WParam, LParam) -> LResult {
      ++pages;
      return 0;
    });
    std::optional<Dialog> progress;
    size_t t = driver.Start([&] {
      if (!main.Make()) return intptr_t{-1};
      progress.emplace(100, main.hwnd());
      // Set before Create, so the handler is there for the first click. It sets done itself,
      // because the worker may still be waiting at that moment.
      progress->OnCommand(kIdCancel, kBnClicked, [&] {
        cancelled = 1;
        done = 1;
        progress->EndDialog(kIdCancel);
      });
      progress->Create(main.hwnd());
      // Disabling the main window makes the modeless dialog behave like a modal one to the user,
      // yet the main window still handles the kU1 messages posted to it.
      EnableWindow(main.hwnd(), false);
      Hwnd target = main.hwnd();
      BeginThread([&, target] {
        const Handle handles[] = {next};
        for (int i = 0; i < 2; ++i)
          if (MsgWaitForMultipleObjects(handles, 60000) == kWaitObject0)
            PostMessage(target, kU1, 0, 0);
        done = 1;
        worker_ended = 1;
      });
      // A plain wait on done would stop both windows from answering: the Cancel click would have
      // no effect and no page would be counted.
      PumpMessagesUntil([&] { return done != 0; });
      progress->DestroyWindow();
      EnableWindow(main.hwnd(), true);
      main.DestroyWindow();
      return intptr_t{pages};
    });
    Hwnd dlg = FindWindow(nullptr, u"Progress");
    ASSERT_NE(dlg, nullptr);
    SetEvent(next);
    driver.Settle();
    EXPECT_EQ(pages, 1);
    // One page is in and the worker waits for the second, so the pump must still be running.
    EXPECT_FALSE(driver.Finished(t));
    if (c.cancel) {
      EXPECT_TRUE(driver.ClickControl(dlg, kIdCancel));
      EXPECT_EQ(driver.Join(t), 1);
      SetEvent(next);  // lets the worker end
    } else {
      SetEvent(next);
      EXPECT_EQ(driver.Join(t), 2);
    }
    EXPECT_EQ(cancelled, c.cancel ? 1 : 0);
    // The worker writes to variables of this loop round, so the round must not end before it has
    // set its last one.
    EXPECT_TRUE(Eventually([&] { return worker_ended != 0; }));
    driver.Settle();
    CloseHandle(next);
  }
}

// ---------------------------------------------------------------------------
// The framework's plumbing: reflection, pre-translation, system menu,
// resources drawn by controls, centring

namespace {

// A control that learns of its own clicks and paints its label colour.
class ReflectingStatic : public Static {
 public:
  ReflectingStatic() {
    // The colour request goes to the dialog, which reflects it back to the control. Returning true
    // takes r as the answer, so the black brush fills the label.
    OnReflect(kWmCtlColorStatic, [](WParam wp, LParam, LResult& r) {
      SetTextColor(reinterpret_cast<Hdc>(wp), Rgb(255, 255, 0));
      SetBkColor(reinterpret_cast<Hdc>(wp), Rgb(0, 0, 0));
      r = reinterpret_cast<LResult>(GetStockObject(kBlackBrush));
      return true;
    });
  }
};
// Hears of its own click first through the reflected command. The result false leaves the message
// unanswered, so it goes on to the dialog's handler and both counters rise.
class ReflectingButton : public Button {
 public:
  ReflectingButton() {
    OnReflect(kWmCommand, [this](WParam, LParam, LResult&) {
      ++own_clicks;
      return false;  // the dialog hears of the click too
    });
  }
  std::atomic<int> own_clicks{0};
};

class PlumbingDialog : public Dialog {
 public:
  PlumbingDialog(Hwnd owner) : Dialog(160, owner) {
    OnCommand(1002, kBnClicked, [this] { ++dialog_clicks; });
    On(kWmSysCommand, [this](WParam wp, LParam) -> LResult {
      // The system keeps the low four bits of the command for itself, so they are masked off
      // before the comparison. An id for this menu must therefore be a multiple of 16, as 16 is.
      // Other commands, minimising and closing among them, go to Default.
      if ((wp & 0xFFF0) == 16) {
        ++about;
        return 0;
      }
      return Default();
    });
  }
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    // The style is added before the menu is fetched, since a window without it has no system menu
    // of its own to extend.
    SetWindowLong(hwnd(), kGwlStyle, GetWindowLong(hwnd(), kGwlStyle) | kWsSysMenu);
    HMenu menu = GetSystemMenu(hwnd(), false);
    AppendMenu(menu, kMfSeparator, 0, u"");
    AppendMenu(menu, kMfString, 16, u"About(&A)...");
    CenterWindow(hwnd(), owner());
    return true;
  }
  // Control ties the member objects to their windows, which is what makes their reflected handlers
  // work. Check copies the member, so a value of 1 shows as a ticked box.
  void DoDataExchange(DataExchange& dx) override {
    dx.Control(1001, label);
    dx.Control(1002, button);
    dx.Check(1004, check);
  }
  // Enter anywhere in the dialog runs the conversion instead of OK.
  bool PreTranslateMessage(Msg& msg) override {
    // Takes the key before the dialog manager sees it, so OK isn't pressed. Other messages go to
    // the base class, which keeps Tab and Escape working.
    if (msg.message == kWmKeyDown && msg.wparam == kVkReturn) {
      ++enters;
      return true;
    }
    return Dialog::PreTranslateMessage(msg);
  }
  ReflectingStatic label;
  ReflectingButton button;
  int check = 1;
  std::atomic<int> dialog_clicks{0}, about{0}, enters{0};
};

// The title "#128" names the icon with resource id 128, which the test adds before the dialog
// opens.
DialogTemplate PlumbingTemplate() {
  DialogTemplate t;
  t.style = kWsPopup | kWsVisible;
  t.cx = 120;
  t.cy = 80;
  t.title = u"Plumbing";
  t.items = {
      {kStaticClass, u"#128", 1003, kWsVisible | kSsIcon, 0, 5, 5, 20, 20},
      {kStaticClass, u"Label", 1001, kWsVisible, 0, 40, 5, 60, 10},
      {kButtonClass, u"Go", 1002, kWsVisible | kWsTabStop, 0, 40, 30, 40, 14},
      {kButtonClass, u"Check", 1004, kWsVisible | kWsTabStop | kBsAutoCheckBox, 0, 40, 50, 60, 10},
  };
  return t;
}

}  // namespace

TEST_F(UiTest, ReflectionPreTranslationSystemMenuAndResourcesWorkTogether) {
  AddDialog(160, kLangEnglish, PlumbingTemplate());
  const ColorRef teal = Rgb(0, 128, 128);
  BitmapResource icon{4, 4, std::vector<ColorRef>(16, teal)};
  icon.pixels[0] = Rgb(255, 0, 255);  // transparent
  AddIcon(128, kLangNeutral, IconResource{icon, Rgb(255, 0, 255)});
  AddBitmap(136, kLangNeutral, BitmapResource{2, 1, {Rgb(1, 2, 3), Rgb(4, 5, 6)}});
  HBitmap b = LoadBitmap(136);
  BitmapDesc d;
  ASSERT_TRUE(GetBitmapDesc(b, d));
  EXPECT_EQ(d.width, 2);
  DeleteObject(b);
  EXPECT_EQ(LoadBitmap(137), nullptr);

  HeadlessDriver driver;
  TopWindow owner;
  std::optional<PlumbingDialog> dlg;
  size_t t = driver.Start([&] {
    if (!owner.Make(u"owner", Rect{100, 100, 700, 500})) return intptr_t{-1};
    intptr_t r = dlg.emplace(owner.hwnd()).DoModal();
    owner.DestroyWindow();
    return r;
  });
  Hwnd h = dlg->hwnd();
  ASSERT_NE(h, nullptr);
  // Centred over the owner.
  Rect r;
  GetWindowRect(h, &r);
  // The owner spans 100 to 700 across and 100 to 500 down, so its centre is 400, 300. A size with
  // an odd number of pixels can't be halved evenly, hence the tolerance of 1.
  EXPECT_NEAR(r.left + r.width() / 2, 400, 1);
  EXPECT_NEAR(r.top + r.height() / 2, 300, 1);
  // The icon label draws its resource, leaving the transparent pixel.
  Hwnd icon_label = GetDlgItem(h, 1003);
  EXPECT_EQ(GetWindowPixel(icon_label, 1, 1), teal);
  EXPECT_NE(GetWindowPixel(icon_label, 0, 0), teal);
  // The label answered its own colour request.
  EXPECT_EQ(GetWindowPixel(GetDlgItem(h, 1001), 0, 0), Rgb(0, 0, 0));
  // A click reaches the button and then the dialog.
  driver.ClickControl(h, 1002);
  EXPECT_EQ(dlg->button.own_clicks, 1);
  EXPECT_EQ(dlg->dialog_clicks, 1);
  // Enter is taken by the dialog's pre-translation; OK never comes.
  driver.PressKey(kVkReturn);
  EXPECT_EQ(dlg->enters, 1);
  // The dialog would have ended here had Enter reached the default handling.
  EXPECT_FALSE(driver.Finished(t));
  // The system menu item added at initialisation.
  std::vector<MenuItem> items = GetMenuItems(GetSystemMenu(h, false));
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back().id, 16u);
  EXPECT_EQ(items.back().text, u"About(&A)...");
  // Posting the command stands in for choosing the item in the menu, and Settle waits until the
  // handler has run.
  PostMessage(h, kWmSysCommand, 16, 0);
  driver.Settle();
  EXPECT_EQ(dlg->about, 1);
  // Data exchange put the member into the check box; minimising through the
  // system command, then closing.
  EXPECT_EQ(SendMessage(GetDlgItem(h, 1004), kBmGetCheck, 0, 0), 1);
  PostMessage(h, kWmSysCommand, kScMinimize, 0);
  driver.Settle();
  EXPECT_TRUE(IsIconic(h));
  PostMessage(h, kWmSysCommand, kScClose, 0);
  EXPECT_EQ(driver.Join(t), kIdCancel);
}

TEST_F(UiTest, NextTabItemAfterAControlThatIsNoTabStopFollowsTheDialogOrder) {
  AddDialog(100, kLangEnglish, SmallDialog(u"Name"));
  HeadlessDriver driver;
  NameDialog dlg;
  size_t t = driver.Start([&] { return dlg.DoModal(); });
  Hwnd h = dlg.hwnd();
  Hwnd edit = GetDlgItem(h, 1000), ok = GetDlgItem(h, kIdOk), cancel = GetDlgItem(h, kIdCancel);
  // With OK disabled, the search has to start from a control that can't take the focus itself.
  // Forward from it comes Cancel, backward the edit; from Cancel the label is passed over and the
  // search wraps round to the edit. A null start gives the first tab stop.
  EnableWindow(ok, false);
  driver.Settle();
  EXPECT_EQ(GetNextDlgTabItem(h, ok, false), cancel);
  EXPECT_EQ(GetNextDlgTabItem(h, ok, true), edit);
  EXPECT_EQ(GetNextDlgTabItem(h, cancel, false), edit);
  EXPECT_EQ(GetNextDlgTabItem(h, nullptr, false), edit);
  driver.PressKey(kVkEscape);
  EXPECT_EQ(driver.Join(t), kIdCancel);
}
