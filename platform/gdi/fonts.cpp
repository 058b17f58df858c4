// Fonts and text: faces matched by fontconfig, glyphs loaded and rendered by
// FreeType, laid out with whole-pixel advances as the system's font engine
// does.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <new>

#include "platform/base/text.h"
#include "platform/gdi/fonts_internal.h"
#include "platform/gdi/gdi_internal.h"

namespace platform {

using namespace gdi_internal;

namespace gdi_internal {

// One opened font file face, shared by the fonts that match it or fall back to it. FreeType keeps
// the active size and the glyph slot inside the face, so a font must activate its own size before
// loading and finish with the slot before another load.
struct FaceEntry {
  FT_Face face = nullptr;
  std::string family;
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
};

namespace {

// A face name's face, with the styles the name implies.
struct Match {
  FaceEntry* face = nullptr;
  bool bold = false;
  bool italic = false;
  // False when another face merely stands in for the name asked for. GetGlyphIndicesW then refuses
  // to answer, although text still draws.
  bool installed = false;
};

// Largest character height a font is made with.
constexpr int kMaxPpem = 4096;
// Used when the request gives height 0, or a positive height while the face reports no usable
// ascent plus descent.
constexpr int kDefaultPpem = 12;

// Process-wide caches. FaceEntry pointers in the two lookup maps, and in the fonts, point into
// `faces`, whose entries are not removed here, so those pointers stay valid.
struct Engine {
  FT_Library library = nullptr;
  std::map<std::string, std::unique_ptr<FaceEntry>> faces;  // by file and index
  std::map<std::string, Match> matches;                     // by request key
  // Keyed by style bits and character. A null value records that no face has the character, which
  // spares a second search.
  std::map<std::pair<int, char32_t>, FaceEntry*> fallback_chars;
};

Engine& E() {
  static Engine* engine = [] {
    auto* e = new Engine;  // lives for the whole process
    // A null library makes OpenFace fail, so font creation then returns null instead of calling
    // into FreeType.
    if (FT_Init_FreeType(&e->library) != 0) e->library = nullptr;
    return e;
  }();
  return *engine;
}

// Opens a face once per file and index. On a repeated key the stored entry comes back as first
// made, and the family, weight and slant passed in are ignored. A failure returns null and is not
// remembered.
FaceEntry* OpenFace(const std::string& file, int index, const std::string& family, int weight,
                    int slant) {
  Engine& e = E();
  std::string key = file + "#" + std::to_string(index);
  auto it = e.faces.find(key);
  if (it != e.faces.end()) return it->second.get();
  FT_Face face = nullptr;
  if (!e.library || FT_New_Face(e.library, file.c_str(), index, &face) != 0) return nullptr;
  // Sizing, synthetic styles, rotation and rendering here all work on outlines, so a face with
  // bitmaps alone is turned away.
  if (!(face->face_flags & FT_FACE_FLAG_SCALABLE)) {
    FT_Done_Face(face);
    return nullptr;
  }
  // Lets FT_Get_Char_Index take Unicode code points, which is how the layout and fallback code
  // calls it.
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  auto entry = std::make_unique<FaceEntry>();
  entry->face = face;
  entry->family = family;
  entry->weight = weight;
  entry->slant = slant;
  // Taken before the entry moves into the map. Moving a unique_ptr leaves the object at the same
  // address, so the pointer remains good.
  FaceEntry* raw = entry.get();
  e.faces.emplace(key, std::move(entry));
  return raw;
}

const char* LangForCharset(uint8_t charset) {
  switch (charset) {
    case kHangulCharset:
      return "ko";
    case kThaiCharset:
      return "th";
    case 128:
      return "ja";
    case 134:
      return "zh-cn";
    case 136:
      return "zh-tw";
    // The default charset follows the system language, so the same request can match a different
    // face on a Korean system.
    case kDefaultCharset:
      if (SystemLangId() == kLangKorean) return "ko";
      if (SystemLangId() == kLangThai) return "th";
      return nullptr;
    default:
      return nullptr;
  }
}

FaceEntry* OpenSetFace(const SetFace& f) {
  return OpenFace(f.file, f.index, f.family, f.weight, f.slant);
}

// Resolves a face name through ChooseFace and remembers the answer, a null face included. The
// charset matters here just by whether it means Korean, so that is all of it that enters the key:
// "Sans" in bold with a Korean charset gives "Sans|b|ko".
Match MatchFace(const std::string& face, bool bold, bool italic, uint8_t charset) {
  Engine& e = E();
  const char* lang = LangForCharset(charset);
  const bool korean = lang && std::strcmp(lang, "ko") == 0;
  const std::string key =
      face + "|" + (bold ? "b" : "") + (italic ? "i" : "") + (korean ? "|ko" : "");
  auto it = e.matches.find(key);
  if (it != e.matches.end()) return it->second;
  Match m;
  const FaceChoice c = ChooseFace(face, bold, italic, korean);
  if (c.face) {
    m.face = OpenSetFace(*c.face);
    m.bold = c.bold;
    m.italic = c.italic;
    m.installed = c.installed;
  }
  e.matches.emplace(key, m);
  return m;
}

// A face that has the character, for characters the font's face lacks:
// the default face, the Korean one, then every face of the set in turn.
FaceEntry* FallbackFace(bool bold, bool italic, char32_t c) {
  Engine& e = E();
  // Gives 0 to 3: bold is bit 0, italic bit 1, so bold italic is 3.
  int style = (bold ? 1 : 0) | (italic ? 2 : 0);
  auto hit = e.fallback_chars.find({style, c});
  if (hit != e.fallback_chars.end()) return hit->second;
  FaceEntry* found = nullptr;
  // Glyph index 0 is FreeType's answer for a character the face lacks. The null test covers set
  // faces that failed to open.
  auto has = [c](FaceEntry* f) { return f && FT_Get_Char_Index(f->face, c) != 0; };
  for (bool korean : {false, true}) {
    const FaceChoice first = ChooseFace(std::string(), bold, italic, korean);
    if (first.face && has(OpenSetFace(*first.face))) {
      // Opening the same set face again is a map lookup, as `has` has just succeeded with it.
      found = OpenSetFace(*first.face);
      break;
    }
  }
  // This pass ignores weight and slant: the first face in the set's order that has the character
  // wins, and UseOf later adds what style is missing.
  for (size_t i = 0; !found && i < DeclaredFaces().size(); ++i) {
    FaceEntry* f = OpenSetFace(DeclaredFaces()[i]);
    if (has(f)) found = f;
  }
  e.fallback_chars.emplace(std::make_pair(style, c), found);
  return found;
}

// Decides which styles must be synthesised: bold for a face lighter than demibold, slant for a
// roman one. A face that already has the style is left alone, so it is not applied twice. The face
// must not be null.
FaceUse UseOf(FaceEntry* face, bool bold, bool italic) {
  FaceUse u;
  u.face = face;
  u.synth_bold = bold && face->weight < FC_WEIGHT_DEMIBOLD;
  u.synth_italic = italic && face->slant == FC_SLANT_ROMAN;
  return u;
}

// Makes the font's size of the face the active one.
bool ActivateSize(Font& font, FaceEntry* face) {
  // Fonts of different heights share one FT_Face, so each font holds its own FT_Size per face. The
  // first use creates it and later uses switch to it.
  auto it = font.sizes.find(face);
  if (it == font.sizes.end()) {
    FT_Size size = nullptr;
    if (FT_New_Size(face->face, &size) != 0) return false;
    // FT_Set_Pixel_Sizes changes the face's active size, so the new one has to be active first, or
    // another font's size would be overwritten.
    FT_Activate_Size(size);
    if (FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(font.ppem)) != 0) {
      FT_Done_Size(size);
      return false;
    }
    font.sizes.emplace(face, size);
    return true;
  }
  return FT_Activate_Size(static_cast<FT_Size>(it->second)) == 0;
}

// Extra stem width in 26.6 units, 64 to the pixel: a 24th of the em but at least one pixel. A ppem
// of 12 gives 32, raised to 64; a ppem of 48 gives 128, two pixels.
int32_t BoldStrength(const Font& font) {
  return std::max(64, font.ppem * 64 / 24);
}

// Loads a glyph hinted at the font's size, applies the synthetic styles;
// leaves the outline in the face's slot. Returns the advance in pixels, or
// -1 when the glyph cannot be loaded.
int32_t LoadGlyph(Font& font, const FaceUse& use, uint32_t glyph) {
  if (!use.face || !ActivateSize(font, use.face)) return -1;
  FT_Face face = use.face->face;
  // Embedded bitmaps are refused because the styles and rotation applied afterwards need an
  // outline.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) return -1;
  FT_GlyphSlot slot = face->glyph;
  // Rounds 26.6 units to the nearest whole pixel: 480, or 7.5 pixels, becomes 512 >> 6 = 8.
  int32_t advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return advance;
  if (use.synth_bold) {
    int32_t s = BoldStrength(font);
    FT_Outline_EmboldenXY(&slot->outline, s, 0);
    FT_Outline_Translate(&slot->outline, s / 2, 0);
    // The advance widens with the emboldened outline, rounded the same way: at ppem 36 the
    // strength is 96 and adds 2 pixels. The slant below leaves the advance as it is.
    advance += (s + 32) >> 6;
  }
  if (use.synth_italic) {
    FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};  // x += 0.2 y
    FT_Outline_Transform(&slot->outline, &shear);
  }
  return advance;
}

// The glyph's advance in pixels, 0 when it cannot be loaded.
int32_t Advance(Font& font, const FaceUse& use, uint32_t glyph) {
  // Face and glyph are enough of a key because UseOf gives a face the same synthetic styles
  // throughout one font. A glyph that fails to load is stored as 0 and not tried again.
  auto [it, fresh] = font.advances.try_emplace({use.face, glyph}, 0);
  if (fresh) it->second = std::max(0, LoadGlyph(font, use, glyph));
  return it->second;
}

}  // namespace

