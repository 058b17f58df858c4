// Windows bitmap files: 1, 4 and 8-bit palette pictures, 16 and 32-bit
// pictures (plain or with bit-field masks) and 24-bit pictures, bottom-up or
// top-down. Compressed (run-length) bitmaps are not read.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/base/bytes.h"
#include "platform/imaging/imaging_internal.h"

namespace platform::imaging {
namespace {

// Reads a bitmap file in two steps: the header is parsed and checked, and the pixel rows are
// proved to lie within the file, before a pixel is touched. Both the info query and the decoder
// pass through the same three checks, so they accept the same headers and row sizes. Decoding
// turns palette indices, 24-bit triples or masked channels into red, green, blue order, or into a
// grey or bilevel raster when the palette allows. Rows stay in file order, and a flag tells which
// way up they are.
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPlainRgb = 0;
constexpr uint32_t kBitFields = 3;

struct BmpHeader {
  uint32_t pixel_offset = 0;
  uint32_t header_size = 0;
  int64_t width = 0;
  int64_t height = 0;  // negative: top-down
  uint16_t bits = 0;
  uint32_t compression = kPlainRgb;
  uint32_t colours_used = 0;
  std::array<uint32_t, 3> masks{};  // red, green, blue
  size_t palette_at = 0;            // file offset of the colour table
};

bool ReadHeader(std::span<const uint8_t> file, BmpHeader& h) {
  ByteReader r(file);
  uint32_t file_size = 0, reserved = 0;
  if (!r.expect("BM") || !r.u32(file_size) || !r.u32(reserved) || !r.u32(h.pixel_offset) ||
      !r.u32(h.header_size))
    return false;
  if (h.header_size == kCoreHeaderSize) {
    uint16_t w = 0, hgt = 0, planes = 0;
    if (!r.u16(w) || !r.u16(hgt) || !r.u16(planes) || !r.u16(h.bits)) return false;
    // Both sizes are unsigned here, so a core-header picture is never top-down.
    h.width = w;
    h.height = hgt;
  } else if (h.header_size >= kInfoHeaderSize) {
    ByteReader info;
    // The header begins at offset 14 and its size field counts itself, so the reader goes back
    // over that field and then skips its 4 bytes. A header running past the end of the file fails
    // here.
    if (!r.seek(14) || !r.sub(h.header_size, info)) return false;
    int32_t w = 0, hgt = 0, xppm = 0, yppm = 0;
    uint16_t planes = 0;
    uint32_t size_image = 0, important = 0;
    if (!info.skip(4) || !info.i32(w) || !info.i32(hgt) || !info.u16(planes) || !info.u16(h.bits) ||
        !info.u32(h.compression) || !info.u32(size_image) || !info.i32(xppm) || !info.i32(yppm) ||
        !info.u32(h.colours_used) || !info.u32(important))
      return false;
    h.width = w;
    h.height = hgt;
    if (h.compression == kBitFields) {
      // Masks inside a longer header, or right behind a 40-byte one.
      ByteReader& masks = h.header_size >= kInfoHeaderSize + 12 ? info : r;
      if (!masks.u32(h.masks[0]) || !masks.u32(h.masks[1]) || !masks.u32(h.masks[2])) return false;
    }
  } else {
    return false;
  }
  // The reader now stands behind the header, and behind the masks if they followed a 40-byte one,
  // which is where a colour table starts.
  h.palette_at = r.pos();
  return true;
}

bool SupportedHeader(const BmpHeader& h) {
  if (h.width <= 0 || h.height == 0) return false;
  switch (h.bits) {
    case 1:
    case 4:
    case 8:
    case 24:
      return h.compression == kPlainRgb;
    case 16:
    case 32:
      return h.compression == kPlainRgb || h.compression == kBitFields;
    default:
      return false;
  }
}

// One channel of a bit-field pixel scaled to 8 bits.
uint8_t MaskedChannel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint64_t max = mask >> shift;
  const uint64_t v = (pixel & mask) >> shift;
  // Rounds to nearest, with full scale giving 255. Mask 0x7C00 has max 31, so a value of 16 gives
  // (4080 + 15) / 31 = 132. The 64-bit types keep v * 255 from overflowing with wide masks.
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

uint64_t RowStride(const BmpHeader& h) {
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 16 bytes.
  return (static_cast<uint64_t>(h.width) * h.bits + 31) / 32 * 4;
}

// Sizes that fit 31 bits and rows within the file (the last row may lack
// its padding).
bool RowsPresent(std::span<const uint8_t> file, const BmpHeader& h) {
  const uint64_t width = static_cast<uint64_t>(h.width);
  const uint64_t height = static_cast<uint64_t>(h.height < 0 ? -h.height : h.height);
  // The height was negated in 64 bits, so the lowest 32-bit value becomes 2147483648 and is
  // refused here. These limits also keep the size computed below within 64 bits.
  if (width > INT32_MAX || height > INT32_MAX) return false;
  const uint64_t used = (width * h.bits + 7) / 8;
  // Two rows of 5 pixels at 24 bits need 16 + 15 = 31 bytes. The height is never 0 here, as
  // SupportedHeader has refused it, so the subtraction cannot wrap.
  const uint64_t need = RowStride(h) * (height - 1) + used;
  return h.pixel_offset <= file.size() && need <= file.size() - h.pixel_offset;
}

}  // namespace

int BmpInfo(std::span<const uint8_t> file, PageInfo& info) {
  BmpHeader h;
  if (!ReadHeader(file, h) || !SupportedHeader(h) || !RowsPresent(file, h))
    return kImgInvalidFormat;
  info.width = static_cast<int32_t>(h.width);
  info.height = static_cast<int32_t>(h.height < 0 ? -h.height : h.height);
  info.bits_per_pixel = h.bits;
  return kImgSuccess;
}

int BmpDecode(std::span<const uint8_t> file, Raster& out) {
  BmpHeader h;
  if (!ReadHeader(file, h) || !SupportedHeader(h) || !RowsPresent(file, h))
    return kImgInvalidFormat;
  const uint64_t width = static_cast<uint64_t>(h.width);
  const uint64_t height = static_cast<uint64_t>(h.height < 0 ? -h.height : h.height);
  const uint64_t stride = RowStride(h);

  // The colour table: blue, green, red (and a spare byte past the core
  // header), no longer than the room in front of the pixels.
  std::vector<std::array<uint8_t, 3>> palette;
  if (h.bits <= 8) {
    const size_t entry = h.header_size == kCoreHeaderSize ? 3 : 4;
    uint64_t count = 1u << h.bits;
    if (h.colours_used != 0) count = std::min<uint64_t>(count, h.colours_used);
    // With 4-byte entries, a table at 54 and pixels at 118, at most (118 - 54) / 4 = 16 entries
    // are read, even if the header claims 256.
    if (h.pixel_offset >= h.palette_at)
      count = std::min<uint64_t>(count, (h.pixel_offset - h.palette_at) / entry);
    ByteReader r(file);
    if (!r.seek(h.palette_at)) return kImgInvalidFormat;
    palette.resize(count);
    for (auto& c : palette) {
      uint8_t bgr[4];
      if (!r.bytes(bgr, entry)) return kImgInvalidFormat;
      c = {bgr[2], bgr[1], bgr[0]};
    }
  }

  PixelKind kind = PixelKind::kColour;
  // The kind is chosen from the table's entries, not from the pixels. Indices past the table read
  // as black, which fits all three kinds; an empty table leaves the kind at colour.
  if (!palette.empty()) {
    bool grey = true, bilevel = h.bits == 1;
    for (const auto& c : palette) {
      grey = grey && c[0] == c[1] && c[1] == c[2];
      bilevel = bilevel && (c[0] == 0 || c[0] == 255);
    }
    kind = !grey ? PixelKind::kColour : bilevel ? PixelKind::kBilevel : PixelKind::kGrey;
  }
  const int bpp = BytesPerPixel(kind);
  // Checked at three bytes per pixel whatever the kind, and before `out` is changed, so a refused
  // picture leaves the caller's raster as it was.
  if (!FitsBitmapLimit(width, height, 3)) return kImgNoMemory;

  std::array<uint32_t, 3> masks = h.masks;
  // Plain files carry no masks, and a zero mask would make the channel black, so the standard
  // layouts are filled in: five bits per channel here, eight below.
  if (h.compression == kPlainRgb && h.bits == 16) masks = {0x7C00, 0x03E0, 0x001F};
  if (h.compression == kPlainRgb && h.bits == 32) masks = {0xFF0000, 0x00FF00, 0x0000FF};

  out = Raster();
  out.width = static_cast<int32_t>(width);
  out.height = static_cast<int32_t>(height);
  out.kind = kind;
  out.bottom_up = h.height > 0;
  out.pixels.resize(width * height * bpp);

  const uint8_t* base = file.data() + h.pixel_offset;
  for (uint64_t y = 0; y < height; ++y) {
    const uint8_t* row = base + y * stride;
    uint8_t* dst = out.pixels.data() + y * width * bpp;
    for (uint64_t x = 0; x < width; ++x, dst += bpp) {
      if (h.bits <= 8) {
        const uint64_t bit = x * h.bits;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12, so shift
        // is 0 and the low half of byte 1 is taken.
        const uint32_t shift = 8 - h.bits - static_cast<uint32_t>(bit % 8);
        const uint32_t index = (row[bit / 8] >> shift) & ((1u << h.bits) - 1);
        // An index past the table reads as black.
        static constexpr std::array<uint8_t, 3> kBlack{};
        const auto& c = index < palette.size() ? palette[index] : kBlack;
        // Copies from red onward; in a grey or bilevel table the three channels are equal, so a
        // copy shorter than three bytes loses nothing.
        std::memcpy(dst, c.data(), bpp);
      } else if (h.bits == 24) {
        const uint8_t* p = row + x * 3;
        // The file stores blue first, the raster red first.
        dst[0] = p[2];
        dst[1] = p[1];
        dst[2] = p[0];
      } else {
        const uint8_t* p = row + x * (h.bits / 8);
        const uint32_t v = h.bits == 16 ? LoadU16(p) : LoadU32(p);
        for (int c = 0; c < 3; ++c) dst[c] = MaskedChannel(v, masks[c]);
      }
    }
  }
  return kImgSuccess;
}

}  // namespace platform::imaging
