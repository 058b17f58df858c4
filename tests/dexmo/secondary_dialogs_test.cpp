// Dexmo's message, About and progress dialogs: their texts in English and
// Korean, their backgrounds at two screen resolutions, dragging by the body,
// their buttons' results, and the progress dialog's Cancel and blinking
// waiting text on the test clock.
#include "dexmo/secondary_dialogs.h"

#include <cstdlib>
#include <functional>
#include <memory>

#include "dexmo/res/dexmo_resources.h"
#include "dexmo/res/resource_ids.h"
#include "tests/dexmo/dexmo_fixture.h"

using namespace platform;
using namespace platform::ui;
using namespace dexmotest;

namespace {

// The test is half-open: left and top belong to the rectangle, right and bottom do not. A
// rectangle from 10 to 20 holds 10 and 19 but not 20, so pixels just past the button still count
// as background.
bool Inside(const Rect& r, int32_t x, int32_t y) {
  return x >= r.left && y >= r.top && x < r.right && y < r.bottom;
}

// A control's rectangle in its dialog's client coordinates.
Rect RectInDialog(Hwnd dialog, Hwnd control) {
  // Both rectangles arrive in screen coordinates, and the dialog's corner is subtracted from each
  // edge. The result equals client coordinates only while the dialog's window corner and client
  // corner coincide.
  Rect r, d;
  GetWindowRect(control, &r);
  GetWindowRect(dialog, &d);
  return Rect{r.left - d.left, r.top - d.top, r.right - d.left, r.bottom - d.top};
}

}  // namespace

class SecondaryDialogsTest : public DexmoTest {};

// Each case opens a new dialog under one language and ends it another way: a click on OK, Return
// or Escape. The first two must return kIdOk, the last kIdCancel.
TEST_F(SecondaryDialogsTest, MessageDialogShowsTitleAndTextInTheSystemLanguage) {
  struct Case {
    const char* langid;
    std::u16string ok;
    // The answer runs on the test's thread while the dialog is up; it must end the modal loop, or
    // the Join after it would have nothing to collect.
    std::function<void(HeadlessDriver&, Hwnd)> answer;
    intptr_t result;
  };
  const Case cases[] = {
      {"1033", u"OK", [](HeadlessDriver& d, Hwnd h) { d.ClickControl(h, kIdOk); }, kIdOk},
      {"1042", u"확 인", [](HeadlessDriver& d, Hwnd) { d.PressKey(kVkReturn); }, kIdOk},
      {"1042", u"확 인", [](HeadlessDriver& d, Hwnd) { d.PressKey(kVkEscape); }, kIdCancel},
  };
  const BitmapResource button = dexmo::MakeButtonBitmap();
  const BitmapResource back = dexmo::MakeDialogBackground();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.langid);
    // The language is set before the driver and the dialog are built, because the strings loaded
    // inside the started function depend on it.
    setenv("KVX_LANGID", c.langid, 1);
    HeadlessDriver driver;
    dexmo::CMessageDlg dlg;
    // These live outside the lambda because the labels receive raw pointers into them; the buffers
    // must stay unchanged until the dialog has ended.
    std::u16string title, text;
    // Start runs the function on the driver's thread and gives back a token; Join later yields
    // what the function returned. The window handle is read straight after, so the dialog must
    // already exist when Start returns.
    size_t t = driver.Start([&] {
      title = LoadString(dexmo::kIdsInformation);
      text = LoadString(dexmo::kIdsSelectSource);
      dlg.title.SetTextPointer(title.c_str());
      dlg.text.SetTextPointer(text.c_str());
      return dlg.DoModal();
    });
    Hwnd h = dlg.hwnd();
    ASSERT_NE(h, nullptr);
    // The pointer is parked away from the dialog so that no hover face replaces the button's
    // normal one in the pixel checks.
    driver.MoveMouse(Point{1000, 900});
    EXPECT_EQ(title, std::string_view(c.langid) == "1042" ? u"정보" : u"Information");
    EXPECT_EQ(GetWindowText(GetDlgItem(h, kIdOk)), c.ok);
    // White title and text over the background; the button face on it.
    EXPECT_GT(CountWhitish(GetDlgItem(h, dexmo::kIdcTitle)), 10);
    EXPECT_GT(CountWhitish(GetDlgItem(h, dexmo::kIdcText)), 30);
    EXPECT_EQ(GetWindowPixel(h, 1, 1), PixelOf(back, 1, 1));
    Hwnd ok = GetDlgItem(h, kIdOk);
    // The sample sits near the left edge of the face, away from the centred caption, so a letter
    // cannot cover it.
    EXPECT_EQ(GetWindowPixel(ok, 6, 12), PixelOf(button, 6, 12));
    // The button's own pixel (0, 0) must equal the background pixel at the button's place in the
    // dialog. This direct lookup works only while the background is drawn unscaled.
    Rect okr = RectInDialog(h, ok);
    EXPECT_EQ(GetWindowPixel(ok, 0, 0), PixelOf(back, okr.left, okr.top));  // transparent corner
    Shot(driver, h, std::string("message-") + c.langid);
    c.answer(driver, h);
    EXPECT_EQ(driver.Join(t), c.result);
  }
}

