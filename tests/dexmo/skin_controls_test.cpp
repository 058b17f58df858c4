// The skinned controls in a dialog on a driver thread: the button's faces in
// each state, its clicks, setters and tooltip; the progress bar's filled
// part, caption and messages; the transparent label; the tooltip edit and
// list box.
#include <functional>

#include "dexmo/controls/skin_button.h"
#include "dexmo/controls/skin_dialog.h"
#include "dexmo/controls/skin_progress.h"
#include "dexmo/controls/tip_edit.h"
#include "dexmo/controls/transparent_static.h"
#include "dexmo/res/dexmo_resources.h"
#include "dexmo/res/resource_ids.h"
#include "dexmo/secondary_dialogs.h"
#include "tests/dexmo/dexmo_fixture.h"

using namespace platform;
using namespace platform::ui;
using namespace dexmotest;

namespace {

// The template is registered under this number and the dialog class asks for the same one; the two
// must agree.
constexpr int kControlsDialog = 900;
constexpr int kFace = 1101, kNext = 1102, kLabel = 1103, kBar = 1104, kPath = 1105, kList = 1106;
// The pointer refers to a function object on the caller's stack, so this message must be sent and
// never posted: sending waits until the function has run.
constexpr uint32_t kRun = kWmUser + 50;  // lParam: a std::function<void()> to run
// The mask colour: bitmap pixels of this colour are left out, and the dialog shows through them.
constexpr ColorRef kMagenta = Rgb(255, 0, 255);
constexpr ColorRef kWhite = Rgb(255, 255, 255);

// Positions and sizes are in dialog units, which scale with the font. The edit and the list box
// are kept narrow on purpose, since their tooltips appear only for text that does not fit.
DialogTemplate ControlsTemplate() {
  DialogTemplate t;
  t.style = kWsPopup | kWsVisible | kDsSetFont;
  t.x = 10;
  t.y = 10;
  t.cx = 213;
  t.cy = 139;
  t.title = u"Controls";
  t.font_face = u"Microsoft Sans Serif";
  t.items = {
      {kButtonClass, u"Go", kFace, kWsVisible | kWsTabStop | kBsDefPushButton, 0, 10, 40, 46, 14},
      {kButtonClass, u"Next", kNext, kWsVisible | kWsTabStop, 0, 70, 40, 46, 14},
      {kStaticClass, u"window text", kLabel, kWsVisible, 0, 10, 70, 100, 10},
      {kProgressClass, u"", kBar, kWsVisible, 0, 10, 88, 150, 12},
      {kEditClass, u"", kPath, kWsVisible | kWsTabStop | kEsReadOnly | kEsAutoHScroll, 0, 10, 108,
       60, 12},
      {kListBoxClass, u"", kList, kWsVisible | kWsTabStop | kLbsNotify | kWsBorder, 0, 130, 100, 70,
       30},
  };
  return t;
}

// A dialog with one of each skinned control. Clicks are recorded as control ids in the order they
// happen, and Run lets a test execute code on the dialog's own thread.
class ControlsDialog : public skin::CSkinDialog {
 public:
  ControlsDialog() : skin::CSkinDialog(kControlsDialog) {
    OnCommand(kFace, kBnClicked, [this] { notes.Add(kFace); });
    OnCommand(kNext, kBnClicked, [this] { notes.Add(kNext); });
    On(kRun, [](WParam, LParam lp) -> LResult {
      (*reinterpret_cast<std::function<void()>*>(lp))();
      return 0;
    });
  }
  // This ties the member objects to the template's windows by id; an id missing from the template
  // would leave its member without a window.
  void DoDataExchange(DataExchange& dx) override {
    dx.Control(kFace, face);
    dx.Control(kNext, next);
    dx.Control(kLabel, label);
    dx.Control(kBar, bar);
    dx.Control(kPath, path);
    dx.Control(kList, list);
  }
  bool OnInitDialog() override {
    // The base class goes first, since the setup after it works on controls that must already have
    // their windows.
    skin::CSkinDialog::OnInitDialog();
    SetBackgroundBitmap(dexmo::kIdbDialogBack);
    // A grey face while the pointer is away, the coloured one on hover.
    face.DrawTransparent(false);
    // One bitmap serves both faces: it is the hover face, and the face shown while the pointer is
    // away is a grey copy derived from it.
    face.SetBitmaps(dexmo::kIdbButton, kMagenta, skin::CSkinButton::kAutoGray, kMagenta);
    face.SetAlign(3, false);
    // The size comes from the bitmap, so this has to follow the call that sets it.
    face.SizeToContent();
    face.DrawBorder(false, false);
    dexmo::ApplySecondaryButtonSkin(next);
    label.SetTextColor(kWhite);
    return true;
  }
  // Runs `f` on the dialog's thread.
  void Run(std::function<void()> f) { SendMessage(hwnd(), kRun, 0, reinterpret_cast<LParam>(&f)); }

