// Scalers of the renderers: Lanczos-3 and sample-and-average scalers for
// 24-bit pictures, and bi-level scalers for one-byte-per-pixel planes and
// glyph run lists. Every scaler takes its scale as numerator / denominator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kvx {

// A 24-bit picture: rows of width x 3 bytes (blue, green, red) `stride`
// bytes apart, top row first.
struct Picture {
  std::vector<uint8_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  size_t stride = 0;
};

// The renderer's page buffer: 24-bit, bottom row first. Image row r of a
// placement at (x, y) lands in buffer row rows - 1 - y - r at byte 3x.
struct PageBuffer {
  uint8_t* bits = nullptr;
  int32_t width = 0;
  int32_t rows = 0;
  size_t stride = 0;
};

constexpr int32_t kNoPlacement = -1;

// The memoised Lanczos-3 weight: one memo entry per hundredth of x, kept
// until the next reset (the page-slot reader resets it at every open).
double Lanczos3_Weight(double x);
void ResetLanczosWeights();

// New size of every 24-bit scaler: extent x numerator / denominator.
// Floating-point Lanczos-3 into a new picture (stride 3 x new width).
Picture Resample_Lanczos(int numerator, int denominator, const Picture& source);

// Integer Lanczos-3 (weights in 256ths, support five fourteenths of the
// filter width). With x = kNoPlacement the result is returned; otherwise its
// rows are written into the page buffer at (x, y) and an empty picture comes
// back. Rows outside the buffer are skipped and columns outside the page
// width clipped.
Picture Resample_Lanczos_Page(const PageBuffer* page, int numerator, int denominator,
                              const Picture& source, int32_t x, int32_t y);

// Average of a pixel and its four neighbours at the scaled position.
Picture Resample_Nearest(int numerator, int denominator, const Picture& source);

// Average over the source pixels a destination pixel covers, in thirds of a
// source pixel; the nearest pixel when enlarging. Placement as above.
Picture Resample_Nearest_Clip(const PageBuffer* page, int numerator, int denominator,
                              const Picture& source, int32_t x, int32_t y);

// One byte per pixel, 1 set and 0 clear.
struct ScaledPlane {
  const uint8_t* source = nullptr;
  size_t source_stride = 0;
  int32_t source_width = 0;
  int32_t source_height = 0;
  std::vector<uint8_t> destination;  // destination_width x destination_height
  int32_t destination_width = 0;
  int32_t destination_height = 0;
};

// Rounding thresholds in thousandths: 500/500 to the nearest pixel, 50/950
// for thin glyphs.
struct Thresholds {
  int start = 500;
  int end = 500;
};

int Scale_Plane_Nearest(ScaledPlane& plane);
int Scale_Mono_Object(ScaledPlane& plane, Thresholds t, bool even_strokes);
// Scale_Mono_Object's stroke evening of a w x h plane: down the columns,
// then along the rows, every run one pixel longer than the shortest run that
// ends inside its line (when that is 1 to 4 pixels) loses its last pixel.
void EvenPlaneStrokes(uint8_t* plane, int32_t w, int32_t h);
// Row and column passes over planes whose rows lie `stride` bytes apart.
int Scale_Mono_Horizontal(uint8_t* dst, size_t dst_stride, const uint8_t* src, size_t src_stride,
                          int32_t dst_width, int32_t src_width, int32_t rows, Thresholds t);
int Scale_Mono_Vertical(uint8_t* dst, size_t dst_stride, const uint8_t* src, size_t src_stride,
                        int32_t width, int32_t dst_height, int32_t src_height, Thresholds t);

struct GlyphTarget {
  uint8_t* rows = nullptr;  // target_height rows of `stride` bytes
  size_t stride = 0;
  int32_t glyph_width = 0;
  int32_t glyph_height = 0;
  int32_t target_width = 0;
  int32_t target_height = 0;
};

// Sets 1s in the target for a glyph's run list: (start, end) byte pairs per
// row, 0xFF closing each row. Pairs beyond the glyph are ignored.
int Scale_Glyph_Runs(std::span<const uint8_t> runs, const GlyphTarget& target, Thresholds t);

int Free_Scaled_Planes(ScaledPlane* a, ScaledPlane* b);

// ---- Drawing a part of a scaled one-bit picture ---------------------------
//
// The renderers draw only what lies in the view, and a picture may be scaled
// far beyond it. These give the part [x0, x1) x [y0, y1) of the picture the
// run scalers would make, pixel for pixel, with work and memory that follow
// the part and the stored picture rather than the scaled size.

// Start and end positions of source positions in the target (both at most
// target - 1), under the rounding thresholds.
struct RunTables {
  std::vector<int32_t> start, end;
};
RunTables BuildRunTables(int32_t source, int32_t target, Thresholds t);

// The first set (or clear) pixel at or after x and before end of a row of
// one bit per pixel, most significant bit first; end when there is none.
int32_t NextRowBit(const uint8_t* row, int32_t x, int32_t end, bool set);

// An inclusive range of target columns.
struct Span {
  int32_t first = 0;
  int32_t last = 0;
};

// A one-bit picture as the run scalers read it: the target columns that each
// source row fills under the column tables.
class MonoRows {
 public:
  virtual ~MonoRows() = default;
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // Appends the spans row y fills in a target `target_width` wide.
  virtual void Fills(int32_t y, const RunTables& columns, int32_t target_width,
                     std::vector<Span>& out) const = 0;