TEST_F(SecondaryDialogsTest, AboutDialogTextsFollowTheSystemLanguage) {
  struct Case {
    const char* langid;
    std::u16string title, version, description, ok;
  };
  // Both descriptions hold three line breaks and therefore four lines, which the height comparison
  // below relies on.
  const Case cases[] = {
      {"1033", u"About VORNA Dexmo...", u"VORNA Dexmo Version 1.06",
       u"VORNA Dexmo is a software\nthat convert various documents in PC\nso that you can open "
       u"them\non VORNA device.",
       u"OK"},
      {"1042", u"제품정보", u"VORNA Dexmo 버전 1.06",
       u"VORNA Dexmo는 PC 내의\n각종 문서를 VORNA Device에서\n열어볼 수 있도록\n변환해 주는 "
       u"소프트웨어입니다.",
       u"확 인"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.langid);
    setenv("KVX_LANGID", c.langid, 1);
    HeadlessDriver driver;
    dexmo::CAboutDlg dlg;
    size_t t = driver.Start([&] { return dlg.DoModal(); });
    Hwnd h = dlg.hwnd();
    ASSERT_NE(h, nullptr);
    driver.MoveMouse(Point{1000, 900});
    EXPECT_EQ(GetWindowText(GetDlgItem(h, dexmo::kIdcTitle)), c.title);
    EXPECT_EQ(GetWindowText(GetDlgItem(h, dexmo::kIdcText)), c.version);
    EXPECT_EQ(GetWindowText(GetDlgItem(h, dexmo::kIdcDescription)), c.description);
    EXPECT_EQ(GetWindowText(GetDlgItem(h, kIdOk)), c.ok);
    // White text: the description four times as tall as the version line.
    auto [vt, vb] = WhitishRows(GetDlgItem(h, dexmo::kIdcText));
    auto [dt, db] = WhitishRows(GetDlgItem(h, dexmo::kIdcDescription));
    // A negative first row would mean that no white row was found; stopping here keeps the height
    // comparison from working on meaningless numbers.
    ASSERT_GE(vt, 0);
    ASSERT_GE(dt, 0);
    // The bounds leave room for line spacing and glyph shapes. If the version line's rows span 10,
    // the description's must span from 31 to 59.
    EXPECT_GT(db - dt, 3 * (vb - vt));
    EXPECT_LT(db - dt, 6 * (vb - vt));
    Shot(driver, h, std::string("about-") + c.langid);
    driver.ClickControl(h, kIdOk);
    EXPECT_EQ(driver.Join(t), kIdOk);
  }
}