  skin::CSkinButton face, next;
  skin::CTransparentStatic label;
  skin::CSkinProgressCtrl bar;
  skin::CTipEdit path;
  skin::CTipListBox list;
  Notes notes;
};

class SkinControlsTest : public DexmoTest {
 protected:
  // The template must be registered before any test opens the dialog. The two generated bitmaps
  // are the references for the pixel checks.
  void SetUp() override {
    DexmoTest::SetUp();
    AddDialog(kControlsDialog, kLangEnglish, ControlsTemplate());
    button_ = dexmo::MakeButtonBitmap();
    back_ = dexmo::MakeDialogBackground();
  }
  // Starts the dialog and moves the pointer off it.
  void Open() {
    thread_ = driver_.Start([this] { return dlg_.DoModal(); });
    ASSERT_NE(dlg_.hwnd(), nullptr);
    driver_.MoveMouse(Point{1000, 900});
  }
  // Escape ends the modal loop with kIdCancel. A test that opened the dialog has to come through
  // here, so that the driver's thread is finished with the members before they are destroyed.
  void Close() {
    driver_.PressKey(kVkEscape);
    EXPECT_EQ(driver_.Join(thread_), kIdCancel);
  }
  Hwnd Item(int id) { return GetDlgItem(dlg_.hwnd(), id); }
  // The dialog background under a pixel of a control.
  ColorRef BackgroundUnder(Hwnd control, int32_t x, int32_t y) {
    // The control's offset inside the dialog selects the background pixel. The lookup applies no
    // scale, so it is valid only for a background drawn at its own size.
    Rect r, d;
    GetWindowRect(control, &r);
    GetWindowRect(dlg_.hwnd(), &d);
    return PixelOf(back_, r.left - d.left + x, r.top - d.top + y);
  }

  // The driver is declared before the dialog and is therefore destroyed after it.
  HeadlessDriver driver_;
  ControlsDialog dlg_;
  size_t thread_ = 0;
  BitmapResource button_, back_;
};

ColorRef Grey(ColorRef c) {
  // These are the usual luma weights, and the sum is cut off, not rounded. Rgb(240, 80, 166) gives
  // 71.76 + 46.96 + 18.92 = 137.64 and so grey 137; since the faces are compared exactly, rounding
  // to 138 would fail.
  const auto v = static_cast<uint8_t>(0.299 * RedOf(c) + 0.587 * GreenOf(c) + 0.114 * BlueOf(c));
  return Rgb(v, v, v);
}

// Close enough to tell an antialiased stroke's colour from another.
bool Near(ColorRef a, ColorRef b) {
  auto d = [](uint8_t x, uint8_t y) { return x > y ? x - y : y - x; };
  // The three channel differences are added up. Against pure blue (0, 0, 200), a stroke pixel with
  // a fifth of red (40, 0, 160) differs by 80 and counts as blue; an even mix (100, 0, 100)
  // differs by 200 and does not.
  return d(RedOf(a), RedOf(b)) + d(GreenOf(a), GreenOf(b)) + d(BlueOf(a), BlueOf(b)) < 90;
}

}  // namespace

