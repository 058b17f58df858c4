// Bitmaps, device contexts, blits, fills and lines of the drawing stand-in.
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/gdi_canvas.h"

using namespace platform;
using gditest::Canvas;

TEST(GdiBitmaps, DibSectionRowsFollowTheHeader) {
  struct Case {
    uint16_t bits;
    int32_t height;  // negative: top-down
    int32_t stride;
  };
  const Case cases[] = {{24, 3, 12}, {24, -3, 12}, {32, 3, 12}, {1, -3, 4}, {1, 3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, height " << c.height);
    BitmapInfo info;
    info.header.width = 3;
    info.header.height = c.height;
    info.header.bit_count = c.bits;
    info.colors[0] = RgbQuad{0, 0, 0, 0};
    info.colors[1] = RgbQuad{255, 255, 255, 0};
    void* bits = nullptr;
    HBitmap bm = CreateDIBSection(nullptr, &info, kDibRgbColors, &bits, 0, 0);
    ASSERT_NE(bm, nullptr);
    BitmapDesc desc;
    ASSERT_TRUE(GetBitmapDesc(bm, desc));
    EXPECT_EQ(desc.stride, c.stride);
    EXPECT_EQ(desc.bits, bits);
    EXPECT_TRUE(desc.dib_section);
    const uint8_t* mem = static_cast<const uint8_t*>(bits);
    EXPECT_EQ(mem[0], 0);  // zero-filled

    // Pixel (0, 0) is the top-left corner: the first memory row of a
    // top-down bitmap, the last of a bottom-up one.
    Hdc dc = CreateCompatibleDC(nullptr);
    HGdiObj old = SelectObject(dc, bm);
    ASSERT_NE(old, nullptr);
    SetPixel(dc, 0, 0, Rgb(255, 255, 255));
    size_t top_row = c.height < 0 ? 0 : static_cast<size_t>(c.stride) * 2;
    if (c.bits == 1) {
      EXPECT_EQ(mem[top_row], 0x80);
    } else {
      EXPECT_EQ(mem[top_row], 255);
      EXPECT_EQ(mem[top_row + 2], 255);
    }
    EXPECT_EQ(GetPixel(dc, 0, 0), Rgb(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 1, 0), Rgb(0, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
  }
}

TEST(GdiBitmaps, DeviceBitmapsArePackedTopDownRows) {
  // 12 pixels: rows of 2 bytes, no padding.
  const uint8_t rows[] = {0xF0, 0x30, 0x0F, 0xC0};
  HBitmap bm = CreateBitmap(12, 2, 1, 1, rows);
  ASSERT_NE(bm, nullptr);
  uint8_t out[4] = {};
  EXPECT_EQ(GetBitmapBits(bm, sizeof out, out), 4u);
  EXPECT_EQ(std::memcmp(out, rows, 4), 0);
  Hdc dc = CreateCompatibleDC(nullptr);
  HGdiObj old = SelectObject(dc, bm);
  EXPECT_EQ(GetPixel(dc, 0, 0), Rgb(255, 255, 255));  // bit 1 is white
  EXPECT_EQ(GetPixel(dc, 4, 0), Rgb(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 11, 1), Rgb(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 12, 0), kClrInvalid);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bm);

  struct Bad {
    int32_t w, h;
    uint32_t planes, bits;
  };
  for (Bad b : {Bad{0, 5, 1, 1}, Bad{5, -1, 1, 1}, Bad{5, 5, 2, 1}, Bad{5, 5, 1, 8},
                Bad{1 << 20, 1 << 20, 1, 32}})
    EXPECT_EQ(CreateBitmap(b.w, b.h, b.planes, b.bits, nullptr), nullptr) << b.w << "x" << b.h;
}

TEST(GdiBitmaps, CompatibleBitmapTakesTheFormatOfTheContext) {
  Hdc screen = GetScreenDC();
  Hdc mem = CreateCompatibleDC(screen);
  BitmapDesc desc;
  HBitmap a = CreateCompatibleBitmap(screen, 4, 4);
  ASSERT_TRUE(GetBitmapDesc(a, desc));
  EXPECT_EQ(desc.bits_pixel, 32);
  HBitmap b = CreateCompatibleBitmap(mem, 4, 4);  // a fresh memory context is one-bit
  ASSERT_TRUE(GetBitmapDesc(b, desc));
  EXPECT_EQ(desc.bits_pixel, 1);
  HGdiObj old = SelectObject(mem, a);
  HBitmap c = CreateCompatibleBitmap(mem, 4, 4);
  ASSERT_TRUE(GetBitmapDesc(c, desc));
  EXPECT_EQ(desc.bits_pixel, 32);
  EXPECT_EQ(SelectObject(screen, b), nullptr);  // nothing is selected into the screen
  SelectObject(mem, old);
  for (HGdiObj o : {a, b, c}) DeleteObject(o);
  DeleteDC(mem);
  ReleaseScreenDC(screen);
}

TEST(GdiObjects, HandlesAreCheckedAndDeletionWaitsForTheContext) {
  size_t before = GdiHandleCount();
  Hdc dc = CreateCompatibleDC(nullptr);
  HBitmap bm = CreateBitmap(8, 1, 1, 1, nullptr);
  HGdiObj own = SelectObject(dc, bm);
  ASSERT_NE(own, nullptr);

  // A bitmap is selected into one context at a time.
  Hdc other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, bm), nullptr);

  // Deleted while selected: the handle is dead, the pixels stay usable.
  EXPECT_TRUE(DeleteObject(bm));
  EXPECT_EQ(GetObjectKind(bm), GdiKind::kNone);
  EXPECT_FALSE(DeleteObject(bm));
  EXPECT_NE(SetPixel(dc, 3, 0, Rgb(255, 255, 255)), kClrInvalid);
  EXPECT_EQ(GetPixel(dc, 3, 0), Rgb(255, 255, 255));
  SelectObject(dc, own);

  // Stock objects survive deletion; bad handles are refused everywhere.
  HGdiObj white = GetStockObject(kWhiteBrush);
  EXPECT_TRUE(DeleteObject(white));
  EXPECT_EQ(GetObjectKind(white), GdiKind::kBrush);
  Hdc bogus = reinterpret_cast<Hdc>(static_cast<uintptr_t>(0x7FFF0));
  EXPECT_EQ(SelectObject(bogus, white), nullptr);
  EXPECT_FALSE(FillRect(bogus, Rect{0, 0, 1, 1}, white));
  EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, bogus, 0, 0, kSrcCopy));
  EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGdiObj>(static_cast<uintptr_t>(0x7FFF4))), nullptr);

  DeleteDC(other);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(GdiHandleCount(), before);
}

