#include "kvx/writer/page_encoder.h"

#include <gtest/gtest.h>

#include <random>

#include "kvx/util/jbig.h"
#include "kvx/util/jpeg.h"
#include "kvx/writer/spool_state.h"

using namespace kvx;

namespace {

// Colours as the raster holds them: red, green, blue.
struct Rgb {
  uint8_t r, g, b;
  Colour3 bgr() const { return {b, g, r}; }
};
const Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kRed{220, 20, 30}, kGrey{128, 128, 128};

// A page raster painted in rectangles.
struct Canvas {
  int w, h;
  std::vector<uint8_t> rgb;
  Canvas(int width, int height) : w(width), h(height), rgb(size_t(width) * height * 3, 0xFF) {}
  void Set(int x, int y, Rgb c) {
    uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
  }
  void Fill(int x1, int y1, int x2, int y2, Rgb c) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) Set(x, y, c);
  }
  // Many colours: a gradient with noise.
  void Photo(int x1, int y1, int x2, int y2, unsigned seed) {
    std::mt19937 rng(seed);
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x)
        Set(x, y,
            {uint8_t((x * 3 + rng() % 40) & 0xFF), uint8_t((y * 5) & 0x7F),
             uint8_t(100 + rng() % 60)});
  }
};

struct Page {
  int resolution = 180, quality = 0, output_type = kOutputPlain, source = kSourceOther;
  int x_shift = 0, y_shift = 0;
};

// What an object is, where it lies.
struct Seen {
  uint8_t type;
  int x, y, w, h;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{type " << int(s.type) << " at " << s.x << "," << s.y << " " << s.w << "x" << s.h
            << "}";
}

class EncoderTest : public testing::Test {
 protected:
  void TearDown() override { SpoolWriter_Free(); }

  int Encode(const Canvas& c, const Page& p) {
    SpoolWriter_Init(2);
    ApplyQualityPresets(p.quality, p.output_type);
    s.resolution = p.resolution;
    s.source_kind = p.source;
    s.page_counter = 0;
    s.picture_box.Reset();
    s.raster.width = c.w;
    s.raster.rows = c.h;
    s.raster.row_bytes = c.w * 3;
    s.raster.pixels = c.rgb;
    const int result = Encode_SpoolPage(p.x_shift, p.y_shift);
    EXPECT_TRUE(s.raster.empty());
    return result;
  }
  std::vector<Seen> Objects() const {
    std::vector<Seen> out;
    for (size_t i = 0; i < s.objects.size(); ++i) {
      const ImageObject& o = s.objects[i];
      const ObjectPlacement& p = s.placements.at(i);
      EXPECT_EQ(p.object, i);
      out.push_back({o.type, p.x, p.y, o.width, o.height});
    }
    return out;
  }
  static std::vector<uint8_t> Mask(const ImageObject& o) {
    if (!MaskIsJbig(o.width, o.height)) return o.data;
    std::vector<uint8_t> rows;
    EXPECT_TRUE(Jbig_Decode_From_Memory(o.data, MaskBytes(o.width, o.height), rows));
    return rows;
  }
  static bool Bit(const std::vector<uint8_t>& mask, int w, int x, int y) {
    return mask.at(size_t(y) * MaskRowBytes(w) + x / 8) & (0x80 >> (x % 8));
  }
  // The JPEG's own size.
  static std::pair<uint32_t, uint32_t> JpegSize(const ImageObject& o) {
    std::vector<uint8_t> px;
    uint32_t w = 0, h = 0, stride = 0;
    EXPECT_TRUE(Decode_Jpeg_Memory(o.data.data(), o.data.size(), px, w, h, stride));
    return {w, h};
  }

  SpoolWriterState& s = SpoolWriter();
};

}  // namespace

