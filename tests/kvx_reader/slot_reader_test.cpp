/*
 * Checks the slot side of the reader: opening a document into a numbered slot, selecting its
 * pages, and querying sizes, permissions, hidden text and masks. The helpers at the top build one
 * three-page document byte by byte, and most tests write it to a scratch directory, open it and
 * compare the slot's fields with the values that went in. Slots and the current engine document
 * are process-wide state, so the test class closes them all after each test. Opening reads the
 * head, glyphs and sections, while objects, placements and elements arrive only with Select_Page.
 */
#include "kvx/reader/slot_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kvx.h"
#include "kvx/reader/engine.h"
#include "kvx/reader/engine_open.h"
#include "kvx/util/jbig.h"
#include "platform/base/diag.h"
#include "platform/gdi/gdi.h"
#include "tests/support/device_fixture.h"
#include "tests/support/doc_builder.h"
#include "tests/support/scratch.h"

using namespace kvx;
using testsupport::AbsoluteElement;
using testsupport::BitBytes;
using testsupport::Bytes;
using testsupport::DocSpec;
using testsupport::ElementBits;
using testsupport::RawBytes;

namespace {

// Bit widths of the packed element fields: 12 each for the position, 2 each for glyph and colour,
// 5 each for the size. Two bits reach 3, just enough for four glyphs and three colours, and five
// bits reach 31, enough for a height of 16.
constexpr std::array<uint8_t, 6> kBits = {12, 12, 2, 2, 5, 5};
constexpr uint16_t kSheetRows = 16;
constexpr uint16_t kMaskWidth = 41, kMaskHeight = 20;  // 120 bytes of rows: JBIG
// Start and end markers around plain text, so this is not a decodable picture; the tests only
// check that the bytes come back unchanged. A hex escape takes in every hex digit that follows, so
// text placed right after D8 must not begin with a digit or a to f.
const std::string kJpeg = "\xFF\xD8picture\xFF\xD9";

// Glyph boxes: a 4 x 2 glyph, an 8 x 16 glyph, a box with x2 < x1 and a box
// wider than a run list holds and reaching below the sheet.
constexpr std::array<GlyphBox, 4> kBoxes = {
    {{0, 0, 3, 1}, {4, 0, 11, 15}, {12, 0, 10, 0}, {20, 0, 319, kSheetRows}}};

// Coordinates count from the glyph's own box corner, not from the sheet. In the second pattern a
// step in x changes the sum by 3 modulo 5, so no two neighbours in a row are both set and each run
// is one pixel long; row 0 has ink at 0, 5, 10 and so on.
bool GlyphInk(int g, int x, int y) {
  if (g == 0) return y == 0 ? x != 2 : (x == 1 || x == 2);  // 1101 / 0110
  return (3 * x + y) % 5 == 0;
}

// Column 40 is set in every row. It is the only pixel in the sixth byte of a row, so a reader that
// drops the partly used last byte fails the comparison.
bool MaskInk(int x, int y) {
  return (x * y) % 7 == 1 || x == 40;
}

// Builds the glyph sheet as a packed bitmap, 2000 pixels or 250 bytes a row, and stores it JBIG
// coded, followed by the glyph boxes and the element bit widths. Pages must pack their elements
// with the same widths as given here, or the reader splits the bit stream at the wrong places.
Bytes FontPart(const std::array<uint8_t, 6>& bits = kBits) {
  Bytes sheet(250 * kSheetRows, 0);
  // Glyph 2 has x2 < x1 and so no pixels to draw; its box is still written below, which keeps
  // glyph numbers and boxes in step.
  for (int g : {0, 1, 3}) {
    const GlyphBox& b = kBoxes[g];
    // Box corners are inclusive, and glyph 3 ends at row 16 while the sheet's last row is 15.
    // Without the limit its last row would be written past the end of the sheet.
    for (int y = b.y1; y <= std::min<int>(b.y2, kSheetRows - 1); ++y)
      for (int x = b.x1; x <= b.x2; ++x)
        if (GlyphInk(g, x - b.x1, y - b.y1)) sheet[y * 250 + x / 8] |= 0x80 >> (x % 8);
  }
  std::vector<uint8_t> jbig;
  Jbig_Encode_To_Memory(sheet.data(), 2000, kSheetRows, jbig);
  RawBytes font;
  // Both lengths are stored: the coded size, known only after encoding, and the unpacked size of
  // 250 x 16 = 4000 bytes.
  font.u16(2000).u16(kSheetRows).u32(static_cast<uint32_t>(jbig.size())).u32(250 * kSheetRows);
  font.bytes(jbig).u16(0);
  for (const GlyphBox& b : kBoxes) font.u16(b.x1).u16(b.y1).u16(b.x2).u16(b.y2);
  font.bytes(Bytes(bits.begin(), bits.end()));
  return font.b;
}

// Writes one object placement. Object numbers take 32 bits from version 22 on and 16 bits before,
// so the version must be the one in the document's head.
void Placement(RawBytes& r, int version, uint32_t object, uint32_t reference, uint16_t x,
               uint16_t y) {
  if (version >= 22)
    r.u32(object).u32(reference);
  else
    r.u16(object).u16(reference);
  r.u16(x).u16(y);
  // The second position is stored only when the reference differs from the object. Object 2 with
  // reference 0 at (5, 6) is followed by (6, 7); with equal numbers nothing follows, and the
  // reader is expected to repeat the first position.
  if (object != reference) r.u16(x + 1).u16(y + 1);
}

// Packs the elements into one bit stream and puts the element count and the stream's length in
// bytes before it. The stream has to be built first because its length depends on the bit widths.
void Elements(RawBytes& r, const std::vector<ElementBits>& elements,
              const std::array<uint8_t, 6>& widths = kBits) {
  BitBytes bits;
  for (const auto& e : elements) AbsoluteElement(bits, widths, e);
  r.u16(static_cast<uint32_t>(elements.size())).u32(static_cast<uint32_t>(bits.b.size()));
  r.bytes(bits.b);
}

Bytes MaskObjectJbig() {
  // A row of 41 pixels needs 6 bytes, the last one holding a single pixel in its top bit.
  Bytes rows(6 * kMaskHeight, 0);
  for (int y = 0; y < kMaskHeight; ++y)
    for (int x = 0; x < kMaskWidth; ++x)
      if (MaskInk(x, y)) rows[y * 6 + x / 8] |= 0x80 >> (x % 8);
  std::vector<uint8_t> jbig;
  Jbig_Encode_To_Memory(rows.data(), kMaskWidth, kMaskHeight, jbig);
  RawBytes r;
  // The object's head: type 0, the background colour, a second colour, then the size in pixels.
  // The length after it is that of the coded data, not of the 120 bytes of rows.
  r.u8(0).bytes({250, 250, 250, 10, 20, 30}).u16(kMaskWidth).u16(kMaskHeight);
  r.u32(static_cast<uint32_t>(jbig.size())).bytes(jbig);
  return r.b;
}

// Page 0 defines objects 0 (a raw two-colour mask) and 1 (a picture); page 1
// defines object 2 (a JBIG mask); page 2 defines nothing and draws objects 2
// and 0, and stores no stream length.
std::vector<Bytes> Pages(int version) {
  RawBytes p0;
  // Eight pixels by two rows make one byte a row, so the two data bytes are the whole mask: F0
  // sets the left half of the first row and 0F the right half of the second. No count precedes the
  // objects; the page's range in Fixture says which ones are here.
  p0.u8(2).bytes({255, 255, 255, 0, 0, 0}).u16(8).u16(2).u32(2).bytes({0xF0, 0x0F});
  p0.u8(1).u16(3).u16(3).u32(static_cast<uint32_t>(kJpeg.size())).text(kJpeg);
  p0.u16(2);
  Placement(p0, version, 0, 0, 10, 20);
  Placement(p0, version, 1, 1, 30, 40);
  // The two elements form one run: the first carries the start mark and the second the end mark.
  // Their sizes are those of glyph boxes 0 and 1.
  Elements(p0, {{true, false, 100, 50, 0, 2, 4, 2}, {false, true, 120, 50, 1, 1, 8, 16}});

  RawBytes p1;
  p1.bytes(MaskObjectJbig());
  p1.u16(1);
  Placement(p1, version, 2, 2, 3, 4);
  Elements(p1, {{true, true, 200, 300, 3, 0, 1, 1}});

  RawBytes p2;
  p2.u16(2);
  // Object 2 with reference 0 is the one placement here that stores a second position. Both placed
  // objects are defined on earlier pages, so selecting this page has to load from those.
  Placement(p2, version, 2, 0, 5, 6);
  Placement(p2, version, 0, 0, 7, 8);
  p2.u16(0);
  return {testsupport::PackedBlock(p0.b), testsupport::PackedBlock(p1.b),
          testsupport::PackedBlock(p2.b)};
}

struct FixtureOptions {
  int version = 24;
  // One code for each glyph box, in the same order. Fixture also passes four face names and four
  // styles, so a change in the number of codes has to be made in all of these. 0xAC00 is a Hangul
  // syllable, two bytes long in code page 949.
  std::vector<uint16_t> codes = {'A', 0xAC00, 'C', 'D'};
  bool glyphs = true;  // false: a font part with JBIG length 0
};

// Builds the document most tests open. The flags announce optional sections and the bytes below
// supply them in stream order, so a flag changed without its bytes shifts everything read after
// it.
DocSpec Fixture(const FixtureOptions& o = {}) {
  DocSpec spec;
  spec.version = o.version;
  spec.code_raw = testsupport::CodePartRaw(o.version, o.codes, {"Serif", "Sans", "Serif", "Serif"},
                                           {0, 4, 1, 5});
  spec.font_raw = o.glyphs ? FontPart() : testsupport::EmptyFontPartRaw();
  spec.palette = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}};
  spec.picture_dpi = 150;
  // The first size is not a multiple of four in either direction and the second is in both, which
  // the page size test relies on.
  spec.page_sizes = {{601, 801}, {600, 800}, {595, 842}};
  spec.object_count = 3;
  // First and last object defined by each page. The pair of -1 marks a page that defines none, and
  // the ranges have to match the objects written in Pages.
  spec.object_ranges = {{0, 1}, {2, 2}, {-1, -1}};
  spec.flags[1] = 1;   // hyperlinks
  spec.flags[2] = 3;   // copy and paste
  spec.flags[8] = 1;   // page marking
  spec.flags[12] = 1;  // range marking
  spec.flags[13] = 1;  // page dpi
  spec.flags[14] = 1;  // extension

  RawBytes s;
  // One hyperlink, on page 1, with the rectangle (1, 2, 3, 4).
  s.u32(1).u16(1).u16(1).u16(2).u16(3).u16(4).u16(0).field("link", 100);
  s.block(RawBytes().u32(2).u32(1).bytes({7, 8}).u32(3).text("101").b);  // page 1 restricted
  s.u32(1).u32(0x1234).u16(0).u16(100).u16(100).u16(200).u16(150);       // a box on page 0
  // One resolution for each page. The 0 for page 1 stands for the document's own resolution, 180
  // in version 24.
  s.u16(200).u16(0).u16(300);                                            // page dpi
  Bytes ext(100, 0);
  ext[0] = 1;  // hidden text
  ext[2] = 1;  // owner block
  ext[3] = 1;  // text fields
  s.bytes(ext);
  s.u16(4);
  // Four hidden text entries for page 0, each a code, a position and a size. The codes cover a
  // byte kept as it is, one with no counterpart in the code page, plain ASCII and a two-byte
  // syllable.
  for (uint16_t code : {0x80, 0x81, 0x41, 0xAC00}) s.u16(code).u16(10).u16(20).u16(5).u16(6);
  // Pages 1 and 2 have no entries but still need their zero counts, as the list holds one count
  // for each page.
  s.u16(0).u16(0);
  spec.sections = s.b;

  RawBytes after;
  // The owner block and the three text fields lie after the ranges, not in the sections, and are
  // there because the extension bytes above announce them.
  after.complemented(RawBytes().field("Owner Co", 128).b);
  after.complemented(RawBytes().field("one", 256).field("two", 256).field("three", 256).b);
  spec.after_ranges = after.b;

  spec.pages = Pages(o.version);
  return spec;
}

