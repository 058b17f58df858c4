/*
 * Turns a page's text records into glyph elements, drawing a glyph when the document first needs
 * it and reusing its code-table entry afterwards. Place_Page_Glyphs drives this: it looks a
 * character up, gets pixels from the font engine or a glyph file on a miss, and hands them to
 * Add_Glyph_Element, which packs the sheet, extends the tables and stores the element. Shelf,
 * sheet, tables and page starts are shared through SpoolWriter(), so pages have to be filled in
 * ascending order. A separate path maps a face's glyph indices back to character codes.
 */
#include "kvx/writer/glyph_sheet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvx/format/page_objects.h"
#include "kvx/util/text_raster.h"
#include "kvx/util/tiff.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"

namespace kvx {
namespace {

// One slot for each 16-bit value; it sizes both the character-to-glyph answer and the
// glyph-to-character map made from it.
constexpr size_t kMapEntries = 65536;
constexpr int32_t kBlankSide = 40;  // a space's canvas, and a glyph without ink
// Drawing surface for characters other than the space. Ink that falls outside it is cut off before
// cropping.
constexpr int32_t kCanvasWidth = 400;
constexpr int32_t kCanvasHeight = 360;
constexpr uint16_t kSpace = 32;
constexpr uint16_t kMiddleDot = 0xB7;
constexpr size_t kMaxCodes = 0x10000;        // code-table indices are 16-bit
constexpr size_t kMaxPalette = 0xFFFF;       // index 0xFFFF marks a hidden element
constexpr size_t kMaxPageElements = 0xFFFF;  // a page stores a 16-bit count

GlyphFontEngine* g_engine = nullptr;

bool IsQuote(uint16_t code) {
  return code == 34 || code == 39;
}

// Faces whose glyph indices the font engine cannot give: Hangul syllable
// code c is glyph offset + (c - 0xAC00).
struct BuiltInFace {
  // Kept in UTF-8 and converted before comparing, because face names arrive in the ANSI code page.
  const char* utf8_name;
  uint32_t offset;
};
constexpr BuiltInFace kBuiltInFaces[] = {
    {"HY\xEC\x9A\xB8\xEB\xA6\x89\xEB\x8F\x84M", 6256},                        // HY울릉도M
    {"\xED\x9C\xB4\xEB\xA8\xBC\xEC\x97\x91\xEC\x8A\xA4\xED\x8F\xAC", 17240},  // 휴먼엑스포
    {"\xED\x9C\xB4\xEB\xA8\xBC\xEB\xAA\xA8\xEC\x9D\x8CT", 97},                // 휴먼모음T
};

// The 2350 Hangul syllables of KS X 1001 (lead bytes 0xB0 to 0xC8, trail
// bytes 0xA1 to 0xFE), as Unicode codes.
const std::u16string& KsHangulSyllables() {
  // Built on first use and kept. 25 lead bytes times 94 trail bytes give the 2350 characters; if
  // code page 949 cannot be converted the string stays empty, and the built-in maps then add
  // nothing.
  static const std::u16string syllables = [] {
    std::string bytes;
    for (int lead = 0xB0; lead <= 0xC8; ++lead)
      for (int trail = 0xA1; trail <= 0xFE; ++trail) {
        bytes.push_back(static_cast<char>(lead));
        bytes.push_back(static_cast<char>(trail));
      }
    std::u16string wide;
    if (!platform::AnsiToWide(bytes, wide, 949)) wide.clear();
    return wide;
  }();
  return syllables;
}

// Fills the map by arithmetic for a face the engine gave no answer for. A face not in the table
// leaves the codes untouched, so its glyphs map to 0.
void FillBuiltInMap(std::string_view face, std::vector<uint16_t>& codes) {
  for (const BuiltInFace& f : kBuiltInFaces) {
    std::string name;
    if (!platform::Utf8ToAnsi(f.utf8_name, name) || name != face) continue;
    for (char16_t c : KsHangulSyllables()) {
      if (c < 0xAC00 || c > 0xD7A3) continue;
      // With offset 97, U+AC00 is glyph 97 and U+AC01 glyph 98. Syllables outside the 2350 get no
      // entry, although their glyph numbers are still counted in the offset.
      const size_t g = f.offset + (c - 0xAC00u);
      if (g < codes.size()) codes[g] = c;
    }
    return;
  }
}

// Compares the last four bytes without regard to ASCII case: "Arial BOLD" matches, "Arial Bold
// Italic" does not.
bool EndsInBold(std::string_view face) {
  if (face.size() < 4) return false;
  const std::string_view tail = face.substr(face.size() - 4);
  for (size_t i = 0; i < 4; ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "bold"[i]) return false;
  }
  return true;
}

// Style word of a glyph-file run: 1, 2, 3 stand for italic, bold, third.
uint32_t GlyphFileStyle(uint32_t style) {
  switch (style) {
    case 1:
      return kStyleItalic;
    case 2:
      return kStyleBold;
    case 3:
      return kStyleThird;
    default:
      return style;
  }
}

// The style number in a glyph image file's name.
int GlyphFileStyleNumber(uint32_t style) {
  // Undoes GlyphFileStyle for the file name: 2 became kStyleBold and becomes 2 again. Italic is
  // tested first, so a style with both bits gives 1.
  if (style & kStyleItalic) return 1;
  if (style & kStyleBold) return 2;
  if (style & kStyleThird) return 3;
  return 0;
}

// Has a real size because Pack_Glyph refuses an empty glyph; a character without ink still needs a
// sheet rectangle for its element to refer to.
GlyphBitmap BlankGlyph() {
  GlyphBitmap g;
  g.width = g.height = kBlankSide;
  g.rows.assign(static_cast<size_t>(kBlankSide) * kBlankSide, 0);
  return g;
}

// "<folder>\<face>_<code>_<style>.hft"; empty when the face would leave the
// folder.
std::string GlyphImagePath(std::string_view folder, std::string_view face, uint16_t code,
                           uint32_t style) {
  // The empty path makes ReadGlyphImage fail, and the caller then uses a blank glyph. Otherwise
  // face F, code 65 in bold gives "F_65_2.hft" in the folder.
  if (folder.empty() || face.find_first_of("\\/") != std::string_view::npos) return {};
  char tail[32];
  std::snprintf(tail, sizeof tail, "_%u_%d.hft", static_cast<unsigned>(code),
                GlyphFileStyleNumber(style));
  std::string path(folder);
  path += '\\';
  path += face;
  path += tail;
  return path;
}

// The system's font engine: fonts made as the text rasteriser makes them,
// glyph indices on the screen's context, characters drawn on a memory
// context compatible with the screen.
class SystemFontEngine : public GlyphFontEngine {
 public:
  void GlyphIndices(std::string_view face, int points, std::vector<int32_t>& index_of) override {
    // Everything starts as unanswered, so a missing context or font returns the same result as an
    // engine that fails for every character.
    index_of.assign(kMapEntries, -1);
    platform::Hdc dc = platform::GetScreenDC();
    if (!dc) return;
    const std::string name(face);
    platform::HFont font = Create_Render_Font(dc, name.c_str(), points, 0, 0);
    platform::HGdiObj old = font ? platform::SelectObject(dc, font) : nullptr;
    if (old) {
      for (uint32_t c = 0; c < kMapEntries; ++c) {
        const char16_t ch = static_cast<char16_t>(c);
        uint16_t glyph = 0;
        // The flag makes a character the face lacks come back as 0xFFFF instead of the face's
        // default glyph, which would otherwise look like a real match.
        if (platform::GetGlyphIndicesW(dc, &ch, 1, &glyph, platform::kGgiMarkNonexistingGlyphs) !=
            platform::kGdiError)
          index_of[c] = glyph;
      }
      platform::SelectObject(dc, old);
    }
    if (font) platform::DeleteObject(font);
    platform::ReleaseScreenDC(dc);
  }