TEST_F(EncoderTest, CellSizes) {
  EXPECT_EQ(CellSize(180, 12000, 100), 2);
  EXPECT_EQ(CellSize(300, 2480, 3508), 4);
  EXPECT_EQ(CellSize(300, 10000, 10000), 4);
  EXPECT_EQ(CellSize(300, 10001, 100), 6);
  EXPECT_EQ(CellSize(300, 100, 12000), 6);
}

TEST_F(EncoderTest, SegmentedPagesAsObjectLists) {
  struct Case {
    const char* name;
    Canvas canvas;
    Page page;
    std::vector<Seen> want;
  };
  std::vector<Case> cases;
  { cases.push_back({"blank page", Canvas(200, 150), {}, {}}); }
  {
    Canvas c(200, 100);
    c.Fill(20, 20, 59, 41, kBlack);
    c.Fill(68, 20, 107, 41, kBlack);  // 8 pixels apart
    cases.push_back({"blocks 8 apart merge", c, {}, {{0, 20, 20, 88, 22}}});
  }
  {
    Canvas c(200, 100);
    c.Fill(20, 20, 59, 41, kBlack);
    c.Fill(72, 20, 111, 41, kBlack);  // 12 pixels apart
    cases.push_back(
        {"blocks 12 apart stay two", c, {}, {{0, 20, 20, 40, 22}, {0, 72, 20, 40, 22}}});
  }
  {
    Canvas c(200, 100);
    c.Fill(20, 20, 35, 31, kBlack);  // a mask of 2 x 12 bytes is raw
    cases.push_back({"small raw mask", c, {.x_shift = 5, .y_shift = 7}, {{2, 25, 27, 16, 12}}});
  }
  {
    Canvas c(200, 120);
    c.Photo(20, 20, 79, 79, 1);
    c.Fill(86, 30, 125, 61, kRed);  // a logo 6 pixels beside the photo
    cases.push_back({"photo beside a logo", c, {}, {{1, 20, 20, 60, 60}, {0, 86, 30, 40, 32}}});
  }
  {
    Canvas c(200, 120);
    c.Photo(20, 20, 79, 79, 1);
    c.Photo(86, 30, 125, 61, 2);
    cases.push_back({"two photos 6 apart merge", c, {}, {{1, 20, 20, 106, 60}}});
  }
  {
    // 300 dpi, 12000 pixels wide: cells of 6, boxes reach 7 past the last cell.
    Canvas c(12000, 80);
    c.Fill(600, 12, 629, 23, kBlack);
    cases.push_back({"very wide page", c, {.resolution = 300}, {{2, 600, 12, 32, 14}}});
  }
  {
    Canvas c(9000, 80);
    c.Fill(600, 12, 627, 23, kBlack);
    cases.push_back({"wide page in cells of 4", c, {.resolution = 300}, {{2, 600, 12, 28, 12}}});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.canvas, c.page), 0);
    EXPECT_EQ(Objects(), c.want);
    for (const ImageObject& o : s.objects) {
      if (o.type == kObjectPicture) continue;
      EXPECT_EQ(o.background, kWhite.bgr());
    }
  }
}

TEST_F(EncoderTest, MasksHoldTheInkOfMergedRegions) {
  Canvas c(200, 100);
  c.Fill(20, 20, 59, 39, kBlack);
  c.Fill(68, 24, 107, 35, kBlack);
  c.Set(40, 60, {5, 5, 5});  // far away: an object of its own
  Encode(c, {});
  ASSERT_EQ(s.objects.size(), 2u);
  const ImageObject& o = s.objects[0];
  EXPECT_EQ(o.foreground, kBlack.bgr());
  const std::vector<uint8_t> mask = Mask(o);
  for (int y = 0; y < o.height; ++y)
    for (int x = 0; x < o.width; ++x) {
      const int px = 20 + x, py = 20 + y;
      const bool ink = (px <= 59) || (px >= 68 && py >= 24 && py <= 35);
      ASSERT_EQ(Bit(mask, o.width, x, y), ink) << px << "," << py;
    }
  EXPECT_EQ(s.objects[1].foreground, Colour3({5, 5, 5}));
  // The picture box holds every region.
  EXPECT_EQ(
      std::tie(s.picture_box.left, s.picture_box.top, s.picture_box.right, s.picture_box.bottom),
      std::make_tuple(20, 20, 107, 61));
}