// The pixels a run list stands for, rows of width bytes.
std::vector<uint8_t> RunList(const ReaderSlot& s, uint32_t glyph) {
  // Copied into a vector because a span has no equality operator for the comparisons in the tests.
  const std::span<const uint8_t> runs = s.RunList(glyph);
  return std::vector<uint8_t>(runs.begin(), runs.end());
}

// Turns a run list back into one byte a pixel, for comparison with the ink functions. Each row is
// a series of inclusive first and last columns closed by 0xFF: 0, 1, 3, 3, 0xFF gives 1101. Pairs
// must lie within the width, since the columns are not checked here. Rows after the end of the
// list stay blank.
std::vector<uint8_t> RunsToPixels(const std::vector<uint8_t>& runs, int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 0);
  size_t i = 0;
  for (int y = 0; y < height && i < runs.size(); ++y) {
    while (i < runs.size() && runs[i] != 0xFF) {
      for (int x = runs[i]; x <= runs[i + 1]; ++x) pixels[y * width + x] = 1;
      i += 2;
    }
    // Steps over the 0xFF that closes the row; an empty row is that byte alone.
    ++i;
  }
  return pixels;
}

class SlotReader : public testing::Test {
 protected:
  // Fixes the code page to Korean, so the converted codes do not depend on the environment the
  // tests run in. It has to be set before a document is opened, because the conversion happens
  // then.
  void SetUp() override { setenv("KVX_CODEPAGE", "949", 1); }
  void TearDown() override {
    // Must come before the loop: while an engine document is current, Close_KVX closes that one
    // instead of the slot it is given, and slot 0 would stay open.
    CurrentEngineDocument = nullptr;
    for (uint32_t i = 0; i < kReaderSlotCount; ++i) Close_KVX(i);
    unsetenv("KVX_CODEPAGE");
  }

