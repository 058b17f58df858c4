/*
 * Tests how text records become glyph elements, code entries and bitmaps packed on one shared
 * sheet. Placement looks up each character in the code table, rasterises it only when it is new,
 * packs the bitmap on a shelf of the sheet and adds an element that points to its code entry. All
 * of this lives in the global spool writer state, so each fixture initialises it before a test and
 * frees it afterwards. Most tests install a fake font engine with blocks of known size, the last
 * group uses the system's fonts, and glyph image files are covered with small TIFFs written on the
 * spot.
 */
#include "kvx/writer/glyph_sheet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "kvx/util/text_raster.h"
#include "kvx/writer/spool_state.h"
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "tests/kvx_writer/fake_font_engine.h"
#include "tests/support/scratch.h"

using namespace kvx;
using testsupport::FakeFontEngine;

namespace {

// One run of characters 10 x 20 pixels each from (x, y).
TextRecord Chars(std::u16string_view text, int32_t x, int32_t y, std::string_view face = "Face",
                 uint32_t style = 0, int32_t source = 0) {
  // The record's right and bottom edges are inclusive: three characters from x = 100 give x2 =
  // 129. Codes and boxes run in parallel, and a control character gets a box too, so the
  // characters behind it keep their distance.
  TextRecord r;
  r.x1 = x;
  r.y1 = y;
  r.x2 = x + 10 * static_cast<int32_t>(text.size()) - 1;
  r.y2 = y + 19;
  r.face = MakeFaceName(face);
  r.style = style;
  r.glyph_source = source;
  for (size_t i = 0; i < text.size(); ++i) {
    r.codes.push_back(text[i]);
    r.boxes.push_back({x + 10 * static_cast<int32_t>(i), y, 10, 20});
  }
  return r;
}

// Bitmaps hold one byte per pixel, row after row without padding.
GlyphBitmap Block(int32_t w, int32_t h, uint8_t ink = 1) {
  return {w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, ink)};
}

class GlyphSheetTest : public testing::Test {
 protected:
  // Ten pages are set up, numbered 0 to 9. The tests rely on the presets, because the second one,
  // 81, is the point size that placement asks the engine for. The box is reset so that the extents
  // checked later come from the test's own elements.
  void SetUp() override {
    SpoolWriter_Init(10);
    SpoolWriterState& s = SpoolWriter();
    s.page_counter = 0;
    s.presets = {85, 81, 72};
    s.glyph_box.Reset();
  }
  void TearDown() override { SpoolWriter_Free(); }

  void Place(std::vector<TextRecord> records, std::string_view folder = {}) {
    Place_Page_Glyphs(records, folder);
  }
  const SpoolWriterState& s() const { return SpoolWriter(); }

  // The engine is declared before the scope that installs it. Members are destroyed in reverse
  // order, so the global pointer is cleared while the engine still exists.
  FakeFontEngine engine_;
  testsupport::EngineScope scope_{&engine_};
};

TEST_F(GlyphSheetTest, ALetterOnTenPagesIsDrawnOnce) {
  for (int p = 0; p < 10; ++p) {
    // The page counter tells placement which page the elements belong to.
    SpoolWriter().page_counter = p;
    Place({Chars(u"A", 10 * p, 5)});
  }
  ASSERT_EQ(engine_.draws.size(), 1u);
  EXPECT_EQ(engine_.draws[0].points, 81);
  EXPECT_EQ(engine_.draws[0].face, "Face");
  ASSERT_EQ(s().codes.size(), 1u);
  ASSERT_EQ(s().glyphs.size(), 10u);
  for (int p = 0; p < 10; ++p) {
    EXPECT_EQ(s().glyphs[p].code_index, 0);
    // A run of one character is both its start and its end. Adding the position works like OR
    // here, because the flags lie above the bits that a coordinate uses.
    EXPECT_EQ(s().glyphs[p].x, (kRunStart | kRunEnd) + 10 * p);
    EXPECT_EQ(s().glyph_index[p], static_cast<uint32_t>(p));
  }
  // The index gives the first element of each page, and the entry behind the last page closes the
  // list with the total.
  EXPECT_EQ(s().glyph_index[10], 10u);
  EXPECT_EQ(s().glyph_box.left, 0);
  // The last letter starts at 90 and is 10 wide, so the inclusive right edge is 99; the bottom is
  // 5 + 20 - 1 = 24.
  EXPECT_EQ(s().glyph_box.right, 99);
  EXPECT_EQ(s().glyph_box.bottom, 24);
}