TEST(GdiContexts, SaveAndRestoreBringBackTheState) {
  Canvas cv(8, 8, 24);
  HBrush red = CreateSolidBrush(Rgb(255, 0, 0));
  HGdiObj first_brush = GetCurrentObject(cv.dc, GdiKind::kBrush);
  int level = SaveDC(cv.dc);
  EXPECT_EQ(level, 1);
  SelectObject(cv.dc, red);
  SetTextColor(cv.dc, Rgb(1, 2, 3));
  SetBkMode(cv.dc, kTransparent);
  SetGraphicsMode(cv.dc, kGmAdvanced);
  SetViewportOrgEx(cv.dc, 5, 6, nullptr);
  IntersectClipRect(cv.dc, 0, 0, 1, 1);
  EXPECT_EQ(SaveDC(cv.dc), 2);
  SetTextColor(cv.dc, Rgb(9, 9, 9));
  ASSERT_TRUE(RestoreDC(cv.dc, level));
  EXPECT_EQ(GetCurrentObject(cv.dc, GdiKind::kBrush), first_brush);
  EXPECT_EQ(GetTextColor(cv.dc), Rgb(0, 0, 0));
  EXPECT_EQ(GetBkMode(cv.dc), kOpaque);
  EXPECT_EQ(GetGraphicsMode(cv.dc), kGmCompatible);
  Point org;
  GetViewportOrgEx(cv.dc, &org);
  EXPECT_EQ(org.x, 0);
  Rect box;
  EXPECT_EQ(GetClipBox(cv.dc, &box), kSimpleRegion);
  EXPECT_EQ(box.right, 8);
  EXPECT_FALSE(RestoreDC(cv.dc, -1));  // nothing saved any more
  EXPECT_EQ(GetCurrentObject(cv.dc, GdiKind::kBitmap), cv.bitmap);
  DeleteObject(red);
}

