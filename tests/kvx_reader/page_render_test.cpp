#include "kvx/reader/page_render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "kvx.h"
#include "kvx/reader/engine.h"
#include "kvx/reader/resample.h"
#include "kvx/util/jpeg.h"
#include "tests/kvx_reader/render_docs.h"
#include "tests/support/memory_probe.h"
#include "tests/support/scratch.h"

using namespace kvx;
using namespace rendertest;

namespace {

bool Near(const Colour3& a, const Colour3& b, int tolerance) {
  for (int n = 0; n < 3; ++n)
    if (std::abs(a[n] - b[n]) > tolerance) return false;
  return true;
}

// Pixels of the rectangle that are none of the given colours.
int CountOutside(const Image& im, int x1, int y1, int x2, int y2,
                 std::initializer_list<Colour3> colours) {
  int n = 0;
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x) {
      bool known = false;
      for (const Colour3& c : colours) known = known || im.at(x, y) == c;
      n += !known;
    }
  return n;
}

class PageRender : public testing::Test {
 protected:
  void TearDown() override {
    CurrentEngineDocument = nullptr;
    for (uint32_t i = 0; i < kReaderSlotCount; ++i) Close_KVX(i);
  }

  // Saves and opens the document in the slot; the page count.
  int Open(const DocMaker& m, uint32_t slot = 0, const std::string& name = "doc.kvx") {
    path_ = dir_.file(name);
    if (!m.Save(path_)) return 0;
    return Open_KVX(slot, path_.c_str(), 0);
  }

  Image Jpeg(uint32_t slot, int page, int zoom, uint32_t mark, uint32_t mode) {
    const std::string out = dir_.file("page.jpg");
    EXPECT_EQ(Save_File(slot, out.c_str(), page, zoom, mark, mode), 1u);
    Image im;
    EXPECT_TRUE(LoadJpeg(out, im));
    return im;
  }

  testsupport::ScratchDir dir_{"render"};
  std::string path_;
};

TEST_F(PageRender, SaveFileSizesThePictureByTheClampedZoom) {
  DocMaker m;
  ASSERT_EQ(Open(m), 1);
  struct Case {
    int zoom, width, height;
  } cases[] = {{50, 297, 421}, {100, 595, 842},   {3, 17, 25},
               {2, 17, 25},    {300, 1785, 2526}, {301, 1785, 2526}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    const Image im = Jpeg(0, 0, c.zoom, 0, 0);
    EXPECT_EQ(im.width, c.width);
    EXPECT_EQ(im.height, c.height);
    EXPECT_EQ(SlotAt(0)->render.zoom, std::clamp(c.zoom, 3, 300));
    EXPECT_EQ(SlotAt(0)->render.buffer, nullptr);
  }

  // A file that cannot be written is a failure, as is nothing to render.
  const std::string nowhere = dir_.file("missing/page.jpg");
  EXPECT_EQ(Save_File(0, nowhere.c_str(), 0, 100, 0, 0), 0u);
  EXPECT_FALSE(testsupport::Exists(nowhere));
  const std::string out = dir_.file("none.jpg");
  EXPECT_EQ(Save_File(0, out.c_str(), 1, 100, 0, 0), 0u);
  EXPECT_EQ(Save_File(0, out.c_str(), -1, 100, 0, 0), 0u);
  EXPECT_EQ(Save_File(1, out.c_str(), 0, 100, 0, 0), 0u);
  EXPECT_EQ(Save_File(10, out.c_str(), 0, 100, 0, 0), 0u);
  // A page without width, or too narrow for the zoom, writes nothing.
  ASSERT_EQ(Open(DocMaker({{0, 842}, {20, 842}}), 1, "narrow.kvx"), 2);
  EXPECT_EQ(Save_File(1, out.c_str(), 0, 100, 0, 0), 0u);
  EXPECT_EQ(Save_File(1, out.c_str(), 1, 4, 0, 0), 0u);
  EXPECT_FALSE(testsupport::Exists(out));
}

