/*
 * Checks how a page's captured text becomes a placed text layer: record lines are parsed, hidden
 * or off-page text is removed, band seams are repaired, and the rest is shifted and put in reading
 * order. The first tests call these steps one at a time on small record tables built in memory.
 * The import tests at the end write real files to a scratch folder, run the whole import and read
 * the result back from the writer state. That state is shared by the tests, so the fixture sets it
 * up before each one and frees it afterwards.
 */
#include "kvx/writer/text_layer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "kvx/writer/glyph_sheet.h"
#include "kvx/writer/spool_state.h"
#include "platform/base/bytes.h"
#include "spool/spool_files.h"
#include "tests/kvx_writer/fake_font_engine.h"
#include "tests/support/scratch.h"

using namespace kvx;
using testsupport::FakeFontEngine;

namespace {

std::vector<uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

TextRecords Parse(std::string_view s) {
  TextRecords t;
  ParseTextRecords(Bytes(s), t);
  return t;
}

// A run of characters w x h pixels each, side by side from (x, y).
TextRecord Chars(std::u16string_view text, int32_t x, int32_t y, int32_t w = 10, int32_t h = 20) {
  TextRecord r;
  r.x1 = x;
  r.y1 = y;
  // Record edges are inclusive: two characters 10 wide from x = 10 end at 29, while their boxes
  // hold widths.
  r.x2 = x + w * static_cast<int32_t>(text.size()) - 1;
  r.y2 = y + h - 1;
  r.face = MakeFaceName("Face");
  for (size_t i = 0; i < text.size(); ++i) {
    r.codes.push_back(text[i]);
    r.boxes.push_back({x + w * static_cast<int32_t>(i), y, w, h});
  }
  return r;
}

std::u16string Codes(const TextRecord& r) {
  return {r.codes.begin(), r.codes.end()};
}

// The text-record line of a record, as the capture library writes it.
std::string Line(const TextRecord& r, uint32_t count_word = 0) {
  // A count_word of zero stands for the record's own count, so a caller can override the count
  // only with a nonzero word.
  std::vector<int32_t> boxes;
  for (const TextGlyphBox& b : r.boxes) boxes.insert(boxes.end(), {b.x, b.y, b.width, b.height});
  spool::TextRun run;
  run.x1 = r.x1;
  run.y1 = r.y1;
  run.x2 = r.x2;
  run.y2 = r.y2;
  // Red goes in the low byte, then green, then blue: 1, 2, 3 gives 1 + 512 + 196608 = 197121.
  run.colour = r.red | (r.green << 8) | (r.blue << 16);
  run.style = static_cast<int32_t>(r.style);
  run.glyph_source = r.glyph_source;
  run.count_word = count_word ? count_word : static_cast<uint32_t>(r.count());
  run.face = r.face_text();
  run.codes = r.codes;
  run.boxes = boxes;
  return spool::FormatTextOutRecord(run);
}

class TextLayerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Initialise first, then set the fields the tests depend on. The 1000 x 1400 page is the one
    // the off-page cases are measured against.
    SpoolWriter_Init(3);
    SpoolWriterState& s = SpoolWriter();
    s.page_counter = 0;
    s.resolution = 180;
    s.page_pixel_width = 1000;
    s.page_pixel_rows = 1400;
    s.presets = {95, 99, 180};
    s.source_kind = kSourceOther;
    s.writing_direction = 1;
    s.glyph_box.Reset();
  }
  void TearDown() override {
    SpoolWriter_Free();
    // The state object is still reachable after SpoolWriter_Free; emptying the seams here keeps
    // them from reaching the next test.
    SpoolWriter().raster.seams.clear();
  }

  // Must stay declared before scope_, which takes its address: members are destroyed in reverse
  // order, so the scope ends while the engine still exists.
  FakeFontEngine engine_;
  testsupport::EngineScope scope_{&engine_};
};

// ---- Reading records ----------------------------------------------------------