TEST(GdiContexts, ScreenResolutionComesFromTheSetting) {
  Hdc screen = GetScreenDC();
  Hdc mem = CreateCompatibleDC(screen);
  EXPECT_EQ(GetDeviceCaps(mem, kLogPixelsY), 96);
  setenv("KVX_SCREEN_DPI", "120", 1);
  EXPECT_EQ(GetDeviceCaps(screen, kLogPixelsX), 120);
  EXPECT_EQ(GetDeviceCaps(mem, kLogPixelsY), 120);
  setenv("KVX_SCREEN_DPI", "nonsense", 1);
  EXPECT_EQ(GetDeviceCaps(mem, kLogPixelsY), 96);
  unsetenv("KVX_SCREEN_DPI");
  EXPECT_EQ(GetDeviceCaps(screen, kTechnology), kDtRasDisplay);
  DeleteDC(mem);
  ReleaseScreenDC(screen);
}

TEST(GdiContexts, OriginsAndClipMoveAndLimitDrawing) {
  Canvas cv(10, 10, 24, Rgb(255, 255, 255));
  HBrush black = static_cast<HBrush>(GetStockObject(kBlackBrush));
  // Logical (5, 5) lands on device (2, 3).
  SetWindowOrgEx(cv.dc, 5, 5, nullptr);
  SetViewportOrgEx(cv.dc, 2, 3, nullptr);
  FillRect(cv.dc, Rect{5, 5, 7, 6}, black);
  Rect box;
  GetClipBox(cv.dc, &box);
  EXPECT_EQ(box.left, 3);  // device 0 in logical units
  EXPECT_EQ(box.top, 2);
  SetWindowOrgEx(cv.dc, 0, 0, nullptr);
  SetViewportOrgEx(cv.dc, 0, 0, nullptr);
  EXPECT_EQ(cv.Dark(Rect{0, 0, 10, 10}), 2);
  EXPECT_TRUE(cv.IsDark(2, 3) && cv.IsDark(3, 3));

  // Clip in logical units; drawing outside it does nothing.
  EXPECT_EQ(IntersectClipRect(cv.dc, 6, 6, 8, 8), kSimpleRegion);
  FillRect(cv.dc, Rect{0, 0, 10, 10}, black);
  EXPECT_EQ(GetPixel(cv.dc, 0, 0), kClrInvalid);  // reading is clipped too
  EXPECT_EQ(IntersectClipRect(cv.dc, 0, 0, 2, 2), kNullRegion);
  SelectClipRgn(cv.dc, nullptr);
  EXPECT_EQ(cv.Dark(Rect{0, 0, 10, 10}), 2 + 4);
  HRgn rgn = CreateRectRgn(0, 9, 10, 10);
  EXPECT_EQ(SelectClipRgn(cv.dc, rgn), kSimpleRegion);
  FillRect(cv.dc, Rect{0, 0, 10, 10}, black);
  EXPECT_EQ(cv.Dark(Rect{0, 9, 10, 10}), 10);
  DeleteObject(rgn);
}

