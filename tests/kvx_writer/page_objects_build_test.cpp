/*
 * Paints small pixel fields, hands them to the functions that build page objects, and checks what
 * these leave in the writer state. That state is shared: the fixture sets it up before each test
 * and frees it afterwards, and loops over cases set it up again so that the object under test is
 * at index 0. Stored masks are read back through one path that accepts both raw and JBIG data,
 * then compared bit by bit with the painted pattern. The resampler tests need no state and look
 * only at returned pixels. The tests of merging write objects and placements straight into the
 * state.
 */
#include "kvx/writer/page_objects_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "kvx/util/jbig.h"
#include "kvx/util/lanczos.h"
#include "kvx/writer/spool_state.h"

using namespace kvx;

namespace {

using PixelFn = std::function<Colour3(int x, int y)>;

// Packed blue, green, red pixels.
std::vector<uint8_t> Pixels(int w, int h, const PixelFn& f) {
  // Rows follow each other without padding, so the stride to pass along with these pixels is w *
  // 3.
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Colour3 c = f(x, y);
      std::copy(c.begin(), c.end(), px.begin() + (static_cast<size_t>(y) * w + x) * 3);
    }
  return px;
}

// The mask rows of an object, decoded when stored as JBIG.
std::vector<uint8_t> MaskOf(const ImageObject& o) {
  // The choice depends on the object's size alone, so width and height must be right before the
  // data can be read. Raw data is already in the row layout that the decoder yields.
  if (!MaskIsJbig(o.width, o.height)) return o.data;
  std::vector<uint8_t> rows;
  EXPECT_TRUE(Jbig_Decode_From_Memory(o.data, MaskBytes(o.width, o.height), rows));
  return rows;
}

// The leftmost pixel is the high bit of its byte, and each row starts on a new byte. With a width
// of 20 a row takes 3 bytes, so pixel (10, 2) is in byte 2 * 3 + 1 = 7 under 0x80 >> 2 = 0x20. The
// index is not checked, so the mask must have its full size.
bool MaskBit(const std::vector<uint8_t>& mask, int width, int x, int y) {
  return mask[static_cast<size_t>(y) * MaskRowBytes(width) + x / 8] & (0x80 >> (x % 8));
}

class BuilderTest : public testing::Test {
 protected:
  void SetUp() override {
    SpoolWriter_Init(4);
    SpoolWriter().page_counter = 0;
  }
  void TearDown() override { SpoolWriter_Free(); }
  // Bound once per test, before SetUp runs. Tests go on using it after further calls of
  // SpoolWriter_Init.
  SpoolWriterState& s = SpoolWriter();
};

// Channel order is blue, green, red, so the 90 in kNavy is blue.
const Colour3 kWhite{255, 255, 255}, kBlack{0, 0, 0}, kNavy{90, 10, 10};

}  // namespace

TEST_F(BuilderTest, TwoColourKeepsTheBrighterColourAsBackground) {
  // White text on a dark bar, the bar's colour first.
  auto px =
      Pixels(30, 12, [](int x, int y) { return (x % 5 == 1 && y > 2 && y < 9) ? kWhite : kNavy; });
  const Colour3 pair[2] = {kNavy, kWhite};
  // Both corners belong to the box: 100 to 129 is 30 pixels and 50 to 61 is 12. The dark colour
  // comes first in the pair, so the builder has to swap the roles, and the mask marks the bar and
  // leaves the letters clear.
  ASSERT_TRUE(Add_Two_Colour_Object(100, 50, 129, 61, 0, px.data(), pair, 30 * 3, 0, 0, 0));
  ASSERT_EQ(s.objects.size(), 1u);
  const ImageObject& o = s.objects[0];
  EXPECT_EQ(o.background, kWhite);
  EXPECT_EQ(o.foreground, kNavy);
  const std::vector<uint8_t> mask = MaskOf(o);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 30; ++x)
      EXPECT_EQ(MaskBit(mask, 30, x, y), !(x % 5 == 1 && y > 2 && y < 9)) << x << "," << y;
}

