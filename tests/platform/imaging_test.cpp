/*
 * Builds small BMP, JPEG and TIFF files from pictures held in memory, runs them through the image
 * calls and compares the results with the source pictures. The fixture writes the files to a
 * scratch directory, LoadAdjusted loads them and puts their rows top-down, and Matches reads the
 * result through PixelOf. That order matters: PixelOf counts rows from the top, so a bottom-up
 * bitmap compared before its adjustment would be read upside down. The same helpers serve the
 * tests of rectangles, resizing, page replacement and gamma, and the last two tests feed cut and
 * altered files to the loaders.
 */
#include "platform/imaging/imaging.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/bytes.h"
#include "tests/support/picture_files.h"
#include "tests/support/scratch.h"

using namespace platform;
using testsupport::BmpLayout;
using testsupport::Rgb;
using testsupport::TestPicture;
using testsupport::TiffKind;
using testsupport::TiffPageSpec;

namespace {

// Colours whose channels are 0 or 255 only, so every layout stores them
// exactly.
const std::vector<Rgb> kPrimaries = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                     {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}};
// Four evenly spaced levels with equal channels. A palette made of them loads at its own depth as
// 8-bit grey instead of 24-bit colour.
const std::vector<Rgb> kGreys = {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}};
const std::vector<Rgb> kBlackWhite = {{0, 0, 0}, {255, 255, 255}};

// Fills the picture row by row from the top, moving two places along the table for each new row.
// With the eight primaries, rows 0, 1 and 2 start at entries 0, 2 and 4, so swapped rows show;
// pixel (4, 2) takes entry 8 % 8 = 0. The table must not be empty, as its size is the divisor.
TestPicture FromTable(int width, int height, const std::vector<Rgb>& colours) {
  TestPicture p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels.push_back(colours[(x + 2 * y) % colours.size()]);
  return p;
}

// A pixel of a top-down bitmap in red, green, blue.
Rgb PixelOf(const ImgBitmap& b, int x, int y) {
  // Steps by the stored line length and not by the width, since rows carry padding. The cast makes
  // the product a size_t before it can overflow an int.
  const uint8_t* row = b.data + static_cast<size_t>(b.bytes_per_line) * y;
  if (b.bits_per_pixel == 1) {
    // The leftmost pixel is the high bit of its byte: x = 10 reads byte 1 with mask 0x80 >> 2 =
    // 0x20. A set bit is white.
    const uint8_t v = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
    return {v, v, v};
  }
  if (b.bits_per_pixel == 8) return {row[x], row[x], row[x]};
  // Everything that is not 1 or 8 bits is read as three bytes per pixel, and any order other than
  // BGR as RGB.
  const uint8_t* p = row + x * 3;
  if (b.colour_order == kImgOrderBgr) return {p[2], p[1], p[0]};
  return {p[0], p[1], p[2]};
}

// Compares the bitmap with the picture's rectangle at (left, top), within a
// tolerance per channel.
::testing::AssertionResult Matches(const ImgBitmap& b, const TestPicture& p, int left = 0,
                                   int top = 0, int tolerance = 0) {
  // The bitmap's own size bounds the loops, so a wrong size is not reported here; tests that care
  // compare width and height themselves. The picture must cover the whole rectangle starting at
  // (left, top).
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      // Bitmap coordinates start at its own corner, while the picture is read at the offset. Pixel
      // (0, 0) of a rectangle loaded at (6, 0) is compared with picture pixel (6, 0).
      const Rgb got = PixelOf(b, x, y), want = p.at(left + x, top + y);
      for (int c = 0; c < 3; ++c)
        if (std::abs(got[c] - want[c]) > tolerance)
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") channel " << c
                                               << ": " << int(got[c]) << " for " << int(want[c]);
    }
  return ::testing::AssertionSuccess();
}

// Loads, then applies the adjustment the programs apply.
int LoadAdjusted(const std::string& path, ImgBitmap& b, int bits, int order,
                 const ImgLoadOptions* options = nullptr) {
  // A result of 1 or more counts as loaded. It is returned unchanged after the adjustment, whose
  // own result is checked separately in BmpLayoutsLoadAsTheirPixels.
  const int r = ImgLoadPage(path.c_str(), &b, bits, order, options);
  if (r >= 1 && b.state & kImgStateAdjust) {
    // Clearing the state marks the adjustment as done; callers check for 0 afterwards.
    b.state = 0;
    ImgAdjustBitmap(&b);
  }
  return r;
}

// The defaults go in first so that the page number set after them stands. Pages count from 1.
ImgLoadOptions Page(int n) {
  ImgLoadOptions o;
  ImgDefaultLoadOptions(&o);
  o.page_number = n;
  return o;
}