TEST_F(SkinControlsTest, ButtonFaceFollowsPointerPressFocusAndDisabling) {
  Open();
  Hwnd face = Item(kFace);
  Rect fr;
  GetClientRect(face, &fr);
  EXPECT_EQ(fr.width(), button_.width);  // sized to its bitmap
  EXPECT_EQ(fr.height(), button_.height);
  EXPECT_TRUE(dlg_.face.is_default());
  // The owner-draw type shares its style bits with the default-button type and replaces it. The
  // control must therefore remember by itself that it is the default, and say so when the dialog
  // asks for its code.
  EXPECT_EQ(GetWindowLong(face, kGwlStyle) & kBsTypeMask, static_cast<intptr_t>(kBsOwnerDraw));
  EXPECT_EQ(SendMessage(face, kWmGetDlgCode, 0, 0) & (kDlgcDefPushButton | kDlgcUndefPushButton),
            static_cast<LResult>(kDlgcDefPushButton));
  // Focus belongs to a thread, so it is set on the dialog's thread. Moving it to the list box
  // leaves the button unfocused for the first look.
  dlg_.Run([&] { SetFocus(Item(kList)); });
  driver_.Settle();

  // Sample points: a transparent corner, the frame's top row, the face.
  const Point corner{0, 0}, frame{40, 0}, left{6, 12}, right{73, 12};
  // Away: the out face is the grey copy; the corner shows the dialog.
  EXPECT_EQ(GetWindowPixel(face, corner.x, corner.y), BackgroundUnder(face, 0, 0));
  for (Point p : {frame, left, right})
    EXPECT_EQ(GetWindowPixel(face, p.x, p.y), Grey(PixelOf(button_, p.x, p.y)));
  // The whole unfocused look is kept, to be compared after the click has given the button the
  // focus.
  const std::vector<ColorRef> away = WindowPixels(face);

  // Hovered: the coloured face.
  const Point centre = HeadlessDriver::CentreOf(face);
  driver_.MoveMouse(centre);
  EXPECT_TRUE(dlg_.face.hover());
  for (Point p : {frame, left, right})
    EXPECT_EQ(GetWindowPixel(face, p.x, p.y), PixelOf(button_, p.x, p.y));
  EXPECT_EQ(GetWindowPixel(face, corner.x, corner.y), BackgroundUnder(face, 0, 0));

  // Pressed: shifted one pixel right and down.
  driver_.MouseDown(centre);
  // The shift uncovers the first column, where the dialog's background must appear.
  EXPECT_EQ(GetWindowPixel(face, 0, 5), BackgroundUnder(face, 0, 5));
  for (Point p : {frame, left})
    EXPECT_EQ(GetWindowPixel(face, p.x + 1, p.y + 1), PixelOf(button_, p.x, p.y));
  driver_.MouseUp(centre);
  // The click is reported once, and the check follows the release, not the press.
  EXPECT_EQ(dlg_.notes.Get(), std::vector<int>{kFace});

  // Focused after the click, but flat: no focus rectangle, the same face.
  driver_.MoveMouse(Point{1000, 900});
  EXPECT_FALSE(dlg_.face.hover());
  Hwnd focus = nullptr;
  // The query also runs on the dialog's thread; asked from the test's thread, it would tell about
  // that thread's focus instead.
  dlg_.Run([&] { focus = GetFocus(); });
  EXPECT_EQ(focus, face);
  EXPECT_EQ(WindowPixels(face), away);

  // Disabled: the face embossed in the shadow colour, the caption drawn
  // twice, and the focus on the next control.
  EnableWindow(face, false);
  driver_.Settle();
  dlg_.Run([&] { focus = GetFocus(); });
  // Disabling the focused button must pass the focus on, here to the next tab stop, or the
  // keyboard would be left with a dead control.
  EXPECT_EQ(focus, Item(kNext));
  for (Point p : {frame, left, right})
    EXPECT_EQ(GetWindowPixel(face, p.x, p.y), GetSysColor(kColorBtnShadow));
  // A disabled caption leaves light pixels over the shadow-coloured face. The margins of 20
  // columns and 4 rows keep the frame and the corners out of the count.
  int light = 0;
  for (int32_t y = 4; y < fr.bottom - 4; ++y)
    for (int32_t x = 20; x < fr.right - 20; ++x) light += RedOf(GetWindowPixel(face, x, y)) > 220;
  EXPECT_GT(light, 2);
  // Clicking the disabled button must leave the notes with the single entry from before.
  driver_.Click(centre);
  EXPECT_EQ(dlg_.notes.Get(), std::vector<int>{kFace});
  Shot(driver_, dlg_.hwnd(), "controls-disabled");
  Close();
}