// An opaque object near the top, black-marked boxes on both pages: the file
// is upright and only the current page's boxes are painted, clipped to the
// page, when asked for.
TEST_F(PageRender, SaveFileIsUprightAndPaintsTheBlackMarkedBoxes) {
  DocMaker m({{200, 300}, {200, 300}});
  const uint32_t o = m.Object(MaskObject(kObjectTwoColour, 100, 50, {0, 0, 200}, {0, 0, 0},
                                         [](int, int) { return false; }));
  m.Place(0, o, 0, 0);  // 40 x 20 pixels in the top-left corner at zoom 100
  m.doc.pages[0].range_boxes = {{150, 200, 260, 400}};
  m.doc.pages[1].range_boxes = {{0, 0, 50, 50}};
  ASSERT_EQ(Open(m), 2);

  const Colour3 red = {0, 0, 200};
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    Image im = Jpeg(0, 0, 100, 1, mode);
    EXPECT_TRUE(Near(im.at(20, 10), red, 12));
    EXPECT_TRUE(Near(im.at(20, 280), kWhite, 6));
    EXPECT_TRUE(Near(im.at(175, 250), kBlackMarkGrey, 6));
    EXPECT_TRUE(Near(im.at(199, 299), kBlackMarkGrey, 6));
    EXPECT_TRUE(Near(im.at(140, 250), kWhite, 6));

    im = Jpeg(0, 0, 100, 0, mode);
    EXPECT_TRUE(Near(im.at(175, 250), kWhite, 6));
  }
  // At zoom 50 the box starts at (75, 100).
  Image half = Jpeg(0, 0, 50, 1, 0);
  EXPECT_TRUE(Near(half.at(80, 120), kBlackMarkGrey, 6));
  EXPECT_TRUE(Near(half.at(70, 120), kWhite, 6));
  // Page 1's box stays on page 1.
  Image other = Jpeg(0, 1, 100, 1, 0);
  EXPECT_TRUE(Near(other.at(20, 20), kBlackMarkGrey, 6));
  EXPECT_TRUE(Near(other.at(175, 250), kWhite, 6));
}

// Pictures are resampled into the page by the scaler the zoom and the page
// size choose; a picture that does not decode is skipped.
TEST_F(PageRender, PicturesTakeTheResamplerOfZoomAndPageSize) {
  const ImageObject picture = PictureObject(40, 30, [](int x, int y) {
    return Colour3{static_cast<uint8_t>(x < 20 ? 0 : 255), static_cast<uint8_t>(y * 8),
                   static_cast<uint8_t>(200)};
  });
  enum Scaler { kLanczos, kNearest };
  struct Case {
    uint16_t page_width;
    int zoom;
    Scaler scaler;
  } cases[] = {{1200, 99, kLanczos},
               {1200, 200, kLanczos},
               {1201, 200, kNearest},
               {1201, 99, kLanczos},
               {1201, 100, kNearest}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.page_width << " at " << c.zoom);
    DocMaker m({{c.page_width, 300}});
    m.doc.picture_dpi = m.doc.pages[0].picture_dpi = 72;
    ImageObject broken = picture;
    broken.data.assign(40, 'x');
    m.Place(0, m.Object(picture), 90, 45);
    m.Place(0, m.Object(broken), 0, 0);
    ASSERT_EQ(Open(m), 1);
    const Image got = RenderPage(0, 0, c.zoom, Drawing::kFull);

    std::vector<uint8_t> bgr;
    uint32_t w = 0, h = 0, stride = 0;
    ASSERT_TRUE(Decode_Jpeg_Memory(picture.data.data(), picture.data.size(), bgr, w, h, stride));
    const Picture source{bgr, int32_t(w), int32_t(h), stride};
    const int32_t width = c.page_width * c.zoom / 100, height = 300 * c.zoom / 100;
    std::vector<uint8_t> want(size_t(width) * 3 * height, 255);
    PageBuffer page{want.data(), width, height, size_t(width) * 3};
    const int32_t x = 90 * c.zoom * 72 / 18000, y = 45 * c.zoom * 72 / 18000;
    if (c.scaler == kLanczos)
      Resample_Lanczos_Page(&page, c.zoom * 72, 7200, source, x, y);
    else
      Resample_Nearest_Clip(&page, c.zoom * 72, 7200, source, x, y);
    // Compare top-down: buffer row height - 1 - r is image row r.
    for (int r = 0; r < height; ++r)
      ASSERT_TRUE(std::equal(want.begin() + size_t(height - 1 - r) * width * 3,
                             want.begin() + size_t(height - r) * width * 3,
                             got.bytes.begin() + size_t(r) * got.stride))
          << "row " << r;
    Close_KVX(0);
  }
}