  // Calls with the same name overwrite the same file. A test that keeps one document open while it
  // writes others gives the open one its own name.
  std::string Write(const DocSpec& spec, const std::string& name = "doc.kvx") {
    std::string path = dir_.file(name);
    testsupport::WriteFile(path, testsupport::BuildDocument(spec).bytes);
    return path;
  }

  testsupport::ScratchDir dir_{"slots"};
};

TEST_F(SlotReader, OpensTheHeaderIntoTheSlot) {
  // The result is the page count, which here happens to equal the slot number.
  ASSERT_EQ(Open_KVX(3, Write(Fixture()).c_str(), 0), 3);
  const ReaderSlot& s = *SlotAt(3);
  EXPECT_EQ(s.version, 24);
  EXPECT_EQ(s.dpi, 180u);
  EXPECT_EQ(s.restricted, 1);
  EXPECT_EQ(s.current_page, kNoCurrentPage);
  EXPECT_EQ(s.picture_dpi, 150);
  // Page 1's dpi of 0 takes the document's.
  EXPECT_EQ(s.page_dpi, (std::vector<uint16_t>{200, 180, 300}));
  EXPECT_EQ(s.faces.size(), 4u);
  EXPECT_EQ(s.styles, (std::vector<uint8_t>{0, 4, 1, 5}));
  EXPECT_EQ(s.palette.size(), 3u);
  EXPECT_EQ(s.object_count, 3u);
  // Opening reads no page, so the object table has its three places but nothing in them.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(s.Object(i), nullptr);
  for (const auto& span : s.page_table) EXPECT_TRUE(span.present);

  EXPECT_EQ(s.code_entries[1], (std::array<char, 3>{'\xB0', '\xA1', 0}));
  ASSERT_EQ(s.glyph_count, 4u);
  // Row 0 is 1101, giving the runs 0 to 1 and 3 to 3; row 1 is 0110, giving 1 to 2. Each row ends
  // with 0xFF.
  EXPECT_EQ(RunList(s, 0), (std::vector<uint8_t>{0, 1, 3, 3, 0xFF, 1, 2, 0xFF}));
  std::vector<uint8_t> ink(8 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) ink[y * 8 + x] = GlyphInk(1, x, y);
  EXPECT_EQ(RunsToPixels(RunList(s, 1), 8, 16), ink);
  EXPECT_TRUE(RunList(s, 2).empty());  // x2 < x1
  // The wide glyph keeps its left 255 columns and the rows on the sheet.
  std::vector<uint8_t> cut(255 * kSheetRows);
  // Columns are single bytes and 0xFF closes a row, so 254 is the last column a run can name. The
  // box is 300 wide, and its columns from 255 on are cut off.
  for (int y = 0; y < kSheetRows; ++y)
    for (int x = 0; x < 255; ++x) cut[y * 255 + x] = GlyphInk(3, x, y);
  EXPECT_EQ(RunsToPixels(RunList(s, 3), 255, kSheetRows), cut);

  ASSERT_EQ(s.sections.pages[1].links.size(), 1u);
  EXPECT_EQ(s.sections.pages[1].links[0].rect, (Rect16{1, 2, 3, 4}));
  EXPECT_EQ(FieldText(s.sections.owner), "Owner Co");
  EXPECT_EQ(FieldText(s.sections.text_fields[2]), "three");
  EXPECT_EQ(s.sections.range_password, 0x1234u);

  // 0x80 stays a byte; 0x81 is converted (not in the code page, so "?").
  ASSERT_EQ(s.hidden_text[0].size(), 4u);
  using Ansi = std::array<uint8_t, 2>;
  EXPECT_EQ(s.hidden_text[0][0].ansi, (Ansi{0x80, 0}));
  EXPECT_EQ(s.hidden_text[0][1].ansi, (Ansi{'?', 0}));
  EXPECT_EQ(s.hidden_text[0][2].ansi, (Ansi{'A', 0}));
  EXPECT_EQ(s.hidden_text[0][3].ansi, (Ansi{0xB0, 0xA1}));
  EXPECT_EQ(s.hidden_text[0][3].entry, (HiddenTextEntry{0xAC00, 10, 20, 5, 6}));
  // The converted entries are kept in the slot's own list; the section's list is empty once the
  // document is open.
  EXPECT_TRUE(s.sections.pages[0].hidden_text.empty());

  EXPECT_EQ(Admit_Copy_Paste(3), 3);
  EXPECT_EQ(Has_Ownerinfo(3), 1);
  EXPECT_EQ(Admit_Copy_Paste(4), 0);  // an empty slot
}

