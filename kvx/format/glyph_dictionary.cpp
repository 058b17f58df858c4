/*
 * Collects the glyphs and colours a writer meets and turns each new glyph's bitmap into a run
 * list. GlyphDict_Lookup handles one text element at a time: it searches the dictionary, encodes
 * and appends what is missing, and rewrites the element's indices to dictionary positions, which
 * stay valid because entries are only appended.
 */
#include "kvx/format/glyph_dictionary.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kvx {

GlyphDictionary* GlyphDict_Create() {
  return new (std::nothrow) GlyphDictionary();
}

int GlyphDict_Free(GlyphDictionary* dict) {
  delete dict;
  return 1;
}

// A run is noticed where neighbouring pixels differ: the row 0 1 1 0 1 gives 1, 2, 4, 4, 0xFF.
int64_t Encode_GlyphRuns(std::span<const uint8_t> rows, uint32_t width, uint32_t height,
                         std::span<uint8_t> out) {
  if (height == 0) return 0;
  // With at most 255 columns the last column number is 254, so a column is never mistaken for the
  // closing 0xFF.
  if (width > kMaxRunListWidth || rows.size() < uint64_t{width} * height) return -1;
  size_t n = 0;
  auto put = [&](uint32_t b) {
    if (n >= out.size()) return false;
    out[n++] = static_cast<uint8_t>(b);
    return true;
  };
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = rows.data() + size_t{y} * width;
    bool open = width > 0 && row[0] != 0;
    uint32_t start = 0;
    for (uint32_t c = 1; c < width; ++c) {
      if ((row[c] != 0) == (row[c - 1] != 0)) continue;
      if (row[c] != 0) {
        open = true;
        start = c;
      } else {
        if (!put(start) || !put(c - 1)) return -1;
        open = false;
      }
    }
    // A run that reaches the right edge has no change after it to close it.
    if (open && (!put(start) || !put(width - 1))) return -1;
    if (!put(0xFF)) return -1;
  }
  return static_cast<int64_t>(n);
}

bool Encode_GlyphRuns(std::span<const uint8_t> rows, uint32_t width, uint32_t height,
                      std::vector<uint8_t>& out) {
  // At most width / 2 + 1 runs of two bytes a row, and the closing byte.
  out.assign(size_t{height} * (width + 3), 0);
  const int64_t n = Encode_GlyphRuns(rows, width, height, std::span<uint8_t>(out));
  if (n < 0) {
    out.clear();
    return false;
  }
  out.resize(static_cast<size_t>(n));
  return true;
}

int GlyphDict_Lookup(GlyphDictionary& dict, const EditGlyph& glyph, TextElement& element,
                     const Colour3& colour) {
  int result = 1;
  uint32_t index = kNoDictionaryIndex;
  // The bitmap is not compared: a later glyph with the same code, style and face shares the first
  // one's run list.
  for (size_t i = 0; i < dict.glyphs.size(); ++i) {
    const GlyphDictEntry& e = dict.glyphs[i];
    if (e.code == glyph.code && e.style == glyph.style && e.face == glyph.face) {
      index = static_cast<uint32_t>(i);
      break;
    }
  }
  if (index == kNoDictionaryIndex) {
    try {
      GlyphDictEntry e;
      e.height = glyph.height;
      e.code = glyph.code;
      e.face = glyph.face;
      e.style = glyph.style;
      // A run list holds at most 255 columns: a wider glyph keeps its left part.
      std::vector<uint8_t> cropped;
      std::span<const uint8_t> rows = glyph.pixels;
      e.width = glyph.width;
      if (glyph.width > kMaxRunListWidth && glyph.pixels.size() >= size_t{glyph.width} * glyph.height) {
        e.width = kMaxRunListWidth;
        cropped.resize(size_t{kMaxRunListWidth} * glyph.height);
        for (size_t y = 0; y < glyph.height; ++y)
          std::copy_n(glyph.row(y), kMaxRunListWidth, cropped.begin() + y * kMaxRunListWidth);
        rows = cropped;
      }
      if (Encode_GlyphRuns(rows, e.width, glyph.height, e.runs) &&
          e.runs.size() <= kMaxRunListBytes) {
        index = static_cast<uint32_t>(dict.glyphs.size());
        dict.glyphs.push_back(std::move(e));
      } else {
        result = 0;
      }
    } catch (const std::bad_alloc&) {
      result = 0;
    }
  }
  // With a glyph 510 wide and a drawn width of 100, the width becomes 100 * 255 / 510 = 50. This
  // applies to a glyph that was found as well as to one just added.
  element.glyph = index;
  // The drawn width shrinks with a cropped glyph, so its left part keeps its scale.
  if (index != kNoDictionaryIndex && glyph.width > kMaxRunListWidth)
    element.width = static_cast<uint16_t>(
        std::max<uint32_t>(1, uint32_t{element.width} * kMaxRunListWidth / glyph.width));

  // The colour is entered even when the glyph was refused.
  auto it = std::find(dict.colours.begin(), dict.colours.end(), colour);
  if (it != dict.colours.end()) {
    element.colour = static_cast<uint32_t>(it - dict.colours.begin());
  } else {
    element.colour = static_cast<uint32_t>(dict.colours.size());
    dict.colours.push_back(colour);
  }
  return result;
}

}  // namespace kvx
