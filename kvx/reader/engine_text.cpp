// Glyphs of the device-format engine, drawn run by run: each text run is
// rasterised at three times the view resolution and reduced into the view
// with nine coverage levels that blend from the run's colour towards the
// page under the run.
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "kvx/reader/engine_render.h"

namespace kvx {
namespace {

constexpr int32_t kRunFactor = 3;
constexpr int64_t kMaxView = std::numeric_limits<int32_t>::max();

int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t PageDpi(const EngineDocument& d) {
  return d.view.dpi != 0 ? d.view.dpi : (d.dpi != 0 ? d.dpi : 1);
}

// A page-pixel size or offset at three times the view resolution.
int64_t Fine(const EngineDocument& d, int64_t v) {
  return NearQuotient(v * d.view.zoom * 216, 100 * PageDpi(d));
}

bool HasElements(const TextRunBox& b) {
  return b.first >= 0 && b.last >= b.first;
}

bool RunInView(const EngineDocument& d, const TextRunBox& b) {
  return HasElements(b) &&
         Engine_RectInView(&d, EngineMapPixels(&d, b.x1), EngineMapPixels(&d, b.y1),
                           EngineMapPixels(&d, b.x2), EngineMapPixels(&d, b.y2));
}

// The run's colour as pixel bytes: its first visible element's palette
// entry, black when it has none.
Colour3 RunColour(const EngineDocument& d, const TextRunBox& b) {
  const size_t colours = d.palette.size();
  uint32_t index = d.elements[b.first].colour;
  for (int32_t i = b.first + 1; index == kHiddenColour && i <= b.last; ++i)
    if (d.elements[i].colour < colours) index = d.elements[i].colour;
  if (index == kHiddenColour || index >= colours) return {0, 0, 0};
  const Colour3& rgb = d.palette[index];
  return {rgb[2], rgb[1], rgb[0]};
}

RunBlendTable BlendTable(const EngineDocument& d, const uint8_t* buffer, const TextRunBox& b) {
  int64_t x1 = EngineMapPixels(&d, b.x1), y1 = EngineMapPixels(&d, b.y1);
  int64_t x2 = EngineMapPixels(&d, b.x2), y2 = EngineMapPixels(&d, b.y2);
  Engine_ClipRect(&d, &x1, &y1, &x2, &y2);
  uint64_t sum[3] = {0, 0, 0};
  uint64_t n = 0;
  for (int64_t y = y1; y <= y2; ++y) {
    const uint8_t* p = ViewPixel(d, const_cast<uint8_t*>(buffer), x1, y);
    for (int64_t x = x1; x <= x2; ++x, p += 3) {
      sum[0] += p[0];
      sum[1] += p[1];
      sum[2] += p[2];
      ++n;
    }
  }
  const Colour3 c = RunColour(d, b);
  RunBlendTable t;
  for (int j = 0; j < 3; ++j) {
    const int average = n == 0 ? 255 : static_cast<int>(sum[j] / n);
    const int step = (average - c[j]) / 9;  // towards zero
    for (int k = 0; k < 9; ++k) t.t[j][k] = static_cast<uint8_t>(c[j] + (8 - k) * step);
  }
  return t;
}

// The canvas extent of a run's box extent: a multiple of three, at least 1.
int64_t CanvasExtent(const EngineDocument& d, int64_t extent) {
  const int64_t fine = extent * d.view.zoom * 216 / 100 / PageDpi(d);
  return std::max<int64_t>(1, (fine + 2) / 3 * 3);
}

// Keeps a glyph's offset and size inside the canvas.
void FitGlyph(int64_t& at, int64_t& size, int64_t extent) {
  if (at + size >= extent) {
    size = extent - at;
    if (size <= 0) {
      at = std::max<int64_t>(0, std::min(at - 1, extent - 1));
      size = 1;
    }
  }
}

// The cells of a run's canvas (w3 x h3, `factor` canvas pixels a cell each
// way) that land in the clip when the run is drawn at (vx, vy), as canvas
// pixels.
TargetPart VisibleCanvas(const EngineDocument& d, int64_t w3, int64_t h3, int64_t vx, int64_t vy) {
  const int64_t cw = std::max<int64_t>(1, w3 / kRunFactor), ch = std::max<int64_t>(1, h3 / kRunFactor);
  const EngineRect& c = d.view.clip;
  const int64_t c0 = std::clamp<int64_t>(c.x1 - vx, 0, cw), c1 = std::clamp<int64_t>(c.x2 + 1 - vx, 0, cw);
  const int64_t r0 = std::clamp<int64_t>(c.y1 - vy, 0, ch), r1 = std::clamp<int64_t>(c.y2 + 1 - vy, 0, ch);
  TargetPart p;
  p.x0 = static_cast<int32_t>(std::min(c0 * kRunFactor, w3));
  p.x1 = static_cast<int32_t>(std::min(c1 * kRunFactor, w3));
  p.y0 = static_cast<int32_t>(std::min(r0 * kRunFactor, h3));
  p.y1 = static_cast<int32_t>(std::min(r1 * kRunFactor, h3));
  return p;
}

// Rasterises the run's glyphs into the held part of its canvas (w3 x h3);
// the part's rows are part.width() bytes apart.
void RasteriseRun(const EngineDocument& d, const TextRunBox& b, uint8_t* canvas, int64_t w3,
                  int64_t h3, const TargetPart& held) {
  const size_t stride = static_cast<size_t>(held.width());
  for (int32_t i = b.first; i <= b.last; ++i) {
    const TextElement& e = d.elements[i];
    const int64_t x = e.position(), y = e.y;
    const int64_t vx = EngineMapPixels(&d, x), vy = EngineMapPixels(&d, y);
    if (!Engine_RectInView(&d, vx, vy, vx + EngineMapPixels(&d, e.width),
                           vy + EngineMapPixels(&d, e.height)) ||
        e.colour == kHiddenColour || e.width == 0)
      continue;
    int64_t ox = Fine(d, x - b.x1), oy = Fine(d, y - b.y1);
    int64_t gw = std::max<int64_t>(1, Fine(d, e.width)),
            gh = std::max<int64_t>(1, Fine(d, e.height));
    FitGlyph(ox, gw, w3);
    FitGlyph(oy, gh, h3);
    if (e.glyph >= d.glyph_count() || !d.glyphs[e.glyph]) continue;
    const EngineGlyph& g = *d.glyphs[e.glyph];
    if (g.width == 0 || g.height == 0) continue;
    if (gw > kMaxView || gh > kMaxView) continue;
    // The glyph's part in the held part of the canvas.
    const TargetPart on{static_cast<int32_t>(std::max<int64_t>(held.x0, ox) - ox),
                        static_cast<int32_t>(std::max<int64_t>(held.y0, oy) - oy),
                        static_cast<int32_t>(std::min<int64_t>(held.x1, ox + gw) - ox),
                        static_cast<int32_t>(std::min<int64_t>(held.y1, oy + gh) - oy)};
    if (on.empty()) continue;
    uint8_t* at = canvas + static_cast<size_t>(oy + on.y0 - held.y0) * stride +
                  static_cast<size_t>(ox + on.x0 - held.x0);
    if (on.x0 == 0 && on.y0 == 0 && on.x1 == gw && on.y1 == gh &&
        static_cast<uint64_t>(gw) * std::max<int64_t>(gh, g.height) <= kMaxScratchBytes) {
      GlyphTarget target;
      target.rows = at;
      target.stride = stride;
      target.glyph_width = g.width;
      target.glyph_height = g.height;
      target.target_width = static_cast<int32_t>(gw);
      target.target_height = static_cast<int32_t>(gh);
      Scale_Glyph_Runs(g.runs, target, kEngineThresholds);
    } else {
      ScaleMonoPart(GlyphRows(g.runs, g.width, g.height), static_cast<int32_t>(gw),
                    static_cast<int32_t>(gh), kEngineThresholds, on, at, stride);
    }
  }
}

// Engine_ReduceRun over the held part of a canvas.
int ReduceRunPart(EngineDocument& d, const RunBlendTable& blend, uint8_t* buffer,
                  const uint8_t* canvas, const TargetPart& held, int32_t w3, int32_t h3,
                  int64_t vx, int64_t vy, int32_t factor, int no_area_clip) {
  const int64_t cw = std::max(1, w3 / factor), ch = std::max(1, h3 / factor);
  // The cells of the part, which begins on a cell's edge; canvas pixels
  // past the last whole cell count for nothing, unless the canvas is
  // narrower than one cell.
  const int64_t hc0 = held.x0 / factor, hc1 = std::min<int64_t>(cw, (held.x1 + factor - 1) / factor);
  const int64_t hr0 = held.y0 / factor, hr1 = std::min<int64_t>(ch, (held.y1 + factor - 1) / factor);
  if (hc0 >= hc1 || hr0 >= hr1) return 1;
  const int64_t hw = hc1 - hc0;
  const size_t stride = static_cast<size_t>(held.width());
  EngineVector<uint8_t> cells(static_cast<size_t>(hw * (hr1 - hr0)), 0);
  for (int64_t r = held.y0; r < held.y1; ++r) {
    const int64_t cr = r / factor;
    if (cr >= hr1) break;
    const uint8_t* row = canvas + static_cast<size_t>(r - held.y0) * stride;
    uint8_t* counts = cells.data() + (cr - hr0) * hw;
    for (int64_t c = held.x0; c < held.x1; ++c) {
      const int64_t cc = c / factor;
      if (!row[c - held.x0] || cc >= hc1) continue;
      uint8_t& k = counts[cc - hc0];
      if (k < 9) ++k;
    }
  }

  // On a spreadsheet page a run stays inside the area cell under it.
  int64_t c0 = 0, c1 = cw - 1, r0 = 0, r1 = ch - 1;
  if (!no_area_clip && d.source_kind == 2) {
    const int64_t px = vx + cw / 5, py = vy + ch / 5;
    bool found = false;
    for (const EngineAreaList& list : d.areas) {
      if (list.page != d.current_page) continue;
      for (const Rect16& a : list.rects) {
        const int64_t x1 = EngineMapPixels(&d, a.x1), y1 = EngineMapPixels(&d, a.y1);
        const int64_t x2 = EngineMapPixels(&d, a.x2), y2 = EngineMapPixels(&d, a.y2);
        if (x1 < px && px < x2 && y1 < py && py < y2) {
          c0 = std::max<int64_t>(0, x1 - vx);
          c1 = std::min<int64_t>(cw, x2 - vx) - 1;
          r0 = std::max<int64_t>(0, y1 - vy);
          r1 = std::min<int64_t>(ch, y2 - vy) - 1;
          found = true;
          break;
        }
      }
      if (found) break;
    }
  }

  for (int64_t r = std::max(r0, hr0); r <= std::min(r1, hr1 - 1); ++r) {
    for (int64_t c = std::max(c0, hc0); c <= std::min(c1, hc1 - 1); ++c) {
      const uint8_t k = cells[(r - hr0) * hw + (c - hc0)];
      if (k == 0) continue;
      if (uint8_t* p = ViewPixel(d, buffer, vx + c, vy + r)) {
        p[0] = blend.t[0][k - 1];
        p[1] = blend.t[1][k - 1];
        p[2] = blend.t[2][k - 1];
      }
    }
  }
  return 1;
}

int DrawRuns(EngineDocument& d, uint8_t* buffer) {
  const std::vector<TextRunBox> runs = FormTextRuns(d.elements);
  d.runs.assign(runs.begin(), runs.end());
  if (d.runs.empty()) return 1;
  // Every blend table samples the page before any run is drawn.
  d.blends.assign(d.runs.size(), RunBlendTable{});
  for (size_t r = 0; r < d.runs.size(); ++r)
    if (RunInView(d, d.runs[r])) d.blends[r] = BlendTable(d, buffer, d.runs[r]);

  const int64_t z = d.view.zoom, dpi = PageDpi(d);
  EngineVector<uint8_t> canvas;
  for (size_t r = 0; r < d.runs.size(); ++r) {
    const TextRunBox& b = d.runs[r];
    if (!RunInView(d, b)) continue;
    const int64_t w3 = CanvasExtent(d, int64_t{b.x2} - b.x1 + 1);
    const int64_t h3 = CanvasExtent(d, int64_t{b.y2} - b.y1 + 1);
    if (w3 > kMaxView || h3 > kMaxView) continue;

    int64_t vx = EngineMapPixels(&d, b.x1), vy = EngineMapPixels(&d, b.y1);
    // A copy of the previous run a little off (bold or shadow) keeps its
    // offset visible at every zoom.
    if (r > 0) {
      const TextRunBox& p = d.runs[r - 1];
      int64_t dx = int64_t{b.x1} - p.x1, dy = int64_t{b.y1} - p.y1;
      const int64_t limit = dpi / 90;
      if (b.last - b.first == p.last - p.first && b.x2 - b.x1 == p.x2 - p.x1 &&
          b.y2 - b.y1 == p.y2 - p.y1 && std::abs(dx) <= limit && std::abs(dy) <= limit) {
        if (z > 200) {
          dx = FloorDiv((z + 100) * dx, 200);
          dy = FloorDiv((z + 100) * dy, 200);
        }
        vx += dx;
        vy += dy;
      }
    }
    // The canvas holds only the cells that land in the view.
    const TargetPart held = VisibleCanvas(d, w3, h3, vx, vy);
    if (held.empty()) continue;
    if (static_cast<uint64_t>(held.width()) * static_cast<uint64_t>(held.height()) >
        kMaxScratchBytes)
      return kEngineNoMemory;
    canvas.assign(static_cast<size_t>(held.width()) * held.height(), 0);
    RasteriseRun(d, b, canvas.data(), w3, h3, held);
    if (ReduceRunPart(d, d.blends[r], buffer, canvas.data(), held, static_cast<int32_t>(w3),
                      static_cast<int32_t>(h3), vx, vy, kRunFactor, 0) < 0)
      return kEngineNoMemory;
  }
  EngineVector<RunBlendTable>().swap(d.blends);
  return 1;
}

}  // namespace

int Engine_DrawText(EngineDocument* d, uint8_t* buffer) {
  if (!EngineIsLive(d) || !buffer) return 1;
  if (d->elements.empty() || !d->text_allowed) return 1;
  try {
    return DrawRuns(*d, buffer);
  } catch (const std::bad_alloc&) {
    return kEngineNoMemory;
  }
}

int Engine_ReduceRun(EngineDocument* d, const RunBlendTable& blend, uint8_t* buffer,
                     const uint8_t* canvas, int32_t w3, int32_t h3, int64_t vx, int64_t vy,
                     int32_t factor, int no_area_clip) {
  if (!d || !buffer || !canvas || w3 < 1 || h3 < 1 || factor < 1) return 1;
  try {
    return ReduceRunPart(*d, blend, buffer, canvas, TargetPart{0, 0, w3, h3}, w3, h3, vx, vy,
                         factor, no_area_clip);
  } catch (const std::bad_alloc&) {
    return kEngineNoMemory;
  }
}

}  // namespace kvx
