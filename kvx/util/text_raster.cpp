/*
 * Text becomes a cropped array of ink bytes by drawing it in black on a white one-bit memory
 * bitmap and reading the bits back. Both public renderers wrap their text in a measuring and a
 * drawing callback and hand these to RenderText, which owns the device context, font and bitmap
 * for the whole run. The font has to be selected before measuring, because the measured extent
 * decides the canvas size and the drawing position. Failures leave through the same cleanup, and
 * the output sizes stay 0 until the result is complete.
 */
#include "kvx/util/text_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace kvx {

namespace {

// Takes values of 0 and up: 0 stays 0, 1 gives 32 and 33 gives 64.
int32_t RoundUp32(int64_t v) {
  return static_cast<int32_t>((v + 31) / 32 * 32);
}

}  // namespace

TextCanvas TextCanvasForExtent(int32_t cx, int32_t cy, int turned) {
  TextCanvas c;
  c.width = RoundUp32(std::max<int32_t>(cx, 0));
  c.height = std::max<int32_t>(cy, 0);
  if (turned) {
    // A baseline of length W at 45 degrees runs W / sqrt(2) both across and up, so the square
    // depends on the width alone and cy is dropped. A width of 320 gives 226.27 + 90, cut to 316
    // and rounded up to 320, with the text starting at (10, 220).
    double w = c.width;
    int32_t side = RoundUp32(static_cast<int64_t>(std::sqrt(w * w / 2) + 90));
    c.width = c.height = side;
    c.x = 10;
    c.y = side - 100;
  }
  return c;
}

platform::HFont Create_Render_Font(platform::Hdc dc, const char* face, int32_t size_pt,
                                   uint32_t style, int turned) {
  int saved = platform::SaveDC(dc);
  platform::SetGraphicsMode(dc, platform::kGmAdvanced);
  platform::SetViewportOrgEx(dc, 0, 0, nullptr);
  platform::SetWindowOrgEx(dc, 0, 0, nullptr);
  platform::LogFont request;
  // The minus sign asks for character height instead of cell height. At 96 dpi, 12 points give
  // -16.
  request.height =
      -platform::MulDiv(size_pt, platform::GetDeviceCaps(dc, platform::kLogPixelsY), 72);
  request.escapement = turned ? 450 : 0;
  request.weight = (style & kTextStyleBold) ? 600 : 300;
  request.italic = (style & kTextStyleItalic) ? 1 : 0;
  request.char_set = platform::kDefaultCharset;
  // The copy stops one byte short of the array, so longer names are cut and the last byte must
  // already be zero in a fresh LogFont.
  if (face) std::strncpy(request.face_name, face, sizeof(request.face_name) - 1);
  platform::HFont font = platform::CreateFontIndirect(request);
  if (saved > 0) platform::RestoreDC(dc, saved);
  return font;
}

