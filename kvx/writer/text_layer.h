// The text layer of a spool page: the text runs the printing application drew
// ("kvx%04d.txt" of the page, and for word-processor sources "hwp%04d.txt" of
// the sibling folder), cleaned of runs off the page and, for presentations,
// of glyphs hidden under later drawing; runs printed twice at a band seam are
// repaired, the text is moved into positive coordinates and word-processor
// text is put into reading order before the glyphs are placed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvx/format/page_objects.h"

namespace kvx {

inline constexpr size_t kMaxTextRecords = 10000;     // of one page; later records are ignored
inline constexpr int32_t kDroppedRecord = -30000;    // x1 of a dropped record
inline constexpr int32_t kHiddenGlyph = 30000;       // all four box values of a hidden glyph
inline constexpr int32_t kSourceGlyphFiles = 99999;  // glyphs from glyph image files
inline constexpr int32_t kSourceNoVisibilityTest = 99998;

inline constexpr uint32_t kStyleBold = 0x2000;
inline constexpr uint32_t kStyleItalic = 0x4000;
inline constexpr uint32_t kStyleThird = 0x8000;

// A character's box in page pixels; the file's values are kept as 16-bit
// numbers, held wider so that moving them cannot overflow.
struct TextGlyphBox {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool hidden() const { return x == kHiddenGlyph; }
  bool operator==(const TextGlyphBox&) const = default;
};

using FaceName = std::array<char, kFaceNameSize>;

// The face as text (up to its terminator).
inline std::string_view FaceText(const FaceName& face) {
  size_t n = 0;
  while (n < face.size() && face[n] != 0) ++n;
  return std::string_view(face.data(), n);
}
// A face name field: the first 31 bytes of the text, zero-filled.
FaceName MakeFaceName(std::string_view text);

// One text run of the page.
struct TextRecord {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // page pixels; x1 = kDroppedRecord: dropped
  uint8_t red = 0, green = 0, blue = 0;
  uint32_t style = 0;  // style word
  int32_t glyph_source = 0;
  FaceName face{};
  std::vector<uint16_t> codes;      // character codes
  std::vector<TextGlyphBox> boxes;  // one per code

  bool dropped() const { return x1 == kDroppedRecord; }
  void Drop() { x1 = kDroppedRecord; }
  size_t count() const { return codes.size(); }
  std::string_view face_text() const { return FaceText(face); }
  bool Tested() const {
    return glyph_source != kSourceGlyphFiles && glyph_source != kSourceNoVisibilityTest;
  }
};

using TextRecords = std::vector<TextRecord>;

// ---- Reading the text-record files ---------------------------------------

// Appends the records of a text-record file's bytes, as the spool format
// reads its lines (spool::ReadTextOutRecords), to the table, at most
// kMaxTextRecords in all. A record whose count word has bit 15 set gets its
// glyph indices replaced by the face's character codes.
void ParseTextRecords(std::span<const uint8_t> bytes, TextRecords& table);

// ---- The steps of the import -----------------------------------------------

// Drops every record whose box is not on the page (x2 and y2 may reach 20
// pixels beyond it).
void Drop_OffPage_Records(TextRecords& table, int32_t page_width, int32_t page_rows);

// Presentations: hides the glyphs of every tested record that no cell of the
// ownership grid (1000 x 1000 16-bit little-endian cells of `cell` pixels)
// shows to be that record's; a record with no visible glyph loses its spaces,
// full stops and commas too.
void TestGlyphVisibility(TextRecords& table, std::span<const uint8_t> grid, int cell);

// Whether grid cell value v belongs to the record numbered k (from 1).
bool CellBelongs(uint16_t v, size_t k);

// Removes the hidden glyphs of every tested record; records left without
// glyphs are dropped.
void RemoveHiddenGlyphs(TextRecords& table);

// A run printed in two bands, one copy just before a seam and one just
// after it, changes places with its copy. direction: 1 bands below each
// other (y compared), 2 side by side (x).
void RepairBandSeams(TextRecords& table, std::span<const int32_t> seams, int32_t direction);

struct TextPlacement {
  int32_t shift_x = 0, shift_y = 0;
  int32_t right = 0, bottom = 0;  // text extent
};
// Measures the glyphs of the records kept and moves them into positive
// coordinates.
TextPlacement ShiftTextLayer(TextRecords& table);

// Every visible glyph of the records kept becomes a record of its own.
// Returns the new count.
size_t Split_Into_Characters(TextRecords& table);

// Records a and b look alike: same count, box width and height, b's centre
// strictly inside a's box, the same first code.
bool RecordsLookAlike(const TextRecord& a, const TextRecord& b);
// The first other record that record r looks alike with (r as a), -1 when
// none.
int Find_Duplicate_Record(const TextRecords& table, size_t r);
// 1 when record j must come before record i.
int Comes_Before_Horizontal(const TextRecords& table, size_t i, size_t j);
int Comes_Before_Vertical(const TextRecords& table, size_t i, size_t j);
void Swap_Records(TextRecords& table, size_t i, size_t j);
// Lines top to bottom, each left to right; records with a duplicate (a
// shadow or bold overprint) keep their places.
void Sort_Reading_Order(TextRecords& table);
// Columns right to left, each top to bottom.
void Sort_Column_Order(TextRecords& table);

// ---- The import --------------------------------------------------------------

// Imports the current page's text layer into the writer state: text shift
// and extent, and the glyph elements. The paths are ANSI. Without a grid file
// the page gets no text layer; a missing text-record file reads as empty;
// the word-processor file is deleted once read. Always 1.
int Import_TextLayer(std::string_view text_path, std::string_view grid_path,
                     std::string_view words_text_path);

// The three files of page `page` of a spool folder: "kvx%04d.txt" and
// "kvx%04d.grd" in the folder, "hwp%04d.txt" in its sibling folder.
struct TextLayerPaths {
  std::string text, grid, words;
};
TextLayerPaths PageTextLayerPaths(std::string_view folder, int page);

// The path with the first three letters of its folder's last component
// replaced by "hnc" ("...\kvx_tmp\hwp0000.txt" -> "...\hnc_tmp\hwp0000.txt").
std::string SiblingFolderPath(std::string_view file_path);

// What the page's conversion runs after the encoder: the text layer of page
// `page` of the spool folder.
int ImportPageTextLayer(std::string_view folder, int page);

}  // namespace kvx