// GoogleTest builds a new fixture object, and so a new ScratchDir, for each test. Put and Tiff
// return the full path for the load calls. Loops reuse one name, such as p.bmp or bad, so each
// case replaces the file of the case before it.
class Imaging : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_.file(name);
    testsupport::WriteFile(path, bytes);
    return path;
  }
  std::string Tiff(const std::string& name, const std::vector<TiffPageSpec>& pages) {
    const std::string path = dir_.file(name);
    testsupport::WriteTiff(path, pages);
    return path;
  }
  // Bi-level 13 x 5, grey 6 x 4, colour 7 x 3.
  std::string ThreePageTiff(const std::string& name) {
    // The pages differ in size, depth and kind, so a call that picks the wrong page cannot pass by
    // chance.
    return Tiff(name, {{testsupport::PatternPicture(13, 5), TiffKind::kBilevel},
                       {FromTable(6, 4, kGreys), TiffKind::kGrey},
                       {testsupport::GradientPicture(7, 3), TiffKind::kColour}});
  }

  testsupport::ScratchDir dir_{"imaging"};
};

// One file layout with the picture stored in it. Only the load at own depth needs expected values
// here, because a load at 24 bits must give the depth and order that were asked for.
struct BmpCase {
  const char* name;
  BmpLayout layout;
  TestPicture picture;
  // Depth given by a load with kImgOwnDepth, which can differ from the depth in the file: 16-bit
  // and 32-bit files give 24.
  int own_bits;
  int own_order;  // -1: as asked
};

TEST_F(Imaging, BmpLayoutsLoadAsTheirPixels) {
  // Five pixels of three bytes make 15 bytes, padded to 16, so a reader that ignores row padding
  // shifts the second row. The 13-pixel pattern below ends in the middle of a byte for the same
  // purpose at 1 bit.
  const TestPicture gradient = testsupport::GradientPicture(5, 3);
  const TestPicture primaries = FromTable(5, 3, kPrimaries);
  const TestPicture greys = FromTable(5, 3, kGreys);
  const TestPicture pattern = testsupport::PatternPicture(13, 3);
  // The palette's contents decide the own depth, not just its index size: 8-bit indexes into
  // colours give 24 bits, and 8-bit indexes into greys give 8. Grey results report kImgOrderGrey
  // even though BGR was asked for.
  const std::vector<BmpCase> cases = {
      {"24-bit bottom-up", {.bits = 24}, gradient, 24, -1},
      {"24-bit top-down", {.bits = 24, .top_down = true}, gradient, 24, -1},
      {"32-bit", {.bits = 32}, gradient, 24, -1},
      {"32-bit masks", {.bits = 32, .bit_fields = true}, gradient, 24, -1},
      {"16-bit", {.bits = 16}, primaries, 24, -1},
      {"16-bit masks", {.bits = 16, .bit_fields = true}, primaries, 24, -1},
      {"8-bit colours", {.bits = 8, .palette = kPrimaries}, primaries, 24, -1},
      {"4-bit colours", {.bits = 4, .palette = kPrimaries}, primaries, 24, -1},
      {"8-bit greys", {.bits = 8, .palette = kGreys}, greys, 8, kImgOrderGrey},
      {"1-bit", {.bits = 1, .palette = kBlackWhite}, pattern, 1, kImgOrderGrey},
      {"core header 24-bit", {.bits = 24, .core_header = true}, gradient, 24, -1},
      {"core header 8-bit",
       {.bits = 8, .core_header = true, .palette = kPrimaries},
       primaries,
       24,
       -1},
  };
  for (const BmpCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Put("p.bmp", testsupport::MakeBmp(c.picture, c.layout));
    // Loading in both orders shows a swap of red and blue that one order alone could hide.
    for (int order : {kImgOrderRgb, kImgOrderBgr}) {
      ImgBitmap b;
      ASSERT_EQ(ImgLoadPage(path.c_str(), &b, 24, order, nullptr), kImgSuccess);
      EXPECT_EQ(b.width, c.picture.width);
      EXPECT_EQ(b.height, c.picture.height);
      EXPECT_EQ(b.bits_per_pixel, 24);
      EXPECT_EQ(b.colour_order, order);
      // Lines are padded to a multiple of four bytes: 13 pixels at 24 bits take 39 bytes and so at
      // least 40 per line.
      EXPECT_EQ(b.bytes_per_line % 4, 0);
      EXPECT_GE(b.bytes_per_line, b.width * 3);
      // Bottom-up files keep their row order until the adjustment.
      const bool bottom_up = !c.layout.top_down;
      EXPECT_EQ(b.row_order, bottom_up ? kImgRowsBottomUp : kImgRowsTopDown);
      // The state must be exactly the adjust flag or exactly zero; other bits would fail the test
      // as well.
      EXPECT_EQ(b.state, bottom_up ? kImgStateAdjust : 0u);
      b.state = 0;
      // The adjustment also runs on bitmaps that are top-down already, where it must succeed and
      // leave the rows in place.
      EXPECT_EQ(ImgAdjustBitmap(&b), kImgSuccess);
      EXPECT_EQ(b.row_order, kImgRowsTopDown);
      EXPECT_TRUE(Matches(b, c.picture));
      ImgFreeBitmap(&b);
    }
    ImgBitmap own;
    ASSERT_EQ(LoadAdjusted(path, own, kImgOwnDepth, kImgOrderBgr), kImgSuccess);
    EXPECT_EQ(own.bits_per_pixel, c.own_bits);
    EXPECT_EQ(own.colour_order, c.own_order < 0 ? kImgOrderBgr : c.own_order);
    EXPECT_TRUE(Matches(own, c.picture));
    ImgFreeBitmap(&own);
  }
}