Font::~Font() {
  // FT_Done_Size needs the owning face still open, which holds because the engine and its faces
  // are never destroyed.
  for (auto& [face, size] : sizes) FT_Done_Size(static_cast<FT_Size>(size));
}

// Builds a font in dependent order: face match, pixel size from the request's height, then metrics
// scaled from that size. Returns null if no face matches or the size cannot be set. It does not
// take the lock itself.
std::shared_ptr<Font> NewFont(const LogFont& request, const std::string& face_utf8) {
  std::shared_ptr<Font> font;
  try {
    font = std::make_shared<Font>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  font->request = request;
  font->face_utf8 = face_utf8;
  font->mono_quality = request.quality == kNonAntialiasedQuality;
  // Escapement is in tenths of a degree and the remainder keeps its sign: 900 and 4500 both give a
  // quarter turn counter-clockwise, -900 a quarter turn clockwise.
  font->angle = (request.escapement % 3600) / 10.0 * M_PI / 180.0;
  const Match match =
      MatchFace(face_utf8, request.weight >= 550, request.italic != 0, request.char_set);
  FaceEntry* face = match.face;
  if (!face) return nullptr;
  font->bold = match.bold;
  font->italic = match.italic;
  font->installed = match.installed;
  font->primary = UseOf(face, font->bold, font->italic);
  font->family = face->family;

  FT_Face ft = face->face;
  int upem = ft->units_per_EM > 0 ? ft->units_per_EM : 2048;
  TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  // The OS/2 table's Windows ascent and descent are preferred. Where one is missing or zero, the
  // face's general value replaces it; FreeType's descender is normally negative, hence the sign
  // change.
  int64_t win_ascent = os2 && os2->usWinAscent ? os2->usWinAscent : ft->ascender;
  int64_t win_descent = os2 && os2->usWinDescent ? os2->usWinDescent : -ft->descender;
  int64_t ppem = kDefaultPpem;
  // A negative height asks for the em size directly, while a positive one asks for the whole cell,
  // ascent plus descent. The negation is done in 64 bits because the lowest 32-bit value has no
  // positive counterpart.
  if (request.height < 0) {
    ppem = -static_cast<int64_t>(request.height);
  } else if (request.height > 0 && win_ascent + win_descent > 0) {
    // Rounded to nearest. With 2048 units per em, ascent 1854 and descent 434, height 16 gives
    // (32768 + 1144) / 2288 = 14; the ascent then scales to 13 and the descent to 3, which add up
    // to 16 again.
    ppem = (static_cast<int64_t>(request.height) * upem + (win_ascent + win_descent) / 2) /
           (win_ascent + win_descent);
  }
  font->ppem = static_cast<int>(std::clamp<int64_t>(ppem, 1, kMaxPpem));
  font->ascent = static_cast<int>((win_ascent * font->ppem + upem / 2) / upem);
  font->descent = static_cast<int>((win_descent * font->ppem + upem / 2) / upem);
  if (os2 && os2->xAvgCharWidth > 0)
    font->ave_char_width = static_cast<int>((os2->xAvgCharWidth * font->ppem + upem / 2) / upem);
  else
    font->ave_char_width = std::max(1, font->ppem / 2);
  // Sets the size up now, so a face that cannot take it fails at creation and not at the first
  // drawing.
  if (!ActivateSize(*font, face)) return nullptr;
  return font;
}

std::u32string ToCodePoints(const char16_t* text, size_t count) {
  std::u32string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char32_t c = text[i];
    // A high surrogate joins the next unit only if that is a low one inside the text: D83D DE00
    // becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

// Assigns each character a face, a glyph and a pen offset, without kerning. Advances of 7 and 8
// put the pens at 0 and 7 and return 15. `dx`, when given, must hold an entry for each element of
// `chars`.
int32_t LayoutText(Font& font, const std::u32string& chars, bool glyph_indices, const int32_t* dx,
                   std::vector<PlacedGlyph>& out) {
  out.clear();
  out.reserve(chars.size());
  // Summed in 64 bits so that long text or large caller advances cannot overflow before the clamps
  // below.
  int64_t pen = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    PlacedGlyph g;
    g.use = font.primary;
    if (glyph_indices) {
      // Glyph indices belong to the primary face, so no fallback is tried for them.
      g.glyph = chars[i];
    } else {
      g.glyph = FT_Get_Char_Index(font.primary.face->face, chars[i]);
      // Control characters below 0x20 do not search other faces; they keep glyph 0 of the primary
      // face.
      if (g.glyph == 0 && chars[i] >= 0x20) {
        auto it = font.fallback.find(chars[i]);
        if (it == font.fallback.end()) {
          FaceUse use;
          if (FaceEntry* f = FallbackFace(font.bold, font.italic, chars[i]))
            use = UseOf(f, font.bold, font.italic);
          // A use with a null face is stored too, so an unavailable character is searched for once
          // per font and then drawn as the primary face's glyph 0.
          it = font.fallback.emplace(chars[i], use).first;
        }
        if (it->second.face) {
          g.use = it->second;
          g.glyph = FT_Get_Char_Index(g.use.face->face, chars[i]);
        }
      }
    }
    // Half the 32-bit range leaves room for adding a position to the pen later.
    g.pen = static_cast<int32_t>(std::clamp<int64_t>(pen, INT32_MIN / 2, INT32_MAX / 2));
    pen += dx ? dx[i] : Advance(font, g.use, g.glyph);
    out.push_back(g);
  }
  // A negative total, possible with negative `dx` entries, is reported as 0.
  return static_cast<int32_t>(std::clamp<int64_t>(pen, 0, INT32_MAX / 2));
}

namespace {

// A glyph rendered at its place: its bitmap and the device position of
// its top-left pixel.
struct RenderedGlyph {
  // Not owned. It points either into the font's mono_glyphs cache or into the FreeType slot, where
  // the next glyph loaded from that face overwrites it, so the pixels must be read before then.
  const uint8_t* buffer = nullptr;
  ptrdiff_t pitch = 0;
  unsigned width = 0;
  unsigned rows = 0;
  bool mono = false;  // one bit per pixel
  int64_t left = 0;
  int64_t top = 0;

  // Coverage 0 to 255 of the bitmap's pixel (c, r).
  unsigned Alpha(unsigned c, unsigned r) const {
    const uint8_t* row = buffer + static_cast<ptrdiff_t>(r) * pitch;
    // Eight pixels to a byte with the leftmost in the top bit: column 10 is bit 5 of byte 1.
    if (mono) return ((row[c >> 3] >> (7 - (c & 7))) & 1) ? 255u : 0u;
    return row[c];
  }
};

// Renders the glyph with the baseline origin (bx, by) of its run; false when
// it has no outline to render.
bool RenderAt(Font& font, const PlacedGlyph& g, double bx, double by, bool mono,
              RenderedGlyph& out) {
  const double cs = std::cos(font.angle), sn = std::sin(font.angle);
  // Device y grows downward and the angle runs counter-clockwise, so moving along the baseline
  // subtracts the sine from y.
  const double ox = bx + g.pen * cs, oy = by - g.pen * sn;
  const double fx = std::floor(ox), fy = std::floor(oy);
  // An upright glyph at a whole pixel is the same bi-level image wherever it
  // lies: it is rendered once for the font.
  const bool keep = mono && font.angle == 0 && ox == fx && oy == fy;
  if (keep) {
    auto hit = font.mono_glyphs.find({g.use.face, g.glyph});
    if (hit != font.mono_glyphs.end()) {
      const MonoGlyph& m = hit->second;
      // An earlier attempt found nothing to render, so the load is not repeated.
      if (!m.rendered) return false;
      out = RenderedGlyph{m.bits.data(), static_cast<ptrdiff_t>(m.pitch), m.width, m.rows, true,
                          static_cast<int64_t>(fx) + m.left, static_cast<int64_t>(fy) - m.top};
      return true;
    }
  }
  // The entry goes in before the load with `rendered` still false, so each early return below
  // leaves a record of the failure. A std::map keeps the pointer valid while other glyphs are
  // added.
  MonoGlyph* kept = keep ? &font.mono_glyphs[{g.use.face, g.glyph}] : nullptr;
  if (LoadGlyph(font, g.use, g.glyph) < 0) return false;
  FT_GlyphSlot slot = g.use.face->face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  if (font.angle != 0) {
    // Rotation in 16.16 fixed point, applied in FreeType's y-up space, after hinting and the
    // synthetic styles.
    FT_Matrix rot{static_cast<FT_Fixed>(std::lround(cs * 65536)),
                  static_cast<FT_Fixed>(std::lround(-sn * 65536)),
                  static_cast<FT_Fixed>(std::lround(sn * 65536)),
                  static_cast<FT_Fixed>(std::lround(cs * 65536))};
    FT_Outline_Transform(&slot->outline, &rot);
  }
  // Moves the outline by the part of the origin smaller than a pixel; the whole part is added to
  // the bitmap's position below. An x origin of 10.25 shifts by 16/64 and adds 10. The y shift is
  // negated as FreeType's y points up.
  FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround((ox - fx) * 64)),
                       -static_cast<FT_Pos>(std::lround((oy - fy) * 64)));
  if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& bm = slot->bitmap;
  out = RenderedGlyph{bm.buffer, bm.pitch, bm.width, bm.rows,
                      bm.pixel_mode == FT_PIXEL_MODE_MONO, static_cast<int64_t>(fx) + slot->bitmap_left,
                      static_cast<int64_t>(fy) - slot->bitmap_top};
  if (kept && out.mono && bm.pitch >= 0) {
    kept->left = slot->bitmap_left;
    kept->top = slot->bitmap_top;
    kept->width = bm.width;
    kept->rows = bm.rows;
    kept->pitch = static_cast<uint32_t>(bm.pitch);
    // The slot's bitmap is reused by the next load, so the bits are copied, and `out` is pointed
    // at the copy.
    kept->bits.assign(bm.buffer, bm.buffer + static_cast<size_t>(bm.pitch) * bm.rows);
    kept->rendered = true;
    out.buffer = kept->bits.data();
  } else if (kept) {
    // This bitmap does not fit the cached form, so the placeholder goes; left in place, it would
    // mark the glyph as having nothing to render.
    font.mono_glyphs.erase({g.use.face, g.glyph});
  }
  return true;
}

