/*
 * Draws one page of an open slot into a pixel buffer and saves it as a JPEG. Save_File picks the
 * page through BeginPageRender, fills in the slot's SlotRender fields and lends it a white buffer;
 * Render_Page_Objects then draws pictures, masks and watermark, and text follows. Drawing works in
 * 64-bit page coordinates with y counted down from the top, clipped before narrowing to 32 bits,
 * and PagePixel turns them into the bottom-up buffer. Order matters: later drawing covers earlier,
 * and smoothed masks sample the colours already beneath them.
 */
#include "kvx/reader/page_render.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "kvx.h"
#include "kvx/reader/engine.h"
#include "kvx/reader/page_text.h"
#include "kvx/reader/resample.h"
#include "kvx/util/jpeg.h"
#include "platform/base/export_guard.h"

namespace kvx {
namespace {

constexpr uint16_t kLargePage = 1200;  // points; larger pages enlarge by nearest neighbour
constexpr int32_t kThumbnailZoom = 30;
constexpr int32_t kEvenRunsZoom = 180;
constexpr uint32_t kMarkReduction = 700;  // the page-marking image at 1/7 of its size at 100 %
// A watermark value of 90 keeps the bitmap's own size at 100 % zoom; 45 halves it.
constexpr uint32_t kWatermarkScale = 90;

// Columns [c0, c1) and rows [r0, r1) of a w x h area at (x, y) that lie on
// the page.
struct Visible {
  // The ends are exclusive, and the zero defaults describe an empty part.
  int64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  bool empty() const { return c0 >= c1 || r0 >= r1; }
};

// A 20-wide area at x = -5 gives columns 5 to 20; at x = 95 on a page 100 wide it gives 0 to 5.
// Wholly off the page, at x = 120, c1 becomes -20, so callers must test empty() before using the
// differences as sizes.
Visible VisiblePart(const SlotRender& r, int64_t x, int64_t y, int64_t w, int64_t h) {
  Visible v;
  v.c0 = std::max<int64_t>(0, -x);
  v.c1 = std::min<int64_t>(w, r.width - x);
  v.r0 = std::max<int64_t>(0, -y);
  v.r1 = std::min<int64_t>(h, r.height - y);
  return v;
}

void Put(uint8_t* px, const Colour3& c) {
  px[0] = c[0];
  px[1] = c[1];
  px[2] = c[2];
}

// Paints the set pixels of a w x h plane (rows w bytes apart) at (x, y).
void PaintSet(const SlotRender& r, const uint8_t* plane, int64_t w, int64_t h, int64_t x, int64_t y,
              const Colour3& ink) {
  const Visible v = VisiblePart(r, x, y, w, h);
  if (v.empty()) return;
  for (int64_t row = v.r0; row < v.r1; ++row) {
    // Rows are w bytes apart, so a plane holding just a part must be passed with the part's width,
    // not the full target's.
    const uint8_t* src = plane + static_cast<size_t>(row * w);
    for (int64_t c = v.c0; c < v.c1; ++c)
      if (src[c])
        Put(PagePixel(r, static_cast<int32_t>(x + c), static_cast<int32_t>(y + row)), ink);
  }
}

// Both corners are inclusive, so equal corners paint one pixel and corners in reverse order paint
// nothing. Clipping comes before the loops, so a huge rectangle costs no more than the page.
void FillRect(const SlotRender& r, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
              const Colour3& c) {
  x1 = std::max<int64_t>(x1, 0);
  y1 = std::max<int64_t>(y1, 0);
  x2 = std::min<int64_t>(x2, r.width - 1);
  y2 = std::min<int64_t>(y2, r.height - 1);
  for (int64_t y = y1; y <= y2; ++y)
    for (int64_t x = x1; x <= x2; ++x)
      Put(PagePixel(r, static_cast<int32_t>(x), static_cast<int32_t>(y)), c);
}

// The part of a w x h area at (x, y) that lies on the page, in the area's
// own coordinates; empty for an area no scaler can address.
TargetPart OnPagePart(const SlotRender& r, int64_t x, int64_t y, int64_t w, int64_t h) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  const Visible v = VisiblePart(r, x, y, w, h);
  // These tests make the casts below lossless: c0 is below c1, c1 is at most w, and w fits in 32
  // bits; the rows follow the same reasoning.
  if (v.empty() || w > kMax || h > kMax) return {};
  return {static_cast<int32_t>(v.c0), static_cast<int32_t>(v.r0), static_cast<int32_t>(v.c1),
          static_cast<int32_t>(v.r1)};
}

// A part of a scaled mask, one byte per pixel.
struct PartPlane {
  TargetPart part;
  std::vector<uint8_t> pixels;  // part.width() x part.height()

