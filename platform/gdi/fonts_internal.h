// Fonts behind the font handles: faces found by fontconfig, glyphs drawn by
// FreeType.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi.h"

namespace platform::gdi_internal {

struct FaceEntry;  // one opened face file (fonts.cpp)

// A face used at the font's size.
struct FaceUse {
  FaceEntry* face = nullptr;
  bool synth_bold = false;
  bool synth_italic = false;
};

struct Font {
  LogFont request;        // as asked, face in the system code page
  std::string face_utf8;  // the face asked for
  int ppem = 12;
  bool bold = false;
  bool italic = false;
  bool mono_quality = false;
  double angle = 0;  // radians, counter-clockwise
  FaceUse primary;
  std::string family;  // of the primary face
  int ascent = 0;
  int descent = 0;
  int ave_char_width = 0;
  std::unordered_map<char32_t, FaceUse> fallback;  // faces found for missing characters
  std::map<FaceEntry*, void*> sizes;               // FT_Size per face used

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
// total advance. `dx` (may be null) overrides the advances.
int32_t LayoutText(Font& font, const std::u32string& chars, bool glyph_indices, const int32_t* dx,
                   std::vector<PlacedGlyph>& out);

// Draws laid-out glyphs with the cell's top-left corner at device (x, y).
// With a cover mark nothing is painted: the surface's cover cells under the
// glyphs' (bi-level) ink take the mark.
struct Dc;
void DrawGlyphs(Dc& dc, Font& font, const std::vector<PlacedGlyph>& glyphs, int32_t x, int32_t y,
                const Rect& clip, uint16_t cover_mark = 0);

// UTF-16 to code points (a lone surrogate stays a code point of its own).
std::u32string ToCodePoints(const char16_t* text, size_t count);

}  // namespace platform::gdi_internal
