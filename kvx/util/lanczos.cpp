/*
 * Scales a picture of three 8-bit channels with a given weight function, first across and then
 * down. Tap positions and normalised weights are worked out once per pass, for every destination
 * column or row, and the horizontal ones are reused for every line. One weights array holds the
 * taps of all positions end to end, reached through a start offset and a count, so both passes
 * walk it with a plain pointer.
 */
#include "kvx/util/lanczos.h"

#include <algorithm>
#include <cmath>

namespace kvx {

double Sinc_Approx(double t) {
  if (t == 0.0) return 1.0;
  const double a = 3.14 * t;
  return std::sin(a) / a;
}

double Lanczos3_Kernel(double x) {
  if (x < -3.0 || x >= 3.0) return 0.0;
  const double a = std::fabs(x);
  return Sinc_Approx(a) * Sinc_Approx(a / 3.0);
}

FilterTaps BuildFilterTaps(int32_t dst_extent, int32_t src_extent, double scale,
                           double support_factor, FilterWeight weight) {
  double fs = 1.0 / scale;
  if (fs < 1.0) fs = 1.0;
  double width = 2.0 * fs;
  if (width <= 0.5) {
    fs = 1.0;
    width = 0.5000000001;
  }
  const double filter_scale = 1.0 / fs;
  // Shrinking stretches the filter so that it covers more source samples. At scale 0.5, fs is 2
  // and, with a support factor of 1, support is 4: position 10 has its centre at 21 and takes
  // samples 17 to 24, whose kernel arguments run from -1.75 to 1.75.
  const double support = width * support_factor;
  FilterTaps t;
  t.left.resize(dst_extent);
  t.count.resize(dst_extent);
  t.first.resize(dst_extent);
  for (int32_t i = 0; i < dst_extent; ++i) {
    const double c = (i + 0.5) / scale;
    int32_t left = static_cast<int32_t>(std::max(c - support + 0.5, 0.0));
    int32_t right =
        static_cast<int32_t>(std::min(c + support + 0.5, static_cast<double>(src_extent)));
    // A centre beyond the source would leave no taps; this line and the next fall back to the last
    // sample. src_extent must be at least 1.
    if (left > src_extent - 1) left = src_extent - 1;
    if (right <= left) right = left + 1;
    t.left[i] = left;
    t.count[i] = right - left;
    t.first[i] = t.weights.size();
    double sum = 0.0;
    for (int32_t j = left; j < right; ++j) {
      const double w = weight((j - c + 0.5) * filter_scale);
      t.weights.push_back(w);
      sum += w;
    }
    // Taps cut off at an edge have a different sum from a full set; dividing by it keeps a flat
    // area flat there.
    if (sum != 0.0 && sum != 1.0)
      for (size_t k = t.first[i]; k < t.weights.size(); ++k) t.weights[k] /= sum;
  }
  return t;
}

uint8_t ClampToByte(double v) {
  if (v < 0.0) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v + 0.5);
}

std::vector<uint8_t> ResampleLanczosFloat(const uint8_t* pixels, int32_t width, int32_t rows,
                                          size_t stride, int32_t new_width, int32_t new_rows,
                                          double scale, FilterWeight weight) {
  const FilterTaps across = BuildFilterTaps(new_width, width, scale, 1.0, weight);
  std::vector<uint8_t> mid(static_cast<size_t>(new_width) * 3 * rows);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * stride;
    uint8_t* dst = mid.data() + static_cast<size_t>(y) * new_width * 3;
    for (int32_t i = 0; i < new_width; ++i) {
      const double* w = across.weights.data() + across.first[i];
      const uint8_t* s = src + static_cast<size_t>(across.left[i]) * 3;
      double b = 0, g = 0, r = 0;
      for (int32_t k = 0; k < across.count[i]; ++k, s += 3) {
        b += w[k] * s[0];
        g += w[k] * s[1];
        r += w[k] * s[2];
      }
      // Rounded to bytes between the passes, so overshoot from negative weights is clipped before
      // the vertical pass sees it.
      dst[i * 3] = ClampToByte(b);
      dst[i * 3 + 1] = ClampToByte(g);
      dst[i * 3 + 2] = ClampToByte(r);
    }
  }

  const FilterTaps down = BuildFilterTaps(new_rows, rows, scale, 1.0, weight);
  const size_t out_row = static_cast<size_t>(new_width) * 3;
  std::vector<uint8_t> out(out_row * new_rows);
  std::vector<double> acc(out_row);
  for (int32_t i = 0; i < new_rows; ++i) {
    std::fill(acc.begin(), acc.end(), 0.0);
    const double* w = down.weights.data() + down.first[i];
    for (int32_t k = 0; k < down.count[i]; ++k) {
      const uint8_t* s = mid.data() + static_cast<size_t>(down.left[i] + k) * out_row;
      const double wk = w[k];
      for (size_t x = 0; x < out_row; ++x) acc[x] += wk * s[x];
    }
    uint8_t* dst = out.data() + static_cast<size_t>(i) * out_row;
    for (size_t x = 0; x < out_row; ++x) dst[x] = ClampToByte(acc[x]);
  }
  return out;
}

}  // namespace kvx
