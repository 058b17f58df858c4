#include "kvx/reader/page_text.h"

#include <gtest/gtest.h>

#include <string>

#include "kvx.h"
#include "tests/kvx_reader/render_docs.h"
#include "tests/support/scratch.h"

using namespace kvx;
using namespace rendertest;

namespace {

constexpr uint16_t S = kRunStart, E = kRunEnd;

// Leftmost column of a colour in a row, or -1.
int LeftmostOf(const Image& im, int y, const Colour3& c) {
  for (int x = 0; x < im.width; ++x)
    if (im.at(x, y) == c) return x;
  return -1;
}

int RightmostOther(const Image& im, int y, const Colour3& c) {
  for (int x = im.width - 1; x >= 0; --x)
    if (im.at(x, y) != c) return x;
  return -1;
}

// Which pixels are drawn (not white).
std::vector<bool> Drawn(const Image& im) {
  std::vector<bool> out;
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) out.push_back(im.at(x, y) != kWhite);
  return out;
}

class PageText : public testing::Test {
 protected:
  void TearDown() override {
    for (uint32_t i = 0; i < kReaderSlotCount; ++i) Close_KVX(i);
  }

  int Open(const DocMaker& m) {
    Close_KVX(0);
    const std::string path = dir_.file("doc.kvx");
    if (!m.Save(path)) return 0;
    return Open_KVX(0, path.c_str(), 0);
  }

  testsupport::ScratchDir dir_{"text"};
};

