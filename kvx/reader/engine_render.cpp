/*
 * Draws a rectangle of one page at a zoom into a white 24-bit buffer taken from the engine's pool,
 * and can save a page as a JPEG. Engine_RenderPage fixes the view first, because d.view then
 * supplies the scale, the clip and the buffer layout to the drawing steps. The page is selected
 * next, and its pictures, masks, watermark, text and black marks are painted in that order, later
 * ones over earlier ones; a restricted page gets its page mark in place of pictures, masks and
 * watermark. A refused request leaves the document usable, while a failure or a cancel abandons
 * it.
 */
#include "kvx/reader/engine_render.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "kvx/reader/slot_reader.h"
#include "kvx/util/jpeg.h"
#include "kvx/util/mem_file.h"
#include "platform/base/bytes.h"

namespace kvx {
namespace {

// Sizes are worked out in 64 or 128 bits and compared with this limit before they are narrowed to
// int32_t.
constexpr int64_t kMaxView = std::numeric_limits<int32_t>::max();

// Besides percentages, the callback receives kEngineCancelled or kEngineNoMemory when a render
// ends early, just before the document is abandoned.
void Report(const EngineDocument& d, int32_t value) {
  if (d.progress) d.progress(value);
}
// Only a return of exactly 1 cancels. RenderInto polls this between its steps, so a step that has
// begun runs to its end first.
bool Cancelled(const EngineDocument& d) {
  return d.cancel && d.cancel() == 1;
}

// A size computed wide, kept to one past the largest view size.
int64_t Clamped(__int128 v) {
  // The extra one past kMaxView is the mark of "too large": DrawOneBit tests for tw > kMaxView and
  // then draws nothing, where a plain narrowing would have given a wrong small size.
  return static_cast<int64_t>(std::min<__int128>(v, kMaxView + 1));
}

// The page's dpi; a page that names none takes the document's.
uint32_t PageDpi(const EngineDocument& d, uint32_t page) {
  const uint32_t v = page < d.page_dpis.size() ? d.page_dpis[page] : 0;
  return v != 0 ? v : d.dpi;
}

// Scales a picture of one byte per pixel (1 ink) to tw x th and sets its
// ink to a colour; the place function gives the top-left corner for the
// target size. Only the part in the clip is scaled; a target too large to
// address is not drawn.
template <class Place>
int DrawOneBit(EngineDocument& d, uint8_t* buffer, std::span<const uint8_t> pixels, int64_t w,
               int64_t h, int64_t tw, int64_t th, const Colour3& colour, Place place) {
  // Dividing the buffer size by the width checks that h full rows are there without a product that
  // could overflow. An empty or short picture is skipped and still counts as success, so the
  // render goes on.
  if (w < 1 || h < 1 || w > kMaxView || h > kMaxView ||
      pixels.size() / static_cast<uint64_t>(w) < static_cast<uint64_t>(h))
    return 1;
  // A small zoom can round a size down to 0; one pixel is kept so that the mark does not vanish.
  tw = std::max<int64_t>(tw, 1);
  th = std::max<int64_t>(th, 1);
  if (tw > kMaxView || th > kMaxView) return 1;
  const auto [x, y] = place(tw, th);
  const EngineRect& c = d.view.clip;
  TargetPart part;
  // The part is half-open and relative to the target's corner, while the clip is inclusive, hence
  // the + 1 on its far edges. With a clip of 100 to 199 and a target 80 wide at x = 150, x0 is 0
  // and x1 is 200 - 150 = 50, so columns 0 to 49 land on 150 to 199.
  part.x0 = static_cast<int32_t>(std::clamp<int64_t>(c.x1 - x, 0, tw));
  part.y0 = static_cast<int32_t>(std::clamp<int64_t>(c.y1 - y, 0, th));
  part.x1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{c.x2} + 1 - x, 0, tw));
  part.y1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{c.y2} + 1 - y, 0, th));
  if (part.empty()) return 1;
  const size_t pw = static_cast<size_t>(part.width());
  // The plane holds just the visible part, so its memory is bounded by the view even when tw x th
  // is huge.
  EngineVector<uint8_t> plane(pw * part.height(), 0);
  ScaleMonoPart(PlaneRows(pixels.data(), static_cast<size_t>(w), static_cast<int32_t>(w),
                          static_cast<int32_t>(h), false),
                static_cast<int32_t>(tw), static_cast<int32_t>(th), kEngineThresholds, part,
                plane.data(), pw);
  for (int64_t r = 0; r < part.height(); ++r) {
    const uint8_t* row = plane.data() + r * pw;
    for (size_t i = 0; i < pw; ++i) {
      if (!row[i]) continue;
      if (uint8_t* p = ViewPixel(d, buffer, x + part.x0 + static_cast<int64_t>(i), y + part.y0 + r))
        std::memcpy(p, colour.data(), 3);
    }
  }
  return 1;
}

