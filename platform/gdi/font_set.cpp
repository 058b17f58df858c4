// The machine's fonts: the declared set of font packages that the project
// installs, seen through a fontconfig configuration of our own (no system
// or user configuration, no other font folder), and the faces that the
// system and its documents name, mapped onto that set.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>

#include "platform/gdi/fonts_internal.h"

namespace platform {

using namespace gdi_internal;

namespace gdi_internal {
namespace {

// The folders of the declared font packages (Debian's paths).
constexpr const char* kFontFolders[] = {
    "/usr/share/fonts/truetype/dejavu",                // fonts-dejavu-core, fonts-dejavu-extra
    "/usr/share/fonts/truetype/liberation2",           // fonts-liberation2
    "/usr/share/fonts/opentype/urw-base35",            // fonts-urw-base35
    "/usr/share/texmf/fonts/opentype/public/lm",       // fonts-lmodern
    "/usr/share/texmf/fonts/opentype/public/lm-math",  // fonts-lmodern
    "/usr/share/fonts/truetype/nanum",                 // fonts-nanum
};

// Class faces of names the set does not know, and the default face.
constexpr const char* kSans = "DejaVu Sans";
constexpr const char* kSerif = "DejaVu Serif";
constexpr const char* kMono = "DejaVu Sans Mono";
constexpr const char* kKoreanSans = "NanumGothic";
constexpr const char* kKoreanSerif = "NanumMyeongjo";
constexpr const char* kKoreanMono = "NanumGothicCoding";

struct Substitute {
  const char* name;    // as its documents write it
  const char* family;  // the face of the set that stands in for it
};

// Faces of other systems that documents name: Windows faces by their
// metric-compatible faces, the PostScript standard faces by the URW base
// fonts, the Korean Windows faces (and their Korean names) by Nanum faces.
constexpr Substitute kSubstitutes[] = {
    {"Arial", "Liberation Sans"},
    {"ArialMT", "Liberation Sans"},
    {"Arial Narrow", "Liberation Sans"},
    {"Arial Unicode MS", "Liberation Sans"},
    {"Tahoma", "Liberation Sans"},
    {"Verdana", "Liberation Sans"},
    {"Microsoft Sans Serif", "Liberation Sans"},
    {"MS Sans Serif", "Liberation Sans"},
    {"MS Shell Dlg", "Liberation Sans"},
    {"MS Shell Dlg 2", "Liberation Sans"},
    {"Segoe UI", "Liberation Sans"},
    {"Calibri", "Liberation Sans"},
    {"Trebuchet MS", "Liberation Sans"},
    {"Lucida Sans", "Liberation Sans"},
    {"Lucida Sans Unicode", "Liberation Sans"},
    {"Century Gothic", "Liberation Sans"},
    {"Franklin Gothic Medium", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"TimesNewRomanPS", "Liberation Serif"},
    {"TimesNewRomanPSMT", "Liberation Serif"},
    {"MS Serif", "Liberation Serif"},
    {"Cambria", "Liberation Serif"},
    {"Georgia", "Liberation Serif"},
    {"Garamond", "Liberation Serif"},
    {"Book Antiqua", "Liberation Serif"},
    {"Palatino Linotype", "Liberation Serif"},
    {"Constantia", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"CourierNewPS", "Liberation Mono"},
    {"CourierNewPSMT", "Liberation Mono"},
    {"Consolas", "Liberation Mono"},
    {"Lucida Console", "Liberation Mono"},
    {"Fixedsys", "Liberation Mono"},
    {"Terminal", "Liberation Mono"},
    {"Times", "Nimbus Roman"},
    {"Times Roman", "Nimbus Roman"},
    {"Helvetica", "Nimbus Sans"},
    {"Helvetica Neue", "Nimbus Sans"},
    {"Helvetica Narrow", "Nimbus Sans Narrow"},
    {"Courier", "Nimbus Mono PS"},
    {"Symbol", "Standard Symbols PS"},
    {"ZapfDingbats", "D050000L"},
    {"ITC Zapf Dingbats", "D050000L"},
    {"Dingbats", "D050000L"},
    {"AvantGarde", "URW Gothic"},
    {"ITC Avant Garde Gothic", "URW Gothic"},
    {"Bookman", "URW Bookman"},
    {"ITC Bookman", "URW Bookman"},
    {"Bookman Old Style", "URW Bookman"},
    {"NewCenturySchlbk", "C059"},
    {"New Century Schoolbook", "C059"},
    {"Century Schoolbook", "C059"},
    {"Palatino", "P052"},
    {"ZapfChancery", "Z003"},
    {"ITC Zapf Chancery", "Z003"},
    {"Gulim", "NanumGothic"},
    {"\xEA\xB5\xB4\xEB\xA6\xBC", "NanumGothic"},  // 굴림
    {"New Gulim", "NanumGothic"},
    {"\xEC\x83\x88\xEA\xB5\xB4\xEB\xA6\xBC", "NanumGothic"},  // 새굴림
    {"Dotum", "NanumGothic"},
    {"\xEB\x8F\x8B\xEC\x9B\x80", "NanumGothic"},  // 돋움
    {"Malgun Gothic", "NanumGothic"},
    {"\xEB\xA7\x91\xEC\x9D\x80 \xEA\xB3\xA0\xEB\x94\x95", "NanumGothic"},  // 맑은 고딕
    {"Batang", "NanumMyeongjo"},
    {"\xEB\xB0\x94\xED\x83\x95", "NanumMyeongjo"},  // 바탕
    {"New Batang", "NanumMyeongjo"},
    {"\xEC\x83\x88\xEB\xB0\x94\xED\x83\x95", "NanumMyeongjo"},  // 새바탕
    {"Gungsuh", "NanumMyeongjo"},
    {"\xEA\xB6\x81\xEC\x84\x9C", "NanumMyeongjo"},  // 궁서
    // The fixed-pitch Hangul faces.
    {"GulimChe", "NanumGothicCoding"},
    {"\xEA\xB5\xB4\xEB\xA6\xBC\xEC\xB2\xB4", "NanumGothicCoding"},  // 굴림체
    {"DotumChe", "NanumGothicCoding"},
    {"\xEB\x8F\x8B\xEC\x9B\x80\xEC\xB2\xB4", "NanumGothicCoding"},  // 돋움체
    {"BatangChe", "NanumGothicCoding"},
    {"\xEB\xB0\x94\xED\x83\x95\xEC\xB2\xB4", "NanumGothicCoding"},  // 바탕체
    {"GungsuhChe", "NanumGothicCoding"},
    {"\xEA\xB6\x81\xEC\x84\x9C\xEC\xB2\xB4", "NanumGothicCoding"},  // 궁서체
};

// TeX's faces by their families in Latin Modern: Computer Modern's names
// ("cm" + shape + design size) and Latin Modern's own PostScript names
// ("lm" + shape + design size).
struct TexShape {
  const char* shape;
  const char* family;  // without the design size
  bool bold;
  bool italic;
};
constexpr TexShape kCmShapes[] = {
    {"r", "LM Roman", false, false},
    {"bx", "LM Roman", true, false},
    {"b", "LM Roman", true, false},
    {"ti", "LM Roman", false, true},
    {"bxti", "LM Roman", true, true},
    {"mi", "LM Roman", false, true},
    {"mib", "LM Roman", true, true},
    {"sl", "LM Roman Slanted", false, false},
    {"bxsl", "LM Roman Slanted", true, false},
    {"u", "LM Roman Unslanted", false, false},
    {"csc", "LM Roman Caps", false, false},
    {"dunh", "LM Roman Dunhill", false, false},
    {"tt", "LM Mono", false, false},
    {"itt", "LM Mono", false, true},
    {"sltt", "LM Mono Slanted", false, false},
    {"tcsc", "LM Mono Caps", false, false},
    {"vtt", "LM Mono Prop", false, false},
    {"ss", "LM Sans", false, false},
    {"ssbx", "LM Sans", true, false},
    {"ssi", "LM Sans", false, true},
    {"ssdc", "LM Sans Demi Cond", false, false},
    {"sy", "Latin Modern Math", false, false},
    {"bsy", "Latin Modern Math", true, false},
    {"ex", "Latin Modern Math", false, false},
};
constexpr TexShape kLmShapes[] = {
    {"roman", "LM Roman", false, false},
    {"romanslant", "LM Roman Slanted", false, false},
    {"romancaps", "LM Roman Caps", false, false},
    {"romandemi", "LM Roman Demi", false, false},
    {"romandunh", "LM Roman Dunhill", false, false},
    {"romanunsl", "LM Roman Unslanted", false, false},
    {"mono", "LM Mono", false, false},
    {"monoslant", "LM Mono Slanted", false, false},
    {"monocaps", "LM Mono Caps", false, false},
    {"monolt", "LM Mono Light", false, false},
    {"monoltcond", "LM Mono Light Cond", false, false},
    {"monoprop", "LM Mono Prop", false, false},
    {"monoproplt", "LM Mono Prop Light", false, false},
    {"sans", "LM Sans", false, false},
    {"sansdemicond", "LM Sans Demi Cond", false, false},
    {"sansquot", "LM Sans Quot", false, false},
};

// Parts of a name that mark its class.
constexpr const char* kMonoMarks[] = {"mono", "courier", "typewriter", "console",     "consol",
                                      "code", "fixed",   "terminal",   "\xEC\xB2\xB4"};  // 체
constexpr const char* kSerifMarks[] = {
    "serif",
    "roman",
    "times",
    "myeongjo",
    "batang",
    "gungsuh",
    "mincho",
    "ming",
    "song",
    "garamond",
    "georgia",
    "antiqua",
    "book",
    "century",
    "palatin",
    "bodoni",
    "baskerville",
    "caslon",
    "minion",
    "cambria",
    "\xEB\xAA\x85\xEC\xA1\xB0",  // 명조
    "\xEB\xB0\x94\xED\x83\x95",  // 바탕
    "\xEA\xB6\x81\xEC\x84\x9C",  // 궁서
};

struct FontSet {
  FcConfig* config = nullptr;
  std::vector<SetFace> faces;  // by file and index
};

bool Contains(const std::string& s, const char* part) {
  return s.find(part) != std::string::npos;
}

// Loads the set: every font of the declared folders, with the system's and
// the user's font caches for speed; the substitutes also as fontconfig
// aliases, for the libraries of the process that ask fontconfig directly.
FontSet* LoadSet() {
  auto* set = new FontSet;  // lives for the whole process
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n";
  for (const char* folder : kFontFolders) xml += std::string("<dir>") + folder + "</dir>\n";
  xml +=
      "<cachedir>/var/cache/fontconfig</cachedir>\n"
      "<cachedir prefix=\"xdg\">fontconfig</cachedir>\n";
  auto alias = [&xml](const std::string& name, const char* family) {
    xml += "<alias binding=\"same\"><family>" + name + "</family><prefer><family>" + family +
           "</family></prefer></alias>\n";
  };
  for (const Substitute& s : kSubstitutes) alias(s.name, s.family);
  alias("sans-serif", kSans);
  alias("serif", kSerif);
  alias("monospace", kMono);
  xml += "</fontconfig>\n";

  FcConfig* config = FcConfigCreate();
  if (!config) return set;
  if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()),
                                      FcFalse) ||
      !FcConfigBuildFonts(config)) {
    FcConfigDestroy(config);
    return set;
  }
  set->config = config;

