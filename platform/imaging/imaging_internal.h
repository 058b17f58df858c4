// The decoders and the TIFF writer behind the imaging calls. Every decoder
// works on a file's bytes in memory and answers an imaging result code.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/imaging/imaging.h"

namespace platform::imaging {

enum class PixelKind : uint8_t {
  kBilevel,  // one byte per pixel, 0 or 255
  kGrey,     // one byte per pixel
  kColour,   // three bytes per pixel: red, green, blue
};

inline int BytesPerPixel(PixelKind kind) {
  return kind == PixelKind::kColour ? 3 : 1;
}

// A decoded page: rows of width x BytesPerPixel bytes back to back.
struct Raster {
  int32_t width = 0;
  int32_t height = 0;
  PixelKind kind = PixelKind::kColour;
  bool bottom_up = false;  // the first row is the picture's bottom row
  std::vector<uint8_t> pixels;

  size_t row_bytes() const { return static_cast<size_t>(width) * BytesPerPixel(kind); }
};

// What file information reports of a page.
struct PageInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits_per_pixel = 0;
};

// True when width x height pixels of `bytes_per_pixel` bytes stay within
// kImgMaxBitmapBytes.
bool FitsBitmapLimit(uint64_t width, uint64_t height, uint64_t bytes_per_pixel);

ImgFormat DetectFormat(std::span<const uint8_t> file);

int BmpInfo(std::span<const uint8_t> file, PageInfo& info);
int BmpDecode(std::span<const uint8_t> file, Raster& out);

int JpegInfo(std::span<const uint8_t> file, PageInfo& info);
int JpegDecode(std::span<const uint8_t> file, Raster& out);

// Pages are counted from 0 here.
int TiffPageCount(std::span<const uint8_t> file, int32_t& count);
int TiffInfo(std::span<const uint8_t> file, int32_t page, PageInfo& info);

// A TIFF page with the resolution tags it carries.
struct TiffPage {
  Raster raster;  // top-down
  bool has_resolution = false;
  float x_resolution = 0, y_resolution = 0;
  uint16_t resolution_unit = 0;
};

int TiffDecode(std::span<const uint8_t> file, int32_t page, TiffPage& out);
// Every page of the file, for rewriting it.
int TiffDecodeAll(std::span<const uint8_t> file, std::vector<TiffPage>& out);
// A file of the pages: 1-bit CCITT G4 for bi-level pages, LZW otherwise.
int TiffEncode(const std::vector<TiffPage>& pages, std::vector<uint8_t>& out);

}  // namespace platform::imaging
