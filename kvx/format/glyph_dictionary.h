// The glyph dictionary of a writer that renumbers glyphs and colours: the
// distinct glyphs a set of pages uses, each kept as a run list, and the
// distinct colours, in order of first use.
//
// A run list holds, for each row of a glyph from the top, the runs of set
// pixels from the left as (first column, last column) byte pairs, then the
// byte 0xFF. Columns are bytes and 0xFF closes a row, so a glyph is at most
// 255 pixels wide.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kvx/format/edit_document.h"
#include "kvx/format/page_objects.h"

namespace kvx {

constexpr uint32_t kMaxRunListWidth = 255;
constexpr size_t kMaxRunListBytes = 0xFFFF;  // the length is stored in 16 bits
constexpr uint32_t kNoDictionaryIndex = 0xFFFFFFFF;

struct GlyphDictEntry {
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<uint8_t> runs;  // the run list; its size is the stored length
  uint16_t code = 0;
  std::array<char, kFaceNameSize> face{};
  uint8_t style = 0;
};

struct GlyphDictionary {
  std::vector<GlyphDictEntry> glyphs;
  std::vector<Colour3> colours{{0, 0, 0}, {255, 255, 255}};
};

// A new dictionary: no glyphs, black and white. Null when memory runs out.
GlyphDictionary* GlyphDict_Create();
// Releases the dictionary (null too); 1.
int GlyphDict_Free(GlyphDictionary* dict);

// Finds the glyph (same code, style byte and all 32 face-name bytes) and the
// colour, appending either when new, and stores both indices in the element.
// 1; 0 when the glyph could not be added (wider than a run list allows, or a
// run list too long), its index then kNoDictionaryIndex.
int GlyphDict_Lookup(GlyphDictionary& dict, const EditGlyph& glyph, TextElement& element,
                     const Colour3& colour);

// Encodes `height` rows of `width` bytes (0 or 1) as a run list into `out`.
// The number of bytes written (0 for a glyph of height 0); -1 when the glyph
// is wider than 255 pixels, the rows are short or `out` is too small.
int64_t Encode_GlyphRuns(std::span<const uint8_t> rows, uint32_t width, uint32_t height,
                         std::span<uint8_t> out);
// The same into a vector sized to fit.
bool Encode_GlyphRuns(std::span<const uint8_t> rows, uint32_t width, uint32_t height,
                      std::vector<uint8_t>& out);

}  // namespace kvx
