/*
 * Assembles document files in memory, with control over single fields. BuildDocument writes the
 * body of named parts first, because the page offsets depend on its size, and then joins prefix,
 * offset table, body, page blobs and trailer. RawBytes and BitBytes append to a buffer and return
 * themselves, so calls can be chained to make the blobs and sections that a DocSpec takes as ready
 * bytes.
 */
#include "tests/support/doc_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "kvx/format/container.h"

namespace testsupport {
namespace {

// Low byte first whatever the host's order: 0x1234 becomes 34 12. Higher bits are dropped.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutText(Bytes& b, const char* s) { b.insert(b.end(), s, s + std::strlen(s)); }
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

}  // namespace

// Layout: raw size, stored size, data. Up to 50 bytes are stored as they are with both sizes
// equal, unless the caller forces compression.
Bytes PackedBlock(const Bytes& raw, bool always_compress) {
  Bytes out;
  Put32(out, static_cast<uint32_t>(raw.size()));
  if (!always_compress && raw.size() <= 50) {
    Put32(out, static_cast<uint32_t>(raw.size()));
    Append(out, raw);
    return out;
  }
  // compressBound gives the worst case; compress then puts the real length in `len`, and the
  // buffer is cut to it.
  uLongf len = compressBound(raw.size());
  Bytes z(len);
  if (compress(z.data(), &len, raw.data(), raw.size()) != Z_OK) throw std::runtime_error("zlib");
  z.resize(len);
  Put32(out, static_cast<uint32_t>(len));
  Append(out, z);
  return out;
}

// Before version 22 the part is just the codes. From 22 on it has a count, the codes, a 32-byte
// face per code and a style byte per code, so two codes take 4 + 4 + 64 + 2 = 74 bytes.
Bytes CodePartRaw(int version, const std::vector<uint16_t>& codes,
                  const std::vector<std::string>& faces, const Bytes& styles) {
  Bytes b;
  if (version >= 22) Put32(b, static_cast<uint32_t>(codes.size()));
  for (uint16_t c : codes) Put16(b, c);
  if (version < 22) return b;
  for (size_t i = 0; i < codes.size(); ++i) {
    // The zeroed buffer and the limit of 31 characters keep a NUL at the end. Codes without a face
    // get 32 zero bytes.
    char face[32] = {};
    if (i < faces.size()) std::strncpy(face, faces[i].c_str(), sizeof face - 1);
    b.insert(b.end(), face, face + 32);
  }
  for (size_t i = 0; i < codes.size(); ++i) b.push_back(i < styles.size() ? styles[i] : 0);
  return b;
}

Bytes EmptyFontPartRaw() { return Bytes(16, 0); }

// The weight depends on the distance from `data` modulo 3, so the starting byte matters as well as
// the bytes covered. The sum wraps at 32 bits.
uint32_t TrailerSum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum += data[i] * kvx::kChecksumWeights[i % 3];
  return sum;
}

Bytes EmptyPageBlob() {
  // no definitions; placement count 0; glyph count 0, stream length 0
  Bytes raw;
  Put16(raw, 0);
  Put16(raw, 0);
  Put32(raw, 0);
  return PackedBlock(raw);
}

RawBytes& RawBytes::u8(uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  return *this;
}
RawBytes& RawBytes::u16(uint32_t v) {
  Put16(b, v);
  return *this;
}
RawBytes& RawBytes::u32(uint32_t v) {
  Put32(b, v);
  return *this;
}
RawBytes& RawBytes::text(const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  return *this;
}
// Pads with zeros or cuts to exactly `size` bytes: "abc" gives "ab" for 2 and two trailing zeros
// for 5. Text that fills the field has no terminator.
RawBytes& RawBytes::field(const std::string& s, size_t size) {
  Bytes f(size, 0);
  if (size) std::memcpy(f.data(), s.data(), std::min(size, s.size()));
  return bytes(f);
}
RawBytes& RawBytes::bytes(const Bytes& more) {
  Append(b, more);
  return *this;
}
RawBytes& RawBytes::fill(size_t n, uint8_t value) {
  b.insert(b.end(), n, value);
  return *this;
}
RawBytes& RawBytes::block(const Bytes& raw, bool always_compress) {
  return bytes(PackedBlock(raw, always_compress));
}
RawBytes& RawBytes::complemented(const Bytes& plain) {
  for (uint8_t v : plain) b.push_back(static_cast<uint8_t>(255 - v));
  return *this;
}