// Baseline origin of a run whose cell's top-left corner is at (x, y): the
// corner moved down by the ascent, "down" being turned with the text.
void BaselineOrigin(const Font& font, int32_t x, int32_t y, double& bx, double& by) {
  // At angle 0 this is (x, y + ascent); at a quarter turn it is (x + ascent, y), since the text's
  // "down" then points right.
  bx = x + font.ascent * std::sin(font.angle);
  by = y + font.ascent * std::cos(font.angle);
}

}  // namespace

void DrawGlyphs(Dc& dc, Font& font, const std::vector<PlacedGlyph>& glyphs, int32_t x, int32_t y,
                const Rect& clip, uint16_t cover_mark) {
  if (clip.empty()) return;
  Surface& s = SurfaceOf(dc);
  if (cover_mark && !s.cover) return;
  // Cover marks are yes-or-no per pixel, so they use the bi-level rendering whatever the surface's
  // depth.
  bool mono = s.bpp == 1 || font.mono_quality || cover_mark;
  uint32_t ink = s.ValueOf(dc.state.text_color);
  double cs = std::cos(font.angle), sn = std::sin(font.angle);
  double bx, by;
  BaselineOrigin(font, x, y, bx, by);
  double margin = 3.0 * font.ppem + 2;  // no glyph reaches further from its origin
  for (const PlacedGlyph& g : glyphs) {
    double gx = bx + g.pen * cs, gy = by - g.pen * sn;
    // Glyphs well outside the clip are skipped before they are loaded or rendered. At ppem 16 the
    // margin is 50 pixels.
    if (gx < clip.left - margin || gx > clip.right + margin || gy < clip.top - margin ||
        gy > clip.bottom + margin)
      continue;
    RenderedGlyph r;
    if (!RenderAt(font, g, bx, by, mono, r)) continue;
    for (unsigned row = 0; row < r.rows; ++row) {
      // Positions stay in 64 bits until the clip tests pass, after which narrowing to 32 bits
      // loses nothing.
      int64_t py = r.top + row;
      if (py < clip.top || py >= clip.bottom) continue;
      for (unsigned c = 0; c < r.width; ++c) {
        int64_t px = r.left + c;
        if (px < clip.left || px >= clip.right) continue;
        unsigned a = r.Alpha(c, row);
        if (a == 0) continue;
        int32_t ix = static_cast<int32_t>(px), iy = static_cast<int32_t>(py);
        // The index into the cover cells is bounded by the clip test alone, so the clip must lie
        // within the surface.
        if (cover_mark) {
          if (a >= 128)
            s.cover[static_cast<size_t>(iy) * static_cast<size_t>(s.width) + ix] = cover_mark;
          continue;
        }
        if (mono || a == 255) {
          if (mono && a < 128) continue;
          s.Store(ix, iy, ink);
          continue;
        }
        ColorRef d = s.Value(ix, iy);
        // Blends by coverage, rounding to nearest: from 200 towards 0 at coverage 64 gives (200 *
        // 191 + 127) / 255 = 150.
        auto mix = [a](unsigned from, unsigned to) {
          return static_cast<uint8_t>((from * (255 - a) + to * a + 127) / 255);
        };
        s.Store(ix, iy,
                Rgb(mix(RedOf(d), RedOf(ink)), mix(GreenOf(d), GreenOf(ink)),
                    mix(BlueOf(d), BlueOf(ink))));
      }
    }
  }
}