TEST(GdiBlits, MaskAndColourBlitMakeTransparentDrawing) {
  // A 4x1 image whose middle two pixels are the transparent magenta.
  const ColorRef magenta = Rgb(255, 0, 255);
  Canvas image(4, 1, 24);
  SetPixel(image.dc, 0, 0, Rgb(10, 20, 30));
  SetPixel(image.dc, 1, 0, magenta);
  SetPixel(image.dc, 2, 0, magenta);
  SetPixel(image.dc, 3, 0, Rgb(40, 50, 60));

  // Colour to one bit: the source background colour gives 1.
  Hdc mask_dc = CreateCompatibleDC(nullptr);
  HBitmap mask = CreateBitmap(4, 1, 1, 1, nullptr);
  HGdiObj old_mask = SelectObject(mask_dc, mask);
  SetBkColor(image.dc, magenta);
  ASSERT_TRUE(BitBlt(mask_dc, 0, 0, 4, 1, image.dc, 0, 0, kSrcCopy));
  uint8_t bits = 0;
  GetBitmapBits(mask, 1, &bits);
  EXPECT_EQ(bits & 0xF0, 0x60);

  // Transparent pixels of the image turn black: mask 1 onto colour with
  // text white and background black, ANDed.
  SetTextColor(image.dc, Rgb(255, 255, 255));
  SetBkColor(image.dc, Rgb(0, 0, 0));
  BitBlt(image.dc, 0, 0, 4, 1, mask_dc, 0, 0, kSrcAnd);
  EXPECT_EQ(GetPixel(image.dc, 1, 0), Rgb(0, 0, 0));
  EXPECT_EQ(GetPixel(image.dc, 0, 0), Rgb(10, 20, 30));

  // Drawing: AND the mask (mask 0 -> text black, 1 -> background white), OR
  // the image; the destination shows through where the image was magenta.
  Canvas dest(4, 1, 32);
  HBrush green = CreateSolidBrush(Rgb(0, 200, 0));
  FillRect(dest.dc, Rect{0, 0, 4, 1}, green);
  BitBlt(dest.dc, 0, 0, 4, 1, mask_dc, 0, 0, kSrcAnd);
  BitBlt(dest.dc, 0, 0, 4, 1, image.dc, 0, 0, kSrcPaint);
  EXPECT_EQ(GetPixel(dest.dc, 0, 0), Rgb(10, 20, 30));
  EXPECT_EQ(GetPixel(dest.dc, 1, 0), Rgb(0, 200, 0));
  EXPECT_EQ(GetPixel(dest.dc, 2, 0), Rgb(0, 200, 0));
  EXPECT_EQ(GetPixel(dest.dc, 3, 0), Rgb(40, 50, 60));

  SelectObject(mask_dc, old_mask);
  DeleteObject(mask);
  DeleteDC(mask_dc);
  DeleteObject(green);
}

TEST(GdiBlits, StretchCopiesNearestPixels) {
  Canvas src(2, 2, 24);
  SetPixel(src.dc, 0, 0, Rgb(255, 0, 0));
  SetPixel(src.dc, 1, 1, Rgb(0, 0, 255));
  Canvas dst(5, 4, 24);
  ASSERT_TRUE(StretchBlt(dst.dc, 1, 0, 4, 4, src.dc, 0, 0, 2, 2, kSrcCopy));
  EXPECT_EQ(GetPixel(dst.dc, 1, 0), Rgb(255, 0, 0));
  EXPECT_EQ(GetPixel(dst.dc, 2, 1), Rgb(255, 0, 0));
  EXPECT_EQ(GetPixel(dst.dc, 3, 1), Rgb(0, 0, 0));
  EXPECT_EQ(GetPixel(dst.dc, 4, 3), Rgb(0, 0, 255));
  EXPECT_EQ(GetPixel(dst.dc, 0, 0), Rgb(0, 0, 0));  // outside the target

  // Shrinking, and a source rectangle partly off the source.
  Canvas small(1, 1, 24);
  StretchBlt(small.dc, 0, 0, 1, 1, dst.dc, 1, 0, 4, 4, kSrcCopy);
  EXPECT_EQ(GetPixel(small.dc, 0, 0), Rgb(255, 0, 0));
  EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 5, 4, src.dc, 1, 1, kSrcCopy));
  EXPECT_EQ(GetPixel(dst.dc, 0, 0), Rgb(0, 0, 255));
  EXPECT_EQ(GetPixel(dst.dc, 1, 0), Rgb(255, 0, 0));  // off the source: unchanged
}

