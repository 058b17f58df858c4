/*
 * Converts a document's head between bytes and DocumentHead, and locates the pages behind it. The
 * head is a version line, then the code, font, palette and page parts, with the sections
 * following. Reading goes strictly in order: the version decides the form of the code part and the
 * size of the object count, and the number of codes tells how many boxes the font part holds.
 * ReadDocumentLayout reads page table, head and sections in turn, and the position it ends at
 * becomes the lowest offset a page may start at.
 */
#include "kvx/format/header.h"

#include <algorithm>
#include <limits>

#include "kvx/util/jbig.h"

namespace kvx {
namespace {

constexpr size_t kPartLine = 17;  // CR LF CR LF, "[XXXX PART]", CR LF

// The line is stepped over by length; its text is not compared.
bool StepPartLine(ByteReader& in) { return in.skip(kPartLine); }

bool Fits16(size_t n) { return n <= std::numeric_limits<uint16_t>::max(); }

}  // namespace

// Full versions store a count, then all codes, all faces, all styles; the others store the codes
// alone and drop the rest. Three glyphs take 4 + 3 * 35 = 109 bytes or 6.
bool EncodeCodePart(const CodeTable& code, int version, std::vector<uint8_t>& raw) {
  const size_t n = code.size();
  ByteWriter w;
  if (HasFullCodePart(version)) {
    if (code.faces.size() != n || code.styles.size() != n) return false;
    if (n > std::numeric_limits<uint32_t>::max()) return false;
    w.u32(static_cast<uint32_t>(n));
  }
  for (uint16_t c : code.codes) w.u16(c);
  if (HasFullCodePart(version)) {
    for (const auto& face : code.faces) w.bytes(face.data(), face.size());
    w.bytes(code.styles.data(), n);
  }
  raw = w.take();
  return true;
}

bool DecodeCodePart(std::span<const uint8_t> raw, int version, CodeTable& code) {
  ByteReader r(raw);
  code = CodeTable{};
  uint64_t n = 0;
  if (HasFullCodePart(version)) {
    // The count is held against the bytes that are left before anything is resized, so a false one
    // cannot ask for memory the block could not fill.
    uint32_t count = 0;
    if (!r.u32(count)) return false;
    // codes, faces and styles: 35 bytes a glyph
    if (count > r.remaining() / (2 + kFaceNameSize + 1)) return false;
    n = count;
  } else {
    if (raw.size() % 2 != 0) return false;
    n = raw.size() / 2;
  }
  code.codes.resize(n);
  for (auto& c : code.codes) r.u16(c);
  if (HasFullCodePart(version)) {
    code.faces.resize(n);
    for (auto& face : code.faces) r.bytes(face.data(), face.size());
    code.styles.resize(n);
    r.bytes(code.styles.data(), n);
  } else {
    // Filled with blanks so that the three lists have equal length in both forms.
    code.faces.assign(n, {});
    code.styles.assign(n, 0);
  }
  return r.ok();
}

bool EncodeFontPart(const FontPart& font, size_t glyphs, std::vector<uint8_t>& raw) {
  ByteWriter w;
  if (glyphs == 0) {
    // Sixteen bytes of zeros. DecodeFontPart reads the first twelve, takes a JBIG length of 0 and
    // stops at its test for no glyphs.
    w.u16(0).u16(0).u32(0).u32(0).u32(0);
    raw = w.take();
    return true;
  }
  if (font.boxes.size() != glyphs || font.jbig.size() > std::numeric_limits<uint32_t>::max())
    return false;
  w.u16(font.sheet_width).u16(font.sheet_height);
  w.u32(static_cast<uint32_t>(font.jbig.size())).u32(font.sheet_size);
  w.bytes(font.jbig.data(), font.jbig.size());
  w.u16(font.skipped);
  for (const auto& b : font.boxes) w.u16(b.x1).u16(b.y1).u16(b.x2).u16(b.y2);
  w.bytes(font.bit_widths.data(), font.bit_widths.size());
  raw = w.take();
  return true;
}

bool DecodeFontPart(std::span<const uint8_t> raw, size_t glyphs, FontPart& font,
                    FontPartReading reading) {
  ByteReader r(raw);
  font = FontPart{};
  uint32_t len = 0;
  if (!r.u16(font.sheet_width) || !r.u16(font.sheet_height) || !r.u32(len) ||
      !r.u32(font.sheet_size))
    return false;
  // In this reading a length of 0, or one that is negative as a signed number, ends the part
  // successfully with no sheet and no boxes.
  if (reading == FontPartReading::kGlyphsNeedJbig && (static_cast<int32_t>(len) < 1 || glyphs == 0))
    return true;
  std::span<const uint8_t> jbig;
  if (!r.take(len, jbig)) return false;
  font.jbig.assign(jbig.begin(), jbig.end());
  if (glyphs == 0) return true;  // the block may end here
  if (!r.u16(font.skipped)) return false;
  if (glyphs > r.remaining() / 8) return false;
  font.boxes.resize(glyphs);
  for (auto& b : font.boxes) r.u16(b.x1), r.u16(b.y1), r.u16(b.x2), r.u16(b.y2);
  r.bytes(font.bit_widths.data(), font.bit_widths.size());
  if (!r.ok()) return false;
  for (uint8_t bits : font.bit_widths)
    if (bits > kMaxFieldBits) return false;
  return true;
}

namespace {

constexpr uint32_t kMaxSheetHeight = 0xFFFF;  // the sheet height and the boxes are 16-bit

bool EncodeSheetRows(std::vector<uint8_t>& packed, uint32_t height, FontPart& font) {
  if (!Jbig_Encode_To_Memory(packed.data(), kGlyphSheetWidth, height, font.jbig)) return false;
  font.sheet_width = kGlyphSheetWidth;
  font.sheet_height = static_cast<uint16_t>(height);
  font.sheet_size = static_cast<uint32_t>(packed.size());
  font.skipped = static_cast<uint16_t>(height);
  return true;
}

}  // namespace

// Packs eight pixels to a byte, the leftmost in the high bit. The index runs over the whole sheet,
// which works because a row of 2000 pixels fills whole bytes: pixel 3 of row 1 is number 2003,
// byte 250, bit 0x10. A height of 0 is raised to one row, and pixels missing at the end stay
// blank.
bool EncodeGlyphSheet(std::span<const uint8_t> pixels, uint32_t rows, FontPart& font) {
  const uint32_t height = std::max<uint32_t>(rows, 1);
  if (height > kMaxSheetHeight) return false;
  std::vector<uint8_t> packed(size_t{kGlyphSheetRowBytes} * height, 0);
  const size_t n = std::min(pixels.size(), size_t{kGlyphSheetWidth} * height);
  for (size_t i = 0; i < n; ++i)
    if (pixels[i]) packed[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return EncodeSheetRows(packed, height, font);
}

bool EncodePackedGlyphSheet(std::span<const uint8_t> rows_packed, uint32_t rows, FontPart& font) {
  const uint32_t height = std::max<uint32_t>(rows, 1);
  if (height > kMaxSheetHeight) return false;
  std::vector<uint8_t> packed(size_t{kGlyphSheetRowBytes} * height, 0);
  std::copy_n(rows_packed.begin(), std::min(rows_packed.size(), packed.size()), packed.begin());
  return EncodeSheetRows(packed, height, font);
}

// Holds the stated sheet size against the rows the boxes reach, plus spare rows, so that a decode
// is not asked for far more than the glyphs use. Boxes of no size and those past the right edge do
// not count. A largest y2 of 99 gives a reach of 100 rows.
bool GlyphSheetFitsBoxes(const FontPart& font) {
  uint32_t reach = 1;
  for (const GlyphBox& b : font.boxes)
    if (b.x1 <= b.x2 && b.y1 <= b.y2 && b.x2 < kGlyphSheetWidth)
      reach = std::max<uint32_t>(reach, uint32_t{b.y2} + 1);
  const uint64_t rows = std::min<uint64_t>(uint64_t{reach} + kSpareSheetRows, 0x10000);
  return font.sheet_size <= rows * kGlyphSheetRowBytes;
}

bool DecodeGlyphSheet(const FontPart& font, std::vector<uint8_t>& packed) {
  packed.clear();
  // The size test must come first, since the decode is given sheet_size as its length.
  return GlyphSheetFitsBoxes(font) && Jbig_Decode_From_Memory(font.jbig, font.sheet_size, packed);
}

// Only maxima are kept, so pages and elements may be added in either order.
void ElementExtent::AddPage(uint32_t width_px, uint32_t height_px) {
  x_ = std::max(x_, width_px);
  y_ = std::max(y_, height_px);
}

void ElementExtent::AddElement(const TextElement& e) {
  x_ = std::max<uint32_t>(x_, e.position());
  y_ = std::max<uint32_t>(y_, e.y);
  width_ = std::max<uint32_t>(width_, e.width);
  height_ = std::max<uint32_t>(height_, e.height);
  glyph_ = std::max(glyph_, e.glyph);
  colour_ = std::max(colour_, e.colour);
}

ElementBitWidths ElementExtent::BitWidths(size_t glyphs, size_t colours) const {
  if (glyphs == 0) return kNoElementBits;
  auto bits = [](uint64_t v) {
    return static_cast<uint8_t>(BitWidth(static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFF))));
  };
  // The largest index counts, not the number of entries: 5 glyphs need a field that holds 4. An
  // index seen in the elements is used when it is higher, which leaves room for a hidden colour.
  return {bits(x_),
          bits(y_),
          bits(std::max<uint64_t>(glyphs - 1, glyph_)),
          bits(std::max<uint64_t>(colours > 0 ? colours - 1 : 0, colour_)),
          bits(width_),
          bits(height_)};
}

