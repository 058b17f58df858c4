// Small PDF documents made in code: pages of filled rectangles and lines of
// text in the standard Helvetica face, written with a correct cross-
// reference table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct PdfText {
  double x = 0, y = 0;  // baseline start, points from the page's bottom left
  double size = 12;
  std::string text;  // Latin-1; parentheses and backslashes are escaped
  bool bold = false;
};

struct PdfRect {
  double x = 0, y = 0, w = 0, h = 0;  // points from the bottom left
  uint8_t r = 0, g = 0, b = 0;
};

struct PdfPage {
  double width = 595, height = 842;  // points (A4)
  std::vector<PdfRect> rects;        // drawn first
  std::vector<PdfText> texts;        // drawn over them
};

std::vector<uint8_t> MakePdf(const std::vector<PdfPage>& pages);

}  // namespace testsupport