TEST_F(PageText, RunsFollowTheStartAndEndMarks) {
  struct Run {
    int32_t first, last, x1, y1, x2, y2;
    bool operator==(const Run&) const = default;
  };
  struct Case {
    const char* name;
    std::vector<TextElement> elements;
    std::vector<Run> runs;
  } cases[] = {
      {"two runs",
       {At(10, 5, 4, 6, 0, 0, S), At(20, 3, 4, 6, 0, 0, E), At(30, 9, 2, 2, 0, 0, S | E)},
       {{0, 1, 10, 3, 23, 10}, {2, 2, 30, 9, 31, 10}}},
      // A run without a start mark begins behind the previous run.
      {"no start mark",
       {At(10, 5, 4, 6, 0, 0, S | E), At(40, 5, 4, 6, 0, 0), At(50, 5, 4, 6, 0, 0, E)},
       {{0, 0, 10, 5, 13, 10}, {1, 2, 40, 5, 53, 10}}},
      // Elements behind the last end mark belong to no run.
      {"open tail",
       {At(10, 5, 4, 6, 0, 0, S | E), At(40, 5, 4, 6, 0, 0, S), At(50, 5, 4, 6, 0, 0)},
       {{0, 0, 10, 5, 13, 10}}},
      {"no marks", {At(10, 5, 4, 6, 0, 0), At(40, 5, 4, 6, 0, 0)}, {}},
      // A later start mark moves the run's first element; the box keeps all.
      {"two starts",
       {At(10, 5, 4, 6, 0, 0, S), At(5, 8, 4, 6, 0, 0, S), At(30, 2, 0, 1, 0, 0, E)},
       {{1, 2, 5, 2, 29, 13}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TextRunBox> got = FormTextRuns(c.elements);
    ASSERT_EQ(got.size(), c.runs.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const Run& w = c.runs[i];
      EXPECT_EQ((Run{got[i].first, got[i].last, got[i].x1, got[i].y1, got[i].x2, got[i].y2}), w)
          << i;
    }
  }
}

TEST_F(PageText, RunColourSkipsAHiddenFirstElement) {
  ReaderSlot s;
  s.palette = {{0, 0, 0}, {10, 20, 30}, {200, 100, 50}};
  struct Case {
    std::vector<uint32_t> colours;
    Colour3 want;  // blue, green, red
  } cases[] = {{{2, 1}, {50, 100, 200}},
               {{kHiddenColour, 1, 2}, {30, 20, 10}},
               {{kHiddenColour, kHiddenColour}, {0, 0, 0}}};
  for (const Case& c : cases) {
    s.elements.clear();
    for (uint32_t colour : c.colours) s.elements.push_back(At(0, 0, 1, 1, 0, colour));
    TextRunBox run;
    run.first = 0;
    run.last = static_cast<int32_t>(c.colours.size() - 1);
    EXPECT_EQ(TextRunColour(s, run), c.want);
  }
}

// Black on white: entry k of the table is 28 x (8 - k). A fully covered
// pixel takes entry 8 at factor 3 (zoom 116 and up) and entry 7 at factor 4;
// one set sub-pixel takes entry 0.
TEST_F(PageText, ReductionMapsCoverageToTableEntries) {
  for (int zoom : {115, 116}) {
    SCOPED_TRACE(zoom);
    const int f = zoom < 116 ? 4 : 3;
    ReaderSlot s;
    std::vector<uint8_t> buffer(3 * 4 * 2, 255);
    s.render = SlotRender{zoom, 4, 2, 12, buffer.size(), buffer.data()};
    RunBlendTable table;
    ASSERT_TRUE(SampleBlendTable(s.render, 0, 0, 4, 2, kBlack, table));
    EXPECT_EQ(table.at(0), (Colour3{224, 224, 224}));
    // Output pixels of one row: full, one sub-pixel, empty.
    RunCanvas canvas;
    canvas.width = 3 * f;
    canvas.height = f;
    canvas.cells.assign(size_t(canvas.width) * f, 0);
    for (int y = 0; y < f; ++y)
      for (int x = 0; x < f; ++x) canvas.cells[y * canvas.width + x] = 1;
    canvas.cells[f + 1] = 1;
    Reduce_Run_To_Page(s, table, canvas, 1, 1);
    // Page row 1 is buffer row 0.
    const uint8_t full = f == 3 ? 0 : 28;
    EXPECT_EQ(buffer[3], full);
    EXPECT_EQ(buffer[6], 224);
    EXPECT_EQ(buffer[9], 255);
    EXPECT_EQ(buffer[12 + 3], 255);  // row 0 untouched
  }
}

// A solid glyph in full rendering: its inner pixels at zoom 115 and 116, and
// the same glyph in the print drawing in its run colour.
TEST_F(PageText, SolidGlyphsTakeTheirFullCoverageEntry) {
  DocMaker m({{200, 200}});
  const uint32_t g = m.AddGlyph(Glyph('a', 40, 40, Full));
  const uint32_t red = m.Colour(200, 0, 0);
  m.Run(0, {At(100, 100, 40, 40, g, 0)});
  m.Run(0, {At(250, 100, 40, 40, g, red)});
  ASSERT_EQ(Open(m), 1);
  Image im = RenderPage(0, 0, 115, Drawing::kFull);
  EXPECT_EQ(im.at(52, 52), (Colour3{28, 28, 28}));
  EXPECT_EQ(im.at(120, 52), (Colour3{28, 28, 206}));  // 200 + (255 - 200) / 9
  im = RenderPage(0, 0, 116, Drawing::kFull);
  EXPECT_EQ(im.at(52, 52), kBlack);
  EXPECT_EQ(im.at(120, 52), (Colour3{0, 0, 200}));
  im = RenderPage(0, 0, 115, Drawing::kPrint);
  EXPECT_EQ(im.at(52, 52), kBlack);
  EXPECT_EQ(im.at(120, 52), (Colour3{0, 0, 200}));
  EXPECT_EQ(im.CountOf(0, 0, im.width, im.height, {28, 28, 28}), 0);
}

// Runs whose colour averages below 129 rasterise with narrower runs.
TEST_F(PageText, DarkRunsRasteriseThinner) {
  auto drawn = [&](uint8_t grey) {
    DocMaker m({{100, 100}});
    const uint32_t g =
        m.AddGlyph(Glyph('a', 21, 21, [](int x, int y) { return x % 3 == 0 || y % 4 == 1; }));
    m.Run(0, {At(20, 20, 21, 21, g, m.Colour(grey, grey, grey))});
    EXPECT_EQ(Open(m), 1);
    return Drawn(RenderPage(0, 0, 130, Drawing::kFull));
  };
  EXPECT_EQ(drawn(128), drawn(0));
  EXPECT_EQ(drawn(129), drawn(250));
  EXPECT_NE(drawn(128), drawn(129));
}

// A glyph drawn again at another size or in a run of another shade is
// scaled for it, as if it were the page's only glyph.
TEST_F(PageText, AGlyphIsScaledForEverySizeAndShadeItIsDrawnAt) {
  auto glyph = [](int x, int y) { return x % 3 == 0 || y % 4 == 1 || x == y; };
  struct Place {
    int32_t x, w, h;
    uint8_t grey;
  };
  const Place places[] = {
      {20, 21, 21, 0}, {55, 21, 21, 250}, {90, 27, 24, 0}, {125, 27, 27, 0}, {165, 21, 21, 0}};
  auto render = [&](std::vector<Place> on) {
    DocMaker m({{200, 100}});
    const uint32_t g = m.AddGlyph(Glyph('a', 21, 21, glyph));
    for (const Place& p : on)
      m.Run(0, {At(p.x, 20, p.w, p.h, g, m.Colour(p.grey, p.grey, p.grey))});
    EXPECT_EQ(Open(m), 1);
    return RenderPage(0, 0, 130, Drawing::kFull);
  };
  const Image all = render({std::begin(places), std::end(places)});
  for (const Place& p : places) {
    SCOPED_TRACE(p.x);
    const Image alone = render({p});
    for (int y = 0; y < all.height; ++y)
      for (int x = p.x * 130 * 72 / 100 / 180; x < (p.x + p.w + 2) * 130 * 72 / 100 / 180; ++x)
        ASSERT_EQ(all.at(x, y), alone.at(x, y)) << x << "," << y;
  }
}

// At 180 dpi a copy of a run at most 2 page pixels away is drawn at the same
// offset from it up to zoom 200, and at (zoom + 100) x offset / 200 above;
// a copy further away is placed by its own box.
TEST_F(PageText, RepeatedRunsKeepTheirSmallOffset) {
  struct Case {
    uint16_t dx;
    int zoom;
    int offset;
  } cases[] = {{2, 200, 2}, {2, 201, 3}, {3, 200, 2}, {2, 150, 2}};
  const Colour3 red = {0, 0, 200}, blue = {200, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << " at " << c.zoom);
    DocMaker m({{200, 200}});
    const uint32_t g = m.AddGlyph(Glyph('a', 10, 10, Full));
    m.Run(0, {At(101, 100, 10, 10, g, m.Colour(200, 0, 0))});
    m.Run(0, {At(101 + c.dx, 100, 10, 10, g, m.Colour(0, 0, 200))});
    ASSERT_EQ(Open(m), 1);
    for (Drawing d : {Drawing::kPrint, Drawing::kFull}) {
      const Image im = RenderPage(0, 0, c.zoom, d);
      const int row = 100 * c.zoom * 72 / 18000 + 2;
      EXPECT_EQ(LeftmostOf(im, row, blue) - LeftmostOf(im, row, red), c.offset);
    }
  }
}

// A spreadsheet run is cut at the right edge of the area rectangle that
// holds its probe point strictly; other documents are not clipped.
TEST_F(PageText, SpreadsheetRunsAreClippedToTheirCell) {
  struct Case {
    uint8_t kind;
    Rect16 cell;  // page pixels; at zoom 100 scaled by 0.4
    int right;    // last drawn column
  } cases[] = {
      {2, {100, 100, 200, 150}, 79},
      {1, {100, 100, 200, 150}, 103},
      {2, {140, 100, 200, 150}, 103},  // the probe (56) on the cell's left edge
      {2, {100, 100, 130, 150}, 103},  // the probe right of the cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.kind) << " cell from " << c.cell.x1);
    DocMaker m({{200, 200}});
    m.doc.source_kind = c.kind;
    m.doc.pages[0].areas = {AreaList{{{0, 0, 10, 10}}}, AreaList{{c.cell}}};
    const uint32_t g = m.AddGlyph(Glyph('a', 150, 20, Full));
    m.Run(0, {At(110, 110, 150, 20, g, 0)});  // output columns 44 to 103
    ASSERT_EQ(Open(m), 1);
    for (Drawing d : {Drawing::kPrint, Drawing::kFull}) {
      const Image im = RenderPage(0, 0, 100, d);
      EXPECT_EQ(RightmostOther(im, 48, kWhite), c.right);
      EXPECT_EQ(LeftmostOf(im, 48, d == Drawing::kPrint ? kBlack : Colour3{28, 28, 28}), 44);
    }
  }
}

// The fast drawing: a light tint of the colour, nearest-neighbour glyphs,
// and a glyph of one output pixel painted whatever its sheet image holds.
TEST_F(PageText, FastGlyphsAreTintedCopies) {
  DocMaker m({{200, 200}});
  const uint32_t bar = m.AddGlyph(Glyph('a', 20, 20, [](int x, int) { return x < 10; }));
  const uint32_t dot = m.AddGlyph(Glyph('b', 3, 3, [](int x, int y) { return x == 2 && y == 2; }));
  const uint32_t red = m.Colour(255, 0, 0);
  m.Run(0, {At(100, 100, 20, 20, bar, 0), At(150, 100, 20, 20, bar, red)});
  m.Run(0, {At(200, 200, 2, 2, dot, 0)});
  TextElement hidden = At(250, 100, 20, 20, bar, kHiddenColour, S | E);
  m.Element(0, hidden);
  ASSERT_EQ(Open(m), 1);
  const Image im = RenderPage(0, 0, 100, Drawing::kFast);
  EXPECT_EQ(im.at(41, 42), (Colour3{170, 170, 170}));
  EXPECT_EQ(im.at(46, 42), kWhite);
  EXPECT_EQ(im.at(61, 42), (Colour3{170, 170, 255}));
  EXPECT_EQ(im.at(80, 80), (Colour3{170, 170, 170}));
  EXPECT_EQ(im.CountOther(0, 0, im.width, im.height, kWhite), 2 * 4 * 8 + 1);
}

}  // namespace