  // The zero fill matters: a plane no scaler has written paints nothing, which DrawRegions relies
  // on for an object without rows.
  explicit PartPlane(const TargetPart& p)
      : part(p), pixels(static_cast<size_t>(p.width()) * p.height(), 0) {}
  // The view borrows the pixels, so it must not outlive this plane.
  MaskPart view() const { return {pixels.data(), part}; }
};

// Budget of the stroke evening's grid: what the old whole-target planes
// held, and no more than four times the part drawn.
uint64_t EvenBudget(const TargetPart& p) {
  // A 1000 x 1000 part needs 4,000,000 and is raised to the floor of 4,194,304; a 2000 x 2000 part
  // gets 16,000,000. kMaxScaledPlane caps the result.
  const uint64_t area = static_cast<uint64_t>(p.width()) * static_cast<uint64_t>(p.height());
  return std::min<uint64_t>(kMaxScaledPlane, std::max<uint64_t>(4 * area, 1u << 22));
}

// A one-byte-per-pixel bitmap (page marking, watermark) scaled to tw x th
// and its set pixels painted at (x, y); only the part on the page is scaled.
void PaintScaledBitmap(const SlotRender& r, const std::vector<uint8_t>& pixels, uint32_t w,
                       uint32_t h, int64_t tw, int64_t th, int64_t x, int64_t y,
                       const Colour3& ink) {
  constexpr uint32_t kMax = std::numeric_limits<int32_t>::max();
  // Dividing the size by w, after zero is ruled out, avoids the 32-bit wrap that w * h could
  // suffer. A bitmap with fewer bytes than its dimensions claim is not drawn.
  if (w == 0 || h == 0 || w > kMax || h > kMax || pixels.size() / w < h) return;
  PartPlane plane(OnPagePart(r, x, y, tw, th));
  if (plane.part.empty()) return;
  // The narrowing of tw and th is sound here because OnPagePart gives a non-empty part just when
  // both fit in 32 bits. Equal thresholds leave out the widening that DrawTwoColour applies at low
  // zoom.
  ScaleMonoPart(
      PlaneRows(pixels.data(), w, static_cast<int32_t>(w), static_cast<int32_t>(h), false),
      static_cast<int32_t>(tw), static_cast<int32_t>(th), Thresholds{500, 500}, plane.part,
      plane.pixels.data(), static_cast<size_t>(plane.part.width()));
  // Adding the part's origin moves it from the area's coordinates back to its place on the page.
  PaintSet(r, plane.pixels.data(), plane.part.width(), plane.part.height(), x + plane.part.x0,
           y + plane.part.y0, ink);
}

void DrawPageMark(const ReaderSlot& s) {
  const SlotRender& r = s.render;
  const PageMarkBlock& m = s.sections.page_mark;
  // A mark 350 pixels wide is drawn 50 wide at 100 %. At low zoom the division can reach 0, so one
  // pixel is the least size.
  const int64_t tw = std::max<int64_t>(1, int64_t{r.zoom} * m.width / kMarkReduction);
  const int64_t th = std::max<int64_t>(1, int64_t{r.zoom} * m.height / kMarkReduction);
  // Halving page and mark centres the image. A mark larger than the page gets a negative corner,
  // and its overhang is clipped.
  PaintScaledBitmap(r, m.pixels, m.width, m.height, tw, th, r.width / 2 - tw / 2,
                    r.height / 2 - th / 2, kPageMarkInk);
}

void DrawWatermark(const ReaderSlot& s) {
  const SlotRender& r = s.render;
  const WatermarkBlock& wm = s.sections.watermark;
  // The size is worked out in two cuts, first at 100 % and then at the zoom. With value 45 a
  // bitmap 200 wide gives 100 here, and 150 at zoom 150.
  const int64_t sw = int64_t{wm.value} * wm.width / kWatermarkScale;
  const int64_t sh = int64_t{wm.value} * wm.height / kWatermarkScale;
  // At zoom 3 this bound still gives about 33 billion pixels, far past the 32-bit limit in
  // OnPagePart, so nothing drawable is lost. It also keeps the multiplication by zoom below from
  // overflowing at the zooms Save_File allows.
  constexpr int64_t kBeyondAnyPlane = int64_t{1} << 40;  // too wide even at zoom 3
  if (sw > kBeyondAnyPlane || sh > kBeyondAnyPlane) return;
  const int64_t tw = std::max<int64_t>(1, sw * r.zoom / 100);
  const int64_t th = std::max<int64_t>(1, sh * r.zoom / 100);
  // The margin from the page edge grows with the zoom: 10 pixels at 100 %, 15 at 150 %.
  const int64_t m = int64_t{r.zoom} * 10 / 100;
  int64_t x = 0, y = 0;
  // Kinds 1, 2, 4 and 5 are the top left, top right, bottom left and bottom right corners, and 3
  // is the centre. y runs downwards here; PagePixel does the flip.
  switch (wm.kind) {
    case 1:
      x = m, y = m;
      break;
    case 2:
      x = r.width - m - tw, y = m;
      break;
    case 3:
      x = r.width / 2 - tw / 2, y = r.height / 2 - th / 2;
      break;
    case 4:
      x = m, y = r.height - m - th;
      break;
    case 5:
      x = r.width - m - tw, y = r.height - m - th;
      break;
    default:
      return;  // a position kind without a place
  }
  PaintScaledBitmap(r, wm.pixels, wm.width, wm.height, tw, th, x, y, kWatermarkInk);
}

bool DecodePicture(const ImageObject& io, Picture& picture) {
  std::vector<uint8_t> bgr;
  uint32_t w = 0, h = 0, stride = 0;
  // Pictures are stored at up to four times the document's resolution (300
  // against 75); a JPEG claiming more than its object can show is damaged.
  constexpr uint32_t kPictureOversampling = 4;
  if (!Decode_Jpeg_Memory(io.data.data(), io.data.size(), bgr, w, h, stride,
                          uint32_t{io.width} * kPictureOversampling,
                          uint32_t{io.height} * kPictureOversampling))
    return false;
  // The picture is touched only after a successful decode. Moving the vector hands over the pixels
  // without a copy.
  picture.pixels = std::move(bgr);
  picture.width = static_cast<int32_t>(w);
  picture.height = static_cast<int32_t>(h);
  picture.stride = stride;
  return true;
}

void DrawPicture(ReaderSlot& s, const Picture& picture, int64_t x, int64_t y, bool fast) {
  SlotRender& r = s.render;
  // num / den is the scale from picture pixels to page pixels. At 300 dpi and 100 % it is 7200 /
  // 30000, so 1000 picture pixels cover about 240.
  const int num = r.zoom * 72;
  const int den = r.picture_dpi * 100;
  // A picture resolution of 0 would make the scale divide by zero, so such a picture is left out.
  if (den <= 0) return;
  const int32_t px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
  if (fast) {
    int32_t nw = 0, nh = 0;
    if (!ResampleNewSize(num, den, picture.width, picture.height, nw, nh)) return;
    // The part is expressed in the coordinates of the whole scaled picture, so clipping does not
    // shift which source pixels are chosen.
    const TargetPart part = OnPagePart(r, x, y, nw, nh);
    if (part.empty()) return;
    const Picture scaled = ResampleNearestPart(num, den, picture, part);
    Copy_Image_To_Page(s, scaled.pixels.data(), scaled.width, scaled.height, scaled.stride,
                       x + part.x0, y + part.y0);
    return;
  }
  // This wraps the slot's own buffer, so the resamplers write straight onto the page and no copy
  // back is needed.
  PageBuffer page{r.buffer, r.width, r.height, static_cast<size_t>(r.stride)};
  const PageSize size = RenderPageSize(s);
  // The limit is the zoom at which one picture pixel covers one page pixel: 15000 / 72 = 208 for
  // 150 dpi. Below it the Lanczos path is taken whatever the page size, since nearest neighbour is
  // kept for enlarging on large pages.
  const bool reduced = r.zoom < r.picture_dpi * 100 / 72;
  if (!reduced && (size.width > kLargePage || size.height > kLargePage))
    Resample_Nearest_Clip(&page, num, den, picture, px, py);
  else
    Resample_Lanczos_Page(&page, num, den, picture, px, py);
}

// The mask of a lone two-colour object as a picture, for the fast thumbnail:
// each pixel of the part on the page averages the colours of five mask
// pixels.
void DrawThumbnail(ReaderSlot& s, const ImageObject& io, const uint8_t* rows, int64_t x,
                   int64_t y) {
  const SlotRender& r = s.render;
  // Masks are scaled by the page's dpi, unlike pictures, which use picture_dpi.
  const int num = r.zoom * 72, den = static_cast<int>(RenderDpi(s)) * 100;
  int32_t nw = 0, nh = 0;
  if (!ResampleNewSize(num, den, io.width, io.height, nw, nh)) return;
  const TargetPart part = OnPagePart(r, x, y, nw, nh);
  if (part.empty()) return;
  const PlaneRows mask(rows, MaskRowBytes(io.width), io.width, io.height, true);
  const size_t stride = static_cast<size_t>(part.width()) * 3;
  std::vector<uint8_t> image(stride * part.height());
  NearestPart(
      io.width, io.height, nw, nh, part,
      [&](int32_t sx, int32_t sy) {
        return (mask.At(sx, sy) ? io.foreground : io.background).data();
      },
      image.data(), stride);
  // The copy is opaque and writes background pixels too. The caller's test for a single placement
  // and no elements keeps that from covering another object.
  Copy_Image_To_Page(s, image.data(), part.width(), part.height(), stride, x + part.x0,
                     y + part.y0);
}

bool AnyAbove(const Colour3& c, uint8_t v) {
  return c[0] > v || c[1] > v || c[2] > v;
}

void DrawTwoColour(ReaderSlot& s, const ImageObject& io, const uint8_t* rows, int64_t x,
                   int64_t y, bool fast) {
  if (!rows) return;  // an object without data has no mask to draw
  const SlotRender& r = s.render;
  const uint32_t d = RenderDpi(s);
  // The colour thumbnail is taken below 30 % and only for the plain two-colour type; other fast
  // cases go on to nearest-neighbour mask scaling.
  if (fast && io.type == kObjectTwoColour && s.placements.size() == 1 && s.elements.empty() &&
      r.zoom < kThumbnailZoom) {
    DrawThumbnail(s, io, rows, x, y);
    return;
  }
  const uint8_t kind = s.flags()[FlagBlock::kSourceKind];
  const PageSize size = RenderPageSize(s);
  const bool large = size.width > kLargePage || size.height > kLargePage;
  // Direct drawing skips the smoothing. A background that is not near-white has to come this way,
  // because Draw_Smoothed_Mask paints foreground alone and would lose it. The zoom test compares
  // with the mask's native scale: 100 for 72 dpi, 416 for 300 dpi. Black on white at 100 % on a
  // page of ordinary size, from a source neither spreadsheet nor word processor, is smoothed
  // unless fast is set.
  const bool direct =
      fast || kind == kSourceSpreadsheet ||
      (r.zoom >= static_cast<int64_t>(d) * 100 / 72 && large) ||
      (d < 300 && kind == kSourceWordProcessor && r.zoom > 150) || !NearWhite(io.background) ||
      (r.zoom >= 100 && kind != kSourceWordProcessor && AnyAbove(io.foreground, 100));

  const int64_t tw = ScaleSize(io.width, r.zoom, d);
  const int64_t th = ScaleSize(io.height, r.zoom, d);
  // The limit is half the 32-bit range because the smoothed branch doubles both the size and the
  // part's corners in 32-bit arithmetic.
  if (tw > std::numeric_limits<int32_t>::max() / 2 || th > std::numeric_limits<int32_t>::max() / 2)
    return;
  const TargetPart part = OnPagePart(r, x, y, tw, th);
  if (part.empty()) return;
  const PlaneRows mask(rows, MaskRowBytes(io.width), io.width, io.height, true);
  const int32_t w = static_cast<int32_t>(tw), h = static_cast<int32_t>(th);
  if (!direct) {
    // Scaled to twice the size, the part's sub-pixels only.
    PartPlane twice({2 * part.x0, 2 * part.y0, 2 * part.x1, 2 * part.y1});
    ScaleMonoPart(mask, 2 * w, 2 * h, Thresholds{500, 500}, twice.part, twice.pixels.data(),
                  static_cast<size_t>(twice.part.width()));
    // Size and position are those of the whole object, not the part, so the page colour is sampled
    // under the full area.
    Draw_Smoothed_Mask(s, twice.view(), w, h, x, y, io.foreground);
    return;
  }
  PartPlane plane(part);
  const size_t stride = static_cast<size_t>(part.width());
  if (fast) {
    ScalePlaneNearestPart(mask, w, h, part, plane.pixels.data(), stride);
  } else {
    // Below 180 % the scaled runs widen on both sides.
    const int k = r.zoom < kEvenRunsZoom ? 2 * (kEvenRunsZoom - r.zoom) : 0;
    const Thresholds t{500 + k, 500 - k};
    if (io.type == kObjectTwoColourAlt) {
      // When the even scaler gives up, for instance over its budget, the object is left out; there
      // is no fallback to the plain scaler.
      if (!ScaleMonoPartEven(mask, w, h, t, part, plane.pixels.data(), stride, EvenBudget(part)))
        return;
    } else {
      ScaleMonoPart(mask, w, h, t, part, plane.pixels.data(), stride);
    }
  }
  Draw_Two_Colour_Object(s, plane.view(), x, y, io.background, io.foreground);
}

void DrawRegions(ReaderSlot& s, const ImageObject& io, const uint8_t* rows, int64_t x,
                 int64_t y) {
  const SlotRender& r = s.render;
  const uint32_t d = RenderDpi(s);
  const int64_t tw = ScaleSize(io.width, r.zoom, d);
  const int64_t th = ScaleSize(io.height, r.zoom, d);
  PartPlane plane(OnPagePart(r, x, y, tw, th));
  // Regions and background are skipped as well when no part of the object is on the page.
  if (plane.part.empty()) return;
  // An object without rows scales to an empty mask.
  if (rows && !ScaleMonoPartEven(PlaneRows(rows, MaskRowBytes(io.width), io.width, io.height, true),
                                 static_cast<int32_t>(tw), static_cast<int32_t>(th),
                                 Thresholds{500, 500}, plane.part, plane.pixels.data(),
                                 static_cast<size_t>(plane.part.width()), EvenBudget(plane.part)))
    return;
  // The full size goes along with the clipped mask because the background fill covers the whole
  // object and does its own clipping.
  Draw_Region_Object(s, plane.view(), static_cast<int32_t>(tw), static_cast<int32_t>(th), x, y,
                     io);
}

// What the object pass decodes once for all the placements of an object on
// the page, pictures, each released after its last placement.
template <typename T>
class PerPage {
 public:
  explicit PerPage(const std::vector<ObjectPlacement>& placements) {
    // Later placements overwrite earlier ones, leaving the last index. For objects 7, 9, 7 the map
    // holds 2 for 7 and 1 for 9, so Done drops 9 after the second placement and 7 after the third.
    for (size_t k = 0; k < placements.size(); ++k) last_[placements[k].object] = k;
  }
  // The object's entry for placement k, made by `make` the first time.
  template <typename Make>
  T& Get(uint32_t object, Make make) {
    // `make` runs only on a miss. References into an unordered_map survive later insertions, so
    // the result stays valid until Done erases the entry; it must not be used after that.
    auto it = held_.find(object);
    if (it == held_.end()) it = held_.emplace(object, make()).first;
    return it->second;
  }
  // After placement k of the object: its last one releases the entry.
  void Done(uint32_t object, size_t k) {
    if (last_[object] == k) held_.erase(object);
  }