platform::HBitmap Create_Mono_Bitmap(int32_t width, int32_t height, uint8_t fill) {
  if (width <= 0 || height <= 0) return nullptr;
  std::vector<uint8_t> bits;
  try {
    bits.assign(static_cast<size_t>((width + 7) / 8) * static_cast<size_t>(height), fill);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return platform::CreateBitmap(width, height, 1, 1, bits.data());
}

namespace {

// The drawing of Render_Text_Bitmap for a text of either kind; measure and
// draw take the context (and the place to draw at).
template <typename Measure, typename Draw>
std::vector<uint8_t> RenderText(Measure&& measure, Draw&& draw, int32_t& width, int32_t& height,
                                int32_t size_pt, int turned) {
  width = height = 0;
  std::vector<uint8_t> result;

  platform::Hdc dc = platform::CreateCompatibleDC(nullptr);
  if (!dc) return result;
  platform::HFont font = Create_Render_Font(dc, nullptr, size_pt, 0, turned);
  platform::HGdiObj old_font = font ? platform::SelectObject(dc, font) : nullptr;
  platform::Size extent;
  platform::HBitmap canvas = nullptr;
  platform::HGdiObj old_bitmap = nullptr;
  TextCanvas c;
  // A null old_font covers both a font that was not created and one that could not be selected;
  // measuring then would use the wrong font.
  if (old_font && measure(dc, &extent)) {
    c = TextCanvasForExtent(extent.cx, extent.cy, turned);
    uint64_t pixels = static_cast<uint64_t>(c.width) * static_cast<uint64_t>(c.height);
    if (pixels > 0 && pixels <= kMaxTextCanvasPixels)
      canvas = Create_Mono_Bitmap(c.width, c.height, 0xFF);
  }
  std::vector<uint8_t> bits;
  size_t row = 0;
  if (canvas && (old_bitmap = platform::SelectObject(dc, canvas)) != nullptr) {
    draw(dc, c.x, c.y);
    // Canvas widths are multiples of 32, so a row is a whole number of 4-byte units and
    // GetBitmapBits has no row padding to add. A canvas 320 wide has rows of 40 bytes.
    row = static_cast<size_t>((c.width + 7) / 8);
    try {
      bits.resize(row * static_cast<size_t>(c.height));
    } catch (const std::bad_alloc&) {
      bits.clear();
    }
    if (!bits.empty() && platform::GetBitmapBits(canvas, bits.size(), bits.data()) != bits.size())
      bits.clear();
  }
  // The old objects go back first, since GDI does not delete a bitmap or font properly while a
  // context has it selected.
  if (old_bitmap) platform::SelectObject(dc, old_bitmap);
  if (old_font) platform::SelectObject(dc, old_font);
  if (canvas) platform::DeleteObject(canvas);
  if (font) platform::DeleteObject(font);
  platform::DeleteDC(dc);
  if (bits.empty()) return result;

  // A clear bit is ink.
  auto ink = [&](int32_t x, int32_t y) {
    // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1, shifted right by 5.
    return !((bits[row * static_cast<size_t>(y) + static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) &
             1);
  };
  // The box starts inside out, so the first ink pixel sets all four edges and x1 still at -1 means
  // no ink was found.
  int32_t x0 = c.width, x1 = -1, y0 = c.height, y1 = -1;
  for (int32_t y = 0; y < c.height; ++y)
    for (int32_t x = 0; x < c.width; ++x)
      if (ink(x, y)) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) {
    x0 = 0;
    y0 = 0;
    x1 = c.width - 1;
    y1 = c.height - 1;
  }
  int32_t w = x1 - x0 + 1, h = y1 - y0 + 1;
  try {
    result.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  } catch (const std::bad_alloc&) {
    return {};
  }
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      result[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          ink(x0 + x, y0 + y) ? 1 : 0;
  // The sizes are set after the last allocation, so an empty result never comes with a nonzero
  // size.
  width = w;
  height = h;
  return result;
}

}  // namespace

std::vector<uint8_t> Render_Text_Bitmap(const char* text, int32_t& width, int32_t& height,
                                        int32_t size_pt, int turned) {
  width = height = 0;
  if (!text) return {};
  // The drawing calls take an int count, so the length is capped before the cast; measuring and
  // drawing share it.
  const int count = static_cast<int>(std::min<size_t>(std::strlen(text), INT32_MAX));
  return RenderText(
      [&](platform::Hdc dc, platform::Size* extent) {
        return platform::GetTextExtentPoint32(dc, text, count, extent);
      },
      [&](platform::Hdc dc, int32_t x, int32_t y) { platform::TextOut(dc, x, y, text, count); },
      width, height, size_pt, turned);
}

std::vector<uint8_t> Render_Text_Bitmap(std::u16string_view text, int32_t& width, int32_t& height,
                                        int32_t size_pt, int turned) {
  // The count is in UTF-16 units, so a surrogate pair counts as two.
  const int count = static_cast<int>(std::min<size_t>(text.size(), INT32_MAX));
  return RenderText(
      [&](platform::Hdc dc, platform::Size* extent) {
        return platform::GetTextExtentPoint32W(dc, text.data(), count, extent);
      },
      [&](platform::Hdc dc, int32_t x, int32_t y) {
        platform::TextOutW(dc, x, y, text.data(), count);
      },
      width, height, size_pt, turned);
}

}  // namespace kvx