std::vector<Rect> GlyphInkBoxes(Font& font, const std::vector<PlacedGlyph>& glyphs, int32_t x,
                                int32_t y) {
  // Boxes match the glyphs by position; one that cannot be rendered or has no ink keeps its
  // default Rect.
  std::vector<Rect> boxes(glyphs.size());
  double bx, by;
  BaselineOrigin(font, x, y, bx, by);
  auto fit = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -1e9, 1e9)); };
  for (size_t i = 0; i < glyphs.size(); ++i) {
    RenderedGlyph r;
    if (!RenderAt(font, glyphs[i], bx, by, true, r)) continue;
    // Inverted extremes: if no pixel is set, x1 stays below x0 and the box is skipped.
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (unsigned row = 0; row < r.rows; ++row)
      for (unsigned c = 0; c < r.width; ++c)
        if (r.Alpha(c, row)) {
          x0 = std::min<int64_t>(x0, c);
          x1 = std::max<int64_t>(x1, c);
          y0 = std::min<int64_t>(y0, row);
          y1 = std::max<int64_t>(y1, row);
        }
    if (x1 < x0) continue;
    // The added 1 makes the far edges exclusive: a bitmap at left 10 with ink in columns 1 to 4
    // gives 11 to 15.
    boxes[i] = Rect{fit(r.left + x0), fit(r.top + y0), fit(r.left + x1 + 1), fit(r.top + y1 + 1)};
  }
  return boxes;
}

}  // namespace gdi_internal