  bool DrawCharacter(uint16_t code, std::string_view face, int points, uint32_t style,
                     MonoCanvas& canvas) override {
    platform::Hdc dc = platform::CreateCompatibleDC(nullptr);
    if (!dc) return false;
    const std::string name(face);
    platform::HFont font = Create_Render_Font(dc, name.c_str(), points, style, 0);
    // Filled with ones because a set bit is background, as on the canvas; the text then leaves
    // clear bits as ink.
    platform::HBitmap bitmap = Create_Mono_Bitmap(canvas.width, canvas.height, 0xFF);
    platform::HGdiObj old_font = font ? platform::SelectObject(dc, font) : nullptr;
    platform::HGdiObj old_bitmap = bitmap ? platform::SelectObject(dc, bitmap) : nullptr;
    bool drawn = false;
    if (old_font && old_bitmap) {
      const char16_t ch = static_cast<char16_t>(code);
      // The bitmap's rows are packed as the canvas's.
      drawn = platform::TextOutW(dc, 0, 0, &ch, 1) &&
              platform::GetBitmapBits(bitmap, canvas.bits.size(), canvas.bits.data()) ==
                  canvas.bits.size();
      // A failed draw or a short read may leave part of the canvas changed; restoring the
      // background keeps that from being cropped as ink.
      if (!drawn) std::fill(canvas.bits.begin(), canvas.bits.end(), 0xFF);
    }
    // The old objects go back first, since GDI does not properly delete a font or bitmap that is
    // still selected into a context.
    if (old_bitmap) platform::SelectObject(dc, old_bitmap);
    if (old_font) platform::SelectObject(dc, old_font);
    if (bitmap) platform::DeleteObject(bitmap);
    if (font) platform::DeleteObject(font);
    platform::DeleteDC(dc);
    return drawn;
  }
};

}  // namespace

