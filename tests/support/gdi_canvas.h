// A bitmap selected into a memory context, with pixel counts for tests.
#pragma once

#include <algorithm>

#include "platform/gdi/gdi.h"

namespace gditest {

// Owns a memory context and the bitmap drawn on through it, from construction to destruction.
// Tests draw through dc, then ask IsDark, Dark or DarkBox what was left on the bitmap; both counts
// rest on IsDark, so they share one threshold.
struct Canvas {
  platform::Hdc dc = nullptr;
  platform::HBitmap bitmap = nullptr;
  platform::HGdiObj old = nullptr;
  int32_t width, height;

  // A device-independent bitmap of 1, 24 or 32 bits, top-down, filled with
  // `fill` (black when not given).
  Canvas(int32_t w, int32_t h, uint16_t bits, platform::ColorRef fill = 0) : width(w), height(h) {
    platform::BitmapInfo info;
    info.header.width = w;
    // A negative height makes the rows top-down, so y = 0 is the first row in memory.
    info.header.height = -h;
    info.header.bit_count = bits;
    // Entry 1 is white, which lets a 1-bit canvas show both black and white.
    info.colors[1] = platform::RgbQuad{255, 255, 255, 0};
    bitmap = platform::CreateDIBSection(nullptr, &info, platform::kDibRgbColors, nullptr, 0, 0);
    dc = platform::CreateCompatibleDC(nullptr);
    old = platform::SelectObject(dc, bitmap);
    if (fill != 0) {
      platform::HBrush b = platform::CreateSolidBrush(fill);
      platform::FillRect(dc, platform::Rect{0, 0, w, h}, b);
      platform::DeleteObject(b);
    }
  }
  ~Canvas() {
    // The bitmap has to leave the context before it can be deleted, so the old object goes back
    // first.
    platform::SelectObject(dc, old);
    platform::DeleteDC(dc);
    platform::DeleteObject(bitmap);
  }
  // A copy would delete the same context and bitmap a second time.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool IsDark(int32_t x, int32_t y) const {
    platform::ColorRef c = platform::GetPixel(dc, x, y);
    // 384 is 3 * 128: grey 127 sums to 381 and is dark, grey 128 is not. Pure red, at 255, counts
    // as dark too.
    return c != platform::kClrInvalid &&
           platform::RedOf(c) + platform::GreenOf(c) + platform::BlueOf(c) < 384;
  }
  int Dark(const platform::Rect& r) const {
    int n = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) n += IsDark(x, y) ? 1 : 0;
    return n;
  }
  // Smallest rectangle holding every dark pixel (empty when there is none).
  platform::Rect DarkBox() const {
    // Starts inside out, so the first dark pixel sets all four sides. Right and bottom are
    // exclusive: a lone dark pixel at (3, 5) gives 3, 5, 4, 6.
    platform::Rect box{width, height, -1, -1};
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        if (IsDark(x, y)) {
          box.left = std::min(box.left, x);
          box.top = std::min(box.top, y);
          box.right = std::max(box.right, x + 1);
          box.bottom = std::max(box.bottom, y + 1);
        }
    if (box.right < 0) box = platform::Rect{};
    return box;
  }
};

}  // namespace gditest