 private:
  std::unordered_map<uint32_t, size_t> last_;
  std::unordered_map<uint32_t, T> held_;
};

}  // namespace

// A near-white background counts as bare page: the drawing routines leave it unpainted, so
// whatever lies beneath shows through.
bool NearWhite(const Colour3& c) {
  return c[0] >= 250 && c[1] >= 250 && c[2] >= 250;
}

// Position 300 at 300 dpi and zoom 150 gives 3240000 / 30000 = 108. A dpi of 0 gives 0 instead of
// a division by zero.
int64_t ScalePosition(int64_t p, int32_t zoom, uint32_t dpi) {
  if (dpi == 0) return 0;
  return p * zoom * 72 / (int64_t{dpi} * 100);
}

int64_t ScaleSize(int64_t v, int32_t zoom, uint32_t dpi) {
  if (dpi == 0) return 1;
  const int64_t num = v * zoom * 72, den = int64_t{dpi} * 100;
  // 50 x dpi is half the denominator, so this rounds to nearest with an exact half going down. At
  // 300 dpi and 100 %, 101 pixels leave a remainder of 7200 and give 24, while 103 leave 21600 and
  // give 25.
  const int64_t n = num / den + (num % den > 50 * int64_t{dpi} ? 1 : 0);
  return std::max<int64_t>(n, 1);
}