TEST_F(SlotReader, PageSizesRoundUpToFour) {
  ASSERT_EQ(Open_KVX(0, Write(Fixture()).c_str(), 0), 3);
  // The value -7 shows whether a call wrote its outputs. A refused page number must leave both as
  // they were.
  int32_t w = -7, h = -7;
  EXPECT_EQ(Get_Page_Size(0, 0, &w, &h), 1);
  EXPECT_EQ(w, 604);
  EXPECT_EQ(h, 804);
  EXPECT_EQ(Get_Page_Size(0, 1, &w, &h), 1);
  EXPECT_EQ(w, 600);
  EXPECT_EQ(h, 800);
  w = h = -7;
  EXPECT_EQ(Get_Page_Size(0, 3, &w, &h), 0);
  EXPECT_EQ(Get_Page_Size(0, -1, &w, &h), 0);
  EXPECT_EQ(w, -7);
  EXPECT_EQ(h, -7);
}

TEST_F(SlotReader, CopyPasteAndOwnerFlags) {
  struct Case {
    uint8_t copy, extension, owner;
    int admit, has_owner;
  } cases[] = {{1, 1, 1, 1, 1}, {2, 0, 0, 2, 0}, {4, 1, 0, 0, 0}, {0xFF, 0, 0, 0, 0}};
  // Copy values of 1 and 2 come back unchanged, as 3 does for the fixture, while 4 and 0xFF count
  // as 0. Owner information needs both the extension section and its owner byte.
  for (const Case& c : cases) {
    DocSpec spec;
    spec.pages = {testsupport::EmptyPageBlob()};
    spec.flags[2] = c.copy;
    spec.flags[14] = c.extension;
    if (c.extension) {
      Bytes ext(100, 0);
      ext[2] = c.owner;
      spec.sections = ext;
      // The owner byte announces a 128-byte block after the ranges, so the block has to be there
      // whenever the byte is set.
      if (c.owner) spec.after_ranges = RawBytes().fill(128, 0xFF).b;
    }
    ASSERT_EQ(Open_KVX(0, Write(spec).c_str(), 0), 1);
    EXPECT_EQ(Admit_Copy_Paste(0), c.admit) << int{c.copy};
    EXPECT_EQ(Has_Ownerinfo(0), c.has_owner) << int{c.copy};
    Close_KVX(0);
  }
}

TEST_F(SlotReader, CodeEntriesFollowTheCodePage) {
  struct Case {
    int version;
    const char* codepage;
    uint16_t code;
    std::array<char, 3> entry;
  } cases[] = {
      {24, "949", 0xAC00, {'\xB0', '\xA1', 0}}, {24, "1252", 0xE9, {'\xE9', 0, 0}},
      {24, "1252", 0xAC00, {'?', 0, 0}},        {24, "1252", 'A', {'A', 0, 0}},
      {26, "949", 0x0E01, {'\xA1', 0, 0}},      {27, "1252", 0x0E3F, {'\xDF', 0, 0}},
      {21, "949", 0xAC00, {'\xB0', '\xA1', 0}},
  };
  // Versions 26 and 27 give Thai bytes whatever the variable says: 0x0E01 becomes A1 and 0x0E3F
  // becomes DF, each 0xD60 below its code. The other versions follow the variable, with a question
  // mark for codes the page lacks.
  for (const Case& c : cases) {
    setenv("KVX_CODEPAGE", c.codepage, 1);
    FixtureOptions o;
    o.version = c.version;
    o.codes[0] = c.code;
    ASSERT_EQ(Open_KVX(0, Write(Fixture(o)).c_str(), 0), 3) << c.version;
    EXPECT_EQ(SlotAt(0)->code_entries[0], c.entry) << c.version << " " << c.code;
    Close_KVX(0);
  }
}