BuiltDocument BuildDocument(const DocSpec& spec) {
  const size_t n = spec.pages.size();
  // The version sets field widths: the object count grows from 16 to 32 bits at 22, the object
  // ranges at 24.
  const bool wide_objects = spec.version >= 22;
  const bool wide_ranges = spec.version >= 24;

  Bytes body;
  auto line = kvx::MakeVersionLine(spec.version);
  body.insert(body.end(), line.begin(), line.end());
  PutText(body, "[CODE PART]\r\n");
  Append(body, PackedBlock(spec.code_raw, true));
  PutText(body, "\r\n\r\n[FONT PART]\r\n");
  Append(body, PackedBlock(spec.font_raw, true));
  PutText(body, "\r\n\r\n[PALL PART]\r\n");
  Put16(body, static_cast<uint32_t>(spec.palette.size()));
  for (const auto& c : spec.palette) body.insert(body.end(), c.begin(), c.end());
  PutText(body, "\r\n\r\n[PAGE PART]\r\n");
  Put16(body, static_cast<uint32_t>(n));
  Put16(body, spec.picture_dpi);
  Put32(body, spec.open_password);
  for (size_t i = 0; i < n; ++i) {
    auto size = i < spec.page_sizes.size() ? spec.page_sizes[i] : std::pair<uint16_t, uint16_t>{595, 842};
    Put16(body, size.first);
    Put16(body, size.second);
  }
  if (wide_objects)
    Put32(body, spec.object_count);
  else
    Put16(body, spec.object_count);
  body.insert(body.end(), spec.flags.begin(), spec.flags.end());
  Append(body, spec.sections);
  for (size_t i = 0; i < n; ++i) {
    // Pages beyond the given ranges get -1 for both ends, written as FFFF or FFFFFFFF depending on
    // the width.
    auto r = i < spec.object_ranges.size() ? spec.object_ranges[i] : std::pair<int32_t, int32_t>{-1, -1};
    if (wide_ranges) {
      Put32(body, static_cast<uint32_t>(r.first));
      Put32(body, static_cast<uint32_t>(r.second));
    } else {
      Put16(body, static_cast<uint16_t>(r.first));
      Put16(body, static_cast<uint16_t>(r.second));
    }
  }
  Append(body, spec.after_ranges);

  BuiltDocument doc;
  // The table holds the count, an offset per page and the end offset, hence n + 2 words. Two pages
  // make 16 bytes, so with a body of 100 the first page is at 116.
  const uint32_t table_size = static_cast<uint32_t>(4 * (n + 2));
  // Offsets are relative to the table, so a prefix does not shift them.
  uint32_t offset = table_size + static_cast<uint32_t>(body.size());
  for (const auto& page : spec.pages) {
    doc.offsets.push_back(offset);
    offset += static_cast<uint32_t>(page.size());
  }
  doc.offsets.push_back(offset);

  Bytes& out = doc.bytes;
  Append(out, spec.prefix);
  doc.table_at = out.size();
  // An overridden count changes this word alone; the table still holds n + 1 offsets.
  Put32(out, spec.override_count ? spec.count_word : static_cast<uint32_t>(n));
  for (uint32_t off : doc.offsets) Put32(out, off);
  doc.version_line_at = out.size();
  Append(out, body);
  for (const auto& page : spec.pages) Append(out, page);
  doc.trailer_at = out.size();
  // The sum runs up to the trailer, starting at the table or at the prefix. The choice also shifts
  // the weights when the prefix length is no multiple of 3.
  size_t from = spec.sum_covers_prefix ? 0 : doc.table_at;
  Put32(out, TrailerSum(out.data() + from, out.size() - from));
  // The prefix length comes last and equals the position of the table in the output.
  Put32(out, static_cast<uint32_t>(spec.prefix.size()));
  return doc;
}

// Bits fill a byte from the top, so the third one sets 0x20. A new byte starts at zero, which
// leaves unused low bits clear.
BitBytes& BitBytes::bit(bool set) {
  if (bits % 8 == 0) b.push_back(0);
  if (set) b.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
  ++bits;
  return *this;
}
BitBytes& BitBytes::msb(uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1);
  return *this;
}
// Only the order differs from msb: 6 in three bits is written 0, 1, 1 here and 1, 1, 0 there.
BitBytes& BitBytes::lsb(uint32_t v, int n) {
  for (int i = 0; i < n; ++i) bit((v >> i) & 1);
  return *this;
}

// `w` holds the bit widths of x, y, glyph, colour, width and height, in that order. A clear bit
// precedes the x and y pair and each of the other four fields, so an element takes 7 bits plus the
// sum of the widths.
void AbsoluteElement(BitBytes& out, const std::array<uint8_t, 6>& w, const ElementBits& e) {
  out.bit(e.run_start).bit(e.run_end).bit(false).lsb(e.x, w[0]).lsb(e.y, w[1]);
  out.bit(false).lsb(e.glyph, w[2]).bit(false).lsb(e.colour, w[3]);
  out.bit(false).lsb(e.width, w[4]).bit(false).lsb(e.height, w[5]);
}

}  // namespace testsupport