// Which two-colour objects are drawn straight and which are smoothed into
// the page: a smoothed object shows shades between its colour and the page.
TEST_F(PageRender, TwoColourObjectsAreDrawnStraightOrSmoothed) {
  struct Case {
    uint8_t kind;
    Colour3 background, foreground;
    uint16_t page_width;
    int zoom;
    bool fast;
    bool smoothed;
  } cases[] = {
      {1, kWhite, {0, 0, 101}, 595, 100, false, false},
      {1, kWhite, {0, 0, 100}, 595, 100, false, true},
      {1, kWhite, {0, 0, 101}, 595, 99, false, true},
      {1, {250, 250, 250}, {0, 0, 0}, 595, 99, false, true},
      {1, {250, 249, 250}, {0, 0, 0}, 595, 99, false, false},
      {1, kWhite, {0, 0, 0}, 595, 99, true, false},
      {2, kWhite, {0, 0, 0}, 595, 99, false, false},
      {3, kWhite, {0, 0, 0}, 595, 151, false, false},
      {3, kWhite, {0, 0, 0}, 595, 150, false, true},
      {3, kWhite, {0, 0, 200}, 595, 100, false, true},
      {1, kWhite, {0, 0, 0}, 1201, 300, false, false},
      {1, kWhite, {0, 0, 0}, 1201, 200, false, true},
      {1, kWhite, {0, 0, 0}, 1200, 300, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " page " << c.page_width
                                    << " zoom " << c.zoom << " fast " << c.fast);
    DocMaker m({{c.page_width, 200}});
    m.doc.source_kind = c.kind;
    // Thin strokes that fall between output pixels.
    const uint32_t o = m.Object(MaskObject(kObjectTwoColour, 60, 60, c.background, c.foreground,
                                           [](int x, int y) { return x % 4 == 0 || y % 5 == 0; }));
    m.Place(0, o, 20, 20);
    m.Place(0, o, 200, 20);  // a second placement keeps the fast thumbnail away
    ASSERT_EQ(Open(m), 1);
    const Image im = RenderPage(0, 0, c.zoom, c.fast ? Drawing::kFast : Drawing::kObjectsOnly);
    const int shades =
        CountOutside(im, 0, 0, im.width, im.height / 2, {kWhite, c.background, c.foreground});
    EXPECT_EQ(shades > 0, c.smoothed) << shades;
    EXPECT_GT(im.CountOther(0, 0, im.width, im.height, kWhite), 0);
    Close_KVX(0);
  }
}

// The fast rendering of a page holding one type-0 object and no glyphs
// scales the object as a picture below zoom 30.
TEST_F(PageRender, FastThumbnailOfALoneObject) {
  struct Case {
    int zoom;
    bool glyph;
    bool thumbnail;
  } cases[] = {{29, false, true}, {30, false, false}, {29, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zoom << (c.glyph ? " with a glyph" : ""));
    DocMaker m;
    const uint32_t o = m.Object(MaskObject(kObjectTwoColour, 400, 400, kWhite, kBlack,
                                           [](int x, int y) { return (x / 3 + y / 3) % 2 == 0; }));
    m.Place(0, o, 0, 0);
    if (c.glyph) m.Run(0, {At(1000, 1000, 10, 10, m.AddGlyph(Glyph('a', 10, 10, Full)), 0)});
    ASSERT_EQ(Open(m), 1);
    const Image im = RenderPage(0, 0, c.zoom, Drawing::kFast);
    const int edge = 400 * c.zoom * 72 / 18000;
    const int greys = CountOutside(im, 0, 0, edge, edge, {kWhite, kBlack});
    EXPECT_EQ(greys > 0, c.thumbnail) << greys;
    Close_KVX(0);
  }
}

// Page colour (255) under a clear mask cell shows through only when the
// background is near-white.
TEST_F(PageRender, NearWhiteBackgroundsAreTransparent) {
  struct Case {
    Colour3 background;
    bool opaque;
  } cases[] = {{{250, 250, 250}, false},
               {{255, 255, 255}, false},
               {{249, 250, 250}, true},
               {{250, 250, 249}, true},
               {{0, 0, 0}, true}};
  for (const Case& c : cases) {
    ReaderSlot s;
    std::vector<uint8_t> buffer(4 * 3 * 3, 255);
    s.render = SlotRender{100, 4, 3, 12, buffer.size(), buffer.data()};
    const uint8_t mask[] = {1, 0, 0, 1, 1, 1};  // 3 x 2, the third column off the page
    Draw_Two_Colour_Object(s, mask, 3, 2, 2, 2, c.background, {10, 20, 30});
    // Page row 2 is buffer row 0.
    EXPECT_EQ((Colour3{buffer[6], buffer[7], buffer[8]}), (Colour3{10, 20, 30}));
    EXPECT_EQ((Colour3{buffer[9], buffer[10], buffer[11]}), c.opaque ? c.background : kWhite);
    EXPECT_EQ(buffer[0], 255);
    EXPECT_EQ(buffer[35], 255);
  }
}