TEST_F(Imaging, FileInformation) {
  const std::string bmp =
      Put("g.bmp", testsupport::MakeBmp(FromTable(5, 3, kGreys), {.bits = 8, .palette = kGreys}));
  // The two JPEGs have their sides swapped, 16 x 8 and 8 x 16, so an exchange of width and height
  // shows.
  const std::string jpg =
      Put("c.jpg", testsupport::MakeJpeg(testsupport::GradientPicture(16, 8), false));
  const std::string grey_jpg =
      Put("g.jpg", testsupport::MakeJpeg(testsupport::GradientPicture(8, 16), true));
  const std::string tif = ThreePageTiff("three.tif");

  struct Case {
    std::string path;
    uint32_t flags;
    int page;  // 0: no options
    // Values in the order format, page, width, height, bits per pixel, page count. The count is 0
    // unless kImgInfoTotalPages is set: the same BMP gives 0 without the flag and 1 with it.
    ImgFileInfo want;
  };
  const std::vector<Case> cases = {
      {bmp, 0, 0, {kImgFormatBmp, 1, 5, 3, 8, 0}},
      {bmp, kImgInfoTotalPages, 0, {kImgFormatBmp, 1, 5, 3, 8, 1}},
      {jpg, 0, 0, {kImgFormatJpeg, 1, 16, 8, 24, 0}},
      {grey_jpg, 0, 0, {kImgFormatJpeg, 1, 8, 16, 8, 0}},
      {tif, kImgInfoTotalPages, 0, {kImgFormatTiff, 1, 13, 5, 1, 3}},
      {tif, kImgInfoTotalPages, 2, {kImgFormatTiff, 2, 6, 4, 8, 3}},
      {tif, 0, 3, {kImgFormatTiff, 3, 7, 3, 24, 0}},
      // A page past the last describes the first.
      {tif, kImgInfoTotalPages, 32000, {kImgFormatTiff, 1, 13, 5, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " page " + std::to_string(c.page));
    ImgLoadOptions options = Page(c.page);
    ImgFileInfo info;
    // Null options must describe the first page. The options built for page 0 are therefore not
    // passed at all.
    ASSERT_EQ(ImgGetFileInfo(c.path.c_str(), &info, c.flags, c.page ? &options : nullptr),
              kImgSuccess);
    EXPECT_EQ(info.format, c.want.format);
    EXPECT_EQ(info.page, c.want.page);
    EXPECT_EQ(info.width, c.want.width);
    EXPECT_EQ(info.height, c.want.height);
    EXPECT_EQ(info.bits_per_pixel, c.want.bits_per_pixel);
    EXPECT_EQ(info.page_count, c.want.page_count);
  }
}

TEST_F(Imaging, JpegColourAndGrey) {
  // Smooth, so the coder's losses stay small.
  TestPicture picture = testsupport::GradientPicture(24, 16);
  // A constant blue leaves only red and green to vary over the picture.
  for (Rgb& c : picture.pixels) c[2] = 128;
  const std::string colour = Put("c.jpg", testsupport::MakeJpeg(picture, false, 98));
  const std::string grey = Put("g.jpg", testsupport::MakeJpeg(picture, true, 98));

  ImgBitmap b;
  ASSERT_EQ(LoadAdjusted(colour, b, 24, kImgOrderBgr), kImgSuccess);
  EXPECT_EQ(b.state, 0u);
  // JPEG is lossy, so a channel may be off by up to 12: a stored 128 may come back as anything
  // from 116 to 140.
  EXPECT_TRUE(Matches(b, picture, 0, 0, 12));
  ImgFreeBitmap(&b);

  TestPicture grey_picture = picture;
  // The expected grey level is the picture's red channel, repeated in all three channels.
  for (Rgb& c : grey_picture.pixels) c = {c[0], c[0], c[0]};
  ASSERT_EQ(LoadAdjusted(grey, b, kImgOwnDepth, kImgOrderBgr), kImgSuccess);
  EXPECT_EQ(b.bits_per_pixel, 8);
  EXPECT_EQ(b.colour_order, kImgOrderGrey);
  // A grey JPEG has one component and needs no colour conversion, so the bound is tighter than for
  // the colour file.
  EXPECT_TRUE(Matches(b, grey_picture, 0, 0, 8));
  // This load goes into a bitmap that still holds the 8-bit result, and must replace both its
  // depth and its pixels.
  ASSERT_EQ(LoadAdjusted(grey, b, 24, kImgOrderRgb), kImgSuccess);
  EXPECT_EQ(b.bits_per_pixel, 24);
  EXPECT_TRUE(Matches(b, grey_picture, 0, 0, 8));
  ImgFreeBitmap(&b);
}

TEST_F(Imaging, TiffPagesAtTheirOwnDepthOrAt24Bits) {
  const std::string tif = ThreePageTiff("three.tif");
  const TestPicture pictures[] = {testsupport::PatternPicture(13, 5), FromTable(6, 4, kGreys),
                                  testsupport::GradientPicture(7, 3)};
  // Both tables are indexed by page - 1. The bi-level and grey pages keep grey order although BGR
  // is asked for; only the colour page follows the request.
  const int own_bits[] = {1, 8, 24};
  const int own_order[] = {kImgOrderGrey, kImgOrderGrey, kImgOrderBgr};
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    const ImgLoadOptions options = Page(page);
    ImgBitmap b;
    ASSERT_EQ(LoadAdjusted(tif, b, kImgOwnDepth, kImgOrderBgr, &options), kImgSuccess);
    EXPECT_EQ(b.state, 0u);
    EXPECT_EQ(b.bits_per_pixel, own_bits[page - 1]);
    EXPECT_EQ(b.colour_order, own_order[page - 1]);
    EXPECT_TRUE(Matches(b, pictures[page - 1]));
    // The same page again at 24 bits, into the bitmap already filled: 1-bit and 8-bit pixels must
    // widen to three equal channels.
    ASSERT_EQ(LoadAdjusted(tif, b, 24, kImgOrderRgb, &options), kImgSuccess);
    EXPECT_EQ(b.bits_per_pixel, 24);
    EXPECT_EQ(b.colour_order, kImgOrderRgb);
    EXPECT_TRUE(Matches(b, pictures[page - 1]));
    ImgFreeBitmap(&b);
  }
  // A page large enough to be decoded in several bands.
  const TestPicture large = testsupport::GradientPicture(1100, 1000);
  // At three bytes a pixel, 1100 x 1000 pixels take 3,300,000 bytes. A band put at the wrong row
  // shows as a mismatch at its first pixel that differs.
  const std::string big = Tiff("big.tif", {{large, TiffKind::kColour}});
  ImgBitmap whole;
  ASSERT_EQ(LoadAdjusted(big, whole, 24, kImgOrderBgr), kImgSuccess);
  EXPECT_TRUE(Matches(whole, large));
  ImgFreeBitmap(&whole);

  // Loading is stricter than asking for information: ImgGetFileInfo answers for the first page
  // when the number is too high, while ImgLoadPage refuses and leaves the bitmap without data.
  const ImgLoadOptions past = Page(4);
  ImgBitmap b;
  EXPECT_EQ(ImgLoadPage(tif.c_str(), &b, 24, kImgOrderRgb, &past), kImgInvalidParameter);
  EXPECT_EQ(b.data, nullptr);
  // These two fail on the request alone, as the file is good: 8 bits cannot be asked for with RGB
  // order, nor grey order with 24 bits.
  EXPECT_EQ(ImgLoadPage(tif.c_str(), &b, 8, kImgOrderRgb, nullptr), kImgInvalidParameter);
  EXPECT_EQ(ImgLoadPage(tif.c_str(), &b, 24, kImgOrderGrey, nullptr), kImgInvalidParameter);
}