// At zoom 700 the mark has its stored size; at zoom 100 a mark 1400 wide becomes 200. It is
// centred on the whole page, not on the view, so a scrolled view shows the matching piece of it.
int DrawPageMark(EngineDocument& d, uint8_t* buffer) {
  const EngineView& v = d.view;
  const int64_t mw = d.page_mark_width, mh = d.page_mark_height;
  return DrawOneBit(
      d, buffer, d.page_mark, mw, mh, Clamped(__int128{v.zoom} * mw / 700),
      Clamped(__int128{v.zoom} * mh / 700), kPageMarkInk, [&](int64_t tw, int64_t th) {
        return std::pair<int64_t, int64_t>(v.width / 2 - tw / 2, v.height / 2 - th / 2);
      });
}

int DrawWatermark(EngineDocument& d, uint8_t* buffer) {
  const EngineView& v = d.view;
  const int64_t bw = d.watermark_width, bh = d.watermark_height, value = d.watermark_value;
  // Two 32-bit factors can already fill 64 bits before the zoom comes in, hence the 128-bit
  // product. Each division truncates in turn: value 90, width 200 and zoom 150 give 90 * 200 / 90
  // = 200, then 200 * 150 / 100 = 300.
  const int64_t tw = Clamped(__int128{value} * bw / 90 * v.zoom / 100);
  const int64_t th = Clamped(__int128{value} * bh / 90 * v.zoom / 100);
  // The margin grows with the zoom: 10 pixels at 100, 15 at 150.
  const int64_t m = int64_t{v.zoom} * 10 / 100;
  return DrawOneBit(d, buffer, d.watermark, bw, bh, tw, th, kWatermarkInk,
                    [&](int64_t w, int64_t h) -> std::pair<int64_t, int64_t> {
                      // Kinds 1, 2, 4 and 5 are the page's corners with the margin and 3 is its
                      // centre; another value puts the mark at the page's origin with no margin.
                      switch (d.watermark_kind) {
                        case 1:
                          return {m, m};
                        case 2:
                          return {v.width - m - w, m};
                        case 3:
                          return {v.width / 2 - w / 2, v.height / 2 - h / 2};
                        case 4:
                          return {m, v.height - m - h};
                        case 5:
                          return {v.width - m - w, v.height - m - h};
                        default:
                          return {0, 0};
                      }
                    });
}

// Where a placement of an object lands in the view, before clipping.
struct PlacedRect {
  int64_t x1, y1, x2, y2;
  int64_t tw, th;  // the object at the zoom
};

PlacedRect PlaceObject(const EngineDocument& d, const EnginePlacement& p, const PageSize& size) {
  PlacedRect r;
  r.x1 = EngineMapPixels(&d, p.x);
  r.y1 = EngineMapPixels(&d, p.y);
  r.tw = EngineMapPixels(&d, size.width);
  r.th = EngineMapPixels(&d, size.height);
  // The far edges are inclusive. An object that scales to nothing still keeps a one-pixel
  // rectangle for the view test, and the callers' tests of tw and th then keep it from being
  // drawn.
  r.x2 = std::max(r.x1, r.x1 + r.tw - 1);
  r.y2 = std::max(r.y1, r.y1 + r.th - 1);
  return r;
}

// Cut rectangle of a placement: clip in object coordinates and origin.
struct CutRect {
  int64_t x1, y1, x2, y2;      // view
  int64_t cx0, cy0, cx1, cy1;  // relative to the object's corner
};

// Callers test Engine_RectInView first, so the cut is not empty. For an object at 50 to 149 and a
// clip of 80 to 119, the view part is 80 to 119 and the object part cx0 to cx1 is 30 to 69.
CutRect Cut(const EngineDocument& d, const PlacedRect& r) {
  CutRect c{r.x1, r.y1, r.x2, r.y2, 0, 0, 0, 0};
  Engine_ClipRect(&d, &c.x1, &c.y1, &c.x2, &c.y2);
  c.cx0 = c.x1 - r.x1;
  c.cy0 = c.y1 - r.y1;
  c.cx1 = c.x2 - r.x1;
  c.cy1 = c.y2 - r.y1;
  return c;
}

// Placements come from page data and may name an object past the table, so the index is checked
// before use. object_sizes is read on the strength of that check alone and must therefore stay as
// long as objects.
bool Drawable(const EngineDocument& d, const EnginePlacement& p) {
  if (p.object >= d.object_count()) return false;
  const PageSize& s = d.object_sizes[p.object];
  return s.width != 0 && s.height != 0;
}

