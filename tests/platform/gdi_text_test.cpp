// Fonts, text output, formatted text and PNG screenshots of the drawing
// stand-in. Exact glyph pixels belong to the font engine; these tests check
// the rules around them and that ink lands where it should.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/fonts_internal.h"
#include "platform/gdi/gdi.h"
#include "tests/support/gdi_canvas.h"
#include "tests/support/scratch.h"

using namespace platform;
using gditest::Canvas;

namespace {

const ColorRef kWhite = Rgb(255, 255, 255);

HFont MakeFont(int32_t height, int32_t weight = kFwNormal, bool italic = false,
               int32_t escapement = 0, const char* face = "", uint8_t quality = 0) {
  LogFont lf;
  lf.height = height;
  lf.weight = weight;
  lf.italic = italic ? 1 : 0;
  lf.escapement = escapement;
  lf.char_set = kDefaultCharset;
  lf.quality = quality;
  std::snprintf(lf.face_name, sizeof lf.face_name, "%s", face);
  return CreateFontIndirect(lf);
}

// A canvas with a font selected; the font goes with it.
struct TextCanvas : Canvas {
  HFont font;
  HGdiObj old_font;
  TextCanvas(int32_t w, int32_t h, uint16_t bits, HFont f) : Canvas(w, h, bits, kWhite), font(f) {
    old_font = SelectObject(dc, font);
  }
  ~TextCanvas() {
    SelectObject(dc, old_font);
    DeleteObject(font);
  }
  Size Extent(const char16_t* s) const {
    Size sz;
    GetTextExtentPoint32W(dc, s, static_cast<int>(std::char_traits<char16_t>::length(s)), &sz);
    return sz;
  }
  void Out(int32_t x, int32_t y, const char16_t* s) const {
    TextOutW(dc, x, y, s, static_cast<int>(std::char_traits<char16_t>::length(s)));
  }
  std::vector<ColorRef> Pixels() const {
    std::vector<ColorRef> px;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) px.push_back(GetPixel(dc, x, y));
    return px;
  }
};

bool Inside(const Rect& inner, const Rect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

}  // namespace

TEST(GdiFonts, RequestAndMetrics) {
  HFont f = MakeFont(-20, 600, true, 450, "DejaVu Sans");
  ASSERT_NE(f, nullptr);
  LogFont back;
  ASSERT_TRUE(GetFontRequest(f, back));
  EXPECT_EQ(back.height, -20);
  EXPECT_EQ(back.weight, 600);
  EXPECT_EQ(back.italic, 1);
  EXPECT_EQ(back.escapement, 450);
  EXPECT_STREQ(back.face_name, "DejaVu Sans");

  // Negative height: character height; positive: cell height.
  TextCanvas a(4, 4, 24, f);
  TextMetric tm;
  ASSERT_TRUE(GetTextMetrics(a.dc, &tm));
  EXPECT_EQ(tm.height, tm.ascent + tm.descent);
  EXPECT_GE(tm.height, 20);
  EXPECT_LE(tm.height, 26);
  EXPECT_EQ(tm.weight, kFwBold);
  TextCanvas b(4, 4, 24, MakeFont(30));
  ASSERT_TRUE(GetTextMetrics(b.dc, &tm));
  EXPECT_NEAR(tm.height, 30, 1);
}