TEST(GdiBlits, RasterOperationsCombineTheirInputs) {
  struct Case {
    uint32_t rop;
    ColorRef expect;
  };
  // Destination 0x0F0F0F, source 0x333333, brush 0x550055 (red, green, blue).
  const Case cases[] = {
      {kSrcCopy, Rgb(0x33, 0x33, 0x33)},    {kSrcAnd, Rgb(0x03, 0x03, 0x03)},
      {kSrcPaint, Rgb(0x3F, 0x3F, 0x3F)},   {kSrcInvert, Rgb(0x3C, 0x3C, 0x3C)},
      {kNotSrcCopy, Rgb(0xCC, 0xCC, 0xCC)}, {kPatCopy, Rgb(0x55, 0x00, 0x55)},
      {kPatInvert, Rgb(0x5A, 0x0F, 0x5A)},  {kDstInvert, Rgb(0xF0, 0xF0, 0xF0)},
      {kBlackness, Rgb(0, 0, 0)},           {kWhiteness, Rgb(255, 255, 255)},
      {kMergePaint, Rgb(0xCF, 0xCF, 0xCF)}, {kSrcErase, Rgb(0x30, 0x30, 0x30)},
  };
  Canvas src(1, 1, 24);
  SetPixel(src.dc, 0, 0, Rgb(0x33, 0x33, 0x33));
  HBrush brush = CreateSolidBrush(Rgb(0x55, 0x00, 0x55));
  for (const Case& c : cases) {
    Canvas dst(1, 1, 32);
    SetPixel(dst.dc, 0, 0, Rgb(0x0F, 0x0F, 0x0F));
    HGdiObj old = SelectObject(dst.dc, brush);
    EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop));
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), c.expect) << std::hex << c.rop;
    SelectObject(dst.dc, old);
  }
  DeleteObject(brush);
}

TEST(GdiDrawing, FramesRectanglesLinesAndFocus) {
  Canvas cv(8, 8, 24, Rgb(255, 255, 255));
  HBrush black = static_cast<HBrush>(GetStockObject(kBlackBrush));
  FrameRect(cv.dc, Rect{1, 1, 5, 4}, black);
  EXPECT_EQ(cv.Dark(Rect{0, 0, 8, 8}), 10);  // 4 + 4 + 1 + 1
  EXPECT_FALSE(cv.IsDark(2, 2));

  // Rectangle: pen outline, brush inside.
  Canvas r(8, 8, 24, Rgb(255, 255, 255));
  HBrush grey = CreateSolidBrush(Rgb(128, 128, 128));
  HGdiObj old = SelectObject(r.dc, grey);
  Rectangle(r.dc, 0, 0, 4, 4);
  EXPECT_EQ(GetPixel(r.dc, 0, 0), Rgb(0, 0, 0));
  EXPECT_EQ(GetPixel(r.dc, 3, 3), Rgb(0, 0, 0));
  EXPECT_EQ(GetPixel(r.dc, 1, 2), Rgb(128, 128, 128));
  EXPECT_EQ(GetPixel(r.dc, 4, 4), Rgb(255, 255, 255));
  SelectObject(r.dc, old);
  DeleteObject(grey);

  // Lines stop before their end point; a dotted pen skips every other pixel.
  Canvas l(8, 8, 24, Rgb(255, 255, 255));
  MoveToEx(l.dc, 0, 0, nullptr);
  LineTo(l.dc, 4, 0);
  LineTo(l.dc, 4, 4);
  EXPECT_EQ(l.Dark(Rect{0, 0, 8, 1}), 5);  // x 0..3, then the second line's start
  EXPECT_EQ(l.Dark(Rect{4, 0, 5, 8}), 4);
  EXPECT_FALSE(l.IsDark(4, 4));
  HPen dots = CreatePen(kPsDot, 1, Rgb(0, 0, 0));
  old = SelectObject(l.dc, dots);
  MoveToEx(l.dc, 0, 7, nullptr);
  LineTo(l.dc, 8, 7);
  EXPECT_EQ(l.Dark(Rect{0, 7, 8, 8}), 4);
  SelectObject(l.dc, old);
  DeleteObject(dots);

  // The focus frame inverts, so drawing it twice leaves the picture as it was.
  Canvas f(9, 9, 24, Rgb(255, 255, 255));
  DrawFocusRect(f.dc, Rect{1, 1, 8, 8});
  int dotted = f.Dark(Rect{0, 0, 9, 9});
  EXPECT_GT(dotted, 8);
  EXPECT_LT(dotted, 24);
  EXPECT_FALSE(f.IsDark(4, 4));
  DrawFocusRect(f.dc, Rect{1, 1, 8, 8});
  EXPECT_EQ(f.Dark(Rect{0, 0, 9, 9}), 0);
}

