/*
 * Checks how a line of text becomes a map of ink, one byte per pixel, cropped to the pixels that
 * are set. The stages are tested singly first: the canvas size from the text extent, the font
 * request, and the filled one-bit bitmap. Then whole renderings are judged by row and column sums
 * and not against stored images. Level text and text turned by 45 degrees go through the same
 * checks where possible.
 */
#include "kvx/util/text_raster.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gdi/gdi.h"

using namespace kvx;

namespace {

// The pixels lie row by row without padding. at() does no range check, so callers keep x below w
// and y below h.
struct Ink {
  int32_t w, h;
  std::vector<uint8_t> px;
  bool at(int32_t x, int32_t y) const { return px[static_cast<size_t>(y) * w + x] != 0; }
  int RowInk(int32_t y) const {
    int n = 0;
    for (int32_t x = 0; x < w; ++x) n += at(x, y);
    return n;
  }
  int ColInk(int32_t x) const {
    int n = 0;
    for (int32_t y = 0; y < h; ++y) n += at(x, y);
    return n;
  }
  // Mean ink row over a band of columns.
  double MeanRow(int32_t x0, int32_t x1) const {
    double sum = 0;
    int n = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = x0; x < x1; ++x)
        if (at(x, y)) {
          sum += y;
          ++n;
        }
    return n ? sum / n : -1;
  }
};

Ink Render(const char* text, int32_t size, int turned) {
  Ink ink{};
  ink.px = Render_Text_Bitmap(text, ink.w, ink.h, size, turned);
  return ink;
}

}  // namespace

TEST(TextRaster, CanvasFromTheExtent) {
  struct Case {
    int32_t cx, cy;
    int turned;
    TextCanvas expect;
  };
  // Level text rounds its width up to a multiple of 32 (321 becomes 352) and keeps its height.
  // Turned text gets a square: the rounded width W gives sqrt(W * W / 2) + 90, rounded up to 32
  // again, and y is the side less 100, which can be negative as in 96 - 100 = -4.
  const Case cases[] = {
      {300, 40, 0, {320, 40, 0, 0}},      {320, 40, 0, {320, 40, 0, 0}},
      {321, 17, 0, {352, 17, 0, 0}},      {1, 5, 0, {32, 5, 0, 0}},
      {300, 40, 1, {320, 320, 10, 220}},   // sqrt(51200) = 226.27 + 90 = 316 -> 320
      {0, 40, 1, {96, 96, 10, -4}},        // 90 -> 96
      {1000, 99, 1, {832, 832, 10, 732}},  // W 1024: 724.08 + 90 = 814 -> 832
  };
  for (const Case& c : cases) {
    TextCanvas got = TextCanvasForExtent(c.cx, c.cy, c.turned);
    EXPECT_EQ(got.width, c.expect.width) << c.cx << " " << c.turned;
    EXPECT_EQ(got.height, c.expect.height) << c.cx << " " << c.turned;
    EXPECT_EQ(got.x, c.expect.x);
    EXPECT_EQ(got.y, c.expect.y);
  }
}

TEST(TextRaster, RenderFontRequestFromSizeAndStyle) {
  struct Case {
    uint32_t style;
    int turned;
    int32_t weight;
    uint8_t italic;
    int32_t escapement;
  };
  // 0x2000 raises the weight to 600 and 0x4000 sets italic; the two combine, and 0x8000 changes
  // nothing here. Escapement counts tenths of a degree, so 450 is 45 degrees.
  const Case cases[] = {{0, 0, 300, 0, 0},      {0x2000, 0, 600, 0, 0}, {0x4000, 0, 300, 1, 0},
                        {0x6000, 0, 600, 1, 0}, {0x8000, 0, 300, 0, 0}, {0, 1, 300, 0, 450}};
  platform::Hdc dc = platform::CreateCompatibleDC(nullptr);
  for (const Case& c : cases) {
    platform::HFont f = Create_Render_Font(dc, "NanumGothic", 10, c.style, c.turned);
    ASSERT_NE(f, nullptr);
    platform::LogFont lf;
    ASSERT_TRUE(platform::GetFontRequest(f, lf));
    // A negative height asks GDI for the character height and not the cell height.
    EXPECT_EQ(lf.height, -13);  // 10 * 96 / 72 = 13.3
    EXPECT_EQ(lf.weight, c.weight) << std::hex << c.style;
    EXPECT_EQ(lf.italic, c.italic) << std::hex << c.style;
    EXPECT_EQ(lf.escapement, c.escapement);
    EXPECT_EQ(lf.underline, 0);
    EXPECT_EQ(lf.strike_out, 0);
    EXPECT_EQ(lf.char_set, 1);
    EXPECT_STREQ(lf.face_name, "NanumGothic");
    platform::DeleteObject(f);
  }

  // The height follows the context's resolution, rounded; no face name
  // stays empty. The context's state is as it was.
  setenv("KVX_SCREEN_DPI", "120", 1);
  // An origin other than zero, so that a call which reset it would be noticed below.
  platform::SetViewportOrgEx(dc, 3, 4, nullptr);
  platform::HFont f = Create_Render_Font(dc, nullptr, 9, 0, 0);
  // Removed at once, so that later tests see the default resolution.
  unsetenv("KVX_SCREEN_DPI");
  platform::LogFont lf;
  ASSERT_TRUE(platform::GetFontRequest(f, lf));
  EXPECT_EQ(lf.height, -15);  // 9 * 120 / 72
  EXPECT_EQ(lf.face_name[0], '\0');
  EXPECT_EQ(platform::GetGraphicsMode(dc), platform::kGmCompatible);
  platform::Point org;
  platform::GetViewportOrgEx(dc, &org);
  EXPECT_EQ(org.x, 3);
  EXPECT_EQ(org.y, 4);
  platform::DeleteObject(f);
  platform::DeleteDC(dc);
}

