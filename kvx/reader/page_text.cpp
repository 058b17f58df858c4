/*
 * Paints a slot's text elements into the page buffer described by s.render, along two separate
 * paths. Draw_Page_Glyphs samples glyph bits straight from the sheet, element by element. The
 * other two entry points share DrawRuns, which groups the elements with FormTextRuns and then
 * takes one run at a time: colour and blend table, position, PlanCanvas to size and clear the part
 * that can show, RasteriseRun to set its cells, and a last step that moves them to the page. Runs
 * keep element order, because a run may be placed relative to the one before it.
 */
#include "kvx/reader/page_text.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <span>
#include <tuple>
#include <vector>

#include "kvx/reader/resample.h"

namespace kvx {
namespace {

constexpr int32_t kFineFactorZoom = 116;  // below it runs rasterise at four times
// Up to and including this zoom, a run that repeats the previous one is shifted by the plain
// difference of their corners; above it the shift grows with the zoom.
constexpr int32_t kCloseRepeatZoom = 200;
constexpr int kDarkRunAverage = 129;

bool Drawn(const TextElement& e) {
  return e.colour != kHiddenColour && e.width != 0;
}

// Palette entries are turned end for end to match the byte order of the page's pixels. An index
// outside the palette gives black instead of a read past its end.
Colour3 PixelColour(const ReaderSlot& s, uint32_t index) {
  if (index >= s.palette.size()) return {0, 0, 0};
  const Colour3& rgb = s.palette[index];
  return {rgb[2], rgb[1], rgb[0]};
}

// R_f(v): v x zoom x f at dpi d, rounded up past half a pixel.
int64_t Rounded(int64_t v, int32_t zoom, int f, uint32_t d) {
  // With v = 103, zoom 100, f = 1 and d = 300 this is 741600 / 30000: 24, and the remainder 21600
  // is above 15000, so 25. A remainder of exactly half stays down.
  const int64_t num = v * zoom * f * 72, den = int64_t{d} * 100;
  return num / den + (num % den > 50 * int64_t{d} ? 1 : 0);
}

// Whole rows only: a partial row at the end of the sheet is not counted, so SheetPixel cannot read
// into it.
uint64_t SheetRows(const ReaderSlot& s) {
  return s.glyph_sheet.size() / kGlyphSheetRowBytes;
}

// A box that begins on the sheet; what of it lies beyond is clear.
bool GlyphOnSheet(const ReaderSlot& s, const GlyphBox& b) {
  return b.x1 <= b.x2 && b.y1 <= b.y2 && b.x1 < kGlyphSheetWidth && b.y1 < SheetRows(s);
}

bool SheetPixel(const ReaderSlot& s, uint32_t x, uint32_t y) {
  if (x >= kGlyphSheetWidth || y >= SheetRows(s)) return false;
  // Column 19, for example, is byte 2 of its row and mask 3.
  return (s.glyph_sheet[size_t{y} * kGlyphSheetRowBytes + x / 8] & kPixelMasks[x % 8]) != 0;
}

// Run-relative columns [c0, c1) and rows [r0, r1) of a w x h run at (x, y):
// the whole run, or for a spreadsheet the part inside the first area
// rectangle of the page that holds the probe point strictly.
struct RunClip {
  int64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
};

RunClip ClipRun(const ReaderSlot& s, int64_t x, int64_t y, int64_t w, int64_t h) {
  RunClip clip{0, w, 0, h};
  const SlotRender& r = s.render;
  if (s.flags()[FlagBlock::kSourceKind] != kSourceSpreadsheet) return clip;
  if (r.page >= s.sections.pages.size()) return clip;
  const uint32_t d = RenderDpi(s);
  // The probe lies a fifth of the run's size in from its corner, so a run that starts a little
  // outside its cell still finds it. A 50 x 20 run at (100, 40) is probed at (110, 44).
  const int64_t px = x + w / 5, py = y + h / 5;
  for (const AreaList& list : s.sections.pages[r.page].areas) {
    for (const Rect16& rect : list.rects) {
      const int64_t x1 = ScalePosition(rect.x1, r.zoom, d), y1 = ScalePosition(rect.y1, r.zoom, d);
      const int64_t x2 = ScalePosition(rect.x2, r.zoom, d), y2 = ScalePosition(rect.y2, r.zoom, d);
      if (!(x1 < px && px < x2 && y1 < py && py < y2)) continue;
      // Page positions become run-relative here: a cell starting at 104 cuts the first 4 columns
      // of a run at 100. A run that starts inside the cell loses nothing on that side.
      clip.c0 = x1 > x ? x1 - x : 0;
      clip.c1 = std::min(x2 - x, w);
      clip.r0 = y1 > y ? y1 - y : 0;
      clip.r1 = std::min(y2 - y, h);
      return clip;
    }
  }
  return clip;
}

// The clip cut further to the page.
RunClip OnPage(const SlotRender& r, RunClip c, int64_t x, int64_t y) {
  // Column c of the run lands on page column x + c, so a run at x = -5 begins with its column 5.
  // The result may be empty, with c0 at or past c1, and the callers have to allow for that.
  c.c0 = std::max(c.c0, -x);
  c.c1 = std::min<int64_t>(c.c1, r.width - x);
  c.r0 = std::max(c.r0, -y);
  c.r1 = std::min<int64_t>(c.r1, r.height - y);
  return c;
}

// A run drawn against the previous one: the same element count and box size,
// its corner within d / 90 page pixels.
bool RepeatsPrevious(const TextRunBox& prev, const TextRunBox& run, uint32_t d) {
  // At 300 dpi the corners may differ by up to 3 in either direction, 3 included.
  const int64_t near = d / 90;
  return run.last - run.first == prev.last - prev.first && run.x2 - run.x1 == prev.x2 - prev.x1 &&
         run.y2 - run.y1 == prev.y2 - prev.y1 && std::llabs(int64_t{run.x1} - prev.x1) <= near &&
         std::llabs(int64_t{run.y1} - prev.y1) <= near;
}

// The canvas of a run at f sub-pixels per output pixel: its size, and the
// part that reaches the page when its top-left output pixel is at (x, y).
// False when nothing of it does or that part is too large.
bool PlanCanvas(const ReaderSlot& s, const TextRunBox& run, int f, bool print, int64_t x, int64_t y,
                RunCanvas& canvas) {
  const SlotRender& r = s.render;
  const uint32_t d = RenderDpi(s);
  // Both ends are inclusive, hence the + 1. On screen the length is rounded up to whole output
  // pixels: 10 sub-pixels at f = 4 become 12, so the last output pixel has its full block of
  // cells. Print has no such blocks and keeps the plain length.
  auto extent = [&](int64_t lo, int64_t hi) {
    const int64_t sub = (hi - lo + 1) * r.zoom * f * 72 / 100 / d;
    const int64_t n = print ? sub : f * ((sub + f - 1) / f);
    return std::max<int64_t>(n, 1);
  };
  const int64_t cw = extent(run.x1, run.x2), ch = extent(run.y1, run.y2);
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // Tested before the sizes are narrowed to 32 bits below.
  if (cw > kMax || ch > kMax) return false;
  // Clipping is done in output pixels and multiplied by f afterwards, so the held part begins and
  // ends on block borders.
  const RunClip clip = OnPage(r, ClipRun(s, x, y, cw / f, ch / f), x, y);
  if (clip.c0 >= clip.c1 || clip.r0 >= clip.r1) return false;
  canvas.width = static_cast<int32_t>(cw);
  canvas.height = static_cast<int32_t>(ch);
  canvas.part = {static_cast<int32_t>(clip.c0 * f), static_cast<int32_t>(clip.r0 * f),
                 static_cast<int32_t>(clip.c1 * f), static_cast<int32_t>(clip.r1 * f)};
  if (!PlaneFits(canvas.part.width(), canvas.part.height())) return false;
  // The canvas is reused from run to run and the rasteriser only sets cells, so the part has to be
  // zeroed here or the previous run would show through.
  canvas.cells.assign(static_cast<size_t>(canvas.part.width()) * canvas.part.height(), 0);
  return true;
}

// Glyphs scaled whole, by glyph, size and thresholds: a page draws the same
// glyph at the same size many times, and a scaled glyph is the same
// wherever it lies. Kept for one drawing of a page, up to a bound.
class ScaledGlyphs {
 public:
  void Clear() {
    kept_.clear();
    bytes_ = 0;
  }
  // The glyph's target rows (width x height bytes of 0 and 1).
  const std::vector<uint8_t>& Get(uint32_t glyph, std::span<const uint8_t> runs, int32_t gw,
                                  int32_t gh, int32_t w, int32_t h, Thresholds t) {
    // The run list, gw and gh are not in the key because the caller derives them from the glyph
    // index. The thresholds are, since they change which cells get set.
    const Key key{glyph, w, h, t.start, t.end};
    auto it = kept_.find(key);
    if (it != kept_.end()) return it->second;
    const size_t size = static_cast<size_t>(w) * h;
    // Emptying the store ends the life of rows handed out before, so a caller must be done with
    // one result before asking for the next. A glyph larger than the bound is still kept, alone,
    // until the next new one.
    if (bytes_ + size > kMaxBytes) Clear();
    std::vector<uint8_t>& rows = kept_[key];
    rows.assign(size, 0);
    GlyphTarget target;
    target.rows = rows.data();
    target.stride = static_cast<size_t>(w);
    target.glyph_width = gw;
    target.glyph_height = gh;
    target.target_width = w;
    target.target_height = h;
    Scale_Glyph_Runs(runs, target, t);
    bytes_ += size;
    return rows;
  }