TEST(GdiFonts, FacesComeFromTheDeclaredSet) {
  // Families of the set by their names; the faces of other systems by
  // their stand-ins, some with the style their names imply; anything else
  // by its class, fonts the machine has besides the set included.
  struct Case {
    const char* face;
    const char* family;
    bool bold = false;
  };
  const Case cases[] = {
      {"", "DejaVu Sans"},
      {"DejaVu Serif", "DejaVu Serif"},
      {"NanumGothic", "NanumGothic"},
      {"Liberation Sans", "Liberation Sans"},
      {"Arial", "Liberation Sans"},
      {"ArialMT", "Liberation Sans"},
      {"Tahoma", "Liberation Sans"},
      {"Times New Roman", "Liberation Serif"},
      {"TimesNewRomanPSMT", "Liberation Serif"},
      {"Courier New", "Liberation Mono"},
      {"Helvetica", "Nimbus Sans"},
      {"Times", "Nimbus Roman"},
      {"Courier", "Nimbus Mono PS"},
      {"CMR10", "Latin Modern Roman"},
      {"CMBX12", "Latin Modern Roman", true},
      {"CMSL10", "Latin Modern Roman Slanted"},
      {"CMTT10", "Latin Modern Mono"},
      {"LMRoman10", "Latin Modern Roman"},
      {"Gulim", "NanumGothic"},
      {"Batang", "NanumMyeongjo"},
      {"GulimChe", "NanumGothicCoding"},
      {"No Such Serif Face", "DejaVu Serif"},
      {"Some Typewriter", "DejaVu Sans Mono"},
      {"No Such Face Anywhere", "DejaVu Sans"},
      {"FreeSans", "DejaVu Sans"},
  };
  for (const Case& c : cases) {
    TextCanvas cv(60, 30, 1, MakeFont(-16, kFwNormal, false, 0, c.face));
    EXPECT_EQ(GetTextFaceName(cv.dc), c.family) << c.face;
    TextMetric tm;
    ASSERT_TRUE(GetTextMetrics(cv.dc, &tm));
    EXPECT_EQ(tm.weight, c.bold ? kFwBold : kFwNormal) << c.face;
    cv.Out(0, 0, u"Ag");
    EXPECT_GT(cv.Dark(Rect{0, 0, 60, 30}), 20) << c.face;
  }
  // Korean names of the Korean faces.
  struct Wide {
    const char16_t* face;
    const char* family;
  };
  for (const Wide& w :
       {Wide{u"\uAD74\uB9BC", "NanumGothic"}, Wide{u"\uBC14\uD0D5\uCCB4", "NanumGothicCoding"}}) {
    LogFontW lf;
    lf.height = -16;
    std::char_traits<char16_t>::copy(lf.face_name, w.face,
                                     std::char_traits<char16_t>::length(w.face));
    TextCanvas cv(60, 30, 1, CreateFontIndirectW(lf));
    EXPECT_EQ(GetTextFaceName(cv.dc), w.family);
  }
}

// A machine's fonts besides the set (install-deps installs one package of
// them for this) are there for the system's own configuration, but the
// font engine neither opens them nor matches their names.
TEST(GdiFonts, FontsBesidesTheSetAreNotSeen) {
  ASSERT_TRUE(UseDeclaredFonts());
  FcConfig* system = FcInitLoadConfigAndFonts();
  ASSERT_NE(system, nullptr);
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("FreeSans"));
  FcObjectSet* fields = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* found = FcFontList(system, p, fields);
  std::vector<std::string> besides;
  for (int i = 0; found && i < found->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(found->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
      besides.push_back(reinterpret_cast<const char*>(file));
  }
  if (found) FcFontSetDestroy(found);
  FcObjectSetDestroy(fields);
  FcPatternDestroy(p);
  FcConfigDestroy(system);
  if (besides.empty()) GTEST_SKIP() << "no font besides the set on this machine";

  const auto& faces = gdi_internal::DeclaredFaces();
  ASSERT_FALSE(faces.empty());
  for (const auto& face : faces)
    EXPECT_EQ(std::find(besides.begin(), besides.end(), face.file), besides.end()) << face.file;
  TextCanvas cv(60, 30, 1, MakeFont(-16, kFwNormal, false, 0, "FreeSans"));
  EXPECT_EQ(GetTextFaceName(cv.dc), "DejaVu Sans");
  // The process's fontconfig (as other libraries ask it) is the set's too.
  EXPECT_EQ(FcConfigGetCurrent(), gdi_internal::DeclaredFonts());
}

TEST(GdiText, ExtentsAddUpAndInkStaysInTheCell) {
  TextCanvas cv(200, 60, 1, MakeFont(-24));
  Size ab = cv.Extent(u"Hamburg"), a = cv.Extent(u"Ham"), b = cv.Extent(u"burg");
  EXPECT_EQ(ab.cx, a.cx + b.cx);  // whole-pixel advances
  EXPECT_EQ(cv.Extent(u"").cx, 0);
  TextMetric tm;
  GetTextMetrics(cv.dc, &tm);
  EXPECT_EQ(ab.cy, tm.height);
  Size ansi;
  ASSERT_TRUE(GetTextExtentPoint32(cv.dc, "Hamburg", 7, &ansi));
  EXPECT_EQ(ansi.cx, ab.cx);

  cv.Out(7, 5, u"Hamburg");
  Rect ink = cv.DarkBox();
  EXPECT_FALSE(ink.empty());
  EXPECT_TRUE(Inside(ink, Rect{7, 5, 7 + ab.cx + 1, 5 + ab.cy}));
  EXPECT_GT(ink.width(), ab.cx * 3 / 4);
  EXPECT_LT(ink.top, 5 + tm.ascent);  // capitals rise above the baseline
}