TEST_F(EncoderTest, NearBlackInkBesideBlackIsKept) {
  // A black frame round a white window, a 5-pixel band 8 levels from black
  // along one side: two colours within 11, and both are ink, whichever of
  // them the scan meets first.
  const Rgb near_black{8, 8, 8};
  for (bool band_first : {false, true}) {
    SCOPED_TRACE(band_first);
    Canvas c(200, 100);
    c.Fill(20, 20, 59, 41, kBlack);
    c.Fill(30, 26, 39, 35, kWhite);
    if (band_first)
      c.Fill(20, 20, 24, 41, near_black);
    else
      c.Fill(55, 20, 59, 41, near_black);
    Encode(c, {});
    ASSERT_EQ(Objects(), (std::vector<Seen>{{0, 20, 20, 40, 22}}));
    const ImageObject& o = s.objects[0];
    EXPECT_EQ(o.background, kWhite.bgr());
    const std::vector<uint8_t> mask = Mask(o);
    for (int y = 0; y < o.height; ++y)
      for (int x = 0; x < o.width; ++x) {
        const bool window = x >= 10 && x <= 19 && y >= 6 && y <= 15;
        ASSERT_EQ(Bit(mask, o.width, x, y), !window) << x << "," << y;
      }
  }
}

TEST_F(EncoderTest, PicturesKeepPagePixelSizesWhenScaled) {
  // Quality 1 stores pictures at 90 dpi: each region is scaled on its own,
  // the page and the later regions keep their sizes.
  Canvas c(300, 200);
  c.Photo(20, 20, 99, 79, 1);
  c.Photo(180, 100, 259, 179, 2);
  Encode(c, {.quality = 1});
  EXPECT_EQ(Objects(), (std::vector<Seen>{{1, 20, 20, 80, 60}, {1, 180, 100, 80, 80}}));
  ASSERT_EQ(s.objects.size(), 2u);
  EXPECT_EQ(JpegSize(s.objects[0]), std::make_pair(40u, 30u));
  EXPECT_EQ(JpegSize(s.objects[1]), std::make_pair(40u, 40u));
  // At the document's own resolution the picture is not scaled.
  Encode(c, {.quality = 0});
  EXPECT_EQ(JpegSize(s.objects.at(0)), std::make_pair(80u, 60u));
}

namespace {

// A table 2-pixel black lines, cells filled in colours, black text strokes.
Canvas Table(const std::vector<Rgb>& fills, int& x1, int& y1, int& x2, int& y2) {
  Canvas c(260, 100);
  x1 = 20, y1 = 20;
  const int cell = 36, line = 2;
  x2 = x1 + int(fills.size()) * (cell + line) + line - 1;
  y2 = y1 + cell + 2 * line - 1;
  c.Fill(x1, y1, x2, y2, kBlack);
  for (size_t i = 0; i < fills.size(); ++i) {
    const int cx = x1 + line + int(i) * (cell + line), cy = y1 + line;
    c.Fill(cx, cy, cx + cell - 1, cy + cell - 1, fills[i]);
    if (fills[i].r != 255) c.Fill(cx + 10, cy + 12, cx + 25, cy + 14, kBlack);  // text
  }
  return c;
}

}  // namespace

