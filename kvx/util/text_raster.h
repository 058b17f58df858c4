// Text drawn into bitmaps through the font engine: whole strings for the
// watermark and the page-marking image, and the font and one-bit canvas
// helpers that glyph drawing shares.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/gdi/gdi.h"

namespace kvx {

// Style bits of a text request.
inline constexpr uint32_t kTextStyleBold = 0x2000;
inline constexpr uint32_t kTextStyleItalic = 0x4000;

// Largest canvas, in pixels, that Render_Text_Bitmap draws on.
inline constexpr uint64_t kMaxTextCanvasPixels = 1ull << 26;

// The canvas a text of extent cx by cy is drawn on, and where its top-left
// corner goes: cx rounded up to a multiple of 32 by cy; turned, a square
// whose side is the integer part of sqrt(W * W / 2) + 90 rounded up to a
// multiple of 32, the text starting at (10, side - 100).
struct TextCanvas {
  int32_t width = 0;
  int32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
};
TextCanvas TextCanvasForExtent(int32_t cx, int32_t cy, int turned);

// A font for the context at a size in points: character height from the
// context's vertical resolution, weight 600 with kTextStyleBold else 300,
// italic with kTextStyleItalic, escapement 450 when turned, the default
// character set, the face (null or empty: the default face). The context's
// state is left as it was. The caller deletes the font.
platform::HFont Create_Render_Font(platform::Hdc dc, const char* face, int32_t size_pt,
                                   uint32_t style, int turned);

// A one-bit bitmap whose every byte is `fill` (rows of (width + 7) / 8
// bytes). The caller deletes it; null on failure.
platform::HBitmap Create_Mono_Bitmap(int32_t width, int32_t height, uint8_t fill);

// Draws a text (system code page) in the default face at a size in points,
// optionally turned by 45 degrees, and returns its ink cropped to the first
// and last row and column holding ink: width * height bytes, rows from the
// top, 1 for ink and 0 for background. A canvas without ink is returned
// whole. On failure (no font, a canvas larger than kMaxTextCanvasPixels or of
// no area) the result is empty and width and height are 0.
std::vector<uint8_t> Render_Text_Bitmap(const char* text, int32_t& width, int32_t& height,
                                        int32_t size_pt, int turned);
// The same for a text in UTF-16, whatever the system code page (the
// library's own fixed texts).
std::vector<uint8_t> Render_Text_Bitmap(std::u16string_view text, int32_t& width, int32_t& height,
                                        int32_t size_pt, int turned);

}  // namespace kvx