namespace {

// Borrowed pointer, null when no font is selected; the selected object keeps ownership.
Font* SelectedFont(Dc& dc) {
  return dc.state.font ? dc.state.font->font.get() : nullptr;
}

// Fills the text's cell, turned with the font, with the background colour.
void FillCell(Dc& dc, const Font& font, int32_t x, int32_t y, int32_t advance, const Rect& clip) {
  Surface& s = SurfaceOf(dc);
  ColorRef bk = dc.state.bk_color;
  int32_t height = font.ascent + font.descent;
  // Converting a double outside the int32 range is undefined in C++, so values are clamped first.
  auto edge = [](double v) {
    return static_cast<int32_t>(std::clamp(v, double{INT32_MIN}, double{INT32_MAX}));
  };
  if (font.angle == 0) {
    FillDevice(s,
               Intersect(clip, Rect{x, y, edge(static_cast<double>(x) + advance),
                                    edge(static_cast<double>(y) + height)}),
               bk);
    return;
  }
  double cs = std::cos(font.angle), sn = std::sin(font.angle);
  // The turned cell's corners relative to (x, y). The first is the origin itself, which is why the
  // extremes start at 0 and the loop at 1.
  double cx[4] = {0, advance * cs, advance * cs + height * sn, height * sn};
  double cy[4] = {0, -advance * sn, -advance * sn + height * cs, height * cs};
  double minx = 0, maxx = 0, miny = 0, maxy = 0;
  for (int i = 1; i < 4; ++i) {
    minx = std::min(minx, cx[i]);
    maxx = std::max(maxx, cx[i]);
    miny = std::min(miny, cy[i]);
    maxy = std::max(maxy, cy[i]);
  }
  Rect box = Intersect(clip, Rect{edge(x + std::floor(minx)), edge(y + std::floor(miny)),
                                  edge(x + std::ceil(maxx) + 1), edge(y + std::ceil(maxy) + 1)});
  uint32_t v = s.ValueOf(bk);
  for (int32_t py = box.top; py < box.bottom; ++py) {
    for (int32_t px = box.left; px < box.right; ++px) {
      double rx = px + 0.5 - x, ry = py + 0.5 - y;
      // Turns the pixel's centre back into the text's own axes. At a quarter turn `along` is -ry
      // and `down` is rx. The half-open test leaves a shared edge to one of two adjoining cells.
      double along = rx * cs - ry * sn, down = rx * sn + ry * cs;
      if (along >= 0 && along < advance && down >= 0 && down < height) s.Store(px, py, v);
    }
  }
}

// The common path of the text output calls, run with the lock already held. Backgrounds are filled
// before the glyphs, since filling later would cover the ink.
bool OutputText(Hdc hdc, int32_t x, int32_t y, uint32_t options, const Rect* rect,
                const std::u32string& chars, const int32_t* dx) {
  Dc* dc = FindDc(hdc);
  if (!dc) return false;
  Font* font = SelectedFont(*dc);
  if (!font) return false;
  Rect clip = DeviceClip(*dc);
  Rect device_rect;
  if (rect) {
    Point a = ToDevice(*dc, rect->left, rect->top), b = ToDevice(*dc, rect->right, rect->bottom);
    device_rect = Rect{a.x, a.y, b.x, b.y};
    if (options & kEtoOpaque)
      FillDevice(SurfaceOf(*dc), Intersect(clip, device_rect), dc->state.bk_color);
    // Narrowed after the opaque fill, and from here on it limits the cell background, the printer
    // record and the glyphs.
    if (options & kEtoClipped) clip = Intersect(clip, device_rect);
  }
  std::vector<PlacedGlyph> glyphs;
  int32_t advance;
  try {
    advance = LayoutText(*font, chars, (options & kEtoGlyphIndex) != 0, dx, glyphs);
  } catch (const std::bad_alloc&) {
    return false;
  }
  Point p = ToDevice(*dc, x, y);
  // With the opaque option the rectangle is the background, so the cell is not filled as well.
  if (dc->state.bk_mode == kOpaque && !(options & kEtoOpaque))
    FillCell(*dc, *font, p.x, p.y, advance, clip);
  // Text the printer records is not drawn; if recording returns false, the glyphs are drawn on the
  // surface instead.
  if (dc->printer && RecordPrinterText(*dc, *font, glyphs, chars, (options & kEtoGlyphIndex) != 0,
                                       advance, p.x, p.y, clip))
    return true;
  DrawGlyphs(*dc, *font, glyphs, p.x, p.y, clip);
  return true;
}

// Measures with the same LayoutText that drawing uses, so the two agree when no `dx` is given.
// Empty text succeeds with width 0 and the full line height.
bool ExtentOf(Hdc hdc, const std::u32string& chars, Size* out) {
  Dc* dc = FindDc(hdc);
  if (!dc || !out) return false;
  Font* font = SelectedFont(*dc);
  if (!font) return false;
  std::vector<PlacedGlyph> glyphs;
  try {
    out->cx = LayoutText(*font, chars, false, nullptr, glyphs);
  } catch (const std::bad_alloc&) {
    return false;
  }
  out->cy = font->ascent + font->descent;
  return true;
}

std::u32string AnsiCodePoints(const char* text, int count) {
  // A negative count yields empty text; there is no search for a terminator.
  if (!text || count <= 0) return {};
  std::u16string wide;
  AnsiToWide(std::string_view(text, static_cast<size_t>(count)), wide);  // keeps what converts
  return ToCodePoints(wide.data(), wide.size());
}

std::u32string WideCodePoints(const char16_t* text, int count) {
  if (!text || count <= 0) return {};
  return ToCodePoints(text, static_cast<size_t>(count));
}

HFont AddFont(const LogFont& request, const std::string& face_utf8) {
  auto font = NewFont(request, face_utf8);
  if (!font) return nullptr;
  auto obj = std::make_shared<Object>();
  obj->kind = GdiKind::kFont;
  obj->font = std::move(font);
  return AddObject(std::move(obj));
}

// Copies what the two request types have in common; the face name is left to the caller because
// its character type differs.
template <typename Request>
void CopyRequestFields(const Request& in, LogFont& out) {
  out.height = in.height;
  out.width = in.width;
  out.escapement = in.escapement;
  out.orientation = in.orientation;
  out.weight = in.weight;
  out.italic = in.italic;
  out.underline = in.underline;
  out.strike_out = in.strike_out;
  out.char_set = in.char_set;
  out.out_precision = in.out_precision;
  out.clip_precision = in.clip_precision;
  out.quality = in.quality;
  out.pitch_and_family = in.pitch_and_family;
}

}  // namespace