TEST(GdiText, AntialiasingOnlyOnColourSurfacesAndWhenAllowed) {
  struct Case {
    uint16_t bits;
    uint8_t quality;
    bool grey_expected;
  };
  const Case cases[] = {{24, 0, true}, {24, kNonAntialiasedQuality, false}, {1, 0, false}};
  for (const Case& c : cases) {
    TextCanvas cv(120, 40, c.bits, MakeFont(-20, kFwNormal, false, 0, "", c.quality));
    cv.Out(2, 2, u"Sawgrass");
    bool grey = false;
    for (ColorRef p : cv.Pixels()) grey |= p != 0 && p != kWhite;
    EXPECT_EQ(grey, c.grey_expected) << c.bits << " bits, quality " << int(c.quality);
    EXPECT_GT(cv.Dark(Rect{0, 0, 120, 40}), 50);
  }
}

TEST(GdiText, OpaqueModeFillsTheCell) {
  for (int mode : {kOpaque, kTransparent}) {
    TextCanvas cv(80, 30, 24, MakeFont(-16));
    HBrush grey = CreateSolidBrush(Rgb(100, 100, 100));
    FillRect(cv.dc, Rect{0, 0, 80, 30}, grey);
    DeleteObject(grey);
    SetBkMode(cv.dc, mode);
    SetBkColor(cv.dc, kWhite);
    SetTextColor(cv.dc, Rgb(0, 0, 255));
    cv.Out(0, 0, u"ii");
    Size sz = cv.Extent(u"ii");
    // Between the two letters' stems at the cell's top lies background.
    EXPECT_EQ(GetPixel(cv.dc, 0, 0), mode == kOpaque ? kWhite : Rgb(100, 100, 100));
    EXPECT_EQ(GetPixel(cv.dc, sz.cx + 2, 2), Rgb(100, 100, 100));  // outside the cell
  }
}

TEST(GdiText, WeightAndSlantFollowTheRequest) {
  auto ink_of = [](HFont f, const char16_t* s) {
    TextCanvas cv(160, 120, 1, f);
    cv.Out(10, 5, s);
    return cv.Pixels();
  };
  auto count = [](const std::vector<ColorRef>& px) {
    int n = 0;
    for (ColorRef p : px) n += p == 0;
    return n;
  };
  // Two weights only: below 550 regular, from 550 bold.
  EXPECT_EQ(ink_of(MakeFont(-24, 300), u"Weight"), ink_of(MakeFont(-24, 400), u"Weight"));
  EXPECT_EQ(ink_of(MakeFont(-24, 600), u"Weight"), ink_of(MakeFont(-24, 700), u"Weight"));

  // A face with a bold style and one where bold is synthesised (the math
  // face has only one style) both thicken; italic leans a vertical stroke to
  // the right, also when synthesised (NanumGothic has no italic).
  for (const char* face : {"DejaVu Sans", "NanumGothic", "DejaVu Math TeX Gyre"}) {
    SCOPED_TRACE(face);
    EXPECT_GT(count(ink_of(MakeFont(-24, 700, false, 0, face), u"lHlH")),
              count(ink_of(MakeFont(-24, 400, false, 0, face), u"lHlH")) * 9 / 8);
  }
  for (const char* face : {"DejaVu Sans", "NanumGothic"}) {
    SCOPED_TRACE(face);
    TextCanvas cv(60, 60, 1, MakeFont(-40, 400, true, 0, face));
    cv.Out(10, 5, u"l");
    Rect box = cv.DarkBox();
    ASSERT_FALSE(box.empty());
    auto first_ink = [&](int32_t y) {
      for (int32_t x = 0; x < 60; ++x)
        if (cv.IsDark(x, y)) return x;
      return -1;
    };
    EXPECT_GT(first_ink(box.top + 1), first_ink(box.bottom - 2) + 3);
  }
}

