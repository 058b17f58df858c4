/*
 * Draws sheets of pictures, rectangles and text into a PDF held in memory, and renames the font
 * faces in such a PDF. Cairo delivers the bytes through a stream callback that appends to the
 * result vector, so the vector is whole once the surface has been finished. Renaming works on
 * those finished bytes: a name of another length shifts the objects after it, so the
 * cross-reference table is rebuilt by scanning the body.
 */
#include "tests/support/cairo_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <cstring>

namespace fidelity {
namespace {

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// A face name must stop here for a rename to apply. This keeps "+CMR1" from matching the front of
// "+CMR10", as '0' is not in the list.
bool NameEnds(char c) {
  return c == ' ' || c == '/' || c == '>' || c == '\n' || c == '\r' || c == '[' || c == '(' ||
         c == ']';
}

void DrawPicture(cairo_t* cr, const PdfPicture& p) {
  // A picture with too few bytes is left out and the rest of the sheet is still drawn; 2 x 2
  // pixels need 12 bytes. Widening before the multiplication avoids int overflow.
  if (p.width <= 0 || p.height <= 0 ||
      p.rgb.size() < static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3)
    return;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
  // Cairo asks for a flush before its pixels are touched directly and for mark_dirty afterwards.
  cairo_surface_flush(image);
  unsigned char* rows = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < p.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(rows + static_cast<size_t>(stride) * y);
    const uint8_t* from = p.rgb.data() + static_cast<size_t>(y) * p.width * 3;
    // A pixel is one native 32-bit value with red in bits 16 to 23, so 10, 20, 30 becomes 0x0A141E
    // on either byte order.
    for (int x = 0; x < p.width; ++x, from += 3)
      row[x] = (uint32_t{from[0]} << 16) | (uint32_t{from[1]} << 8) | from[2];
  }
  cairo_surface_mark_dirty(image);
  cairo_save(cr);
  // Translating before scaling keeps x and y in points. A picture 300 pixels wide in a box 150
  // points wide is then scaled by 0.5.
  cairo_translate(cr, p.x, p.y);
  cairo_scale(cr, p.w / p.width, p.h / p.height);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
}

}  // namespace

std::vector<uint8_t> MakeCairoPdf(const std::vector<PdfSheet>& sheets) {
  std::vector<uint8_t> out;
  if (sheets.empty()) return out;
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(Append, &out, sheets[0].width, sheets[0].height);
  cairo_t* cr = cairo_create(surface);
  for (const PdfSheet& sheet : sheets) {
    // The page size has to be set before anything is drawn on the current page.
    cairo_pdf_surface_set_size(surface, sheet.width, sheet.height);
    for (const PdfPicture& p : sheet.pictures) DrawPicture(cr, p);
    for (const PdfRule& r : sheet.rules) {
      cairo_set_source_rgb(cr, r.red, r.green, r.blue);
      cairo_rectangle(cr, r.x, r.y, r.w, r.h);
      cairo_fill(cr);
    }
    // The source colour outlives the fill, so without this the text would take the colour of the
    // last rule.
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const PdfLine& line : sheet.lines) {
      // One move per line is enough: cairo_show_text leaves the current point after the last
      // glyph, where the next piece starts even in another face.
      cairo_move_to(cr, line.x, line.baseline);
      for (const PdfPiece& piece : line.pieces) {
        cairo_select_font_face(
            cr, piece.face.family.c_str(),
            piece.face.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
            piece.face.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, piece.face.size);
        cairo_show_text(cr, piece.text.c_str());
      }
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes what is left of the PDF through Append, so the status is read after it, and
  // before the surface is released.
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) out.clear();
  return out;
}

std::vector<uint8_t> RenamePdfFaces(const std::vector<uint8_t>& pdf,
                                    const std::map<std::string, std::string>& names) {
  std::string s(pdf.begin(), pdf.end());
  // The last match is taken as the table. The split leaves the newline with the body, so the tail
  // starts at "xref".
  const size_t xref = s.rfind("\nxref\n");
  if (xref == std::string::npos) return {};
  std::string body = s.substr(0, xref + 1), tail = s.substr(xref + 1);
  for (const auto& [from, to] : names) {
    const std::string key = "+" + from;
    for (size_t at = body.find(key); at != std::string::npos; at = body.find(key, at + 1)) {
      const size_t end = at + key.size();
      if (end < body.size() && NameEnds(body[end])) body.replace(at + 1, from.size(), to);
    }
  }
  // The table again: "xref", "0 N", the free head, then one entry per
  // object found in the body.
  unsigned count = 0;
  // The count includes object 0, the free head, and sizes the offset list.
  if (std::sscanf(tail.c_str(), "xref\n0 %u", &count) != 1 || count == 0) return {};
  std::vector<size_t> offsets(count, 0);
  for (size_t at = 0; at < body.size();) {
    unsigned n = 0, gen = 0;
    int used = 0;
    // The two numbers alone already make sscanf return 2, as in "12 0 R"; `used` stays 0 unless "
    // obj" matched too.
    if ((at == 0 || body[at - 1] == '\n') &&
        std::sscanf(body.c_str() + at, "%u %u obj%n", &n, &gen, &used) == 2 && used > 0 &&
        n < count)
      offsets[n] = at;
    const size_t next = body.find('\n', at);
    if (next == std::string::npos) break;
    at = next + 1;
  }
  const size_t trailer = tail.find("trailer");
  const size_t startxref = tail.find("startxref");
  if (trailer == std::string::npos || startxref == std::string::npos) return {};
  // Entries have a fixed 20 bytes including the line end: offset 15 gives "0000000015 00000 n \n".
  std::string table = "xref\n0 " + std::to_string(count) + "\n0000000000 65535 f \n";
  for (unsigned i = 1; i < count; ++i) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[i]);
    table += entry;
  }
  // The trailer dictionary is kept as it was. The table directly follows the body, so the body's
  // size is the new startxref value.
  std::string out = body + table + tail.substr(trailer, startxref - trailer) + "startxref\n" +
                    std::to_string(body.size()) + "\n%%EOF\n";
  return std::vector<uint8_t>(out.begin(), out.end());
}

std::string SheetText(const PdfSheet& sheet) {
  std::string text;
  for (const PdfLine& line : sheet.lines) {
    if (!text.empty()) text += "\r\n";
    for (const PdfPiece& piece : line.pieces) text += piece.text;
  }
  return text;
}

}  // namespace fidelity