int DrawPictures(EngineDocument& d, uint8_t* buffer) {
  const bool jpeg = IsJpegDeviceVersion(d.version);
  for (const EnginePlacement& p : d.placements) {
    if (!Drawable(d, p)) continue;
    const PlacedRect r = PlaceObject(d, p, d.object_sizes[p.object]);
    if (!Engine_RectInView(&d, r.x1, r.y1, r.x2, r.y2)) continue;
    const int32_t index = static_cast<int32_t>(p.object);
    // Data is loaded for one placement and released right after it, so a page with many pictures
    // does not hold them all at once; an object placed twice is loaded twice. A result of 0 skips
    // the placement, and only lack of memory stops the page.
    const int loaded = Engine_LoadObjectData(&d, index, kLoadPictures);
    if (loaded == 0) continue;
    if (loaded < 0) return kEngineNoMemory;
    const EngineImageObject& o = *d.objects[index];
    if (o.type == kObjectPicture && r.tw >= 1 && r.th >= 1) {
      const CutRect c = Cut(d, r);
      auto draw = jpeg ? Draw_Jpeg_Scaled : Draw_Raw565_Scaled;
      // The result is not looked at: a picture that fails to decode leaves whatever rows it drew,
      // and the page continues.
      draw(&d, o.data.data(), o.data.size(), r.tw, r.th, c.cx0, c.cy0, c.cx1, c.cy1,
           static_cast<int32_t>(c.x1), static_cast<int32_t>(c.y1), buffer);
    }
    Engine_FreeObjectData(&d, index);
  }
  return 1;
}

// Draws one mask placement whose data is loaded; -1 no memory.
int DrawMask(EngineDocument& d, uint8_t* buffer, EngineImageObject& o, const PlacedRect& r) {
  const CutRect c = Cut(d, r);
  // These pointers lead into o.data, so they hold only while that buffer is neither released nor
  // resized.
  if (o.rows.empty()) {
    const size_t stride = MaskRowBytes(o.width);
    o.rows.resize(o.height);
    for (uint32_t i = 0; i < o.height; ++i) o.rows[i] = o.data.data() + i * stride;
  }
  // A mask of a single value needs no scaling: its visible part is filled with that value's
  // colour, or left alone when the colour is white. A negative answer draws nothing, and other
  // answers go on to the scaled path.
  if (o.type == kObjectTwoColour) {
    const int uniform = Mask_UniformValue(o);
    if (uniform < 0) return 1;
    if (uniform == 0 || uniform == 1) {
      const Colour3& colour = o.colours[uniform];
      if (colour != Colour3{255, 255, 255})
        Engine_FillRect(&d, buffer, c.x1, c.y1, c.x2, c.y2, colour);
      return 1;
    }
  }
  MaskRegion region;
  const int scaled = Mask_ScaleRegion(o, r.tw, r.th, c.cx0, c.cy0, c.cx1, c.cy1, region);
  // Zero means there is nothing to draw and is passed up as it is; DrawMasks stops only on a
  // negative result.
  if (scaled <= 0) return scaled;
  const int32_t x = static_cast<int32_t>(c.x1), y = static_cast<int32_t>(c.y1);
  if (o.type == kObjectRegions) {
    Engine_DrawRegionMask(&d, buffer, region, x, y, r.x1, r.y1, o.colours, o.regions);
  } else if (o.colours.size() >= 2) {
    // A palette object without a second colour has nothing to draw its
    // strokes in.
    Engine_DrawTwoColourMask(&d, buffer, region, x, y, o.colours[0], o.colours[1]);
  }
  return 1;
}

int DrawMasks(EngineDocument& d, uint8_t* buffer) {
  for (const EnginePlacement& p : d.placements) {
    if (!Drawable(d, p)) continue;
    const PlacedRect r = PlaceObject(d, p, d.object_sizes[p.object]);
    if (!Engine_RectInView(&d, r.x1, r.y1, r.x2, r.y2)) continue;
    const int32_t index = static_cast<int32_t>(p.object);
    const int loaded = Engine_LoadObjectData(&d, index, kLoadMasks);
    if (loaded == 0) continue;
    if (loaded < 0) return kEngineNoMemory;
    EngineImageObject& o = *d.objects[index];
    int result = 1;
    if (o.loaded && r.tw >= 1 && r.th >= 1) result = DrawMask(d, buffer, o, r);
    // The data is released before the result is tested, so that an early return does not leave it
    // loaded.
    Engine_FreeObjectData(&d, index);
    if (result < 0) return result;
  }
  return 1;
}

void DrawBlackMarks(EngineDocument& d, uint8_t* buffer, uint32_t page) {
  const int64_t z = d.view.zoom;
  for (const EngineBlackMark& b : d.black_marks) {
    if (b.page != page) continue;
    // Boxes are in points and use the same scale as the page size in SetView, one pixel per point
    // at zoom 100; at zoom 150 an edge at 10 lands on 15.
    Engine_FillRect(&d, buffer, b.box.x1 * z / 100, b.box.y1 * z / 100, b.box.x2 * z / 100,
                    b.box.y2 * z / 100, kBlackMarkGrey);
  }
}

// ---- Scaled pictures ----------------------------------------------------

