// The skin bitmaps, drawn in code: dialog backgrounds sized for the dialog
// templates at 96 pixels per inch, the push-button face (magenta corners
// transparent), the close button (black transparent) and the program icon.
#include <algorithm>
#include <cmath>

#include "dexmo/res/dexmo_resources.h"

using platform::ColorRef;
using platform::Rgb;
using platform::ui::BitmapResource;

namespace dexmo {
namespace {

constexpr ColorRef kMagenta = Rgb(255, 0, 255);
constexpr ColorRef kBlack = Rgb(0, 0, 0);

// Client sizes of the dialog templates (213 x 139, 213 x 117 and 297 x 271
// dialog units) at 96 pixels per inch.
constexpr int32_t kDialogW = 373, kDialogH = 243;
constexpr int32_t kProgressW = 373, kProgressH = 205;
constexpr int32_t kMainW = 520, kMainH = 474;

class Canvas {
 public:
  Canvas(int32_t w, int32_t h, ColorRef fill) {
    bitmap_.width = w;
    bitmap_.height = h;
    bitmap_.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), fill);
  }
  void Set(int32_t x, int32_t y, ColorRef c) {
    if (x < 0 || y < 0 || x >= bitmap_.width || y >= bitmap_.height) return;
    bitmap_.pixels[static_cast<size_t>(y) * static_cast<size_t>(bitmap_.width) +
                   static_cast<size_t>(x)] = c;
  }
  void Fill(int32_t l, int32_t t, int32_t r, int32_t b, ColorRef c) {
    for (int32_t y = t; y < b; ++y)
      for (int32_t x = l; x < r; ++x) Set(x, y, c);
  }
  // Top to bottom from one colour to another.
  void Gradient(int32_t l, int32_t t, int32_t r, int32_t b, ColorRef from, ColorRef to) {
    for (int32_t y = t; y < b; ++y) {
      const double f = b - t > 1 ? static_cast<double>(y - t) / (b - t - 1) : 0.0;
      Fill(l, y, r, y + 1, Mix(from, to, f));
    }
  }
  void Frame(int32_t l, int32_t t, int32_t r, int32_t b, ColorRef c) {
    Fill(l, t, r, t + 1, c);
    Fill(l, b - 1, r, b, c);
    Fill(l, t, l + 1, b, c);
    Fill(r - 1, t, r, b, c);
  }
  BitmapResource Take() { return std::move(bitmap_); }

  static ColorRef Mix(ColorRef a, ColorRef b, double f) {
    auto ch = [f](uint8_t x, uint8_t y) {
      return static_cast<uint8_t>(std::lround(x + (static_cast<double>(y) - x) * f));
    };
    return Rgb(ch(platform::RedOf(a), platform::RedOf(b)),
               ch(platform::GreenOf(a), platform::GreenOf(b)),
               ch(platform::BlueOf(a), platform::BlueOf(b)));
  }

 private:
  BitmapResource bitmap_;
};

// The common look: a deep blue body, a lighter title band with a rule under
// it, an outer frame, and recessed panels.
Canvas Backdrop(int32_t w, int32_t h) {
  Canvas c(w, h, kBlack);
  c.Gradient(0, 0, w, h, Rgb(28, 50, 92), Rgb(10, 22, 48));
  c.Gradient(1, 1, w - 1, 32, Rgb(64, 104, 176), Rgb(34, 62, 118));
  c.Fill(1, 32, w - 1, 33, Rgb(126, 168, 236));
  c.Frame(0, 0, w, h, Rgb(96, 130, 196));
  return c;
}

void Panel(Canvas& c, int32_t l, int32_t t, int32_t r, int32_t b) {
  c.Gradient(l, t, r, b, Rgb(18, 34, 68), Rgb(24, 44, 84));
  c.Frame(l, t, r, b, Rgb(62, 94, 156));
}

}  // namespace

BitmapResource MakeDialogBackground() {
  Canvas c = Backdrop(kDialogW, kDialogH);
  Panel(c, 12, 46, kDialogW - 12, 186);
  return c.Take();
}

BitmapResource MakeProgressBackground() {
  Canvas c = Backdrop(kProgressW, kProgressH);
  Panel(c, 12, 46, kProgressW - 12, 140);
  return c.Take();
}

BitmapResource MakeMainBackground() {
  Canvas c = Backdrop(kMainW, kMainH);
  Panel(c, 12, 46, kMainW - 12, 196);
  Panel(c, 12, 206, kMainW - 12, 400);
  return c.Take();
}

BitmapResource MakeButtonBitmap() {
  constexpr int32_t w = 80, h = 24, radius = 4;
  Canvas c(w, h, kMagenta);
  c.Gradient(0, 0, w, h, Rgb(230, 240, 253), Rgb(150, 180, 230));
  c.Frame(0, 0, w, h, Rgb(52, 82, 142));
  c.Fill(1, 1, w - 1, 2, Rgb(250, 252, 255));
  // Rounded corners: outside the quarter circles is transparent.
  for (int32_t y = 0; y < radius; ++y)
    for (int32_t x = 0; x < radius; ++x) {
      const double dx = radius - x - 0.5, dy = radius - y - 0.5;
      if (dx * dx + dy * dy <= radius * radius) continue;
      c.Set(x, y, kMagenta);
      c.Set(w - 1 - x, y, kMagenta);
      c.Set(x, h - 1 - y, kMagenta);
      c.Set(w - 1 - x, h - 1 - y, kMagenta);
    }
  return c.Take();
}

BitmapResource MakeCloseBitmap(bool hover) {
  constexpr int32_t size = 18;
  Canvas c(size, size, kBlack);
  const ColorRef face = hover ? Rgb(214, 64, 56) : Rgb(70, 104, 168);
  c.Fill(1, 1, size - 1, size - 1, face);
  c.Frame(1, 1, size - 1, size - 1, hover ? Rgb(250, 160, 150) : Rgb(140, 176, 236));
  for (int32_t i = 5; i < size - 5; ++i)
    for (int32_t d = 0; d < 2; ++d) {
      c.Set(i + d, i, Rgb(255, 255, 255));
      c.Set(size - 1 - i - d, i, Rgb(255, 255, 255));
    }
  return c.Take();
}

platform::ui::IconResource MakeProgramIcon() {
  constexpr int32_t size = 32;
  Canvas c(size, size, kMagenta);
  c.Gradient(2, 2, size - 2, size - 2, Rgb(70, 120, 210), Rgb(24, 52, 120));
  c.Frame(2, 2, size - 2, size - 2, Rgb(16, 32, 80));
  c.Fill(9, 6, 23, 26, Rgb(255, 255, 255));  // a page
  for (int32_t y = 10; y < 24; y += 4) c.Fill(11, y, 21, y + 2, Rgb(70, 120, 210));
  return platform::ui::IconResource{c.Take(), kMagenta};
}

}  // namespace dexmo