TEST_F(BuilderTest, TwoColourMaskTakesEveryPixelCountedAsInk) {
  // A pixel within the tolerance of the pair's first colour counts as it,
  // any other as the second; the mask holds those counted as the darker.
  const Colour3 near_black{8, 8, 8}, navy_edge{99, 20, 10};
  // One row of pixels with the expected mask bit for each; both lists must have the same length,
  // which is also the object's width.
  struct Case {
    const char* name;
    Colour3 first, second;
    int tolerance;
    std::vector<Colour3> pixels;
    std::vector<bool> ink;
  };
  // A pixel is compared with the first colour only. At tolerance 11, navy_edge is at most 10 from
  // kNavy in each channel and counts as navy. The tolerance itself is outside: at 6, a blue of 250
  // is 5 from white and stays background, while 249 is 6 away and becomes ink.
  const Case cases[] = {
      {"black and a band 8 from it, white first",
       kWhite,
       kBlack,
       11,
       {kWhite, kBlack, near_black, {250, 250, 250}},
       {false, true, true, false}},
      {"the band's colour as the second",
       kWhite,
       near_black,
       11,
       {kWhite, kBlack, near_black},
       {false, true, true}},
      {"dark first",
       kNavy,
       kWhite,
       11,
       {kNavy, navy_edge, kWhite, {245, 245, 245}},
       {true, true, false, false}},
      {"counted colours at 6",
       kWhite,
       kBlack,
       6,
       {kWhite, {6, 0, 0}, {250, 250, 250}, {249, 255, 255}},
       {false, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the object list, so at(0) below is the object of this case and not one left by the
    // case before.
    SpoolWriter_Init(1);
    const int w = static_cast<int>(c.pixels.size());
    auto px = Pixels(w, 1, [&](int x, int) { return c.pixels[x]; });
    const Colour3 pair[2] = {c.first, c.second};
    ASSERT_TRUE(
        Add_Two_Colour_Object(0, 0, w - 1, 0, 0, px.data(), pair, w * 3, 0, 0, 0, c.tolerance));
    const std::vector<uint8_t> mask = MaskOf(s.objects.at(0));
    for (int x = 0; x < w; ++x) EXPECT_EQ(MaskBit(mask, w, x, 0), c.ink[x]) << x;
  }
}

TEST_F(BuilderTest, SmallMasksAreRawAndLargeOnesJbig) {
  struct Case {
    int w, h;
    uint8_t type_in, type_out;
    size_t mask_bytes;
    bool jbig;
  };
  // The sizes lie on both sides of the change from raw to JBIG. Rows are rounded up to whole
  // bytes: 40 x 20 gives 5 * 20 = 100 bytes and stays raw, while one more column gives 6 * 20 =
  // 120 and is coded.
  const Case cases[] = {
      {20, 40, 0, 0, 120, true},   // 3 x 40 bytes of rows
      {20, 40, 2, 2, 120, true},   // an area-list region keeps its type
      {16, 50, 0, 2, 100, false},  // raw masks are type 2
      {40, 20, 0, 2, 100, false}, {41, 20, 0, 0, 120, true}, {1, 1, 0, 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    SpoolWriter_Init(1);
    // A diagonal of near-black pixels.
    auto px = Pixels(c.w, c.h, [](int x, int y) { return x == y % 7 ? Colour3{5, 5, 5} : kWhite; });
    const Colour3 pair[2] = {kWhite, kBlack};
    ASSERT_TRUE(Add_Two_Colour_Object(0, 0, c.w - 1, c.h - 1, 0, px.data(), pair, c.w * 3, 0, 0,
                                      c.type_in));
    const ImageObject& o = s.objects.at(0);
    EXPECT_EQ(o.type, c.type_out);
    EXPECT_EQ(MaskIsJbig(o.width, o.height), c.jbig);
    const std::vector<uint8_t> mask = MaskOf(o);
    // For a JBIG mask this is the decoded size. It has to hold before the loop below, since
    // MaskBit reads without a bounds check.
    ASSERT_EQ(mask.size(), c.mask_bytes);
    if (!c.jbig) {
      EXPECT_EQ(o.data.size(), c.mask_bytes);
    }
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        EXPECT_EQ(MaskBit(mask, c.w, x, y), x == y % 7) << x << "," << y;
  }
}

TEST_F(BuilderTest, PlacementsAndThePerPageIndex) {
  // Not a real JPEG: the builder is expected to store the bytes as given, and the size of the
  // object comes from the box.
  const std::vector<uint8_t> jpeg(40, 0xAB);
  auto px = Pixels(8, 8, [](int x, int) { return x < 4 ? kBlack : kWhite; });
  const Colour3 pair[2] = {kWhite, kBlack};
  // Page 1 first: page 0 stays empty.
  s.page_counter = 1;
  ASSERT_TRUE(Add_Photo_Object(jpeg, 10, 20, 109, 69, 1, 3, 4));
  ASSERT_TRUE(Add_Two_Colour_Object(200, 300, 207, 307, 1, px.data(), pair, 24, 3, 4, 0));
  // The page is taken from the argument: page_counter still says 1, yet this object is counted
  // under page 3.
  ASSERT_TRUE(Add_Two_Colour_Object(0, 0, 7, 7, 3, px.data(), pair, 24, 0, 0, 0));
  // Page i owns the placements from entry i up to, but not including, entry i + 1, so four pages
  // need five entries. Page 1 has 0 to 2, page 2 was skipped and gets the empty range 2 to 2, and
  // page 3 has 2 to 3.
  EXPECT_EQ(s.placement_index, (std::vector<uint32_t>{0, 0, 2, 2, 3}));

  ASSERT_EQ(s.objects.size(), 3u);
  const ImageObject& photo = s.objects[0];
  EXPECT_EQ(photo.type, kObjectPicture);
  EXPECT_EQ(photo.width, 100);  // page pixels
  EXPECT_EQ(photo.height, 50);
  EXPECT_EQ(photo.data, jpeg);
  const ObjectPlacement& p0 = s.placements[0];
  // The shift goes into x and y only: 10 + 3 = 13 and 20 + 4 = 24. For a picture, x0 and y0 keep
  // the corner before the shift.
  EXPECT_EQ(std::tie(p0.object, p0.reference, p0.x, p0.y, p0.x0, p0.y0),
            std::make_tuple(0u, 0u, uint16_t{13}, uint16_t{24}, uint16_t{10}, uint16_t{20}));
  const ObjectPlacement& p1 = s.placements[1];
  // Unlike a picture, a two-colour object has the shifted corner in x0 and y0 as well.
  EXPECT_EQ(std::tie(p1.object, p1.reference, p1.x, p1.y, p1.x0, p1.y0),
            std::make_tuple(1u, 1u, uint16_t{203}, uint16_t{304}, uint16_t{203}, uint16_t{304}));

  // Pages beyond the announced count and empty data add nothing.
  EXPECT_FALSE(Add_Two_Colour_Object(0, 0, 7, 7, 4, px.data(), pair, 24, 0, 0, 0));
  EXPECT_FALSE(Add_Photo_Object({}, 0, 0, 7, 7, 0, 0, 0));
  // The right edge, 4, lies left of the left edge, 5, so the box is empty and is refused although
  // the data is good.
  EXPECT_FALSE(Add_Photo_Object(jpeg, 5, 5, 4, 9, 0, 0, 0));
  EXPECT_EQ(s.objects.size(), 3u);
  EXPECT_EQ(s.placements.size(), 3u);
}

TEST_F(BuilderTest, PaletteObjectCarriesLayersColoursAndDarkMask) {
  // Brightest first and darkest last: the first is the background, the last is what the mask
  // marks, and those between are painted by layers.
  const Colour3 colours[3] = {kWhite, {0, 200, 0}, {10, 10, 10}};
  auto px = Pixels(12, 10, [&](int x, int y) {
    if (y == 5) return colours[2];
    return x >= 2 && x <= 6 && y <= 3 ? colours[1] : colours[0];
  });
  // Colour index, then a box with both corners included, counted from the object's own corner and
  // not from the page.
  const ObjectRegion layers[1] = {{1, 2, 0, 6, 3}};
  ASSERT_TRUE(Add_Palette_Object(30, 40, 41, 49, 0, px.data(), colours, 36, 3, layers, 1, 1, 1));
  const ImageObject& o = s.objects.at(0);
  EXPECT_EQ(o.type, kObjectRegions);
  ASSERT_EQ(o.regions.size(), 1u);
  EXPECT_EQ(std::tie(o.regions[0].colour, o.regions[0].x1, o.regions[0].y1, o.regions[0].x2,
                     o.regions[0].y2),
            std::make_tuple(uint16_t{1}, uint16_t{2}, uint16_t{0}, uint16_t{6}, uint16_t{3}));
  EXPECT_EQ(o.colours, (std::vector<Colour3>{colours[0], colours[1], colours[2]}));
  const std::vector<uint8_t> mask = MaskOf(o);
  // Only the dark row is in the mask. The green pixels are not background either, but their layer
  // carries them.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(MaskBit(mask, 12, x, y), y == 5);
  EXPECT_EQ(s.placements.at(0).x, 31);
}

TEST(Resampler, KernelAndSizes) {
  EXPECT_EQ(Sinc_Approx(0), 1.0);
  // The kernel takes 3.14 for pi, so half a step is 1.57. With a more exact pi this comparison
  // would fail.
  EXPECT_DOUBLE_EQ(Sinc_Approx(0.5), std::sin(1.57) / 1.57);
  EXPECT_EQ(Lanczos3_Kernel(0), 1.0);
  EXPECT_EQ(Lanczos3_Kernel(3.0), 0.0);
  EXPECT_EQ(Lanczos3_Kernel(-3.01), 0.0);
  // The range includes -3 but not +3. As 3.14 is not quite pi, the sine is not zero at whole
  // numbers, and the value at -3 is small but not 0.
  EXPECT_NE(Lanczos3_Kernel(-3.0), 0.0);
  EXPECT_DOUBLE_EQ(Lanczos3_Kernel(1.5), Lanczos3_Kernel(-1.5));

  struct Case {
    int new_dpi, old_dpi, w, h, want_w, want_h;
  };
  // New sizes are rounded down but never below 1: 7 * 72 / 180 = 2.8 gives 2, and 5 * 30 / 300 =
  // 0.5 gives 1.
  const Case cases[] = {{180, 300, 100, 50, 60, 30},
                        {72, 180, 7, 3, 2, 1},
                        {30, 300, 5, 9, 1, 1},
                        {2, 1, 3, 2, 6, 4},
                        {300, 300, 4, 4, 4, 4}};
  for (const Case& c : cases) {
    // A flat grey stays the same grey at any scale.
    std::vector<uint8_t> grey(static_cast<size_t>(c.w) * c.h * 3, 137);
    int32_t w = -1, h = -1;
    std::vector<uint8_t> out =
        Resample_Page_Lanczos(c.new_dpi, c.old_dpi, grey.data(), c.w, c.h, c.w * 3, w, h);
    EXPECT_EQ(w, c.want_w);
    EXPECT_EQ(h, c.want_h);
    ASSERT_EQ(out.size(), static_cast<size_t>(w) * h * 3);
    // Holds only when the weights for an output pixel add up to one within rounding, also at the
    // borders, where part of the kernel falls outside the picture.
    for (uint8_t v : out) EXPECT_EQ(v, 137);
  }
}

TEST(Resampler, KeepsEdgesAndReadsOnlyItsSource) {
  // A 40 x 20 picture inside a wider buffer: left half black, right half
  // white; the padding columns beyond it are red and must not show.
  const int w = 40, h = 20, stride = 50 * 3;
  std::vector<uint8_t> px(static_cast<size_t>(stride) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 50; ++x) {
      const Colour3 c = x >= w ? Colour3{0, 0, 255} : x < 20 ? kBlack : kWhite;
      std::copy(c.begin(), c.end(), px.begin() + y * stride + x * 3);
    }
  int32_t nw, nh;
  // Only the ratio of the resolutions counts, so 1 to 2 halves 40 x 20. The stride is 150 bytes
  // although a picture row fills just 120.
  std::vector<uint8_t> out = Resample_Page_Lanczos(1, 2, px.data(), w, h, stride, nw, nh);
  ASSERT_EQ(nw, 20);
  ASSERT_EQ(nh, 10);
  for (int y = 0; y < nh; ++y) {
    const uint8_t* row = out.data() + y * nw * 3;
    EXPECT_LT(row[3 * 2], 10);                // deep in the black
    EXPECT_GT(row[3 * 17], 245);              // deep in the white
    // Compares blue with red in the last column. The padding has full red and no blue, so reading
    // it would pull the two apart.
    EXPECT_EQ(row[3 * 19], row[3 * 19 + 2]);  // no red from beyond the picture
    // The negative lobes of the kernel cause slight dips beside the edge, so a column may be up to
    // 12 levels darker than the one before it.
    for (int x = 1; x < nw; ++x) EXPECT_GE(row[3 * x] + 12, row[3 * (x - 1)]) << x;  // rising
  }
}

namespace {

// A region of white cells behind separator lines: `cols` x `rows` cells of
// `cell` pixels, lines `line` pixels thick, an outer margin of white.
std::vector<uint8_t> Grid(int cols, int rows, int cell, int line, int margin, int& w, int& h) {
  // There is one more line than there are cells: 3 cells of 20 behind lines of 2 make 3 * 20 + 4 *
  // 2 = 68 pixels.
  w = 2 * margin + cols * cell + (cols + 1) * line;
  h = 2 * margin + rows * cell + (rows + 1) * line;
  const int pitch = cell + line;
  const int gw = w, gh = h;
  return Pixels(w, h, [=](int x, int y) {
    const int gx = x - margin, gy = y - margin;
    const bool inside = gx >= 0 && gy >= 0 && gx < gw - 2 * margin && gy < gh - 2 * margin;
    // The test for inside must come with the remainders: left of the grid gx is negative, and -5 %
    // 22 is -5, which is below the line width and would paint the margin black.
    return inside && (gx % pitch < line || gy % pitch < line) ? kBlack : kWhite;
  });
}

}  // namespace

TEST_F(BuilderTest, AreaListOfASpreadsheetGrid) {
  int w, h;
  auto px = Grid(3, 4, 20, 2, 0, w, h);
  s.page_counter = 2;
  ASSERT_EQ(Detect_AreaList(w * 3, w, h, px.data(), kBlack, 100, 200), 1);
  ASSERT_EQ(s.area_lists.size(), 1u);
  const SpoolAreaList& list = s.area_lists[0];
  // The page comes from page_counter in the shared state, as the call does not pass one.
  EXPECT_EQ(list.page, 2);
  ASSERT_EQ(list.rects.size(), 12u);
  // Column by column, as the cells are found.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 4; ++r) {
      const AreaRect& a = list.rects[c * 4 + r];
      EXPECT_EQ(a.x1, 100 + 2 + c * 22);
      EXPECT_EQ(a.y1, 200 + 2 + r * 22);
      EXPECT_EQ(a.x2, 100 + 21 + c * 22);
      EXPECT_EQ(a.y2, 200 + 21 + r * 22);
    }
}

TEST_F(BuilderTest, AreaListRefusals) {
  struct Case {
    const char* name;
    int cols, rows, cell, line, margin;
  };
  const Case cases[] = {
      {"one cell", 1, 1, 20, 2, 0},
      {"cells below 6 pixels", 3, 3, 5, 2, 0},
      {"grid 16 pixels short of the edges", 3, 3, 20, 2, 14},  // cells start 16 in
  };
  for (const Case& c : cases) {
    int w, h;
    auto px = Grid(c.cols, c.rows, c.cell, c.line, c.margin, w, h);
    EXPECT_EQ(Detect_AreaList(w * 3, w, h, px.data(), kBlack, 0, 0), 0) << c.name;
  }
  // Cells 14 pixels in from every edge are near enough.
  int w, h;
  auto px = Grid(3, 3, 20, 2, 12, w, h);
  EXPECT_EQ(Detect_AreaList(w * 3, w, h, px.data(), kBlack, 0, 0), 1);
  // Cells whose boxes overlap (an L-shaped cell around a square one).
  auto nested = Pixels(60, 60, [](int x, int y) {
    // The white between the frame and the inner square is one connected ring. Its box runs from 2
    // to 57 and so covers the box of the inner cell, 21 to 39.
    const bool frame = x < 2 || y < 2 || x > 57 || y > 57;
    const bool inner = (x == 20 || x == 40) && y >= 20 && y <= 40;
    const bool inner_h = (y == 20 || y == 40) && x >= 20 && x <= 40;
    return frame || inner || inner_h ? kBlack : kWhite;
  });
  EXPECT_EQ(Detect_AreaList(180, 60, 60, nested.data(), kBlack, 0, 0), 0);
  // The state is not set up again within this test, so a count of 1 shows that only the accepted
  // grid left a list.
  EXPECT_EQ(s.area_lists.size(), 1u);
}

namespace {

ImageObject Picture(size_t size, uint8_t fill) {
  ImageObject o;
  o.type = kObjectPicture;
  o.width = 30;
  o.height = 20;
  o.data.assign(size, fill);
  return o;
}

ImageObject TwoColour(Colour3 fg) {
  ImageObject o;
  o.type = kObjectTwoColour;
  o.width = 16;
  o.height = 8;
  o.background = kWhite;
  o.foreground = fg;
  // Two bytes per row for 16 pixels, times 8 rows.
  o.data.assign(16, 0x5A);
  return o;
}

}  // namespace

TEST_F(BuilderTest, DuplicatesAreObjectsStoredAlikeInEveryField) {
  auto differing = [](ImageObject o, int n) {
    // Inverts bytes 0, 7, 14 and so on, so n must stay small enough for i * 7 to lie within the
    // data. The object is a copy, and the caller's stays as it was.
    for (int i = 0; i < n; ++i) o.data[i * 7] ^= 0xFF;
    return o;
  };
  ImageObject palette = TwoColour(kBlack);
  palette.type = kObjectRegions;
  palette.colours = {kWhite, {40, 40, 40}, kBlack};
  palette.regions = {{1, 0, 0, 7, 3}};
  ImageObject other_palette = palette;
  other_palette.colours[1] = {40, 41, 40};
  ImageObject fewer_colours = palette;
  fewer_colours.colours.pop_back();
  // The same lines and text (mask) and colours, the fill in another cell.
  ImageObject other_fill = palette;
  other_fill.regions = {{1, 8, 0, 15, 3}};
  ImageObject more_fills = palette;
  more_fills.regions.push_back({1, 8, 4, 15, 7});
  ImageObject taller = Picture(800, 1);
  // The bytes are the same and only the height differs, so comparing the data alone would wrongly
  // join the two.
  taller.height = 21;
  struct Case {
    const char* name;
    ImageObject a, b;
    bool merged;
  };
  // Equality is exact, with none of the colour tolerance used when masks are built: one level in
  // one channel, or 9 bytes in 2000, keeps the objects apart.
  const Case cases[] = {
      {"identical 800-byte pictures", Picture(800, 1), Picture(800, 1), true},
      {"identical 2000-byte pictures", Picture(2000, 1), Picture(2000, 1), true},
      {"800-byte pictures one byte apart", Picture(800, 1), differing(Picture(800, 1), 1), false},
      {"2000-byte pictures 9 bytes apart", Picture(2000, 1), differing(Picture(2000, 1), 9), false},
      {"sizes differ", Picture(800, 1), Picture(801, 1), false},
      {"pictures of another size", Picture(800, 1), taller, false},
      {"two colours alike", TwoColour({0, 0, 0}), TwoColour({0, 0, 0}), true},
      {"foregrounds 1 apart", TwoColour({0, 0, 0}), TwoColour({0, 1, 0}), false},
      {"masks apart", TwoColour({0, 0, 0}), differing(TwoColour({0, 0, 0}), 1), false},
      {"palettes alike", palette, palette, true},
      {"palette colours 1 apart", palette, other_palette, false},
      {"palette colour counts differ", palette, fewer_colours, false},
      {"palette fill in another cell", palette, other_fill, false},
      {"palette with one more fill", palette, more_fills, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpoolWriter_Init(1);
    s.objects = {c.a, c.b};
    s.placements = {{0, 0, 1, 1, 1, 1}, {1, 1, 2, 2, 2, 2}};
    // The result is 1 whether or not anything was merged, so it is not a count of merges.
    EXPECT_EQ(Merge_Duplicate_Objects(), 1);
    EXPECT_EQ(s.objects.size(), c.merged ? 1u : 2u);
    EXPECT_EQ(s.placements[1].object, c.merged ? 0u : 1u);
  }
}

TEST_F(BuilderTest, DuplicateMergeRenumbersPlacements) {
  // Objects 0 to 4; 2 repeats 0 and 4 repeats 1.
  s.objects = {Picture(50, 1), Picture(50, 2), Picture(50, 1), Picture(60, 3), Picture(50, 2)};
  // The last placement has different object and reference numbers, which shows that each is
  // renumbered on its own.
  s.placements = {{0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {2, 2, 0, 0, 0, 0},
                  {3, 3, 0, 0, 0, 0}, {4, 4, 0, 0, 0, 0}, {3, 2, 5, 5, 6, 6}};
  Merge_Duplicate_Objects();
  ASSERT_EQ(s.objects.size(), 3u);
  EXPECT_EQ(s.objects[2].data.size(), 60u);
  std::vector<std::pair<uint32_t, uint32_t>> refs;
  for (const ObjectPlacement& p : s.placements) refs.emplace_back(p.object, p.reference);
  // Old numbers 0 to 4 become 0, 1, 0, 2, 1: a repeat takes the number of its first copy, and
  // object 3 moves down to 2 because object 2 is gone. The last placement thus goes from {3, 2} to
  // {2, 0}.
  EXPECT_EQ(refs, (std::vector<std::pair<uint32_t, uint32_t>>{
                      {0, 0}, {1, 1}, {0, 0}, {2, 2}, {1, 1}, {2, 0}}));
}