TEST_F(SkinControlsTest, ButtonClicksDoubleClicksAndTooltip) {
  Open();
  Hwnd next = Item(kNext);
  const Point centre = HeadlessDriver::CentreOf(next);
  driver_.Click(centre);
  // A second passes on the test clock so that the first click cannot join the next press as a
  // double click.
  driver_.Advance(1000);
  driver_.DoubleClick(centre);
  // The double click counts as two clicks, which together with the single one makes three entries.
  EXPECT_EQ(dlg_.notes.Get(), (std::vector<int>{kNext, kNext, kNext}));
  // The caption sits centred on the bitmap face.
  EXPECT_GT(CountDark(next), 10);

  dlg_.Run([&] { dlg_.next.SetTooltipTextPtr(u"Convert handwritten notes", true); });
  driver_.MoveMouse(Point{1000, 900});
  Hwnd tip = dlg_.next.tooltip();
  ASSERT_NE(tip, nullptr);
  EXPECT_FALSE(IsWindowVisible(tip));
  driver_.MoveMouse(centre);
  // The tooltip appears only after its initial delay on the test clock; leaving the button hides
  // it without any further advance.
  driver_.Advance(kTooltipInitialDelay);
  EXPECT_TRUE(IsWindowVisible(tip));
  driver_.MoveMouse(Point{1000, 900});
  EXPECT_FALSE(IsWindowVisible(tip));
  Close();
}

TEST_F(SkinControlsTest, ButtonSettersCheckTheirArguments) {
  Open();
  int align = 0, pressed = 0, drop = 0, align_after = 0;
  dlg_.Run([&] {
    // An alignment of 5 is out of range. The call must report it and keep the value 3 set when the
    // dialog was initialised.
    align = dlg_.face.SetAlign(5, true);
    align_after = dlg_.face.align();
    pressed = dlg_.face.SetPressedStyle(3, true);
    drop = dlg_.face.SetPressedStyle(2, false);
  });
  EXPECT_EQ(align, skin::CSkinButton::kInvalidAlign);
  EXPECT_EQ(align_after, 3);
  EXPECT_EQ(pressed, skin::CSkinButton::kInvalidPressedStyle);
  EXPECT_EQ(drop, skin::CSkinButton::kOk);

  struct Case {
    const char* what;
    // Each case builds its bitmap here and may add steps that undo its setup; these run after the
    // checks.
    std::function<HBitmap(std::vector<std::function<void()>>& cleanup)> make;
    int result;
  };
  const Case cases[] = {
      {"a deleted bitmap",
       [](auto&) {
         // The handle is stale by the time the button receives it, so it no longer names a bitmap.
         HBitmap b = CreateBitmap(10, 10, 1, 32, nullptr);
         DeleteObject(b);
         return b;
       },
       skin::CSkinButton::kInvalidResource},
      {"a bitmap held by another context",
       [](auto& cleanup) {
         // A bitmap can be selected into one memory context at a time. While the holder has it,
         // the button cannot select it to build its mask.
         HBitmap b = CreateBitmap(10, 10, 1, 32, nullptr);
         Hdc holder = CreateCompatibleDC(nullptr);
         HGdiObj old = SelectObject(holder, b);
         // The handles are captured by value, because the locals are gone when the step runs.
         cleanup.push_back([=] {
           SelectObject(holder, old);
           DeleteDC(holder);
         });
         return b;
       },
       skin::CSkinButton::kFailedMask},
      {"a good bitmap", [](auto&) { return CreateBitmap(10, 10, 1, 32, nullptr); },
       skin::CSkinButton::kOk},
  };
  Hwnd face = Item(kFace);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::function<void()>> cleanup;
    int result = -1;
    // The bitmap is made and handed over in one call on the dialog's thread. After a refused
    // bitmap there is no content to size to, so the second call must leave the button's size
    // alone.
    dlg_.Run([&] {
      result = dlg_.face.SetBitmapHandles(c.make(cleanup), kMagenta, nullptr, 0);
      dlg_.face.SizeToContent();
    });
    driver_.Settle();
    EXPECT_EQ(result, c.result);
    Rect r;
    GetClientRect(face, &r);
    if (c.result == skin::CSkinButton::kOk) {
      // This case has to stay last: it shrinks the button to 10 pixels, while the failing cases
      // expect the original width.
      EXPECT_EQ(r.width(), 10);  // the new image's size
    } else {
      // No image: the button keeps its size and shows only the dialog.
      EXPECT_EQ(r.width(), button_.width);
      EXPECT_EQ(GetWindowPixel(face, 6, 12), BackgroundUnder(face, 6, 12));
    }
    for (auto& f : cleanup) f();
  }
  Close();
}