TEST(GdiText, EscapementTurnsTextAboutItsStart) {
  struct Case {
    int32_t escapement;
    int32_t x, y;  // where the cell's top-left corner goes on a 200 x 200 canvas
  };
  const Case cases[] = {{0, 10, 10}, {450, 10, 150}, {900, 10, 190}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escapement);
    TextCanvas cv(200, 200, 1, MakeFont(-20, 400, false, c.escapement));
    Size sz = cv.Extent(u"HHHHHHHH");
    cv.Out(c.x, c.y, u"HHHHHHHH");
    Rect ink = cv.DarkBox();
    ASSERT_FALSE(ink.empty());
    // Mean ink row of the first and last third of the ink's columns.
    auto mean_row = [&](int32_t x0, int32_t x1) {
      double sum = 0;
      int n = 0;
      for (int32_t y = ink.top; y < ink.bottom; ++y)
        for (int32_t x = x0; x < x1; ++x)
          if (cv.IsDark(x, y)) {
            sum += y;
            ++n;
          }
      return n ? sum / n : 0.0;
    };
    int32_t third = std::max(1, ink.width() / 3);
    double left = mean_row(ink.left, ink.left + third);
    double right = mean_row(ink.right - third, ink.right);
    switch (c.escapement) {
      case 0:
        EXPECT_GT(ink.width(), 4 * ink.height());
        EXPECT_NEAR(left, right, 1.0);
        break;
      case 450:
        EXPECT_NEAR(ink.width(), ink.height(), sz.cy);
        EXPECT_GT(left, right + ink.height() / 2);  // rising to the right
        EXPECT_GE(ink.left, c.x - 1);
        EXPECT_LE(ink.bottom, c.y + sz.cy * 3 / 2);
        break;
      case 900:
        EXPECT_GT(ink.height(), 4 * ink.width());
        EXPECT_LE(ink.bottom, c.y + 1);  // going up from the start
        EXPECT_GE(ink.left, c.x);
        EXPECT_LE(ink.right, c.x + sz.cy + 1);
        break;
    }
  }
}

TEST(GdiText, HangulComesFromAFaceThatHasIt) {
  const char16_t hangul[] = u"\uD55C\uAE00";  // two syllables
  // The default face has no Hangul: its glyph indices are missing, yet the
  // text is drawn from another face.
  TextCanvas dv(100, 40, 1, MakeFont(-24));
  uint16_t idx[2] = {1, 1};
  ASSERT_EQ(GetGlyphIndicesW(dv.dc, hangul, 2, idx, kGgiMarkNonexistingGlyphs), 2u);
  EXPECT_EQ(idx[0], 0xFFFF);
  ASSERT_EQ(GetGlyphIndicesW(dv.dc, hangul, 2, idx, 0), 2u);
  EXPECT_EQ(idx[0], 0);
  dv.Out(0, 0, hangul);
  EXPECT_GT(dv.Dark(Rect{0, 0, 100, 40}), 60);
  EXPECT_GT(dv.Extent(hangul).cx, 30);

  // Output by the glyph indices of a Hangul face matches output by code.
  TextCanvas by_code(100, 40, 1, MakeFont(-24, 400, false, 0, "NanumGothic"));
  TextCanvas by_index(100, 40, 1, MakeFont(-24, 400, false, 0, "NanumGothic"));
  ASSERT_EQ(GetGlyphIndicesW(by_code.dc, hangul, 2, idx, kGgiMarkNonexistingGlyphs), 2u);
  EXPECT_NE(idx[0], 0xFFFF);
  EXPECT_NE(idx[0], idx[1]);
  by_code.Out(3, 3, hangul);
  const char16_t glyphs[] = {static_cast<char16_t>(idx[0]), static_cast<char16_t>(idx[1])};
  ASSERT_TRUE(ExtTextOutW(by_index.dc, 3, 3, kEtoGlyphIndex, nullptr, glyphs, 2, nullptr));
  EXPECT_EQ(by_code.Pixels(), by_index.Pixels());
  EXPECT_GT(by_code.Dark(Rect{0, 0, 100, 40}), 60);

  // The same text in the Korean code page.
  setenv("KVX_CODEPAGE", "949", 1);
  TextCanvas ansi(100, 40, 1, MakeFont(-24, 400, false, 0, "NanumGothic"));
  const char cp949[] = "\xC7\xD1\xB1\xDB";
  ASSERT_TRUE(TextOut(ansi.dc, 3, 3, cp949, 4));
  unsetenv("KVX_CODEPAGE");
  EXPECT_EQ(ansi.Pixels(), by_code.Pixels());
}