// A picture drawn into a target of tw x th, the part (x0, y0)-(x1, y1) at
// (ox, oy). Enlarging maps every target pixel to a source pixel; reducing
// plots every source pixel of the window where it lands, the darker value
// winning.
struct ScaledDraw {
  EngineDocument* d;
  uint8_t* buffer;
  int64_t sw, sh, tw, th;
  int64_t x0, y0, x1, y1;
  // Position on the zoomed page where the target's pixel (x0, y0) goes; other target pixels are
  // placed relative to it.
  int32_t ox, oy;
  // Index tables over the parts used: entries for columns first_col.. and
  // rows first_row.. (target positions when enlarging, source positions when
  // reducing).
  int64_t first_col, last_col, first_row, last_row;
  // Borrowed from the vectors handed to PlanScaledDraw, which must outlive the draw and keep their
  // size.
  const int32_t* cols;
  const int32_t* rows;
  bool enlarging;
};

// Fills in the kind of scaling, the ranges and the tables (heap vectors).
bool PlanScaledDraw(ScaledDraw& s, std::vector<int32_t>& cols, std::vector<int32_t>& rows) {
  if (s.sw < 1 || s.sh < 1 || s.tw < 1 || s.th < 1 || s.x0 > s.x1 || s.y0 > s.y1) return false;
  // The width alone decides the direction, and equal widths count as reducing. One ratio a / b
  // then serves both axes, taken from the target's longer side when enlarging and from the
  // source's longer side when reducing.
  s.enlarging = s.sw < s.tw;
  int64_t a, b;  // T[i] = near(i * a / b)
  if (s.enlarging) {
    if (s.th < s.tw) {
      a = s.sw;
      b = s.tw;
    } else {
      a = s.sh;
      b = s.th;
    }
    s.first_col = s.x0;
    s.last_col = s.x1;
    s.first_row = s.y0;
    s.last_row = s.y1;
  } else {
    if (s.sh < s.sw) {
      a = s.tw;
      b = s.sw;
    } else {
      a = s.th;
      b = s.sh;
    }
    // The source window: the target's clip mapped back.
    s.first_col = NearQuotient(b * s.x0, a);
    // The ratio comes from one axis, so on the other the mapped edge can lie beyond the picture
    // and is held to its last column. Reducing 400 columns to 100, target columns 10 to 19 map
    // back to source columns 40 to 76.
    s.last_col = std::min(NearQuotient(b * s.x1, a), s.sw - 1);
    s.first_row = NearQuotient(b * s.y0, a);
    s.last_row = std::min(NearQuotient(b * s.y1, a), s.sh - 1);
    // A clip that maps wholly outside the picture leaves no source pixels, so nothing is drawn.
    if (s.first_col > s.last_col || s.first_row > s.last_row) return false;
  }
  auto fill = [&](std::vector<int32_t>& t, int64_t from, int64_t to) {
    t.resize(static_cast<size_t>(to - from + 1));
    for (int64_t i = from; i <= to; ++i) {
      // Enlarging 100 to 200, entry 3 is 300 / 200, whose exact half rounds down to 1. Reducing
      // 400 to 100, source columns 3 to 6 all give target column 1.
      const int64_t v = NearQuotient(i * a, b);
      t[static_cast<size_t>(i - from)] = static_cast<int32_t>(std::min<int64_t>(v, kMaxView));
    }
  };
  fill(cols, s.first_col, s.last_col);
  fill(rows, s.first_row, s.last_row);
  // The addresses are taken after both tables have their final size, because a resize may move the
  // storage.
  s.cols = cols.data();
  s.rows = rows.data();
  return true;
}

// The picture row is red first and the buffer blue first, so the channels are swapped here. Taking
// the smaller value per channel makes the result independent of the order of plotting, and it
// relies on the buffer starting out white.
inline void Darken(EngineDocument& d, uint8_t* buffer, const uint8_t* rgb, int64_t x, int64_t y) {
  if (uint8_t* p = ViewPixel(d, buffer, x, y)) {
    p[0] = std::min(p[0], rgb[2]);
    p[1] = std::min(p[1], rgb[1]);
    p[2] = std::min(p[2], rgb[0]);
  }
}

// Plots source row `row` (red, green, blue) of the picture. Holds plain
// data only: a libjpeg error may leave it. `next_ty` is the first target row
// not yet drawn when enlarging.
void PlotSourceRow(ScaledDraw& s, int64_t row, const uint8_t* rgb, int64_t& next_ty) {
  // Rows must arrive in ascending order with next_ty starting at first_row, since next_ty only
  // moves forward. At double size source row 1 fills target rows 2 and 3; the skip loop passes
  // over target rows whose source row has already gone by.
  if (s.enlarging) {
    while (next_ty <= s.last_row && s.rows[next_ty - s.first_row] < row) ++next_ty;
    for (; next_ty <= s.last_row && s.rows[next_ty - s.first_row] == row; ++next_ty) {
      for (int64_t tx = s.first_col; tx <= s.last_col; ++tx) {
        const int64_t sx = s.cols[tx - s.first_col];
        // Rounding can name a column just past the picture: enlarging 100 to 300, target column
        // 299 gives 29900 / 300, which rounds to 100. Such a pixel is left as it was.
        if (sx < s.sw)
          Darken(*s.d, s.buffer, rgb + sx * 3, s.ox + tx - s.x0, s.oy + next_ty - s.y0);
      }
    }
    return;
  }
  if (row < s.first_row || row > s.last_row) return;
  const int64_t y = s.oy + s.rows[row - s.first_row] - s.y0;
  for (int64_t sx = s.first_col; sx <= s.last_col; ++sx)
    Darken(*s.d, s.buffer, rgb + sx * 3, s.ox + s.cols[sx - s.first_col] - s.x0, y);
}