TEST_F(GlyphSheetTest, ElementsOfARun) {
  // Control characters take no part in the run.
  TextRecord r = Chars(u"a\tbc", 100, 200);
  r.red = 10;
  r.green = 20;
  r.blue = 30;
  Place({r, Chars(u"x", 0, 0)});
  ASSERT_EQ(s().glyphs.size(), 4u);
  // The tab's slot at 110 is skipped, which leaves 100, 120 and 130 with the flags on the outer
  // two. The single x at 0 consists of nothing but its two flags.
  const std::vector<uint16_t> xs = {kRunStart | 100, 120, kRunEnd | 130, kRunStart | kRunEnd};
  for (size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(s().glyphs[i].x, xs[i]) << i;
  const SpoolGlyphElement& e = s().glyphs[0];
  EXPECT_EQ(e.y, 200);
  EXPECT_EQ(e.width, 10);
  EXPECT_EQ(e.height, 20);
  EXPECT_EQ(e.colour_index, 0);
  EXPECT_EQ(s().palette.at(0), (Colour3{10, 20, 30}));
  EXPECT_EQ(s().glyphs[3].colour_index, 1);
  // Each element refers to its own glyph, cropped to its ink.
  ASSERT_EQ(s().codes.size(), 4u);
  const GlyphCode& b = s().codes[s().glyphs[1].code_index];
  EXPECT_EQ(b.code, 'b');
  // Sheet rectangles are inclusive, hence the + 1. For 'b', code 98, the fake block is 2 + 98 % 5
  // = 5 wide and 3 + 98 % 3 = 5 high.
  EXPECT_EQ(b.x2 - b.x1 + 1, FakeFontEngine::BlockWidth('b'));
  EXPECT_EQ(b.y2 - b.y1 + 1, FakeFontEngine::BlockHeight('b'));
}

TEST_F(GlyphSheetTest, CodeTableMatching) {
  // One rectangle serves all entries, because the lookup takes only code, face, style and source.
  // The expected indexes are the order of these calls, so a new entry belongs at the end.
  const SheetRect rect{0, 0, 1, 1};
  Add_Glyph_Code(rect, ' ', "Batang", 0);             // 0
  Add_Glyph_Code(rect, 0xB7, "Batang", kStyleBold);   // 1
  Add_Glyph_Code(rect, 'A', "Batang", kStyleItalic);  // 2
  Add_Glyph_Code(rect, '"', "Arial", 0);              // 3
  struct Case {
    const char* what;
    uint16_t code;
    const char* face;
    uint32_t style;
    int32_t source;
    int index;
  };
  // An index of -1 means that no entry matches. Spaces and middle dots follow rules of their own,
  // while an ordinary letter has to agree in both face and style.
  const Case cases[] = {
      {"a space of another face", ' ', "Gulim", 0, 0, 0},
      {"a space of another style", ' ', "Batang", kStyleBold, 0, -1},
      {"a middle dot of another style and face", 0xB7, "Gulim", 0, 0, 1},
      {"a middle dot of its style needs its face", 0xB7, "Gulim", kStyleBold, 0, -1},
      {"a letter of its face and style", 'A', "Batang", 0x6000, 0, 2},
      {"a letter of another face", 'A', "Gulim", kStyleItalic, 0, -1},
      {"a letter of another style", 'A', "Batang", kStyleBold, 0, -1},
      {"a quote in any face is Arial's", '"', "Batang", 0, 0, 3},
      {"but not from glyph files", '"', "Batang", 0, kSourceGlyphFiles, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Find_Glyph_Code(c.code, c.face, c.style, c.source), c.index) << c.what;
}

TEST_F(GlyphSheetTest, StyleBytesAndBoldFaces) {
  struct StyleCase {
    uint32_t style;
    uint8_t byte;
  };
  // The combined cases fix the precedence: italic wins over bold and gives 1, and bold wins over
  // the third style and gives 4.
  for (const StyleCase& c : {StyleCase{0, 0},
                             {kStyleItalic, 1},
                             {kStyleBold, 4},
                             {kStyleThird, 5},
                             {kStyleBold | kStyleItalic, 1},
                             {kStyleBold | kStyleThird, 4}})
    EXPECT_EQ(StyleByte(c.style), c.byte) << c.style;

  // A bold run in a face whose name ends in bold is drawn and stored regular.
  Place({Chars(u"B", 0, 0, "Gothic BoLd", kStyleBold), Chars(u"B", 20, 0, "Gothic", kStyleBold),
         Chars(u"B", 40, 0, "Bold Gothic", kStyleBold)});
  // The face keeps the three entries apart although the character is the same. Only a name that
  // ends in bold, in whatever case, drops the style; "Bold Gothic" merely begins with it and keeps
  // byte 4.
  ASSERT_EQ(s().codes.size(), 3u);
  EXPECT_EQ(s().codes[0].style, 0);
  EXPECT_EQ(engine_.draws[0].style, 0u);
  EXPECT_EQ(s().codes[1].style, 4);
  EXPECT_EQ(s().codes[2].style, 4);
}

TEST_F(GlyphSheetTest, QuotesAreDrawnInArial) {
  Place({Chars(u"'\"'", 0, 0, "Batang")});
  // Three characters need two drawings, since the second apostrophe finds the entry of the first.
  ASSERT_EQ(engine_.draws.size(), 2u);
  EXPECT_EQ(engine_.draws[0].face, "Arial");
  EXPECT_EQ(std::string(s().codes[0].face.data()), "Arial");
  EXPECT_EQ(s().glyphs[2].code_index, 0);
}

TEST_F(GlyphSheetTest, PaletteSharesNearColours) {
  // A colour is shared when each channel is within 2 of an entry, and a difference of 3 adds a new
  // one. Sharing leaves the entry as it was: had (12, 11, 10) replaced the first colour, the 8 in
  // the next call would be 4 away and no longer match.
  EXPECT_EQ(Find_Palette_Colour(10, 10, 10), 0);
  EXPECT_EQ(Find_Palette_Colour(12, 11, 10), 0);
  EXPECT_EQ(Find_Palette_Colour(8, 9, 12), 0);
  EXPECT_EQ(Find_Palette_Colour(13, 10, 10), 1);
  EXPECT_EQ(Find_Palette_Colour(10, 10, 7), 2);
  EXPECT_EQ(s().palette.size(), 3u);
}

TEST_F(GlyphSheetTest, ShelfPacking) {
  SpoolWriterState& st = SpoolWriter();
  // The sheet is made by the first element.
  ASSERT_EQ(Add_Glyph_Element(0, -1, Block(1985, 7), 0, 0, 0, 0, 0, 'a', "F", 0, 1, 1, 0), 1);
  EXPECT_EQ(st.glyph_sheet_rows, kGlyphSheetStartRows);
  // The sheet is 2000 pixels wide with one byte per pixel, so its size is always 2000 times its
  // rows.
  EXPECT_EQ(st.glyph_sheet.size(), size_t{2000} * 1000);
  SheetRect r;
  ASSERT_TRUE(Pack_Glyph(Block(5, 9), r));  // 1985 + 5 < 1995: same shelf
  // Nine rows are taller than the seven before, so the shelf's height becomes 9 and the next shelf
  // starts at row 9.
  EXPECT_EQ(r, (SheetRect{1985, 0, 1989, 8}));
  ASSERT_TRUE(Pack_Glyph(Block(10, 4), r));  // 1990 + 10: a new shelf below the tallest
  EXPECT_EQ(r, (SheetRect{0, 9, 9, 12}));
  EXPECT_EQ(GlyphSheetRowsInUse(), 13);
  TrimGlyphSheet();
  // Trimming cuts the sheet to the rows in use: the second shelf starts at 9 and is 4 high, which
  // makes 13.
  EXPECT_EQ(st.glyph_sheet_rows, 13);
  EXPECT_EQ(st.glyph_sheet.size(), size_t{2000} * 13);

  // A glyph reaching past the sheet's rows grows it.
  ASSERT_TRUE(Pack_Glyph(Block(1990, 2000), r));
  // The second shelf is filled up to x = 10, and 1990 more don't fit beside that. The glyph opens
  // a shelf at row 13 and ends at 13 + 2000 - 1 = 2012.
  EXPECT_EQ(r, (SheetRect{0, 13, 1989, 2012}));
  EXPECT_EQ(st.glyph_sheet_rows, 2013);
  EXPECT_EQ(st.glyph_sheet.size(), size_t{2000} * 2013);
  // The new glyph's last pixel is inked and the one to its right is not. The next check finds the
  // corner of an earlier glyph again, so growing the sheet kept its contents.
  EXPECT_EQ(st.glyph_sheet[size_t{2012} * 2000 + 1989], 1);
  EXPECT_EQ(st.glyph_sheet[size_t{2012} * 2000 + 1990], 0);
  EXPECT_EQ(st.glyph_sheet[size_t{12} * 2000 + 9], 1);
  EXPECT_EQ(st.glyph_sheet[size_t{9} * 2000 + 1985], 0);  // below the 5 x 9 glyph

  // Wider than the sheet, or beyond 16-bit rows: refused, nothing moves.
  EXPECT_FALSE(Pack_Glyph(Block(2001, 1), r));
  // Puts the shelf at row 65525. Twelve rows from there would end at row 65536, one more than 16
  // bits can hold.
  st.shelf_top = 0xFFFF - 10;
  st.shelf_height = 0;
  EXPECT_FALSE(Pack_Glyph(Block(10, 12), r));
  EXPECT_EQ(st.shelf_top, 0xFFFF - 10);
}

TEST_F(GlyphSheetTest, ElementsAnElementCannotHoldAreLeftOut) {
  const GlyphBitmap g = Block(3, 3);
  // The largest position that is accepted: x has 14 bits, because the run flags take the other two
  // of its 16-bit word, while y may use all 16.
  EXPECT_EQ(Add_Glyph_Element(0, -1, g, 0, 0, 0, 0x3FFF, 0xFFFF, 'a', "F", 0, 1, 1, 0), 1);
  EXPECT_EQ(Add_Glyph_Element(0, -1, g, 0, 0, 0, 0x4000, 0, 'a', "F", 0, 1, 1, 0), 0);
  EXPECT_EQ(Add_Glyph_Element(0, -1, g, 0, 0, 0, -1, 0, 'a', "F", 0, 1, 1, 0), 0);
  // Page 10 lies just past the ten that SetUp prepared.
  EXPECT_EQ(Add_Glyph_Element(10, -1, g, 0, 0, 0, 0, 0, 'a', "F", 0, 1, 1, 0), 0);
  // The refused calls have left neither an element nor a code entry behind.
  EXPECT_EQ(s().glyphs.size(), 1u);
  EXPECT_EQ(s().codes.size(), 1u);

  // Placement counts only what it can place into the run.
  Place({Chars(u"xyz", 0x3FFF - 19, 0)});
  ASSERT_EQ(s().glyphs.size(), 3u);
  EXPECT_EQ(s().glyphs[1].x, kRunStart | (0x3FFF - 19));
  // The z would start at 0x4000 and is left out, so the end flag moves to the y. Had the run been
  // counted before that check, it would have no end.
  EXPECT_EQ(s().glyphs[2].x, kRunEnd | (0x3FFF - 9));
}

TEST_F(GlyphSheetTest, RasterisedGlyphsAreCroppedToTheirInk) {
  const GlyphBitmap g = Rasterise_Glyph('Q', "Face", 53, kStyleItalic);
  EXPECT_EQ(g.width, FakeFontEngine::BlockWidth('Q'));
  EXPECT_EQ(g.height, FakeFontEngine::BlockHeight('Q'));
  // All pixels being ink shows that no blank border is left; 'Q' gives a block of 3 x 3.
  EXPECT_EQ(g.rows, std::vector<uint8_t>(g.rows.size(), 1));
  ASSERT_EQ(engine_.draws.size(), 1u);
  EXPECT_EQ(engine_.draws[0].points, 53);
  EXPECT_EQ(engine_.draws[0].style, kStyleItalic);

  // A space, or a character without ink, is a blank 40 x 40 glyph.
  for (uint16_t code : {uint16_t{' '}, uint16_t{0x3000}}) {
    struct Blank : FakeFontEngine {
      bool DrawCharacter(uint16_t, std::string_view, int, uint32_t, MonoCanvas&) override {
        return false;
      }
    };
    Blank blank;
    // On leaving, this scope clears the engine and does not put the fixture's back, so anything
    // drawn after the loop would no longer reach engine_.
    testsupport::EngineScope scope(code == ' ' ? static_cast<GlyphFontEngine*>(&engine_) : &blank);
    const GlyphBitmap b = Rasterise_Glyph(code, "Face", 53, 0);
    EXPECT_EQ(b.width, 40);
    EXPECT_EQ(b.height, 40);
    EXPECT_EQ(b.rows, std::vector<uint8_t>(1600, 0));
  }
}

// ---- Glyph-index maps -----------------------------------------------------------------

TEST_F(GlyphSheetTest, GlyphIndexMapsComeFromTheFontEngine) {
  // The engine's table runs from character to glyph index, with -1 for none. The map under test
  // runs the other way, which is why two characters with one glyph need a rule.
  std::vector<int32_t> index_of(65536, -1);
  index_of['A'] = 36;
  index_of[0x212B] = 36;  // a later code of the same glyph wins
  index_of['B'] = 37;
  engine_.indices["Mapped"] = index_of;
  const int m = Map_Glyph_Indices("Mapped");
  EXPECT_EQ(Map_Glyph_Indices("Mapped"), m);
  // The second request for the face was answered from the stored map, without asking the engine
  // again.
  EXPECT_EQ(engine_.index_queries.size(), 1u);
  EXPECT_EQ(MappedGlyphCode(m, 36), 0x212B);
  EXPECT_EQ(MappedGlyphCode(m, 37), 'B');
  EXPECT_EQ(MappedGlyphCode(m, 38), 0);

  // A face the engine gives nothing for, and which has no built-in rule,
  // maps everything to 0.
  const int none = Map_Glyph_Indices("Unknown");
  EXPECT_NE(none, m);
  EXPECT_EQ(MappedGlyphCode(none, 36), 0);
}

TEST_F(GlyphSheetTest, BuiltInHangulFaces) {
  // The face names below are converted to bytes of code page 949, and the library has to read them
  // in the same one.
  setenv("KVX_CODEPAGE", "949", 1);
  struct Case {
    const char* utf8_face;
    int offset;
  };
  const Case cases[] = {
      {"HY\xEC\x9A\xB8\xEB\xA6\x89\xEB\x8F\x84M", 6256},
      {"\xED\x9C\xB4\xEB\xA8\xBC\xEC\x97\x91\xEC\x8A\xA4\xED\x8F\xAC", 17240},
      {"\xED\x9C\xB4\xEB\xA8\xBC\xEB\xAA\xA8\xEC\x9D\x8CT", 97},
  };
  for (const Case& c : cases) {
    std::string face;
    ASSERT_TRUE(platform::Utf8ToAnsi(c.utf8_face, face, 949));
    const int m = Map_Glyph_Indices(face);
    // In these faces the syllables follow one another in Unicode order from the offset, so U+AC00
    // + d has the glyph index offset + d.
    const auto at = [&](int d) { return MappedGlyphCode(m, static_cast<uint16_t>(c.offset + d)); };
    EXPECT_EQ(at(0), 0xAC00);
    EXPECT_EQ(at(1), 0xAC01);
    EXPECT_EQ(at(2), 0);  // U+AC02 is not a KS X 1001 syllable
    EXPECT_EQ(at(4), 0xAC04);
    // The last syllable, 0xD79D - 0xAC00 = 11165 places after the first.
    EXPECT_EQ(at(0xD79D - 0xAC00), 0xD79D);
    EXPECT_EQ(at(-1), 0);
    size_t mapped = 0;
    for (uint32_t g = 0; g < 65536; ++g)
      mapped += MappedGlyphCode(m, static_cast<uint16_t>(g)) != 0;
    // KS X 1001 has 2350 Hangul syllables. Counting over all indexes shows that the map holds
    // these and nothing else.
    EXPECT_EQ(mapped, 2350u);
  }
  // The environment belongs to the whole process, so the setting is removed before other tests
  // run.
  unsetenv("KVX_CODEPAGE");
}

// ---- Glyph image files ----------------------------------------------------------------

// A 1-bit glyph image, white is zero, the given rows of ink bytes.
void WriteGlyphImage(const std::string& path, const std::vector<std::vector<uint8_t>>& ink) {
  // A void function, since the ASSERT macros need one; a caller goes on after a failure in here.
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  const uint32_t w = static_cast<uint32_t>(ink[0].size());
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(ink.size()));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
  for (uint32_t y = 0; y < ink.size(); ++y) {
    // Pixels are packed eight to a byte from the highest bit down. The row {1, 0, 1} becomes 0xA0,
    // and the unused bits stay zero, which is white here.
    std::vector<uint8_t> row((w + 7) / 8, 0);
    for (uint32_t x = 0; x < w; ++x)
      if (ink[y][x]) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
  }
  TIFFClose(t);
}

TEST_F(GlyphSheetTest, GlyphFileRunsReadTheirGlyphImages) {
  testsupport::ScratchDir dir("hnc_tmp");
  const std::vector<std::vector<uint8_t>> ink = {{1, 0, 1}, {0, 1, 0}};
  // The file name is made of face, character code and style number: 65 is 'A' and 1 the style of
  // the record. For 'B' there is only a file of style 3, so the 'B' of style 1 comes out blank.
  WriteGlyphImage(dir.file("Myungjo_65_1.hft"), ink);
  WriteGlyphImage(dir.file("Myungjo_66_3.hft"), {{1}});

  // Style 1 is italic, 3 the third style; a missing image leaves a blank glyph.
  Place({Chars(u"AB", 0, 0, "Myungjo", 1, kSourceGlyphFiles),
         Chars(u"B", 0, 30, "Myungjo", 3, kSourceGlyphFiles),
         Chars(u"'", 0, 60, "Myungjo", 2, kSourceGlyphFiles)},
        dir.path());
  // Records from glyph files never reach the font engine, not even for the images that are
  // missing.
  EXPECT_TRUE(engine_.draws.empty());
  ASSERT_EQ(s().codes.size(), 4u);
  // The style numbers 1, 3 and 2 are stored as bytes 1, 5 and 4. The apostrophe keeps its own
  // face, unlike one drawn by the font engine, which goes to Arial.
  const std::vector<std::array<int, 4>> want = {// code, style byte, width, height
                                                {'A', 1, 3, 2},
                                                {'B', 1, 40, 40},
                                                {'B', 5, 1, 1},
                                                {'\'', 4, 40, 40}};
  for (size_t i = 0; i < want.size(); ++i) {
    const GlyphCode& c = s().codes[i];
    EXPECT_EQ(c.code, want[i][0]) << i;
    EXPECT_EQ(c.style, want[i][1]) << i;
    EXPECT_EQ(c.x2 - c.x1 + 1, want[i][2]) << i;
    EXPECT_EQ(c.y2 - c.y1 + 1, want[i][3]) << i;
    EXPECT_EQ(std::string(c.face.data()), "Myungjo") << i;
  }
  // The first glyph packed lies at the sheet's top left corner, so its image can be compared there
  // directly, at 2000 bytes a row.
  const std::vector<uint8_t>& sheet = s().glyph_sheet;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(sheet[y * 2000 + x], ink[y][x]) << x << "," << y;
}

TEST_F(GlyphSheetTest, GlyphImagePathsStayInTheirFolder) {
  testsupport::ScratchDir dir("hnc_tmp");
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
  // The image does exist under the name that the first record's face would form. It is 2 pixels
  // wide, so the width of 40 below shows that the blank glyph was used instead.
  WriteGlyphImage(dir.file("sub/x_65_1.hft"), {{1, 1}});
  Place({Chars(u"A", 0, 0, "sub/x", 1, kSourceGlyphFiles),
         Chars(u"A", 0, 30, "sub\\x", 1, kSourceGlyphFiles)},
        dir.path());
  ASSERT_EQ(s().codes.size(), 2u);
  EXPECT_EQ(s().codes[0].x2 - s().codes[0].x1 + 1, 40);
  EXPECT_EQ(s().codes[1].x2 - s().codes[1].x1 + 1, 40);
}

}  // namespace

