// Objects behind the drawing handles; shared by the files of platform/gdi.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/spooler/spooler.h"

namespace platform::gdi_internal {

// The table's lock; every entry point holds it.
std::recursive_mutex& Lock();

// Pixel memory of a bitmap.
struct Surface {
  int32_t width = 0;
  int32_t height = 0;
  int bpp = 1;  // 1, 24 or 32
  size_t stride = 0;
  bool top_down = true;
  bool dib = false;
  RgbQuad palette[2];  // one-bit colours
  std::vector<uint8_t> pixels;
  // A printer page's text cover (width x height cells, owned by the
  // printer context): every pixel stored clears its cell, since what is
  // drawn later hides the text under it.
  uint16_t* cover = nullptr;

  uint8_t* Row(int32_t y) {
    return pixels.data() + stride * static_cast<size_t>(top_down ? y : height - 1 - y);
  }
  const uint8_t* Row(int32_t y) const {
    return pixels.data() + stride * static_cast<size_t>(top_down ? y : height - 1 - y);
  }
  // Pixel value in the surface's own domain: a colour (0x00BBGGRR) for
  // colour surfaces, 0 or 0xFFFFFF (bit clear or set) for one-bit ones.
  uint32_t Value(int32_t x, int32_t y) const;
  void Store(int32_t x, int32_t y, uint32_t value);
  // The colour a one-bit value shows; colour values are colours.
  ColorRef ColorOf(uint32_t value) const;
  // The nearest value this surface holds for a colour.
  uint32_t ValueOf(ColorRef color) const;
};

struct Font;  // fonts.cpp

struct Object {
  GdiKind kind = GdiKind::kNone;
  HGdiObj handle = nullptr;
  bool stock = false;  // never deleted (stock objects, a context's own bitmap)
  // Bitmaps
  std::shared_ptr<Surface> surface;
  Hdc selected_in = nullptr;
  // Brushes and pens
  ColorRef color = 0;
  bool hollow = false;
  int pen_style = kPsSolid;
  int32_t pen_width = 1;
  // Regions
  Rect rect;
  // Fonts
  std::shared_ptr<Font> font;
};
using ObjectRef = std::shared_ptr<Object>;

struct DcState {
  ObjectRef bitmap;
  ObjectRef font;
  ObjectRef brush;
  ObjectRef pen;
  ColorRef text_color = 0;
  ColorRef bk_color = 0xFFFFFF;
  int bk_mode = kOpaque;
  int graphics_mode = kGmCompatible;
  int map_mode = kMmText;
  Point viewport_org;
  Point window_org;
  Size viewport_ext{1, 1};
  Size window_ext{1, 1};
  bool has_clip = false;
  Rect clip;  // device units
  Point pen_pos;
};

// A run of text drawn on a printer context, kept for the driver.
struct PrintedRun {
  PrinterTextRun head{};  // pointers are set when the page is handed over
  std::string face;
  std::vector<uint16_t> codes;
  std::vector<int32_t> boxes;
};

struct PrinterState {
  std::string printer;  // ANSI
  PrinterDriverCaps caps;
  std::shared_ptr<PrintJob> job;
  bool in_page = false;
  std::vector<PrintedRun> runs;
  std::vector<uint16_t> cover;  // empty until the page's first text
};

struct Dc {
  bool screen = false;
  DcState state;
  std::vector<DcState> saved;
  HGdiObj default_bitmap = nullptr;       // handle of the context's own bitmap
  std::unique_ptr<PrinterState> printer;  // a printer context's page and job
};

// Enters an object into the table and gives its new handle.
HGdiObj AddObject(ObjectRef obj);
void RemoveObject(HGdiObj handle);
// Pixel memory of a bitmap (rows padded to 4 bytes when `padded`), zeroed;
// null for a bad or too large size.
std::shared_ptr<Surface> NewSurface(int32_t w, int32_t h, int bpp, bool padded);
HGdiObj NewBitmapObject(std::shared_ptr<Surface> surface, bool stock);
// Enters a context into the table; its state gets the stock font, brush
// and pen.
Hdc AddDc(std::unique_ptr<Dc> dc);
void InitState(Dc& dc);

// Records a text run on a printer context that takes text, and marks the
// cells its glyphs show on; false when the context does not take text (the
// caller paints it).
struct Font;
struct PlacedGlyph;
bool RecordPrinterText(Dc& dc, Font& font, const std::vector<PlacedGlyph>& glyphs,
                       const std::u32string& chars, bool glyph_indices, int32_t advance, int32_t x,
                       int32_t y, const Rect& clip);

// Look-ups; null for a bad handle.
Object* FindObject(HGdiObj handle);
ObjectRef FindObjectRef(HGdiObj handle);
Dc* FindDc(Hdc handle);

// The surface a context draws on (the screen's own small one for a screen
// context).
Surface& SurfaceOf(Dc& dc);
// The drawable area in device units: surface bounds cut by the clip.
Rect DeviceClip(Dc& dc);
// Logical coordinates moved by the window and viewport origins, in 64 bits:
// the sums may leave the 32-bit range.
struct DevicePoint {
  int64_t x = 0;
  int64_t y = 0;
};
inline DevicePoint ToDevice64(const Dc& dc, int64_t x, int64_t y) {
  return {x - dc.state.window_org.x + dc.state.viewport_org.x,
          y - dc.state.window_org.y + dc.state.viewport_org.y};
}
inline int32_t Saturate32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
// The same held to 32 bits. A point pushed beyond lies off every surface, so
// a rectangle keeps what it covers of one; lines and source offsets take the
// 64-bit point.
inline Point ToDevice(const Dc& dc, int32_t x, int32_t y) {
  const DevicePoint p = ToDevice64(dc, x, y);
  return {Saturate32(p.x), Saturate32(p.y)};
}
Rect Intersect(const Rect& a, const Rect& b);

int ScreenDpi();

// Ternary raster operation on three values.
uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d);

// Paints one device pixel with a colour through a raster operation code (the
// pixel must lie inside the surface).
void PaintPixel(Surface& s, int32_t x, int32_t y, uint32_t value, uint8_t rop = 0xF0);

// Fills a device rectangle (already clipped) with a colour.
void FillDevice(Surface& s, const Rect& r, ColorRef color);

}  // namespace platform::gdi_internal
