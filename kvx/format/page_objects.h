// The drawing objects of a page: image objects, their placements and glyph
// occurrences, as every writer and reader of pages holds them in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvx {

// Three colour bytes in the page buffer's order: blue, green, red.
using Colour3 = std::array<uint8_t, 3>;

enum ImageObjectType : uint8_t {
  kObjectTwoColour = 0,     // mask, JBIG-coded
  kObjectPicture = 1,       // a whole JPEG file
  kObjectTwoColourAlt = 2,  // mask (raw when small, or an area-list region)
  kObjectRegions = 3,       // mask painted in the colours of its regions
  kObjectPalette = 4,       // colour list and mask
};

// One rectangle of a region object, relative to the object's top-left corner.
struct ObjectRegion {
  uint16_t colour = 0;  // index into the object's colours
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // inclusive
  bool operator==(const ObjectRegion&) const = default;
};

struct ImageObject {
  uint8_t type = kObjectTwoColour;
  std::vector<ObjectRegion> regions;  // type 3
  std::vector<Colour3> colours;       // types 3 and 4
  Colour3 background{};               // every type but 1, 3 and 4
  Colour3 foreground{};
  uint16_t width = 0;   // page pixels (type 1: picture pixels)
  uint16_t height = 0;
  std::vector<uint8_t> data;  // as stored: JPEG file, JBIG mask or raw mask rows
  bool operator==(const ImageObject&) const = default;
};

// Masks of more than this many bytes of rows are stored as JBIG data.
constexpr uint32_t kRawMaskMax = 100;

inline uint32_t MaskRowBytes(uint32_t width) { return (width + 7) / 8; }
inline uint64_t MaskBytes(uint32_t width, uint32_t height) {
  return static_cast<uint64_t>(MaskRowBytes(width)) * height;
}
inline bool MaskIsJbig(uint32_t width, uint32_t height) {
  return MaskBytes(width, height) > kRawMaskMax;
}

struct ObjectPlacement {
  uint32_t object = 0;     // number of the image object drawn
  uint32_t reference = 0;  // equal to object in every placement the editor makes
  uint16_t x = 0, y = 0;   // top-left corner on the page
  uint16_t x0 = 0, y0 = 0; // stored only when reference differs from object
  bool operator==(const ObjectPlacement&) const = default;
};

// Run bits of a text element's x field.
constexpr uint16_t kRunStart = 0x8000;
constexpr uint16_t kRunEnd = 0x4000;
constexpr uint16_t kPositionMask = 0x3FFF;
constexpr uint32_t kHiddenColour = 0xFFFF;

struct TextElement {
  uint16_t x = 0;  // low 14 bits position; kRunStart, kRunEnd
  uint16_t y = 0;
  uint16_t width = 0;  // 0: nothing to draw
  uint16_t height = 0;
  uint32_t glyph = 0;   // index into the code table and glyph boxes
  uint32_t colour = 0;  // index into the palette; kHiddenColour: hidden

  uint16_t position() const { return x & kPositionMask; }
  bool operator==(const TextElement&) const = default;
};

// One character of a page's invisible text layer, page pixels.
struct HiddenTextEntry {
  uint16_t code = 0;  // Unicode
  uint16_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const HiddenTextEntry&) const = default;
};

// The image objects a page defines in its blob: numbers first to last, both
// -1 when the page defines none.
struct ObjectRange {
  int32_t first = -1;
  int32_t last = -1;

  bool empty() const { return first == -1 && last == -1; }
  // Well formed: empty, or 0 <= first <= last.
  bool valid() const { return empty() || (first >= 0 && first <= last); }
  uint32_t size() const { return empty() ? 0 : static_cast<uint32_t>(last - first) + 1; }
  bool operator==(const ObjectRange&) const = default;
};

// The document's glyph sheet (one bit per pixel as stored) and the face
// name field of its code table.
inline constexpr int32_t kGlyphSheetWidth = 2000;
inline constexpr uint32_t kGlyphSheetRowBytes = 250;
inline constexpr size_t kFaceNameSize = 32;  // at most 31 characters and a zero

// Sizes of the option blocks behind the page head.
constexpr size_t kFlagBlockSize = 15;
constexpr size_t kExtensionBlockSize = 100;

}  // namespace kvx