// Lives in DrawJpeg's frame and is passed by pointer, so its contents stay valid when a libjpeg
// error jumps back into JpegBegin or JpegRows.
struct JpegDraw {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
};

// Reads the header and starts decompression: the picture's size, or false.
bool JpegBegin(JpegDraw* j, MemFile* file) {
  // A jump may only go to a function that is still running, so JpegBegin and JpegRows each set
  // their own recovery point before calling libjpeg.
  if (setjmp(j->err.recovery)) return false;
  jpeg_create_decompress(&j->cinfo);
  jpeg_memfile_src(&j->cinfo, file);
  jpeg_read_header(&j->cinfo, TRUE);
  if (j->cinfo.num_components != 3) return false;
  jpeg_start_decompress(&j->cinfo);
  // Row buffers are sized at three bytes per pixel, so a decoder output of another width is turned
  // down before a scanline is read.
  return j->cinfo.output_components == 3;
}

// Reads every scanline, plotting the rows the target needs.
// The last source row a draw takes.
int64_t LastSourceRow(const ScaledDraw& s) {
  // The row table ascends, so its last entry is the lowest source row wanted; rounding can make
  // that entry equal to sh, hence the limit of sh - 1. When reducing, last_row is already a source
  // row.
  return s.enlarging ? std::min<int64_t>(s.sh - 1, s.rows[s.last_row - s.first_row]) : s.last_row;
}

// Reads the scanlines down to the last one the target needs, plotting them;
// the rest of the picture is not decoded.
bool JpegRows(JpegDraw* j, ScaledDraw* s, uint8_t* row) {
  // An error jump skips destructors, so this function keeps only plain locals and the row buffer
  // belongs to the caller.
  if (setjmp(j->err.recovery)) return false;
  int64_t next_ty = s->first_row;
  const int64_t last = LastSourceRow(*s);
  while (j->cinfo.output_scanline < j->cinfo.output_height) {
    const int64_t y = j->cinfo.output_scanline;
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&j->cinfo, rows, 1) != 1) return false;
    PlotSourceRow(*s, y, row, next_ty);
    if (y >= last) {
      // Abort is used here because jpeg_finish_decompress raises an error while scanlines are
      // still unread.
      jpeg_abort_decompress(&j->cinfo);
      return true;
    }
  }
  jpeg_finish_decompress(&j->cinfo);
  return true;
}

