// road_pdfs <folder>: writes the road benchmark's documents into a folder:
// "manual.pdf", pages of a manual typeset as TeX sets it (Latin Modern,
// named as TeX names Computer Modern), "letters.pdf", letters in the
// Windows faces as an office suite exports them, and "pictures.pdf", pages
// with photographs, charts and captions. The same documents every time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/base/files.h"
#include "platform/gdi/gdi.h"
#include "tests/support/cairo_pdf.h"

using namespace fidelity;

namespace {

// A fixed stream of words, so every run makes the same documents.
class Words {
 public:
  // Adds whole words until the line has at least `chars` characters, so it may run over by up to
  // 10: a space, a nine-letter word and a punctuation mark. A length of 0 gives an empty line.
  std::string Line(size_t chars) {
    std::string out;
    while (out.size() < chars) {
      const char* w = kWords[Next() % (sizeof kWords / sizeof kWords[0])];
      if (!out.empty()) out += ' ';
      out += w;
      if (Next() % 11 == 0) out += Next() % 2 ? "," : ".";
    }
    // In ASCII a capital lies 32 below its small letter: 'a' is 97 and 'A' is 65.
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
    return out;
  }
  // A linear congruential generator; the unsigned arithmetic wraps at 32 bits by definition, so
  // the stream is the same on each platform. The result is 15 bits from the upper half, 0 to
  // 32767, because the low bits of such a generator repeat after short periods.
  uint32_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 16) & 0x7FFF;
  }

 private:
  static constexpr const char* kWords[] = {
      "the",      "library",  "returns", "a",        "status",  "for",       "every",
      "call",     "that",     "works",   "gives",    "value",   "table",     "names",
      "caller",   "checks",   "it",      "before",   "goes",    "on",        "with",
      "next",     "step",     "fails",   "leaves",   "state",   "as",        "was",
      "so",       "retry",    "starts",  "from",     "known",   "place",     "each",
      "has",      "name",     "and",     "number",   "of",      "its",       "own",
      "short",    "numbers",  "small",   "both",     "stable",  "between",   "releases",
      "buffer",   "length",   "encoder", "decoder",  "option",  "default",   "handle",
      "document", "page",     "section", "paragraph", "figure", "reference", "index",
      "memory",   "pointer",  "record",  "field",    "header",  "trailer",   "offset",
      "integer",  "unsigned", "signed",  "byte",     "order",   "network",   "stream",
  };
  // Each Words object starts from this value, so a document's text does not depend on which
  // documents were made before it. Changing it, or adding a call to Next(), changes the text that
  // follows.
  uint32_t state_ = 20240611u;
};

PdfFace Face(const char* family, double size, bool bold = false, bool italic = false) {
  return PdfFace{family, bold, italic, size};
}

// The measure of a LaTeX article at 10 points: lines of 345 points set 12
// points apart.
std::vector<PdfSheet> Manual(int pages) {
  // y is the current height on the sheet in points and grows downwards. The `y += 12` inside a
  // braced list is evaluated in order and moves down before the line is placed: the title of the
  // first sheet goes to 120, and the text below starts from 140.
  const PdfFace roman = Face("LM Roman 10", 10), italic = Face("LM Roman 10", 10, false, true),
                mono = Face("LM Mono 10", 10), section = Face("LM Roman 12", 14.4, true),
                title = Face("LM Roman 17", 17.28), small = Face("LM Roman 10", 9);
  Words words;
  std::vector<PdfSheet> sheets(pages);
  int number = 0;
  for (int s = 0; s < pages; ++s) {
    PdfSheet& sheet = sheets[s];
    double y = 100;
    if (s == 0) {
      sheet.lines.push_back({160, y += 20, {{title, "A Manual of the Status Library"}}});
      y += 20;
    }
    // A new block may begin above 690 and a new line above 700, so text lines end before 712 and
    // headings before 718, clear of the page number at 750.
    while (y < 690) {
      // About one block in four opens with a section heading. The number runs on across the
      // sheets.
      if (words.Next() % 4 == 0) {
        y += 10;
        sheet.lines.push_back(
            {125, y += 18, {{section, std::to_string(++number) + " " + words.Line(24)}}});
        y += 4;
      }
      for (int k = 0; k < 9 && y < 700; ++k) {
        // The fifth line of a block switches between three faces, so the document has font changes
        // within a line as well as whole lines in one face.
        if (k == 4)
          sheet.lines.push_back({125,
                                 y += 12,
                                 {{roman, words.Line(24) + " "},
                                  {mono, "ASN1_SUCCESS"},
                                  {roman, " and the "},
                                  {italic, "caller must check"},
                                  {roman, " " + words.Line(6)}}});
        else
          sheet.lines.push_back({125, y += 12, {{roman, words.Line(72)}}});
      }
      y += 4;
    }
    sheet.lines.push_back({293, 750, {{small, std::to_string(s + 1)}}});
  }
  return sheets;
}