  FcPattern* all = FcPatternCreate();
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT,
                                         FC_WIDTH, FC_SCALABLE, nullptr);
  FcFontSet* fonts = all && fields ? FcFontList(config, all, fields) : nullptr;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcPattern* p = fonts->fonts[i];
    FcChar8* file = nullptr;
    FcBool scalable = FcFalse;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    if (FcPatternGetBool(p, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
    SetFace f;
    f.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(p, FC_INDEX, 0, &f.index);
    FcPatternGetInteger(p, FC_WEIGHT, 0, &f.weight);
    FcPatternGetInteger(p, FC_SLANT, 0, &f.slant);
    FcPatternGetInteger(p, FC_WIDTH, 0, &f.width);
    FcChar8* family = nullptr;
    for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
      if (k == 0) f.family = reinterpret_cast<const char*>(family);
      f.keys.push_back(FaceKey(reinterpret_cast<const char*>(family)));
    }
    if (!f.keys.empty()) set->faces.push_back(std::move(f));
  }
  if (fonts) FcFontSetDestroy(fonts);
  if (fields) FcObjectSetDestroy(fields);
  if (all) FcPatternDestroy(all);
  std::sort(set->faces.begin(), set->faces.end(), [](const SetFace& a, const SetFace& b) {
    return a.file != b.file ? a.file < b.file : a.index < b.index;
  });
  FcConfigSetCurrent(config);
  return set;
}