// Counts are checked and both blocks encoded before the first byte is written. Without wide object
// numbers 65536 objects are refused, as the count then has 16 bits.
bool WriteDocumentHead(ByteWriter& out, const DocumentHead& head) {
  std::vector<uint8_t> code_raw, font_raw;
  if (!EncodeCodePart(head.code, head.version, code_raw) ||
      !EncodeFontPart(head.font, head.code.size(), font_raw))
    return false;
  if (!Fits16(head.palette.size()) || head.page_sizes.size() != head.page_count) return false;
  if (!HasWideObjectNumbers(head.version) && !Fits16(head.object_count)) return false;

  VersionLine line = MakeVersionLine(head.version);
  out.bytes(line.data(), line.size()).text(kCodePartTitle);
  if (!PackBlock(out, code_raw, Packing::kAlways)) return false;
  out.text(kPartEnd).text(kFontPartTitle);
  if (!PackBlock(out, font_raw, Packing::kAlways)) return false;
  out.text(kPartEnd).text(kPallPartTitle);
  out.u16(static_cast<uint16_t>(head.palette.size()));
  for (const auto& c : head.palette) out.bytes(c.data(), c.size());
  out.text(kPartEnd).text(kPagePartTitle);
  out.u16(head.page_count).u16(head.picture_dpi).u32(head.open_password);
  for (const auto& s : head.page_sizes) out.u16(s.width).u16(s.height);
  if (HasWideObjectNumbers(head.version))
    out.u32(head.object_count);
  else
    out.u16(static_cast<uint16_t>(head.object_count));
  return true;
}

