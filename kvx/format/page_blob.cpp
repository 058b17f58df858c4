/*
 * Converts a page between its PageBlob form and bytes, and codes the pixel masks of its objects. A
 * raw page holds the object definitions, the counted placements, then the element count, stream
 * length and bit-packed elements; PackBlock and UnpackBlock carry that raw form in the file. The
 * number of objects is not stored in the page, so decoding depends on the caller's object range,
 * and both directions need the same version and field widths. Elements are coded against the one
 * before them, so a stream can only be read from its start.
 */
#include "kvx/format/page_blob.h"

#include <algorithm>
#include <limits>

#include "kvx/util/jbig.h"

namespace kvx {

namespace {

// The sum 1 + 2 + 2 + 4, reached by a picture without data. It bounds the object count before
// memory is set aside.
constexpr size_t kMinDefinitionSize = 9;  // type, width, height, data size
constexpr size_t kRegionSize = 10;        // colour index and four 16-bit values
constexpr size_t kColourSize = 3;
// Two run bits and one form bit each for position, glyph, colour, width and height. Plain fields
// may be 0 bits wide, so nothing more is certain.
constexpr int kMinElementBits = 7;  // run bits, form bits, no field bits

// Near forms: dx in 5 bits, dy in 4, size deltas in 3.
constexpr int kDxBits = 5, kDyBits = 4, kDeltaBits = 3;
// The biases shift signed differences into unsigned fields: dx covers -5 to 26, dy -8 to 7 and a
// size delta -4 to 3. Encoder and decoder must use the same values.
constexpr int64_t kDxBias = 5, kDyBias = 8, kDeltaBias = 4;

bool WidthsValid(const ElementBitWidths& bits) {
  return std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b <= kMaxFieldBits; });
}

// The 64-bit shift keeps a width of 32 well defined. A width of 0 admits only the value 0.
bool FitsBits(uint64_t v, int bits) {
  return v < (uint64_t{1} << bits);
}

void WriteColour(ByteWriter& out, const Colour3& c) {
  out.bytes(c.data(), c.size());
}
bool ReadColour(ByteReader& in, Colour3& c) {
  return in.bytes(c.data(), c.size());
}

}  // namespace

// ---- Bits -------------------------------------------------------------------

void BitWriter::Bit(bool set) {
  // A zero byte is added whenever the previous one is full, so the unused low bits of the last
  // byte stay 0. The bits 1, 0, 1 alone give 0xA0.
  if (bits_ % 8 == 0) bytes_.push_back(0);
  if (set) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
  ++bits_;
}

void BitWriter::MsbFirst(uint32_t v, int bits) {
  for (int i = bits - 1; i >= 0; --i) Bit((v >> i) & 1);
}

// Plain fields go lowest bit first, near forms highest first: 5 in four bits is 1010 here and 0101
// from MsbFirst. The decoder has to pick the matching reader for each field.
void BitWriter::LsbFirst(uint32_t v, int bits) {
  for (int i = 0; i < bits; ++i) Bit((v >> i) & 1);
}

bool BitReader::Bit(bool& set) {
  if (pos_ >= bytes_.size() * 8) return false;
  set = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
  ++pos_;
  return true;
}

bool BitReader::MsbFirst(int bits, uint32_t& v) {
  // The length is checked for the whole field, so the loop can ignore the result of Bit, and a
  // field cut short moves neither the position nor `v`.
  if (bits < 0 || bits > 32 || static_cast<size_t>(bits) > bits_left()) return false;
  v = 0;
  bool b = false;
  for (int i = 0; i < bits; ++i) {
    Bit(b);
    v = (v << 1) | (b ? 1u : 0u);
  }
  return true;
}

bool BitReader::LsbFirst(int bits, uint32_t& v) {
  if (bits < 0 || bits > 32 || static_cast<size_t>(bits) > bits_left()) return false;
  v = 0;
  bool b = false;
  for (int i = 0; i < bits; ++i) {
    Bit(b);
    if (b) v |= 1u << i;
  }
  return true;
}