std::vector<PdfSheet> Letters(int pages) {
  const PdfFace sans = Face("Arial", 11), bold = Face("Arial", 16, true),
                serif = Face("Times New Roman", 12),
                serif_italic = Face("Times New Roman", 12, false, true);
  Words words;
  std::vector<PdfSheet> sheets(pages);
  for (int s = 0; s < pages; ++s) {
    PdfSheet& sheet = sheets[s];
    double y = 90;
    sheet.lines.push_back({72, y, {{bold, "Order confirmation " + std::to_string(s + 1)}}});
    sheet.rules.push_back({72, y + 8, 451, 1});
    y += 14;
    // A block is up to five lines in the sans face and one closing line that changes from upright
    // to italic serif. The closing line is added whatever the height, so it can lie as low as just
    // under 787.
    while (y < 740) {
      y += 12;
      for (int k = 0; k < 5 && y < 750; ++k)
        sheet.lines.push_back({72, y += 15, {{sans, words.Line(78)}}});
      y += 6;
      sheet.lines.push_back(
          {72, y += 16, {{serif, words.Line(40) + ", "}, {serif_italic, words.Line(20)}}});
    }
  }
  return sheets;
}

// A photograph-like picture: smooth light, shapes and grain.
PdfPicture Photo(double x, double y, double w, double h, int width, int height, uint32_t seed) {
  PdfPicture p{x, y, w, h, width, height, {}};
  p.rgb.resize(static_cast<size_t>(width) * height * 3);
  uint32_t state = seed;
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      // The grain has its own generator, started from `seed`, so equal arguments give an equal
      // picture. Its top five bits, 0 to 31, less 16 give -16 to 15.
      state = state * 1664525u + 1013904223u;
      const double grain = static_cast<double>((state >> 24) & 31) - 16;
      const double fx = c / static_cast<double>(width), fy = r / static_cast<double>(height);
      const double sky = 1 - fy;
      // The hill is 1 below a wavy line between half and 0.7 of the picture's height, and 0 above
      // it. The seed shifts the wave, so pictures with different seeds have different outlines.
      const double hill = std::sin(fx * 7 + seed) * 0.1 + 0.6 < fy ? 1 : 0;
      // A bright spot centred at 0.7 of the width and a quarter of the height, fading quickly with
      // the squared distance.
      const double sun = std::exp(-((fx - 0.7) * (fx - 0.7) + (fy - 0.25) * (fy - 0.25)) * 60);
      double red = 90 + 120 * sky * (1 - hill) + 60 * hill + 120 * sun + grain;
      double green = 120 + 90 * sky * (1 - hill) + 70 * hill * (1 + std::sin(c / 9.0)) / 2 +
                     100 * sun + grain;
      double blue = 150 + 100 * sky * (1 - hill) - 40 * hill + 40 * sun + grain;
      uint8_t* to = &p.rgb[(static_cast<size_t>(r) * width + c) * 3];
      // The sums can leave the range of a byte: at the centre of the sun red is 90 + 90 + 120 =
      // 300 before the grain. Converting such a double to uint8_t would be undefined, so it is
      // clamped first.
      to[0] = static_cast<uint8_t>(std::clamp(red, 0.0, 255.0));
      to[1] = static_cast<uint8_t>(std::clamp(green, 0.0, 255.0));
      to[2] = static_cast<uint8_t>(std::clamp(blue, 0.0, 255.0));
    }
  return p;
}