// ---- The system's font engine ------------------------------------------------------------

class SystemFontEngineTest : public testing::Test {
 protected:
  // No engine is installed here, unlike in the fixture above, so the calls go to the system's
  // fonts.
  void SetUp() override {
    SpoolWriter_Init(2);
    SpoolWriter().page_counter = 0;
    SpoolWriter().presets = {75, 81, 72};
  }
  void TearDown() override { SpoolWriter_Free(); }
};

// Whether a glyph's rows hold ink in its first and last row and column.
bool CroppedToInk(const GlyphBitmap& g) {
  auto at = [&g](int32_t x, int32_t y) { return g.rows[static_cast<size_t>(y) * g.width + x]; };
  bool top = false, bottom = false, left = false, right = false;
  for (int32_t x = 0; x < g.width; ++x) top |= at(x, 0), bottom |= at(x, g.height - 1);
  for (int32_t y = 0; y < g.height; ++y) left |= at(0, y), right |= at(g.width - 1, y);
  return top && bottom && left && right;
}

TEST_F(SystemFontEngineTest, DrawsCroppedGlyphsInTheirStyle) {
  const GlyphBitmap regular = Rasterise_Glyph('W', "DejaVu Sans", 53, 0);
  const GlyphBitmap bold = Rasterise_Glyph('W', "DejaVu Sans", 53, kStyleBold);
  const GlyphBitmap hangul = Rasterise_Glyph(0xAC00, "NanumGothic", 53, 0);
  // The limits are wide because the exact size depends on the installed font; what counts is that
  // the glyph is cropped and of plausible size.
  for (const GlyphBitmap* g : {&regular, &bold, &hangul}) {
    EXPECT_GT(g->width, 30);
    EXPECT_LT(g->width, 120);
    EXPECT_GT(g->height, 30);
    EXPECT_LT(g->height, 120);
    EXPECT_TRUE(CroppedToInk(*g));
  }
  EXPECT_GT(bold.width, regular.width);
  const GlyphBitmap space = Rasterise_Glyph(' ', "DejaVu Sans", 53, 0);
  EXPECT_EQ(space.width, 40);
  EXPECT_EQ(space.rows, std::vector<uint8_t>(1600, 0));
}

