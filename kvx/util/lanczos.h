// The separable Lanczos-3 filter shared by the writer's picture resampler and
// the reader's scalers: its kernel, per-destination taps and the
// floating-point passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvx {

// Taps of every destination position of one pass.
struct FilterTaps {
  std::vector<int32_t> left, count;
  std::vector<size_t> first;  // into weights
  std::vector<double> weights;
};

using FilterWeight = double (*)(double);

// sin(3.14 t) / (3.14 t), 1 at t = 0.
double Sinc_Approx(double t);
// Weight of the Lanczos-3 filter; 0 outside [-3, 3).
double Lanczos3_Kernel(double x);

// fs = 1 / scale but at least 1, width = 2 fs (fs = 1 and width 0.5000000001
// when that is 0.5 or less); the taps reach `support_factor` x width to
// either side of each centre (i + 0.5) / scale and are normalised when their
// sum is neither 0 nor 1. Every position takes at least one source sample.
FilterTaps BuildFilterTaps(int32_t dst_extent, int32_t src_extent, double scale,
                           double support_factor, FilterWeight weight);

// 0 below 0, 255 at 255 and above, otherwise v + 0.5 truncated.
uint8_t ClampToByte(double v);

// Horizontal then vertical pass in double precision; rows of 3-byte pixels
// `stride` bytes apart in, rows of new_width x 3 bytes out.
std::vector<uint8_t> ResampleLanczosFloat(const uint8_t* pixels, int32_t width, int32_t rows,
                                          size_t stride, int32_t new_width, int32_t new_rows,
                                          double scale, FilterWeight weight);

}  // namespace kvx