TEST_F(SlotReader, ResolutionByVersionAndRefusedVersions) {
  struct Case {
    int version;
    int result;
    uint32_t dpi;
  } cases[] = {{12, 1, 120}, {13, 1, 180}, {14, 1, 75}, {21, 1, 300}, {22, 1, 180}, {24, 1, 180},
               {25, 1, 300}, {27, 1, 300}, {11, 0, 0},  {30, 0, 0},   {31, 0, 0}};
  for (const Case& c : cases) {
    DocSpec spec;
    spec.version = c.version;
    // The layout of the code part depends on the version, so even an empty one is built for the
    // version under test.
    spec.code_raw = testsupport::CodePartRaw(c.version, {});
    spec.pages = {testsupport::EmptyPageBlob()};
    EXPECT_EQ(Open_KVX(2, Write(spec).c_str(), 0), c.result) << c.version;
    // A refused version leaves the slot closed with a resolution of 0, so its fields can be read
    // after a failed opening too.
    const ReaderSlot& s = *SlotAt(2);
    EXPECT_EQ(s.dpi, c.dpi) << c.version;
    EXPECT_EQ(s.is_open(), c.result == 1) << c.version;
    Close_KVX(2);
  }
}

TEST_F(SlotReader, SelectPageDecodesObjectsPlacementsAndElements) {
  ASSERT_EQ(Open_KVX(1, Write(Fixture()).c_str(), 0), 3);
  ReaderSlot& s = *SlotAt(1);

  ASSERT_EQ(Select_Page(1, 0), 1);
  EXPECT_EQ(s.current_page, 0);
  const SlotObject* mask = s.Object(0);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->object.background, (Colour3{255, 255, 255}));
  // Masks stay as stored; their rows are decoded only to be drawn.
  EXPECT_EQ(mask->object.data, (std::vector<uint8_t>{0xF0, 0x0F}));
  const uint8_t* rows = nullptr;
  ASSERT_TRUE(SlotMaskRows(s, *mask, rows));
  // A raw mask needs no decoding, so the rows are the stored data itself and stay valid only as
  // long as the object does.
  EXPECT_EQ(rows, mask->object.data.data());
  const SlotObject* picture = s.Object(1);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->object.type, kObjectPicture);
  EXPECT_EQ(std::string(picture->object.data.begin(), picture->object.data.end()), kJpeg);
  EXPECT_FALSE(SlotMaskRows(s, *picture, rows));
  EXPECT_EQ(s.Object(2), nullptr);
  ASSERT_EQ(s.placements.size(), 2u);
  EXPECT_EQ(s.placements[1], (ObjectPlacement{1, 1, 30, 40, 30, 40}));
  ASSERT_EQ(s.elements.size(), 2u);
  // The stored x also carries the run marks in its bits; position() gives the coordinate without
  // them.
  EXPECT_EQ(s.elements[0].position(), 100);
  EXPECT_EQ(s.elements[0].x & kRunStart, kRunStart);
  EXPECT_EQ(s.elements[1].glyph, 1u);
  EXPECT_EQ(s.elements[1].height, 16);

  // The current page again does no work: a mark on an element stays.
  s.elements[0].colour = 2;
  s.elements[1].colour = kHiddenColour;
  EXPECT_EQ(Select_Page(1, 0), 1);
  EXPECT_EQ(s.elements[1].colour, kHiddenColour);

  // Page 1 frees page 0's objects.
  ASSERT_EQ(Select_Page(1, 1), 1);
  EXPECT_EQ(s.Object(0), nullptr);
  EXPECT_EQ(s.Object(1), nullptr);
  const SlotObject* jbig = s.Object(2);
  ASSERT_NE(jbig, nullptr);
  EXPECT_TRUE(jbig->decoded.empty());  // until drawn
  ASSERT_TRUE(SlotMaskRows(s, *jbig, rows));
  // A JBIG mask is decoded on the first request into a buffer kept with the object, and the
  // pointer leads into that buffer.
  EXPECT_EQ(rows, jbig->decoded.data());
  for (int y = 0; y < kMaskHeight; ++y)
    for (int x = 0; x < kMaskWidth; ++x)
      ASSERT_EQ((rows[y * 6 + x / 8] >> (7 - x % 8)) & 1, MaskInk(x, y) ? 1 : 0) << x << "," << y;
  ASSERT_EQ(s.elements.size(), 1u);
  EXPECT_EQ(s.elements[0].glyph, 3u);

  // Page 2 defines nothing: its objects come with the whole ranges of the
  // earlier pages that define them; its placement with a reference of its
  // own carries x0 and y0.
  ASSERT_EQ(Select_Page(1, 2), 1);
  // Page 2 places only objects 2 and 0. Object 1 is loaded as well because it shares page 0's
  // range.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_NE(s.Object(i), nullptr) << i;
  ASSERT_EQ(s.placements.size(), 2u);
  EXPECT_EQ(s.placements[0], (ObjectPlacement{2, 0, 5, 6, 6, 7}));
  EXPECT_TRUE(s.elements.empty());

  EXPECT_EQ(Free_Page(1), 1);
  // Free_Page drops the page's contents but leaves its number as the current page, so the number
  // alone does not prove that the data is loaded.
  EXPECT_EQ(s.current_page, 2);
  EXPECT_TRUE(s.placements.empty());
  EXPECT_EQ(s.Object(0), nullptr);
  EXPECT_EQ(Select_Page(1, 3), 0);
}

