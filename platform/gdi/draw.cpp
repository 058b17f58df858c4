// Blits, fills, frames, lines and pixels.
#include <cstdlib>
#include <cstring>

#include "platform/gdi/gdi_internal.h"

namespace platform {

using namespace gdi_internal;

namespace {

// Tells whether the operation's result depends on the source. Each bit of the code is the result
// for one mix of pattern, source and destination, numbered 4P + 2S + D, so the bits compared here
// differ in the source alone. For 0xCC the two sides are 0x33 and 0, so it does; for 0xF0 both are
// 0x30, so it does not.
bool UsesSource(uint8_t code) {
  return ((code >> 2) & 0x33) != (code & 0x33);
}
// Same test for the pattern, whose bits lie four apart: 0xF0 gives 0x0F against 0, while 0xCC
// gives 0x0C on both sides.
bool UsesPattern(uint8_t code) {
  return ((code >> 4) & 0x0F) != (code & 0x0F);
}

// The size is added in device units, and in 64 bits, so x + w cannot wrap before it is clamped to
// 32.
Rect DeviceRect(const Dc& dc, int32_t x, int32_t y, int32_t w, int32_t h) {
  const DevicePoint p = ToDevice64(dc, x, y);
  return Rect{Saturate32(p.x), Saturate32(p.y), Saturate32(p.x + w), Saturate32(p.y + h)};
}

// The value a source pixel gives in the destination's domain.
uint32_t SourceValue(const Surface& src, const Dc& src_dc, uint32_t v, const Surface& dst,
                     const Dc& dst_dc) {
  bool src_mono = src.bpp == 1, dst_mono = dst.bpp == 1;
  if (src_mono == dst_mono) {
    if (!src_mono) return v;
    return dst.ValueOf(src.ColorOf(v));
  }
  // Background-coloured pixels become white and the rest black; the mask leaves the top byte of
  // the pixel out of the comparison.
  if (dst_mono) return (v & 0xFFFFFF) == src_dc.state.bk_color ? 0xFFFFFFu : 0u;
  // One-bit onto colour: a device-dependent source takes the destination's
  // text and background colours, a device-independent one its own colours.
  if (src.dib) return src.ColorOf(v);
  return (v & 1) ? dst_dc.state.bk_color : dst_dc.state.text_color;
}

// Shared body of the blits; the caller holds the lock. The operation code is bits 16 to 23 of rop,
// and the source handle is looked up only when that code needs it, which lets PatBlt pass none.
bool Blit(Hdc hdst, int32_t x, int32_t y, int32_t w, int32_t h, Hdc hsrc, int32_t sx, int32_t sy,
          int32_t sw, int32_t sh, uint32_t rop) {
  Dc* dst = FindDc(hdst);
  if (!dst) return false;
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  bool use_src = UsesSource(code), use_pat = UsesPattern(code);
  Dc* src = nullptr;
  if (use_src) {
    src = FindDc(hsrc);
    if (!src) return false;
  }
  if (w < 0 || h < 0 || sw < 0 || sh < 0) return false;
  if (w == 0 || h == 0) return true;
  Surface& ds = SurfaceOf(*dst);
  uint32_t pattern = 0;
  if (use_pat) {
    const Object& brush = *dst->state.brush;
    // A hollow brush has no pattern to combine, so nothing is drawn, even for codes that also use
    // the source.
    if (brush.hollow) return true;
    pattern = ds.ValueOf(brush.color);
  }
  Rect target = DeviceRect(*dst, x, y, w, h);
  // target stays unclipped because source positions are measured from its corner; area is the part
  // that may be written.
  Rect area = Intersect(target, DeviceClip(*dst));
  if (area.empty()) return true;
  if (!use_src) {
    for (int32_t py = area.top; py < area.bottom; ++py)
      for (int32_t px = area.left; px < area.right; ++px)
        ds.Store(px, py, Rop3(code, pattern, 0, ds.Value(px, py)));
    return true;
  }
  Surface& ss = SurfaceOf(*src);
  const DevicePoint so = ToDevice64(*src, sx, sy);
  bool stretch = sw != w || sh != h;
  // Copying by rows needs equal formats with whole bytes per pixel, a code that ignores the
  // destination, and two surfaces, as memcpy does not allow overlap.
  if (!stretch && code == 0xCC && ss.bpp == ds.bpp && ss.bpp != 1 && &ss != &ds) {
    // Plain copy between surfaces of one format.
    size_t bytes = static_cast<size_t>(ss.bpp / 8);
    for (int32_t py = area.top; py < area.bottom; ++py) {
      int64_t qy = so.y + (py - target.top);
      if (qy < 0 || qy >= ss.height) continue;
      int64_t qx0 = so.x + (area.left - target.left);
      int32_t px0 = area.left, px1 = area.right;
      // The source begins left of its first column: with qx0 = -3 three destination columns are
      // left alone and reading starts at 0.
      if (qx0 < 0) {
        px0 += static_cast<int32_t>(-qx0);
        qx0 = 0;
      }
      if (px0 >= px1) continue;
      int64_t n = std::min<int64_t>(px1 - px0, ss.width - qx0);
      if (n <= 0) continue;
      if (ds.cover)
        std::fill_n(ds.cover + static_cast<size_t>(py) * ds.width + px0, n, uint16_t{0});
      std::memcpy(ds.Row(py) + static_cast<size_t>(px0) * bytes,
                  ss.Row(static_cast<int32_t>(qy)) + static_cast<size_t>(qx0) * bytes,
                  static_cast<size_t>(n) * bytes);
    }
    return true;
  }
  // Copying a surface onto itself reads the source first.
  Surface copy;
  const Surface* read = &ss;
  if (&ss == &ds) {
    copy = ss;
    read = &copy;
  }
  for (int32_t py = area.top; py < area.bottom; ++py) {
    // Nearest-pixel scaling with truncation: for h = 4 and sh = 2, rows 0 to 3 read source rows 0,
    // 0, 1, 1. h is not zero here, since empty sizes have returned above.
    int64_t qy = so.y + (stretch ? (static_cast<int64_t>(py - target.top) * sh) / h
                                 : static_cast<int64_t>(py - target.top));
    if (qy < 0 || qy >= read->height) continue;
    for (int32_t px = area.left; px < area.right; ++px) {
      int64_t qx = so.x + (stretch ? (static_cast<int64_t>(px - target.left) * sw) / w
                                   : static_cast<int64_t>(px - target.left));
      if (qx < 0 || qx >= read->width) continue;
      uint32_t s = SourceValue(
          *read, *src, read->Value(static_cast<int32_t>(qx), static_cast<int32_t>(qy)), ds, *dst);
      ds.Store(px, py, code == 0xCC ? s : Rop3(code, pattern, s, ds.Value(px, py)));
    }
  }
  return true;
}

// Fills a logical rectangle with a colour through an operation code.
void PaintRect(Dc& dc, const Rect& logical, uint32_t value, uint8_t rop) {
  const Point a = ToDevice(dc, logical.left, logical.top);
  const Point b = ToDevice(dc, logical.right, logical.bottom);
  Rect r = Intersect(Rect{a.x, a.y, b.x, b.y}, DeviceClip(dc));
  Surface& s = SurfaceOf(dc);
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) PaintPixel(s, x, y, value, rop);
}

void PaintDevicePixel(Dc& dc, int32_t x, int32_t y, uint32_t value, uint8_t rop, const Rect& clip) {
  if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
  PaintPixel(SurfaceOf(dc), x, y, value, rop);
}

}  // namespace

