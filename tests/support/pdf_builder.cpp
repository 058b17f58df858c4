/*
 * Builds a whole PDF in one string. MakePdf first collects the object bodies, where index i holds
 * object i + 1, then writes them out while noting each start offset for the cross-reference table.
 * Nothing may be inserted ahead of an object once its offset is noted.
 */
#include "tests/support/pdf_builder.h"

#include <cstdio>

namespace testsupport {

namespace {

std::string Num(double v) {
  char buf[32];
  // Fixed notation, because PDF numbers have no exponent form. Two decimals also round colours:
  // 128 / 255 becomes 0.50.
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    // An unescaped parenthesis could end the PDF string early or leave it open, and a lone
    // backslash would start an escape.
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::vector<uint8_t> MakePdf(const std::vector<PdfPage>& pages) {
  // Objects: 1 catalog, 2 page tree, 3 regular face, 4 bold face, then per
  // page its page object and its content stream.
  std::vector<std::string> objects(4);
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) {
    const PdfPage& p = pages[i];
    // Page 0 takes objects 5 and 6, page 1 takes 7 and 8. The two push_back calls below must keep
    // this order.
    const size_t page_obj = 5 + 2 * i, content_obj = page_obj + 1;
    kids += std::to_string(page_obj) + " 0 R ";
    std::string content;
    for (const PdfRect& r : p.rects)
      content += Num(r.r / 255.0) + " " + Num(r.g / 255.0) + " " + Num(r.b / 255.0) + " rg " +
                 Num(r.x) + " " + Num(r.y) + " " + Num(r.w) + " " + Num(r.h) + " re f\n";
    // Each line sets black again, since the fill colour of the last rectangle would otherwise
    // carry over to the text.
    for (const PdfText& t : p.texts)
      content += std::string("0 0 0 rg BT /") + (t.bold ? "F2 " : "F1 ") + Num(t.size) + " Tf " +
                 Num(t.x) + " " + Num(t.y) + " Td (" + Escaped(t.text) + ") Tj ET\n";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Num(p.width) + " " +
                      Num(p.height) + "] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> " +
                      "/Contents " + std::to_string(content_obj) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "endstream");
  }
  // The first four slots were reserved up front so page numbering could start at 5; the page tree
  // is filled only now that kids is complete.
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] =
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  objects[3] =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>";

  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // The count is one more than the objects, for the free entry of object 0.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[24];
    // Entries must be exactly 20 bytes, hence the space before the newline. Object 1 follows the
    // 9-byte header line, so its entry starts 0000000009.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return std::vector<uint8_t>(out.begin(), out.end());
}

}  // namespace testsupport