int DrawJpeg(ScaledDraw& s, const uint8_t* data, size_t size) {
  if (!data || size == 0 || size > UINT32_MAX) return 0;
  MemFile* file = MemFile_Open(EnginePool(), data, static_cast<uint32_t>(size));
  if (!file) return 0;
  JpegDraw j;
  // The clearing must precede JpegInitError, or it would wipe the error manager. It also leaves no
  // memory manager in the record, so jpeg_destroy_decompress can run even if creation broke off.
  std::memset(&j, 0, sizeof j);
  j.cinfo.err = JpegInitError(j.err);
  bool ok = JpegBegin(&j, file);
  if (ok) {
    s.sw = j.cinfo.output_width;
    s.sh = j.cinfo.output_height;
    // The size the header claims is checked before the row buffer is allocated, so a tiny file
    // claiming a huge picture is turned down first.
    ok = static_cast<uint64_t>(s.sw) * s.sh * 3 <= kMaxJpegPictureBytes &&
         JpegSizePlausible(static_cast<uint64_t>(s.sw), static_cast<uint64_t>(s.sh), size);
  }
  std::vector<int32_t> cols, rows;
  std::vector<uint8_t> row;
  if (ok) {
    // Exceptions from the vectors are caught here because leaving the function would skip the
    // destroy and close calls below.
    try {
      ok = PlanScaledDraw(s, cols, rows);
      row.resize(static_cast<size_t>(s.sw) * 3);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  // Drawn rows stay when the data break off.
  if (ok) ok = JpegRows(&j, &s, row.data());
  jpeg_destroy_decompress(&j.cinfo);
  MemFile_Close(file);
  return ok ? 1 : 0;
}

int DrawRaw565(ScaledDraw& s, const uint8_t* data, size_t size) {
  if (!data || size < 8) return 0;
  const uint64_t w = platform::LoadU32(data), h = platform::LoadU32(data + 4);
  // After two 32-bit sizes come two bytes per pixel. Division avoids overflow: 88 bytes at width
  // 10 give 80 / 2 / 10 = 4 rows, so a height up to 4 is accepted and the row reads below stay
  // inside the data.
  if (w == 0 || h == 0 || (size - 8) / 2 / w < h) return 0;
  s.sw = static_cast<int64_t>(w);
  s.sh = static_cast<int64_t>(h);
  std::vector<int32_t> cols, rows;
  std::vector<uint8_t> row;
  try {
    if (!PlanScaledDraw(s, cols, rows)) return 0;
    row.resize(static_cast<size_t>(s.sw) * 3);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  int64_t next_ty = s.first_row;
  const int64_t rows_needed = LastSourceRow(s);
  for (int64_t y = 0; y <= rows_needed; ++y) {
    const uint8_t* src = data + 8 + static_cast<size_t>(y) * s.sw * 2;
    for (int64_t x = 0; x < s.sw; ++x) {
      const uint16_t p = platform::LoadU16(src + x * 2);
      // The shifts leave the low bits zero, so a full 5-bit value of 31 becomes 248 and a full
      // 6-bit value of 63 becomes 252.
      row[x * 3] = static_cast<uint8_t>((p & 0x1F) << 3);
      row[x * 3 + 1] = static_cast<uint8_t>(((p >> 5) & 0x3F) << 2);
      row[x * 3 + 2] = static_cast<uint8_t>(((p >> 11) & 0x1F) << 3);
    }
    PlotSourceRow(s, y, row.data(), next_ty);
  }
  return 1;
}

int ScaledDrawFor(EngineDocument* d, const uint8_t* data, size_t size, int64_t tw, int64_t th,
                  int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t ox, int32_t oy,
                  uint8_t* buffer, bool jpeg) {
  if (!d || !buffer) return 0;
  ScaledDraw s{};
  s.d = d;
  s.buffer = buffer;
  s.tw = tw;
  s.th = th;
  s.x0 = x0;
  s.y0 = y0;
  // The part is inclusive and is held to the target; if that leaves it empty, PlanScaledDraw
  // returns false and the result is 0. The source size stays 0 until the decoder has read it.
  s.x1 = std::min(x1, tw - 1);
  s.y1 = std::min(y1, th - 1);
  s.ox = ox;
  s.oy = oy;
  return jpeg ? DrawJpeg(s, data, size) : DrawRaw565(s, data, size);
}

// Fits the view to the page and sets the view state: false when the view
// cannot be drawn (nothing of it, or a size the render record cannot hold).
bool SetView(EngineDocument& d, uint32_t page, int32_t zoom, int64_t w, int64_t h, int64_t x,
             int64_t y) {
  const PageSize& size = d.page_sizes[page];
  const int64_t pw = int64_t{size.width} * zoom / 100, ph = int64_t{size.height} * zoom / 100;
  // A view never starts above or left of the page.
  x = std::max<int64_t>(x, 0);
  y = std::max<int64_t>(y, 0);
  // A page narrower than the view shrinks the view to the page. Otherwise a view running over the
  // right edge slides back at full width: a page 600 wide, asked for 400 at x = 300, starts at
  // 200. The height is handled the same way.
  if (pw < w) {
    w = pw;
    x = 0;
  } else if (pw - x < w) {
    x = pw - w;
  }
  if (ph < h) {
    h = ph;
    y = 0;
  } else if (ph - y < h) {
    y = ph - h;
  }
  EngineView& v = d.view;
  // Clearing first means a refused view leaves an empty clip, for which ViewPixel returns null
  // everywhere.
  v = EngineView{};
  v.zoom = zoom;
  if (w < 1 || h < 1 || pw > kMaxView || ph > kMaxView) return false;
  // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and a stride of 16. The
  // stride must fit the render's 16-bit field, which allows at most 21844 pixels, and the whole
  // buffer must fit the int32_t size given to Mem_Alloc.
  const int64_t stride = (3 * w + 3) / 4 * 4;
  if (stride > 0xFFFF || stride * h > kMaxView) return false;
  v.width = static_cast<int32_t>(pw);
  v.height = static_cast<int32_t>(ph);
  v.stride = static_cast<int32_t>(stride);
  v.view = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + w - 1),
            static_cast<int32_t>(y + h - 1)};
  v.clip = v.view;
  v.view_width = static_cast<int32_t>(w);
  v.view_height = static_cast<int32_t>(h);
  v.dpi = PageDpi(d, page);
  return true;
}

// The list counts only when its flag is 1, and a page beyond its end is unrestricted. The test is
// for the character '0', not for a zero byte.
bool PageRestricted(const EngineDocument& d, uint32_t page) {
  return d.flags[FlagBlock::kPageMark] == 1 && page < d.page_mark_bytes.size() &&
         d.page_mark_bytes[page] == '0';
}

// kRefused gives a null render and keeps the document; kFailed and kCancelled make
// Engine_RenderPage abandon it.
enum class Outcome { kDone, kRefused, kFailed, kCancelled };

Outcome RenderInto(EngineDocument& d, uint32_t page, int32_t zoom, int32_t width, int32_t height,
                   int32_t left, int32_t top, EngineRender*& out) {
  // A view with nothing of the page in it is refused; the document stays.
  if (!SetView(d, page, zoom, width, height, left, top)) return Outcome::kRefused;
  // Swapping with an empty vector returns the last render's storage to the pool, which clear()
  // would keep.
  EngineVector<TextRunBox>().swap(d.runs);
  d.text_allowed = PageRestricted(d, page) ? 0 : 1;
  Report(d, 20);
  if (Cancelled(d)) return Outcome::kCancelled;
  const int selected = Engine_SelectPage(&d, static_cast<int32_t>(page));
  if (selected == 0) return Outcome::kRefused;
  // This test comes before the one for negative values because kEngineCancelled is itself negative
  // and would be taken for a lack of memory.
  if (selected == kEngineCancelled) return Outcome::kCancelled;
  if (selected < 0) return Outcome::kFailed;
  if (Cancelled(d)) return Outcome::kCancelled;
  // Needs the elements that Engine_SelectPage has just loaded, and must run before the text is
  // drawn for the hiding to show.
  if (d.source_kind == 2) {
    Engine_HideOverlaps(&d);
    if (Cancelled(d)) return Outcome::kCancelled;
  }

  // Returns past this point do not free the block or the pixels: the outcome is then a failure or
  // a cancel, and EngineAbandon resets the pool that holds both.
  void* block = Mem_Calloc(EnginePool(), 1, sizeof(EngineRender));
  if (!block) return Outcome::kFailed;
  auto* render = new (block) EngineRender();
  const EngineView& v = d.view;
  const uint32_t size = static_cast<uint32_t>(v.stride) * static_cast<uint32_t>(v.view_height);
  auto* pixels = static_cast<uint8_t*>(Mem_Alloc(EnginePool(), static_cast<int32_t>(size)));
  if (!pixels) return Outcome::kFailed;
  std::memset(pixels, 255, size);
  Report(d, 40);

  if (Engine_DrawObjects(&d, pixels) < 0) return Outcome::kFailed;
  if (Cancelled(d)) return Outcome::kCancelled;
  Report(d, 60);
  if (Cancelled(d)) return Outcome::kCancelled;
  if (Engine_DrawText(&d, pixels) < 0) return Outcome::kFailed;
  if (Cancelled(d)) return Outcome::kCancelled;
  Report(d, 80);
  if (d.text_allowed) DrawBlackMarks(d, pixels, page);

  render->kind = 0;
  render->rotation = 0;
  render->width = v.view_width;
  render->height = v.view_height;
  render->page_width = v.width;
  render->page_height = v.height;
  render->bits_per_pixel = 24;
  render->stride = static_cast<uint16_t>(v.stride);
  render->size = size;
  render->pixels = pixels;
  if (Cancelled(d)) return Outcome::kCancelled;
  out = render;
  return Outcome::kDone;
}

}  // namespace

