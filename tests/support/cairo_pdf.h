// PDF documents made through cairo's PDF surface, their faces chosen by
// family name through the process's font configuration and embedded as
// cairo embeds them; the embedded faces can then be given the names that
// other producers give them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fidelity {

struct PdfFace {
  std::string family;
  bool bold = false;
  bool italic = false;
  double size = 10;  // points
};

// Pieces of one line, drawn one after the other from the line's start.
struct PdfPiece {
  PdfFace face;
  std::string text;  // UTF-8
};

struct PdfLine {
  double x = 0, baseline = 0;  // points from the page's top left corner
  std::vector<PdfPiece> pieces;
};

struct PdfRule {
  double x = 0, y = 0, w = 0, h = 0;  // a filled rectangle, points from the top left
  double red = 0, green = 0, blue = 0;  // 0 to 1; black unless given
};

// A picture of width x height pixels (red, green, blue, rows from the top)
// drawn into the box x, y, w, h (points from the top left).
struct PdfPicture {
  double x = 0, y = 0, w = 0, h = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

struct PdfSheet {
  double width = 595, height = 842;
  std::vector<PdfLine> lines;
  std::vector<PdfRule> rules;
  std::vector<PdfPicture> pictures;  // drawn first, under the rules and the text
};

// The document; empty when cairo fails.
std::vector<uint8_t> MakeCairoPdf(const std::vector<PdfSheet>& sheets);

// Renames embedded faces ("ABCDEF+LMRoman10-Regular" to "ABCDEF+CMR10") and
// writes the cross-reference table again.
std::vector<uint8_t> RenamePdfFaces(const std::vector<uint8_t>& pdf,
                                    const std::map<std::string, std::string>& names);

// The text of a sheet as it reads: the pieces of a line joined, lines
// joined by CR LF.
std::string SheetText(const PdfSheet& sheet);

}  // namespace fidelity
