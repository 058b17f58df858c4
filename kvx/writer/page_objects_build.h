// Builders of a page's image objects in the spool writer state: pictures,
// two-colour masks and palette objects with their placements; the Lanczos-3
// resampler for picture regions, the area-list detection of spreadsheet
// regions and the document-wide duplicate merge.
//
// Pixels are blue, green, red, rows `row_bytes` apart; boxes are inclusive
// page pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kvx/format/page_objects.h"

namespace kvx {

// Two colours are close within t when every channel differs by less than t.
inline bool ColoursClose(const uint8_t* a, const uint8_t* b, int t) {
  for (int c = 0; c < 3; ++c) {
    const int d = a[c] - b[c];
    if (d >= t || d <= -t) return false;
  }
  return true;
}
inline int ChannelSum(const Colour3& c) {
  return c[0] + c[1] + c[2];
}

// Tolerance of masks, layers, counting and merging.
constexpr int kCloseColour = 6;

// Adds a picture object of the region's size in page pixels holding the JPEG
// data, placed at (x1 + x shift, y1 + y shift) on the page. False, and
// nothing added, without data or for a page outside the document.
bool Add_Photo_Object(std::span<const uint8_t> jpeg, int x1, int y1, int x2, int y2, int page,
                      int x_shift, int y_shift);

// Adds a two-colour object: background the brighter of the pair, a mask of
// the pixels counted as the other. A pixel within `tolerance` of the pair's
// first colour counts as that colour, any other pixel as the second (the
// two-colour test's rule). Small masks are stored raw (type 2 then), others
// as JBIG data with the type given (0, or 2 for an area-list region).
bool Add_Two_Colour_Object(int x1, int y1, int x2, int y2, int page, const uint8_t* pixels,
                           const Colour3 pair[2], size_t row_bytes, int x_shift, int y_shift,
                           uint8_t type, int tolerance = kCloseColour);

// Adds a palette object: the colours brightest first, the layers as its
// region table and a mask of the pixels close to the darkest colour.
bool Add_Palette_Object(int x1, int y1, int x2, int y2, int page, const uint8_t* pixels,
                        const Colour3* colours, size_t row_bytes, int colour_count,
                        const ObjectRegion* layers, int layer_count, int x_shift, int y_shift);

// Scales a picture by new_dpi / old_dpi into a new packed buffer (rows of
// out_width x 3 bytes). Each side is at least one pixel.
std::vector<uint8_t> Resample_Page_Lanczos(int new_dpi, int old_dpi, const uint8_t* pixels,
                                           int32_t width, int32_t rows, size_t row_bytes,
                                           int32_t& out_width, int32_t& out_rows);

// Records the cells of a spreadsheet region split by lines of the separator
// colour as an area list of the current page, moved by the offsets. 1 when
// recorded.
int Detect_AreaList(size_t row_bytes, int32_t width, int32_t rows, const uint8_t* pixels,
                    const Colour3& separator, int x_offset, int y_offset);

// Merges the objects of the whole document that are stored alike in every
// field (type, size, data, colours, a palette object's layers) into the
// first of them, redirecting placements.
int Merge_Duplicate_Objects();

}  // namespace kvx