 protected:
  MonoRows(int32_t w, int32_t h) : width_(w), height_(h) {}
  int32_t width_;
  int32_t height_;
};

// Rows of a plane, one byte per pixel (packed = false) or one bit per pixel,
// most significant bit first (packed = true); rows `stride` bytes apart. Its
// rows fill as Scale_Mono_Horizontal scales them.
class PlaneRows : public MonoRows {
 public:
  PlaneRows(const uint8_t* pixels, size_t stride, int32_t w, int32_t h, bool packed)
      : MonoRows(w, h), pixels_(pixels), stride_(stride), packed_(packed) {}
  bool At(int32_t x, int32_t y) const {
    const uint8_t* row = pixels_ + static_cast<size_t>(y) * stride_;
    return packed_ ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x] != 0;
  }
  void Fills(int32_t y, const RunTables& columns, int32_t target_width,
             std::vector<Span>& out) const override;

 private:
  const uint8_t* pixels_;
  size_t stride_;
  bool packed_;
};

// A glyph's run list: (start, end) byte pairs, 0xFF closing each row. Its
// rows fill as Scale_Glyph_Runs scales them; pairs beyond the glyph are
// ignored.
class GlyphRows : public MonoRows {
 public:
  GlyphRows(std::span<const uint8_t> runs, int32_t w, int32_t h);
  void Fills(int32_t y, const RunTables& columns, int32_t target_width,
             std::vector<Span>& out) const override;

 private:
  std::span<const uint8_t> runs_;
  std::vector<uint32_t> row_at_;  // where each stored row begins
};

// A part of a tw x th target.
struct TargetPart {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t width() const { return x1 - x0; }
  int32_t height() const { return y1 - y0; }
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Sets the 1s of the part of the picture scaled to tw x th (the horizontal,
// then the vertical run scaler) into `out`, whose rows of the part lie
// `stride` bytes apart; other bytes are left alone. Work: the stored rows
// whose scaled rows meet the part, each read once, and the part itself.
void ScaleMonoPart(const MonoRows& rows, int32_t tw, int32_t th, Thresholds t,
                   const TargetPart& part, uint8_t* out, size_t stride);

// The same with the strokes evened as Scale_Mono_Object evens them, which
// looks at the whole target: the target is held as a grid of the cells its
// runs can tell apart, at most `max_cells` of them (about sixteen per stored
// pixel, or one per target pixel when that is less). False, nothing set, when
// the grid would be larger.
bool ScaleMonoPartEven(const MonoRows& rows, int32_t tw, int32_t th, Thresholds t,
                       const TargetPart& part, uint8_t* out, size_t stride, uint64_t max_cells);

// Resample_Nearest's sampling for a part of a w x h source scaled to nw x
// nh: each pixel of the part is the average of the five source pixels
// at(x, y) (three bytes each) around its scaled position; rows of the part
// go `stride` bytes apart into `out`.
template <typename At>
void NearestPart(int32_t w, int32_t h, int32_t nw, int32_t nh, const TargetPart& part, At at,
                 uint8_t* out, size_t stride) {
  auto clamp = [](int64_t v, int32_t extent) {
    // The centre keeps a neighbour on each side when the picture has room.
    const int32_t lo = extent >= 3 ? 1 : 0, hi = extent >= 3 ? extent - 2 : extent - 1;
    return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v);
  };
  auto inside = [](int32_t v, int32_t extent) { return v < 0 ? 0 : v >= extent ? extent - 1 : v; };
  for (int32_t j = part.y0; j < part.y1; ++j) {
    const int32_t sy = clamp(static_cast<int64_t>(h) * j / nh, h);
    const int32_t ys[5] = {sy, sy, sy, inside(sy - 1, h), inside(sy + 1, h)};
    uint8_t* dst = out + static_cast<size_t>(j - part.y0) * stride;
    for (int32_t i = part.x0; i < part.x1; ++i) {
      const int32_t sx = clamp(static_cast<int64_t>(w) * i / nw, w);
      const int32_t xs[5] = {sx, inside(sx - 1, w), inside(sx + 1, w), sx, sx};
      int sum[3] = {0, 0, 0};
      for (int k = 0; k < 5; ++k) {
        const uint8_t* p = at(xs[k], ys[k]);
        for (int c = 0; c < 3; ++c) sum[c] += p[c];
      }
      for (int c = 0; c < 3; ++c) dst[(i - part.x0) * 3 + c] = static_cast<uint8_t>(sum[c] / 5);
    }
  }
}

// The new size of the 24-bit scalers: false when a side comes out below 1
// or above 65535.
bool ResampleNewSize(int numerator, int denominator, int32_t width, int32_t height, int32_t& nw,
                     int32_t& nh);

// The part of the picture Resample_Nearest makes (the part cut to the new
// size; stride 3 x its width).
Picture ResampleNearestPart(int numerator, int denominator, const Picture& source,
                            const TargetPart& part);

// The part of Scale_Plane_Nearest's target.
void ScalePlaneNearestPart(const PlaneRows& rows, int32_t tw, int32_t th, const TargetPart& part,
                           uint8_t* out, size_t stride);

}  // namespace kvx