// Lines and frames far beyond the bitmap are clipped before they are walked,
// and leave on it the pixels of the whole walk.
TEST(GdiDrawing, LinesAndFramesAreClippedBeforeTheyAreWalked) {
  Canvas cv(10, 10, 24, Rgb(255, 255, 255));
  const Rect all{0, 0, 10, 10};
  Rectangle(cv.dc, 0, -5, INT32_MAX, -1);  // two billion pixels of outline above the bitmap
  DrawFocusRect(cv.dc, Rect{-2000000000, -2000000000, 2000000000, 2000000000});
  EXPECT_EQ(cv.Dark(all), 0);
  Rectangle(cv.dc, -1000000000, 2, 1000000000, 5);  // its top and bottom edges cross
  EXPECT_EQ(cv.Dark(Rect{0, 2, 10, 3}), 10);
  EXPECT_EQ(cv.Dark(Rect{0, 4, 10, 5}), 10);
  EXPECT_EQ(cv.Dark(all), 20);

  // Slanted, wide and dotted lines from far outside: the pixels a walk from
  // the start gives, computed here the long way on a line within reach.
  auto walk = [](int64_t x0, int64_t y0, int64_t x1, int64_t y1, int width, bool dots) {
    std::set<std::pair<int64_t, int64_t>> px;
    const int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    const int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx + dy, x = x0, y = y0;
    const int half = (width - 1) / 2;
    for (int64_t step = 0; x != x1 || y != y1; ++step) {
      if (!dots || step % 2 == 0)
        for (int oy = -half; oy < width - half; ++oy)
          for (int ox = -half; ox < width - half; ++ox)
            if (x + ox >= 0 && x + ox < 10 && y + oy >= 0 && y + oy < 10)
              px.insert({x + ox, y + oy});
      const int64_t e2 = 2 * err;
      if (e2 >= dy) err += dy, x += sx;
      if (e2 <= dx) err += dx, y += sy;
    }
    return px;
  };
  const int32_t lines[][4] = {{-3000, -2000, 9, 9}, {-500, 7, 4000, 2}, {3, -900, 6, 12},
                              {12, 11, -7, -3},     {5, 5, 5, 5},       {-40, 9, 30, -11}};
  for (int width : {1, 3}) {
    for (bool dots : {false, true}) {
      for (const auto& l : lines) {
        SCOPED_TRACE(testing::Message() << l[0] << "," << l[1] << " " << width << dots);
        Canvas c(10, 10, 24, Rgb(255, 255, 255));
        HPen pen = CreatePen(dots ? kPsDot : kPsSolid, width, Rgb(0, 0, 0));
        HGdiObj old = SelectObject(c.dc, pen);
        MoveToEx(c.dc, l[0], l[1], nullptr);
        LineTo(c.dc, l[2], l[3]);
        SelectObject(c.dc, old);
        DeleteObject(pen);
        std::set<std::pair<int64_t, int64_t>> drawn;
        for (int y = 0; y < 10; ++y)
          for (int x = 0; x < 10; ++x)
            if (c.IsDark(x, y)) drawn.insert({x, y});
        EXPECT_EQ(drawn, walk(l[0], l[1], l[2], l[3], width, dots));
      }
    }
  }
}