TEST_F(Imaging, RectanglesOfAPicture) {
  const TestPicture picture = testsupport::GradientPicture(9, 4);
  const std::string bmp = Put("p.bmp", testsupport::MakeBmp(picture, {.bits = 24}));
  const std::string tif = Tiff("p.tif", {{picture, TiffKind::kColour}});
  // Both flags are needed for a load; the last check of this test passes kImgLoadAllocate alone
  // and expects a refusal.
  constexpr uint32_t kFlags = kImgLoadAllocate | kImgLoadStore;

  struct Case {
    int left, top, width, height;
    // The part of the picture that remains after clipping, with its corner in picture coordinates.
    int want_left, want_top, want_width, want_height;
  };
  // In the last case columns 6 to 15 meet a picture 9 wide, leaving 6 to 8, and rows -2 to 7 meet
  // 4 rows, leaving 0 to 3. The result is 3 x 4 at (6, 0), not a 10 x 10 bitmap with a border.
  const Case cases[] = {
      {0, 0, 4, 4, 0, 0, 4, 4},     // left half
      {4, 0, 4, 4, 4, 0, 4, 4},     // right half, odd width's last column dropped
      {2, 1, 3, 2, 2, 1, 3, 2},     // inside, off the bottom rows
      {6, -2, 10, 10, 6, 0, 3, 4},  // clipped to the picture
  };
  // The BMP stores its rows bottom-up, so its loader must count the rectangle's rows from the
  // other end of the file; the TIFF gives the same rectangles for comparison.
  for (const std::string& path : {bmp, tif}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(path + " at " + std::to_string(c.left) + "," + std::to_string(c.top));
      ImgBitmap b;
      ASSERT_EQ(ImgLoadRect(path.c_str(), &b, c.left, c.top, c.width, c.height, 24, kImgOrderBgr,
                            kFlags, nullptr),
                kImgSuccess);
      // Must come before Matches, which counts rows from the top.
      if (b.state & kImgStateAdjust) ImgAdjustBitmap(&b);
      EXPECT_EQ(b.width, c.want_width);
      EXPECT_EQ(b.height, c.want_height);
      EXPECT_TRUE(Matches(b, picture, c.want_left, c.want_top));
      ImgFreeBitmap(&b);
    }
    ImgBitmap b;
    // Column 20 lies right of all 9 columns, so clipping leaves nothing. That is an error and not
    // an empty bitmap.
    EXPECT_EQ(ImgLoadRect(path.c_str(), &b, 20, 0, 4, 4, 24, kImgOrderBgr, kFlags, nullptr),
              kImgInvalidParameter);
    EXPECT_EQ(
        ImgLoadRect(path.c_str(), &b, 0, 0, 4, 4, 24, kImgOrderBgr, kImgLoadAllocate, nullptr),
        kImgInvalidParameter);
    EXPECT_EQ(b.data, nullptr);
  }
}

