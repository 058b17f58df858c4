// Mask objects of the device-format engine: two-colour, palette and region
// masks, scaled for the part of them that lies in the view.
#include <algorithm>
#include <limits>
#include <new>

#include "kvx/reader/engine_render.h"

namespace kvx {
namespace {

// Draws one pixel, or nothing when ViewPixel gives null for the place, so callers may pass
// coordinates that lie outside the view.
void Put(EngineDocument& d, uint8_t* buffer, int64_t x, int64_t y, const Colour3& c) {
  if (uint8_t* p = ViewPixel(d, buffer, x, y)) {
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
  }
}

// near(i * a / b) for i from `from` to `to`.
void IndexTable(EngineVector<int32_t>& t, int64_t from, int64_t to, int64_t a, int64_t b) {
  // The range is inclusive and entry 0 belongs to `from`, so users subtract `from` before they
  // index: for 40 to 80 the table has 41 entries and i = 45 is entry 5.
  t.resize(static_cast<size_t>(to - from + 1));
  for (int64_t i = from; i <= to; ++i)
    t[static_cast<size_t>(i - from)] = static_cast<int32_t>(
        std::min<int64_t>(NearQuotient(i * a, b), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Tells whether a mask is a single colour: 1 when all pixels are set, 0 when all are clear, 2 when
// both occur. The scan stops at the pixel that proves the mix. -1 means the object lacks a size,
// its rows or a second colour.
int Mask_UniformValue(const EngineImageObject& o) {
  if (o.width == 0 || o.height == 0 || o.rows.size() < o.height || o.colours.size() < 2) return -1;
  bool set = false, clear = false;
  for (uint32_t r = 0; r < o.height; ++r) {
    const uint8_t* row = o.rows[r];
    for (uint32_t x = 0; x < o.width; ++x) {
      if (BitAt(row, x)) {
        set = true;
      } else {
        clear = true;
      }
      if (set && clear) return 2;
    }
  }
  return set ? 1 : 0;
}

// Fills `out` with one byte per pixel, 1 for set, for the inclusive window x0..x1, y0..y1 of the
// mask scaled to tw by th. The result is 1, 0 for unusable arguments, or kEngineNoMemory; `out`
// may already carry its new width and height after a failed allocation.
int Mask_ScaleRegion(const EngineImageObject& o, int64_t tw, int64_t th, int64_t x0, int64_t y0,
                     int64_t x1, int64_t y1, MaskRegion& out) {
  const int64_t sw = o.width, sh = o.height;
  if (sw < 1 || sh < 1 || o.rows.size() < static_cast<size_t>(sh) || tw < 1 || th < 1 || x0 < 0 ||
      y0 < 0 || x0 > x1 || y0 > y1)
    return 0;
  const int64_t rw = x1 - x0 + 1, rh = y1 - y0 + 1;
  if (static_cast<uint64_t>(rw) * static_cast<uint64_t>(rh) > kMaxScratchBytes)
    return kEngineNoMemory;
  try {
    out.width = static_cast<int32_t>(rw);
    out.height = static_cast<int32_t>(rh);
    out.pixels.assign(static_cast<size_t>(rw * rh), 0);
    EngineVector<int32_t> cols, rows;
    if (tw <= sw) {
      // Every set source pixel of the window marks the target pixel it lands on.
      const bool wide = sw > sh;
      // The ratio of the longer source side serves both axes. With sw = 200, sh = 100 and tw = 50,
      // four source pixels fall on one target pixel in either direction, and one set pixel among
      // them is enough, so thin strokes survive.
      const int64_t s = wide ? sw : sh, t = wide ? tw : th;
      // With s = 200 and t = 50 the window columns 10 to 19 come from source columns 40 to 80.
      // Column 80 maps back to 20, one past the window, which is why the writes below are clamped
      // to its last column.
      const int64_t sx0 = NearQuotient(s * x0, t), sy0 = NearQuotient(s * y0, t);
      const int64_t sx1 = std::min(NearQuotient(s * (x1 + 1), t), sw - 1);
      const int64_t sy1 = std::min(NearQuotient(s * (y1 + 1), t), sh - 1);
      if (sx0 > sx1 || sy0 > sy1) return 1;
      IndexTable(cols, sx0, sx1, t, s);
      IndexTable(rows, sy0, sy1, t, s);
      for (int64_t sy = sy0; sy <= sy1; ++sy) {
        const uint8_t* src = o.rows[sy];
        const int64_t ty = std::clamp<int64_t>(rows[sy - sy0] - y0, 0, rh - 1);
        uint8_t* dst = out.pixels.data() + ty * rw;
        for (int64_t sx = sx0; sx <= sx1; ++sx)
          if (BitAt(src, sx)) dst[std::clamp<int64_t>(cols[sx - sx0] - x0, 0, rw - 1)] = 1;
      }
      return 1;
    }
    // Every target pixel of the clip takes its nearest source pixel.
    const bool wide = tw > th;
    // Here the target's longer side picks the ratio, unlike the shrinking case. With sw = 10 and
    // tw = 40, target column 8 reads source column 2.
    const int64_t s = wide ? sw : sh, t = wide ? tw : th;
    IndexTable(cols, x0, x1, s, t);
    IndexTable(rows, y0, y1, s, t);
    for (int64_t ty = y0; ty <= y1; ++ty) {
      const int64_t sy = rows[ty - y0];
      // One ratio serves both axes, so the index can run past the source; such target pixels stay
      // 0.
      if (sy >= sh) continue;
      const uint8_t* src = o.rows[sy];
      uint8_t* dst = out.pixels.data() + (ty - y0) * rw;
      for (int64_t tx = x0; tx <= x1; ++tx) {
        const int64_t sx = cols[tx - x0];
        if (sx < sw && BitAt(src, sx)) dst[tx - x0] = 1;
      }
    }
    return 1;
  } catch (const std::bad_alloc&) {
    return kEngineNoMemory;
  }
}

int Engine_FillRect(EngineDocument* d, uint8_t* buffer, int64_t x1, int64_t y1, int64_t x2,
                    int64_t y2, const Colour3& colour) {
  Engine_ClipRect(d, &x1, &y1, &x2, &y2);
  for (int64_t y = y1; y <= y2; ++y)
    for (int64_t x = x1; x <= x2; ++x) Put(*d, buffer, x, y, colour);
  return 1;
}

int Engine_DrawTwoColourMask(EngineDocument* d, uint8_t* buffer, const MaskRegion& region,
                             int32_t x, int32_t y, const Colour3& background,
                             const Colour3& foreground) {
  // A background close to white is not painted, which leaves what is already in the buffer visible
  // between the strokes.
  const bool opaque = !NearWhite(background);
  for (int32_t r = 0; r < region.height; ++r) {
    const uint8_t* row = region.pixels.data() + static_cast<size_t>(r) * region.width;
    for (int32_t c = 0; c < region.width; ++c) {
      if (row[c]) {
        Put(*d, buffer, int64_t{x} + c, int64_t{y} + r, foreground);
      } else if (opaque) {
        Put(*d, buffer, int64_t{x} + c, int64_t{y} + r, background);
      }
    }
  }
  return 1;
}

// Paints in three layers: the background in the first colour, the region rectangles in their own
// colours, then the strokes in the last colour. (x, y) is where the mask window starts in the
// target and (px, py) is the object's corner, which differ when the window begins inside the
// object.
int Engine_DrawRegionMask(EngineDocument* d, uint8_t* buffer, const MaskRegion& region, int32_t x,
                          int32_t y, int64_t px, int64_t py, std::span<const Colour3> colours,
                          std::span<const ObjectRegion> regions) {
  if (colours.empty()) return 1;
  const int64_t w = region.width, h = region.height;
  if (!NearWhite(colours[0])) Engine_FillRect(d, buffer, x, y, x + w - 1, y + h - 1, colours[0]);

  // Region columns and rows (from the object's corner) in the region rows.
  auto col = [&](int64_t v) { return v + px - x; };
  // With py = 100 and y = 120, object row 25 is row 5 of the window.
  auto row = [&](int64_t v) { return v + py - y; };
  // Leaves out the first and last index, so that a neighbour on either side can be read.
  auto inner = [](int64_t v, int64_t n) { return v > 0 && v < n - 1; };
  for (const ObjectRegion& g : regions) {
    if (g.colour >= colours.size()) continue;
    int64_t r1 = EngineMapPixels(d, g.x1), r2 = EngineMapPixels(d, g.x2);
    int64_t ry1 = EngineMapPixels(d, g.y1), ry2 = EngineMapPixels(d, g.y2);
    // A stroke one gap beyond an edge takes the region one pixel further.
    const int64_t cy = row((ry1 + ry2) / 2);
    if (inner(cy, h)) {
      // If r1 is column 10 of the window, column 9 is clear and column 8 is set, r1 moves to 9 and
      // the colour meets the stroke.
      const int64_t left = col(r1 - 1), right = col(r2 + 1);
      if (inner(left, w) && !region.at(left, cy) && region.at(left - 1, cy)) --r1;
      if (inner(right, w) && !region.at(right, cy) && region.at(right + 1, cy)) ++r2;
    }
    const int64_t cx = col((r1 + r2) / 2);
    if (inner(cx, w)) {
      const int64_t above = row(ry1 - 1), below = row(ry2 + 1);
      if (inner(above, h) && !region.at(cx, above) && region.at(cx, above - 1)) --ry1;
      if (inner(below, h) && !region.at(cx, below) && region.at(cx + 1, below + 1)) ++ry2;
    }
    Engine_FillRect(d, buffer, px + r1, py + ry1, px + r2, py + ry2, colours[g.colour]);
  }

  // Strokes in the last colour; a gap between diagonal strokes half way.
  const Colour3& last = colours.back();
  for (int64_t r = 0; r < h; ++r) {
    for (int64_t c = 0; c < w; ++c) {
      uint8_t* p = ViewPixel(*d, buffer, x + c, y + r);
      if (!p) continue;
      if (region.at(c, r)) {
        std::copy(last.begin(), last.end(), p);
        continue;
      }
      // Keeps all eight neighbours inside the window, and leaves a gap alone when a stroke touches
      // it from the left or right.
      if (!(r > 1 && r < h - 1 && c > 1 && c < w - 1) || region.at(c - 1, r) || region.at(c + 1, r))
        continue;
      const bool ul = region.at(c - 1, r - 1), ur = region.at(c + 1, r - 1);
      const bool ll = region.at(c - 1, r + 1), lr = region.at(c + 1, r + 1);
      const bool up = region.at(c, r - 1), down = region.at(c, r + 1);
      if ((ul && lr) || (ur && ll) || (ur && down) || (ul && down) || (ll && up) || (lr && up))
        for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>((p[i] + last[i]) / 2);
    }
  }
  return 1;
}

}  // namespace kvx
