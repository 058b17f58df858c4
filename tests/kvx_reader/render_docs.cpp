/*
 * Builds small documents in memory, saves them as real files and turns rendered pages into images
 * that tests can probe. DocMaker collects objects, glyphs, colours and text runs, whose returned
 * indices go into later placements and elements, and Save writes the result for the reader to
 * open. RenderPage and BitmapImage both deliver an Image with its top row first, so that pixels
 * from either source can be compared by the same coordinates.
 */
#include "tests/kvx_reader/render_docs.h"

#include <algorithm>

#include "kvx/format/container.h"
#include "kvx/format/edit_save.h"
#include "kvx/format/page_blob.h"
#include "kvx/reader/page_render.h"
#include "kvx/reader/page_text.h"
#include "kvx/util/jpeg.h"
#include "platform/gdi/gdi.h"

namespace rendertest {

using namespace kvx;

namespace {

// Packs the ink into one bit per pixel, leftmost pixel in the highest bit, with MaskRowBytes
// giving the row length. Pixel x = 10 sets 0x20 in the second byte of its row.
std::vector<uint8_t> MaskRows(int w, int h, const Ink& ink) {
  const uint32_t row = MaskRowBytes(w);
  std::vector<uint8_t> rows(size_t{row} * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (ink(x, y)) rows[y * row + x / 8] |= 0x80 >> (x % 8);
  return rows;
}

}  // namespace

// The callback gives blue, green, red. The pixels pass through JPEG, so a test should allow a
// small difference when it reads them back.
ImageObject PictureObject(int w, int h, const std::function<Colour3(int, int)>& colour) {
  std::vector<uint8_t> bgr(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Colour3 c = colour(x, y);
      std::copy(c.begin(), c.end(), bgr.begin() + (size_t(y) * w + x) * 3);
    }
  ImageObject o;
  o.type = kObjectPicture;
  o.width = static_cast<uint16_t>(w);
  o.height = static_cast<uint16_t>(h);
  EncodeJpegMemory(bgr.data(), w, h, size_t(w) * 3, 100, o.data);
  return o;
}

ImageObject MaskObject(uint8_t type, int w, int h, const Colour3& background,
                       const Colour3& foreground, const Ink& ink) {
  ImageObject o;
  o.type = type;
  o.width = static_cast<uint16_t>(w);
  o.height = static_cast<uint16_t>(h);
  o.background = background;
  o.foreground = foreground;
  // The encoder gets the same type that the object carries, so the stored data matches what a
  // reader will expect from that type.
  EncodeMask(type, MaskRows(w, h, ink), o.width, o.height, o.data);
  return o;
}

// One mask covers the whole object. The colours and regions are stored as given, without checks
// against each other or the object's size.
ImageObject RegionObject(int w, int h, std::vector<Colour3> colours,
                         std::vector<ObjectRegion> regions, const Ink& ink) {
  ImageObject o;
  o.type = kObjectRegions;
  o.width = static_cast<uint16_t>(w);
  o.height = static_cast<uint16_t>(h);
  o.colours = std::move(colours);
  o.regions = std::move(regions);
  EncodeMask(kObjectRegions, MaskRows(w, h, ink), o.width, o.height, o.data);
  return o;
}

// Unlike a mask, a glyph holds one byte of 0 or 1 per pixel and has no row padding: in a glyph 21
// wide, pixel (2, 1) is at index 23.
EditGlyph Glyph(uint16_t code, int w, int h, const Ink& ink) {
  EditGlyph g;
  g.code = code;
  g.width = static_cast<uint16_t>(w);
  g.height = static_cast<uint16_t>(h);
  g.pixels.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g.pixels[size_t(y) * w + x] = ink(x, y) ? 1 : 0;
  return g;
}

// Page sizes are in 1/72 inch, positions in pixels at 180 dpi, so a position scales by 0.4 at zoom
// 100. Colour 0 is black from the start, and the first call to Colour returns 1.
DocMaker::DocMaker(std::vector<PageSize> pages) {
  doc.version = 24;
  doc.dpi = 180;
  doc.picture_dpi = 180;
  doc.colours = {{0, 0, 0}};
  for (const PageSize& size : pages) {
    EditPage p;
    p.width = size.width;
    p.height = size.height;
    p.dpi = 180;
    p.picture_dpi = 180;
    doc.pages.push_back(p);
  }
}

uint32_t DocMaker::Object(ImageObject o) {
  doc.objects.push_back(std::move(o));
  // The range is inclusive and always belongs to page 0, growing to cover all objects added so
  // far.
  doc.pages[0].objects = {0, static_cast<int32_t>(doc.objects.size() - 1)};
  return static_cast<uint32_t>(doc.objects.size() - 1);
}

// The page must exist already. The object index is the one Object returned, and it serves as its
// own reference.
void DocMaker::Place(uint32_t page, uint32_t object, uint16_t x, uint16_t y) {
  ObjectPlacement p;
  p.object = p.reference = object;
  p.x = x;
  p.y = y;
  doc.pages[page].placements.push_back(p);
}

uint32_t DocMaker::AddGlyph(EditGlyph g) {
  doc.glyphs.push_back(std::move(g));
  return static_cast<uint32_t>(doc.glyphs.size() - 1);
}

// Takes red, green, blue, whereas image pixels are blue, green, red: Colour(200, 0, 0) is read
// back as {0, 0, 200}. Equal colours are not merged.
uint32_t DocMaker::Colour(uint8_t r, uint8_t g, uint8_t b) {
  doc.colours.push_back({r, g, b});
  return static_cast<uint32_t>(doc.colours.size() - 1);
}

// The marks share the x field with the position, so they are added by OR. A single element
// receives both and forms a run by itself.
void DocMaker::Run(uint32_t page, std::vector<TextElement> elements) {
  if (elements.empty()) return;
  elements.front().x |= kRunStart;
  elements.back().x |= kRunEnd;
  auto& to = doc.pages[page].elements;
  to.insert(to.end(), elements.begin(), elements.end());
}

// Leaves the document unchanged, and writes no file if building its header and pages fails.
bool DocMaker::Save(const std::string& path) const {
  EditFile file;
  if (!BuildEditFile(doc, PlanEditSave(doc), file)) return false;
  DocumentPieces pieces;
  pieces.header = file.header;
  for (const auto& page : file.pages) pieces.pages.emplace_back(page);
  return WriteDocumentFile(path, pieces);
}

TextElement At(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t glyph, uint32_t colour,
               uint16_t marks) {
  TextElement e;
  e.x = static_cast<uint16_t>(x | marks);
  e.y = y;
  e.width = w;
  e.height = h;
  e.glyph = glyph;
  e.colour = colour;
  return e;
}

// The right and bottom edges are exclusive, and parts outside the image are ignored.
int Image::CountOther(int x1, int y1, int x2, int y2, const Colour3& c) const {
  int n = 0;
  for (int y = std::max(y1, 0); y < std::min(y2, height); ++y)
    for (int x = std::max(x1, 0); x < std::min(x2, width); ++x) n += at(x, y) != c;
  return n;
}

// The rectangle must overlap the image, because the clipped sides are multiplied without a floor
// at zero.
int Image::CountOf(int x1, int y1, int x2, int y2, const Colour3& c) const {
  const int area =
      (std::min(y2, height) - std::max(y1, 0)) * (std::min(x2, width) - std::max(x1, 0));
  return area - CountOther(x1, y1, x2, y2, c);
}

bool LoadJpeg(const std::string& path, Image& out) {
  uint32_t w = 0, h = 0, stride = 0;
  if (!Load_Jpeg_File(path.c_str(), out.bytes, w, h, stride)) return false;
  out.width = static_cast<int32_t>(w);
  out.height = static_cast<int32_t>(h);
  out.stride = stride;
  return true;
}

// Accepts only 24-bit bottom-up bitmaps. Rows are copied in reverse with their padding, so in a
// bitmap 50 high, image row 0 comes from stored row 49. The copy stays valid after the bitmap is
// freed.
bool BitmapImage(void* bitmap, Image& out) {
  platform::BitmapDesc d;
  if (!platform::GetBitmapDesc(static_cast<platform::HBitmap>(bitmap), d) || d.top_down ||
      d.bits_pixel != 24)
    return false;
  out.width = d.width;
  out.height = d.height;
  out.stride = static_cast<size_t>(d.stride);
  out.bytes.resize(out.stride * d.height);
  const auto* bits = static_cast<const uint8_t*>(d.bits);
  for (int y = 0; y < d.height; ++y)
    std::copy_n(bits + static_cast<size_t>(d.height - 1 - y) * out.stride, out.stride,
                out.bytes.begin() + static_cast<size_t>(y) * out.stride);
  return true;
}

// The slot must hold an open document with this page. The zoom and size set here stay in the slot
// after the call.
Image RenderPage(uint32_t slot, uint32_t page, int32_t zoom, Drawing mode) {
  ReaderSlot& s = *SlotAt(slot);
  BeginPageRender(slot, page);
  SlotRender& r = s.render;
  const PageSize size = s.page_sizes[page];
  r.zoom = zoom;
  r.width = size.width * zoom / 100;
  r.height = size.height * zoom / 100;
  r.stride = 3 * r.width;
  r.buffer_size = size_t(r.stride) * r.height;
  std::vector<uint8_t> buffer(r.buffer_size, 255);
  r.buffer = buffer.data();
  // Objects go first so that text lands on top of them. Full and print drawing share this object
  // pass and differ only in the text step.
  Render_Page_Objects(s, mode == Drawing::kFast);
  if (mode == Drawing::kFast) Draw_Page_Glyphs(s);
  if (mode == Drawing::kFull) Draw_Page_Text(s);
  if (mode == Drawing::kPrint) Draw_Print_Text(s);
  // The buffer is local, so the slot must drop its pointer before this function returns.
  r.buffer = nullptr;

  Image out;
  out.width = r.width;
  out.height = r.height;
  out.stride = size_t(r.stride);
  out.bytes.resize(buffer.size());
  for (int y = 0; y < r.height; ++y)
    std::copy_n(buffer.begin() + static_cast<size_t>(r.height - 1 - y) * out.stride, out.stride,
                out.bytes.begin() + static_cast<size_t>(y) * out.stride);
  return out;
}

}  // namespace rendertest