HFont CreateFontIndirect(const LogFont& request) {
  std::lock_guard lock(Lock());
  std::string face_utf8;
  // The name may fill all 32 bytes without a terminator, so the length is bounded.
  AnsiToUtf8(std::string_view(request.face_name, strnlen(request.face_name, 32)), face_utf8);
  return AddFont(request, face_utf8);
}

HFont CreateFontIndirectW(const LogFontW& request) {
  std::lock_guard lock(Lock());
  size_t n = 0;
  while (n < 32 && request.face_name[n]) ++n;
  std::u16string_view face(request.face_name, n);
  std::string face_utf8;
  // Matching uses this direct conversion, so a name the system code page cannot express still
  // finds its face. The ANSI copy below is kept for GetFontRequest.
  WideToUtf8(face, face_utf8);
  LogFont ansi;
  CopyRequestFields(request, ansi);
  std::string face_ansi;
  WideToAnsi(face, face_ansi);
  // At most 31 of the 32 bytes are written, so the last one is left as it was.
  std::memcpy(ansi.face_name, face_ansi.data(), std::min<size_t>(face_ansi.size(), 31));
  return AddFont(ansi, face_utf8);
}

bool GetFontRequest(HFont font, LogFont& out) {
  std::lock_guard lock(Lock());
  Object* o = FindObject(font);
  if (!o || o->kind != GdiKind::kFont) return false;
  // This is the request as made, so the height is the one asked for and not the pixel size derived
  // from it.
  out = o->font->request;
  return true;
}