// The lookup uses render.page, so BeginPageRender must have run for the page. A page without its
// own entry falls back to the slot's dpi.
uint32_t RenderDpi(const ReaderSlot& s) {
  const uint16_t p = s.render.page;
  return p < s.page_dpi.size() ? s.page_dpi[p] : s.dpi;
}

PageSize RenderPageSize(const ReaderSlot& s) {
  const uint16_t p = s.render.page;
  return p < s.page_sizes.size() ? s.page_sizes[p] : PageSize{};
}

bool PlaneFits(int64_t w, int64_t h) {
  // Each side is checked before the product is formed, so the product stays below 2^62 and cannot
  // wrap. 16384 x 16384 just fits.
  return w > 0 && h > 0 && w <= std::numeric_limits<int32_t>::max() &&
         h <= std::numeric_limits<int32_t>::max() &&
         static_cast<uint64_t>(w) * static_cast<uint64_t>(h) <= kMaxScaledPlane;
}

bool IsOnPage(const SlotRender& r, int64_t x, int64_t y) {
  return x >= 0 && y >= 0 && x < r.width && y < r.height;
}

// No bounds are checked, so callers must clip first or ask IsOnPage. On a page 100 high, y = 0 is
// buffer row 99.
uint8_t* PagePixel(const SlotRender& r, int32_t x, int32_t y) {
  return r.buffer + static_cast<size_t>(r.height - 1 - y) * r.stride + static_cast<size_t>(x) * 3;
}