MonoCanvas::MonoCanvas(int32_t w, int32_t h)
    : width(w), height(h), stride((static_cast<size_t>(w) + 7) / 8) {
  bits.assign(stride * static_cast<size_t>(h), 0xFF);
}

GlyphFontEngine& CurrentGlyphFontEngine() {
  static SystemFontEngine system_engine;
  return g_engine ? *g_engine : system_engine;
}

// The pointer is kept, not owned: the engine has to outlive its use or be replaced with nullptr
// before it is destroyed.
void SetGlyphFontEngine(GlyphFontEngine* engine) {
  g_engine = engine;
}

// Returns a position in the list, valid until a later call drops the first map to make room, which
// moves the others down by one. Faces are compared in their stored form, so a name that
// MakeFaceName alters still finds its own map.
int Map_Glyph_Indices(std::string_view face_name) {
  SpoolWriterState& s = SpoolWriter();
  const FaceName stored = MakeFaceName(face_name);
  const std::string_view face = FaceText(stored);
  for (size_t i = 0; i < s.glyph_maps.size(); ++i)
    if (FaceText(s.glyph_maps[i].face) == face) return static_cast<int>(i);

  GlyphIndexMap map;
  map.face = stored;
  map.codes.assign(kMapEntries, 0);
  std::vector<int32_t> index_of;
  CurrentGlyphFontEngine().GlyphIndices(face, kGlyphIndexMapPoints, index_of);
  bool answered = false;
  for (size_t c = 0; c < std::min(index_of.size(), kMapEntries); ++c) {
    if (index_of[c] < 0) continue;
    answered = true;
    // Characters run upwards, so when several share a glyph the highest code stays: if 32 and 160
    // both give glyph 3, glyph 3 maps to 160. Missing characters all land in slot 0xFFFF.
    map.codes[static_cast<uint32_t>(index_of[c]) & 0xFFFF] = static_cast<uint16_t>(c);
  }
  if (!answered) FillBuiltInMap(face, map.codes);

  // The oldest face makes room; it is made again if it is met again.
  if (s.glyph_maps.size() >= kMaxGlyphIndexMaps) s.glyph_maps.erase(s.glyph_maps.begin());
  s.glyph_maps.push_back(std::move(map));
  return static_cast<int>(s.glyph_maps.size() - 1);
}