TEST_F(SkinControlsTest, ProgressBarFillsItsShareAndRedrawsOnlyWhenTheShareChanges) {
  Open();
  Hwnd bar = Item(kBar);
  const ColorRef red = Rgb(200, 0, 0), blue = Rgb(0, 0, 200);
  // The message answers with the previous colour, which is the default one as none has been set
  // yet.
  EXPECT_EQ(SendMessage(bar, kPbmSetBarColor, 0, static_cast<LParam>(red)),
            static_cast<LResult>(kClrDefault));
  SendMessage(bar, kPbmSetBkColor, 0, static_cast<LParam>(blue));
  Rect r;
  GetClientRect(bar, &r);
  const int32_t w = r.width(), mid = r.height() / 2;
  for (int pos : {25, 50, 100, 0}) {
    SCOPED_TRACE(pos);
    SendMessage(bar, kPbmSetPos, static_cast<WParam>(pos), 0);
    // The filled width is cut off to whole pixels. With a width of 225, position 25 gives 56.25
    // and so 56 columns: column 55 is the last filled one and column 56 the first in the
    // background colour.
    const int32_t filled = static_cast<int32_t>(pos / 100.0 * w);
    if (filled > 0) {
      // At position 0 there is no filled column to sample, and at 100 no empty one, hence the two
      // conditions.
      EXPECT_EQ(GetWindowPixel(bar, filled - 1, mid), red);
    }
    if (filled < w) {
      EXPECT_EQ(GetWindowPixel(bar, filled, mid), blue);
    }
  }
  // A position far outside the range fills the bar whole, or not at all.
  for (const auto& [pos, colour] : {std::pair{INT32_MAX, red}, std::pair{INT32_MIN, blue}}) {
    SCOPED_TRACE(pos);
    // Widening to a pointer-sized signed integer first keeps the sign of the negative position on
    // its way through the unsigned parameter.
    SendMessage(bar, kPbmSetPos, static_cast<WParam>(static_cast<intptr_t>(pos)), 0);
    for (int32_t x : {0, w / 2, w - 1}) EXPECT_EQ(GetWindowPixel(bar, x, mid), colour);
  }
  // A position that leaves the filled width as it is draws nothing.
  SendMessage(bar, kPbmSetRange32, 0, 1000);
  SendMessage(bar, kPbmSetPos, 500, 0);
  driver_.Settle();
  // The counter is read once pending painting is done, so a later change can come only from the
  // next message.
  const uint64_t drawn = SurfaceGeneration(dlg_.hwnd());
  // This checks the premise of the step: both positions must give the same pixel width. With 225
  // pixels, 112.5 and 112.725 are both cut to 112.
  EXPECT_EQ(static_cast<int>(500.0 / 1000 * w), static_cast<int>(501.0 / 1000 * w));
  // The position is stored although nothing is redrawn: this call returns the old 500, and the
  // query below finds 501.
  EXPECT_EQ(SendMessage(bar, kPbmSetPos, 501, 0), 500);
  driver_.Settle();
  EXPECT_EQ(SurfaceGeneration(dlg_.hwnd()), drawn);
  EXPECT_EQ(SendMessage(bar, kPbmGetPos, 0, 0), 501);

  // Raising the upper bound shows at the next position change.
  SendMessage(bar, kPbmSetRange32, 0, 100);
  SendMessage(bar, kPbmSetPos, 60, 0);
  const int32_t before = static_cast<int32_t>(0.6 * w);
  SendMessage(bar, kPbmSetRange32, 0, 110);
  driver_.Settle();
  // The new range alone must not repaint: 60 of 110 would fill less, yet the last column filled
  // for 60 of 100 is still red.
  EXPECT_EQ(GetWindowPixel(bar, before - 1, mid), red);
  SendMessage(bar, kPbmSetPos, 61, 0);
  const int32_t after = static_cast<int32_t>(61.0 / 110 * w);
  // A higher position gives a shorter bar because the range grew too. With 200 pixels, 60 of 100
  // fills 120 and 61 of 110 fills 110, so the columns between must be cleared again.
  EXPECT_LT(after, before);
  EXPECT_EQ(GetWindowPixel(bar, after, mid), blue);
  EXPECT_EQ(GetWindowPixel(bar, after - 1, mid), red);

  // An empty range paints nothing: the dialog's background shows.
  SendMessage(bar, kPbmSetRange32, 0, 0);
  // With equal bounds no share can be computed, as it would divide by zero. The whole dialog is
  // then invalidated so that the background is drawn afresh beneath the bar.
  SendMessage(bar, kPbmSetPos, 5, 0);
  InvalidateRect(dlg_.hwnd(), nullptr, true);
  driver_.Settle();
  for (int32_t x : {1, w / 2, w - 2})
    EXPECT_EQ(GetWindowPixel(bar, x, mid), BackgroundUnder(bar, x, mid));
  Close();
}