bool GetTextMetrics(Hdc hdc, TextMetric* out) {
  std::lock_guard lock(Lock());
  Dc* dc = FindDc(hdc);
  if (!dc || !out) return false;
  Font* f = SelectedFont(*dc);
  if (!f) return false;
  out->ascent = f->ascent;
  out->descent = f->descent;
  out->height = f->ascent + f->descent;
  // The part of the cell beyond the em: a height of 16 at ppem 14 gives 2.
  out->internal_leading = std::max(0, out->height - f->ppem);
  out->ave_char_width = f->ave_char_width;
  out->weight = f->bold ? kFwBold : kFwNormal;
  out->italic = f->italic ? 1 : 0;
  return true;
}

std::string GetTextFaceName(Hdc hdc) {
  std::lock_guard lock(Lock());
  Dc* dc = FindDc(hdc);
  if (!dc) return {};
  Font* f = SelectedFont(*dc);
  // Names the face actually matched, which can differ from the name requested.
  return f ? f->family : std::string();
}

bool GetTextExtentPoint32(Hdc dc, const char* text, int count, Size* out) {
  std::lock_guard lock(Lock());
  return ExtentOf(dc, AnsiCodePoints(text, count), out);
}

bool GetTextExtentPoint32W(Hdc dc, const char16_t* text, int count, Size* out) {
  std::lock_guard lock(Lock());
  return ExtentOf(dc, WideCodePoints(text, count), out);
}