TEST_F(EncoderTest, ColouredTableBecomesAPaletteObject) {
  const Rgb sand{230, 200, 120}, sky{120, 190, 230}, rose{200, 90, 110};
  int x1, y1, x2, y2;
  // The box ends on a cell boundary: 20 + 5 x 38 + 2 - 1 = 211.
  Canvas c = Table({sand, sky, kWhite, sand, rose}, x1, y1, x2, y2);
  ASSERT_EQ(x2 % 2, 1);
  Encode(c, {});
  ASSERT_EQ(Objects(), (std::vector<Seen>{{3, x1, y1, x2 - x1 + 1, y2 - y1 + 1}}));
  const ImageObject& o = s.objects[0];
  // Brightest first; each connected fill area one layer, inside the object.
  EXPECT_EQ(o.colours,
            (std::vector<Colour3>{kWhite.bgr(), sand.bgr(), sky.bgr(), rose.bgr(), kBlack.bgr()}));
  std::vector<std::tuple<int, int, int, int, int>> layers;
  for (const ObjectRegion& r : o.regions) layers.emplace_back(r.colour, r.x1, r.y1, r.x2, r.y2);
  EXPECT_EQ(
      layers,
      (std::vector<std::tuple<int, int, int, int, int>>{
          {1, 2, 2, 37, 37}, {1, 116, 2, 151, 37}, {2, 40, 2, 75, 37}, {3, 154, 2, 189, 37}}));
  // The mask is the black: lines and text.
  const std::vector<uint8_t> mask = Mask(o);
  EXPECT_TRUE(Bit(mask, o.width, 0, 0));
  EXPECT_TRUE(Bit(mask, o.width, 2 + 10, 2 + 12));
  EXPECT_FALSE(Bit(mask, o.width, 5, 5));

  // A white cell inside a fill area's box makes the table a picture.
  c.Fill(x1 + 2 + 3, y1 + 2 + 20, x1 + 2 + 6, y1 + 2 + 24, kWhite);
  Encode(c, {});
  EXPECT_EQ(Objects(), (std::vector<Seen>{{1, x1, y1, x2 - x1 + 1, y2 - y1 + 1}}));
}

TEST_F(EncoderTest, SpreadsheetGridGivesAnAreaList) {
  // 3 x 4 cells of 20 pixels behind 2-pixel lines, from (40, 30).
  Canvas c(200, 160);
  const int x0 = 40, y0 = 30, pitch = 22;
  const int x2 = x0 + 3 * pitch + 1, y2 = y0 + 4 * pitch + 1;
  for (int k = 0; k <= 3; ++k) c.Fill(x0 + k * pitch, y0, x0 + k * pitch + 1, y2, kBlack);
  for (int k = 0; k <= 4; ++k) c.Fill(x0, y0 + k * pitch, x2, y0 + k * pitch + 1, kBlack);
  Encode(c, {.source = kSourceSpreadsheet});
  EXPECT_EQ(Objects(), (std::vector<Seen>{{2, x0, y0, x2 - x0 + 1, y2 - y0 + 1}}));
  ASSERT_EQ(s.area_lists.size(), 1u);
  ASSERT_EQ(s.area_lists[0].rects.size(), 12u);
  const AreaRect& first = s.area_lists[0].rects[0];
  EXPECT_EQ(
      std::tie(first.x1, first.y1, first.x2, first.y2),
      std::make_tuple(uint16_t{x0 + 2}, uint16_t{y0 + 2}, uint16_t{x0 + 21}, uint16_t{y0 + 21}));
  // Another source: a plain two-colour object.
  Encode(c, {});
  EXPECT_EQ(Objects(), (std::vector<Seen>{{0, x0, y0, x2 - x0 + 1, y2 - y0 + 1}}));
  EXPECT_TRUE(s.area_lists.empty());
}

