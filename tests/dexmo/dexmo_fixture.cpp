/*
 * Gives each dialog test its window class and resources, and turns rendered windows into numbers a
 * test can compare. SetUp must run before PlainWindow::Make, which names the class registered
 * there. The colour counters share WindowPixels and so make one whole copy of the window per call,
 * while WhitishRows reads the window directly and leaves a row at its first hit.
 */
#include "tests/dexmo/dexmo_fixture.h"

#include <cstdlib>

#include "dexmo/res/dexmo_resources.h"
#include "platform/base/files.h"

using namespace platform;
using namespace platform::ui;

namespace dexmotest {

void DexmoTest::SetUp() {
  WindowClass c;
  c.name = u"DexmoTestOwner";
  c.background = kColorWindow;
  RegisterClass(c);  // taken already after the first test
  dexmo::RegisterDexmoResources();
}

void DexmoTest::TearDown() {
  ClearResources();
  // Tests change these variables with setenv, and the environment outlives a test within the
  // process, so they are dropped here to keep them from the next one.
  unsetenv("KVX_SCREEN_DPI");
  unsetenv("KVX_LANGID");
}

void DexmoTest::Shot(HeadlessDriver& driver, Hwnd hwnd, const std::string& name) {
  const char* keep = std::getenv("KVX_UI_SHOT_DIR");
  const std::string path = (keep ? std::string(keep) : shots_.path()) + "/" + name + ".png";
  EXPECT_TRUE(driver.SaveScreenshot(hwnd, path));
  EXPECT_TRUE(FileExists(path));
}

ColorRef PixelOf(const BitmapResource& b, int32_t x, int32_t y) {
  // Rows lie end to end without padding: at width 10, x 3 and y 2 give index 23. Both coordinates
  // must lie inside the bitmap.
  return b.pixels[static_cast<size_t>(y) * static_cast<size_t>(b.width) + static_cast<size_t>(x)];
}

std::vector<ColorRef> WindowPixels(Hwnd hwnd) {
  Rect r;
  GetWindowRect(hwnd, &r);
  std::vector<ColorRef> out;
  for (int32_t y = 0; y < r.height(); ++y)
    for (int32_t x = 0; x < r.width(); ++x) out.push_back(GetWindowPixel(hwnd, x, y));
  return out;
}

int CountColour(Hwnd hwnd, ColorRef colour) {
  int n = 0;
  for (ColorRef c : WindowPixels(hwnd)) n += c == colour;
  return n;
}

namespace {

bool Whitish(ColorRef c) {
  return RedOf(c) >= 200 && GreenOf(c) >= 200 && BlueOf(c) >= 200;
}

}  // namespace

int CountWhitish(Hwnd hwnd) {
  int n = 0;
  for (ColorRef c : WindowPixels(hwnd)) n += Whitish(c);
  return n;
}

int CountDark(Hwnd hwnd) {
  int n = 0;
  for (ColorRef c : WindowPixels(hwnd)) n += RedOf(c) < 80 && GreenOf(c) < 80 && BlueOf(c) < 80;
  return n;
}

std::pair<int32_t, int32_t> WhitishRows(Hwnd hwnd) {
  Rect r;
  GetWindowRect(hwnd, &r);
  // The range is half open: whitish rows 5 to 9 give {5, 10}, and a window without any gives {-1,
  // -1}.
  int32_t first = -1, last = -1;
  for (int32_t y = 0; y < r.height(); ++y)
    for (int32_t x = 0; x < r.width(); ++x)
      if (Whitish(GetWindowPixel(hwnd, x, y))) {
        if (first < 0) first = y;
        last = y + 1;
        break;
      }
  return {first, last};
}

PlainWindow::PlainWindow() {
  On(kWmDestroy, [](WParam, LParam) -> LResult {
    PostQuitMessage(0);
    return 0;
  });
}

bool PlainWindow::Make() {
  return Create(0, u"DexmoTestOwner", u"owner", kWsPopup | kWsVisible, Rect{0, 0, 700, 560},
                nullptr, 0);
}

}  // namespace dexmotest
