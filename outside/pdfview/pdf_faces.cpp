#include "outside/pdfview/pdf_faces.h"

#include <cctype>

namespace pdfview {
namespace {

constexpr size_t kMaxFamily = 31;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Has(const std::string& s, const char* part) {
  return s.find(part) != std::string::npos;
}

bool StartsWithAny(const std::string& s, std::initializer_list<const char*> prefixes) {
  for (const char* p : prefixes)
    if (s.rfind(p, 0) == 0) return true;
  return false;
}

}  // namespace

FaceRequest FaceOfPdfName(const std::string& name) {
  std::string n = name;
  // A subset's tag: six capitals and a plus sign.
  if (n.size() > 7 && n[6] == '+') n = n.substr(7);
  const size_t cut = n.find_first_of("-,");
  FaceRequest r;
  r.family = n.substr(0, cut);
  const std::string family = Lower(r.family);
  const std::string style = cut == std::string::npos ? std::string() : Lower(n.substr(cut + 1));
  // The style words after the family ("-BoldItalicMT", ",Bold", "-It"), or
  // in the family itself.
  for (const std::string* s : {&family, &style}) {
    r.bold = r.bold || Has(*s, "bold") || Has(*s, "black") || Has(*s, "heavy") || Has(*s, "demi") ||
             Has(*s, "semibold");
    r.italic = r.italic || Has(*s, "italic") || Has(*s, "oblique") || Has(*s, "slant") ||
               Has(*s, "inclined");
  }
  // Adobe's short forms: "It", "BoldIt", "BdIt", "MediumIt" and the like.
  if (style.size() >= 2 && style.compare(style.size() - 2, 2, "it") == 0) r.italic = true;
  if (style.rfind("bd", 0) == 0) r.bold = true;
  // Computer Modern's names carry the shape: bold extended, bold, italic,
  // slanted, math italic.
  if (StartsWithAny(family, {"cmbx", "cmb", "cmssbx", "cmmib"})) r.bold = true;
  if (StartsWithAny(family,
                    {"cmti", "cmsl", "cmmi", "cmbxti", "cmbxsl", "cmitt", "cmsltt", "cmssi"}))
    r.italic = true;
  if (r.family.size() > kMaxFamily) r.family.resize(kMaxFamily);
  if (r.family.empty()) r.family = "Arial";
  return r;
}

}  // namespace pdfview