TEST(TextRaster, MonoBitmapIsFilled) {
  platform::HBitmap bm = Create_Mono_Bitmap(20, 3, 0xA5);
  ASSERT_NE(bm, nullptr);
  platform::BitmapDesc desc;
  ASSERT_TRUE(platform::GetBitmapDesc(bm, desc));
  EXPECT_EQ(desc.bits_pixel, 1);
  EXPECT_EQ(desc.width, 20);
  EXPECT_EQ(desc.height, 3);
  std::vector<uint8_t> bits(9);
  EXPECT_EQ(platform::GetBitmapBits(bm, bits.size(), bits.data()), 9u);
  EXPECT_EQ(bits, std::vector<uint8_t>(9, 0xA5));
  platform::DeleteObject(bm);
  EXPECT_EQ(Create_Mono_Bitmap(0, 3, 0xFF), nullptr);
}

TEST(TextRaster, TextIsCroppedToItsInk) {
  // Taken before any object is made. The loop deletes its own font and context, so a difference at
  // the end points to the renderer.
  size_t handles = platform::GdiHandleCount();
  for (int turned : {0, 1}) {
    SCOPED_TRACE(turned);
    Ink ink = Render("Confidential", 24, turned);
    ASSERT_GT(ink.w, 0);
    ASSERT_GT(ink.h, 0);
    ASSERT_EQ(ink.px.size(), static_cast<size_t>(ink.w) * ink.h);
    for (uint8_t v : ink.px) ASSERT_LE(v, 1);
    // Every edge of the crop touches ink.
    EXPECT_GT(ink.RowInk(0), 0);
    EXPECT_GT(ink.RowInk(ink.h - 1), 0);
    EXPECT_GT(ink.ColInk(0), 0);
    EXPECT_GT(ink.ColInk(ink.w - 1), 0);

    // The crop lies inside the canvas the extent gives.
    platform::Hdc dc = platform::CreateCompatibleDC(nullptr);
    platform::HFont f = Create_Render_Font(dc, nullptr, 24, 0, turned);
    platform::HGdiObj old = platform::SelectObject(dc, f);
    platform::Size ext;
    platform::GetTextExtentPoint32(dc, "Confidential", 12, &ext);
    // The old font goes back first, since a font should not be deleted while a context has it
    // selected.
    platform::SelectObject(dc, old);
    platform::DeleteObject(f);
    platform::DeleteDC(dc);
    TextCanvas canvas = TextCanvasForExtent(ext.cx, ext.cy, turned);
    EXPECT_LE(ink.w, canvas.width);
    EXPECT_LE(ink.h, canvas.height);
    if (!turned) {
      EXPECT_GT(ink.w, ext.cx * 3 / 4);
      EXPECT_LT(ink.h, ext.cy + 1);
    } else {
      // Rising from the lower left to the upper right, roughly square.
      double left = ink.MeanRow(0, ink.w / 4), right = ink.MeanRow(ink.w * 3 / 4, ink.w);
      // Rows grow downwards, so text that rises to the right has the larger mean row on its left
      // side.
      EXPECT_GT(left, right + ink.h / 3);
      EXPECT_NEAR(ink.w, ink.h, ext.cy);
      // At 45 degrees a length covers 0.7071 of itself on each axis. The height of the letters
      // adds to that, hence a tolerance of one line height.
      EXPECT_NEAR(ink.w, ext.cx * 0.7071, ext.cy);
    }
  }
  EXPECT_EQ(platform::GdiHandleCount(), handles);  // font, bitmap and context released
}

TEST(TextRaster, KoreanTextInTheSystemCodePageHasInk) {
  // The bytes below are two-byte characters of code page 949 and mean Korean only while this is
  // set.
  setenv("KVX_CODEPAGE", "949", 1);
  Ink ink = Render("\xC7\xD1\xB1\xDB \xB9\xAE\xBC\xAD", 20, 0);  // four syllables
  unsetenv("KVX_CODEPAGE");
  ASSERT_GT(ink.w, 40);
  int n = 0;
  // Pixels are 0 or 1, so the sum is the number of ink pixels.
  for (uint8_t v : ink.px) n += v;
  EXPECT_GT(n, 100);
}

TEST(TextRaster, CanvasWithoutInkOrTooLarge) {
  // Blanks measure but leave no ink: the whole canvas comes back empty.
  Ink blank = Render("    ", 20, 0);
  ASSERT_GT(blank.w, 0);
  EXPECT_EQ(blank.w % 32, 0);
  for (uint8_t v : blank.px) ASSERT_EQ(v, 0);
  // Turned, an empty text still has a canvas, 0 + 90 rounded up to 96; level, its width is 0 and
  // nothing comes back.
  Ink turned_empty = Render("", 20, 1);
  EXPECT_EQ(turned_empty.w, 96);
  EXPECT_EQ(turned_empty.h, 96);

  // No area, or a canvas beyond the limit: an empty result.
  Ink empty = Render("", 20, 0);
  EXPECT_EQ(empty.w, 0);
  EXPECT_EQ(empty.h, 0);
  EXPECT_TRUE(empty.px.empty());
  std::string huge(3000, 'W');
  Ink big = Render(huge.c_str(), 72, 1);
  EXPECT_EQ(big.w, 0);
  EXPECT_EQ(big.h, 0);
  EXPECT_TRUE(big.px.empty());
  // Start values other than zero show that a null text resets the width.
  int32_t w = 5, h = 5;
  EXPECT_TRUE(Render_Text_Bitmap(nullptr, w, h, 10, 0).empty());
  EXPECT_EQ(w, 0);
}
