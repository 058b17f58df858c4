// One page of a document as stored: the definitions of the image objects the
// page uses first, its placements and its glyph occurrences as a bit-packed
// element stream, all in one packed block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kvx/format/container.h"
#include "kvx/format/page_objects.h"

namespace kvx {

// ---- Element stream -----------------------------------------------------

// Bits of the absolute fields of the element stream, as the font part stores
// them: x, y, glyph index, colour index, width, height.
enum ElementField : uint8_t {
  kFieldX = 0,
  kFieldY = 1,
  kFieldGlyph = 2,
  kFieldColour = 3,
  kFieldWidth = 4,
  kFieldHeight = 5,
};
using ElementBitWidths = std::array<uint8_t, 6>;
constexpr int kMaxFieldBits = 16;

// The widths of a document without glyphs.
constexpr ElementBitWidths kNoElementBits{};

// Packs bits into bytes, most significant bit of each byte first.
class BitWriter {
 public:
  void Bit(bool set);
  // The low `bits` bits of v, highest first.
  void MsbFirst(uint32_t v, int bits);
  // The low `bits` bits of v, lowest first.
  void LsbFirst(uint32_t v, int bits);

  size_t bit_count() const { return bits_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

// Reads bits back, never past the bytes it was given.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool Bit(bool& set);
  bool MsbFirst(int bits, uint32_t& v);
  bool LsbFirst(int bits, uint32_t& v);
  size_t bits_left() const { return bytes_.size() * 8 - pos_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// An element's x field from a position and its run marks. False when the
// position does not fit the 14 position bits.
bool MakeElementX(uint32_t position, bool run_start, bool run_end, uint16_t& x);

// Codes a page's elements. The first element takes the absolute forms, later
// ones the near forms where they fit. False when a bit width is above 16 or an
// absolute value does not fit its width.
bool EncodeTextElements(std::span<const TextElement> elements, const ElementBitWidths& bits,
                        std::vector<uint8_t>& stream);

// Decodes `count` elements from the stream. Near positions are kept to the 14
// position bits. False when a bit width is above 16 or the stream ends first.
bool DecodeTextElements(std::span<const uint8_t> stream, size_t count, const ElementBitWidths& bits,
                        std::vector<TextElement>& out);

// ---- Objects and placements ----------------------------------------------

// Appends one object definition. False when a count does not fit its field.
bool WriteObjectDefinition(ByteWriter& out, const ImageObject& object);
bool ReadObjectDefinition(ByteReader& in, ImageObject& object);

// 32-bit object numbers from version 22, 16-bit before (the numbers must fit).
bool WritePlacement(ByteWriter& out, const ObjectPlacement& placement, int version);
// x0 and y0 equal x and y when the reference is the object itself.
bool ReadPlacement(ByteReader& in, int version, ObjectPlacement& placement);

// ---- Masks ---------------------------------------------------------------

// Types whose data is a mask under the size rule (raw rows up to 100 bytes,
// JBIG above); every other type but the picture carries raw rows.
inline bool MaskFollowsSizeRule(uint8_t type) {
  return type == kObjectTwoColour || type == kObjectTwoColourAlt || type == kObjectRegions ||
         type == kObjectPalette;
}
inline bool MaskStoredAsJbig(uint8_t type, uint32_t width, uint32_t height) {
  return MaskFollowsSizeRule(type) && MaskIsJbig(width, height);
}

// The stored data of a mask given as rows of (width + 7) / 8 bytes, most
// significant bit leftmost. False for a picture type or rows of the wrong size.
bool EncodeMask(uint8_t type, std::span<const uint8_t> rows, uint16_t width, uint16_t height,
                std::vector<uint8_t>& data);
// The rows of an object's mask. False for a picture, a JBIG image that does
// not decode to the object's size, or raw rows shorter than the object.
bool DecodeMask(const ImageObject& object, std::vector<uint8_t>& rows);

// ---- Page blob -----------------------------------------------------------

struct PageBlob {
  std::vector<ImageObject> objects;  // definitions, numbers of the page's range in order
  std::vector<ObjectPlacement> placements;
  std::vector<TextElement> elements;
};

// The raw bytes of a page. False when a count, number or element does not fit.
bool EncodePageBlob(const PageBlob& page, int version, const ElementBitWidths& bits,
                    std::vector<uint8_t>& raw);
// The same from pieces held elsewhere (the definitions of the page's range).
bool EncodePageBlob(std::span<const ImageObject> objects,
                    std::span<const ObjectPlacement> placements,
                    std::span<const TextElement> elements, int version,
                    const ElementBitWidths& bits, std::vector<uint8_t>& raw);
// The page as a packed block.
bool WritePageBlob(ByteWriter& out, const PageBlob& page, int version,
                   const ElementBitWidths& bits);

// Reads the raw bytes of a page that defines the objects of `range`. False for
// an ill-formed range and for data that ends before the page does.
bool DecodePageBlob(std::span<const uint8_t> raw, int version, ObjectRange range,
                    const ElementBitWidths& bits, PageBlob& page);
// Reads the packed block of a page.
bool ReadPageBlob(ByteReader& in, int version, ObjectRange range, const ElementBitWidths& bits,
                  PageBlob& page);

}  // namespace kvx
