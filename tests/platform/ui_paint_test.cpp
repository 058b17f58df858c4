// Painting: dialog backgrounds, labels, bars, owner-drawn buttons and image
// lists.
#include <cstdlib>

#include "platform/base/files.h"
#include "platform/ui/controls.h"
#include "tests/platform/ui_fixture.h"
#include "tests/support/scratch.h"

using namespace platform;
using namespace platform::ui;
using namespace uitest;

namespace {

// Draws windows and image lists, then reads single pixels back and compares them with fixed
// colours that differ from one another. PaintedDialog answers the requests for background colours,
// and its OnInitDialog ties the owner-drawn button to FaceButton and sets up the bar. DoModal runs
// on a thread of the driver while the test thread reads pixels and moves the mouse. The image list
// test needs no window and draws into a bitmap in memory.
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
    On(kWmCtlColorDlg,
       [this](WParam, LParam) -> LResult { return reinterpret_cast<LResult>(brush_); });
    // Default runs first so that the settings made after it stay in force. The hollow brush paints
    // nothing, so the dialog's own background shows through behind the white text.
    On(kWmCtlColorStatic, [this](WParam wp, LParam) -> LResult {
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
    // The control doesn't exist yet in the constructor, so it is tied to button_ here; from then
    // on FaceButton::DrawItem draws it.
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
  EXPECT_EQ(GetWindowPixel(h, 1, 1), kBack);
  // The label leaves the background alone and draws white text on it.
  Rect lr;
  GetClientRect(label, &lr);
  EXPECT_EQ(GetWindowPixel(label, 0, 0), kBack);
  int white = 0;
  for (int32_t y = 0; y < lr.bottom; ++y)
    for (int32_t x = 0; x < lr.right; ++x)
      white += GetWindowPixel(label, x, y) == Rgb(255, 255, 255);
  // How many pixels turn pure white depends on the font, so the test asks for a lower bound.
  EXPECT_GT(white, 20);
  // Half of the bar inside its sunken edge.
  Rect br;
  GetClientRect(bar, &br);
  // Position 50 fills half of the bar, so the point at one quarter lies in the filled part and the
  // one at three quarters in the trough.
  EXPECT_EQ(GetWindowPixel(bar, br.right / 4, br.bottom / 2), kBar);
  EXPECT_EQ(GetWindowPixel(bar, br.right * 3 / 4, br.bottom / 2), kTrough);
  EXPECT_EQ(GetWindowPixel(button, 3, 3), kFace);
  // Pressed, the owner draws its other face; released, it clicks.
  Point centre = HeadlessDriver::CentreOf(button);
  driver.MoveMouse(centre);
  driver.MouseDown(centre);
  EXPECT_EQ(GetWindowPixel(button, 3, 3), kPressed);
  driver.MouseUp(centre);
  EXPECT_EQ(GetWindowPixel(button, 3, 3), kFace);
  EXPECT_EQ(dlg.clicks, 1);
  testsupport::ScratchDir shots("ui-shot");
  const char* keep = std::getenv("KVX_UI_SHOT_DIR");
  const std::string png = (keep ? std::string(keep) : shots.path()) + "/painted.png";
  EXPECT_TRUE(driver.SaveScreenshot(h, png));
  EXPECT_TRUE(FileExists(png));
  driver.PressKey(kVkEscape);
  EXPECT_EQ(driver.Join(t), kIdCancel);
}

TEST_F(UiTest, ImageListsDrawEachImageWithoutItsMaskColour) {
  const ColorRef white = Rgb(255, 255, 255), red = Rgb(255, 0, 0), blue = Rgb(0, 0, 255);
  // Two 2x2 images: red with a white corner, then blue.
  const uint32_t px[] = {0xFFFFFF, 0xFF0000, 0x0000FF, 0x0000FF,
                         0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF};
  std::vector<uint8_t> rows;
  // Each colour is written low byte first, blue, green, red and a spare zero, so 0xFF0000 becomes
  // 00 00 FF 00.
  for (uint32_t p : px) rows.insert(rows.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), 0});
  HBitmap strip = CreateBitmap(4, 2, 1, 32, rows.data());
  HImageList list = ImageListCreate(strip, 2, white);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ImageListCount(list), 2);
  HBitmap canvas = CreateBitmap(4, 2, 1, 32, nullptr);
  Hdc dc = CreateCompatibleDC(nullptr);
  HGdiObj old = SelectObject(dc, canvas);
  FillRect(dc, Rect{0, 0, 4, 2}, GetStockObject(kBlackBrush));
  // Image 0 covers columns 0 and 1 and image 1 columns 2 and 3; index 2 is past the last image and
  // is refused.
  EXPECT_TRUE(ImageListDraw(list, 0, dc, 0, 0));
  EXPECT_TRUE(ImageListDraw(list, 1, dc, 2, 0));
  EXPECT_FALSE(ImageListDraw(list, 2, dc, 0, 0));
  EXPECT_EQ(GetPixel(dc, 0, 0), Rgb(0, 0, 0));  // the mask colour left the canvas alone
  EXPECT_EQ(GetPixel(dc, 1, 0), red);
  EXPECT_EQ(GetPixel(dc, 2, 1), blue);
  // The old bitmap goes back first, since a bitmap must not be deleted while it is selected into a
  // device context.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(canvas);
  DeleteObject(strip);
  EXPECT_TRUE(ImageListDestroy(list));
  // The handle is spent after the first call, so a second destroy reports failure.
  EXPECT_FALSE(ImageListDestroy(list));
}