TEST_F(TextLayerTest, ParsesFieldsAsTheReaderRulesSay) {
  // Negative box values, a box value beyond 16 bits, control bytes inside
  // numbers, a leading '@' and a line without its last CR.
  const TextRecords t = Parse(
      "-5,1\t0,300,40,255,128,7,8192,0,3,@Batang,72,105,33,"
      "-5,10,20,30,15,1\n0,70000,30,35,10,-20,30,\r\n"
      "1,2,3,4,");
  // The tail "1,2,3,4," has no CR and adds no record. The line feed inside "1\n0" does not end the
  // line either; it is skipped and the value reads as 10.
  ASSERT_EQ(t.size(), 1u);
  const TextRecord& r = t[0];
  EXPECT_EQ(r.x1, -5);
  EXPECT_EQ(r.y1, 10);
  EXPECT_EQ(r.x2, 300);
  EXPECT_EQ(r.y2, 40);
  EXPECT_EQ(r.red, 255);
  EXPECT_EQ(r.green, 128);
  EXPECT_EQ(r.blue, 7);
  EXPECT_EQ(r.style, 0x2000u);
  EXPECT_EQ(r.glyph_source, 0);
  EXPECT_EQ(r.face_text(), "Batang");
  EXPECT_EQ(Codes(r), u"Hi!");
  // Box values wrap to 16 bits, so 70000 becomes 4464. The negative width -20 is kept as it
  // stands.
  const std::vector<TextGlyphBox> boxes = {
      {-5, 10, 20, 30}, {15, 10, 70000 - 65536, 30}, {35, 10, -20, 30}};
  EXPECT_EQ(r.boxes, boxes);
}

TEST_F(TextLayerTest, RoundTripsTheCaptureLibrarysLines) {
  TextRecord a = Chars(u"Word", 100, 200);
  a.red = 1;
  a.green = 2;
  a.blue = 3;
  a.style = 0x4000;
  a.glyph_source = 99998;
  TextRecord b = Chars(u"x", -40, 5);
  b.face = MakeFaceName("Other Face");
  const TextRecords t = Parse(Line(a) + Line(b));
  ASSERT_EQ(t.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const TextRecord& want = i == 0 ? a : b;
    EXPECT_EQ(t[i].x1, want.x1);
    EXPECT_EQ(t[i].y2, want.y2);
    EXPECT_EQ(t[i].red, want.red);
    EXPECT_EQ(t[i].green, want.green);
    EXPECT_EQ(t[i].blue, want.blue);
    EXPECT_EQ(t[i].style, want.style);
    EXPECT_EQ(t[i].glyph_source, want.glyph_source);
    EXPECT_EQ(t[i].face_text(), want.face_text());
    EXPECT_EQ(t[i].codes, want.codes);
    EXPECT_EQ(t[i].boxes, want.boxes);
  }
}

TEST_F(TextLayerTest, FaceNamesAndCounts) {
  struct Case {
    const char* what;
    std::string line;
    std::string face;
    size_t count;
  };
  const std::string forty(40, 'F');
  // Ten numbers come before the face, the last being the count; then come the codes and four box
  // values per character. A count of 30000 with nothing behind it leaves both lists empty, so
  // their sizes follow the values really present.
  const Case cases[] = {
      {"a leading @ is dropped, a later one kept", "0,0,1,1,0,0,0,0,0,1,@A@B,65,0,0,1,1,\r\n",
       "A@B", 1},
      {"40 characters keep their first 31", "0,0,1,1,0,0,0,0,0,1," + forty + ",65,0,0,1,1,\r\n",
       std::string(31, 'F'), 1},
      {"digits and '-' in a face are letters", "0,0,1,1,0,0,0,0,0,0,Font-7,\r\n", "Font-7", 0},
      {"a count alone gives no characters", "0,0,1,1,0,0,0,0,0,30000,F,\r\n", "F", 0},
      {"values past the last box are ignored", "0,0,1,1,0,0,0,0,0,1,F,65,0,0,1,1,9,9,\r\n", "F", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TextRecords t = Parse(c.line);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].face_text(), c.face);
    EXPECT_EQ(t[0].count(), c.count);
    EXPECT_EQ(t[0].boxes.size(), c.count);
  }
}

