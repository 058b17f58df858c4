/*
 * Checks the run-list encoder for glyph bitmaps and the dictionary that numbers the glyphs and
 * colours of text elements. The encoder is tried on its own, through an overload that fills a
 * vector and one that writes into a span of fixed size. The dictionary test then carries one
 * dictionary through a row of lookups, so the indices expected at a step depend on the steps
 * before it. A lookup hands its results back in the element passed to it.
 */
#include "kvx/format/glyph_dictionary.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kvx;

namespace {

std::vector<uint8_t> Runs(const std::vector<uint8_t>& rows, uint32_t width, uint32_t height) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(Encode_GlyphRuns(rows, width, height, out));
  return out;
}

EditGlyph Glyph(uint16_t code, const char* face, uint8_t style = 0) {
  EditGlyph g;
  g.code = code;
  std::memcpy(g.face.data(), face, std::strlen(face));
  g.style = style;
  g.width = 3;
  g.height = 2;
  // Row by row, one byte a pixel: 101 above 011. As runs that is 0-0 and 2-2, then 1-2.
  g.pixels = {1, 0, 1, 0, 1, 1};
  return g;
}

}  // namespace

TEST(GlyphRuns, EncodesRowsAsRuns) {
  // A run is its first and last column, both inclusive, and 0xFF closes each row: 01101 gives 1-2
  // and 4-4. Rows of width 0 still get their closing byte, while a height of 0 gives no bytes.
  const struct {
    std::vector<uint8_t> rows;
    uint32_t width, height;
    std::vector<uint8_t> runs;
  } cases[] = {
      {{0, 0, 0, 0}, 4, 1, {0xFF}},
      {std::vector<uint8_t>(10, 1), 10, 1, {0, 9, 0xFF}},
      {{0, 1, 1, 0, 1}, 5, 1, {1, 2, 4, 4, 0xFF}},
      {{1, 0, 0, 1, 0, 0, 1, 1}, 4, 2, {0, 0, 3, 3, 0xFF, 2, 3, 0xFF}},
      {{}, 0, 2, {0xFF, 0xFF}},
      {{}, 7, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Runs(c.rows, c.width, c.height), c.runs);

  // The widest glyph ends its last run at column 254, never at the closing byte.
  std::vector<uint8_t> wide(255, 1);
  EXPECT_EQ(Runs(wide, 255, 1), (std::vector<uint8_t>{0, 254, 0xFF}));
}

TEST(GlyphRuns, RefusesWhatARunListCannotHold) {
  std::vector<uint8_t> rows(256 * 2, 1), out(16);
  // The 512 pixels match 256 x 2, so only the width can be the reason here; the next call has 5
  // pixels for a size of 6.
  EXPECT_EQ(Encode_GlyphRuns(rows, 256, 2, std::span<uint8_t>(out)), -1);  // too wide
  EXPECT_EQ(Encode_GlyphRuns(std::span(rows).first(5), 3, 2, std::span<uint8_t>(out)), -1);
  std::vector<uint8_t> alternating = {1, 0, 1, 0, 1};
  // Three runs of two bytes and the closing byte make 7, one more than fits.
  std::vector<uint8_t> small(6);
  EXPECT_EQ(Encode_GlyphRuns(alternating, 5, 1, std::span<uint8_t>(small)), -1);  // needs 7
  std::vector<uint8_t> enough(7);
  EXPECT_EQ(Encode_GlyphRuns(alternating, 5, 1, std::span<uint8_t>(enough)), 7);
}

TEST(GlyphDictionaryTest, NumbersGlyphsAndColoursByFirstUse) {
  GlyphDictionary* dict = GlyphDict_Create();
  ASSERT_TRUE(dict);
  EditGlyph serif = Glyph('A', "Serif");
  EditGlyph behind = serif;  // the same face up to the terminator, not behind it
  behind.face[10] = 'z';
  // Black and white hold colours 0 and 1 from the start, so the first other colour gets 2. A
  // different style, or different bytes behind the face's terminator, makes a new glyph.
  const struct {
    EditGlyph glyph;
    Colour3 colour;
    uint32_t glyph_index, colour_index;
  } steps[] = {
      {serif, {255, 255, 255}, 0, 1}, {Glyph('A', "Serif", 4), {0, 0, 0}, 1, 0},
      {behind, {10, 20, 30}, 2, 2},   {Glyph('B', "Serif"), {10, 20, 30}, 3, 2},
      {serif, {30, 20, 10}, 0, 3},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    TextElement e;
    EXPECT_EQ(GlyphDict_Lookup(*dict, steps[i].glyph, e, steps[i].colour), 1);
    EXPECT_EQ(e.glyph, steps[i].glyph_index);
    EXPECT_EQ(e.colour, steps[i].colour_index);
  }
  ASSERT_EQ(dict->glyphs.size(), 4u);
  EXPECT_EQ(dict->colours.size(), 4u);
  const GlyphDictEntry& first = dict->glyphs[0];
  EXPECT_EQ(first.runs, (std::vector<uint8_t>{0, 0, 2, 2, 0xFF, 1, 2, 0xFF}));
  EXPECT_EQ(first.width, 3);
  EXPECT_EQ(dict->glyphs[2].face, behind.face);

  // A glyph wider than a run list can hold keeps its left 255 columns, and
  // the element's drawn width shrinks in step.
  EditGlyph wide = Glyph('W', "Serif");
  wide.width = 300;
  wide.height = 1;
  wide.pixels.assign(300, 1);
  TextElement e;
  e.width = 600;
  EXPECT_EQ(GlyphDict_Lookup(*dict, wide, e, {0, 0, 0}), 1);
  ASSERT_EQ(e.glyph, 4u);
  EXPECT_EQ(e.colour, 0u);
  // 255 of 300 columns are kept, so 600 becomes 600 * 255 / 300 = 510.
  EXPECT_EQ(e.width, 510);
  EXPECT_EQ(dict->glyphs[4].width, 255);
  EXPECT_EQ(dict->glyphs[4].runs, (std::vector<uint8_t>{0, 254, 0xFF}));
  // A glyph whose pixels do not match its size still gets no index.
  EditGlyph broken = Glyph('Q', "Serif");
  broken.width = 300;
  broken.height = 2;
  broken.pixels.assign(10, 1);
  // The element still holds index 4 from the lookup before; the failed one must replace it and add
  // no entry.
  EXPECT_EQ(GlyphDict_Lookup(*dict, broken, e, {0, 0, 0}), 0);
  EXPECT_EQ(e.glyph, kNoDictionaryIndex);
  EXPECT_EQ(dict->glyphs.size(), 5u);
  EXPECT_EQ(GlyphDict_Free(dict), 1);
  EXPECT_EQ(GlyphDict_Free(nullptr), 1);
}