TEST_F(SkinControlsTest, ProgressBarCaptionReadsInverseOnEachSideAndMessagesAnswer) {
  Open();
  Hwnd bar = Item(kBar);
  const ColorRef red = Rgb(200, 0, 0), blue = Rgb(0, 0, 200);
  SendMessage(bar, kPbmSetBarColor, 0, static_cast<LParam>(red));
  SendMessage(bar, kPbmSetBkColor, 0, static_cast<LParam>(blue));
  SendMessage(bar, kPbmSetPos, 50, 0);
  // Wide letters in a long row make sure that the caption reaches well into both halves of the
  // bar.
  const std::u16string caption = u"MMMMMMMMMMMMMMMMMMMMMMMM";
  SetWindowText(bar, caption);
  driver_.Settle();
  Rect r;
  GetClientRect(bar, &r);
  const int32_t half = r.width() / 2;
  int blue_on_left = 0, red_on_right = 0;
  for (int32_t y = 0; y < r.bottom; ++y) {
    // Over the filled half the caption takes the background colour, and over the empty half the
    // bar colour. Smoothed edges are mixtures, which is why the comparison is approximate.
    for (int32_t x = 0; x < half; ++x) blue_on_left += Near(GetWindowPixel(bar, x, y), blue);
    for (int32_t x = half; x < r.right; ++x) red_on_right += Near(GetWindowPixel(bar, x, y), red);
  }
  EXPECT_GT(blue_on_left, 10);
  EXPECT_GT(red_on_right, 10);
  const std::vector<ColorRef> shown = WindowPixels(bar);
  SendMessage(bar, skin::kPbmShowCaption, 0, 0);
  driver_.Settle();
  // With the caption hidden, the two colours together must account for the whole area; a single
  // leftover or blended pixel would break the sum.
  EXPECT_EQ(CountColour(bar, red) + CountColour(bar, blue), r.width() * r.height());
  // A text colour set explicitly replaces the inverse colouring, so white pixels must appear once
  // the caption is shown again.
  SendMessage(bar, skin::kPbmSetTextColor, 0, static_cast<LParam>(kWhite));
  SendMessage(bar, skin::kPbmShowCaption, 1, 0);
  driver_.Settle();
  EXPECT_NE(WindowPixels(bar), shown);
  EXPECT_GT(CountWhitish(bar), 10);

  // The caption is the window text; a short buffer gets a terminated part.
  EXPECT_EQ(GetWindowText(bar), caption);
  char16_t small[4] = {u'x', u'x', u'x', u'x'};
  // The size of 3 includes the terminator, so two letters are copied and 2 is returned. The buffer
  // starts full of other letters, so a missing terminator would show in the comparison below.
  EXPECT_EQ(SendMessage(bar, kWmGetText, 3, reinterpret_cast<LParam>(small)), 2);
  EXPECT_EQ(std::u16string(small), u"MM");

  // The range, step and position messages.
  EXPECT_EQ(SendMessage(bar, kPbmSetRange, 0, MakeLParam(10, 90)), MakeLParam(10, 90));
  PbRange range;
  // The first parameter selects which bound is returned, 1 for the low one and 0 for the high one.
  // The structure is optional, as the next call passes none.
  EXPECT_EQ(SendMessage(bar, kPbmGetRange, 1, reinterpret_cast<LParam>(&range)), 10);
  EXPECT_EQ(SendMessage(bar, kPbmGetRange, 0, 0), 90);
  EXPECT_EQ(range.low, 10);
  EXPECT_EQ(range.high, 90);
  // The answer is the previous step, 1 by default. The new step of 7 then takes position 20 to 27.
  EXPECT_EQ(SendMessage(bar, kPbmSetStep, 7, 0), 1);
  SendMessage(bar, kPbmSetPos, 20, 0);
  SendMessage(bar, kPbmStepIt, 0, 0);
  EXPECT_EQ(SendMessage(bar, kPbmGetPos, 0, 0), 27);
  // A relative move also answers with the position before it: 27 is returned, and 27 - 30 = -3 is
  // stored although the range starts at 10.
  EXPECT_EQ(SendMessage(bar, kPbmDeltaPos, static_cast<WParam>(-30), 0), 27);
  EXPECT_EQ(SendMessage(bar, kPbmGetPos, 0, 0), -3);  // positions are not clamped
  // This sets black and returns the white chosen earlier, which shows that the colour was stored.
  EXPECT_EQ(SendMessage(bar, skin::kPbmSetTextColor, 0, 0), static_cast<LResult>(kWhite));
  Shot(driver_, dlg_.hwnd(), "controls-bar");
  Close();
}