TEST_F(TextLayerTest, GlyphIndicesBecomeCharacterCodes) {
  // The engine's table runs from character code to glyph index, the reverse of what a record
  // needs: index 6 is found at 'B', 5 at 'A' and 7 nowhere. Here -1 fills the codes without a
  // glyph.
  std::vector<int32_t> index_of(65536, -1);
  index_of['A'] = 5;
  index_of['B'] = 6;
  engine_.indices["Mapped"] = index_of;
  // Count word 0x8003: three glyph indices; a glyph the map lacks gives 0.
  const TextRecords t =
      Parse("0,0,10,10,0,0,0,0,0,32771,Mapped,6,5,7,0,0,1,1,1,0,1,1,2,0,1,1,\r\n");
  ASSERT_EQ(t.size(), 1u);
  // The zero is appended separately because a literal with a zero inside would end there when
  // turned into a string.
  EXPECT_EQ(Codes(t[0]), std::u16string(u"BA") + char16_t{0});
}

TEST_F(TextLayerTest, KeepsTheFirst10000Records) {
  std::string text;
  // x1 carries the record's number, so the last kept value, 9999, shows that the surplus is cut
  // from the end of the table.
  for (int i = 0; i < 10001; ++i) text += std::to_string(i) + ",0,1,1,0,0,0,0,0,0,F,\r\n";
  const TextRecords t = Parse(text);
  ASSERT_EQ(t.size(), kMaxTextRecords);
  EXPECT_EQ(t.back().x1, 9999);
}

TEST_F(TextLayerTest, ArbitraryBytesGiveWellFormedRecords) {
  // Commas are repeated so that about one character in five is a separator and lines break into
  // many fields. The fixed seed below makes a failure repeatable.
  const std::string alphabet = "0123456789,,,,,--\r\n@F\t\x80 ";
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    std::string text(2000, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    for (const TextRecord& r : Parse(text)) {
      ASSERT_EQ(r.codes.size(), r.boxes.size());
      // The top bit of the count word marks glyph indices, which leaves 15 bits for the count
      // itself.
      ASSERT_LE(r.count(), 0x7FFFu);
      ASSERT_EQ(r.face.back(), 0);
    }
  }
}

// ---- Records off the page and hidden glyphs -----------------------------------------

TEST_F(TextLayerTest, DropsRecordsOffThePage) {
  struct Case {
    int32_t x1, y1, x2, y2;
    bool kept;
  };
  // The page is 1000 x 1400 pixels.
  const Case cases[] = {
      {0, 0, 1020, 1420, true},   {999, 1399, 999, 1399, true}, {0, 0, 10, 1421, false},
      {0, 0, 1021, 10, false},    {-1, 0, 10, 10, false},       {1000, 0, 1000, 10, false},
      {0, 1400, 10, 1400, false}, {0, -1, 10, 10, false},
  };
  TextRecords t;
  for (const Case& c : cases) {
    TextRecord r;
    r.x1 = c.x1;
    r.y1 = c.y1;
    r.x2 = c.x2;
    r.y2 = c.y2;
    t.push_back(r);
  }
  Drop_OffPage_Records(t, 1000, 1400);
  // Dropping marks a record and leaves it in the table, so record i still matches case i.
  for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(!t[i].dropped(), cases[i].kept) << "case " << i;
}