TEST_F(Imaging, ResizeAveragesOrTakesTheNearestPixel) {
  // 4 x 2 colours: halving averages each 2 x 2 block.
  const TestPicture colours{4,
                            2,
                            {{0, 0, 0},
                             {255, 255, 255},
                             {255, 0, 0},
                             {255, 0, 0},
                             {255, 255, 255},
                             {0, 0, 0},
                             {0, 0, 255},
                             {0, 0, 255}}};
  const std::string bmp = Put("c.bmp", testsupport::MakeBmp(colours, {.bits = 24}));
  ImgBitmap b;
  ASSERT_EQ(LoadAdjusted(bmp, b, 24, kImgOrderBgr), kImgSuccess);
  // The left block is black, white, white, black: 510 / 4 = 127.5 in each channel, rounded up to
  // 128. The right block is two reds over two blues, so red and blue come to 128 and green stays
  // 0.
  ASSERT_EQ(ImgResize(&b, 2, 1, 0), kImgSuccess);
  EXPECT_EQ(b.width, 2);
  EXPECT_EQ(b.height, 1);
  // Two pixels take 6 bytes, padded to 8. The line length must be worked out again for the new
  // width and not kept from the old one.
  EXPECT_EQ(b.bytes_per_line, 8);
  EXPECT_TRUE(Matches(b, TestPicture{2, 1, {{128, 128, 128}, {128, 0, 128}}}));

  // Enlarging repeats pixels.
  ASSERT_EQ(ImgResize(&b, 4, 2, 0), kImgSuccess);
  // Column x comes from source column x / 2, and both rows come from the single source row.
  EXPECT_TRUE(Matches(b, TestPicture{4,
                                     2,
                                     {{128, 128, 128},
                                      {128, 128, 128},
                                      {128, 0, 128},
                                      {128, 0, 128},
                                      {128, 128, 128},
                                      {128, 128, 128},
                                      {128, 0, 128},
                                      {128, 0, 128}}}));
  EXPECT_EQ(ImgResize(&b, 0, 2, 0), kImgInvalidParameter);
  // At three bytes a pixel one such line takes 6,442,450,941 bytes, more than 32 bits can hold.
  // The size must be rejected before a wrapped product leads to a small buffer.
  EXPECT_EQ(ImgResize(&b, INT32_MAX, 2, 0), kImgNoMemory);
  EXPECT_EQ(b.width, 4);  // left as it was
  // The last argument is 0 in the calls that succeed; a value of 1 is refused even with a good
  // size.
  EXPECT_EQ(ImgResize(&b, 2, 2, 1), kImgInvalidParameter);
  ImgFreeBitmap(&b);

  // A 1-bit picture doubled: every pixel becomes a 2 x 2 block.
  const TestPicture pattern = testsupport::PatternPicture(13, 3);
  // By position: 1 bit, three switches off, then the palette. With top_down off the file is
  // bottom-up and needs the adjustment in LoadAdjusted.
  const std::string mono =
      Put("m.bmp", testsupport::MakeBmp(pattern, {1, false, false, false, kBlackWhite}));
  ASSERT_EQ(LoadAdjusted(mono, b, kImgOwnDepth, kImgOrderBgr), kImgSuccess);
  ASSERT_EQ(ImgResize(&b, 26, 6, 0), kImgSuccess);
  // Resizing keeps the 1-bit depth, so no averaged greys can appear.
  EXPECT_EQ(b.bits_per_pixel, 1);
  // Column 25 maps to source column 12, the last one, which also checks the partly used final byte
  // of each line.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 26; ++x) ASSERT_EQ(PixelOf(b, x, y), pattern.at(x / 2, y / 2));
  ImgFreeBitmap(&b);
}

