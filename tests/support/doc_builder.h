// Lays out small documents byte by byte, independent of the library's own
// writers, so fixtures of any version (and damaged ones) can be made in code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// A stored block: R, S, bytes; zlib from 51 raw bytes or when forced.
Bytes PackedBlock(const Bytes& raw, bool always_compress = false);

// The raw [CODE PART] of version 22 and later: count, codes, 32-byte face
// names, style bytes. Version 21 and earlier: the codes alone.
Bytes CodePartRaw(int version, const std::vector<uint16_t>& codes,
                  const std::vector<std::string>& faces = {}, const Bytes& styles = {});

// The raw [FONT PART] of a document without glyphs (16 bytes).
Bytes EmptyFontPartRaw();

struct DocSpec {
  int version = 24;
  Bytes prefix;  // viewer program in front

  Bytes code_raw = CodePartRaw(24, {});
  Bytes font_raw = EmptyFontPartRaw();
  std::vector<std::array<uint8_t, 3>> palette = {{0, 0, 0}, {255, 255, 255}};

  uint16_t picture_dpi = 200;
  uint32_t open_password = 0;
  std::vector<std::pair<uint16_t, uint16_t>> page_sizes;  // points; default 595 x 842 a page
  uint32_t object_count = 0;
  std::array<uint8_t, 15> flags{};
  Bytes sections;  // switched-on sections before the object ranges, laid out by the test
  // Per-page object ranges; default (-1, -1) for every page.
  std::vector<std::pair<int32_t, int32_t>> object_ranges;
  Bytes after_ranges;  // extension sections behind the ranges

  std::vector<Bytes> pages;  // stored page blobs, one per page

  bool sum_covers_prefix = true;
  // Overrides of the page count word written in the table (to make damage).
  bool override_count = false;
  uint32_t count_word = 0;
};

struct BuiltDocument {
  Bytes bytes;
  size_t table_at = 0;         // start of the page offset table (= prefix length)
  size_t version_line_at = 0;  // from the start of the file
  std::vector<uint32_t> offsets;  // as written, relative to the table
  size_t trailer_at = 0;       // from the start of the file
};

BuiltDocument BuildDocument(const DocSpec& spec);

// The weighted byte sum of the trailer.
uint32_t TrailerSum(const uint8_t* data, size_t size);

// A minimal valid page blob: no objects, no placements, no glyphs.
Bytes EmptyPageBlob();

// Little-endian bytes laid out by hand, for section and page fixtures.
class RawBytes {
 public:
  RawBytes& u8(uint32_t v);
  RawBytes& u16(uint32_t v);
  RawBytes& u32(uint32_t v);
  RawBytes& text(const std::string& s);
  // The text in a zero-filled field of `size` bytes (cut to the field).
  RawBytes& field(const std::string& s, size_t size);
  RawBytes& bytes(const Bytes& more);
  RawBytes& fill(size_t n, uint8_t value);
  // A stored block of the given raw bytes (PackedBlock above).
  RawBytes& block(const Bytes& raw, bool always_compress = false);
  // Every byte as 255 - b.
  RawBytes& complemented(const Bytes& plain);

  Bytes b;
};

// Bits packed into bytes, most significant bit of each byte first, as the
// text element stream stores them.
class BitBytes {
 public:
  BitBytes& bit(bool set);
  BitBytes& msb(uint32_t v, int bits);  // highest bit first
  BitBytes& lsb(uint32_t v, int bits);  // lowest bit first

  Bytes b;
  size_t bits = 0;
};

// One text element in the absolute forms: run bits, then x, y, glyph, colour,
// width and height in the six bit widths.
struct ElementBits {
  bool run_start = false, run_end = false;
  uint32_t x = 0, y = 0, glyph = 0, colour = 0, width = 0, height = 0;
};
void AbsoluteElement(BitBytes& out, const std::array<uint8_t, 6>& widths, const ElementBits& e);

}  // namespace testsupport