TEST_F(TextLayerTest, GridCellOwnership) {
  struct Case {
    uint16_t cell;
    size_t record;
    bool owned;
  };
  // Either byte of the cell can match the record's low byte: 0x0105 belongs to 5 and 1, and also
  // to 261 and 257, whose low bytes are 5 and 1. A zero cell does not belong to record 256,
  // although that low byte is zero too.
  const Case cases[] = {
      {0x0105, 5, true},   {0x0105, 1, true},    {0x0105, 261, true}, {0x0105, 257, true},
      {0x0105, 2, false},  {0x0000, 256, false}, {0x0100, 256, true}, {7, 7, true},
      {0x0203, 515, true}, {0x0203, 4, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CellBelongs(c.cell, c.record), c.owned) << c.cell << " / " << c.record;
}

// A grid whose cells (3-pixel cells) under each given pixel box hold a value.
struct Grid {
  std::vector<uint8_t> cells = std::vector<uint8_t>(spool::kGridBytes, 0);
  void Paint(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t v, int cell = 3) {
    // Cells touched only in part are painted as well: y = 30 and h = 9 with 3-pixel cells fill
    // rows 10 to 12. The box must lie inside the grid, since the index is not checked.
    for (int32_t r = y / cell; r <= (y + h - 1) / cell; ++r)
      for (int32_t c = x / cell; c <= (x + w - 1) / cell; ++c)
        platform::StoreU16(cells.data() + (static_cast<size_t>(r) * spool::kGridSide + c) * 2, v);
  }
};

TEST_F(TextLayerTest, PresentationGlyphsUnderLaterDrawingAreHidden) {
  TextRecords t = {
      Chars(u"AB C.", 30, 30, 9, 9),   // 1: A its own, B under record 2's drawing
      Chars(u"X, Y", 300, 300, 9, 9),  // 2: wholly covered
      Chars(u"Q", 600, 600, 9, 9),     // 3: kept out of the test
      Chars(u"Z", 2995, 30, 10, 9),    // 4: reaches past the grid
      Chars(u"..", 60, 600, 9, 9),     // 5: punctuation alone
  };
  t[2].glyph_source = kSourceNoVisibilityTest;
  Grid g;
  // Cells hold record numbers counted from 1, so the value 1 means t[0]. Cells left at zero belong
  // to none of these records.
  g.Paint(30, 30, 9, 9, 1);
  g.Paint(39, 30, 9, 9, 2);
  g.Paint(300, 300, 36, 9, 7);
  TestGlyphVisibility(t, g.cells, 3);
  RemoveHiddenGlyphs(t);

  // C goes along with B because the cells under it are zero. The space and the full stop also lie
  // over zero cells but stay, as A in the same record is still visible.
  EXPECT_EQ(Codes(t[0]), u"A .");
  EXPECT_EQ(t[0].boxes[1], (TextGlyphBox{48, 30, 9, 9}));
  // The comma and space do not keep a record alive once its letters X and Y are hidden; the record
  // of full stops alone goes for the same reason.
  EXPECT_TRUE(t[1].dropped());
  EXPECT_EQ(Codes(t[2]), u"Q");
  EXPECT_EQ(Codes(t[3]), u"Z");
  EXPECT_TRUE(t[4].dropped());
}

// ---- Band seams, shift and order ---------------------------------------------------

TEST_F(TextLayerTest, RunsPrintedAtABandSeamChangePlaces) {
  struct Case {
    const char* what;
    int32_t direction;
    int32_t first, second;  // edge of the two copies
    std::u16string second_text;
    bool swapped;
  };
  // A pair counts as one run printed twice when the text is equal, the first copy starts at most 3
  // pixels before a seam and the second at most 3 after it. With the seam at 1000, 997 and 1003
  // still pass, while 996 and 1004 do not.
  const Case cases[] = {
      {"bands below each other", kJoinBelow, 998, 1001, u"Seam", true},
      {"bands side by side", kJoinRight, 997, 1003, u"Seam", true},
      {"other text", kJoinBelow, 998, 1001, u"Sean", false},
      {"first copy too far above", kJoinBelow, 996, 1001, u"Seam", false},
      {"second copy too far below", kJoinBelow, 998, 1004, u"Seam", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool below = c.direction == kJoinBelow;
    TextRecords t = {
        below ? Chars(u"Seam", 50, c.first) : Chars(u"Seam", c.first, 50),
        Chars(u"Other", 10, 10),
        below ? Chars(c.second_text, 50, c.second) : Chars(c.second_text, c.second, 50),
    };
    const std::vector<int32_t> seams = {500, 1000};
    RepairBandSeams(t, seams, c.direction);
    const int32_t first_edge = below ? t[0].y1 : t[0].x1;
    EXPECT_EQ(first_edge, c.swapped ? c.second : c.first);
    // The two copies need not be neighbours in the table; the record between them keeps its slot.
    EXPECT_EQ(Codes(t[1]), u"Other");
  }
}

TEST_F(TextLayerTest, TextLeftOfOrAboveThePageIsShiftedIn) {
  TextRecords t = {Chars(u"ab", -5, 10), Chars(u"c", 100, -3, 10, 20), Chars(u"d", 0, 0)};
  t[2].Drop();
  // Each axis is shifted by its largest overhang, 5 from "ab" and 3 from "c", and both shifts
  // apply to both records. The right and bottom values are one past the last pixel, measured after
  // the shift.
  const TextPlacement p = ShiftTextLayer(t);
  EXPECT_EQ(p.shift_x, 5);
  EXPECT_EQ(p.shift_y, 3);
  EXPECT_EQ(p.right, 110 + 5);
  EXPECT_EQ(p.bottom, 30 + 3);
  EXPECT_EQ(t[0].x1, 0);
  EXPECT_EQ(t[0].boxes[1], (TextGlyphBox{10, 13, 10, 20}));
  EXPECT_EQ(t[1].y1, 0);
  EXPECT_TRUE(t[2].dropped());

  TextRecords inside = {Chars(u"e", 20, 30)};
  const TextPlacement q = ShiftTextLayer(inside);
  // Text already on the page is not pulled towards the edge, even though it starts at 20, 30.
  EXPECT_EQ(q.shift_x, 0);
  EXPECT_EQ(q.shift_y, 0);
  EXPECT_EQ(q.right, 30);
  EXPECT_EQ(q.bottom, 50);
}

std::u16string Text(const TextRecords& t) {
  std::u16string s;
  for (const TextRecord& r : t) s += Codes(r);
  return s;
}

TEST_F(TextLayerTest, WordProcessorTextComesInReadingOrder) {
  // Two lines given bottom line first, each split into characters.
  TextRecords t = {Chars(u"cd", 10, 50), Chars(u"ab", 10, 10)};
  EXPECT_EQ(Split_Into_Characters(t), 4u);
  // Splitting also narrows the record's edges to its one glyph: "c" spans 10 to 19 across and 50
  // to 69 down.
  EXPECT_EQ(t[0].x2, 19);
  EXPECT_EQ(t[0].y2, 69);
  Sort_Reading_Order(t);
  EXPECT_EQ(Text(t), u"abcd");

  // A bold overprint (the same glyph one pixel over) and its original keep
  // their places; the rest is ordered around them.
  TextRecords bold = {Chars(u"c", 30, 10), Chars(u"a", 10, 10), Chars(u"a", 11, 10),
                      Chars(u"b", 20, 10)};
  Sort_Reading_Order(bold);
  // Only c and b are free to move, so they trade slots 0 and 3 around the fixed pair. Without the
  // overprint rule the result would be "aabc".
  EXPECT_EQ(Text(bold), u"baac");
  EXPECT_EQ(bold[2].x1, 11);
}

TEST_F(TextLayerTest, VerticalTextComesInColumnOrder) {
  // Columns right to left, each top to bottom.
  TextRecords t = {Chars(u"c", 50, 10), Chars(u"b", 100, 30), Chars(u"a", 100, 10)};
  // The larger x comes first, then the smaller y: both records at x = 100 go ahead of the one at
  // 50, and y = 10 goes ahead of 30.
  Sort_Column_Order(t);
  EXPECT_EQ(Text(t), u"abc");
}

// The orders as plain exchange sorts over the table, record by record.
void ReferenceReadingOrder(TextRecords& t) {
  // A true comparison means that record j belongs ahead of record i. Duplicates are looked up
  // again for each pair because a swap changes which record an index names.
  for (size_t i = 0; i < t.size(); ++i)
    for (size_t j = i + 1; j < t.size(); ++j)
      if (!t[i].dropped() && !t[j].dropped() && Comes_Before_Horizontal(t, i, j) &&
          Find_Duplicate_Record(t, i) < 0 && Find_Duplicate_Record(t, j) < 0)
        Swap_Records(t, i, j);
}
void ReferenceColumnOrder(TextRecords& t) {
  // There is no duplicate test here, unlike in the reading order: overprinted characters move with
  // the rest.
  for (size_t i = 0; i < t.size(); ++i)
    for (size_t j = i + 1; j < t.size(); ++j)
      if (!t[i].dropped() && !t[j].dropped() && Comes_Before_Vertical(t, i, j))
        Swap_Records(t, i, j);
}

TEST_F(TextLayerTest, OrdersMatchThePlainExchangeSort) {
  // Scattered characters on a few lines, with overprints, overlaps and
  // dropped records, where the orders are not total.
  std::mt19937 rng(7);
  // Without a total order the outcome depends on the sequence of exchanges, so the sorts must
  // reproduce this exact sequence; another sort using the same comparison could end differently.
  // Lines are 15 pixels apart but characters are 20 high, which makes neighbouring lines overlap.
  for (int round = 0; round < 20; ++round) {
    TextRecords t;
    for (int n = 0; n < 60; ++n) {
      const char16_t c = static_cast<char16_t>(u'a' + rng() % 4);
      // The order in which these arguments draw random numbers is up to the compiler, so tables
      // may differ between builds. The check still holds, as both sorts start from copies of the
      // same table.
      TextRecord r = Chars(std::u16string(1, c), static_cast<int32_t>(rng() % 80),
                           static_cast<int32_t>(rng() % 4) * 15 + static_cast<int32_t>(rng() % 6),
                           8 + static_cast<int32_t>(rng() % 2), 20);
      if (rng() % 10 == 0) r.Drop();
      t.push_back(r);
    }
    TextRecords a = t, b = t;
    Sort_Reading_Order(a);
    ReferenceReadingOrder(b);
    // Positions are compared, not text: with only four letters in use, equal letters could hide a
    // misplaced record.
    for (size_t i = 0; i < t.size(); ++i) ASSERT_EQ(a[i].x1, b[i].x1) << round << "/" << i;
    for (size_t i = 0; i < t.size(); ++i) ASSERT_EQ(a[i].y1, b[i].y1) << round << "/" << i;
    a = t;
    b = t;
    Sort_Column_Order(a);
    ReferenceColumnOrder(b);
    for (size_t i = 0; i < t.size(); ++i) ASSERT_EQ(a[i].y1, b[i].y1) << round << "/" << i;
    for (size_t i = 0; i < t.size(); ++i) ASSERT_EQ(a[i].x1, b[i].x1) << round << "/" << i;
  }
}

TEST_F(TextLayerTest, SiblingFolderPaths) {
  struct Case {
    const char* path;
    const char* sibling;
  };
  // The first three characters of the last folder are overwritten with "hnc", but no further than
  // the folder name reaches, so "ab" becomes "hn". Folders higher up keep their names, and a bare
  // file name is returned unchanged.
  const Case cases[] = {
      {"C:\\Users\\me\\KVXVORNA\\kvx_tmp\\hwp0003.txt",
       "C:\\Users\\me\\KVXVORNA\\hnc_tmp\\hwp0003.txt"},
      {"/tmp/x/kvx_tmp\\hwp0000.txt", "/tmp/x/hnc_tmp\\hwp0000.txt"},
      {"kvx_tmp\\hwp0000.txt", "hnc_tmp\\hwp0000.txt"},
      {"C:\\ab\\hwp0000.txt", "C:\\hn\\hwp0000.txt"},
      {"hwp0000.txt", "hwp0000.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(SiblingFolderPath(c.path), c.sibling) << c.path;
  const TextLayerPaths p = PageTextLayerPaths("D:\\x\\kvx_tmp", 12);
  EXPECT_EQ(p.text, "D:\\x\\kvx_tmp\\kvx0012.txt");
  EXPECT_EQ(p.grid, "D:\\x\\kvx_tmp\\kvx0012.grd");
  EXPECT_EQ(p.words, "D:\\x\\hnc_tmp\\hwp0012.txt");
}

// ---- The whole import -------------------------------------------------------------------

class TextLayerImportTest : public TextLayerTest {
 protected:
  void SetUp() override {
    TextLayerTest::SetUp();
    // The folder names matter: the import derives the second folder from the first by replacing
    // the start of its name, so the two must differ in just that way.
    spool_ = root_.file("kvx_tmp");
    sibling_ = root_.file("hnc_tmp");
    ASSERT_EQ(mkdir(spool_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(sibling_.c_str(), 0700), 0);
  }
  void WriteText(const std::string& path, const std::string& text) {
    testsupport::WriteFile(path, Bytes(text));
  }
  void WriteGrid(const Grid& g) {
    // A failed assertion returns from this helper alone; the calling test carries on, already
    // marked as failed.
    ASSERT_TRUE(spool::WriteOwnershipGridFile(spool_ + "/kvx0000.grd", g.cells));
  }
  std::u16string PlacedText() const {
    std::u16string s;
    // Placed glyphs hold an index into the code table, not the code itself; at() throws if an
    // index is out of range.
    for (const SpoolGlyphElement& e : SpoolWriter().glyphs)
      s += static_cast<char16_t>(SpoolWriter().codes.at(e.code_index).code);
    return s;
  }

  testsupport::ScratchDir root_{"textlayer"};
  std::string spool_, sibling_;
};

TEST_F(TextLayerImportTest, WithoutAGridThePageHasNoTextLayer) {
  WriteText(spool_ + "/kvx0000.txt", Line(Chars(u"Hi", 10, 10)));
  WriteText(sibling_ + "/hwp0000.txt", Line(Chars(u"Yo", 10, 10)));
  SpoolWriter().text_shift_x = 7;  // left by an earlier page
  // The call returns 1 even though it places nothing, so a missing grid does not count as a
  // failure.
  EXPECT_EQ(ImportPageTextLayer(spool_, 0), 1);
  EXPECT_TRUE(SpoolWriter().glyphs.empty());
  EXPECT_EQ(SpoolWriter().text_shift_x, 0);
  // The second text file is left in place here, whereas the word-processor import below removes
  // it.
  EXPECT_TRUE(testsupport::Exists(sibling_ + "/hwp0000.txt"));
}

TEST_F(TextLayerImportTest, WordProcessorTextIsShiftedAndOrdered) {
  SpoolWriter().source_kind = kSourceWordProcessor;
  TextRecord yo = Chars(u"Yo", 0, 20);
  // The record's own x1 stays 0, so the expected shift of 4 can come only from the glyph box.
  yo.boxes[0].x = -4;  // the first glyph reaches left of the page
  WriteText(spool_ + "/kvx0000.txt", Line(Chars(u"Hi", 10, 100)));
  WriteText(sibling_ + "/hwp0000.txt", Line(yo));
  // The grid file has to exist for the page to get a text layer, but its zero cells hide nothing
  // here: word-processor text is not tested against it.
  WriteGrid(Grid{});
  EXPECT_EQ(ImportPageTextLayer(spool_, 0), 1);

  const SpoolWriterState& s = SpoolWriter();
  EXPECT_FALSE(testsupport::Exists(sibling_ + "/hwp0000.txt"));
  EXPECT_EQ(PlacedText(), u"YoHi");
  EXPECT_EQ(s.text_shift_x, 4);
  EXPECT_EQ(s.text_shift_y, 0);
  EXPECT_EQ(s.text_right, 30 + 4);
  EXPECT_EQ(s.text_bottom, 120);
  ASSERT_EQ(s.glyphs.size(), 4u);
  // The position shares its word with the run flags. Y moves from -4 to 0, and H, the third glyph,
  // from 10 to 14.
  EXPECT_EQ(s.glyphs[0].x, kRunStart | kRunEnd | 0);  // each character is a run of its own
  EXPECT_EQ(s.glyphs[2].x, kRunStart | kRunEnd | (10 + 4));
}

TEST_F(TextLayerImportTest, PresentationPageKeepsOnlyVisibleRuns) {
  SpoolWriter().source_kind = kSourcePresentation;
  SpoolWriter().resolution = 300;  // 5-pixel cells
  WriteText(spool_ + "/kvx0000.txt",
            Line(Chars(u"Covered", 100, 100)) + Line(Chars(u"Shown", 100, 300)));
  Grid g;
  // The value 2 names the second record, and its five 10 x 20 glyphs fill the 50 x 20 box. The
  // cells under "Covered" stay zero, which hides that run.
  g.Paint(100, 300, 50, 20, 2, 5);
  WriteGrid(g);
  EXPECT_EQ(ImportPageTextLayer(spool_, 0), 1);
  EXPECT_EQ(PlacedText(), u"Shown");
  // A presentation run is not split: the start flag sits on its first glyph and the end flag on
  // its last, at 100 + 4 * 10 = 140.
  EXPECT_EQ(SpoolWriter().glyphs.front().x, kRunStart | 100);
  EXPECT_EQ(SpoolWriter().glyphs.back().x, kRunEnd | 140);
}

TEST_F(TextLayerImportTest, ADamagedGridHidesNothing) {
  SpoolWriter().source_kind = kSourcePresentation;
  WriteText(spool_ + "/kvx0000.txt", Line(Chars(u"Kept", 100, 100)));
  // The file exists but cannot be unpacked. Unlike a missing grid, this still gives a text layer,
  // with the visibility test left out; an all-zero grid would have hidden the run.
  testsupport::WriteFile(spool_ + "/kvx0000.grd", Bytes("not a zlib stream"));
  EXPECT_EQ(ImportPageTextLayer(spool_, 0), 1);
  EXPECT_EQ(PlacedText(), u"Kept");
}

}  // namespace
