/*
 * Checks that a document head survives writing and reading, and that inconsistent or damaged heads
 * are refused. Sample fills in a small two-page document, and its Build method writes the header
 * and page blobs and joins them with AssembleDocument. The tests read the result with
 * ReadDocumentLayout, then fetch pages through the layout's PageReader. One test reads bytes laid
 * out by testsupport instead, so the reader is not judged only against the library's own writer.
 */
#include <gtest/gtest.h>

#include "kvx/format/header.h"
#include "kvx/util/jbig.h"
#include "tests/support/doc_builder.h"

using namespace kvx;
using testsupport::Bytes;

namespace {

// The array starts zeroed and at most size - 1 characters are copied, so the name stays
// terminated. The zero padding matters because whole arrays are compared after the round trip.
std::array<char, kFaceNameSize> Face(const char* name) {
  std::array<char, kFaceNameSize> f{};
  std::strncpy(f.data(), name, f.size() - 1);
  return f;
}

// A two-page document with two glyphs, one picture-less object and an element.
struct Sample {
  DocumentHead head;
  DocumentSections sections;
  std::vector<PageBlob> pages;

  explicit Sample(int version) {
    head.version = version;
    head.code.codes = {'A', 0xAC00};
    head.code.faces = {Face("Serif"), Face("Gothic")};
    head.code.styles = {0, 4};
    // Below version 22 the sample holds blank names and zero styles, still one per code, because
    // that is what the version 21 round trip expects back from the reader.
    if (version < 22) {
      head.code.faces.assign(2, {});
      head.code.styles.assign(2, 0);
    }
    head.font.sheet_height = 16;
    std::vector<uint8_t> sheet(kGlyphSheetRowBytes * 16, 0);
    sheet[0] = 0xF0;
    EXPECT_TRUE(Jbig_Encode_To_Memory(sheet.data(), kGlyphSheetWidth, 16, head.font.jbig));
    // This is the size of the unpacked sheet, not of the JBIG data.
    head.font.sheet_size = static_cast<uint32_t>(sheet.size());
    head.font.skipped = 16;
    head.font.boxes = {{0, 0, 3, 7}, {4, 0, 11, 15}};
    // The element below needs these small widths: glyph 1 takes 1 bit, colour 2 takes 2, width 4
    // takes 3 and height 8 takes 4. Raising one of those values may mean raising its width here.
    head.font.bit_widths = {12, 12, 1, 2, 3, 4};
    head.palette = {{0, 0, 0}, {255, 255, 255}, {200, 10, 10}};
    head.page_count = 2;
    head.picture_dpi = 90;
    head.open_password = 0x12345678;
    head.page_sizes = {{595, 842}, {842, 595}};
    head.object_count = 1;

    sections.pages.resize(2);
    sections.pages[0].objects = {0, 0};
    ImageObject mask;
    mask.type = kObjectTwoColourAlt;
    mask.width = 8;
    mask.height = 2;
    mask.background = {255, 255, 255};
    // One bit per pixel: 8 pixels make one byte per row, and there are two rows.
    mask.data = {0xFF, 0x81};
    PageBlob p0;
    p0.objects = {mask};
    p0.placements = {{0, 0, 10, 20, 10, 20}};
    TextElement e;
    EXPECT_TRUE(MakeElementX(100, true, true, e.x));
    e.y = 50;
    e.width = 4;
    e.height = 8;
    e.glyph = 1;
    e.colour = 2;
    p0.elements = {e};
    // The second page has a placement but no objects or elements of its own, so the round trip
    // also covers empty lists.
    PageBlob p1;
    p1.placements = {{0, 0, 30, 40, 30, 40}};
    pages = {p0, p1};
  }

  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value;
  // after a failure it carries on and returns whatever was built.
  Bytes Build() const {
    std::vector<uint8_t> header;
    EXPECT_TRUE(BuildDocumentHeader(head, sections, header));
    std::vector<Bytes> blobs;
    for (const auto& p : pages) {
      ByteWriter w;
      // The pages must be packed with the version and bit widths that the head records, since a
      // reader takes both from there.
      EXPECT_TRUE(WritePageBlob(w, p, head.version, head.font.bit_widths));
      blobs.push_back(w.take());
    }
    DocumentPieces pieces;
    pieces.header = header;
    for (const auto& b : blobs) pieces.pages.push_back(b);
    Bytes out;
    EXPECT_TRUE(AssembleDocument(pieces, out));
    return out;
  }
};

}  // namespace