TEST_F(SkinControlsTest, TransparentLabelDrawsItsTextOnTheBackgroundOnly) {
  Open();
  Hwnd label = Item(kLabel);
  // White window text over the dialog's background, nothing else.
  Rect r;
  GetClientRect(label, &r);
  EXPECT_GT(CountWhitish(label), 20);
  EXPECT_EQ(GetWindowPixel(label, r.right - 1, r.bottom - 1),
            BackgroundUnder(label, r.right - 1, r.bottom - 1));

  // A text pointer wins over the window text.
  static const char16_t kPointer[] = u"Pointer text";
  // The same string is first shown as window text, to obtain the look that the pointer version
  // must match exactly.
  SetWindowText(label, kPointer);
  driver_.Settle();
  const std::vector<ColorRef> pointer_look = WindowPixels(label);
  // Both changes are made in one call on the dialog's thread, so the label is compared only after
  // the pointer and the conflicting window text are both in place.
  dlg_.Run([&] {
    dlg_.label.SetTextPointer(kPointer);
    SetWindowText(label, u"Something else entirely");
  });
  driver_.Settle();
  EXPECT_EQ(WindowPixels(label), pointer_look);

  // An emptied label shows the background again, not the old text.
  dlg_.Run([&] {
    // A null pointer puts the label back on its window text, which is then emptied.
    dlg_.label.SetTextPointer(nullptr);
    SetWindowText(label, u"");
  });
  driver_.Settle();
  EXPECT_EQ(CountWhitish(label), 0);
  for (int32_t x : {2, r.right / 3, r.right / 2})
    EXPECT_EQ(GetWindowPixel(label, x, r.bottom / 2), BackgroundUnder(label, x, r.bottom / 2));
  Close();
}