// The test rebuilds the expected background in a memory bitmap and compares it with the dialog
// pixel by pixel, once unscaled and once at 120 / 96 = 1.25 times the base resolution.
TEST_F(SecondaryDialogsTest, BackgroundIsCopiedAt96DotsPerInchAndStretchedOtherwise) {
  for (const char* dpi : {"96", "120"}) {
    SCOPED_TRACE(dpi);
    setenv("KVX_SCREEN_DPI", dpi, 1);
    HeadlessDriver driver;
    dexmo::CMessageDlg dlg;
    size_t t = driver.Start([&] { return dlg.DoModal(); });
    Hwnd h = dlg.hwnd();
    ASSERT_NE(h, nullptr);
    driver.MoveMouse(Point{1000, 900});
    Rect client;
    GetClientRect(h, &client);
    const int32_t bw = dlg.background_width(), bh = dlg.background_height();
    // The reference: the bitmap as it is, or stretched to the client area.
    HBitmap source = LoadBitmap(dexmo::kIdbDialogBack);
    HBitmap expected = CreateBitmap(client.width(), client.height(), 1, 32, nullptr);
    Hdc src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
    // The objects selected before are kept because they must go back into the contexts before the
    // bitmaps can be deleted.
    HGdiObj old_src = SelectObject(src, source), old_dst = SelectObject(dst, expected);
    if (std::string_view(dpi) == "96") {
      EXPECT_EQ(client.width(), bw);
      EXPECT_EQ(client.height(), bh);
      BitBlt(dst, 0, 0, bw, bh, src, 0, 0, kSrcCopy);
    } else {
      EXPECT_GT(client.width(), bw);
      EXPECT_GT(client.height(), bh);
      // The reference uses the context's default stretch mode. As the comparison is exact, a
      // dialog that stretched with another mode would differ in many pixels.
      StretchBlt(dst, 0, 0, client.width(), client.height(), src, 0, 0, bw, bh, kSrcCopy);
    }
    // Only the OK button is left out of the comparison. No title or text is set in this test, so
    // the labels have to show plain background as well.
    const Rect ok = RectInDialog(h, GetDlgItem(h, kIdOk));
    // Differences are summed and checked once, so a wrong background gives one failure with a
    // count instead of one for each pixel.
    int differing = 0;
    for (int32_t y = 0; y < client.bottom; ++y)
      for (int32_t x = 0; x < client.right; ++x)
        if (!Inside(ok, x, y)) differing += GetWindowPixel(h, x, y) != GetPixel(dst, x, y);
    EXPECT_EQ(differing, 0);
    // The order matters: a bitmap still selected into a context cannot be deleted, so the old
    // objects return first, then the contexts go, then the bitmaps.
    SelectObject(src, old_src);
    SelectObject(dst, old_dst);
    DeleteDC(src);
    DeleteDC(dst);
    DeleteObject(source);
    DeleteObject(expected);
    Shot(driver, h, std::string("message-dpi") + dpi);
    driver.PressKey(kVkEscape);
    EXPECT_EQ(driver.Join(t), kIdCancel);
  }
}

TEST_F(SecondaryDialogsTest, DraggingTheBodyMovesTheDialogAndTheButtonStillClicks) {
  HeadlessDriver driver;
  dexmo::CAboutDlg dlg;
  size_t t = driver.Start([&] { return dlg.DoModal(); });
  Hwnd h = dlg.hwnd();
  ASSERT_NE(h, nullptr);
  Rect before, after;
  GetWindowRect(h, &before);
  // On the bare background, then on a label (labels let the pointer through).
  const Point body{before.left + 20, before.bottom - 10};
  driver.Drag(body, Point{body.x + 40, body.y + 25});
  GetWindowRect(h, &after);
  EXPECT_EQ(after.left, before.left + 40);
  EXPECT_EQ(after.top, before.top + 25);
  // The label's centre is taken after the first drag, since that drag moved the label along with
  // the dialog.
  const Point on_label = HeadlessDriver::CentreOf(GetDlgItem(h, dexmo::kIdcDescription));
  driver.Drag(on_label, Point{on_label.x - 10, on_label.y - 5});
  // The rectangle is reused here for the position after the second drag, so the roles of the two
  // names are swapped in the checks below.
  GetWindowRect(h, &before);
  EXPECT_EQ(before.left, after.left - 10);
  EXPECT_EQ(before.top, after.top - 5);
  driver.ClickControl(h, kIdOk);
  EXPECT_EQ(driver.Join(t), kIdOk);
}