bool TextOut(Hdc dc, int32_t x, int32_t y, const char* text, int count) {
  std::lock_guard lock(Lock());
  return OutputText(dc, x, y, 0, nullptr, AnsiCodePoints(text, count), nullptr);
}

bool TextOutW(Hdc dc, int32_t x, int32_t y, const char16_t* text, int count) {
  std::lock_guard lock(Lock());
  return OutputText(dc, x, y, 0, nullptr, WideCodePoints(text, count), nullptr);
}

bool ExtTextOutW(Hdc dc, int32_t x, int32_t y, uint32_t options, const Rect* rect,
                 const char16_t* text, uint32_t count, const int32_t* dx) {
  std::lock_guard lock(Lock());
  std::u32string chars;
  if (text && count > 0) {
    if (options & kEtoGlyphIndex) {
      // Glyph indices are copied unit by unit; decoding them as UTF-16 could merge two indices
      // that look like a surrogate pair.
      chars.resize(count);
      for (uint32_t i = 0; i < count; ++i) chars[i] = text[i];
    } else
      chars = ToCodePoints(text, count);
  }
  // Advances are given per UTF-16 unit; a surrogate pair takes its first.
  std::vector<int32_t> per_char;
  // The sizes differ once a pair has been joined, and `dx` then no longer lines up with `chars`.
  // Units D83D DE00 0041 with advances 10, 0, 7 become two characters with 10 and 7.
  if (dx && !(options & kEtoGlyphIndex) && chars.size() != count) {
    for (uint32_t i = 0; i < count; ++i) {
      per_char.push_back(dx[i]);
      if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 &&
          text[i + 1] < 0xE000)
        ++i;
    }
    dx = per_char.data();
  }
  return OutputText(dc, x, y, options, rect, chars, dx);
}

uint32_t GetGlyphIndicesW(Hdc hdc, const char16_t* text, int count, uint16_t* out, uint32_t flags) {
  std::lock_guard lock(Lock());
  Dc* dc = FindDc(hdc);
  if (!dc || !text || !out || count < 0) return kGdiError;
  Font* f = SelectedFont(*dc);
  // A face the machine does not have gives no glyph indices, whatever face
  // stands in for it when text is drawn.
  if (!f || !f->installed) return kGdiError;
  FT_Face face = f->primary.face->face;
  for (int i = 0; i < count; ++i) {
    // Looks up single UTF-16 units in the primary face, with no pairing of surrogates and no
    // fallback faces, so there is one result per unit.
    FT_UInt g = FT_Get_Char_Index(face, text[i]);
    // Without the flag a missing character is reported as 0.
    if (g == 0 && (flags & kGgiMarkNonexistingGlyphs)) g = 0xFFFF;
    out[i] = static_cast<uint16_t>(g > 0xFFFF ? 0xFFFF : g);
  }
  return static_cast<uint32_t>(count);
}

}  // namespace platform