// ---- Element stream -----------------------------------------------------------

bool MakeElementX(uint32_t position, bool run_start, bool run_end, uint16_t& x) {
  // The position shares 16 bits with the two run flags; a larger value would spill into them and
  // is refused rather than cut.
  if (position > kPositionMask) return false;
  x = static_cast<uint16_t>(position | (run_start ? kRunStart : 0) | (run_end ? kRunEnd : 0));
  return true;
}

bool EncodeTextElements(std::span<const TextElement> elements, const ElementBitWidths& bits,
                        std::vector<uint8_t>& stream) {
  // Cleared here and filled only at the end, so a failed call leaves an empty stream and never a
  // partial one.
  stream.clear();
  if (!WidthsValid(bits)) return false;
  BitWriter w;
  const TextElement* prev = nullptr;
  for (const TextElement& e : elements) {
    w.Bit(e.x & kRunStart);
    w.Bit(e.x & kRunEnd);

    const int64_t x = e.position();
    int64_t dx = -1, dy = -1;
    if (prev) {
      // The gap is measured from the right edge of the previous element. After one at 100 with
      // width 20, an element at 122 gives 122 - 100 - 20 + 5 = 7, and the same y gives dy 8.
      dx = x - prev->position() - prev->width + kDxBias;
      dy = int64_t{e.y} - prev->y + kDyBias;
    }
    // Both differences must fit, as one form bit covers x and y together. A gap of 27 gives dx 32,
    // just past five bits, and sends both as plain values.
    if (prev && dx >= 0 && dx < (1 << kDxBits) && dy >= 0 && dy < (1 << kDyBits)) {
      w.Bit(true);
      w.MsbFirst(static_cast<uint32_t>(dx), kDxBits);
      w.MsbFirst(static_cast<uint32_t>(dy), kDyBits);
    } else {
      if (!FitsBits(x, bits[kFieldX]) || !FitsBits(e.y, bits[kFieldY])) return false;
      w.Bit(false);
      w.LsbFirst(static_cast<uint32_t>(x), bits[kFieldX]);
      w.LsbFirst(e.y, bits[kFieldY]);
    }

    // Consecutive glyph numbers cost a single bit, so text whose glyphs are numbered in order of
    // use packs best.
    if (prev && e.glyph == prev->glyph + 1) {
      w.Bit(true);
    } else {
      if (!FitsBits(e.glyph, bits[kFieldGlyph])) return false;
      w.Bit(false);
      w.LsbFirst(e.glyph, bits[kFieldGlyph]);
    }

    if (prev && e.colour == prev->colour) {
      w.Bit(true);
    } else {
      if (!FitsBits(e.colour, bits[kFieldColour])) return false;
      w.Bit(false);
      w.LsbFirst(e.colour, bits[kFieldColour]);
    }

    // Width and height share this rule: 18 after 20 gives 18 - 20 + 4 = 2, written as 010, while
    // 24 after 20 gives 8 and goes plain. For the first element `before` has no effect, as `prev`
    // is null.
    auto size_field = [&](uint16_t value, uint16_t before, ElementField field) {
      const int64_t d = int64_t{value} - before + kDeltaBias;
      if (prev && d >= 0 && d < (1 << kDeltaBits)) {
        w.Bit(true);
        w.MsbFirst(static_cast<uint32_t>(d), kDeltaBits);
        return true;
      }
      if (!FitsBits(value, bits[field])) return false;
      w.Bit(false);
      w.LsbFirst(value, bits[field]);
      return true;
    };
    if (!size_field(e.width, prev ? prev->width : 0, kFieldWidth) ||
        !size_field(e.height, prev ? prev->height : 0, kFieldHeight))
      return false;
    prev = &e;
  }
  stream = w.take();
  return true;
}

