// Small documents for the renderer tests, made with the library's own
// editing model and saver, and the images the renderers give back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kvx/format/edit_document.h"
#include "kvx/format/page_objects.h"

namespace rendertest {

using kvx::Colour3;  // pixel byte order: blue, green, red
using Ink = std::function<bool(int x, int y)>;

inline bool Full(int, int) {
  return true;
}

// A picture object: JPEG data of w x h pixels coloured by `colour`.
kvx::ImageObject PictureObject(int w, int h, const std::function<Colour3(int x, int y)>& colour);
// A two-colour object (type 0 or 2) of w x h page pixels.
kvx::ImageObject MaskObject(uint8_t type, int w, int h, const Colour3& background,
                            const Colour3& foreground, const Ink& ink);
// A region object: colours, regions and a mask painted in the last colour.
kvx::ImageObject RegionObject(int w, int h, std::vector<Colour3> colours,
                              std::vector<kvx::ObjectRegion> regions, const Ink& ink);
// A glyph bitmap with its own code.
kvx::EditGlyph Glyph(uint16_t code, int w, int h, const Ink& ink);

// One document of 180 dpi pages (default one A4 page, picture resolution
// 180). Every object is defined by the first page.
class DocMaker {
 public:
  explicit DocMaker(std::vector<kvx::PageSize> pages = {{595, 842}});

  uint32_t Object(kvx::ImageObject o);
  void Place(uint32_t page, uint32_t object, uint16_t x, uint16_t y);
  uint32_t AddGlyph(kvx::EditGlyph g);
  // A palette colour given as red, green, blue; colour 0 is black.
  uint32_t Colour(uint8_t r, uint8_t g, uint8_t b);
  // One run of glyph occurrences: start mark on the first, end mark on the
  // last.
  void Run(uint32_t page, std::vector<kvx::TextElement> elements);
  void Element(uint32_t page, kvx::TextElement e) { doc.pages[page].elements.push_back(e); }

  // Writes the document; false when the saver refuses it.
  bool Save(const std::string& path) const;

  kvx::EditDocument doc;
};

// A glyph occurrence (page pixels).
kvx::TextElement At(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t glyph, uint32_t colour,
                    uint16_t marks = 0);

// A 24-bit image, rows top-down.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  size_t stride = 0;
  std::vector<uint8_t> bytes;

  Colour3 at(int x, int y) const {
    const uint8_t* p = bytes.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
    return {p[0], p[1], p[2]};
  }
  // Pixels of the rectangle [x1, x2) x [y1, y2) that are not `c`.
  int CountOther(int x1, int y1, int x2, int y2, const Colour3& c) const;
  int CountOf(int x1, int y1, int x2, int y2, const Colour3& c) const;
};

// A JPEG file read back.
bool LoadJpeg(const std::string& path, Image& out);
// The pixels of a bottom-up bitmap section.
bool BitmapImage(void* bitmap, Image& out);

enum class Drawing { kObjectsOnly, kFast, kFull, kPrint };
// Renders a page of an open slot at an exact zoom the way the exports do,
// without the JPEG file or bitmap: the object pass (fast for kFast) and the
// glyph drawing of the mode. The slot's render fields stay set.
Image RenderPage(uint32_t slot, uint32_t page, int32_t zoom, Drawing mode);

inline const Colour3 kWhite = {255, 255, 255};
inline const Colour3 kBlack = {0, 0, 0};

}  // namespace rendertest
