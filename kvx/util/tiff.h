// TIFF page readers over libtiff: one byte per pixel, rows back to back in
// one buffer, `width` bytes per row, top row first.
//
// A pixel is its ink: 0 is white. 1-bit pages give 1 for black; 4-bit and
// 8-bit grey pages give 0..15 and 0..255, turned by their photometric tag so
// that white is 0 (white-is-zero pages as stored, any other tag inverted, as
// for 1-bit pages). Pixels added to round a row up are 0. Pages with more
// than one sample per pixel or another bit depth are refused. libtiff's own
// warning and error handlers stay in place.
#pragma once

#include <cstdint>
#include <vector>

namespace kvx {

// Largest page (in output bytes) the readers build.
inline constexpr uint64_t kMaxTiffPageBytes = 1ull << 30;

// The first page. 4-bit rows are rounded up to an even width; 1-bit rows
// keep the true width.
bool Read_TiffPageRows(const char* path, std::vector<uint8_t>& pixels, uint32_t& width,
                       uint32_t& height);
// Also gives the ink of a full pixel: 1 for a bi-level page, 15 or 255 for a
// grey page.
bool Read_TiffPageRows(const char* path, std::vector<uint8_t>& pixels, uint32_t& width,
                       uint32_t& height, uint8_t& full_ink);

// Number of pages (directories); 0 when the file does not open.
int Count_TiffPages(const char* path);

// Page `page` (0 = first). As Read_TiffPageRows, except that 1-bit rows are
// rounded up to a multiple of 8 pixels.
bool Read_TiffPageRowsAt(const char* path, std::vector<uint8_t>& pixels, uint32_t& width,
                         uint32_t& height, int page);
bool Read_TiffPageRowsAt(const char* path, std::vector<uint8_t>& pixels, uint32_t& width,
                         uint32_t& height, int page, uint8_t& full_ink);

}  // namespace kvx