TEST_F(Imaging, SavingReplacesOnePageAndKeepsTheOthers) {
  const std::string tif = ThreePageTiff("work.tif");
  // Loads the three pages at their own depths. The list is overwritten with empty bitmaps first,
  // so bitmaps it already holds must be freed beforehand; the caller frees the new ones.
  auto load_all = [&](const std::string& path, std::vector<ImgBitmap>& out) {
    out.assign(3, ImgBitmap());
    for (int p = 1; p <= 3; ++p) {
      const ImgLoadOptions o = Page(p);
      ASSERT_EQ(LoadAdjusted(path, out[p - 1], kImgOwnDepth, kImgOrderBgr, &o), kImgSuccess);
    }
  };
  // Compares shape and pixels but not line length or padding bytes, which are no part of the
  // picture.
  auto same = [](const ImgBitmap& a, const ImgBitmap& b) {
    if (a.width != b.width || a.height != b.height || a.bits_per_pixel != b.bits_per_pixel ||
        a.colour_order != b.colour_order)
      return false;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x)
        if (PixelOf(a, x, y) != PixelOf(b, x, y)) return false;
    return true;
  };
  std::vector<ImgBitmap> before;
  load_all(tif, before);

  // Every page halved in turn, as the converter does with large pages.
  std::vector<ImgBitmap> halved(3);
  // The rounds build on one another: each one rewrites a page of the file left by the round
  // before, so damage done by an earlier save shows later too.
  for (int p = 1; p <= 3; ++p) {
    SCOPED_TRACE(p);
    const ImgLoadOptions o = Page(p);
    ImgBitmap& b = halved[p - 1];
    ASSERT_EQ(LoadAdjusted(tif, b, kImgOwnDepth, kImgOrderBgr, &o), kImgSuccess);
    // Integer halves: 13 x 5 becomes 6 x 2, 6 x 4 becomes 3 x 2 and 7 x 3 becomes 3 x 1.
    ASSERT_EQ(ImgResize(&b, b.width / 2, b.height / 2, 0), kImgSuccess);
    ImgSaveOptions save;
    ImgDefaultSaveOptions(&save);
    save.flags = kImgSaveReplacePage;
    save.page_number = p;
    // The depth passed is the bitmap's own. A 0 is accepted further down, while 24 for a 1-bit
    // bitmap is refused.
    ASSERT_EQ(ImgSavePage(tif.c_str(), &b, kImgFormatTiff, b.bits_per_pixel, 0, &save),
              kImgSuccess);

    ImgFileInfo info;
    ASSERT_EQ(ImgGetFileInfo(tif.c_str(), &info, kImgInfoTotalPages, nullptr), kImgSuccess);
    EXPECT_EQ(info.page_count, 3);
    std::vector<ImgBitmap> now;
    load_all(tif, now);
    // After round p the pages up to p are the halved ones and the rest are unchanged: with p = 2,
    // pages 1 and 2 are compared with halved and page 3 with before.
    for (int q = 1; q <= 3; ++q)
      EXPECT_TRUE(same(now[q - 1], q <= p ? halved[q - 1] : before[q - 1])) << "page " << q;
    for (auto& n : now) ImgFreeBitmap(&n);
  }

  // Refused saves leave the file as it was.
  const std::vector<uint8_t> bytes = testsupport::ReadFile(tif);
  ImgSaveOptions past;
  past.flags = kImgSaveReplacePage;
  past.page_number = 4;
  EXPECT_EQ(ImgSavePage(tif.c_str(), &halved[0], kImgFormatTiff, 0, 0, &past),
            kImgInvalidParameter);
  EXPECT_EQ(ImgSavePage(tif.c_str(), &halved[0], kImgFormatBmp, 0, 0, nullptr), kImgInvalidFormat);
  EXPECT_EQ(ImgSavePage(tif.c_str(), &halved[0], kImgFormatTiff, 24, 0, nullptr),
            kImgInvalidParameter);
  EXPECT_EQ(testsupport::ReadFile(tif), bytes);

  // Without the replace flag the file holds the one page; a bottom-up bitmap
  // is stored top-down.
  const TestPicture picture = testsupport::GradientPicture(5, 3);
  const std::string bmp = Put("p.bmp", testsupport::MakeBmp(picture, {.bits = 24}));
  ImgBitmap raw;
  // Loaded without LoadAdjusted on purpose, so that the save receives rows in bottom-up order.
  ASSERT_EQ(ImgLoadPage(bmp.c_str(), &raw, 24, kImgOrderRgb, nullptr), kImgSuccess);
  ASSERT_EQ(raw.row_order, kImgRowsBottomUp);
  // Null options mean no replace flag, so the three-page file gives way to a file with this page
  // alone.
  ASSERT_EQ(ImgSavePage(tif.c_str(), &raw, kImgFormatTiff, 0, 0, nullptr), kImgSuccess);
  ImgFileInfo info;
  ASSERT_EQ(ImgGetFileInfo(tif.c_str(), &info, kImgInfoTotalPages, nullptr), kImgSuccess);
  EXPECT_EQ(info.page_count, 1);
  ImgBitmap back;
  ASSERT_EQ(LoadAdjusted(tif, back, 24, kImgOrderRgb), kImgSuccess);
  EXPECT_TRUE(Matches(back, picture));

  for (auto* list : {&before, &halved})
    for (auto& b : *list) ImgFreeBitmap(&b);
  ImgFreeBitmap(&raw);
  ImgFreeBitmap(&back);
}