TEST(GdiText, AFontDrawsItsGlyphsAlikeEveryTime) {
  // Latin from the face, Hangul from a face found for it, each glyph twice.
  const char16_t text[] = u"Ag\uD55C Ag\uD55C";
  auto draw = [&](HFont font, uint16_t bits) {
    auto c = std::make_unique<Canvas>(220, 40, bits, kWhite);
    HGdiObj old = SelectObject(c->dc, font);
    TextOutW(c->dc, 3, 3, text, 7);
    SelectObject(c->dc, old);
    std::vector<ColorRef> px;
    for (int32_t y = 0; y < c->height; ++y)
      for (int32_t x = 0; x < c->width; ++x) px.push_back(GetPixel(c->dc, x, y));
    return px;
  };
  HFont fresh_mono = MakeFont(-24, kFwNormal, false, 0, "Arial"),
        fresh_colour = MakeFont(-24, kFwNormal, false, 0, "Arial"),
        used = MakeFont(-24, kFwNormal, false, 0, "Arial");
  {
    // The font has drawn the glyphs before, elsewhere and in another order.
    Canvas before(220, 60, 1, kWhite);
    HGdiObj old = SelectObject(before.dc, used);
    TextOutW(before.dc, 50, 21, u"\uD55CgA", 3);
    SelectObject(before.dc, old);
  }
  const std::vector<ColorRef> mono = draw(fresh_mono, 1);
  EXPECT_EQ(draw(used, 1), mono);
  // On a colour surface the same font is drawn smooth again.
  const std::vector<ColorRef> smooth = draw(fresh_colour, 24);
  EXPECT_EQ(draw(used, 24), smooth);
  for (HFont f : {fresh_mono, fresh_colour, used}) DeleteObject(f);
}

TEST(GdiText, ExtTextOutClipsAndFillsItsRectangle) {
  TextCanvas cv(100, 40, 24, MakeFont(-20));
  SetBkColor(cv.dc, Rgb(0, 255, 0));
  Rect r{0, 0, 30, 40};
  ASSERT_TRUE(ExtTextOutW(cv.dc, 0, 0, kEtoOpaque | kEtoClipped, &r, u"WWWWWW", 6, nullptr));
  EXPECT_EQ(GetPixel(cv.dc, 29, 39), Rgb(0, 255, 0));
  EXPECT_EQ(cv.Dark(Rect{30, 0, 100, 40}), 0);
  EXPECT_GT(cv.Dark(Rect{0, 0, 30, 40}), 20);

  // Given advances place the characters.
  TextCanvas spaced(200, 40, 1, MakeFont(-20));
  const int32_t dx[] = {60, 60, 60};
  ExtTextOutW(spaced.dc, 0, 0, 0, nullptr, u"III", 3, dx);
  EXPECT_GT(spaced.Dark(Rect{118, 0, 140, 40}), 10);
  EXPECT_EQ(spaced.Dark(Rect{20, 0, 55, 40}), 0);
}

TEST(GdiDrawText, LayoutRules) {
  TextCanvas cv(300, 200, 1, MakeFont(-16));
  TextMetric tm;
  GetTextMetrics(cv.dc, &tm);
  const int lh = tm.height;
  int32_t w_file = cv.Extent(u"File").cx, w_amp = cv.Extent(u"&File").cx;
  struct Case {
    const char16_t* text;
    uint32_t format;
    int32_t width;  // of the rectangle
    int32_t expect_w;
    int32_t expect_h;  // -1: not checked
  };
  const Case cases[] = {
      {u"File", kDtSingleLine, 200, w_file, lh},
      {u"&File", kDtSingleLine, 200, w_file, lh},
      {u"&&File", kDtSingleLine | kDtNoPrefix, 200, cv.Extent(u"&&File").cx, lh},
      {u"&File", kDtSingleLine | kDtNoPrefix, 200, w_amp, lh},
      {u"one\ntwo\r\nthree", 0, 200, cv.Extent(u"three").cx, 3 * lh},
      {u"one\ntwo", kDtSingleLine, 200, cv.Extent(u"onetwo").cx, lh},
      {u"alpha beta alpha beta", kDtWordBreak, cv.Extent(u"alpha beta").cx + 2,
       cv.Extent(u"alpha beta").cx, 2 * lh},
      {u"unbreakable", kDtWordBreak, 10, cv.Extent(u"unbreakable").cx, lh},
  };
  for (const Case& c : cases) {
    Rect r{5, 5, 5 + c.width, 100};
    int h = DrawTextW(cv.dc, c.text, -1, &r, c.format | kDtCalcRect);
    EXPECT_EQ(r.width(), c.expect_w) << static_cast<int>(c.text[0]) << " " << c.format;
    if (c.expect_h >= 0) {
      EXPECT_EQ(h, c.expect_h);
      EXPECT_EQ(r.height(), c.expect_h);
    }
  }
  EXPECT_EQ(cv.Dark(Rect{0, 0, 300, 200}), 0);  // measuring draws nothing

  // Ellipses keep the text inside the rectangle even without clipping.
  for (uint32_t e : {kDtEndEllipsis, kDtWordEllipsis, kDtPathEllipsis}) {
    Rect r{0, 0, 90, lh};
    const char16_t* path = u"C:\\Documents\\Reports\\quarterly.txt";
    DrawTextW(cv.dc, path, -1, &r, kDtSingleLine | e | kDtCalcRect);
    EXPECT_LE(r.width(), 90) << e;
    EXPECT_GT(r.width(), cv.Extent(u"...").cx) << e;
  }
  Rect pr{0, 0, cv.Extent(u"C:...\\quarterly.txt").cx + 1, lh};
  DrawTextW(cv.dc, u"C:\\Documents\\Reports\\quarterly.txt", -1, &pr,
            kDtSingleLine | kDtPathEllipsis | kDtCalcRect);
  EXPECT_GE(pr.width(), cv.Extent(u"...\\quarterly.txt").cx);  // the file name stays
}