// Takes positions on the zoomed page, while the buffer starts at the view's corner. With a view
// from (200, 100) and a stride of 1200, pixel (203, 102) is at 2 * 1200 + 3 * 3 = 2409. Null means
// outside the clip, and callers must test for it.
uint8_t* ViewPixel(const EngineDocument& d, uint8_t* buffer, int64_t x, int64_t y) {
  const EngineRect& c = d.view.clip;
  if (x < c.x1 || x > c.x2 || y < c.y1 || y > c.y2) return nullptr;
  return buffer + static_cast<size_t>(y - d.view.view.y1) * d.view.stride +
         static_cast<size_t>(x - d.view.view.x1) * 3;
}

// Expects a not negative and b positive. An exact half rounds down: 6 / 4 gives 1 and 7 / 4 gives
// 2.
int64_t NearQuotient(int64_t a, int64_t b) {
  const int64_t q = a / b, r = a % b;
  return r > b / 2 ? q + 1 : q;
}

// Reads the zoom and dpi from the view, so SetView must have run for the page being drawn.
int64_t EngineMapPixels(const EngineDocument* d, int64_t v) {
  return ScalePosition(v, d->view.zoom, d->view.dpi != 0 ? d->view.dpi : d->dpi);
}

EngineRender* Engine_RenderPage(EngineDocument* d, int32_t page, int32_t zoom, int32_t width,
                                int32_t height, int32_t x, int32_t y) {
  if (!EngineIsLive(d) || !d->renderable) return nullptr;
  Report(*d, 0);
  if (page < 0 || page >= d->page_count) return nullptr;
  zoom = std::max(zoom, kMinRenderZoom);
  EngineRender* render = nullptr;
  Outcome outcome;
  try {
    outcome = RenderInto(*d, static_cast<uint32_t>(page), zoom, width, height, x, y, render);
  } catch (...) {
    outcome = Outcome::kFailed;
  }
  switch (outcome) {
    case Outcome::kDone:
      Report(*d, 100);
      return render;
    case Outcome::kRefused:
      return nullptr;
    case Outcome::kCancelled:
      Report(*d, kEngineCancelled);
      break;
    case Outcome::kFailed:
      Report(*d, kEngineNoMemory);
      break;
  }
  // The pool reset also ends renders handed out earlier, since they live in the same pool.
  EngineAbandon(d);
  return nullptr;
}