TEST_F(SlotReader, Version21UsesNarrowNumbersAndCodes) {
  FixtureOptions o;
  o.version = 21;
  ASSERT_EQ(Open_KVX(5, Write(Fixture(o)).c_str(), 0), 3);
  ReaderSlot& s = *SlotAt(5);
  EXPECT_EQ(s.codes, o.codes);
  EXPECT_TRUE(s.faces.empty());
  EXPECT_TRUE(s.styles.empty());
  // The empty range must still read as -1 in this version, or page 2 would seem to define objects.
  EXPECT_EQ(s.sections.pages[2].objects, (ObjectRange{-1, -1}));
  EXPECT_EQ(s.sections.pages[1].objects, (ObjectRange{2, 2}));
  ASSERT_EQ(Select_Page(5, 2), 1);
  EXPECT_EQ(s.placements[0], (ObjectPlacement{2, 0, 5, 6, 6, 7}));
  EXPECT_NE(s.Object(2), nullptr);
  ASSERT_EQ(Select_Page(5, 0), 1);
  EXPECT_EQ(s.elements.size(), 2u);
}

TEST_F(SlotReader, NoJbigDataMeansNoGlyphs) {
  FixtureOptions o;
  o.glyphs = false;
  ASSERT_EQ(Open_KVX(0, Write(Fixture(o)).c_str(), 0), 3);
  ReaderSlot& s = *SlotAt(0);
  // The four codes are still read, so the number of codes cannot stand in for the number of
  // glyphs.
  EXPECT_EQ(s.glyph_count, 0u);
  EXPECT_EQ(s.codes.size(), 4u);
  EXPECT_TRUE(s.run_lists.empty());
  EXPECT_TRUE(s.glyph_sheet.empty());
  ASSERT_EQ(Select_Page(0, 0), 1);
  EXPECT_EQ(s.placements.size(), 2u);
  // With no glyphs in the document, page 0's two elements are dropped altogether, while its
  // placements stay.
  EXPECT_TRUE(s.elements.empty());
}

TEST_F(SlotReader, RegionReadability) {
  ASSERT_EQ(Open_KVX(0, Write(Fixture()).c_str(), 0), 3);
  struct Case {
    int32_t page, x1, y1, x2, y2;
    int readable;
  } cases[] = {
      {0, 120, 110, 130, 120, 0},  // inside the box
      {0, 200, 150, 300, 300, 0},  // touches its bottom-right corner
      {0, 0, 0, 100, 100, 0},      // touches its top-left corner
      {0, 201, 0, 300, 99, 1},    {0, 0, 151, 99, 400, 1}, {1, 0, 0, 1, 1, 0},  // a restricted page
      {2, 120, 110, 130, 120, 1},  // the box is page 0's
      {7, 0, 0, 1, 1, 1},         {-1, 0, 0, 1, 1, 1},
  };
  // Edges count as part of the box, so a region that only touches a corner is unreadable, and one
  // pixel further out is readable. Page numbers outside the document count as readable.
  for (const Case& c : cases)
    EXPECT_EQ(Is_Region_Readable(0, c.page, c.x1, c.y1, c.x2, c.y2), c.readable) << c.page;
  // Clearing this field lifts the page restriction only: page 1 becomes readable, but the box on
  // page 0 still blocks its region.
  SlotAt(0)->restricted = 0;
  EXPECT_EQ(Is_Region_Readable(0, 1, 0, 0, 1, 1), 1);
  EXPECT_EQ(Is_Region_Readable(0, 0, 120, 110, 130, 120), 0);
}

TEST_F(SlotReader, HidesTextCoveredByALaterElement) {
  ASSERT_EQ(Open_KVX(0, Write(Fixture()).c_str(), 0), 3);
  ReaderSlot& s = *SlotAt(0);
  auto element = [](uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    TextElement e;
    e.x = x | kRunStart;
    e.y = y;
    e.width = w;
    e.height = h;
    e.colour = 1;
    return e;
  };
  struct Case {
    TextElement a, b;
    uint32_t a_colour;
  } cases[] = {
      {element(100, 100, 10, 10), element(100, 100, 10, 10), kHiddenColour},  // same box
      {element(100, 100, 10, 10), element(104, 104, 10, 10), kHiddenColour},  // overlap
      {element(100, 100, 10, 10), element(107, 100, 10, 10), 1},              // x2 = xj + t: no
      {element(100, 100, 10, 10), element(106, 100, 10, 10), kHiddenColour},
      {element(100, 100, 10, 10), element(300, 100, 10, 10), 1},
      {element(100, 100, 10, 10), element(100, 109, 10, 10), 1},
  };
  // The elements are put into the slot directly, with no page selected, as the call works on
  // whatever the slot holds. Along x, boxes sharing three pixels (100 to 110 and 107 to 117) are
  // left alone and four shared pixels hide the earlier one. A single shared row is too little as
  // well.
  for (const Case& c : cases) {
    s.elements = {c.a, c.b};
    EXPECT_EQ(Hide_Overlapping_Text(0), 1);
    EXPECT_EQ(s.elements[0].colour, c.a_colour) << c.b.position() << "," << c.b.y;
    EXPECT_EQ(s.elements[1].colour, 1u);  // the last element has nothing after it
  }
}