bool DecodeTextElements(std::span<const uint8_t> stream, size_t count, const ElementBitWidths& bits,
                        std::vector<TextElement>& out) {
  out.clear();
  if (!WidthsValid(bits)) return false;
  // Refuses a count the stream cannot hold before reserving memory for it: 7 bytes are 56 bits,
  // enough for at most 8 elements.
  if (count > stream.size() * 8 / kMinElementBits) return false;
  out.reserve(count);
  BitReader r(stream);
  TextElement prev;  // the first element decodes against zeros
  for (size_t i = 0; i < count; ++i) {
    TextElement e;
    bool start = false, end = false, flag = false;
    uint32_t a = 0, b = 0;
    if (!r.Bit(start) || !r.Bit(end) || !r.Bit(flag)) return false;
    uint32_t position = 0;
    if (flag) {
      if (!r.MsbFirst(kDxBits, a) || !r.MsbFirst(kDyBits, b)) return false;
      // Undoes the encoder's sum: 100 + 20 + 7 - 5 gives 122 again.
      position = static_cast<uint32_t>(prev.position() + prev.width + a - kDxBias);
      e.y = static_cast<uint16_t>(prev.y + b - kDyBias);
    } else {
      if (!r.LsbFirst(bits[kFieldX], a) || !r.LsbFirst(bits[kFieldY], b)) return false;
      position = a;
      e.y = static_cast<uint16_t>(b);
    }
    // The mask keeps a position that came out too large, or below zero, from changing the run
    // flags. Such a position is cut, not refused.
    e.x = static_cast<uint16_t>((position & kPositionMask) | (start ? kRunStart : 0) |
                                (end ? kRunEnd : 0));

    if (!r.Bit(flag)) return false;
    if (flag) {
      e.glyph = prev.glyph + 1;
    } else if (!r.LsbFirst(bits[kFieldGlyph], e.glyph)) {
      return false;
    }

    if (!r.Bit(flag)) return false;
    if (flag) {
      e.colour = prev.colour;
    } else if (!r.LsbFirst(bits[kFieldColour], e.colour)) {
      return false;
    }

    auto size_field = [&](uint16_t before, ElementField field, uint16_t& value) {
      bool delta = false;
      uint32_t v = 0;
      if (!r.Bit(delta)) return false;
      if (delta) {
        if (!r.MsbFirst(kDeltaBits, v)) return false;
        // The reverse of the encoder's delta: 20 + 2 - 4 gives 18. A result outside 16 bits wraps.
        value = static_cast<uint16_t>(before + v - kDeltaBias);
        return true;
      }
      if (!r.LsbFirst(bits[field], v)) return false;
      value = static_cast<uint16_t>(v);
      return true;
    };
    if (!size_field(prev.width, kFieldWidth, e.width) ||
        !size_field(prev.height, kFieldHeight, e.height))
      return false;
    out.push_back(e);
    prev = e;
  }
  return true;
}

// ---- Objects and placements ---------------------------------------------------

bool WriteObjectDefinition(ByteWriter& out, const ImageObject& o) {
  // The type settles what precedes the common tail of width, height, data size and data: regions
  // with colours, a palette, nothing for a picture, or two colours for the remaining types.
  out.u8(o.type);
  if (o.type == kObjectRegions) {
    // Both counts are stored in 16 bits, so a longer list is refused instead of being written with
    // a wrapped count.
    if (o.regions.size() > 0xFFFF || o.colours.size() > 0xFFFF) return false;
    out.u16(static_cast<uint16_t>(o.regions.size())).u16(static_cast<uint16_t>(o.colours.size()));
    for (const auto& r : o.regions) out.u16(r.colour).u16(r.x1).u16(r.y1).u16(r.x2).u16(r.y2);
    for (const auto& c : o.colours) WriteColour(out, c);
  } else if (o.type == kObjectPalette) {
    if (o.colours.size() > 0xFFFF) return false;
    out.u16(static_cast<uint16_t>(o.colours.size()));
    for (const auto& c : o.colours) WriteColour(out, c);
  } else if (o.type != kObjectPicture) {
    WriteColour(out, o.background);
    WriteColour(out, o.foreground);
  }
  if (o.data.size() > std::numeric_limits<uint32_t>::max()) return false;
  out.u16(o.width).u16(o.height).u32(static_cast<uint32_t>(o.data.size())).bytes(o.data);
  return true;
}