bool SampleBlendTable(const SlotRender& r, int64_t x, int64_t y, int64_t w, int64_t h,
                      const Colour3& colour, RunBlendTable& out) {
  out = RunBlendTable{};
  // A width of 25 gives step 2 and 13 columns; a width of 7 gives step 1 and 7 columns. The
  // minimum of 1 keeps the loops moving.
  const int64_t sx = std::max<int64_t>(1, w / 10), sy = std::max<int64_t>(1, h / 10);
  uint64_t sum[3] = {0, 0, 0};
  uint64_t count = 0;
  for (int64_t i = 0; i < h; i += sy) {
    for (int64_t j = 0; j < w; j += sx) {
      // Points off the page have no pixel to read and are left out of the count, so they do not
      // skew the average.
      if (!IsOnPage(r, x + j, y + i)) continue;
      const uint8_t* px = PagePixel(r, static_cast<int32_t>(x + j), static_cast<int32_t>(y + i));
      for (int n = 0; n < 3; ++n) sum[n] += px[n];
      ++count;
    }
  }
  if (count == 0) return false;
  for (int n = 0; n < 3; ++n) {
    const int average = static_cast<int>(sum[n] / count);
    // Average 255 towards colour 0 gives step 28, so entry 0 is 224, entry 4 is 112 and entry 8 is
    // 0. Cutting towards zero keeps each entry between the two colours, so the cast to a byte
    // loses nothing.
    const int step = (average - colour[n]) / 9;  // towards zero
    for (int k = 0; k < 9; ++k) out.t[n][k] = static_cast<uint8_t>(colour[n] + step * (8 - k));
  }
  return true;
}

