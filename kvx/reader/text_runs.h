// One text run of a page's glyph elements, as the renderer, the device engine
// and the text extraction build them (each with its own rule for counting
// runs).
#pragma once

#include <cstdint>

namespace kvx {

// First and last element and the box they cover (page pixels, inclusive).
struct TextRunBox {
  int32_t first = -1;
  int32_t last = -1;
  int32_t x1 = kOpenCorner;
  int32_t y1 = kOpenCorner;
  int32_t x2 = -1;
  int32_t y2 = -1;

  // Beyond every element coordinate, so the first element sets the corner.
  static constexpr int32_t kOpenCorner = 0x7FFFFFFF;
};

}  // namespace kvx
