/*
 * Builds a small, fully deterministic document for tests. Glyphs, colours and objects go into
 * shared lists first, and the pages then refer to them by index, so reordering a list changes what
 * the pages show. The options switch the resolution, the glyph elements, a text field and the
 * password without altering the rest.
 */
#include "tests/support/device_fixture.h"

#include <cstring>

#include "kvx/util/jbig.h"

namespace devicetest {

using namespace kvx;

// The length is given explicitly: 2 + 7 + 2 = 11 bytes.
const std::string kPictureBytes = std::string("\xFF\xD8picture\xFF\xD9", 11);

namespace {

EditGlyph Glyph(uint16_t code, uint16_t w, uint16_t h) {
  EditGlyph g;
  g.code = code;
  std::memcpy(g.face.data(), "Serif", 5);
  g.width = w;
  g.height = h;
  g.pixels.resize(size_t{w} * h);
  // The code shifts the pattern, so different letters get different pixels: the first set pixel is
  // 1 for 'A' (65 + 7 = 72), 0 for 'B' and 2 for 'C'.
  for (size_t i = 0; i < g.pixels.size(); ++i) g.pixels[i] = (i * 7 + code) % 3 == 0;
  return g;
}

// Callers OR the run flags into x; the width and height they pass repeat those of the glyph.
TextElement Element(uint16_t x, uint16_t y, uint32_t glyph, uint32_t colour, uint16_t w,
                    uint16_t h) {
  TextElement e;
  e.x = x;
  e.y = y;
  e.glyph = glyph;
  e.colour = colour;
  e.width = w;
  e.height = h;
  return e;
}

ImageObject Mask(uint8_t type, uint16_t w, uint16_t h) {
  ImageObject o;
  o.type = type;
  o.width = w;
  o.height = h;
  o.background = {255, 255, 255};
  o.foreground = {10, 20, 30};
  const std::vector<uint8_t> rows = MaskRows(w, h);
  // The size alone decides how the rows are held, so 16 x 50 and 16 x 51 fall on either side of
  // the limit.
  if (MaskIsJbig(w, h)) {
    Jbig_Encode_To_Memory(rows.data(), w, h, o.data);
  } else {
    o.data = rows;
  }
  return o;
}

}  // namespace

// The bytes depend on their index alone, so a test can call this again for the expected rows.
// Values wrap at 256: 11, 48, 85, and at index 7, 270 becomes 14.
std::vector<uint8_t> MaskRows(uint16_t width, uint16_t height) {
  std::vector<uint8_t> rows(MaskBytes(width, height));
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 37 + 11);
  return rows;
}

EditDocument DeviceFixture(const DeviceFixtureOptions& options) {
  EditDocument doc;
  doc.version = options.dpi300 ? 25 : 24;
  doc.dpi = options.dpi300 ? 300 : 180;
  doc.picture_dpi = 150;
  doc.open_password = options.open_password;
  doc.copy_paste = 1;
  doc.writing_direction = 1;

  // Glyph 3 has the code of glyph 0 in another face: a glyph of its own.
  doc.glyphs = {Glyph('A', 4, 3), Glyph('B', 5, 4), Glyph('C', 2, 2), Glyph('A', 3, 3)};
  // Five bytes take in the terminating NUL, which overwrites the 'f' of "Serif"; four would leave
  // "Sansf".
  std::memcpy(doc.glyphs[3].face.data(), "Sans", 5);
  doc.colours = {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}};

  ImageObject picture;
  picture.type = kObjectPicture;
  picture.width = 3;
  picture.height = 3;
  picture.data.assign(kPictureBytes.begin(), kPictureBytes.end());
  ImageObject regions = Mask(kObjectRegions, 8, 2);
  regions.regions = {{0, 0, 0, 3, 1}, {1, 4, 0, 7, 1}};
  regions.colours = {{1, 2, 3}, {4, 5, 6}};
  ImageObject palette = Mask(kObjectPalette, 8, 1);
  palette.colours = {{7, 8, 9}};
  doc.objects = {picture, Mask(kObjectTwoColourAlt, 16, 50), Mask(kObjectTwoColourAlt, 16, 51),
                 regions, palette};

  // The pages are all created before references to them are taken below, as a later resize could
  // leave those dangling.
  doc.pages.resize(4);
  for (EditPage& p : doc.pages) {
    p.width = 200;
    p.height = 100;
    p.dpi = static_cast<uint16_t>(doc.dpi);
    p.picture_dpi = 150;
  }
  EditPage& p0 = doc.pages[0];
  p0.objects = {0, 1};
  p0.placements = {{0, 0, 10, 20, 0, 0}, {1, 1, 30, 40, 0, 0}};
  EditPage& p1 = doc.pages[1];
  // The object list of this page stays empty although it places object 0, which page 0 lists. Page
  // 2 does the same with object 1.
  p1.placements = {{0, 0, 50, 60, 0, 0}};
  EditPage& p2 = doc.pages[2];
  p2.objects = {2, 4};
  p2.placements = {{2, 2, 1, 2, 0, 0}, {3, 3, 3, 4, 0, 0}, {4, 4, 5, 6, 0, 0}, {1, 1, 7, 8, 0, 0}};
  if (options.glyphs) {
    p0.elements = {Element(100 | kRunStart, 50, 0, 0, 4, 3),
                   Element(110 | kRunEnd, 50, 1, 2, 5, 4)};
    // A run of a single element carries both flags; on page 2 the middle element of three carries
    // neither.
    p1.elements = {Element(20 | kRunStart | kRunEnd, 30, 0, 0, 4, 3)};
    p2.elements = {Element(5 | kRunStart, 5, 2, 0, 2, 2), Element(9, 5, 3, 2, 3, 3),
                   Element(15 | kRunEnd, 5, 1, kHiddenColour, 5, 4)};
  }

  // A few sections on their way through.
  HyperLink link;
  link.rect = {1, 2, 3, 4};
  link.target = 2;
  p0.links = {link};
  p2.bookmarks = {{1, "Third"}};
  p0.hidden_text = {{'A', 100, 50, 4, 3}};
  std::memcpy(doc.owner.data(), "Owner", 5);
  std::memcpy(doc.source_name.data(), "source.doc", 10);
  if (options.password_field) doc.text_fields[2][0] = 'p';
  return doc;
}

}  // namespace devicetest