// Gives 0 for an unknown map, for an index past the table and for a glyph that no character
// reached.
uint16_t MappedGlyphCode(int map, uint16_t glyph) {
  const SpoolWriterState& s = SpoolWriter();
  if (map < 0 || static_cast<size_t>(map) >= s.glyph_maps.size()) return 0;
  const std::vector<uint16_t>& codes = s.glyph_maps[map].codes;
  return glyph < codes.size() ? codes[glyph] : 0;
}

// Reduces the style bits to what the code table compares. Italic wins over bold, so a bold italic
// character shares entries with an italic one.
uint8_t StyleByte(uint32_t style) {
  if (style & kStyleItalic) return 1;
  if (style & kStyleBold) return 4;
  if (style & kStyleThird) return 5;
  return 0;
}

int Find_Glyph_Code(uint16_t code, std::string_view face, uint32_t style, int32_t source) {
  // Quotes are stored under the quote face, so the search has to use it too; glyph files keep a
  // quote in their own face.
  if (IsQuote(code) && source != kSourceGlyphFiles) face = kQuoteFace;
  const FaceName wanted = MakeFaceName(face);
  const std::string_view f = FaceText(wanted);
  const uint8_t sb = StyleByte(style);
  const std::vector<GlyphCode>& codes = SpoolWriter().codes;
  for (size_t i = 0; i < codes.size(); ++i) {
    const GlyphCode& e = codes[i];
    if (e.code != code) continue;
    // A middle dot already stored in another style is reused whatever its face; one in the same
    // style goes on to the face test below.
    if (e.style != sb && code == kMiddleDot) return static_cast<int>(i);
    // A space has no ink, so one entry per style serves every face.
    if (e.style == sb && (code == kSpace || FaceText(e.face) == f)) return static_cast<int>(i);
  }
  return -1;
}

GlyphBitmap Rasterise_Glyph(uint16_t code, std::string_view face, int points, uint32_t style) {
  const bool space = code == kSpace;
  MonoCanvas canvas(space ? kBlankSide : kCanvasWidth, space ? kBlankSide : kCanvasHeight);
  CurrentGlyphFontEngine().DrawCharacter(code, face, points, style, canvas);

  // Ink bits of each row (set = ink), padding past the width cleared, OR-ed
  // over the rows that hold ink.
  const size_t stride = canvas.stride;
  // Keeps the pixels that belong to the canvas in a row's last byte: a width of 13 leaves 5 bits,
  // mask 0xF8; a multiple of 8 leaves the whole byte.
  const uint8_t last_mask =
      canvas.width % 8 ? static_cast<uint8_t>(0xFF << (8 - canvas.width % 8)) : 0xFF;
  // Collecting the rows into one lets the left and right edges be found in a single pass over the
  // width, while y1 and y2 come from the rows themselves.
  std::vector<uint8_t> columns(stride, 0);
  int32_t y1 = -1, y2 = -1;
  for (int32_t y = 0; y < canvas.height; ++y) {
    const uint8_t* row = canvas.bits.data() + static_cast<size_t>(y) * stride;
    uint8_t any = 0;
    for (size_t i = 0; i < stride; ++i) {
      const uint8_t inkbits = static_cast<uint8_t>(~row[i] & (i + 1 == stride ? last_mask : 0xFF));
      columns[i] |= inkbits;
      any |= inkbits;
    }
    if (!any) continue;
    if (y1 < 0) y1 = y;
    y2 = y;
  }
  int32_t x1 = -1, x2 = -1;
  for (int32_t x = 0; x < canvas.width; ++x)
    if (columns[x / 8] & (0x80 >> (x % 8))) {
      if (x1 < 0) x1 = x;
      x2 = x;
    }
  if (x2 < 0) return BlankGlyph();

  GlyphBitmap g;
  // Both edges are inclusive: ink from column 12 to 30 is 19 wide.
  g.width = x2 - x1 + 1;
  g.height = y2 - y1 + 1;
  g.rows.resize(static_cast<size_t>(g.width) * g.height);
  for (int32_t y = 0; y < g.height; ++y)
    for (int32_t x = 0; x < g.width; ++x)
      g.rows[static_cast<size_t>(y) * g.width + x] = canvas.ink(x1 + x, y1 + y) ? 1 : 0;
  return g;
}