TEST_F(Imaging, GammaCorrection) {
  const std::vector<Rgb> levels = {{0, 0, 0}, {64, 64, 64}, {128, 128, 128}, {255, 255, 255}};
  // The grey palette makes the file load as 8 bits, so each level can be followed through the
  // correction.
  const TestPicture picture{4, 1, levels};
  const std::string bmp =
      Put("g.bmp", testsupport::MakeBmp(picture, {.bits = 8, .palette = levels}));
  ImgBitmap b;
  ASSERT_EQ(LoadAdjusted(bmp, b, kImgOwnDepth, kImgOrderBgr), kImgSuccess);
  ASSERT_EQ(b.bits_per_pixel, 8);
  EXPECT_EQ(ImgGammaCorrect(&b, 100), kImgSuccess);
  EXPECT_TRUE(Matches(b, picture));
  // 200 stands for a gamma of 2.0, that is 255 * (v / 255) ^ (1 / 2). For 64 this gives 127.7,
  // rounded to 128, and for 128 it gives 180.7, rounded to 181; 0 and 255 stay put. A value of 100
  // changes nothing.
  EXPECT_EQ(ImgGammaCorrect(&b, 200), kImgSuccess);
  EXPECT_TRUE(Matches(
      b, TestPicture{4, 1, {{0, 0, 0}, {128, 128, 128}, {181, 181, 181}, {255, 255, 255}}}));
  EXPECT_EQ(ImgGammaCorrect(&b, 0), kImgInvalidParameter);
  // Freeing resets the fields too, which lets later calls recognise the bitmap as empty and refuse
  // it.
  ImgFreeBitmap(&b);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.width, 0);
  EXPECT_EQ(ImgGammaCorrect(&b, 100), kImgInvalidParameter);
}

TEST_F(Imaging, DamagedFilesGiveAFailureCode) {
  // A line of 6 pixels takes 18 bytes, padded to 20. Cutting 20 bytes below therefore removes
  // exactly one row.
  const std::vector<uint8_t> bmp =
      testsupport::MakeBmp(testsupport::GradientPicture(6, 4), {.bits = 24});
  const std::vector<uint8_t> jpg =
      testsupport::MakeJpeg(testsupport::GradientPicture(16, 16), false);
  const std::vector<uint8_t> tif = testsupport::ReadFile(ThreePageTiff("t.tif"));

  // Overwrites bytes in a copy and keeps the length, so the patch must lie wholly within the file.
  auto patched = [](std::vector<uint8_t> b, size_t at, std::vector<uint8_t> with) {
    std::copy(with.begin(), with.end(), b.begin() + at);
    return b;
  };
  auto cut = [](const std::vector<uint8_t>& b, size_t n) {
    return std::vector<uint8_t>(b.begin(), b.begin() + n);
  };
  // A short value of the first page's directory entry with that tag.
  auto tag_patched = [](std::vector<uint8_t> b, uint16_t tag, uint16_t value) {
    // A TIFF header holds the offset of the first directory at byte 4. The directory starts with a
    // two-byte entry count, followed by entries of 12 bytes.
    const size_t ifd = platform::LoadU32(b.data() + 4);
    for (size_t i = 0, n = platform::LoadU16(b.data() + ifd); i < n; ++i) {
      uint8_t* entry = b.data() + ifd + 2 + 12 * i;
      // An entry begins with its tag and has its value at byte 8. Without a matching tag the copy
      // comes back unchanged.
      if (platform::LoadU16(entry) == tag) platform::StoreU16(entry + 8, value);
    }
    return b;
  };
  // The start-of-frame marker's height and width fields.
  size_t sof = 0;
  // Starts after the two-byte start-of-image marker and stops at the first FF C0. From there, two
  // marker bytes, two length bytes and one precision byte put the height at sof + 5 and the width
  // at sof + 7, high byte first.
  for (size_t i = 2; i + 1 < jpg.size(); ++i)
    if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  ASSERT_NE(sof, 0u);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int want;
  };
  // In a BMP, byte 10 holds the pixel offset, 18 the width, 28 the bits per pixel and 30 the
  // compression. In the JPEG cases EA 60 is 60000 and 2E E0 is 12000. The TIFF product is
  // 4,127,913,473, which turns negative in a signed 32-bit integer and could slip past a check for
  // too large a value.
  const std::vector<Case> cases = {
      {"empty", {}, kImgInvalidFormat},
      {"text", {'h', 'e', 'l', 'l', 'o'}, kImgInvalidFormat},
      {"bitmap header only", cut(bmp, 54), kImgInvalidFormat},
      {"bitmap rows cut", cut(bmp, bmp.size() - 20), kImgInvalidFormat},
      {"bitmap of 7 bits", patched(bmp, 28, {7, 0}), kImgInvalidFormat},
      {"run-length bitmap", patched(bmp, 30, {1, 0, 0, 0}), kImgInvalidFormat},
      {"bitmap 2^31 wide", patched(bmp, 18, {0xFF, 0xFF, 0xFF, 0x7F}), kImgInvalidFormat},
      {"bitmap offset past the end", patched(bmp, 10, {0xFF, 0xFF, 0, 0}), kImgInvalidFormat},
      {"jpeg markers only", cut(jpg, 20), kImgInvalidFormat},
      {"jpeg 60000 x 60000", patched(jpg, sof + 5, {0xEA, 0x60, 0xEA, 0x60}), kImgNoMemory},
      // Within the bitmap limit, but far more pixels than its bytes can hold.
      {"jpeg 12000 x 12000 in a few hundred bytes", patched(jpg, sof + 5, {0x2E, 0xE0, 0x2E, 0xE0}),
       kImgInvalidFormat},
      {"tiff directory past the end", patched(tif, 4, {0xF0, 0xFF, 0xFF, 0x0F}), kImgInvalidFormat},
      {"tiff header only", cut(tif, 8), kImgInvalidFormat},
      // Bits per sample times samples per pixel beyond 31 bits.
      {"tiff of 65281 bits x 63233 samples", tag_patched(tag_patched(tif, 258, 65281), 277, 63233),
       kImgInvalidFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name has no extension, so the format can be told only from the bytes.
    const std::string path = Put("bad", c.bytes);
    ImgBitmap b;
    EXPECT_EQ(ImgLoadPage(path.c_str(), &b, 24, kImgOrderBgr, nullptr), c.want);
    EXPECT_EQ(b.data, nullptr);
    ImgFileInfo info;
    // The 60000 x 60000 JPEG fails for the size of its bitmap and not for its format, so no result
    // is laid down for ImgGetFileInfo in that case.
    if (c.want == kImgInvalidFormat) {
      EXPECT_EQ(ImgGetFileInfo(path.c_str(), &info, kImgInfoTotalPages, nullptr), c.want);
    }
  }
  ImgBitmap b;
  ImgFileInfo info;
  const std::string missing = dir_.file("missing.bmp");
  EXPECT_EQ(ImgLoadPage(missing.c_str(), &b, 24, kImgOrderBgr, nullptr), kImgFileNotFound);
  EXPECT_EQ(ImgGetFileInfo(missing.c_str(), &info, 0, nullptr), kImgFileNotFound);
  // A null path is a wrong argument and is kept apart from a file that does not exist.
  EXPECT_EQ(ImgLoadPage(nullptr, &b, 24, kImgOrderBgr, nullptr), kImgInvalidParameter);
}