std::vector<PdfSheet> Pictures(int pages) {
  const PdfFace sans = Face("Arial", 10), caption = Face("Arial", 9, false, true),
                roman = Face("LM Roman 10", 10), head = Face("LM Roman 12", 14.4, true);
  Words words;
  std::vector<PdfSheet> sheets(pages);
  for (int s = 0; s < pages; ++s) {
    PdfSheet& sheet = sheets[s];
    double y = 70;
    sheet.lines.push_back({72, y += 16, {{head, "Field report " + std::to_string(s + 1)}}});
    // The picture covers 98 to 298 points down the sheet, and the caption's step of 214 puts it at
    // 312, just below. 600 x 400 pixels on 300 x 200 points make 144 dpi. The seed changes with
    // the sheet, so no two photographs are the same.
    sheet.pictures.push_back(Photo(72, y += 12, 300, 200, 600, 400, 7 + s));
    sheet.lines.push_back({72, y += 214, {{caption, "Figure " + std::to_string(s + 1) + ": " +
                                                        words.Line(50)}}});
    // A bar chart in three colours.
    const double colours[3][3] = {{0.85, 0.2, 0.15}, {0.2, 0.45, 0.8}, {0.3, 0.65, 0.3}};
    // Bars stand on the line at 290 and are 30 to 119 points tall, hence the top at 290 - bar.
    // They run from x = 400 to 522, right of the picture, which ends at 372.
    for (int b = 0; b < 9; ++b) {
      const double bar = 30 + (words.Next() % 90);
      const double* c = colours[b % 3];
      sheet.rules.push_back({400 + b * 14.0, 290 - bar, 10, bar, c[0], c[1], c[2]});
    }
    sheet.rules.push_back({396, 290, 130, 1});
    y += 10;
    while (y < 740) {
      for (int k = 0; k < 6 && y < 750; ++k)
        sheet.lines.push_back({72, y += 13, {{k % 2 ? sans : roman, words.Line(82)}}});
      y += 8;
    }
  }
  return sheets;
}

// Draws the sheets, then renames the faces in the finished PDF bytes, so the layout is already
// fixed by the fonts used for drawing. An empty result counts as a failure and no file is written
// for it.
bool Write(const std::string& path, const std::vector<PdfSheet>& sheets,
           const std::map<std::string, std::string>& names) {
  const std::vector<uint8_t> bytes = RenamePdfFaces(MakeCairoPdf(sheets), names);
  if (bytes.empty() || !platform::WriteFileAtomic(path, bytes)) {
    std::fprintf(stderr, "road_pdfs: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s: %zu pages\n", path.c_str(), sheets.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: road_pdfs <folder>\n");
    return 2;
  }
  // The faces come from the project's declared fonts only.
  if (!platform::UseDeclaredFonts()) return 1;
  const std::string folder = argv[1];
  const std::map<std::string, std::string> tex = {{"LMRoman10-Regular", "CMR10"},
                                                  {"LMRoman10-Italic", "CMTI10"},
                                                  {"LMMono10-Regular", "CMTT10"},
                                                  {"LMRoman12-Bold", "CMBX12"},
                                                  {"LMRoman17-Regular", "CMR17"}};
  // The keys are the names of the Liberation faces, whose letters are as wide as those of Arial
  // and Times New Roman, so the new names fit the spacing already in the document.
  const std::map<std::string, std::string> office = {
      {"LiberationSans", "ArialMT"},
      {"LiberationSans-Bold", "Arial-BoldMT"},
      {"LiberationSans-Italic", "Arial-ItalicMT"},
      {"LiberationSerif", "TimesNewRomanPSMT"},
      {"LiberationSerif-Italic", "TimesNewRomanPS-ItalicMT"}};
  // The picture pages set text in Latin Modern and in Arial, so they need both tables. The two
  // have no key in common, so insert drops nothing.
  std::map<std::string, std::string> both = tex;
  both.insert(office.begin(), office.end());
  // The && stops at the first document that cannot be written; the later ones are then not made
  // and the exit status is 1.
  const bool ok = Write(folder + "/manual.pdf", Manual(16), tex) &&
                  Write(folder + "/letters.pdf", Letters(8), office) &&
                  Write(folder + "/pictures.pdf", Pictures(6), both);
  return ok ? 0 : 1;
}
