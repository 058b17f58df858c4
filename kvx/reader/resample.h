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
void Reset_Lanczos_Weights();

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

}  // namespace kvx