// A pixel with one to four of its four sub-pixels set takes the foreground
// at 3/9, 5/9, 7/9 and 9/9 over the page colour sampled under the mask.
TEST_F(PageRender, SmoothedMasksBlendFourCoverageLevels) {
  ReaderSlot s;
  std::vector<uint8_t> buffer(5 * 3 * 2, 255);
  s.render = SlotRender{100, 5, 2, 15, buffer.size(), buffer.data()};
  // Output pixel c has c of its sub-pixels set (top row first).
  uint8_t mask[2 * 10] = {};
  for (int c = 0; c < 5; ++c) {
    const int set = c;
    uint8_t* top = mask + 2 * c;
    uint8_t* bottom = mask + 10 + 2 * c;
    top[0] = set > 0, top[1] = set > 1, bottom[0] = set > 2, bottom[1] = set > 3;
  }
  Draw_Smoothed_Mask(s, mask, 5, 1, 0, 1, {0, 90, 200});
  // White under the area: steps 28, 18 and 6 per ninth.
  const Colour3 want[5] = {kWhite, {168, 198, 236}, {112, 162, 224}, {56, 126, 212}, {0, 90, 200}};
  for (int c = 0; c < 5; ++c)
    EXPECT_EQ((Colour3{buffer[c * 3], buffer[c * 3 + 1], buffer[c * 3 + 2]}), want[c]) << c;
  // Nothing drawn when no sample point lies on the page.
  std::vector<uint8_t> before = buffer;
  Draw_Smoothed_Mask(s, mask, 5, 1, 5, 0, {0, 0, 0});
  EXPECT_EQ(buffer, before);
}

TEST_F(PageRender, RegionObjectsPaintBackgroundRegionsAndMask) {
  const Colour3 c1 = {0, 200, 0}, c2 = {200, 0, 0};
  for (const Colour3& c0 : {Colour3{0, 0, 200}, Colour3{250, 251, 252}}) {
    DocMaker m({{100, 100}});
    // 50 x 50 page pixels: 20 x 20 at zoom 100; the region covers 0..24,
    // scaled 0..9; the mask a square at 30..39 (12..15 scaled).
    m.Place(
        0,
        m.Object(RegionObject(50, 50, {c0, c1, c2}, {{1, 0, 0, 24, 24}, {7, 0, 0, 49, 49}},
                              [](int x, int y) { return x >= 30 && y >= 30 && x < 40 && y < 40; })),
        50, 50);
    ASSERT_EQ(Open(m), 1);
    const Image im = RenderPage(0, 0, 100, Drawing::kFull);
    EXPECT_EQ(im.at(20, 20), c1);
    EXPECT_EQ(im.at(29, 29), c1);
    EXPECT_EQ(im.at(30, 30), NearWhite(c0) ? kWhite : c0);
    EXPECT_EQ(im.at(33, 33), c2);
    EXPECT_EQ(im.at(39, 39), NearWhite(c0) ? kWhite : c0);
    EXPECT_EQ(im.at(40, 40), kWhite);
    Close_KVX(0);
  }
}