bool BitBlt(Hdc dst, int32_t x, int32_t y, int32_t w, int32_t h, Hdc src, int32_t sx, int32_t sy,
            uint32_t rop) {
  std::lock_guard lock(Lock());
  return Blit(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

bool StretchBlt(Hdc dst, int32_t x, int32_t y, int32_t w, int32_t h, Hdc src, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, uint32_t rop) {
  std::lock_guard lock(Lock());
  if (sw == 0 || sh == 0) return UsesSource(static_cast<uint8_t>(rop >> 16)) ? false : true;
  return Blit(dst, x, y, w, h, src, sx, sy, sw, sh, rop);
}

bool PatBlt(Hdc dc, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop) {
  std::lock_guard lock(Lock());
  if (UsesSource(static_cast<uint8_t>(rop >> 16))) return false;
  // Blit refuses negative sizes, so the rectangle is turned round first: x = 10, w = -4 becomes x
  // = 6, w = 4.
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  return Blit(dc, x, y, w, h, nullptr, 0, 0, w, h, rop);
}

bool FillRect(Hdc hdc, const Rect& rect, HBrush brush) {
  std::lock_guard lock(Lock());
  Dc* dc = FindDc(hdc);
  Object* b = FindObject(brush);
  if (!dc || !b || b->kind != GdiKind::kBrush) return false;
  if (b->hollow) return true;
  PaintRect(*dc, rect, SurfaceOf(*dc).ValueOf(b->color), 0xF0);
  return true;
}

bool FrameRect(Hdc hdc, const Rect& r, HBrush brush) {
  std::lock_guard lock(Lock());
  Dc* dc = FindDc(hdc);
  Object* b = FindObject(brush);
  if (!dc || !b || b->kind != GdiKind::kBrush) return false;
  if (b->hollow || r.empty()) return true;
  uint32_t v = SurfaceOf(*dc).ValueOf(b->color);
  PaintRect(*dc, Rect{r.left, r.top, r.right, r.top + 1}, v, 0xF0);
  PaintRect(*dc, Rect{r.left, r.bottom - 1, r.right, r.bottom}, v, 0xF0);
  // The side strips leave out the corner rows already painted; in a frame 3 high they cover just
  // the middle row.
  PaintRect(*dc, Rect{r.left, r.top + 1, r.left + 1, r.bottom - 1}, v, 0xF0);
  PaintRect(*dc, Rect{r.right - 1, r.top + 1, r.right, r.bottom - 1}, v, 0xF0);
  return true;
}

bool InvertRect(Hdc hdc, const Rect& rect) {
  std::lock_guard lock(Lock());
  Dc* dc = FindDc(hdc);
  if (!dc) return false;
  // 0x55 inverts the destination and ignores the value, so a second call with the same area
  // restores it.
  PaintRect(*dc, rect, 0, 0x55);
  return true;
}

// Draws by inversion, so a second call with the same rectangle and clip removes the frame,
// provided that no pixel is touched twice within one call.
bool DrawFocusRect(Hdc hdc, const Rect& r) {
  std::lock_guard lock(Lock());
  Dc* dc = FindDc(hdc);
  if (!dc) return false;
  if (r.empty()) return true;
  const DevicePoint a = ToDevice64(*dc, r.left, r.top), b = ToDevice64(*dc, r.right, r.bottom);
  const Rect clip = DeviceClip(*dc);
  // Every other pixel along the frame, each one once; only the part of the
  // frame inside the clip is walked.
  auto dot = [&](int64_t x, int64_t y) {
    // The pattern is counted from the frame's corner, not from the clip, so pieces drawn under
    // different clips fit together. For a 5 by 3 frame, columns 0, 2 and 4 are inverted in the top
    // and bottom rows and nothing in the middle one.
    if (((x - a.x) + (y - a.y)) % 2 == 0)
      PaintDevicePixel(*dc, static_cast<int32_t>(x), static_cast<int32_t>(y), 0, 0x55, clip);
  };
  auto rows = [&](int64_t y) { return y >= clip.top && y < clip.bottom; };
  auto cols = [&](int64_t x) { return x >= clip.left && x < clip.right; };
  const int64_t x_from = std::max<int64_t>(a.x, clip.left), x_to = std::min<int64_t>(b.x, clip.right);
  for (int64_t x = x_from; x < x_to; ++x) {
    if (rows(a.y)) dot(x, a.y);
    // In a frame one pixel high the bottom row is the top row; inverting it again would erase it.
    if (b.y - 1 > a.y && rows(b.y - 1)) dot(x, b.y - 1);
  }
  const int64_t y_from = std::max<int64_t>(a.y + 1, clip.top);
  const int64_t y_to = std::min<int64_t>(b.y - 1, clip.bottom);
  for (int64_t y = y_from; y < y_to; ++y) {
    if (cols(a.x)) dot(a.x, y);
    if (b.x - 1 > a.x && cols(b.x - 1)) dot(b.x - 1, y);
  }
  return true;
}

namespace {

// Line from (x0, y0) to (x1, y1) in device units, the end excluded: the
// pixels of the error-stepping walk, each drawn as the pen's square. Every
// step moves one pixel along the longer axis, and the position at step k
// follows from k, so only the steps whose square meets the clip are taken.
void DeviceLine(Dc& dc, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  const Object& pen = *dc.state.pen;
  if (pen.pen_style == kPsNull) return;
  Surface& s = SurfaceOf(dc);
  const Rect clip = DeviceClip(dc);
  if (clip.empty()) return;
  const uint32_t v = s.ValueOf(pen.color);
  const int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
  const int64_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
  const int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  const int64_t steps = std::max(dx, dy);
  // Start and end coincide, so there is no pixel to draw, and the division by longer below would
  // be by zero.
  if (steps == 0) return;
  const bool x_major = dx >= dy;
  // The pen's square reaches `before` pixels before its point and `after` past.
  const int64_t width = std::max<int32_t>(pen.pen_width, 1);
  // A width of 3 gives 1 and 1, a width of 4 gives 1 and 2.
  const int64_t before = (width - 1) / 2, after = width - 1 - before;

  // The steps whose square can meet the clip along the longer axis.
  const int64_t m0 = x_major ? x0 : y0, sm = x_major ? sx : sy;
  const int64_t lo = (x_major ? clip.left : clip.top) - after;
  const int64_t hi = (x_major ? clip.right : clip.bottom) - 1 + before;
  // The positions lo to hi turned into step numbers. Going right from -100 into a clip of columns
  // 0 to 49 with width 1, k runs from 100 to 149 at most, cut at steps - 1 because the end is
  // excluded.
  int64_t k0 = sm > 0 ? lo - m0 : m0 - hi, k1 = sm > 0 ? hi - m0 : m0 - lo;
  k0 = std::max<int64_t>(k0, 0);
  k1 = std::min(k1, steps - 1);
  // Along the shorter axis the walk has moved floor((2 k short + long) / (2 long)).
  const int64_t longer = x_major ? dx : dy, shorter = x_major ? dy : dx;
  for (int64_t k = k0; k <= k1; ++k) {
    // k counts from the line's start, so clipping does not shift the dots.
    if (pen.pen_style == kPsDot && k % 2 != 0) continue;
    // With longer = 5 and shorter = 2, steps 0 to 4 move 0, 0, 1, 1, 2. The products are taken in
    // 128 bits because the coordinates are 64-bit.
    const int64_t moved = static_cast<int64_t>((static_cast<__int128>(2) * shorter * k + longer) /
                                               (static_cast<__int128>(2) * longer));
    const int64_t x = x_major ? x0 + sx * k : x0 + sx * moved;
    const int64_t y = x_major ? y0 + sy * moved : y0 + sy * k;
    const int64_t px0 = std::max<int64_t>(x - before, clip.left);
    const int64_t px1 = std::min<int64_t>(x + after, clip.right - 1);
    const int64_t py0 = std::max<int64_t>(y - before, clip.top);
    const int64_t py1 = std::min<int64_t>(y + after, clip.bottom - 1);
    for (int64_t py = py0; py <= py1; ++py)
      for (int64_t px = px0; px <= px1; ++px)
        s.Store(static_cast<int32_t>(px), static_cast<int32_t>(py), v);
  }
}

}  // namespace

bool Rectangle(Hdc hdc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  std::lock_guard lock(Lock());
  Dc* dc = FindDc(hdc);
  if (!dc) return false;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const Object& brush = *dc->state.brush;
  bool outline = dc->state.pen->pen_style != kPsNull;
  // With an outline the fill stops one unit short on every side; the 64-bit sums are clamped so
  // that edges at the int32 limits do not wrap.
  const int64_t inset = outline ? 1 : 0;
  if (!brush.hollow)
    PaintRect(*dc,
              Rect{Saturate32(left + inset), Saturate32(top + inset), Saturate32(right - inset),
                   Saturate32(bottom - inset)},
              SurfaceOf(*dc).ValueOf(brush.color), 0xF0);
  if (outline && right > left && bottom > top) {
    const DevicePoint a = ToDevice64(*dc, left, top);
    const DevicePoint b = ToDevice64(*dc, int64_t{right} - 1, int64_t{bottom} - 1);
    // Each line leaves out its end point, which the next one draws as its start, so the four go
    // round without a gap.
    DeviceLine(*dc, a.x, a.y, b.x, a.y);
    DeviceLine(*dc, b.x, a.y, b.x, b.y);
    DeviceLine(*dc, b.x, b.y, a.x, b.y);
    DeviceLine(*dc, a.x, b.y, a.x, a.y);
  }
  return true;
}

bool MoveToEx(Hdc hdc, int32_t x, int32_t y, Point* old) {
  std::lock_guard lock(Lock());
  Dc* dc = FindDc(hdc);
  if (!dc) return false;
  if (old) *old = dc->state.pen_pos;
  // Kept in logical units; LineTo maps it when it draws, so a mapping changed in between applies
  // to the start point too.
  dc->state.pen_pos = Point{x, y};
  return true;
}

bool LineTo(Hdc hdc, int32_t x, int32_t y) {
  std::lock_guard lock(Lock());
  Dc* dc = FindDc(hdc);
  if (!dc) return false;
  const DevicePoint a = ToDevice64(*dc, dc->state.pen_pos.x, dc->state.pen_pos.y);
  const DevicePoint b = ToDevice64(*dc, x, y);
  DeviceLine(*dc, a.x, a.y, b.x, b.y);
  // The end pixel was not drawn; a following LineTo starts there and draws it.
  dc->state.pen_pos = Point{x, y};
  return true;
}

ColorRef SetPixel(Hdc hdc, int32_t x, int32_t y, ColorRef color) {
  std::lock_guard lock(Lock());
  Dc* dc = FindDc(hdc);
  if (!dc) return kClrInvalid;
  Point p = ToDevice(*dc, x, y);
  Rect clip = DeviceClip(*dc);
  if (p.x < clip.left || p.x >= clip.right || p.y < clip.top || p.y >= clip.bottom)
    return kClrInvalid;
  Surface& s = SurfaceOf(*dc);
  uint32_t v = s.ValueOf(color);
  s.Store(p.x, p.y, v);
  // Converted back from the stored value, so the caller sees the colour the surface could hold,
  // which may differ from the one asked for.
  return s.ColorOf(v);
}

ColorRef GetPixel(Hdc hdc, int32_t x, int32_t y) {
  std::lock_guard lock(Lock());
  Dc* dc = FindDc(hdc);
  if (!dc) return kClrInvalid;
  Point p = ToDevice(*dc, x, y);
  Rect clip = DeviceClip(*dc);
  if (p.x < clip.left || p.x >= clip.right || p.y < clip.top || p.y >= clip.bottom)
    return kClrInvalid;
  Surface& s = SurfaceOf(*dc);
  return s.ColorOf(s.Value(p.x, p.y));
}

bool DrawBitmapDisabled(Hdc hdc, HBitmap bitmap, int32_t x, int32_t y, int32_t w, int32_t h) {
  std::lock_guard lock(Lock());
  Dc* dc = FindDc(hdc);
  Object* b = FindObject(bitmap);
  if (!dc || !b || b->kind != GdiKind::kBitmap) return false;
  const Surface& src = *b->surface;
  Surface& ds = SurfaceOf(*dc);
  Rect clip = DeviceClip(*dc);
  const DevicePoint o = ToDevice64(*dc, x, y);
  // No scaling: w and h can cut the bitmap but not enlarge it.
  w = std::min(w, src.width);
  h = std::min(h, src.height);
  const uint32_t values[2] = {ds.ValueOf(GetSysColor(kColorBtnHighlight)),
                              ds.ValueOf(GetSysColor(kColorBtnShadow))};
  // The highlight copy is drawn first, one pixel right and down; the shadow copy then covers it
  // where they overlap, which leaves a light edge. With the passes swapped the highlight would
  // overwrite the shadow.
  for (int pass = 0; pass < 2; ++pass) {
    int32_t shift = pass == 0 ? 1 : 0;
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i) {
        // White counts as background and is left undrawn.
        if (src.ColorOf(src.Value(i, j)) == 0xFFFFFF) continue;
        const int64_t px = o.x + i + shift, py = o.y + j + shift;
        if (px < clip.left || px >= clip.right || py < clip.top || py >= clip.bottom) continue;
        ds.Store(static_cast<int32_t>(px), static_cast<int32_t>(py), values[pass]);
      }
  }
  return true;
}

}  // namespace platform