TEST_F(EncoderTest, TrimmedOutput) {
  // A small grey logo: one two-colour object at its box, the preset resolution.
  Canvas logo(300, 200);
  logo.Fill(50, 40, 79, 49, kGrey);
  EXPECT_EQ(Encode(logo, {.quality = 2, .output_type = kOutputTrimmed}), 1);
  EXPECT_EQ(s.quality, 0);
  EXPECT_EQ(Objects(), (std::vector<Seen>{{2, 50, 40, 30, 10}}));  // a raw mask
  EXPECT_EQ(s.objects.at(0).foreground, kGrey.bgr());
  EXPECT_EQ(s.page_picture_dpi.at(0), 30);

  // Nothing inked: no object.
  EXPECT_EQ(Encode(Canvas(300, 200), {.output_type = kOutputTrimmed}), 1);
  EXPECT_TRUE(s.objects.empty());
  EXPECT_EQ(s.page_picture_dpi.at(0), 30);

  // A small picture is kept at 72 dpi.
  Canvas small(300, 200);
  small.Photo(10, 20, 209, 119, 3);
  Encode(small, {.output_type = kOutputTrimmed});
  EXPECT_EQ(Objects(), (std::vector<Seen>{{1, 10, 20, 200, 100}}));
  EXPECT_EQ(s.page_picture_dpi.at(0), 72);
  EXPECT_EQ(JpegSize(s.objects.at(0)), std::make_pair(80u, 40u));

  // A large one at the highest resolution that keeps it below the limit:
  // 2 x 293 x 293 fits at 48 dpi, 2 x 299 x 299 at 49 does not.
  Canvas large(1100, 1100);
  large.Photo(0, 0, 1099, 1099, 4);
  Encode(large, {.output_type = kOutputTrimmed});
  EXPECT_EQ(Objects(), (std::vector<Seen>{{1, 0, 0, 1100, 1100}}));
  EXPECT_EQ(s.page_picture_dpi.at(0), 48);
  EXPECT_EQ(JpegSize(s.objects.at(0)), std::make_pair(293u, 293u));
}

TEST_F(EncoderTest, WholePageAtPictureQualities) {
  Canvas text(120, 80);
  text.Fill(10, 10, 50, 20, kBlack);
  EXPECT_EQ(Encode(text, {.quality = 5, .x_shift = 3, .y_shift = 4}), 1);
  EXPECT_EQ(Objects(), (std::vector<Seen>{{0, 3, 4, 120, 80}}));

  Canvas photo(120, 80);
  photo.Photo(0, 0, 119, 79, 5);
  Encode(photo, {.quality = 6});  // 90 dpi from a 180 dpi page
  EXPECT_EQ(Objects(), (std::vector<Seen>{{1, 0, 0, 120, 80}}));
  EXPECT_EQ(JpegSize(s.objects.at(0)), std::make_pair(60u, 40u));
}

TEST_F(EncoderTest, PageBeyondTheTablesAddsNothing) {
  Canvas c(100, 60);
  c.Fill(10, 10, 30, 30, kBlack);
  SpoolWriter_Init(1);
  s.page_counter = 1;
  s.raster = {100, 60, 300, c.rgb, {}, kJoinNone};
  EXPECT_EQ(Encode_SpoolPage(0, 0), 0);
  EXPECT_TRUE(s.objects.empty());
  EXPECT_TRUE(s.raster.empty());
}

TEST_F(EncoderTest, InkBeyondSixtyThousandComponentsIsKept) {
  // 249 x 249 separate dots: more components than 16-bit labels with a cap
  // of 60000 could hold. They all merge into one region with every dot.
  Canvas c(1000, 1000);
  for (int y = 0; y < 249; ++y)
    for (int x = 0; x < 249; ++x) c.Set(4 * x, 4 * y, kBlack);
  Encode(c, {});
  ASSERT_EQ(Objects(), (std::vector<Seen>{{0, 0, 0, 994, 994}}));
  const ImageObject& o = s.objects[0];
  const std::vector<uint8_t> mask = Mask(o);
  int dots = 0;
  for (int y = 0; y < o.height; ++y)
    for (int x = 0; x < o.width; ++x)
      if (Bit(mask, o.width, x, y)) {
        EXPECT_TRUE(x % 4 == 0 && y % 4 == 0) << x << "," << y;
        ++dots;
      }
  EXPECT_EQ(dots, 249 * 249);
}