void BeginPageRender(uint32_t slot, uint32_t page) {
  // The slot is dereferenced without a test, so the caller must have checked it, as Save_File
  // does.
  ReaderSlot& s = *SlotAt(slot);
  s.render.text_allowed = s.PageRestricted(page) ? 0 : 1;
  Select_Page(slot, page);
  // Taken from the slot after the selection, so the dpi and size lookups refer to the page that is
  // current.
  s.render.page = s.current_page;
  s.render.picture_dpi = s.flags()[FlagBlock::kPictureDpi] == 1 && page < s.sections.pages.size()
                             ? s.sections.pages[page].picture_dpi
                             : s.picture_dpi;
}

int Render_Page_Objects(ReaderSlot& s, bool fast) {
  const SlotRender& r = s.render;
  // Having nothing to draw on still returns 1, so the result does not tell whether anything was
  // painted.
  if (!r.buffer || r.width <= 0 || r.height <= 0) return 1;
  if (r.text_allowed == 0) {
    DrawPageMark(s);
    return 1;
  }
  const uint32_t d = RenderDpi(s);
  // Only the right and bottom edges are tested here. An object starting left of or above the page
  // may still reach into it and is clipped when drawn.
  auto corner = [&](const ObjectPlacement& p, int64_t& x, int64_t& y) {
    x = ScalePosition(p.x, r.zoom, d);
    y = ScalePosition(p.y, r.zoom, d);
    return x < r.width && y < r.height;  // else the object lies beyond the page
  };
  PerPage<Picture> pictures(s.placements);
  // Pictures get a pass of their own ahead of the masks, so two-colour and region objects lie
  // above them whatever the placement order.
  for (size_t k = 0; k < s.placements.size(); ++k) {
    const ObjectPlacement& p = s.placements[k];
    const SlotObject* o = s.Object(p.object);
    int64_t x = 0, y = 0;
    if (!o || o->object.type != kObjectPicture || !corner(p, x, y)) continue;
    // A picture that does not decode is held empty and skipped.
    const Picture& picture = pictures.Get(p.object, [&] {
      // Holding the empty result means a damaged picture is not decoded again for each further
      // placement.
      Picture decoded;
      if (!DecodePicture(o->object, decoded)) decoded = Picture();
      return decoded;
    });
    if (picture.width > 0) DrawPicture(s, picture, x, y, fast);
    pictures.Done(p.object, k);
  }
  // Within this pass placement order decides, so a later mask object covers an earlier one.
  for (const ObjectPlacement& p : s.placements) {
    const SlotObject* o = s.Object(p.object);
    int64_t x = 0, y = 0;
    if (!o || !corner(p, x, y)) continue;
    const uint8_t type = o->object.type;
    if (type != kObjectTwoColour && type != kObjectTwoColourAlt && type != kObjectRegions) continue;
    // An object whose mask does not decode is left out.
    const uint8_t* rows = nullptr;
    // Success can still leave rows null for an object without data: DrawTwoColour then draws
    // nothing, while DrawRegions still paints its background and regions.
    if (!SlotMaskRows(s, *o, rows)) continue;
    if (type == kObjectRegions)
      DrawRegions(s, o->object, rows, x, y);
    else
      DrawTwoColour(s, o->object, rows, x, y, fast);
  }
  // The watermark comes after the objects and so covers them, but Save_File draws text later, on
  // top of it.
  if (s.flags()[FlagBlock::kWatermark] == 1) DrawWatermark(s);
  return 1;
}

void Copy_Image_To_Page(ReaderSlot& s, const uint8_t* image, int32_t w, int32_t h, size_t stride,
                        int64_t x, int64_t y) {
  const SlotRender& r = s.render;
  if (!image || !r.buffer) return;
  const Visible v = VisiblePart(r, x, y, w, h);
  if (v.empty()) return;
  // Copying goes row by row because the image is top-down and the page bottom-up; within a row
  // both have the same byte layout.
  for (int64_t row = v.r0; row < v.r1; ++row)
    std::memcpy(PagePixel(r, static_cast<int32_t>(x + v.c0), static_cast<int32_t>(y + row)),
                image + static_cast<size_t>(row) * stride + static_cast<size_t>(v.c0) * 3,
                static_cast<size_t>(v.c1 - v.c0) * 3);
}