TEST(DocumentHead, WholeDocumentRoundTripsThroughTheLayoutReader) {
  // Version 21 lies below the change at 22 and the others above it; 24 works at 180 dpi and the
  // rest at 300.
  for (int version : {21, 24, 25, 31}) {
    Sample s(version);
    Bytes file = s.Build();
    DocumentLayout doc;
    ASSERT_EQ(ReadDocumentLayout(file, 0, doc), ReadError::kNone) << version;
    EXPECT_EQ(doc.version(), version);
    EXPECT_EQ(doc.page_count(), 2u);
    EXPECT_EQ(doc.head.code.codes, s.head.code.codes);
    EXPECT_EQ(doc.head.code.faces, s.head.code.faces);
    EXPECT_EQ(doc.head.code.styles, s.head.code.styles);
    EXPECT_EQ(doc.head.font.boxes, s.head.font.boxes);
    EXPECT_EQ(doc.head.font.bit_widths, s.head.font.bit_widths);
    EXPECT_EQ(doc.head.font.jbig, s.head.font.jbig);
    EXPECT_EQ(doc.head.palette, s.head.palette);
    EXPECT_EQ(doc.head.page_sizes, s.head.page_sizes);
    EXPECT_EQ(doc.head.open_password, 0x12345678u);
    EXPECT_EQ(doc.head.object_count, 1u);
    // The table is at position 0 here, so the first page's offset is also its position in the
    // file.
    EXPECT_EQ(doc.pages_at, doc.table.offsets[0]);
    for (uint32_t i = 0; i < 2; ++i) {
      ByteReader r;
      ASSERT_TRUE(doc.PageReader(i, r));
      PageBlob page;
      // A page blob cannot be read alone: the version, the page's object list and the bit widths
      // come from the layout read before.
      ASSERT_TRUE(ReadPageBlob(r, version, doc.sections.pages[i].objects, doc.head.font.bit_widths,
                               page));
      EXPECT_EQ(page.placements, s.pages[i].placements);
      EXPECT_EQ(page.elements, s.pages[i].elements);
      // Only the number of objects is compared, not their contents.
      EXPECT_EQ(page.objects.size(), s.pages[i].objects.size());
    }
  }
}

TEST(DocumentHead, ReadsTheIndependentBuilderLayout) {
  testsupport::DocSpec spec;
  spec.version = 25;
  spec.code_raw = testsupport::CodePartRaw(25, {'x', 'y'}, {"Arial"}, {0, 5});
  testsupport::RawBytes font;
  font.u16(2000).u16(8).u32(3).u32(2000).bytes({1, 2, 3}).u16(0);
  // Two boxes of four values each. The font part holds no glyph count, so the number of boxes
  // follows from the two codes above.
  font.u16(0).u16(0).u16(1).u16(1).u16(2).u16(0).u16(5).u16(7);
  font.bytes({12, 12, 1, 1, 3, 3});
  spec.font_raw = font.b;
  spec.pages = {testsupport::EmptyPageBlob()};
  spec.page_sizes = {{612, 792}};
  Bytes prefix(300, 0x90);
  spec.prefix = prefix;
  testsupport::BuiltDocument built = testsupport::BuildDocument(spec);
  DocumentLayout doc;
  ASSERT_EQ(ReadDocumentLayout(built.bytes, prefix.size(), doc), ReadError::kNone);
  EXPECT_EQ(doc.resolution(), 300);
  EXPECT_EQ(doc.head.code.codes, (std::vector<uint16_t>{'x', 'y'}));
  EXPECT_EQ(std::string(doc.head.code.faces[0].data()), "Arial");
  EXPECT_EQ(doc.head.code.styles[1], 5);
  EXPECT_EQ(doc.head.font.boxes[1], (GlyphBox{2, 0, 5, 7}));
  EXPECT_EQ(doc.head.font.bit_widths[4], 3);
  EXPECT_EQ(doc.head.page_sizes[0], (PageSize{612, 792}));
  // Not set in this test, so the value is the builder's default.
  EXPECT_EQ(doc.head.picture_dpi, 200);
}