// Every cut and a run of flipped bytes of a file of each format: whatever
// the result, no read strays outside the data and a bitmap that loads is
// whole.
TEST_F(Imaging, CutAndFlippedFilesNeverCrash) {
  // These take different decoding paths: palette indexes, 16-bit channel masks, JPEG coding and a
  // TIFF with a chain of three pages.
  const std::vector<std::vector<uint8_t>> files = {
      testsupport::MakeBmp(FromTable(7, 5, kPrimaries), {.bits = 4, .palette = kPrimaries}),
      testsupport::MakeBmp(testsupport::GradientPicture(7, 5), {.bits = 16, .bit_fields = true}),
      testsupport::MakeJpeg(testsupport::GradientPicture(20, 12), false),
      testsupport::ReadFile(ThreePageTiff("t.tif")),
  };
  auto run = [&](const std::vector<uint8_t>& bytes) {
    const std::string path = Put("fuzz", bytes);
    ImgFileInfo info;
    // The result is ignored, since any code is acceptable for damaged input.
    ImgGetFileInfo(path.c_str(), &info, kImgInfoTotalPages, nullptr);
    // Pages 2 and 3 exist only in the TIFF; for the other formats they exercise the page check on
    // damaged data.
    for (int page = 1; page <= 3; ++page) {
      const ImgLoadOptions o = Page(page);
      ImgBitmap b;
      if (ImgLoadPage(path.c_str(), &b, kImgOwnDepth, kImgOrderBgr, &o) >= 1) {
        ASSERT_NE(b.data, nullptr);
        ASSERT_GT(b.width, 0);
        // Touch every byte so a short buffer shows.
        unsigned sum = 0;
        for (size_t i = 0; i < static_cast<size_t>(b.bytes_per_line) * b.height; ++i)
          sum += b.data[i];
        (void)sum;
        ImgAdjustBitmap(&b);
      }
      // Runs after failed loads too, so ImgFreeBitmap must accept a bitmap that holds nothing.
      ImgFreeBitmap(&b);
    }
  };
  for (const auto& file : files) {
    // Lengths below 64 are tried one by one, which covers cuts inside the headers; then the step
    // grows, to 2 at length 64 and 11 at length 640, to keep the number of runs down. Length 0
    // gives an empty file.
    for (size_t n = 0; n < file.size(); n += 1 + n / 64) run({file.begin(), file.begin() + n});
    // A fixed seed, set again for each file, repeats the same damage on every run, so a failure
    // can be reproduced.
    uint32_t seed = 12345;
    for (int i = 0; i < 150; ++i) {
      std::vector<uint8_t> damaged = file;
      seed = seed * 1103515245 + 12345;
      // The low bits of such a generator repeat quickly, so the position comes from bit 8 upwards.
      // The mask lies between 1 and 255 and is never 0, so the chosen byte really changes. One
      // byte differs from the intact file in each round.
      damaged[(seed >> 8) % damaged.size()] ^= static_cast<uint8_t>(1 + (seed >> 24) % 255);
      run(damaged);
    }
  }
}

}  // namespace