FontSet& Set() {
  static std::once_flag once;
  static FontSet* set = nullptr;
  std::call_once(once, [] { set = LoadSet(); });
  return *set;
}

bool HasFamily(const std::string& key) {
  for (const SetFace& f : Set().faces)
    if (std::find(f.keys.begin(), f.keys.end(), key) != f.keys.end()) return true;
  return false;
}

// The face of a family (by key) that serves the style best: the style
// itself, else the nearest weight and slant; normal widths before
// condensed ones. Null when the family is not in the set.
const SetFace* StyledFace(const std::string& key, bool bold, bool italic, bool* exact = nullptr) {
  const SetFace* best = nullptr;
  int best_score = 0;
  const int weight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
  for (const SetFace& f : Set().faces) {
    if (std::find(f.keys.begin(), f.keys.end(), key) == f.keys.end()) continue;
    const bool slanted = f.slant != FC_SLANT_ROMAN;
    const int score = std::abs(f.weight - weight) + (slanted != italic ? 300 : 0) +
                      (f.width != FC_WIDTH_NORMAL ? 1000 : 0);
    if (!best || score < best_score) {
      best = &f;
      best_score = score;
    }
  }
  if (exact)
    *exact = best && (best->weight >= FC_WEIGHT_DEMIBOLD) == bold &&
             (best->slant != FC_SLANT_ROMAN) == italic;
  return best;
}

