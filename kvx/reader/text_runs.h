// Text runs of a page's glyph elements and their blend tables, as the
// renderers and the text extraction group glyphs (each with its own rule for
// where a run begins and ends).
#pragma once

#include <array>
#include <cstdint>

namespace kvx {

// One run: its first and last element and its inclusive box in page pixels.
// A new box names no element and covers nothing.
struct TextRunBox {
  int32_t first = -1;
  int32_t last = -1;
  int32_t x1 = 30000;
  int32_t y1 = 30000;
  int32_t x2 = -1;
  int32_t y2 = -1;

  bool has_elements() const { return first >= 0 && last >= first; }
};

// Per run and pixel byte (blue, green, red) nine colours: entry 8 is the
// run's colour, lower entries step towards the page colour under the run.
struct RunBlendTable {
  std::array<std::array<uint8_t, 9>, 3> bytes{};
};
static_assert(sizeof(RunBlendTable) == 27);

}  // namespace kvx