void Draw_Two_Colour_Object(ReaderSlot& s, const MaskPart& mask, int64_t x, int64_t y,
                            const Colour3& background, const Colour3& foreground) {
  const SlotRender& r = s.render;
  if (!mask.pixels || !r.buffer || mask.part.empty()) return;
  const int64_t w = mask.part.width(), h = mask.part.height();
  // x and y arrive as the corner of the whole target and are moved to the corner of the part the
  // mask holds.
  x += mask.part.x0;
  y += mask.part.y0;
  if (NearWhite(background)) {
    PaintSet(r, mask.pixels, w, h, x, y, foreground);
    return;
  }
  const Visible v = VisiblePart(r, x, y, w, h);
  if (v.empty()) return;
  // Clear pixels are painted too, in the background colour, so the rectangle hides what lay
  // beneath it.
  for (int64_t row = v.r0; row < v.r1; ++row) {
    const uint8_t* m = mask.pixels + static_cast<size_t>(row * w);
    for (int64_t c = v.c0; c < v.c1; ++c)
      Put(PagePixel(r, static_cast<int32_t>(x + c), static_cast<int32_t>(y + row)),
          m[c] ? foreground : background);
  }
}

void Draw_Two_Colour_Object(ReaderSlot& s, const uint8_t* mask, int32_t w, int32_t h, int64_t x,
                            int64_t y, const Colour3& background, const Colour3& foreground) {
  Draw_Two_Colour_Object(s, MaskPart{mask, {0, 0, w, h}}, x, y, background, foreground);
}

void Draw_Region_Object(ReaderSlot& s, const MaskPart& mask, int32_t w, int32_t h, int64_t x,
                        int64_t y, const ImageObject& object) {
  const SlotRender& r = s.render;
  const std::vector<Colour3>& c = object.colours;
  if (c.empty() || !r.buffer) return;
  // FillRect includes its end corner, hence the - 1 for a fill exactly w by h.
  if (!NearWhite(c[0])) FillRect(r, x, y, x + w - 1, y + h - 1, c[0]);
  const uint32_t d = RenderDpi(s);
  for (const ObjectRegion& region : object.regions) {
    // A region whose colour index lies outside the object's table is skipped, which keeps the
    // lookup below in bounds.
    if (region.colour >= c.size()) continue;
    // Inclusive corners keep thin regions visible: columns 10 to 11 at 300 dpi and 100 % both
    // scale to 2, and one column is painted.
    FillRect(r, x + ScalePosition(region.x1, r.zoom, d), y + ScalePosition(region.y1, r.zoom, d),
             x + ScalePosition(region.x2, r.zoom, d), y + ScalePosition(region.y2, r.zoom, d),
             c[region.colour]);
  }
  // The mask goes last so that the region fills cannot cover its set pixels.
  if (mask.pixels)
    PaintSet(r, mask.pixels, mask.part.width(), mask.part.height(), x + mask.part.x0,
             y + mask.part.y0, c.back());
}

void Draw_Region_Object(ReaderSlot& s, const uint8_t* mask, int32_t w, int32_t h, int64_t x,
                        int64_t y, const ImageObject& object) {
  Draw_Region_Object(s, MaskPart{mask, {0, 0, w, h}}, w, h, x, y, object);
}

void Draw_Smoothed_Mask(ReaderSlot& s, const MaskPart& mask2, int32_t w, int32_t h, int64_t x,
                        int64_t y, const Colour3& foreground) {
  const SlotRender& r = s.render;
  if (!mask2.pixels || !r.buffer) return;
  RunBlendTable table;
  // Sampling must come before the first pixel is written, or the object's own ink would enter the
  // average. If no sample point is on the page, nothing is drawn.
  if (!SampleBlendTable(r, x, y, w, h, foreground, table)) return;
  // The output pixels whose four sub-pixels the part holds.
  const TargetPart& p = mask2.part;
  const Visible v = VisiblePart(r, x, y, w, h);
  // The start rounds up and the end down, so just pixels with both sub-columns in the part are
  // used. A part from 3 to 9 gives columns 2 and 3, which read sub-pixels 4 to 7.
  const int64_t c0 = std::max<int64_t>(v.c0, (p.x0 + 1) / 2), c1 = std::min<int64_t>(v.c1, p.x1 / 2);
  const int64_t r0 = std::max<int64_t>(v.r0, (p.y0 + 1) / 2), r1 = std::min<int64_t>(v.r1, p.y1 / 2);
  const size_t stride = static_cast<size_t>(p.width());
  for (int64_t row = r0; row < r1; ++row) {
    // Output row `row` covers sub-rows 2 * row and the next one, taken relative to the part's
    // first sub-row.
    const uint8_t* top = mask2.pixels + static_cast<size_t>(2 * row - p.y0) * stride;
    const uint8_t* bottom = top + stride;
    for (int64_t c = c0; c < c1; ++c) {
      const int64_t i = 2 * c - p.x0;
      const int set =
          (top[i] != 0) + (top[i + 1] != 0) + (bottom[i] != 0) + (bottom[i + 1] != 0);
      // With no sub-pixel set the page is left alone; table entry 0 would already tint it towards
      // the foreground.
      if (set == 0) continue;
      // One to four set sub-pixels pick entries 2, 4, 6 and 8. For black on white that is 168,
      // 112, 56 and 0, so a full pixel gets the exact foreground.
      Put(PagePixel(r, static_cast<int32_t>(x + c), static_cast<int32_t>(y + row)),
          table.at(2 * set));
    }
  }
}

