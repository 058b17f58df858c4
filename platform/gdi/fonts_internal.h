// Fonts behind the font handles: faces found by fontconfig, glyphs drawn by
// FreeType.
#pragma once

#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi.h"

namespace platform::gdi_internal {

struct FaceEntry;  // one opened face file (fonts.cpp)

// A face of the declared font set (font_set.cpp).
struct SetFace {
  std::string file;
  int index = 0;
  std::string family;             // its first family name
  std::vector<std::string> keys;  // FaceKey of each of its family names
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
  int width = FC_WIDTH_NORMAL;
};

// A face name as matching compares it: a leading "@" dropped, blanks,
// hyphens and underscores left out, ASCII letters in lower case.
std::string FaceKey(std::string_view name);

// The process's fontconfig configuration of the declared set, made the
// current one on first use; null when fontconfig fails.
FcConfig* DeclaredFonts();
// Its faces, ordered by file; empty when it holds none.
const std::vector<SetFace>& DeclaredFaces();

// What a face name stands for in the declared set: a family of the set, an
// explicit substitute (Windows, PostScript, TeX and Korean faces), else the
// serif, sans or mono face of the name's class (the Korean ones with
// `korean`); an empty name is the default face.
struct FaceChoice {
  const SetFace* face = nullptr;  // null when the set holds no face
  std::string family;             // key of the family chosen
  bool bold = false;              // as asked, or as the name implies
  bool italic = false;
  bool installed = false;  // a face of the set or one of its substitutes
};
FaceChoice ChooseFace(const std::string& face_utf8, bool bold, bool italic, bool korean);

// A face used at the font's size.
struct FaceUse {
  FaceEntry* face = nullptr;
  bool synth_bold = false;
  bool synth_italic = false;
};

// A glyph as a font renders it bi-level upright at a whole-pixel origin
// (the same bits wherever it is drawn), with its advance.
struct MonoGlyph {
  bool rendered = false;  // false: no outline to render
  int32_t left = 0;       // of the bitmap's top-left pixel from the origin
  int32_t top = 0;        // rows above the baseline
  uint32_t width = 0;
  uint32_t rows = 0;
  uint32_t pitch = 0;
  std::vector<uint8_t> bits;  // rows of pitch bytes, most significant bit first
};

struct Font {
  LogFont request;        // as asked, face in the system code page
  std::string face_utf8;  // the face asked for
  int ppem = 12;
  bool bold = false;
  bool italic = false;
  bool mono_quality = false;
  bool installed = false;  // the face asked for is one the machine has
  double angle = 0;        // radians, counter-clockwise
  FaceUse primary;
  std::string family;  // of the primary face
  int ascent = 0;
  int descent = 0;
  int ave_char_width = 0;
  std::unordered_map<char32_t, FaceUse> fallback;  // faces found for missing characters
  std::map<FaceEntry*, void*> sizes;               // FT_Size per face used
  // Glyphs loaded once for the font's life: advances, and the bi-level
  // renderings of an upright font, by face and glyph index.
  std::map<std::pair<FaceEntry*, uint32_t>, int32_t> advances;
  std::map<std::pair<FaceEntry*, uint32_t>, MonoGlyph> mono_glyphs;

  ~Font();
};

std::shared_ptr<Font> NewFont(const LogFont& request, const std::string& face_utf8);

// One glyph laid out on the baseline.
struct PlacedGlyph {
  FaceUse use;
  uint32_t glyph = 0;
  int32_t pen = 0;  // offset along the baseline, pixels
};

// Lays out characters (or glyph indices of the primary face); returns the
// total advance. `dx` (may be null) overrides the advances, and the glyphs
// are then not loaded.
int32_t LayoutText(Font& font, const std::u32string& chars, bool glyph_indices, const int32_t* dx,
                   std::vector<PlacedGlyph>& out);

// Draws laid-out glyphs with the cell's top-left corner at device (x, y).
// With a cover mark nothing is painted: the surface's cover cells under the
// glyphs' (bi-level) ink take the mark.
struct Dc;
void DrawGlyphs(Dc& dc, Font& font, const std::vector<PlacedGlyph>& glyphs, int32_t x, int32_t y,
                const Rect& clip, uint16_t cover_mark = 0);

// The box of each glyph's ink as drawn bi-level at its place (device
// pixels, right and bottom exclusive); an empty box for a glyph without
// ink.
std::vector<Rect> GlyphInkBoxes(Font& font, const std::vector<PlacedGlyph>& glyphs, int32_t x,
                                int32_t y);

// UTF-16 to code points (a lone surrogate stays a code point of its own).
std::u32string ToCodePoints(const char16_t* text, size_t count);

}  // namespace platform::gdi_internal