namespace {

// The main dialog's part in the progress dialog: it owns the dialog, blinks
// the waiting text with its timer and enables Cancel when the document
// starts; Cancel reaches it.
class ProgressOwnerWindow : public PlainWindow, public dexmo::CProgressOwner {
 public:
  static constexpr uintptr_t kBlinkTimer = 0;
  static constexpr uint32_t kStartDoc = kWmUser + 10;

  ProgressOwnerWindow() {
    On(kWmTimer, [this](WParam id, LParam) -> LResult {
      // Ticks for other timers are ignored, and so are ticks while no dialog exists, before Run
      // has created it or after it is released.
      if (id != kBlinkTimer || !dlg) return 0;
      Hwnd bar = dlg->progress_bar.hwnd();
      // The bar's window text is itself the blink state: an empty text becomes the waiting text,
      // and a shown one is cleared.
      SetWindowText(bar, GetWindowText(bar).empty() ? LoadString(dexmo::kIdsPreparing) : u"");
      return 0;
    });
    On(kStartDoc, [this](WParam, LParam) -> LResult {
      // Stopping the timer leaves the text as the last tick set it. This handler uses the dialog
      // unchecked, so the message may arrive only while Run's loop is going.
      KillTimer(hwnd(), kBlinkTimer);
      dlg->cancel_button.Enable(true);
      return 0;
    });
  }
  Hwnd OwnerWindow() const override { return hwnd(); }
  void CancelConversion() override { cancels.Add(1); }

  // On the owner's thread: the dialog created, centred and shown, the
  // blink started, then the thread's loop.
  intptr_t Run() {
    // The owner's window must exist first, because the dialog is created under it and centred on
    // it.
    if (!Make()) return -1;
    dlg = std::make_unique<dexmo::CProgressDlg>(this);
    if (!dlg->Create(hwnd())) return -1;
    CenterWindow(dlg->hwnd(), hwnd());
    dlg->Show(kSwShow);
    SetDlgItemTitle(u"report.doc");
    // The text starts empty, so the first tick, 500 ms later, shows it.
    SetTimer(hwnd(), kBlinkTimer, 500);
    const intptr_t r = RunMessageLoop();
    // The dialog is released here, on the thread that created its window, as a window can be
    // destroyed only by its own thread.
    dlg.reset();
    return r;
  }
  void SetDlgItemTitle(const std::u16string& s) {
    SetWindowText(GetDlgItem(dlg->hwnd(), dexmo::kIdcProgressTitle), s);
  }

  // Null until Run fills it and again once the loop has ended; the test reads it only in between.
  std::unique_ptr<dexmo::CProgressDlg> dlg;
  Notes cancels;
};

}  // namespace

