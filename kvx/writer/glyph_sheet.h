// Glyph placement: every visible character of a page's text layer becomes a
// glyph element that refers to one entry of the document's code table. Each
// distinct glyph (code, face, style) is drawn once, as ink bytes, into the
// glyph sheet, 2000 pixels wide and packed shelf by shelf downwards. Also the
// maps from a face's glyph indices to character codes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kvx/writer/spool_state.h"
#include "kvx/writer/text_layer.h"

namespace kvx {

inline constexpr int32_t kGlyphSheetStartRows = 1000;
inline constexpr int32_t kShelfEnd = kGlyphSheetWidth - 5;  // a glyph must end before it
inline constexpr int kGlyphIndexMapPoints = 10;
inline constexpr std::string_view kQuoteFace = "Arial";  // faces of codes 34 and 39
inline constexpr size_t kMaxGlyphIndexMaps = 256;        // faces remembered per document

// ---- Font engine -------------------------------------------------------------

// A one-bit drawing surface: rows `stride` bytes apart, the leftmost pixel in
// the most significant bit; a set bit is background, a clear bit ink.
struct MonoCanvas {
  int32_t width = 0, height = 0;
  size_t stride = 0;
  std::vector<uint8_t> bits;

  MonoCanvas(int32_t w, int32_t h);  // all background
  bool ink(int32_t x, int32_t y) const {
    return (bits[static_cast<size_t>(y) * stride + x / 8] & (0x80 >> (x % 8))) == 0;
  }
  void set_ink(int32_t x, int32_t y) {
    bits[static_cast<size_t>(y) * stride + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  }
};

// What glyph placement needs of the system's font engine.
class GlyphFontEngine {
 public:
  virtual ~GlyphFontEngine() = default;
  // The glyph index of every single character 0 to 65535 of the face at
  // `points` (regular, upright): index_of[c], 0xFFFF for a glyph the face
  // lacks, -1 where the engine gave no answer.
  virtual void GlyphIndices(std::string_view face, int points, std::vector<int32_t>& index_of) = 0;
  // Draws the single character with its top-left at (0, 0) of the canvas, in
  // the face at `points` with the style bits (bold 0x2000, italic 0x4000).
  // False when nothing could be drawn.
  virtual bool DrawCharacter(uint16_t code, std::string_view face, int points, uint32_t style,
                             MonoCanvas& canvas) = 0;
};

// The engine glyph placement uses; the system's unless one was set.
GlyphFontEngine& CurrentGlyphFontEngine();
// Sets the engine (nullptr: the system's again). For tests and tools.
void SetGlyphFontEngine(GlyphFontEngine* engine);

// ---- Glyph-index maps ----------------------------------------------------------

// Index of the face's map in the writer state (made on first use).
int Map_Glyph_Indices(std::string_view face);
// The character code of a glyph index under a map.
uint16_t MappedGlyphCode(int map, uint16_t glyph);

// ---- The code table, palette and sheet -------------------------------------------

// Style byte of a style word: 1 italic, else 4 bold, else 5 the third style,
// else 0.
uint8_t StyleByte(uint32_t style);

// A glyph as ink bytes (1 ink, 0 background), rows back to back.
struct GlyphBitmap {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rows;
};

struct SheetRect {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const SheetRect&) const = default;
};

// Code-table index of the glyph, -1 when it is not in the document yet.
int Find_Glyph_Code(uint16_t code, std::string_view face, uint32_t style, int32_t source);

// Draws a character through the font engine and crops it to its ink; a
// character without ink gives a 40 x 40 blank glyph.
GlyphBitmap Rasterise_Glyph(uint16_t code, std::string_view face, int points, uint32_t style);

// Reads a glyph image file (TIFF); false when it is missing, unreadable or
// too large for the sheet.
bool ReadGlyphImage(std::string_view path, GlyphBitmap& out);

// Adds an element of page `page` at (x, y) of box size width x height; index
// -1 packs the glyph into the sheet and adds it to the code table first. 0,
// and nothing added, when the element cannot be stored (the page outside the
// document, a position beyond what an element holds, the sheet or a table
// full).
int Add_Glyph_Element(int page, int index, const GlyphBitmap& glyph, uint8_t red, uint8_t green,
                      uint8_t blue, int32_t x, int32_t y, uint16_t code, std::string_view face,
                      uint16_t run_flags, int32_t box_width, int32_t box_height, uint32_t style);

// Appends a code-table entry; returns its index.
int Add_Glyph_Code(const SheetRect& rect, uint16_t code, std::string_view face, uint32_t style);

// Index of the first palette colour within 3 of the colour on every channel,
// the colour appended when there is none.
int Find_Palette_Colour(uint8_t red, uint8_t green, uint8_t blue);

// Places the glyph on the current shelf, or on a new one when it does not
// fit before kShelfEnd, growing the sheet as needed. False when the sheet
// cannot hold it (wider than a shelf, or beyond 16-bit rows).
bool Pack_Glyph(const GlyphBitmap& glyph, SheetRect& rect);

// Rows of the sheet in use: the top of the current shelf plus its height.
int32_t GlyphSheetRowsInUse();
// Cuts the sheet to its rows in use (before the document is written).
void TrimGlyphSheet();

// ---- Placing a page ------------------------------------------------------------------

// Adds the glyph elements of the records kept, in table order, to the current
// page. Glyph image files are read from the sibling folder. Always 1.
int Place_Page_Glyphs(TextRecords& table, std::string_view sibling_folder);

}  // namespace kvx