TEST(DocumentHead, NoGlyphsMeansA16ByteFontPartAndZeroBitWidths) {
  Sample s(24);
  s.head.code = {};
  s.head.font = {};
  ByteWriter w;
  ASSERT_TRUE(WriteDocumentHead(w, s.head));
  // version line, code title, code block (raw 4 bytes, deflated), font title,
  // font block (raw 16 bytes, deflated)
  ByteReader r(w.buffer().data(), w.buffer().size());
  ASSERT_TRUE(r.skip(kVersionLineSize + kCodePartTitle.size()));
  uint32_t raw = 0, stored = 0;
  ASSERT_TRUE(r.u32(raw) && r.u32(stored));
  EXPECT_EQ(raw, 4u);
  // The header and checksum of a zlib stream alone take six bytes, so four stored bytes would mean
  // the block was left unpacked.
  EXPECT_NE(stored, 4u);  // always deflated
  // Passes the deflated code block and the 17-byte font title, to reach the raw length of the font
  // block.
  ASSERT_TRUE(r.skip(stored + 17));
  ASSERT_TRUE(r.u32(raw));
  EXPECT_EQ(raw, 16u);

  testsupport::DocSpec spec;
  spec.pages = {testsupport::EmptyPageBlob()};
  DocumentLayout doc;
  ASSERT_EQ(ReadDocumentLayout(testsupport::BuildDocument(spec).bytes, 0, doc), ReadError::kNone);
  EXPECT_EQ(doc.head.code.size(), 0u);
  EXPECT_EQ(doc.head.font.bit_widths, kNoElementBits);
}

TEST(DocumentHead, InconsistentTablesAreNotWritten) {
  Sample s(24);
  // Leaves one style for two codes. The cases below break one rule each in the same way: one box
  // for two glyphs, an object count above 65535, and one page size for two pages.
  s.head.code.styles.pop_back();
  ByteWriter w;
  EXPECT_FALSE(WriteDocumentHead(w, s.head));
  Sample t(24);
  t.head.font.boxes.pop_back();
  EXPECT_FALSE(WriteDocumentHead(w, t.head));
  Sample u(21);
  u.head.object_count = 70000;
  EXPECT_FALSE(WriteDocumentHead(w, u.head));
  Sample v(24);
  v.head.page_sizes.pop_back();
  EXPECT_FALSE(WriteDocumentHead(w, v.head));
}

TEST(DocumentHead, DamagedDocumentsAreRefusedAtEveryLength) {
  Bytes file = Sample(24).Build();
  DocumentLayout doc;
  ASSERT_EQ(ReadDocumentLayout(file, 0, doc), ReadError::kNone);
  const size_t head_end = doc.pages_at;
  // Each cut ends before the first page, so some part of the head is missing or short.
  for (size_t cut = 0; cut < head_end; ++cut) {
    Bytes part(file.begin(), file.begin() + cut);
    EXPECT_NE(ReadDocumentLayout(part, 0, doc), ReadError::kNone) << cut;
  }
  // Counts beyond the data: glyph count, colour count, page count.
  Bytes bad_table = file;
  // A count of 5000 would need a table of 4 * 5002 = 20008 bytes.
  platform::StoreU32(bad_table.data(), 5000);
  EXPECT_EQ(ReadDocumentLayout(bad_table, 0, doc), ReadError::kNoTable);
  // Starts after the 16-byte table. The result is ignored because a flipped byte, in a colour for
  // example, may still leave a readable head.
  for (size_t i = 16; i < head_end; i += 7) {
    Bytes flipped = file;
    flipped[i] ^= 0xFF;
    ReadDocumentLayout(flipped, 0, doc);  // must not crash or read outside
  }
  EXPECT_EQ(ReadDocumentLayout(file, file.size() + 1, doc), ReadError::kNoTable);
  // A page whose offset points outside the data has no reader.
  Bytes bad_offset = file;
  ASSERT_EQ(ReadDocumentLayout(bad_offset, 0, doc), ReadError::kNone);
  // Byte 8 holds the offset of page 1, after the count and the offset of page 0. The layout itself
  // still reads; the bad offset shows only when that page is asked for.
  platform::StoreU32(bad_offset.data() + 8, 0x7FFFFFF0u);
  ASSERT_EQ(ReadDocumentLayout(bad_offset, 0, doc), ReadError::kNone);
  ByteReader r;
  EXPECT_FALSE(doc.PageReader(1, r));
  // Page numbers start at 0, so 2 is already past the end.
  EXPECT_FALSE(doc.PageReader(2, r));
}