TEST_F(SlotReader, DeviceVersionsGoToTheEngine) {
  // Slot 7 stays open throughout, to show that opening device documents does not replace it.
  ASSERT_EQ(Open_KVX(7, Write(Fixture(), "open.kvx").c_str(), 0), 3);
  for (int version : {28, 29, 32, 33}) {
    // A PC layout under a device version line does not read as a device
    // document; the engine's answer comes back and the slot is not touched.
    DocSpec spec;
    spec.version = version;
    spec.pages = {testsupport::EmptyPageBlob()};
    EXPECT_EQ(Open_KVX(7, Write(spec).c_str(), 0), kEngineNoMemory) << version;
    EXPECT_EQ(SlotAt(7)->page_count, 3);
    EXPECT_EQ(CurrentEngineDocument, nullptr);
  }

  // While an engine document is open, Close_KVX and Get_Page_Size serve it.
  EditHandle* h = NewEditHandle();
  h->doc = devicetest::DeviceFixture();
  const std::string device = dir_.file("device.kvx");
  ASSERT_EQ(Save_KVX4WIPI(h, device.c_str(), 1), 1);
  DeleteEditHandle(h);
  ASSERT_EQ(Open_KVX(2, device.c_str(), 0), 4);
  ASSERT_NE(CurrentEngineDocument, nullptr);
  EXPECT_FALSE(SlotAt(2)->is_open());
  int32_t w = -7, h2 = -7;
  // The slot number is ignored while an engine document is current. Slot 7's own page 0 would give
  // 604 by 804.
  EXPECT_EQ(Get_Page_Size(7, 0, &w, &h2), 1);  // the engine's page at zoom 100
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h2, 100);
  // The first close ends the engine document and leaves slot 7 open; only the second one, below,
  // closes the slot.
  EXPECT_EQ(Close_KVX(7), 1);
  EXPECT_EQ(CurrentEngineDocument, nullptr);
  EXPECT_EQ(EnginePool().pool_count(), 0);
  EXPECT_TRUE(SlotAt(7)->is_open());
  EXPECT_EQ(Get_Page_Size(7, 0, &w, &h2), 1);
  EXPECT_EQ(Close_KVX(7), 1);
  EXPECT_FALSE(SlotAt(7)->is_open());
  EXPECT_EQ(Get_Page_Size(7, 0, &w, &h2), 0);
  EXPECT_EQ(Admit_Copy_Paste(7), 0);
}

TEST_F(SlotReader, MissingFilesAndSlotNumbers) {
  const std::string missing = dir_.file("none.kvx");
  EXPECT_EQ(Open_KVX(0, missing.c_str(), 0), 0);
  auto boxes = platform::MessageBoxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, missing);
  EXPECT_EQ(boxes.back().caption, "Can not Open KVX File");
  EXPECT_FALSE(SlotAt(0)->is_open());

  const std::string path = Write(Fixture());
  // Callers may use slots 0 to 9. The largest unsigned value checks that the number is not taken
  // for a negative one that passes the limit.
  EXPECT_EQ(Open_KVX(10, path.c_str(), 0), 0);
  EXPECT_EQ(Open_KVX(0xFFFFFFFF, path.c_str(), 0), 0);
  EXPECT_EQ(Open_KVX(0, nullptr, 0), 0);
  int32_t w = 0, h = 0;
  EXPECT_EQ(Get_Page_Size(10, 0, &w, &h), 0);
  EXPECT_EQ(Close_KVX(10), 0);
  EXPECT_EQ(Admit_Copy_Paste(10), 0);
  EXPECT_EQ(Has_Ownerinfo(10), 0);
  // Past the library's own slot there is none.
  EXPECT_EQ(Select_Page(kLibrarySlot + 1, 0), 0);
  EXPECT_EQ(Is_Region_Readable(kLibrarySlot + 1, 0, 0, 0, 1, 1), 0);

  // Reopening an open slot replaces what it held.
  ASSERT_EQ(Open_KVX(9, path.c_str(), 0), 3);
  // Loads objects first, so that reopening has something to release.
  ASSERT_EQ(Select_Page(9, 0), 1);
  DocSpec one;
  one.pages = {testsupport::EmptyPageBlob()};
  ASSERT_EQ(Open_KVX(9, Write(one, "one.kvx").c_str(), 0), 1);
  EXPECT_EQ(SlotAt(9)->current_page, kNoCurrentPage);
  EXPECT_TRUE(SlotAt(9)->objects.empty());
}

TEST_F(SlotReader, FreesBitmaps) {
  EXPECT_EQ(Free_Hbitmap(0, nullptr), 1);
  const size_t before = platform::GdiHandleCount();
  platform::HBitmap bitmap = platform::CreateBitmap(4, 4, 1, 24, nullptr);
  ASSERT_NE(bitmap, nullptr);
  // The slot number plays no part in freeing a bitmap, so even 99 is accepted; the handle count
  // shows that the bitmap is really gone.
  EXPECT_EQ(Free_Hbitmap(99, bitmap), 1);
  EXPECT_EQ(platform::GdiHandleCount(), before);
}