TEST(EncoderSteps, CountColours) {
  auto picture = [](std::vector<Colour3> colours) {
    std::vector<uint8_t> px;
    for (const Colour3& c : colours) px.insert(px.end(), c.begin(), c.end());
    return px;
  };
  ColourTable t;
  // Within 6 counts as the same colour; sorted brightest first.
  auto px = picture({{0, 0, 0}, {5, 5, 5}, {255, 255, 255}, {250, 250, 250}, {6, 0, 0}});
  ASSERT_EQ(Count_Colours(15, 5, 1, px.data(), t), 3);
  EXPECT_EQ(t[0], Colour3({255, 255, 255}));
  EXPECT_EQ(t[1], Colour3({6, 0, 0}));
  EXPECT_EQ(t[2], Colour3({0, 0, 0}));
  // Twenty colours end the count, the table as found.
  std::vector<Colour3> many;
  for (int i = 0; i < 30; ++i) many.push_back({uint8_t(i * 8), 0, 0});
  px = picture(many);
  EXPECT_EQ(Count_Colours(px.size(), 30, 1, px.data(), t), 20);
  EXPECT_EQ(t[0], Colour3({0, 0, 0}));
  EXPECT_EQ(t[19], Colour3({152, 0, 0}));
}

TEST(EncoderSteps, TwoColourTest) {
  auto run = [](std::vector<Colour3> colours, Colour3 pair[2]) {
    std::vector<uint8_t> px;
    for (const Colour3& c : colours) px.insert(px.end(), c.begin(), c.end());
    return Test_Two_Colours(px.data(), int(colours.size()), 1, pair, px.size());
  };
  Colour3 pair[2];
  // White, black and a colour 8 from black: still two colours (within 11).
  EXPECT_EQ(run({{255, 255, 255}, {0, 0, 0}, {8, 0, 0}, {255, 250, 255}}, pair), 1);
  EXPECT_EQ(pair[0], Colour3({255, 255, 255}));
  EXPECT_EQ(pair[1], Colour3({0, 0, 0}));
  // The first pixel's colour comes first, dark or not.
  EXPECT_EQ(run({{10, 10, 90}, {255, 255, 255}}, pair), 1);
  EXPECT_EQ(pair[0], Colour3({10, 10, 90}));
  // A third colour 11 away from both fails.
  EXPECT_EQ(run({{255, 255, 255}, {0, 0, 0}, {11, 0, 0}}, pair), 0);
}

TEST(EncoderSteps, PaletteLayerLimits) {
  // 3 colours: white, grey dots on a grid, one black pixel.
  auto dots = [](int n_side, std::vector<uint8_t>& px) {
    const int w = 2 * n_side + 1;
    px.assign(size_t(w) * w * 3, 255);
    for (int y = 0; y < n_side; ++y)
      for (int x = 0; x < n_side; ++x)
        std::fill_n(&px[((2 * y + 1) * size_t(w) + 2 * x + 1) * 3], 3, 128);
    std::fill_n(&px[0], 3, 0);
    return w;
  };
  std::vector<uint8_t> px;
  std::vector<ObjectRegion> layers;
  Colour3 colours[3] = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}};
  int w = dots(10, px);
  EXPECT_EQ(Find_Palette_Layers(w * 3, w, w, px.data(), colours, 3, layers), 100);
  EXPECT_EQ(colours[0], Colour3({255, 255, 255}));  // sorted in place
  EXPECT_EQ(layers[1].x1, 1);                       // column by column
  EXPECT_EQ(layers[1].y1, 3);
  w = dots(31, px);  // 961 layers
  EXPECT_EQ(Find_Palette_Layers(w * 3, w, w, px.data(), colours, 3, layers), 961);
  w = dots(32, px);  // 1024
  EXPECT_EQ(Find_Palette_Layers(w * 3, w, w, px.data(), colours, 3, layers), 0);
  // Fewer than three colours or pixels.
  EXPECT_EQ(Find_Palette_Layers(w * 3, w, w, px.data(), colours, 2, layers), 0);
  EXPECT_EQ(Find_Palette_Layers(w * 3, 2, w, px.data(), colours, 3, layers), 0);
}