// The watermark at zoom 100 (value 90 keeps its 90 x 45 size) with a margin
// of 10, over the page's objects.
TEST_F(PageRender, WatermarkSitsWhereItsKindSays) {
  struct Case {
    uint32_t kind;
    int x, y;  // top-left corner; -1 not drawn
  } cases[] = {{1, 10, 10}, {2, 495, 10}, {3, 252, 399}, {4, 10, 787}, {5, 495, 787}, {6, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    DocMaker m;
    m.doc.watermark = WatermarkBlock{90, c.kind, 90, 45, std::vector<uint8_t>(90 * 45, 1)};
    const uint32_t o = m.Object(MaskObject(kObjectTwoColour, 1487, 2105, kBlack, kBlack, Full));
    m.Place(0, o, 0, 0);  // a black page
    ASSERT_EQ(Open(m), 1);
    const Image im = RenderPage(0, 0, 100, Drawing::kFull);
    ASSERT_EQ(im.width, 595);
    if (c.x < 0) {
      EXPECT_EQ(im.CountOf(0, 0, im.width, im.height, kWatermarkInk), 0);
    } else {
      EXPECT_EQ(im.CountOf(0, 0, im.width, im.height, kWatermarkInk), 90 * 45);
      EXPECT_EQ(im.CountOf(c.x, c.y, c.x + 90, c.y + 45, kWatermarkInk), 90 * 45);
    }
    Close_KVX(0);
  }
}

// A restricted page shows the page-marking image alone, centred at a
// seventh of its size at zoom 100; the page beside it renders as usual.
TEST_F(PageRender, RestrictedPageShowsOnlyThePageMark) {
  DocMaker m({{595, 842}, {595, 842}});
  PageMarkBlock mark;
  mark.width = 70;
  mark.height = 35;
  mark.pixels.assign(70 * 35, 1);
  mark.page_bytes = {'0', '1'};
  m.doc.page_mark = mark;
  m.doc.watermark = WatermarkBlock{90, 1, 9, 9, std::vector<uint8_t>(81, 1)};
  const uint32_t o = m.Object(MaskObject(kObjectTwoColour, 100, 100, kBlack, kBlack, Full));
  const uint32_t g = m.AddGlyph(Glyph('a', 20, 20, Full));
  for (uint32_t p = 0; p < 2; ++p) {
    m.Place(p, o, 500, 500);
    m.Run(p, {At(600, 900, 20, 20, g, 0)});
    m.doc.pages[p].range_boxes = {{0, 0, 100, 100}};
  }
  ASSERT_EQ(Open(m), 2);

  for (Drawing d : {Drawing::kFast, Drawing::kFull, Drawing::kPrint}) {
    const Image im = RenderPage(0, 0, 100, d);
    EXPECT_EQ(im.CountOf(292, 419, 302, 424, kPageMarkInk), 50);
    EXPECT_EQ(im.CountOther(0, 0, im.width, im.height, kWhite), 50);
    EXPECT_EQ(SlotAt(0)->render.text_allowed, 0);
  }
  Image jpeg = Jpeg(0, 0, 100, 1, 0);
  EXPECT_GT(jpeg.at(297, 421)[0], 200);
  EXPECT_LT(jpeg.at(297, 421)[2], 80);
  EXPECT_TRUE(Near(jpeg.at(50, 50), kWhite, 6));    // no black box
  EXPECT_TRUE(Near(jpeg.at(220, 220), kWhite, 6));  // no object

  const Image open = RenderPage(0, 1, 100, Drawing::kFull);
  EXPECT_EQ(SlotAt(0)->render.text_allowed, 1);
  EXPECT_EQ(open.CountOf(292, 419, 302, 424, kPageMarkInk), 0);
  EXPECT_EQ(open.at(220, 220), kBlack);
  EXPECT_EQ(open.at(12, 12), kWatermarkInk);
  EXPECT_NE(open.at(244, 364), kWhite);  // the glyph
}

TEST_F(PageRender, EngineDocumentTakesSaveFile) {
  DocMaker m({{100, 100}});
  ASSERT_EQ(Open(m), 1);
  static int fake;
  CurrentEngineDocument = reinterpret_cast<EngineDocument*>(&fake);
  const std::string out = dir_.file("engine.jpg");
  EXPECT_EQ(Save_File(0, out.c_str(), 0, 100, 0, 0), 0u);  // no live engine document
  EXPECT_FALSE(testsupport::Exists(out));
  // The print bitmap is the slot's alone.
  void* bitmap = Get_Hbitmap4Print(0, 0, nullptr, 180, 180);
  EXPECT_NE(bitmap, nullptr);
  Free_Hbitmap(0, bitmap);
}

// Documents damaged anywhere open or not; what opens renders without harm,
// and a page whose blob does not read renders white.
// A picture object of 16 x 16 pixels whose JPEG claims 18000 x 18000 (about
// 1 GB decoded): the page renders without it, at no more cost than the page.
TEST_F(PageRender, PictureLargerThanItsObjectIsNotDecoded) {
  DocMaker m({{120, 160}});
  ImageObject picture = PictureObject(16, 16, [](int, int) { return Colour3{9, 9, 9}; });
  for (size_t i = 0; i + 8 < picture.data.size(); ++i)
    if (picture.data[i] == 0xFF && picture.data[i + 1] == 0xC0) {
      picture.data[i + 5] = picture.data[i + 7] = 18000 >> 8;
      picture.data[i + 6] = picture.data[i + 8] = 18000 & 0xFF;
      break;
    }
  m.Place(0, m.Object(picture), 5, 5);
  ASSERT_EQ(Open(m), 1);
  const std::string out = dir_.file("page.jpg");
  const auto peak = testsupport::PeakMemoryGrowth(
      [&] { return static_cast<int>(Save_File(0, out.c_str(), 0, 100, 0, 0)); });
  EXPECT_EQ(peak.result, 1);
  ASSERT_GE(peak.growth, 0);
  EXPECT_LT(peak.growth, 32 << 20);
}

TEST_F(PageRender, DamagedDocumentsRenderWithoutHarm) {
  DocMaker m({{120, 160}, {120, 160}});
  m.doc.watermark = WatermarkBlock{90, 3, 9, 9, std::vector<uint8_t>(81, 1)};
  m.doc.source_kind = 2;
  m.doc.pages[0].areas = {AreaList{{{0, 0, 100, 100}}}};
  m.doc.pages[0].range_boxes = {{0, 0, 10, 10}};
  m.Place(0,
          m.Object(PictureObject(16, 16,
                                 [](int x, int) {
                                   return Colour3{uint8_t(x * 16), 9, 9};
                                 })),
          5, 5);
  m.Place(0, m.Object(MaskObject(kObjectTwoColour, 30, 30, kWhite, kBlack, Full)), 50, 50);
  m.Place(1, m.Object(RegionObject(20, 20, {kBlack, kWhite}, {{1, 2, 2, 8, 8}}, Full)), 10, 10);
  const uint32_t g = m.AddGlyph(Glyph('a', 8, 12, [](int x, int y) { return x == y % 8; }));
  m.Run(0, {At(20, 20, 8, 12, g, 0), At(30, 20, 8, 12, g, 0)});
  m.Run(1, {At(20, 40, 8, 12, g, 0)});
  const std::string good_path = dir_.file("good.kvx");
  ASSERT_TRUE(m.Save(good_path));
  const std::vector<uint8_t> good = testsupport::ReadFile(good_path);

  const std::string bad_path = dir_.file("bad.kvx");
  const std::string out = dir_.file("out.jpg");
  auto render_all = [&] {
    const int pages = Open_KVX(0, bad_path.c_str(), 0);
    for (int p = 0; p < pages; ++p) {
      // Written unless the page has no width or height at the zoom.
      const PageSize size = SlotAt(0)->page_sizes[p];
      auto drawn = [&](int zoom) {
        return size.width * zoom / 100 > 0 && size.height * zoom / 100 > 0 ? 1u : 0u;
      };
      EXPECT_EQ(Save_File(0, out.c_str(), p, 100, 1, 0), drawn(100));
      EXPECT_EQ(Save_File(0, out.c_str(), p, 37, 1, 1), drawn(37));
      Free_Hbitmap(0, Get_Hbitmap4Print(0, p, nullptr, 180, 180));
    }
    Close_KVX(0);
  };
  for (size_t n = 0; n < good.size(); n += 7) {
    testsupport::WriteFile(bad_path, std::vector<uint8_t>(good.begin(), good.begin() + n));
    render_all();
  }
  std::mt19937 rng(11);
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> bad = good;
    for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
    testsupport::WriteFile(bad_path, bad);
    render_all();
  }

  // The last page blob cut short: that page shows only the document's
  // watermark, the other one is drawn.
  std::vector<uint8_t> cut = good;
  cut.resize(good.size() - 8 - 6);
  testsupport::WriteFile(bad_path, cut);
  ASSERT_EQ(Open_KVX(0, bad_path.c_str(), 0), 2);
  const Image empty = RenderPage(0, 1, 100, Drawing::kFull);
  EXPECT_EQ(CountOutside(empty, 0, 0, empty.width, empty.height, {kWhite, kWatermarkInk}), 0);
  const Image drawn = RenderPage(0, 0, 100, Drawing::kFull);
  EXPECT_GT(CountOutside(drawn, 0, 0, drawn.width, drawn.height, {kWhite, kWatermarkInk}), 0);
}

}  // namespace