bool ReadGlyphImage(std::string_view path, GlyphBitmap& out) {
  if (path.empty()) return false;
  std::vector<uint8_t> pixels;
  uint32_t w = 0, h = 0;
  const std::string p(path);
  // A missing file is common enough not to go through the TIFF library's
  // error output.
  if (!platform::FileExists(platform::AnsiPathToOs(p))) return false;
  if (!Read_TiffPageRows(p.c_str(), pixels, w, h)) return false;
  // The height is held to the sheet width as well, which bounds the memory one image can claim.
  // The pixel count is checked because the copy below reads w * h bytes.
  if (w == 0 || h == 0 || w > static_cast<uint32_t>(kGlyphSheetWidth) ||
      h > static_cast<uint32_t>(kGlyphSheetWidth) || pixels.size() < uint64_t{w} * h)
    return false;
  out.width = static_cast<int32_t>(w);
  out.height = static_cast<int32_t>(h);
  out.rows.resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < out.rows.size(); ++i) out.rows[i] = pixels[i] ? 1 : 0;
  return true;
}

bool Pack_Glyph(const GlyphBitmap& glyph, SheetRect& rect) {
  SpoolWriterState& s = SpoolWriter();
  const int32_t w = glyph.width, h = glyph.height;
  if (w <= 0 || h <= 0 || w > kGlyphSheetWidth ||
      glyph.rows.size() < static_cast<size_t>(w) * static_cast<size_t>(h))
    return false;
  // The new shelf is worked out in locals and stored after the last check, so a refused glyph
  // leaves the sheet and the shelf as they were.
  int32_t x, top, shelf_height;
  // With the shelf end at 1995 and shelf_x at 1900, a width of 94 fits and 95 starts a new shelf.
  // A glyph 1995 to 2000 wide fits no current shelf and always opens one.
  if (s.shelf_x + w < kShelfEnd) {
    x = s.shelf_x;
    top = s.shelf_top;
    shelf_height = std::max(s.shelf_height, h);
  } else {
    x = 0;
    top = s.shelf_top + s.shelf_height;
    shelf_height = h;
  }
  // Sheet rectangles are 16-bit.
  if (int64_t{top} + h - 1 > 0xFFFF) return false;
  s.shelf_top = top;
  s.shelf_height = shelf_height;
  // Rows are stored top to bottom at a fixed width, so growing at the end keeps the glyphs already
  // packed in place.
  if (top + h > s.glyph_sheet_rows) {
    s.glyph_sheet_rows = top + h;
    s.glyph_sheet.resize(static_cast<size_t>(s.glyph_sheet_rows) * kGlyphSheetWidth, 0);
  }
  for (int32_t r = 0; r < h; ++r)
    std::memcpy(s.glyph_sheet.data() + static_cast<size_t>(top + r) * kGlyphSheetWidth + x,
                glyph.rows.data() + static_cast<size_t>(r) * w, static_cast<size_t>(w));
  // Corners are inclusive, hence the - 1: 19 pixels at x = 100 span 100 to 118.
  rect = {static_cast<uint16_t>(x), static_cast<uint16_t>(top), static_cast<uint16_t>(x + w - 1),
          static_cast<uint16_t>(top + h - 1)};
  s.shelf_x = x + w;
  return true;
}

int32_t GlyphSheetRowsInUse() {
  const SpoolWriterState& s = SpoolWriter();
  return s.shelf_top + s.shelf_height;
}