TEST(GdiDrawText, AlignmentUnderlineAndClip) {
  TextCanvas cv(200, 60, 1, MakeFont(-16));
  Rect r{0, 0, 200, 60};
  EXPECT_GT(DrawTextW(cv.dc, u"Centre", -1, &r, kDtSingleLine | kDtCenter | kDtVCenter), 0);
  Rect ink = cv.DarkBox();
  EXPECT_NEAR((ink.left + ink.right) / 2, 100, 3);
  EXPECT_NEAR((ink.top + ink.bottom) / 2, 30, 5);

  TextCanvas right(200, 30, 1, MakeFont(-16));
  Rect rr{0, 0, 150, 30};
  DrawTextW(right.dc, u"Right", -1, &rr, kDtSingleLine | kDtRight);
  EXPECT_NEAR(right.DarkBox().right, 150, 3);

  // The underline of "&F" runs under the F only, below the baseline.
  TextCanvas u(200, 30, 1, MakeFont(-16));
  TextMetric tm;
  GetTextMetrics(u.dc, &tm);
  Rect ur{0, 0, 200, 30};
  DrawTextW(u.dc, u"&File", -1, &ur, kDtSingleLine);
  int32_t fw = u.Extent(u"F").cx;
  EXPECT_EQ(u.Dark(Rect{0, tm.ascent + 1, fw, tm.ascent + 2}), fw);
  EXPECT_LT(u.Dark(Rect{fw + 1, tm.ascent + 1, 200, tm.ascent + 2}), 3);

  // Without kDtNoClip the rectangle clips.
  TextCanvas c(200, 30, 1, MakeFont(-16));
  Rect cr{0, 0, 20, 30};
  DrawTextW(c.dc, u"WWWWWWWW", -1, &cr, kDtSingleLine);
  EXPECT_EQ(c.Dark(Rect{20, 0, 200, 30}), 0);
  Rect nr{0, 0, 20, 30};
  DrawTextW(c.dc, u"WWWWWWWW", -1, &nr, kDtSingleLine | kDtNoClip);
  EXPECT_GT(c.Dark(Rect{20, 0, 200, 30}), 20);
}

TEST(GdiPng, ScreenshotHoldsTheBitmapsPixels) {
  TextCanvas cv(160, 48, 24, MakeFont(-28, 700));
  SetTextColor(cv.dc, Rgb(200, 30, 40));
  SetBkMode(cv.dc, kTransparent);
  cv.Out(6, 6, u"KVX \uD55C\uAE00");
  testsupport::ScratchDir dir("png");
  std::string path = dir.file("sample.png");
  ASSERT_TRUE(SaveBitmapPng(cv.bitmap, path));
  if (const char* keep = std::getenv("KVX_KEEP_SCREENSHOTS"))
    SaveBitmapPng(cv.bitmap, std::string(keep) + "/gdi_sample.png");

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  ASSERT_EQ(image.width, 160u);
  ASSERT_EQ(image.height, 48u);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  std::vector<ColorRef> px = cv.Pixels();
  size_t mismatches = 0;
  for (size_t i = 0; i < px.size(); ++i)
    mismatches += Rgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]) != px[i];
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(cv.Dark(Rect{0, 0, 160, 48}), 100);

  EXPECT_FALSE(SaveBitmapPng(nullptr, path));
  EXPECT_FALSE(SaveBitmapPng(cv.bitmap, dir.file("no/such/folder/x.png")));
}
