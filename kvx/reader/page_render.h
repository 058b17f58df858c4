// Page rendering of the page-slot reader: the object pass that draws a
// page's pictures, two-colour and region objects and the watermark (or, on a
// restricted page, only the page-marking image) into the slot's page buffer.
// Save_File and Get_Hbitmap4Print set the slot's render fields, run the
// object pass and then draw the glyphs (page_text.h).
//
// The page buffer: render.width x render.height pixels of blue, green, red,
// rows `render.stride` bytes apart and bottom-up (page row y is buffer row
// height - 1 - y). Every routine drops what falls outside the page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kvx/format/page_objects.h"
#include "kvx/reader/resample.h"
#include "kvx/reader/slot_reader.h"

namespace kvx {

// Zoom limits of Save_File.
constexpr int32_t kMinSaveZoom = 3;
constexpr int32_t kMaxSaveZoom = 300;

// Largest page buffer a rendering allocates, and the largest scaled mask,
// canvas or image it makes for one object or run; bigger ones are not drawn.
constexpr uint64_t kMaxPageBufferBytes = 1ull << 30;
constexpr uint64_t kMaxScaledPlane = 1ull << 28;

// Colours in pixel byte order.
constexpr Colour3 kBlackMarkGrey = {150, 150, 150};
constexpr Colour3 kPageMarkInk = {255, 0, 0};
constexpr Colour3 kWatermarkInk = {255, 255, 200};

// All three bytes 250 or more.
bool NearWhite(const Colour3& c);

// p at dpi d to output pixels: floor(p x zoom x 72 / (d x 100)).
int64_t ScalePosition(int64_t p, int32_t zoom, uint32_t dpi);
// The same, plus 1 when the remainder exceeds 50 x d, and at least 1.
int64_t ScaleSize(int64_t v, int32_t zoom, uint32_t dpi);

// The dpi of the page being rendered (page pixels per inch) and its size in
// points.
uint32_t RenderDpi(const ReaderSlot& s);
PageSize RenderPageSize(const ReaderSlot& s);

// Whether a w x h plane may be made for one object or run.
bool PlaneFits(int64_t w, int64_t h);

// Whether (x, y) lies on the page, and the pixel there.
bool IsOnPage(const SlotRender& r, int64_t x, int64_t y);
uint8_t* PagePixel(const SlotRender& r, int32_t x, int32_t y);

// Nine steps per pixel byte (blue, green, red) from a page colour towards a
// colour: entry 8 is the colour itself, each lower entry one ninth of the
// difference nearer the page colour.
struct RunBlendTable {
  std::array<std::array<uint8_t, 9>, 3> t{};

  Colour3 at(int k) const { return {t[0][k], t[1][k], t[2][k]}; }
};

// The table towards `colour` from the average page colour under the w x h
// area at (x, y), sampled on a grid of about ten by ten points (steps
// max(1, w / 10) and max(1, h / 10)). False, the table all 0, when no sample
// point lies on the page.
bool SampleBlendTable(const SlotRender& r, int64_t x, int64_t y, int64_t w, int64_t h,
                      const Colour3& colour, RunBlendTable& out);

// The start of a rendering of slot `slot` (open, page in range): text
// allowed from the page's restriction, the page made current, the current
// page and its picture resolution noted.
void BeginPageRender(uint32_t slot, uint32_t page);

// Draws the restricted-page image, or the pictures, then the two-colour and
// region objects, then the watermark, into the slot's buffer. 1.
int Render_Page_Objects(ReaderSlot& s, bool fast);

// A 24-bit image (blue, green, red, rows top-down `stride` bytes apart) with
// its top-left pixel at (x, y).
void Copy_Image_To_Page(ReaderSlot& s, const uint8_t* image, int32_t w, int32_t h, size_t stride,
                        int64_t x, int64_t y);

// The part of a scaled mask that is drawn: its pixels, one byte each (1
// set), rows part.width() apart, for the part of the target they cover. The
// drawings below take the whole target (w x h bytes) or such a part.
struct MaskPart {
  const uint8_t* pixels = nullptr;
  TargetPart part;
};

// A scaled two-colour mask (w x h bytes, 1 set): an opaque rectangle when the
// background is not near-white, else only the set pixels in the foreground.
void Draw_Two_Colour_Object(ReaderSlot& s, const uint8_t* mask, int32_t w, int32_t h, int64_t x,
                            int64_t y, const Colour3& background, const Colour3& foreground);
void Draw_Two_Colour_Object(ReaderSlot& s, const MaskPart& mask, int64_t x, int64_t y,
                            const Colour3& background, const Colour3& foreground);

// A scaled region object: the first colour as background unless near-white,
// each region filled in its colour (corners scaled from page pixels), then
// the set mask pixels in the last colour.
void Draw_Region_Object(ReaderSlot& s, const uint8_t* mask, int32_t w, int32_t h, int64_t x,
                        int64_t y, const ImageObject& object);
void Draw_Region_Object(ReaderSlot& s, const MaskPart& mask, int32_t w, int32_t h, int64_t x,
                        int64_t y, const ImageObject& object);

// A two-colour mask given at 2w x 2h drawn at w x h: each output pixel takes
// the foreground at one of four weights, by how many of its four sub-pixels
// are set, blended with the page colour sampled under the area.
void Draw_Smoothed_Mask(ReaderSlot& s, const uint8_t* mask2, int32_t w, int32_t h, int64_t x,
                        int64_t y, const Colour3& foreground);
void Draw_Smoothed_Mask(ReaderSlot& s, const MaskPart& mask2, int32_t w, int32_t h, int64_t x,
                        int64_t y, const Colour3& foreground);

}  // namespace kvx
