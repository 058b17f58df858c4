// Drawing of the device-format engine: a rectangle of a page of the open
// engine document into a 24-bit view buffer (pictures, masks, watermark,
// glyphs, black-marked boxes), and the page as a JPEG file.
//
// The view buffer holds pixels as blue, green, red, rows top-down, each row
// padded to a multiple of 4 bytes, white before drawing. Coordinates are
// view pixels of the whole page at the zoom; a pixel is drawn only inside the
// clip rectangle (the view), at (y - top) x stride + (x - left) x 3. A page
// pixel value p of a page at d dpi lies at view pixel p x zoom x 72 / (100 d).
//
// A render that fails or is cancelled ends the document, as engine_open.h
// describes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kvx/reader/engine_open.h"
#include "kvx/reader/page_text.h"
#include "kvx/reader/resample.h"

namespace kvx {

// A drawn view, from the engine's pool until Engine_FreeRender.
struct EngineRender {
  uint8_t kind = 0;
  uint8_t rotation = 0;  // pages are drawn upright
  int32_t width = 0;     // of the view
  int32_t height = 0;
  int32_t page_width = 0;  // the page at the zoom
  int32_t page_height = 0;
  uint16_t bits_per_pixel = 24;
  uint16_t stride = 0;
  uint32_t size = 0;  // stride x height
  uint8_t* pixels = nullptr;
};

// Smallest zoom a page is drawn at.
constexpr int32_t kMinRenderZoom = 6;
// Largest scratch picture (scaled one-bit picture, run canvas, mask part)
// a render makes; a larger one fails the render as memory running out.
constexpr uint64_t kMaxScratchBytes = 1ull << 30;

// ⌊a / b⌋, plus 1 when the remainder is above ⌊b / 2⌋ (a half goes down);
// a >= 0, b > 0.
int64_t NearQuotient(int64_t a, int64_t b);

// View value of a page-pixel value of the current page at the zoom.
int64_t EngineMapPixels(const EngineDocument* document, int64_t v);

// The view buffer's pixel at (x, y), or null outside the clip rectangle.
uint8_t* ViewPixel(const EngineDocument& document, uint8_t* buffer, int64_t x, int64_t y);

// ---- Rendering -----------------------------------------------------------

// Draws the view (width x height at left x, top y; fitted to the page) of a
// page at a zoom in percent: a new render, or null.
EngineRender* Engine_RenderPage(EngineDocument* document, int32_t page, int32_t zoom, int32_t width,
                                int32_t height, int32_t x, int32_t y);
// 1 released; 0 for a dead document or a render that is no live block.
int Engine_FreeRender(EngineDocument* document, EngineRender* render);
// Hides each element of the current page that a later element covers. 1; 0
// for null.
int Engine_HideOverlaps(EngineDocument* document);
// Pictures, masks and the watermark (or only the page mark on a restricted
// page) of the current page: 1, or -1 when memory runs out.
int Engine_DrawObjects(EngineDocument* document, uint8_t* buffer);
// Keeps the darker of each pixel byte at (ox + dx, oy + dy). 1.
int Engine_PlotDarken(EngineDocument* document, uint8_t* buffer, uint8_t red, uint8_t green,
                      uint8_t blue, int32_t dx, int32_t dy, int32_t ox, int32_t oy);
// Draws a picture scaled to tw x th, the part (x0, y0)-(x1, y1) of the
// target at (ox, oy), darkening: 1 drawn, 0 not (not a three-component JPEG,
// or a memory image shorter than it says).
int Draw_Jpeg_Scaled(EngineDocument* document, const uint8_t* data, size_t size, int64_t tw,
                     int64_t th, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t ox,
                     int32_t oy, uint8_t* buffer);
// The same for a memory image {u32 width, u32 height, 16-bit pixels}: bits
// 15..11 blue, 10..5 green, 4..0 red.
int Draw_Raw565_Scaled(EngineDocument* document, const uint8_t* data, size_t size, int64_t tw,
                       int64_t th, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t ox,
                       int32_t oy, uint8_t* buffer);
// 1 when the inclusive rectangle meets the clip rectangle.
int Engine_RectInView(const EngineDocument* document, int64_t x1, int64_t y1, int64_t x2,
                      int64_t y2);
// Cuts the rectangle to the clip rectangle. 1.
int Engine_ClipRect(const EngineDocument* document, int64_t* x1, int64_t* y1, int64_t* x2,
                    int64_t* y2);

// ---- Masks --------------------------------------------------------------

// Packed mask rows, most significant bit first, a set bit is ink.
inline bool BitAt(const uint8_t* row, int64_t x) {
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// The clipped part of a mask scaled to the view: one byte per pixel, 1 ink.
struct MaskRegion {
  EngineVector<uint8_t> pixels;  // width x height
  int32_t width = 0;
  int32_t height = 0;

  bool at(int64_t x, int64_t y) const {
    return x >= 0 && y >= 0 && x < width && y < height && pixels[y * width + x] != 0;
  }
};

// 1 every mask bit set, 0 none, 2 both; -1 no rows, fewer than two colours
// or an empty mask.
int Mask_UniformValue(const EngineImageObject& object);
// Scales the clip (x0, y0)-(x1, y1) of a tw x th target of a mask object
// with row pointers: 1; 0 nothing to scale; -1 no memory. A reduction sets a
// target pixel when any source pixel that lands on it is set; an enlargement
// takes each target pixel's nearest source pixel.
int Mask_ScaleRegion(const EngineImageObject& object, int64_t tw, int64_t th, int64_t x0,
                     int64_t y0, int64_t x1, int64_t y1, MaskRegion& out);
// Fills the inclusive rectangle inside the clip. 1.
int Engine_FillRect(EngineDocument* document, uint8_t* buffer, int64_t x1, int64_t y1, int64_t x2,
                    int64_t y2, const Colour3& colour);
// Draws region rows at (x, y): set pixels in the foreground; clear ones in
// the background unless its bytes are all 250 or more. 1.
int Engine_DrawTwoColourMask(EngineDocument* document, uint8_t* buffer, const MaskRegion& region,
                             int32_t x, int32_t y, const Colour3& background,
                             const Colour3& foreground);
// Draws a region object's rows at (x, y): its background, its regions in
// their colours (origin (px, py) is the object's top-left corner, each
// region reaching one pixel further where a stroke lies one gap beyond its
// edge) and its strokes in the last colour, with gaps between diagonal
// strokes half filled. 1.
int Engine_DrawRegionMask(EngineDocument* document, uint8_t* buffer, const MaskRegion& region,
                          int32_t x, int32_t y, int64_t px, int64_t py,
                          std::span<const Colour3> colours, std::span<const ObjectRegion> regions);

// One-bit pictures (one byte per pixel, 1 ink) scaled by the page
// renderers' run scaler at thresholds 500 and 500, as the page mark and the
// watermark are.
constexpr Thresholds kEngineThresholds{500, 500};

// ---- Text ----------------------------------------------------------------

// Draws the glyphs of the current page run by run: 1 (also when nothing is
// drawn); -1 when memory runs out.
int Engine_DrawText(EngineDocument* document, uint8_t* buffer);
// Reduces a run's canvas (w3 x h3 bytes, `factor` canvas pixels a view
// pixel each way) into the view at (vx, vy) with the run's blend table; on a
// spreadsheet page only inside the area cell under the run unless
// no_area_clip. 1; -1 no memory.
int Engine_ReduceRun(EngineDocument* document, const RunBlendTable& blend, uint8_t* buffer,
                     const uint8_t* canvas, int32_t w3, int32_t h3, int64_t vx, int64_t vy,
                     int32_t factor, int no_area_clip);

}  // namespace kvx
