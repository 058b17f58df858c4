/*
 * Pages of a TIFF file are decoded through libtiff, row by row, into one ink byte per pixel. The
 * public readers differ in the page they ask for and in how 1-bit rows are widened; they all go
 * through ReadPageAt, which opens the file, steps to the page and lets ReadPage check the format
 * and unpack the samples. ReadPageAt clears the buffer on failure and sets the sizes on success,
 * so callers see no half-read page.
 */
#include "kvx/util/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "platform/base/files.h"

namespace kvx {
namespace {

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// The handle closes itself when it goes out of scope; null stands for a missing path, a failed
// path conversion or a file libtiff rejects.
TiffFile OpenTiff(const char* path) {
  if (!path) return nullptr;
  const std::string os_path = platform::AnsiPathToOs(path);
  if (os_path.empty()) return nullptr;
  return TiffFile(TIFFOpen(os_path.c_str(), "r"));
}

enum class OneBitWidth { kTrue, kWholeBytes };

bool ReadPage(TIFF* tif, OneBitWidth one_bit, std::vector<uint8_t>& pixels, uint32_t& width,
              uint32_t& height, uint8_t& full_ink) {
  uint32_t w = 0, h = 0;
  // Photometric has no libtiff default, so a page without the tag keeps the white-is-zero value
  // set here.
  uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
    return false;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (w == 0 || h == 0 || samples != 1) return false;

  // The two differ when rows are padded: a 4-bit row of 5 pixels takes 3 bytes and gives 6 pixels,
  // and a 1-bit row of 10 takes 2 bytes and gives 16 pixels with kWholeBytes or 10 with kTrue.
  uint64_t out_width, stored;  // pixels out and bytes stored per row
  switch (bits) {
    case 8:
      out_width = w;
      stored = w;
      break;
    case 4:
      out_width = uint64_t{w} + (w & 1);
      stored = (uint64_t{w} + 1) / 2;
      break;
    case 1:
      out_width = one_bit == OneBitWidth::kWholeBytes ? (uint64_t{w} + 7) / 8 * 8 : w;
      stored = (uint64_t{w} + 7) / 8;
      break;
    default:
      return false;
  }
  // Both factors are at most 2^32 and h is below it, so the product fits 64 bits.
  if (out_width * h > kMaxTiffPageBytes) return false;
  const tmsize_t line = TIFFScanlineSize(tif);
  // The unpacking below indexes up to stored - 1, so a shorter scanline would be read past its
  // end.
  if (line <= 0 || static_cast<uint64_t>(line) < stored) return false;

  const bool white_is_zero = photometric == PHOTOMETRIC_MINISWHITE;
  try {
    std::vector<uint8_t> scan(static_cast<size_t>(line));
    // Grown row by row, so a damaged file costs no more than it decodes.
    pixels.reserve(std::min<uint64_t>(out_width * h, 16u << 20));
    // Rows are read in ascending order, as compressed strips cannot be entered at an arbitrary
    // row.
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(tif, scan.data(), y, 0) < 0) return false;
      const size_t at = pixels.size();
      pixels.resize(at + out_width);  // padding pixels stay 0
      uint8_t* out = pixels.data() + at;
      for (uint32_t x = 0; x < w; ++x) {
        switch (bits) {
          case 8:
            out[x] = white_is_zero ? scan[x] : static_cast<uint8_t>(255 - scan[x]);
            break;
          case 4: {
            // Even pixels sit in the high half of the byte: 0xA3 gives 10, then 3, or 5 and 12
            // when inverted.
            const uint8_t v = (x & 1) ? scan[x / 2] & 0x0F : scan[x / 2] >> 4;
            out[x] = white_is_zero ? v : static_cast<uint8_t>(15 - v);
            break;
          }
          default: {
            // The leftmost pixel is the top bit.
            const uint8_t bit = (scan[x / 8] >> (7 - x % 8)) & 1;
            out[x] = white_is_zero ? bit : static_cast<uint8_t>(bit ^ 1);
            break;
          }
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  width = static_cast<uint32_t>(out_width);
  height = h;
  full_ink = static_cast<uint8_t>((1u << bits) - 1);
  return true;
}

bool ReadPageAt(const char* path, int page, OneBitWidth one_bit, std::vector<uint8_t>& pixels,
                uint32_t& width, uint32_t& height, uint8_t& full_ink) {
  pixels.clear();
  width = height = 0;
  if (page < 0) return false;
  TiffFile tif = OpenTiff(path);
  if (!tif) return false;
  // Opening has already loaded page 0, so page 2 takes two steps; running out of directories fails
  // the call.
  for (int i = 0; i < page; ++i)
    if (!TIFFReadDirectory(tif.get())) return false;
  uint32_t w = 0, h = 0;
  if (!ReadPage(tif.get(), one_bit, pixels, w, h, full_ink)) {
    pixels.clear();
    return false;
  }
  width = w;
  height = h;
  return true;
}

}  // namespace

bool Read_TiffPageRows(const char* path, std::vector<uint8_t>& pixels, uint32_t& width,
                       uint32_t& height, uint8_t& full_ink) {
  return ReadPageAt(path, 0, OneBitWidth::kTrue, pixels, width, height, full_ink);
}

bool Read_TiffPageRows(const char* path, std::vector<uint8_t>& pixels, uint32_t& width,
                       uint32_t& height) {
  uint8_t full_ink = 0;
  return Read_TiffPageRows(path, pixels, width, height, full_ink);
}

int Count_TiffPages(const char* path) {
  TiffFile tif = OpenTiff(path);
  if (!tif) return 0;
  // The directory loaded by opening the file is the first page counted.
  int count = 1;
  while (TIFFReadDirectory(tif.get())) ++count;
  return count;
}

bool Read_TiffPageRowsAt(const char* path, std::vector<uint8_t>& pixels, uint32_t& width,
                         uint32_t& height, int page, uint8_t& full_ink) {
  return ReadPageAt(path, page, OneBitWidth::kWholeBytes, pixels, width, height, full_ink);
}

bool Read_TiffPageRowsAt(const char* path, std::vector<uint8_t>& pixels, uint32_t& width,
                         uint32_t& height, int page) {
  uint8_t full_ink = 0;
  return Read_TiffPageRowsAt(path, pixels, width, height, page, full_ink);
}

}  // namespace kvx