// Origins near the ends of the 32-bit range: device coordinates are summed
// in 64 bits, so a line from beyond the range keeps its direction.
TEST(GdiContexts, OriginsNearTheRangeEndsDoNotWrap) {
  Canvas cv(10, 10, 24, Rgb(255, 255, 255));
  HBrush black = static_cast<HBrush>(GetStockObject(kBlackBrush));
  SetWindowOrgEx(cv.dc, INT32_MIN + 100, 0, nullptr);
  SetViewportOrgEx(cv.dc, INT32_MIN, 0, nullptr);  // device x = logical x - 100
  MoveToEx(cv.dc, INT32_MIN, 5, nullptr);          // device x = INT32_MIN - 100
  LineTo(cv.dc, 105, 5);
  FillRect(cv.dc, Rect{INT32_MIN, 1, 102, 2}, black);
  SetPixel(cv.dc, 108, 8, Rgb(0, 0, 0));
  Rect box;
  GetClipBox(cv.dc, &box);
  EXPECT_EQ(box.left, 100);
  EXPECT_EQ(box.right, 110);
  SetWindowOrgEx(cv.dc, 0, 0, nullptr);
  SetViewportOrgEx(cv.dc, 0, 0, nullptr);
  EXPECT_EQ(cv.Dark(Rect{0, 5, 5, 6}), 5);  // from the left edge up to the end point
  EXPECT_EQ(cv.Dark(Rect{5, 5, 10, 6}), 0);
  EXPECT_EQ(cv.Dark(Rect{0, 1, 10, 2}), 2);
  EXPECT_TRUE(cv.IsDark(8, 8));
  EXPECT_EQ(cv.Dark(Rect{0, 0, 10, 10}), 8);

  SetViewportOrgEx(cv.dc, INT32_MAX, 0, nullptr);
  SetWindowOrgEx(cv.dc, INT32_MIN, 0, nullptr);  // every logical point lies far right
  Rectangle(cv.dc, INT32_MIN, 0, INT32_MAX, 10);
  GetClipBox(cv.dc, &box);
  EXPECT_EQ(box.left, INT32_MIN);
  SetWindowOrgEx(cv.dc, 0, 0, nullptr);
  SetViewportOrgEx(cv.dc, 0, 0, nullptr);
  EXPECT_EQ(cv.Dark(Rect{0, 0, 10, 10}), 8);
}

TEST(GdiDrawing, DisabledBitmapIsEmbossed) {
  Canvas image(3, 3, 24, Rgb(255, 255, 255));
  SetPixel(image.dc, 1, 1, Rgb(200, 0, 0));
  Canvas cv(5, 5, 24, Rgb(240, 240, 240));
  ASSERT_TRUE(DrawBitmapDisabled(cv.dc, image.bitmap, 0, 0, 3, 3));
  EXPECT_EQ(GetPixel(cv.dc, 1, 1), GetSysColor(kColorBtnShadow));
  EXPECT_EQ(GetPixel(cv.dc, 2, 2), GetSysColor(kColorBtnHighlight));
  EXPECT_EQ(GetPixel(cv.dc, 0, 0), Rgb(240, 240, 240));
}

TEST(GdiMath, MulDivRoundsHalfAwayFromZero) {
  struct Case {
    int32_t a, b, c, expect;
  };
  const Case cases[] = {{10, 96, 72, 13},    {9, 96, 72, 12},   {3, 1, 2, 2},
                        {-3, 1, 2, -2},      {3, -1, 2, -2},    {1, 1, 0, -1},
                        {1 << 30, 8, 2, -1}, {12, 120, 72, 20}, {-10, 96, 72, -13}};
  for (const Case& c : cases)
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expect) << c.a << "*" << c.b << "/" << c.c;
}