// A TeX face: the family of the shape at the design size nearest the
// name's that has the style, else the nearest size at all.
bool TexFace(const std::string& key, FaceChoice& out) {
  const bool cm = key.rfind("cm", 0) == 0, lm = key.rfind("lm", 0) == 0;
  if (!cm && !lm) return false;
  size_t digits = key.size();
  while (digits > 2 && key[digits - 1] >= '0' && key[digits - 1] <= '9') --digits;
  const std::string shape = key.substr(2, digits - 2);
  const int size = digits < key.size() ? std::atoi(key.c_str() + digits) : 10;
  const TexShape* found = nullptr;
  for (const TexShape& s :
       cm ? std::span<const TexShape>(kCmShapes) : std::span<const TexShape>(kLmShapes))
    if (shape == s.shape) found = &s;
  if (!found) return false;
  out.bold = out.bold || found->bold;
  out.italic = out.italic || found->italic;
  const std::string base = FaceKey(found->family);
  if (HasFamily(base)) {  // a family without design sizes
    out.family = base;
    return true;
  }
  std::string nearest;
  for (int d = 0; d <= 20; ++d)
    for (int s : {size + d, size - d}) {
      const std::string family = base + std::to_string(s);
      if (s <= 0 || !HasFamily(family)) continue;
      bool exact = false;
      StyledFace(family, out.bold, out.italic, &exact);
      if (exact) {
        out.family = family;
        return true;
      }
      if (nearest.empty()) nearest = family;
    }
  if (nearest.empty()) return false;
  out.family = nearest;
  return true;
}

const char* ClassFamily(const std::string& key, bool korean) {
  for (const char* m : kMonoMarks)
    if (Contains(key, m)) return korean ? kKoreanMono : kMono;
  for (const char* m : kSerifMarks)
    if (Contains(key, m) && !Contains(key, "sansserif")) return korean ? kKoreanSerif : kSerif;
  return korean ? kKoreanSans : kSans;
}

// The family key a name stands for: a family of the set, a substitute, or
// a TeX face; empty when none.
bool KnownFace(const std::string& key, FaceChoice& out) {
  if (HasFamily(key)) {
    out.family = key;
    return true;
  }
  for (const Substitute& s : kSubstitutes)
    if (FaceKey(s.name) == key) {
      out.family = FaceKey(s.family);
      return true;
    }
  return TexFace(key, out);
}

}  // namespace

std::string FaceKey(std::string_view name) {
  std::string key;
  if (!name.empty() && name[0] == '@') name.remove_prefix(1);  // a vertical face
  for (char c : name) {
    if (c == ' ' || c == '-' || c == '_') continue;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

FcConfig* DeclaredFonts() {
  return Set().config;
}

const std::vector<SetFace>& DeclaredFaces() {
  return Set().faces;
}

FaceChoice ChooseFace(const std::string& face_utf8, bool bold, bool italic, bool korean) {
  FaceChoice c;
  c.bold = bold;
  c.italic = italic;
  const std::string key = FaceKey(face_utf8);
  if (key.empty()) {
    c.family = FaceKey(korean ? kKoreanSans : kSans);
    c.installed = true;
  } else if (KnownFace(key, c)) {
    c.installed = true;
  } else {
    // PostScript names carry their maker's suffix: "ArialMT", "...PSMT".
    bool known = false;
    for (const char* suffix : {"psmt", "mt", "ps"}) {
      const size_t n = std::strlen(suffix);
      if (key.size() > n && key.compare(key.size() - n, n, suffix) == 0 &&
          KnownFace(key.substr(0, key.size() - n), c)) {
        known = true;
        break;
      }
    }
    c.installed = known;
    if (!known) c.family = FaceKey(ClassFamily(key, korean));
  }
  c.face = StyledFace(c.family, c.bold, c.italic);
  if (!c.face) {  // the class face is missing too: any face of the set
    c.installed = false;
    if (!Set().faces.empty()) c.face = &Set().faces.front();
  }
  return c;
}

}  // namespace gdi_internal

bool UseDeclaredFonts() {
  return DeclaredFonts() != nullptr && !DeclaredFaces().empty();
}

}  // namespace platform