// Drops the unused rows at the bottom. Packing can go on afterwards, since Pack_Glyph grows the
// sheet again from the new row count.
void TrimGlyphSheet() {
  SpoolWriterState& s = SpoolWriter();
  const int32_t rows = std::min(GlyphSheetRowsInUse(), s.glyph_sheet_rows);
  s.glyph_sheet.resize(static_cast<size_t>(rows) * kGlyphSheetWidth);
  s.glyph_sheet.shrink_to_fit();
  s.glyph_sheet_rows = rows;
}

// Neither looks for a duplicate nor checks the table's limit; Add_Glyph_Element does the latter
// before it calls this. Face and style are stored in the form Find_Glyph_Code compares.
int Add_Glyph_Code(const SheetRect& rect, uint16_t code, std::string_view face, uint32_t style) {
  GlyphCode e;
  e.x1 = rect.x1;
  e.y1 = rect.y1;
  e.x2 = rect.x2;
  e.y2 = rect.y2;
  e.code = code;
  e.face = MakeFaceName(face);
  e.style = StyleByte(style);
  std::vector<GlyphCode>& codes = SpoolWriter().codes;
  codes.push_back(e);
  return static_cast<int>(codes.size() - 1);
}

int Find_Palette_Colour(uint8_t red, uint8_t green, uint8_t blue) {
  std::vector<Colour3>& palette = SpoolWriter().palette;
  const Colour3 want = {red, green, blue};
  auto distance = [&want](const Colour3& c, int i) { return std::abs(c[i] - want[i]); };
  for (size_t i = 0; i < palette.size(); ++i) {
    const Colour3& c = palette[i];
    // Differences up to 2 count as equal: beside a stored (10, 10, 10), (12, 8, 10) reuses it and
    // (13, 10, 10) becomes a new entry. The first match is taken, even if a later one is nearer.
    if (distance(c, 0) < 3 && distance(c, 1) < 3 && distance(c, 2) < 3) return static_cast<int>(i);
  }
  if (palette.size() < kMaxPalette) {
    palette.push_back(want);
    return static_cast<int>(palette.size() - 1);
  }
  // A full palette gives the nearest colour it holds.
  size_t best = 0;
  int best_d = 1 << 30;
  for (size_t i = 0; i < palette.size(); ++i) {
    const int d = distance(palette[i], 0) + distance(palette[i], 1) + distance(palette[i], 2);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return static_cast<int>(best);
}

// Tests everything that can fail before it stores the element, so a return of 0 leaves no element
// behind.
int Add_Glyph_Element(int page, int index, const GlyphBitmap& glyph, uint8_t red, uint8_t green,
                      uint8_t blue, int32_t x, int32_t y, uint16_t code, std::string_view face,
                      uint16_t run_flags, int32_t box_width, int32_t box_height, uint32_t style) {
  SpoolWriterState& s = SpoolWriter();
  if (!s.page_in_range(page) || s.glyph_index.size() <= static_cast<size_t>(page) + 1) return 0;
  if (x < 0 || x > kPositionMask || y < 0 || y > 0xFFFF) return 0;
  // Elements are appended, so the page's share runs from its start to the end of the list; this
  // holds as long as no later page has elements.
  const size_t first = std::min<size_t>(s.glyph_index[page], s.glyphs.size());
  if (s.glyphs.size() - first >= kMaxPageElements) return 0;

  // The first element of a document sets up an empty sheet and resets the shelf, discarding
  // whatever the sheet held.
  if (s.glyphs.empty()) {
    s.glyph_sheet.assign(static_cast<size_t>(kGlyphSheetStartRows) * kGlyphSheetWidth, 0);
    s.glyph_sheet_rows = kGlyphSheetStartRows;
    s.shelf_x = s.shelf_top = s.shelf_height = 0;
  }
  if (index < 0) {
    SheetRect rect;
    // The table is checked before packing, so a full table does not use up sheet space.
    if (s.codes.size() >= kMaxCodes || !Pack_Glyph(glyph, rect)) return 0;
    index = Add_Glyph_Code(rect, code, face, style);
  } else if (static_cast<size_t>(index) >= s.codes.size()) {
    return 0;
  }

  SpoolGlyphElement e;
  // x shares its 16 bits with the run flags; the range test above keeps it within kPositionMask,
  // clear of them.
  e.x = static_cast<uint16_t>(x | run_flags);
  e.y = static_cast<uint16_t>(y);
  e.code_index = static_cast<uint16_t>(index);
  e.colour_index = static_cast<uint16_t>(Find_Palette_Colour(red, green, blue));
  e.width = static_cast<uint16_t>(box_width);
  e.height = static_cast<uint16_t>(box_height);
  s.glyphs.push_back(e);
  // Later pages now start after this element: if page 2 starts at 120 and gets three, the entries
  // from page 3 on read 123.
  for (size_t p = static_cast<size_t>(page) + 1; p < s.glyph_index.size(); ++p)
    s.glyph_index[p] = static_cast<uint32_t>(s.glyphs.size());
  s.glyph_box.Widen(x, y, x + box_width - 1, y + box_height - 1);
  return 1;
}

int Place_Page_Glyphs(TextRecords& table, std::string_view sibling_folder) {
  SpoolWriterState& s = SpoolWriter();
  const int page = s.page_counter;
  for (TextRecord& rec : table) {
    if (rec.dropped()) continue;
    const std::string_view face = rec.face_text();
    // A face that is bold by name is not made bold again. This comes before the glyph-file
    // conversion on purpose: there bold is still the number 2, not the flag, so it survives and
    // the file name keeps its style.
    if ((rec.style & kStyleBold) && EndsInBold(face)) rec.style &= ~kStyleBold;
    const bool from_files = rec.glyph_source == kSourceGlyphFiles;
    if (from_files) rec.style = GlyphFileStyle(rec.style);

    // Characters below 32, and positions an element cannot hold, take no
    // part in the run.
    auto placeable = [&rec](size_t g) {
      const TextGlyphBox& b = rec.boxes[g];
      return rec.codes[g] >= kSpace && b.x >= 0 && b.x <= kPositionMask && b.y >= 0 &&
             b.y <= 0xFFFF;
    };
    // Counted ahead because the run's end flag belongs to the last placeable character, which need
    // not be the record's last one.
    size_t n = 0;
    for (size_t g = 0; g < rec.count(); ++g) n += placeable(g);

    size_t k = 0;
    for (size_t g = 0; g < rec.count(); ++g) {
      if (!placeable(g)) continue;
      ++k;
      // For A, a control character, B: n is 2, A gets the start flag, B the end flag, and the
      // control character is passed over. A lone character gets both.
      const uint16_t flags = n == 1   ? (kRunStart | kRunEnd)
                             : k == 1 ? kRunStart
                             : k == n ? kRunEnd
                                      : 0;
      const uint16_t code = rec.codes[g];
      const TextGlyphBox& b = rec.boxes[g];
      const std::string_view used_face = IsQuote(code) && !from_files ? kQuoteFace : face;
      // Takes the record's own face, as the search swaps in the quote face itself; drawing and
      // storing need used_face so that the new entry is found next time.
      const int index = Find_Glyph_Code(code, face, rec.style, rec.glyph_source);
      GlyphBitmap glyph;
      if (index < 0) {
        if (from_files) {
          // A glyph image that cannot be read leaves a blank glyph, so the
          // character still takes its place in the text.
          if (!ReadGlyphImage(GlyphImagePath(sibling_folder, face, code, rec.style), glyph))
            glyph = BlankGlyph();
        } else {
          // Drawn at the document's preset size, not the record's; one drawing serves every text
          // size, and the element's box carries the size on the page.
          glyph = Rasterise_Glyph(code, used_face, s.presets.glyph_points, rec.style);
        }
      }
      // The result is not checked: a character that cannot be stored is left out and the page goes
      // on with the next.
      Add_Glyph_Element(page, index, glyph, rec.red, rec.green, rec.blue, b.x, b.y, code, used_face,
                        flags, b.width, b.height, rec.style);
    }
  }
  return 1;
}

}  // namespace kvx