TEST_F(SystemFontEngineTest, GlyphIndexMapsGiveBackTheCharacters) {
  const int m = Map_Glyph_Indices("DejaVu Sans");
  platform::Hdc dc = platform::GetScreenDC();
  platform::HFont font = Create_Render_Font(dc, "DejaVu Sans", 10, 0, 0);
  // The previous font is kept and selected again at the end, because GDI does not allow a font to
  // be deleted while a device context still has it selected.
  platform::HGdiObj old = platform::SelectObject(dc, font);
  for (char16_t c : std::u16string(u"Az9%\u00e9\u0416")) {
    uint16_t g = 0;
    ASSERT_EQ(platform::GetGlyphIndicesW(dc, &c, 1, &g, 0), 1u);
    // Index 0 is the font's missing glyph, so a character that the font lacks would make the
    // comparison below meaningless.
    ASSERT_NE(g, 0);
    // The code the map gives has the same glyph (a later code of one glyph wins).
    const char16_t back = static_cast<char16_t>(MappedGlyphCode(m, g));
    uint16_t g2 = 0;
    platform::GetGlyphIndicesW(dc, &back, 1, &g2, 0);
    EXPECT_EQ(g2, g) << static_cast<int>(c);
  }
  platform::SelectObject(dc, old);
  platform::DeleteObject(font);
  platform::ReleaseScreenDC(dc);
}

