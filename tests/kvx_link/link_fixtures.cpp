/*
 * Builds the inputs for the link tests: a document that fills nearly every optional section, plain
 * ones with empty pages, a stand-alone block of bytes and small black-and-white TIFF images.
 * RichDocument keeps its parts as editable values, so a test can change a field first and then
 * call Assemble, which encodes header and pages and joins them. The constructor's values depend on
 * one another: counts, switches, glyph boxes and bit widths have to match the content, or the
 * encoded document would contradict itself.
 */
#include "tests/kvx_link/link_fixtures.h"

#include <tiffio.h>

#include <cstring>

#include "kvx/util/jbig.h"
#include "tests/support/doc_builder.h"

using namespace kvx;

namespace linktest {
namespace {

// The array starts zeroed and at most size - 1 characters are copied, so a name that is too long
// is cut and still ends in a zero.
std::array<char, kFaceNameSize> Face(const char* name) {
  std::array<char, kFaceNameSize> f{};
  std::strncpy(f.data(), name, f.size() - 1);
  return f;
}

// The start and end marks have no fields of their own: MakeElementX packs them into x together
// with the position, and reports when that fails.
TextElement Element(uint32_t pos, bool start, bool end, uint16_t y, uint16_t w, uint16_t h,
                    uint32_t glyph, uint32_t colour) {
  TextElement e;
  EXPECT_TRUE(MakeElementX(pos, start, end, e.x));
  e.y = y;
  e.width = w;
  e.height = h;
  e.glyph = glyph;
  e.colour = colour;
  return e;
}

// The entry does not say which page it lies on. That follows from the page list it is placed in.
HyperLink Link(Rect16 r, uint16_t target, const char* text) {
  HyperLink l;
  l.rect = r;
  l.target = target;
  SetFieldText(l.text, text);
  return l;
}

}  // namespace

RichDocument::RichDocument() {
  head.version = 24;
  // Codes, faces and styles have two entries each, in step with the two glyph boxes below.
  head.code.codes = {'A', 0xAC00};
  head.code.faces = {Face("Serif"), Face("Gothic")};
  head.code.styles = {0, 4};
  // glyph 0: 8 x 10 at (0, 0); glyph 1: 6 x 12 at (8, 0)
  constexpr uint32_t rows = 12;
  sheet_pixels.assign(kGlyphSheetWidth * rows, 0);
  // Row y inks column y % 8, a diagonal that wraps: row 9 inks column 1. The second glyph does the
  // same over 6 columns, shifted right by 8.
  for (uint32_t y = 0; y < 10; ++y) sheet_pixels[y * kGlyphSheetWidth + (y % 8)] = 1;
  for (uint32_t y = 0; y < 12; ++y) sheet_pixels[y * kGlyphSheetWidth + 8 + (y % 6)] = 1;
  std::vector<uint8_t> packed(kGlyphSheetRowBytes * rows, 0);
  // Packs eight pixels to a byte, highest bit first: index 9 goes to byte 1 as 0x40. Running one
  // index across all rows works only because a row fills whole bytes.
  for (size_t i = 0; i < sheet_pixels.size(); ++i)
    if (sheet_pixels[i]) packed[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  EXPECT_TRUE(Jbig_Encode_To_Memory(packed.data(), kGlyphSheetWidth, rows, head.font.jbig));
  head.font.sheet_height = rows;
  // This is the size of the packed sheet before compression, not the length of the JBIG data.
  head.font.sheet_size = static_cast<uint32_t>(packed.size());
  head.font.skipped = rows;
  // The corners are inclusive: 0 to 7 by 0 to 9 is 8 x 10, and 8 to 13 by 0 to 11 is 6 x 12.
  head.font.boxes = {{0, 0, 7, 9}, {8, 0, 13, 11}};
  // the writers' rule: 1487 x 2105 pixels, 2 glyphs, 3 colours, 8 x 12 at most
  head.font.bit_widths = {11, 12, 1, 2, 4, 4};
  head.palette = {{0, 0, 0}, {255, 255, 255}, {200, 10, 10}};
  head.page_count = 2;
  head.picture_dpi = 90;
  head.open_password = 0x12345678;
  head.page_sizes = {{595, 842}, {300, 400}};
  // The sum over both pages, each of which brings one image object below.
  head.object_count = 2;

  sections.pages.resize(2);
  sections.pages[0].objects = {0, 0};
  sections.pages[1].objects = {1, 1};
  sections.flags[FlagBlock::kHyperLinks] = 1;
  sections.flags[FlagBlock::kCopyPaste] = 2;
  sections.flags[FlagBlock::kBookmarks] = 1;
  sections.flags[FlagBlock::kHtmlExport] = 1;
  sections.flags[FlagBlock::kAttachedFiles] = 1;
  sections.flags[FlagBlock::kWritingDirection] = 1;
  sections.flags[FlagBlock::kRangeMarking] = 1;
  sections.flags[FlagBlock::kExtension] = 1;
  sections.pages[0].links = {Link({1, 2, 3, 4}, 1, "")};
  sections.pages[1].links = {Link({5, 6, 7, 8}, kNoTargetPage, "http://example.org/")};
  sections.bookmark_text = "1|Start|1\r\n2|More|2\r\n";
  AttachedFile file;
  file.value = 77;
  SetFieldText(file.name, "notes.txt");
  file.bytes = {'h', 'i'};
  sections.files = {file};
  sections.range_password = 0xCAFE;
  sections.pages[1].black_marks = {{10, 20, 30, 40}};
  sections.extension[ExtensionBlock::kHiddenText] = 1;
  sections.extension[ExtensionBlock::kRecordTable] = 1;
  sections.extension[ExtensionBlock::kOwnerBlock] = 1;
  sections.extension[ExtensionBlock::kAdminPassword] = 1;
  // Unlike the switches around it, this entry is a count and has to equal the number of banners
  // filled in below.
  sections.extension[ExtensionBlock::kBannerCount] = 2;
  sections.extension[ExtensionBlock::kSourceName] = 1;
  sections.pages[0].hidden_text = {{'A', 100, 200, 8, 10}};
  // Two columns by three rows give the six bytes, and 9 is the value stored with them.
  sections.record_table = {2, 3, 9, {1, 0, 0, 1, 1, 1}};
  SetFieldText(sections.owner, "Owner");
  sections.admin_password = 0xBEEF;
  sections.banners = {{"Banner", "http://b/", {1, 2, 3}}, {"Two", "", {}}};
  SetFieldText(sections.source_name, "source.doc");

  ImageObject mask;
  mask.type = kObjectTwoColourAlt;
  mask.width = 16;
  mask.height = 2;
  mask.background = {255, 255, 255};
  // One bit per pixel: 16 pixels make two bytes a row, so two rows take four.
  mask.data = {0xFF, 0x00, 0x81, 0x18};
  ImageObject palette;
  palette.type = kObjectPalette;
  palette.width = 8;
  palette.height = 1;
  palette.colours = {{1, 2, 3}, {4, 5, 6}};
  palette.data = {0xAA};
  PageBlob p0, p1;
  p0.objects = {mask};
  p0.placements = {{0, 0, 10, 20, 10, 20}};
  // Each element repeats the size of its glyph's box. The first carries only the start mark and
  // the second only the end mark, while the lone element on the other page carries both.
  p0.elements = {Element(100, true, false, 200, 8, 10, 0, 0),
                 Element(110, false, true, 200, 6, 12, 1, 2)};
  p1.objects = {palette};
  p1.placements = {{1, 1, 5, 6, 5, 6}, {0, 0, 30, 40, 30, 40}};
  p1.elements = {Element(50, true, true, 60, 8, 10, 0, 1)};
  pages = {p0, p1};
}

// Pages are encoded with the same version and bit widths that the header is built from, since a
// reader has to decode them by what the header says. Failures are reported through EXPECT and the
// bytes are returned regardless.
Bytes RichDocument::Assemble(const Bytes& prefix) const {
  std::vector<uint8_t> header;
  EXPECT_TRUE(BuildDocumentHeader(head, sections, header));
  std::vector<Bytes> blobs;
  for (const auto& p : pages) {
    ByteWriter w;
    EXPECT_TRUE(WritePageBlob(w, p, head.version, head.font.bit_widths));
    blobs.push_back(w.take());
  }
  DocumentPieces pieces;
  pieces.prefix = prefix;
  pieces.header = header;
  for (const auto& b : blobs) pieces.pages.emplace_back(b);
  Bytes out;
  EXPECT_TRUE(AssembleDocument(pieces, out));
  return out;
}

Bytes PlainDocument(int version, uint32_t pages) {
  testsupport::DocSpec spec;
  spec.version = version;
  // The code part is built for the requested version but with an empty list, and each page is an
  // empty blob.
  spec.code_raw = testsupport::CodePartRaw(version, {});
  spec.pages.assign(pages, testsupport::EmptyPageBlob());
  return testsupport::BuildDocument(spec).bytes;
}

// Fills the block with a repeatable pattern, for example 17 at index 2, then sets the two letters
// that open a Windows executable. The size must be at least 2, because those bytes are written
// without a check.
Bytes FakeViewer(size_t size) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i * 7 + 3) % 251);
  b[0] = 'M';
  b[1] = 'Z';
  return b;
}

// Each row needs at least width entries, nonzero meaning ink. If the file cannot be created, the
// ASSERT leaves this helper only and the calling test goes on.
void WriteBitonalTiff(const std::string& path, uint32_t width,
                      const std::vector<std::vector<uint8_t>>& ink_rows) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(ink_rows.size()));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  // With this setting 0 is white, so a set bit is ink and the zeroed padding stays blank.
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(ink_rows.size()));
  for (uint32_t y = 0; y < ink_rows.size(); ++y) {
    // The width is rounded up to whole bytes: 5 pixels take one byte, and the row 1, 0, 1, 0, 1
    // becomes 0xA8.
    std::vector<uint8_t> row((width + 7) / 8, 0);
    for (uint32_t x = 0; x < width; ++x)
      if (ink_rows[y][x]) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    TIFFWriteScanline(t, row.data(), y, 0);
  }
  // Closing writes out what libtiff still holds, so the file is complete only after this.
  TIFFClose(t);
}

}  // namespace linktest