// The page count passed in, not the one in the head, sets how many page sizes are read; the head's
// own is just stored.
bool ReadDocumentHead(ByteReader& in, uint32_t pages, DocumentHead& head,
                      FontPartReading font_reading) {
  head = DocumentHead{};
  if (!in.has(kVersionLineSize) || pages == 0) return in.fail();
  head.version = VersionFromLine(in.cursor());
  in.skip(kVersionLineSize);
  if (!in.skip(kCodePartTitle.size())) return false;
  std::vector<uint8_t> raw;
  if (!UnpackBlock(in, raw, Packing::kAlways) || !DecodeCodePart(raw, head.version, head.code))
    return in.fail();
  if (!StepPartLine(in) || !UnpackBlock(in, raw, Packing::kAlways) ||
      !DecodeFontPart(raw, head.code.size(), head.font, font_reading))
    return in.fail();
  uint16_t colours = 0;
  if (!StepPartLine(in) || !in.u16(colours) || !in.has(3ull * colours)) return in.fail();
  head.palette.resize(colours);
  for (auto& c : head.palette) in.bytes(c.data(), c.size());
  if (!StepPartLine(in) || !in.u16(head.page_count) || !in.u16(head.picture_dpi) ||
      !in.u32(head.open_password) || !in.has(4ull * pages))
    return in.fail();
  head.page_sizes.resize(pages);
  for (auto& s : head.page_sizes) in.u16(s.width), in.u16(s.height);
  if (HasWideObjectNumbers(head.version)) {
    in.u32(head.object_count);
  } else {
    uint16_t n = 0;
    in.u16(n);
    head.object_count = n;
  }
  return in.ok();
}

bool BuildDocumentHeader(const DocumentHead& head, const DocumentSections& sections,
                         std::vector<uint8_t>& out) {
  ByteWriter w;
  if (!WriteDocumentHead(w, head) || !WriteSections(w, sections, head.version)) return false;
  out = w.take();
  return true;
}

// A page ends where the next begins. If that offset is lower or past the document, the page runs
// to the document's end: in 2000 bytes with offsets 1000 and 900, page 0 covers 1000 to 2000.
bool DocumentLayout::PageReader(uint32_t i, ByteReader& out) const {
  if (i >= table.count) return false;
  uint64_t start = table.offsets[i];
  uint64_t end = i + 1 < table.count ? table.offsets[i + 1] : table.end_offset();
  if (end < start || end > document.size()) end = document.size();
  if (start < pages_at || start >= end) return false;
  out = ByteReader(document.data() + start, static_cast<size_t>(end - start));
  return true;
}

ReadError ReadDocumentLayout(std::span<const uint8_t> file, size_t prefix, DocumentLayout& out,
                             SectionSet keep) {
  out = DocumentLayout{};
  if (prefix > file.size()) return ReadError::kNoTable;
  // From here on positions count from the end of the prefix, the page offsets in the table
  // included.
  std::span<const uint8_t> doc = file.subspan(prefix);
  ByteReader r(doc);
  if (!ReadPageTable(r, out.table)) return ReadError::kNoTable;
  if (!r.seek(static_cast<size_t>(out.table.version_line_offset())))
    return ReadError::kNoTable;
  if (!ReadDocumentHead(r, out.table.count, out.head)) return ReadError::kNoHead;
  if (!ReadSections(r, out.table.count, out.head.version, out.sections, keep).ok())
    return ReadError::kSections;
  out.prefix = prefix;
  out.pages_at = r.pos();
  out.document = doc;
  return ReadError::kNone;
}

}  // namespace kvx