TEST_F(SecondaryDialogsTest, ProgressDialogBlinksItsWaitingTextAndCancelsOnceEnabled) {
  struct Case {
    const char* langid;
    std::u16string cancel, waiting;
  };
  const Case cases[] = {
      {"1033", u"Cancel", u"Preparing conversion..."},
      {"1042", u"취 소", u"변환 준비 중..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.langid);
    setenv("KVX_LANGID", c.langid, 1);
    HeadlessDriver driver(1000);
    ProgressOwnerWindow owner;
    size_t t = driver.Start([&] { return owner.Run(); });
    ASSERT_TRUE(owner.dlg && owner.dlg->hwnd());
    Hwnd h = owner.dlg->hwnd();
    Hwnd bar = GetDlgItem(h, dexmo::kIdcProgressBar), cancel = GetDlgItem(h, kIdCancel);
    driver.MoveMouse(Point{1000, 900});
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(GetWindowText(cancel), c.cancel);
    EXPECT_FALSE(IsWindowEnabled(cancel));
    EXPECT_GT(CountWhitish(GetDlgItem(h, dexmo::kIdcProgressTitle)), 10);

    // The bar in its colour over the window colour.
    SendMessage(bar, kPbmSetPos, 50, 0);
    Rect br;
    GetClientRect(bar, &br);
    // At position 50 the bar is half filled, so a pixel near the left edge has the bar colour and
    // one near the right edge the window colour.
    EXPECT_EQ(GetWindowPixel(bar, 2, 2), Rgb(240, 80, 166));
    EXPECT_EQ(GetWindowPixel(bar, br.right - 2, 2), GetSysColor(kColorWindow));

    // The waiting text comes and goes every 500 ms of the clock.
    const std::vector<ColorRef> plain = WindowPixels(bar);
    // One millisecond short of the period nothing may change; the next millisecond brings the
    // tick. The ticks that follow at 1000 and 1500 ms clear and show the text again.
    driver.Advance(499);
    EXPECT_EQ(GetWindowText(bar), u"");
    driver.Advance(1);
    EXPECT_EQ(GetWindowText(bar), c.waiting);
    const std::vector<ColorRef> with_text = WindowPixels(bar);
    EXPECT_NE(with_text, plain);
    Shot(driver, h, std::string("progress-waiting-") + c.langid);
    driver.Advance(500);
    EXPECT_EQ(GetWindowText(bar), u"");
    EXPECT_EQ(WindowPixels(bar), plain);
    driver.Advance(500);
    EXPECT_EQ(WindowPixels(bar), with_text);

    // Cancel is dead while disabled, Escape too.
    driver.ClickControl(h, kIdCancel);
    driver.PressKey(kVkEscape);
    EXPECT_TRUE(owner.cancels.Get().empty());
    EXPECT_TRUE(IsWindowVisible(h));

    // The document starts: the blink stops and Cancel works.
    PostMessage(owner.hwnd(), ProgressOwnerWindow::kStartDoc, 0, 0);
    // The start message is posted, not sent, so the owner's thread must have handled it before
    // Cancel's state is read.
    driver.Settle();
    EXPECT_TRUE(IsWindowEnabled(cancel));
    // Four blink periods pass here with the timer stopped.
    driver.Advance(2000);
    EXPECT_EQ(GetWindowPixel(bar, 2, 2), Rgb(240, 80, 166));
    driver.ClickControl(h, kIdCancel);
    // One entry means one cancellation: neither the earlier click on the disabled button nor
    // Escape added any.
    EXPECT_EQ(owner.cancels.Get(), std::vector<int>{1});
    EXPECT_FALSE(IsWindowVisible(h));
    // Cancel only hides the dialog; the owner's loop goes on until its own window is closed, and
    // Run then returns 0.
    PostMessage(owner.hwnd(), kWmClose, 0, 0);
    EXPECT_EQ(driver.Join(t), 0);
  }
}

TEST_F(SecondaryDialogsTest, RepaintedAndClosedDialogsLeaveNoDrawingObjectsBehind) {
  // A generic lambda, because the two dialog classes share the calls used here but are different
  // types.
  auto run = [](auto& dlg) {
    HeadlessDriver driver;
    size_t t = driver.Start([&] { return dlg.DoModal(); });
    Hwnd h = dlg.hwnd();
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 3; ++i) {  // every paint loads the button skin again
      InvalidateRect(h, nullptr, true);
      driver.Settle();
    }
    // Resting on the button makes the hover face part of the run, so its drawing objects are
    // covered by the count too.
    driver.MoveMouse(HeadlessDriver::CentreOf(GetDlgItem(h, kIdOk)));
    driver.PressKey(kVkEscape);
    EXPECT_EQ(driver.Join(t), kIdCancel);
  };
  {
    // One dialog runs before counting, so that objects created once and kept for later use do not
    // look like leftovers.
    dexmo::CMessageDlg warm_up;
    run(warm_up);
  }
  // The handle count is compared only after the inner scope has destroyed both dialogs, so objects
  // held by their members are included.
  const size_t before = GdiHandleCount();
  {
    dexmo::CMessageDlg message;
    run(message);
    dexmo::CAboutDlg about;
    run(about);
  }
  EXPECT_EQ(GdiHandleCount(), before);
}