 private:
  // 8 MiB of cells; the map's own overhead is not counted.
  static constexpr size_t kMaxBytes = 8u << 20;
  struct Key {
    uint32_t glyph;
    int32_t w, h, start, end;
    bool operator<(const Key& o) const {
      return std::tie(glyph, w, h, start, end) < std::tie(o.glyph, o.w, o.h, o.start, o.end);
    }
  };
  std::map<Key, std::vector<uint8_t>> kept_;
  size_t bytes_ = 0;
};

// Rasterises the run's glyphs into the held part of its canvas.
void RasteriseRun(const ReaderSlot& s, const TextRunBox& run, int f, Thresholds thresholds,
                  ScaledGlyphs& scaled, RunCanvas& canvas) {
  const SlotRender& r = s.render;
  const uint32_t d = RenderDpi(s);
  const int64_t cw = canvas.width, ch = canvas.height;
  const TargetPart held = canvas.held();
  const size_t stride = static_cast<size_t>(held.width());
  // Both ends of the run are inclusive.
  for (int32_t i = run.first; i <= run.last; ++i) {
    const TextElement& e = s.elements[i];
    if (!Drawn(e)) continue;
    // Position and size are rounded separately and relative to the run's corner, so a glyph can
    // come out a cell past the canvas; the next steps pull it back.
    int64_t ex = Rounded(int64_t{e.position()} - run.x1, r.zoom, f, d);
    int64_t ey = Rounded(int64_t{e.y} - run.y1, r.zoom, f, d);
    int64_t ew = std::max<int64_t>(1, Rounded(e.width, r.zoom, f, d));
    int64_t eh = std::max<int64_t>(1, Rounded(e.height, r.zoom, f, d));
    // A glyph reaching the right edge is made to end exactly there: at cw = 40, ex = 37 and ew = 5
    // become a width of 3. One starting at 40 would have no width left and becomes the single last
    // column, 39. One starting further out gets a negative width and is skipped below.
    if (ex + ew >= cw) {
      ew = cw - ex;
      if (ew == 0) ew = 1, ex -= 1;
    }
    if (ey + eh >= ch) {
      eh = ch - ey;
      if (eh == 0) eh = 1, ey -= 1;
    }
    if (e.glyph >= s.glyph_boxes.size()) continue;
    const GlyphBox& box = s.glyph_boxes[e.glyph];
    const int64_t gw = int64_t{box.x2} - box.x1 + 1, gh = int64_t{box.y2} - box.y1 + 1;
    const std::span<const uint8_t> runs = s.RunList(e.glyph);
    if (ew <= 0 || eh <= 0 || gw <= 0 || gh <= 0 || runs.empty()) continue;
    if (ex < 0 || ey < 0 || ex + ew > cw || ey + eh > ch) continue;
    // The glyph's part in the held part of the canvas.
    const TargetPart on{static_cast<int32_t>(std::max<int64_t>(held.x0, ex) - ex),
                        static_cast<int32_t>(std::max<int64_t>(held.y0, ey) - ey),
                        static_cast<int32_t>(std::min<int64_t>(held.x1, ex + ew) - ex),
                        static_cast<int32_t>(std::min<int64_t>(held.y1, ey + eh) - ey)};
    if (on.empty()) continue;
    // Canvas coordinates less the origin of the held part: at holds the first visible cell of the
    // glyph, not the glyph's own corner.
    uint8_t* at = canvas.cells.data() + static_cast<size_t>(ey + on.y0 - held.y0) * stride +
                  static_cast<size_t>(ex + on.x0 - held.x0);
    // Only a glyph that is wholly visible goes through the store; a cut one depends on where it is
    // cut. The larger of eh and gh is tested because the scaler first builds a plane of target
    // width and source height.
    if (on.x0 == 0 && on.y0 == 0 && on.x1 == ew && on.y1 == eh && PlaneFits(ew, std::max(eh, gh))) {
      // The scaler sets 1s and never clears one: the glyph scaled once is
      // laid over the canvas.
      const std::vector<uint8_t>& rows =
          scaled.Get(e.glyph, runs, static_cast<int32_t>(gw), static_cast<int32_t>(gh),
                     static_cast<int32_t>(ew), static_cast<int32_t>(eh), thresholds);
      for (int64_t r = 0; r < eh; ++r) {
        uint8_t* to = at + static_cast<size_t>(r) * stride;
        const uint8_t* from = rows.data() + static_cast<size_t>(r * ew);
        // Combined with OR, since neighbouring glyphs may overlap and a clear cell must not wipe
        // out a set one.
        for (int64_t c = 0; c < ew; ++c) to[c] |= from[c];
      }
    } else {
      // For a glyph cut by the page or a cell, just the visible part is computed, straight into
      // the canvas.
      ScaleMonoPart(GlyphRows(runs, static_cast<int32_t>(gw), static_cast<int32_t>(gh)),
                    static_cast<int32_t>(ew), static_cast<int32_t>(eh), thresholds, on, at, stride);
    }
  }
}

int DrawRuns(ReaderSlot& s, bool print) {
  const SlotRender& r = s.render;
  if (r.text_allowed == 0 || s.elements.empty() || !r.buffer) return 1;
  const std::vector<TextRunBox> runs = FormTextRuns(s.elements);
  if (runs.empty()) return 1;
  std::vector<RunBlendTable> tables;
  try {
    // All tables are made before the first run is painted, so a failed allocation leaves the page
    // as it was.
    tables.resize(runs.size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const uint32_t d = RenderDpi(s);
  // Reduce_Run_To_Page works out the factor again from the zoom, as the canvas does not carry it.
  // The two choices must stay the same, or cells would be grouped into wrong blocks.
  const int f = print ? 1 : (r.zoom < kFineFactorZoom ? 4 : 3);
  int64_t prev_x = 0, prev_y = 0;
  RunCanvas canvas;
  ScaledGlyphs scaled;
  for (size_t k = 0; k < runs.size(); ++k) {
    const TextRunBox& run = runs[k];
    const Colour3 colour = TextRunColour(s, run);
    RunBlendTable& table = tables[k];
    if (print) {
      // Every entry gets the run's own colour, so there is no blending in print whichever entry is
      // read later.
      for (int n = 0; n < 3; ++n) table.t[n].fill(colour[n]);
    } else {
      auto out = [&](int64_t v) { return v * r.zoom * 72 / 100 / d; };
      const int64_t x1 = out(run.x1), y1 = out(run.y1);
      // Taken before this run is painted but after the earlier ones. The box is truncated where
      // the position below is rounded: v = 103 at zoom 100 and 300 dpi gives 24 here and 25 there.
      SampleBlendTable(r, x1, y1, out(run.x2) - x1 + 1, out(run.y2) - y1 + 1, colour, table);
    }

    int64_t x = Rounded(run.x1, r.zoom, 1, d), y = Rounded(run.y1, r.zoom, 1, d);
    // A repeat is placed from where the previous run was put, not from its own rounded corner. At
    // zoom 100 and 300 dpi a difference of 2 would round to 0 and the two would coincide; here it
    // moves the run 2 pixels. At zoom 300 it moves it 400 x 2 / 200 = 4.
    if (k > 0 && RepeatsPrevious(runs[k - 1], run, d)) {
      const int64_t dx = int64_t{run.x1} - runs[k - 1].x1, dy = int64_t{run.y1} - runs[k - 1].y1;
      const bool close = r.zoom <= kCloseRepeatZoom;
      x = prev_x + (close ? dx : (r.zoom + 100) * dx / 200);
      y = prev_y + (close ? dy : (r.zoom + 100) * dy / 200);
    }
    // Kept before any of the skips below, so a following repeat finds its reference even when this
    // run is not painted.
    prev_x = x;
    prev_y = y;
    if (x >= r.width || y >= r.height) continue;

    Thresholds thresholds{500, 500};
    // Entry 8 stands for a fully covered pixel. With channels 100, 120 and 160 the average is 126,
    // below 129, so the run takes the thresholds 50 and 950.
    if (!print && (table.t[0][8] + table.t[1][8] + table.t[2][8]) / 3 < kDarkRunAverage)
      thresholds = Thresholds{50, 950};
    if (!PlanCanvas(s, run, f, print, x, y, canvas)) continue;
    RasteriseRun(s, run, f, thresholds, scaled, canvas);
    if (print)
      Draw_Print_Run(s, table, canvas, x, y);
    else
      Reduce_Run_To_Page(s, table, canvas, x, y);
  }
  return 1;
}

}  // namespace

std::vector<TextRunBox> FormTextRuns(std::span<const TextElement> elements) {
  size_t starts = 0, ends = 0;
  for (const TextElement& e : elements) {
    if (e.x & kRunStart) ++starts;
    if (e.x & kRunEnd) ++ends;
  }
  // With three start marks and two end marks there are three boxes, of which the two that get
  // closed are returned.
  std::vector<TextRunBox> boxes(std::max(starts, ends));
  size_t k = 0;
  for (size_t i = 0; i < elements.size() && k < boxes.size(); ++i) {
    const TextElement& e = elements[i];
    TextRunBox& b = boxes[k];
    // A second start mark before an end mark moves the first element forward, but the box keeps
    // the extent gathered so far.
    if (e.x & kRunStart) b.first = static_cast<int32_t>(i);
    const int32_t x = e.position(), y = e.y;
    b.x1 = std::min(b.x1, x);
    b.y1 = std::min(b.y1, y);
    // The far corner is inclusive: position 10 and width 5 end at 14.
    b.x2 = std::max(b.x2, x + e.width - 1);
    b.y2 = std::max(b.y2, y + e.height - 1);
    if (e.x & kRunEnd) {
      // An end mark without a start mark takes all elements since the previous run's end.
      if (b.first == -1) b.first = k == 0 ? 0 : boxes[k - 1].last + 1;
      b.last = static_cast<int32_t>(i);
      ++k;
    }
  }
  boxes.resize(k);
  return boxes;
}

Colour3 TextRunColour(const ReaderSlot& s, const TextRunBox& run) {
  uint32_t index = s.elements[run.first].colour;
  // Only a hidden first element starts the search; any other index goes to PixelColour as it is.
  if (index == kHiddenColour) {
    for (int32_t i = run.first + 1; i <= run.last; ++i) {
      if (s.elements[i].colour < s.palette.size()) {
        index = s.elements[i].colour;
        break;
      }
    }
  }
  return PixelColour(s, index);
}

int Draw_Page_Glyphs(ReaderSlot& s) {
  const SlotRender& r = s.render;
  if (r.text_allowed == 0 || s.elements.empty() || !r.buffer) return 1;
  const uint32_t d = RenderDpi(s);
  // Points are truncated before the zoom is applied: v = 103 at 300 dpi gives 24, and at zoom 150
  // then 36, where a single division would give 37.
  auto out = [&](int64_t v) { return v * 72 / d * r.zoom / 100; };
  for (const TextElement& e : s.elements) {
    if (!Drawn(e)) continue;
    const int64_t tw = std::max<int64_t>(1, out(e.width)), th = std::max<int64_t>(1, out(e.height));
    const int64_t x = out(e.position()), y = out(e.y);
    const Colour3 c = PixelColour(s, e.colour);
    // One third of the colour and two thirds of white: 0 becomes 170, 90 becomes 200 and 255
    // stays.
    const Colour3 tint = {static_cast<uint8_t>((c[0] + 510) / 3),
                          static_cast<uint8_t>((c[1] + 510) / 3),
                          static_cast<uint8_t>((c[2] + 510) / 3)};
    // A glyph this small is painted as one dot without a look at the sheet, so its glyph index is
    // not checked.
    if (tw == 1 && th == 1) {
      if (IsOnPage(r, x, y)) {
        uint8_t* px = PagePixel(r, static_cast<int32_t>(x), static_cast<int32_t>(y));
        std::copy(tint.begin(), tint.end(), px);
      }
      continue;
    }
    if (e.glyph >= s.glyph_boxes.size()) continue;
    const GlyphBox& box = s.glyph_boxes[e.glyph];
    if (!GlyphOnSheet(s, box)) continue;
    const int64_t gw = box.x2 - box.x1 + 1, gh = box.y2 - box.y1 + 1;
    const int64_t c0 = 0, c1 = std::min<int64_t>(tw, r.width - x);
    const int64_t r0 = 0, r1 = std::min<int64_t>(th, r.height - y);
    for (int64_t row = r0; row < r1; ++row) {
      // Thirty sheet rows shown in ten take rows 0, 3, 6 up to 27. As row is below th, the result
      // stays inside the box.
      const uint32_t sy = static_cast<uint32_t>(box.y1 + row * gh / th);
      for (int64_t col = c0; col < c1; ++col) {
        if (!SheetPixel(s, static_cast<uint32_t>(box.x1 + col * gw / tw), sy)) continue;
        uint8_t* px = PagePixel(r, static_cast<int32_t>(x + col), static_cast<int32_t>(y + row));
        std::copy(tint.begin(), tint.end(), px);
      }
    }
  }
  return 1;
}

int Draw_Page_Text(ReaderSlot& s) {
  return DrawRuns(s, false);
}

int Draw_Print_Text(ReaderSlot& s) {
  return DrawRuns(s, true);
}

int Reduce_Run_To_Page(ReaderSlot& s, const RunBlendTable& table, const RunCanvas& canvas,
                       int64_t x, int64_t y) {
  const SlotRender& r = s.render;
  if (!r.buffer) return 1;
  const int f = r.zoom < kFineFactorZoom ? 4 : 3;
  const int64_t w = canvas.width / f, h = canvas.height / f;
  RunClip clip = OnPage(r, ClipRun(s, x, y, w, h), x, y);
  // Only the output pixels whose sub-pixels the canvas holds.
  const TargetPart held = canvas.held();
  // The start is rounded up and the end down, which leaves only complete blocks: at f = 4, held
  // cells 5 to 14 give output column 2 alone.
  clip.c0 = std::max<int64_t>(clip.c0, (held.x0 + f - 1) / f);
  clip.c1 = std::min<int64_t>(clip.c1, held.x1 / f);
  clip.r0 = std::max<int64_t>(clip.r0, (held.y0 + f - 1) / f);
  clip.r1 = std::min<int64_t>(clip.r1, held.y1 / f);
  const size_t stride = static_cast<size_t>(held.width());
  // Needed before span is computed, where a negative width would turn into a huge unsigned one.
  if (clip.c0 >= clip.c1) return 1;
  // The set sub-pixels of each column of the f canvas rows of an output
  // row, added up first in one pass over the rows.
  const size_t from = static_cast<size_t>(clip.c0 * f - held.x0);
  const size_t span = static_cast<size_t>((clip.c1 - clip.c0) * f);
  // Static to keep its storage between runs, so two calls must not overlap.
  static std::vector<uint8_t> column;
  column.resize(span);
  for (int64_t row = clip.r0; row < clip.r1; ++row) {
    const uint8_t* cells =
        canvas.cells.data() + static_cast<size_t>(row * f - held.y0) * stride + from;
    uint8_t any = 0;
    // The factor is a template argument to give the inner loop a constant length.
    auto add_rows = [&]<int F>() {
      for (size_t j = 0; j < span; ++j) {
        uint8_t n = 0;
        for (int i = 0; i < F; ++i) n += cells[static_cast<size_t>(i) * stride + j] != 0;
        column[j] = n;
        any |= n;
      }
    };
    if (f == 4)
      add_rows.template operator()<4>();
    else
      add_rows.template operator()<3>();
    if (!any) continue;
    for (int64_t col = clip.c0; col < clip.c1; ++col) {
      const uint8_t* sums = column.data() + static_cast<size_t>(col - clip.c0) * f;
      int n = 0;
      for (int j = 0; j < f; ++j) n += sums[j];
      if (n == 0) continue;
      // Factor 3 maps 1 to 9 set cells to entries 0 to 8; factor 4 maps 1 to 16 to entries 0 to 7,
      // so 5 cells take entry 2. The test for zero above keeps the index from going negative.
      const int k = f == 3 ? n - 1 : (n - 1) / 2;
      const Colour3 c = table.at(k);
      uint8_t* px = PagePixel(r, static_cast<int32_t>(x + col), static_cast<int32_t>(y + row));
      std::copy(c.begin(), c.end(), px);
    }
  }
  return 1;
}

int Draw_Print_Run(ReaderSlot& s, const RunBlendTable& table, const RunCanvas& canvas, int64_t x,
                   int64_t y) {
  const SlotRender& r = s.render;
  if (!r.buffer) return 1;
  RunClip clip = OnPage(r, ClipRun(s, x, y, canvas.width, canvas.height), x, y);
  const TargetPart held = canvas.held();
  clip.c0 = std::max<int64_t>(clip.c0, held.x0);
  clip.c1 = std::min<int64_t>(clip.c1, held.x1);
  clip.r0 = std::max<int64_t>(clip.r0, held.y0);
  clip.r1 = std::min<int64_t>(clip.r1, held.y1);
  // DrawRuns has filled all entries with one colour for print, so the choice of entry does not
  // affect its result.
  const Colour3 c = table.at(8);
  const size_t stride = static_cast<size_t>(held.width());
  for (int64_t row = clip.r0; row < clip.r1; ++row) {
    const uint8_t* cells = canvas.cells.data() + static_cast<size_t>(row - held.y0) * stride;
    for (int64_t col = clip.c0; col < clip.c1; ++col) {
      // A clear cell leaves the page pixel alone, so what lies under the text stays visible
      // between the strokes.
      if (!cells[col - held.x0]) continue;
      uint8_t* px = PagePixel(r, static_cast<int32_t>(x + col), static_cast<int32_t>(y + row));
      std::copy(c.begin(), c.end(), px);
    }
  }
  return 1;
}

}  // namespace kvx