TEST_F(SkinControlsTest, TipEditShowsAPathItCannotFitUntilThePointerLeaves) {
  Open();
  Hwnd edit = Item(kPath);
  const std::u16string long_path =
      u"C:\\Users\\Someone\\Documents\\Quarterly reports\\2009\\Report of the third quarter.doc";
  struct Case {
    const char* what;
    std::u16string text;
    bool focus_on_edit;
    bool shows;
  };
  const Case cases[] = {
      {"a long path", long_path, false, true},
      {"a short path", u"C:\\a.txt", false, false},
      {"the edit has the focus", long_path, true, false},
  };
  Rect er;
  GetWindowRect(edit, &er);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetWindowText(edit, c.text);
    // In the cases without focus on the edit, the focus goes to a button, since a focused edit
    // shows no tooltip even for a path that is too long.
    dlg_.Run([&] { SetFocus(c.focus_on_edit ? edit : Item(kNext)); });
    driver_.MoveMouse(Point{1000, 900});
    // The wait gives the tooltip's periodic check time to hide what an earlier case may have left,
    // so each case starts with the pointer away and no tooltip.
    driver_.Advance(100);
    Hwnd tip = dlg_.path.tooltip();
    ASSERT_NE(tip, nullptr);
    driver_.MoveMouse(HeadlessDriver::CentreOf(edit));
    EXPECT_EQ(IsWindowVisible(tip), c.shows);
    if (!c.shows) continue;
    Rect tr;
    GetWindowRect(tip, &tr);
    Point origin{0, 0};
    ClientToScreen(edit, &origin);
    // The tooltip lies exactly over the edit's client corner, so the full path covers the cut one.
    EXPECT_EQ(tr.left, origin.x);
    EXPECT_EQ(tr.top, origin.y);
    EXPECT_GT(tr.width(), er.width());  // the whole path
    // Resting on the edit keeps it; leaving hides it at the next check.
    driver_.Advance(200);
    EXPECT_TRUE(IsWindowVisible(tip));
    driver_.MoveMouse(HeadlessDriver::CentreOf(Item(kLabel)));
    // Leaving is noticed only by a timed check, so the tooltip is still there right after the move
    // and gone 80 ms later.
    EXPECT_TRUE(IsWindowVisible(tip));
    driver_.Advance(80);
    EXPECT_FALSE(IsWindowVisible(tip));
  }
  Close();
}

TEST_F(SkinControlsTest, TipListBoxShowsAnItemItCannotFit) {
  Open();
  Hwnd list = Item(kList);
  // The first name fits the narrow list box and the second does not, so only the second may raise
  // the tooltip.
  for (const char16_t* s : {u"a.jpg", u"a picture with a much longer name than fits.jpg"})
    SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(s));
  Hwnd tip = dlg_.list.tooltip();
  ASSERT_NE(tip, nullptr);
  Rect item;
  auto over = [&](int index) {
    // The rectangle is stored in the outer variable, which the position check below reads after
    // the pointer has moved onto the long item.
    SendMessage(list, kLbGetItemRect, static_cast<WParam>(index), reinterpret_cast<LParam>(&item));
    Point p{item.left + 5, item.top + item.height() / 2};
    ClientToScreen(list, &p);
    driver_.MoveMouse(p);
  };
  over(1);
  ASSERT_TRUE(IsWindowVisible(tip));
  Rect tr;
  GetWindowRect(tip, &tr);
  Point corner{item.left, item.top};
  ClientToScreen(list, &corner);
  EXPECT_EQ(tr.left, corner.x);
  EXPECT_EQ(tr.top, corner.y);
  over(0);
  // Moving to an item that fits hides the tooltip at once, without advancing the clock; leaving
  // the list box altogether is noticed only at the timed check.
  EXPECT_FALSE(IsWindowVisible(tip));
  over(1);
  EXPECT_TRUE(IsWindowVisible(tip));
  driver_.MoveMouse(HeadlessDriver::CentreOf(Item(kLabel)));
  driver_.Advance(80);
  EXPECT_FALSE(IsWindowVisible(tip));
  Close();
}