bool ReadObjectDefinition(ByteReader& in, ImageObject& o) {
  o = ImageObject();
  if (!in.u8(o.type)) return false;
  if (o.type == kObjectRegions) {
    uint16_t n = 0, m = 0;
    if (!in.u16(n) || !in.u16(m)) return false;
    // Tested before the lists are sized, which also lets the loops below skip checking each read.
    // Two regions and three colours need 2 * 10 + 3 * 3 = 29 bytes.
    if (uint64_t{n} * kRegionSize + uint64_t{m} * kColourSize > in.remaining()) return in.fail();
    o.regions.resize(n);
    for (auto& r : o.regions) {
      in.u16(r.colour);
      in.u16(r.x1);
      in.u16(r.y1);
      in.u16(r.x2);
      in.u16(r.y2);
    }
    o.colours.resize(m);
    for (auto& c : o.colours) ReadColour(in, c);
  } else if (o.type == kObjectPalette) {
    uint16_t m = 0;
    if (!in.u16(m)) return false;
    if (uint64_t{m} * kColourSize > in.remaining()) return in.fail();
    o.colours.resize(m);
    for (auto& c : o.colours) ReadColour(in, c);
  } else if (o.type != kObjectPicture) {
    ReadColour(in, o.background);
    ReadColour(in, o.foreground);
  }
  uint32_t size = 0;
  std::span<const uint8_t> data;
  if (!in.u16(o.width) || !in.u16(o.height) || !in.u32(size) || !in.take(size, data)) return false;
  // The bytes are copied because the span points into the reader's buffer; in ReadPageBlob that
  // buffer ends with the call while the object lives on.
  o.data.assign(data.begin(), data.end());
  return true;
}

bool WritePlacement(ByteWriter& out, const ObjectPlacement& p, int version) {
  if (HasWideObjectNumbers(version)) {
    out.u32(p.object).u32(p.reference);
  } else {
    // Older layouts have only 16 bits per object number, so a document with higher numbers cannot
    // be written in them.
    if (p.object > 0xFFFF || p.reference > 0xFFFF) return false;
    out.u16(static_cast<uint16_t>(p.object)).u16(static_cast<uint16_t>(p.reference));
  }
  out.u16(p.x).u16(p.y);
  // The second point is stored only when the placement refers to another object. ReadPlacement
  // makes the same comparison, so the two must change together.
  if (p.reference != p.object) out.u16(p.x0).u16(p.y0);
  return true;
}

bool ReadPlacement(ByteReader& in, int version, ObjectPlacement& p) {
  p = ObjectPlacement();
  if (HasWideObjectNumbers(version)) {
    if (!in.u32(p.object) || !in.u32(p.reference)) return false;
  } else {
    uint16_t object = 0, reference = 0;
    if (!in.u16(object) || !in.u16(reference)) return false;
    p.object = object;
    p.reference = reference;
  }
  if (!in.u16(p.x) || !in.u16(p.y)) return false;
  if (p.reference != p.object) return in.u16(p.x0) && in.u16(p.y0);
  // With no second point stored, the placement's own position stands in for it.
  p.x0 = p.x;
  p.y0 = p.y;
  return true;
}

// ---- Masks ----------------------------------------------------------------------

bool EncodeMask(uint8_t type, std::span<const uint8_t> rows, uint16_t width, uint16_t height,
                std::vector<uint8_t>& data) {
  data.clear();
  // The size must match exactly, since the JBIG coder is handed only a pointer and the dimensions.
  if (type == kObjectPicture || rows.size() != MaskBytes(width, height)) return false;
  if (MaskStoredAsJbig(type, width, height))
    return Jbig_Encode_To_Memory(rows.data(), width, height, data);
  data.assign(rows.begin(), rows.end());
  return true;
}