// A face the machine does not have gives the font engine no glyph indices,
// so the built-in map of such a face applies; a face of the machine keeps
// its own.
TEST_F(SystemFontEngineTest, OnlyInstalledFacesGiveGlyphIndices) {
  setenv("KVX_CODEPAGE", "949", 1);
  std::string builtin;
  ASSERT_TRUE(platform::Utf8ToAnsi("HY\xEC\x9A\xB8\xEB\xA6\x89\xEB\x8F\x84M", builtin, 949));
  EXPECT_EQ(MappedGlyphCode(Map_Glyph_Indices(builtin), 6256), 0xAC00);
  const int gothic = Map_Glyph_Indices("NanumGothic");
  // At the index where the built-in map has its first syllable, the installed face gives something
  // else, so its map came from the font.
  EXPECT_NE(MappedGlyphCode(gothic, 6256), 0xAC00);
  size_t mapped = 0;
  for (uint32_t g = 0; g < 65536; ++g)
    mapped += MappedGlyphCode(gothic, static_cast<uint16_t>(g)) != 0;
  // Far more than the 2350 entries a built-in map holds.
  EXPECT_GT(mapped, 10000u);
  unsetenv("KVX_CODEPAGE");
}

TEST_F(SystemFontEngineTest, PlacedTextInksTheSheet) {
  TextRecords t = {Chars(u"Ab", 10, 10, "DejaVu Serif")};
  Place_Page_Glyphs(t, {});
  ASSERT_EQ(SpoolWriter().codes.size(), 2u);
  for (const GlyphCode& c : SpoolWriter().codes) {
    size_t ink = 0;
    // Walks the inclusive rectangle of each code entry on the sheet. Since a pixel is 0 or 1, the
    // sum is the number of inked pixels.
    for (int y = c.y1; y <= c.y2; ++y)
      for (int x = c.x1; x <= c.x2; ++x) ink += SpoolWriter().glyph_sheet[y * 2000 + x];
    EXPECT_GT(ink, 50u) << c.code;
  }
}