// Every cut and every flipped byte of the fixture either opens, with every
// page then selectable without a fault, or is refused with the slot empty.
// An element naming a glyph or a colour the document lacks draws nothing
// and gives no text; the page's other elements stay.
TEST_F(SlotReader, ABadElementIsSkippedAlone) {
  // Glyph 9 and colour 5 do not fit in the usual two bits, so both fields get four here. The font
  // part below is rebuilt with the same widths.
  constexpr std::array<uint8_t, 6> wide = {12, 12, 4, 4, 5, 5};
  DocSpec spec = Fixture();
  spec.font_raw = FontPart(wide);
  // The new page 0 stores no objects, so its range must be empty, or the reader would take the
  // placement count for the start of an object.
  spec.object_ranges = {{-1, -1}, {2, 2}, {-1, -1}};
  RawBytes p0;
  p0.u16(0);
  Elements(p0,
           {{true, true, 100, 50, 0, 0, 4, 2},      // A
            {true, true, 200, 50, 9, 0, 8, 16},     // glyph 9 of 4
            {true, true, 300, 50, 1, 5, 8, 16},     // colour 5 of 3
            {true, true, 400, 50, 1, 0, 8, 16}},    // the Hangul syllable
           wide);
  spec.pages[0] = testsupport::PackedBlock(p0.b);
  ASSERT_EQ(Open_KVX(0, Write(spec).c_str(), 0), 3);
  ASSERT_EQ(Select_Page(0, 0), 1);
  const ReaderSlot& s = *SlotAt(0);
  ASSERT_EQ(s.elements.size(), 4u);
  EXPECT_EQ(s.elements[0].width, 4);
  // A missing glyph is marked by a width of 0 and a missing colour by the hidden colour. The
  // elements keep their places in the list, so indexes do not shift.
  EXPECT_EQ(s.elements[1].width, 0);
  EXPECT_EQ(s.elements[2].colour, kHiddenColour);
  EXPECT_EQ(s.elements[3].colour, 0u);
  char text[5000];
  ASSERT_EQ(Get_Range_Text(0, 0, 0, 0, 600, 90, text), 1);  // above the black-marked box
  const std::string got = text;
  // Behind the hidden text: both syllables, the missing glyph giving nothing.
  const std::string glyphs = "A \xB0\xA1 \xB0\xA1";
  // Checked before the subtraction below, which would wrap round for a shorter text and make
  // substr throw.
  ASSERT_GE(got.size(), glyphs.size());
  EXPECT_EQ(got.substr(got.size() - glyphs.size()), glyphs);
}

TEST_F(SlotReader, PageCountsOfTableAndHeadMustAgree) {
  DocSpec spec = Fixture();
  spec.override_count = true;
  spec.count_word = 2;  // the head holds three pages
  EXPECT_EQ(Open_KVX(0, Write(spec).c_str(), 0), 0);
  EXPECT_FALSE(SlotAt(0)->is_open());
}

// A page that does not load is not left current, so a later call reads it
// again instead of taking the empty page for it.
TEST_F(SlotReader, APageThatFailedToLoadIsNotCurrent) {
  const testsupport::BuiltDocument doc = testsupport::BuildDocument(Fixture());
  Bytes bad = doc.bytes;
  const size_t blob = doc.table_at + doc.offsets[1] + 8;  // page 1's stored bytes
  // Ten bytes of the packed page are changed, two bytes in. The head is untouched, so the document
  // opens and the damage only shows when page 1 is selected.
  for (size_t i = blob + 2; i < blob + 12; ++i) bad[i] ^= 0x5A;
  const std::string path = dir_.file("flaky.kvx");
  testsupport::WriteFile(path, bad);
  ASSERT_EQ(Open_KVX(0, path.c_str(), 0), 3);
  const ReaderSlot& s = *SlotAt(0);
  ASSERT_EQ(Select_Page(0, 0), 1);
  // Page 0 is loaded at this point, so the failure also has to clear its elements. The repeated
  // call must fail again; a result of 1 would mean that page 1 had been left as the current page.
  EXPECT_EQ(Select_Page(0, 1), 0);
  EXPECT_EQ(s.current_page, kNoCurrentPage);
  EXPECT_TRUE(s.elements.empty());
  EXPECT_EQ(Select_Page(0, 1), 0);
  EXPECT_EQ(Select_Page(0, 0), 1);
  EXPECT_EQ(s.current_page, 0);
  EXPECT_EQ(s.elements.size(), 2u);
}

TEST_F(SlotReader, DamagedDocumentsNeverFault) {
  const Bytes good = testsupport::BuildDocument(Fixture()).bytes;
  const std::string path = dir_.file("damaged.kvx");
  // Opens one damaged copy and walks through its pages. A refused copy must leave the slot closed.
  // In an accepted one pages may fail to load, but whatever is in the slot must name only objects,
  // glyphs and colours that exist, or carry the marks for missing ones.
  auto exercise = [&](const Bytes& bytes, size_t at) {
    testsupport::WriteFile(path, bytes);
    const int n = Open_KVX(0, path.c_str(), 0);
    ReaderSlot& s = *SlotAt(0);
    if (n <= 0) {
      EXPECT_FALSE(s.is_open()) << at;
      return;
    }
    for (int p = 0; p < n; ++p) {
      Select_Page(0, p);
      Hide_Overlapping_Text(0);
      for (const auto& placement : s.placements) ASSERT_LT(placement.object, s.object_count);
      for (const auto& e : s.elements) {
        ASSERT_TRUE(e.glyph < s.glyph_count || e.width == 0);
        ASSERT_TRUE(e.colour < s.palette.size() || e.colour == kHiddenColour);
      }
    }
    Close_KVX(0);
  };
  // Cuts run from an empty file up to one byte short of the whole document.
  for (size_t cut = 0; cut < good.size(); ++cut)
    exercise(Bytes(good.begin(), good.begin() + cut), cut);
  for (size_t at = 0; at < good.size(); ++at) {
    Bytes bad = good;
    // The XOR value is not zero, so each copy differs from the good document in exactly one byte.
    bad[at] ^= 0xA5;
    exercise(bad, at);
  }
  platform::ClearMessageBoxes();
}

}  // namespace