bool DecodeMask(const ImageObject& o, std::vector<uint8_t>& rows) {
  rows.clear();
  if (o.type == kObjectPicture) return false;
  const uint64_t n = MaskBytes(o.width, o.height);
  if (MaskStoredAsJbig(o.type, o.width, o.height))
    return Jbig_Decode_From_Memory(o.data, static_cast<size_t>(n), rows);
  // Uncoded data may be longer than the mask needs; the surplus is ignored, while anything shorter
  // is refused.
  if (o.data.size() < n) return false;
  rows.assign(o.data.begin(), o.data.begin() + static_cast<ptrdiff_t>(n));
  return true;
}

// ---- Page blob ----------------------------------------------------------------

bool EncodePageBlob(const PageBlob& page, int version, const ElementBitWidths& bits,
                    std::vector<uint8_t>& raw) {
  return EncodePageBlob(page.objects, page.placements, page.elements, version, bits, raw);
}

bool EncodePageBlob(std::span<const ImageObject> objects,
                    std::span<const ObjectPlacement> placements,
                    std::span<const TextElement> elements, int version,
                    const ElementBitWidths& bits, std::vector<uint8_t>& raw) {
  raw.clear();
  if (placements.size() > 0xFFFF || elements.size() > 0xFFFF) return false;
  std::vector<uint8_t> stream;
  // Coded before the rest because its byte length is written ahead of it.
  if (!EncodeTextElements(elements, bits, stream)) return false;
  if (stream.size() > std::numeric_limits<uint32_t>::max()) return false;
  ByteWriter out;
  for (const auto& object : objects)
    if (!WriteObjectDefinition(out, object)) return false;
  out.u16(static_cast<uint16_t>(placements.size()));
  for (const auto& p : placements)
    if (!WritePlacement(out, p, version)) return false;
  out.u16(static_cast<uint16_t>(elements.size()))
      .u32(static_cast<uint32_t>(stream.size()))
      .bytes(stream);
  raw = out.take();
  return true;
}

bool WritePageBlob(ByteWriter& out, const PageBlob& page, int version,
                   const ElementBitWidths& bits) {
  std::vector<uint8_t> raw;
  // Packing runs only after the page has been encoded in full, so a page that fails to encode adds
  // nothing to `out`.
  return EncodePageBlob(page, version, bits, raw) && PackBlock(out, raw);
}

bool DecodePageBlob(std::span<const uint8_t> raw, int version, ObjectRange range,
                    const ElementBitWidths& bits, PageBlob& page) {
  // Starts from an empty page and fills it step by step. After a failure it may be partly filled,
  // so the caller has to discard it.
  page = PageBlob();
  if (!range.valid()) return false;
  ByteReader in(raw);
  const uint32_t count = range.size();
  // The product is taken in 64 bits and tested before the objects are created: a range of 100
  // needs at least 900 bytes.
  if (uint64_t{count} * kMinDefinitionSize > in.remaining()) return false;
  page.objects.resize(count);
  for (auto& object : page.objects)
    if (!ReadObjectDefinition(in, object)) return false;

  uint16_t placements = 0;
  // Two object numbers and one point: 4 + 4 + 2 + 2 bytes in the wide layout, 2 + 2 + 2 + 2 in the
  // narrow one. The optional second point is not counted.
  const size_t placement_min = HasWideObjectNumbers(version) ? 12 : 8;
  if (!in.u16(placements) || uint64_t{placements} * placement_min > in.remaining()) return false;
  page.placements.resize(placements);
  for (auto& p : page.placements)
    if (!ReadPlacement(in, version, p)) return false;

  uint16_t glyphs = 0;
  uint32_t length = 0;
  std::span<const uint8_t> stream;
  // The element count and the stream length are stored separately, so DecodeTextElements still has
  // to test one against the other.
  if (!in.u16(glyphs) || !in.u32(length) || !in.take(length, stream)) return false;
  return DecodeTextElements(stream, glyphs, bits, page.elements);
}

bool ReadPageBlob(ByteReader& in, int version, ObjectRange range, const ElementBitWidths& bits,
                  PageBlob& page) {
  std::vector<uint8_t> raw;
  return UnpackBlock(in, raw) && DecodePageBlob(raw, version, range, bits, page);
}

}  // namespace kvx
