// The document head: version line, [CODE PART], [FONT PART], [PALL PART] and
// the [PAGE PART] head up to the flag block; and a whole-document reader
// that finds the head, the sections and the page blobs of a file in memory.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kvx/format/container.h"
#include "kvx/format/page_blob.h"
#include "kvx/format/sections.h"

namespace kvx {

// Glyph codes of the document; faces and styles from version 22 on.
struct CodeTable {
  std::vector<uint16_t> codes;
  std::vector<std::array<char, kFaceNameSize>> faces;  // zero-filled when none
  std::vector<uint8_t> styles;                         // 0, 1, 4 or 5

  size_t size() const { return codes.size(); }
};

// A glyph's box on the sheet, inclusive.
struct GlyphBox {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const GlyphBox&) const = default;
};

struct FontPart {
  uint16_t sheet_width = kGlyphSheetWidth;  // readers ignore the stored value
  uint16_t sheet_height = 0;
  std::vector<uint8_t> jbig;  // the glyph sheet as JBIG data; empty without glyphs
  uint32_t sheet_size = 0;    // decoded bytes: 250 x rows
  uint16_t skipped = 0;       // the edit saver stores the sheet height, the spool writer 0
  std::vector<GlyphBox> boxes;         // one per code
  ElementBitWidths bit_widths{};       // all 0 without glyphs
};

// Points, 72 per inch.
struct PageSize {
  uint16_t width = 0;
  uint16_t height = 0;
  bool operator==(const PageSize&) const = default;
};

struct DocumentHead {
  int version = 24;
  CodeTable code;
  FontPart font;
  std::vector<Colour3> palette;  // red, green, blue as stored
  uint16_t page_count = 0;       // the head's copy of N (readers use the table's)
  uint16_t picture_dpi = 0;
  uint32_t open_password = 0;
  std::vector<PageSize> page_sizes;
  uint32_t object_count = 0;  // 16-bit up to version 21
};

// How a reader takes the font part. kWhole: the JBIG data, then a box for
// every code and the bit widths. kGlyphsNeedJbig, the page-slot reader's: a
// JBIG length below 1 (as a signed value) or a document without codes means
// no glyphs, and nothing behind the four values in front is read.
enum class FontPartReading { kWhole, kGlyphsNeedJbig };

// The raw bytes of the two packed parts.
bool EncodeCodePart(const CodeTable& code, int version, std::vector<uint8_t>& raw);
bool DecodeCodePart(std::span<const uint8_t> raw, int version, CodeTable& code);
bool EncodeFontPart(const FontPart& font, size_t glyphs, std::vector<uint8_t>& raw);
bool DecodeFontPart(std::span<const uint8_t> raw, size_t glyphs, FontPart& font,
                    FontPartReading reading = FontPartReading::kWhole);

// The glyph sheet from rows of one byte per pixel, kGlyphSheetWidth to a
// row: packed into rows of 250 bytes (most significant bit leftmost) and
// JBIG-coded into the font part, which also gets the sheet height, the
// packed size and the height again as the value readers skip. A sheet of no
// rows is coded as one blank row; rows beyond `pixels` are blank. False for
// more than 65535 rows or when the coder fails.
bool EncodeGlyphSheet(std::span<const uint8_t> pixels, uint32_t rows, FontPart& font);
// The same from rows already packed, 250 bytes to a row.
bool EncodePackedGlyphSheet(std::span<const uint8_t> packed, uint32_t rows, FontPart& font);

// Rows beyond the lowest glyph box that a stored sheet may have.
inline constexpr uint32_t kSpareSheetRows = 1000;
// Whether the font part's sheet is one its glyph boxes can use: no more
// rows than reach the lowest box (of positive size, inside the sheet's
// width) and kSpareSheetRows more, and never more than 16-bit boxes address.
bool GlyphSheetFitsBoxes(const FontPart& font);
// The font part's sheet as packed rows of 250 bytes (sheet_size bytes),
// decoded from its JBIG data. False for a sheet the boxes cannot use
// (checked before decoding) or data that do not decode.
bool DecodeGlyphSheet(const FontPart& font, std::vector<uint8_t>& packed);

// The bit widths the writers give the element fields: the smallest width
// for the largest page width and height in pixels, the glyph count - 1, the
// colour count - 1, and the largest element width and height. Positions
// beyond the page and the hidden colour mark widen their fields, so every
// element that was added can be coded.
class ElementExtent {
 public:
  void AddPage(uint32_t width_px, uint32_t height_px);
  void AddElement(const TextElement& e);
  // All 0 without glyphs.
  ElementBitWidths BitWidths(size_t glyphs, size_t colours) const;

 private:
  uint32_t x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  uint32_t glyph_ = 0, colour_ = 0;
};

// Appends the version line through the object count (the flag block and the
// sections follow). False when a count does not fit its field or the tables
// disagree (faces, styles or boxes not one per code, sizes not one per page).
bool WriteDocumentHead(ByteWriter& out, const DocumentHead& head);

// Reads the head from the version line on, for a table of `pages` pages.
// Every count and length is bounded by the data; the part titles are not
// compared.
bool ReadDocumentHead(ByteReader& in, uint32_t pages, DocumentHead& head,
                      FontPartReading font_reading = FontPartReading::kWhole);

// Head, flag block and every section, ready for AssembleDocument.
bool BuildDocumentHeader(const DocumentHead& head, const DocumentSections& sections,
                         std::vector<uint8_t>& out);

// A document read from bytes in memory.
struct DocumentLayout {
  size_t prefix = 0;  // viewer program in front
  PageTable table;
  DocumentHead head;
  DocumentSections sections;
  size_t pages_at = 0;  // from the table's start: where the first page blob began
  std::span<const uint8_t> document;  // from the table's start to the end of the data

  int version() const { return head.version; }
  int resolution() const { return ResolutionForVersion(head.version); }
  uint32_t page_count() const { return table.count; }
  // A reader over page i's stored blob, bounded by the next offset (or the
  // document's end); false when its offset lies outside the data.
  bool PageReader(uint32_t i, ByteReader& out) const;
};

enum class ReadError {
  kNone,
  kNoTable,     // page count 0 or a table beyond the data
  kNoHead,      // the head does not read
  kSections,    // a section is damaged
};

// Reads the table at `prefix`, the head and the sections (those in `keep`;
// the rest are stepped over).
ReadError ReadDocumentLayout(std::span<const uint8_t> file, size_t prefix, DocumentLayout& out,
                             SectionSet keep = SectionSet::All());

}  // namespace kvx