void Draw_Smoothed_Mask(ReaderSlot& s, const uint8_t* mask2, int32_t w, int32_t h, int64_t x,
                        int64_t y, const Colour3& foreground) {
  // The doubled size is formed in 32 bits, so w and h must not exceed half that range.
  Draw_Smoothed_Mask(s, MaskPart{mask2, {0, 0, 2 * w, 2 * h}}, w, h, x, y, foreground);
}

}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

KVX_API uint32_t Save_File(uint32_t slot, const char* jpeg_path, int32_t page, int32_t zoom,
                           uint32_t mark_flag, uint32_t mode) {
  return GuardExport(0, [&]() -> uint32_t {
    // A current engine document takes the call over, and the slot number is then ignored.
    if (CurrentEngineDocument)
      return static_cast<uint32_t>(
          Engine_SaveFile(CurrentEngineDocument, jpeg_path, page, zoom, mark_flag, mode));
    ReaderSlot* s = CallerSlot(slot);
    if (!s || !s->is_open() || page < 0 || page >= s->page_count) return 0;
    SlotRender& r = s->render;
    // The buffer lives only during the call.
    struct DropBuffer {
      SlotRender& r;
      // This runs on each way out, early returns included, so the slot does not keep a pointer to
      // the freed buffer. The drawing routines that test for a null buffer then do nothing.
      ~DropBuffer() { r.buffer = nullptr; }
    } drop{r};
    BeginPageRender(slot, static_cast<uint32_t>(page));
    r.zoom = std::clamp(zoom, kMinSaveZoom, kMaxSaveZoom);
    const PageSize size = s->page_sizes[page];
    // One point is one pixel at 100 %, so 595 points at zoom 150 give 892 pixels, the fraction
    // being cut.
    r.width = size.width * r.zoom / 100;
    r.height = size.height * r.zoom / 100;
    // Rows are packed without padding; Save_Jpeg_File below receives a width and height but no
    // stride.
    r.stride = 3 * r.width;
    r.buffer_size = static_cast<size_t>(r.stride) * r.height;
    // A page of no width or height has no picture to write.
    if (r.width < 1 || r.height < 1 || r.buffer_size > kMaxPageBufferBytes) return 0;
    // The page starts white, which is why near-white backgrounds can go unpainted.
    std::vector<uint8_t> buffer(r.buffer_size, 255);
    r.buffer = buffer.data();

    const bool fast = mode == 1;
    // Objects come before text, so text lies above them, and fast mode switches both steps to
    // their quicker variants.
    Render_Page_Objects(*s, fast);
    if (fast)
      Draw_Page_Glyphs(*s);
    else
      Draw_Page_Text(*s);

    // The marks are drawn after the text so that they cover it. Their boxes scale by zoom alone,
    // like the page size, without a dpi. A restricted page gets none.
    if (mark_flag == 1 && r.text_allowed == 1 && r.page < s->sections.pages.size()) {
      for (const Rect16& box : s->sections.pages[r.page].black_marks) {
        const int64_t z = r.zoom;
        FillRect(r, box.x1 * z / 100, box.y1 * z / 100, box.x2 * z / 100, box.y2 * z / 100,
                 kBlackMarkGrey);
      }
    }

    // The JPEG writer takes rows top-down.
    std::vector<uint8_t> held(static_cast<size_t>(r.stride));
    // Rows are swapped in place from the outside in: of five rows, 0 and 4 then 1 and 3 change
    // places, and row 2 stays. From here on PagePixel no longer matches the buffer, so drawing
    // must be finished before this loop.
    for (int32_t i = 0; i < r.height / 2; ++i) {
      uint8_t* a = buffer.data() + static_cast<size_t>(i) * r.stride;
      uint8_t* b = buffer.data() + static_cast<size_t>(r.height - 1 - i) * r.stride;
      std::memcpy(held.data(), a, held.size());
      std::memcpy(a, b, held.size());
      std::memcpy(b, held.data(), held.size());
    }
    const int written =
        Save_Jpeg_File(jpeg_path, 100, buffer.data(), static_cast<uint32_t>(r.width),
                       static_cast<uint32_t>(r.height));
    return written == 1 ? 1 : 0;
  });
}
