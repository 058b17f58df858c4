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
         Engine_RectInView(&d, Engine_MapPixels(&d, b.x1), Engine_MapPixels(&d, b.y1),
                           Engine_MapPixels(&d, b.x2), Engine_MapPixels(&d, b.y2));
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
  int64_t x1 = Engine_MapPixels(&d, b.x1), y1 = Engine_MapPixels(&d, b.y1);
  int64_t x2 = Engine_MapPixels(&d, b.x2), y2 = Engine_MapPixels(&d, b.y2);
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

// Rasterises the run's glyphs into the canvas (w3 bytes a row).
void RasteriseRun(const EngineDocument& d, const TextRunBox& b, uint8_t* canvas, int64_t w3,
                  int64_t h3) {
  for (int32_t i = b.first; i <= b.last; ++i) {
    const TextElement& e = d.elements[i];
    const int64_t x = e.position(), y = e.y;
    const int64_t vx = Engine_MapPixels(&d, x), vy = Engine_MapPixels(&d, y);
    if (!Engine_RectInView(&d, vx, vy, vx + Engine_MapPixels(&d, e.width),
                           vy + Engine_MapPixels(&d, e.height)) ||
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
    GlyphTarget target;
    target.rows = canvas + oy * w3 + ox;
    target.stride = static_cast<size_t>(w3);
    target.glyph_width = g.width;
    target.glyph_height = g.height;
    target.target_width = static_cast<int32_t>(gw);
    target.target_height = static_cast<int32_t>(gh);
    Scale_Glyph_Runs(g.runs, target, kEngineThresholds);
  }
}

int DrawRuns(EngineDocument& d, uint8_t* buffer) {
  const std::vector<TextRunBox> runs = Form_Text_Runs(d.elements);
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
    if (w3 > kMaxView || h3 > kMaxView ||
        static_cast<uint64_t>(w3) * static_cast<uint64_t>(h3) > kMaxScratchBytes)
      return kEngineNoMemory;
    canvas.assign(static_cast<size_t>(w3 * h3), 0);
    RasteriseRun(d, b, canvas.data(), w3, h3);

    int64_t vx = Engine_MapPixels(&d, b.x1), vy = Engine_MapPixels(&d, b.y1);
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
    if (Engine_ReduceRun(&d, d.blends[r], buffer, canvas.data(), static_cast<int32_t>(w3),
                         static_cast<int32_t>(h3), vx, vy, kRunFactor, 0) < 0)
      return kEngineNoMemory;
  }
  EngineVector<RunBlendTable>().swap(d.blends);
  return 1;
}

}  // namespace

int Engine_DrawText(EngineDocument* d, uint8_t* buffer) {
  if (!Engine_IsLive(d) || !buffer) return 1;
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
  const int64_t cw = std::max(1, w3 / factor), ch = std::max(1, h3 / factor);
  try {
    EngineVector<uint8_t> cells(static_cast<size_t>(cw * ch), 0);
    for (int64_t r = 0; r < h3; ++r) {
      const uint8_t* row = canvas + r * w3;
      const int64_t cr = r / factor;
      if (cr >= ch) break;
      for (int64_t c = 0; c < w3; ++c) {
        const int64_t cc = c / factor;
        if (!row[c] || cc >= cw) continue;
        uint8_t& k = cells[cr * cw + cc];
        if (k < 9) ++k;
      }
    }

    // On a spreadsheet page a run stays inside the area cell under it.
    int64_t c0 = 0, c1 = cw - 1, r0 = 0, r1 = ch - 1;
    if (!no_area_clip && d->source_kind == 2) {
      const int64_t px = vx + cw / 5, py = vy + ch / 5;
      bool found = false;
      for (const EngineAreaList& list : d->areas) {
        if (list.page != d->current_page) continue;
        for (const Rect16& a : list.rects) {
          const int64_t x1 = Engine_MapPixels(d, a.x1), y1 = Engine_MapPixels(d, a.y1);
          const int64_t x2 = Engine_MapPixels(d, a.x2), y2 = Engine_MapPixels(d, a.y2);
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

    for (int64_t r = r0; r <= r1; ++r) {
      for (int64_t c = c0; c <= c1; ++c) {
        const uint8_t k = cells[r * cw + c];
        if (k == 0) continue;
        if (uint8_t* p = ViewPixel(*d, buffer, vx + c, vy + r)) {
          p[0] = blend.t[0][k - 1];
          p[1] = blend.t[1][k - 1];
          p[2] = blend.t[2][k - 1];
        }
      }
    }
    return 1;
  } catch (const std::bad_alloc&) {
    return kEngineNoMemory;
  }
}

}  // namespace kvx