int Engine_FreeRender(EngineDocument* d, EngineRender* render) {
  if (!EngineIsLive(d) || !render || Mem_Block_Size(EnginePool(), render) == 0) return 0;
  // The pixel pointer is read while the render block still exists, because the block is released
  // first.
  uint8_t* pixels = render->pixels;
  if (Mem_Free(EnginePool(), render) != 1) return 0;  // released before
  if (pixels) Mem_Free(EnginePool(), pixels);
  return 1;
}

int Engine_SaveFile(EngineDocument* d, const char* path, int32_t page, int32_t zoom,
                    uint32_t /*mark*/, uint32_t /*mode*/) {
  if (!EngineIsLive(d) || !path) return 0;
  int32_t wp = 0, hp = 0;
  if (Engine_GetPageSize(d, page, zoom, &wp, &hp) != 1) return 0;
  // A width that is a multiple of 4 leaves no filler at the rows' ends.
  const int32_t w = static_cast<int32_t>(4 * ((int64_t{wp} + 3) / 4) - 4);
  EngineRender* render = Engine_RenderPage(d, page, zoom, w, hp, 0, 0);
  if (!render) return 0;
  const size_t row = static_cast<size_t>(render->width) * 3;
  // Closes the padding between rows when the width is not a multiple of 4: at 5 pixels, row 1
  // moves from byte 16 to byte 15. Source and destination overlap, so the rows go in ascending
  // order and by memmove.
  for (int32_t r = 1; r < render->height && row != render->stride; ++r)
    std::memmove(render->pixels + r * row, render->pixels + static_cast<size_t>(r) * render->stride,
                 row);
  const int written =
      Save_Jpeg_File(path, 100, render->pixels, static_cast<uint32_t>(render->width),
                     static_cast<uint32_t>(render->height));
  Engine_FreeRender(d, render);
  return written == 1 ? 1 : 0;
}

int Engine_HideOverlaps(EngineDocument* d) {
  if (!d) return 0;
  HideOverlappingElements(d->elements);
  return 1;
}

int Engine_DrawObjects(EngineDocument* d, uint8_t* buffer) {
  if (!EngineIsLive(d) || !buffer) return 1;
  // The page mark and the watermark are drawn whatever the page's objects.
  try {
    if (!d->text_allowed) return DrawPageMark(*d, buffer);
    // Pictures come first so that masks lie on top of them, and the watermark then covers both.
    if (DrawPictures(*d, buffer) < 0 || DrawMasks(*d, buffer) < 0) return kEngineNoMemory;
    if (d->flags[FlagBlock::kWatermark] == 1) return DrawWatermark(*d, buffer);
    return 1;
  } catch (const std::bad_alloc&) {
    return kEngineNoMemory;
  }
}

int Engine_PlotDarken(EngineDocument* d, uint8_t* buffer, uint8_t red, uint8_t green, uint8_t blue,
                      int32_t dx, int32_t dy, int32_t ox, int32_t oy) {
  const uint8_t rgb[3] = {red, green, blue};
  // The sums are made in 64 bits so that large offsets cannot overflow; a point outside the clip
  // is ignored.
  Darken(*d, buffer, rgb, int64_t{ox} + dx, int64_t{oy} + dy);
  return 1;
}

int Draw_Jpeg_Scaled(EngineDocument* d, const uint8_t* data, size_t size, int64_t tw, int64_t th,
                     int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t ox, int32_t oy,
                     uint8_t* buffer) {
  return ScaledDrawFor(d, data, size, tw, th, x0, y0, x1, y1, ox, oy, buffer, true);
}

int Draw_Raw565_Scaled(EngineDocument* d, const uint8_t* data, size_t size, int64_t tw, int64_t th,
                       int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t ox, int32_t oy,
                       uint8_t* buffer) {
  return ScaledDrawFor(d, data, size, tw, th, x0, y0, x1, y1, ox, oy, buffer, false);
}

int Engine_RectInView(const EngineDocument* d, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const EngineRect& c = d->view.clip;
  // Edges are inclusive on both sides, so a rectangle sharing a single pixel column or row with
  // the clip counts as in view.
  return x1 <= c.x2 && x2 >= c.x1 && y1 <= c.y2 && y2 >= c.y1 ? 1 : 0;
}

int Engine_ClipRect(const EngineDocument* d, int64_t* x1, int64_t* y1, int64_t* x2, int64_t* y2) {
  // A rectangle wholly outside the clip comes out inverted, with its start past its end, so
  // callers that need a real area test Engine_RectInView first.
  const EngineRect& c = d->view.clip;
  *x1 = std::max<int64_t>(*x1, c.x1);
  *y1 = std::max<int64_t>(*y1, c.y1);
  *x2 = std::min<int64_t>(*x2, c.x2);
  *y2 = std::min<int64_t>(*y2, c.y2);
  return 1;
}

}  // namespace kvx
