/*
 * Scales colour pictures and one-byte-per-pixel monochrome planes. The picture scalers first fix
 * the new size with ResampleNewSize, then either return a packed picture or, when given a page and
 * a position, write the visible part into the page and return an empty one. The monochrome scalers
 * work on runs of set pixels instead of single pixels: tables map where a run starts and ends,
 * first across the columns and then down the rows. The Lanczos weights, the run tables and some
 * work buffers are static and outlive a call, so calls must not overlap.
 */
#include "kvx/reader/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kvx/util/lanczos.h"

namespace kvx {
namespace {

constexpr double kNotComputed = 30000.0;
// Arguments from -3 up to 3 use indices 50 to 649, so there is room on both sides.
constexpr size_t kMemoSize = 700;
constexpr double kPageSupport = 5.0 / 14.0;

std::array<double, kMemoSize>& Memo() {
  // Filled with the mark on first use; Lanczos3_Weight then replaces entries one by one as they
  // are asked for.
  static std::array<double, kMemoSize> memo = [] {
    std::array<double, kMemoSize> m;
    m.fill(kNotComputed);
    return m;
  }();
  return memo;
}

bool SourceOk(const Picture& p) {
  if (p.width <= 0 || p.height <= 0 || p.stride < static_cast<size_t>(p.width) * 3) return false;
  // The last row needs no padding: 10 pixels by 3 rows at stride 32 take 2 x 32 + 30 = 94 bytes.
  return p.pixels.size() >= p.stride * (p.height - 1) + static_cast<size_t>(p.width) * 3;
}

bool NewSize(int numerator, int denominator, const Picture& source, int32_t& w, int32_t& h) {
  return SourceOk(source) &&
         ResampleNewSize(numerator, denominator, source.width, source.height, w, h);
}

// Takes over the pixel vector, which must hold rows without padding, as the stride is set to
// exactly three bytes a pixel.
Picture Packed(std::vector<uint8_t> pixels, int32_t w, int32_t h) {
  Picture p;
  p.pixels = std::move(pixels);
  p.width = w;
  p.height = h;
  p.stride = static_cast<size_t>(w) * 3;
  return p;
}

// The part of a w x h image placed at (x, y) that lands in the page
// buffer: rows outside the buffer are skipped, columns outside it clipped.
TargetPart PlacedPart(const PageBuffer& page, int32_t w, int32_t h, int32_t x, int32_t y) {
  // An image 100 wide at x = -30 on a page 80 wide keeps columns 30 to 99; at x = 50 it keeps 0 to
  // 29. An image wholly outside gives an end before its start, so callers test empty() before
  // using the width.
  TargetPart p;
  p.x0 = std::max(0, -x);
  p.x1 = static_cast<int32_t>(std::min<int64_t>(w, static_cast<int64_t>(page.width) - x));
  p.y0 = static_cast<int32_t>(std::max<int64_t>(0, -static_cast<int64_t>(y)));
  p.y1 = static_cast<int32_t>(std::min<int64_t>(h, static_cast<int64_t>(page.rows) - y));
  return p;
}

// Writes the part's columns of image row r (`row` holds them) into the page
// buffer; r lies in the part.
void PlaceRow(const PageBuffer& page, const TargetPart& part, const uint8_t* row, int32_t x,
              int32_t y, int32_t r) {
  // The buffer is stored bottom row first: on a page of 100 rows, row 0 of an image placed at y =
  // 10 goes to buffer row 89.
  const int64_t br = static_cast<int64_t>(page.rows) - 1 - y - r;
  uint8_t* dst =
      page.bits + static_cast<size_t>(br) * page.stride + static_cast<size_t>(x + part.x0) * 3;
  std::copy(row, row + static_cast<size_t>(part.width()) * 3, dst);
}

uint8_t IntegerChannel(int64_t sum) {
  // The weights are scaled by 256, and this takes the factor out again. Negative weights can push
  // a sum outside the byte range: -300 becomes -1 and then 0, 70000 becomes 273 and then 255.
  const int64_t v = sum / 256;  // truncates toward zero
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

// For target position i, count[i] weights start at weights[first[i]] and apply to consecutive
// source positions from left[i] on.
struct IntegerTaps {
  std::vector<int32_t> left, count;
  std::vector<size_t> first;
  std::vector<int32_t> weights;
};

IntegerTaps ToIntegerTaps(const FilterTaps& f) {
  IntegerTaps t{f.left, f.count, f.first, {}};
  t.weights.reserve(f.weights.size());
  // The cast drops the fraction, so 0.3 becomes 76 and -0.1 becomes -25. The weights of one target
  // pixel therefore need not add up to exactly 256.
  for (double w : f.weights) t.weights.push_back(static_cast<int32_t>(w * 256.0));
  return t;
}

}  // namespace

bool ResampleNewSize(int numerator, int denominator, int32_t width, int32_t height, int32_t& w,
                     int32_t& h) {
  // w and h are written only on success. Sizes are rounded down: 100 at 1/3 gives 33, while 2 at
  // 1/3 gives 0 and is refused, as is anything above 65535.
  if (numerator <= 0 || denominator <= 0 || width <= 0 || height <= 0) return false;
  const int64_t nw = static_cast<int64_t>(width) * numerator / denominator;
  const int64_t nh = static_cast<int64_t>(height) * numerator / denominator;
  if (nw < 1 || nh < 1 || nw > 0xFFFF || nh > 0xFFFF) return false;
  w = static_cast<int32_t>(nw);
  h = static_cast<int32_t>(nh);
  return true;
}

double Lanczos3_Weight(double x) {
  if (x < -3.0 || x >= 3.0) return 0.0;
  // The argument is cut to hundredths toward zero, so 1.234 and 1.239 share index 473. The first
  // of them to be asked for sets the value that both get until the store is reset, which makes the
  // weights depend on the order of calls.
  const size_t k = static_cast<size_t>(350 + static_cast<int>(100.0 * x));
  double& slot = Memo()[k];
  if (slot != kNotComputed) return slot;
  const double a = std::fabs(x);
  slot = Sinc_Approx(a / 3.0) * Sinc_Approx(a);
  return slot;
}

// After this, the weights no longer depend on what was scaled before.
void ResetLanczosWeights() {
  Memo().fill(kNotComputed);
}

Picture Resample_Lanczos(int numerator, int denominator, const Picture& source) {
  int32_t nw = 0, nh = 0;
  if (!NewSize(numerator, denominator, source, nw, nh)) return {};
  const double scale = static_cast<double>(numerator) / denominator;
  return Packed(ResampleLanczosFloat(source.pixels.data(), source.width, source.height,
                                     source.stride, nw, nh, scale, Lanczos3_Weight),
                nw, nh);
}

Picture Resample_Lanczos_Page(const PageBuffer* page, int numerator, int denominator,
                              const Picture& source, int32_t x, int32_t y) {
  int32_t nw = 0, nh = 0;
  if (!NewSize(numerator, denominator, source, nw, nh)) return {};
  const double scale = static_cast<double>(numerator) / denominator;
  // A missing page, missing bits or the no-placement value all lead to the returned picture
  // instead.
  const bool place = page && x != kNoPlacement && page->bits;
  // Placed, only the part that lands in the page is computed.
  TargetPart part{0, 0, nw, nh};
  if (place) {
    part = PlacedPart(*page, nw, nh, x, y);
    if (part.empty()) return {};
  }
  // The taps cover the whole target even when only a part is drawn, so they are indexed by the
  // full image's column and row. That keeps a clipped image identical to the same area of an
  // unclipped one.
  const IntegerTaps across =
      ToIntegerTaps(BuildFilterTaps(nw, source.width, scale, kPageSupport, Lanczos3_Weight));
  const IntegerTaps down =
      ToIntegerTaps(BuildFilterTaps(nh, source.height, scale, kPageSupport, Lanczos3_Weight));

  // The source rows the part's rows take.
  int32_t first = source.height, last = -1;
  // Finds the range of source rows the vertical pass will read, so the horizontal pass can leave
  // out the others. With no taps at all, last stays below first and the middle plane is empty.
  for (int32_t i = part.y0; i < part.y1; ++i) {
    if (down.count[i] <= 0) continue;
    first = std::min(first, down.left[i]);
    last = std::max(last, down.left[i] + down.count[i] - 1);
  }
  const size_t out_row = static_cast<size_t>(part.width()) * 3;
  const size_t mid_rows = last >= first ? static_cast<size_t>(last - first + 1) : 0;
  // Holds the rows after the horizontal pass, already cut to bytes. The vertical pass works on
  // these rounded values, so swapping the two passes would change the result.
  std::vector<uint8_t> mid(out_row * mid_rows);
  for (size_t m = 0; m < mid_rows; ++m) {
    const int32_t r = first + static_cast<int32_t>(m);
    const uint8_t* src = source.pixels.data() + static_cast<size_t>(r) * source.stride;
    uint8_t* dst = mid.data() + m * out_row;
    for (int32_t i = part.x0; i < part.x1; ++i) {
      const int32_t* w = across.weights.data() + across.first[i];
      const uint8_t* s = src + static_cast<size_t>(across.left[i]) * 3;
      int64_t b = 0, g = 0, red = 0;
      for (int32_t k = 0; k < across.count[i]; ++k, s += 3) {
        b += static_cast<int64_t>(w[k]) * s[0];
        g += static_cast<int64_t>(w[k]) * s[1];
        red += static_cast<int64_t>(w[k]) * s[2];
      }
      uint8_t* d = dst + static_cast<size_t>(i - part.x0) * 3;
      d[0] = IntegerChannel(b);
      d[1] = IntegerChannel(g);
      d[2] = IntegerChannel(red);
    }
  }

  // When placing, one row is enough, as it is copied to the page before the next is computed.
  // Otherwise the part is the whole image and the rows are gathered here.
  std::vector<uint8_t> out(place ? out_row : out_row * nh);
  std::vector<int64_t> acc(out_row);
  for (int32_t i = part.y0; i < part.y1; ++i) {
    std::fill(acc.begin(), acc.end(), 0);
    const int32_t* w = down.weights.data() + down.first[i];
    for (int32_t k = 0; k < down.count[i]; ++k) {
      // Row 0 of the middle plane is source row first, hence the subtraction.
      const uint8_t* s = mid.data() + static_cast<size_t>(down.left[i] + k - first) * out_row;
      for (size_t c = 0; c < out_row; ++c) acc[c] += static_cast<int64_t>(w[k]) * s[c];
    }
    uint8_t* dst = out.data() + (place ? 0 : static_cast<size_t>(i) * out_row);
    for (size_t c = 0; c < out_row; ++c) dst[c] = IntegerChannel(acc[c]);
    if (place) PlaceRow(*page, part, dst, x, y, i);
  }
  if (place) return {};
  return Packed(std::move(out), nw, nh);
}

// Asks for an unlimited part, which ResampleNearestPart cuts down to the new size.
Picture Resample_Nearest(int numerator, int denominator, const Picture& source) {
  return ResampleNearestPart(
      numerator, denominator, source,
      TargetPart{0, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()});
}

Picture ResampleNearestPart(int numerator, int denominator, const Picture& source,
                            const TargetPart& wanted) {
  int32_t nw = 0, nh = 0;
  if (!NewSize(numerator, denominator, source, nw, nh)) return {};
  // The wanted part is in target coordinates and may reach past the image. The picture returned
  // has the size of what remains after the cut, not of the whole target.
  TargetPart part = wanted;
  part.x0 = std::max(part.x0, 0);
  part.y0 = std::max(part.y0, 0);
  part.x1 = std::min(part.x1, nw);
  part.y1 = std::min(part.y1, nh);
  if (part.empty()) return {};
  std::vector<uint8_t> out(static_cast<size_t>(part.width()) * 3 * part.height());
  auto at = [&](int32_t sx, int32_t sy) {
    return source.pixels.data() + static_cast<size_t>(sy) * source.stride +
           static_cast<size_t>(sx) * 3;
  };
  NearestPart(source.width, source.height, nw, nh, part, at, out.data(),
              static_cast<size_t>(part.width()) * 3);
  return Packed(std::move(out), part.width(), part.height());
}

Picture Resample_Nearest_Clip(const PageBuffer* page, int numerator, int denominator,
                              const Picture& source, int32_t x, int32_t y) {
  int32_t nw = 0, nh = 0;
  if (!NewSize(numerator, denominator, source, nw, nh)) return {};
  const int64_t w = source.width, h = source.height;
  const bool place = page && x != kNoPlacement && page->bits;
  // Placed, only the part that lands in the page is computed.
  TargetPart part{0, 0, nw, nh};
  if (place) {
    part = PlacedPart(*page, nw, nh, x, y);
    if (part.empty()) return {};
  }
  const size_t out_row = static_cast<size_t>(part.width()) * 3;
  std::vector<uint8_t> out(place ? out_row : out_row * nh);
  auto px = [&](int64_t sx, int64_t sy) {
    return source.pixels.data() + static_cast<size_t>(sy) * source.stride + sx * 3;
  };
  // Thirds of a source pixel at a target position, -3 before the first.
  auto thirds = [](int64_t extent, int64_t i, int64_t n) { return i < 0 ? -3 : extent * i * 3 / n; };
  for (int32_t j = part.y0; j < part.y1; ++j) {
    // Reducing 10 pixels to 5, target position 2 lies at 12 thirds and the one before it at 6. The
    // samples between them are thirds 9 to 11, all of source pixel 3, beside pixel 4 at the
    // position itself.
    const int64_t Y = thirds(h, j, nh), prev_y = thirds(h, j - 1, nh);
    uint8_t* dst = out.data() + (place ? 0 : static_cast<size_t>(j) * out_row);
    for (int32_t i = part.x0; i < part.x1; ++i) {
      const int64_t X = thirds(w, i, nw), prev_x = thirds(w, i - 1, nw);
      const uint8_t* p = px(X / 3, Y / 3);
      uint64_t sum[3] = {p[0], p[1], p[2]};
      uint64_t count = 1;
      // Adds the source pixels passed over since the previous target position, in both directions.
      // At the original size or larger, positions are at most 3 thirds apart, so the loops do not
      // run and the pixel is simply copied. The same goes for the first row and the first column,
      // where the -3 makes the range empty.
      for (int64_t t = prev_y + 3; t < Y; ++t)
        for (int64_t u = prev_x + 3; u < X; ++u) {
          const uint8_t* q = px(u / 3, t / 3);
          sum[0] += q[0];
          sum[1] += q[1];
          sum[2] += q[2];
          ++count;
        }
      uint8_t* d = dst + static_cast<size_t>(i - part.x0) * 3;
      // count starts at 1 with the pixel itself, so the division always has a divisor.
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(sum[c] / count);
    }
    if (place) PlaceRow(*page, part, dst, x, y, j);
  }
  if (place) return {};
  return Packed(std::move(out), nw, nh);
}

int Scale_Plane_Nearest(ScaledPlane& plane) {
  const int32_t sw = plane.source_width, sh = plane.source_height;
  const int32_t dw = plane.destination_width, dh = plane.destination_height;
  // Sized and cleared before the checks, so bad input leaves a blank or empty plane instead of an
  // old result.
  plane.destination.assign(static_cast<size_t>(std::max(dw, 0)) * std::max(dh, 0), 0);
  if (!plane.source || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 1;
  auto table = [](int32_t src, int32_t dst) {
    std::vector<int32_t> t(dst);
    for (int32_t i = 0; i < dst; ++i) {
      // Rounds to the nearest source index and holds it inside the source. From 3 to 8, position 1
      // gives 0 and position 2 gives 1; position 7 rounds to 3 and is held at 2.
      const int64_t n = static_cast<int64_t>(src) * i;
      int64_t v = n / dst + (n % dst >= dst / 2 ? 1 : 0);
      t[i] = static_cast<int32_t>(std::min<int64_t>(v, src - 1));
    }
    return t;
  };
  const auto cols = table(sw, dw), rows = table(sh, dh);
  for (int32_t j = 0; j < dh; ++j) {
    const uint8_t* src = plane.source + static_cast<size_t>(rows[j]) * plane.source_stride;
    uint8_t* dst = plane.destination.data() + static_cast<size_t>(j) * dw;
    for (int32_t i = 0; i < dw; ++i) dst[i] = src[cols[i]];
  }
  return 1;
}

int Scale_Mono_Horizontal(uint8_t* dst, size_t dst_stride, const uint8_t* src, size_t src_stride,
                          int32_t dst_width, int32_t src_width, int32_t rows, Thresholds t) {
  // Rows are only ever given 1s from here on, so the caller has to clear the destination first.
  if (!dst || !src || dst_width <= 0 || src_width <= 0 || rows <= 0) return 1;
  const RunTables rt = BuildRunTables(src_width, dst_width, t);
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* s = src + static_cast<size_t>(r) * src_stride;
    uint8_t* d = dst + static_cast<size_t>(r) * dst_stride;
    // A run that touches the left edge starts at target column 0 without the table.
    bool open = s[0] != 0;
    int32_t run_start = 0;
    for (int32_t x = 0; x + 1 < src_width; ++x) {
      const bool a = s[x] != 0, b = s[x + 1] != 0;
      if (a && !b) {
        const int32_t e = rt.end[x];
        // A run whose mapped start lies behind its mapped end disappears here, whereas
        // Scale_Mono_Vertical keeps one pixel of it.
        if (run_start <= e) std::fill(d + run_start, d + e + 1, 1);
        open = false;
      } else if (!a && b) {
        run_start = rt.start[x + 1];
        open = true;
      }
    }
    // A run still open at the right edge is filled up to the last target column.
    if (open && run_start < dst_width) std::fill(d + run_start, d + dst_width, 1);
  }
  return 1;
}

namespace {

// Run tables the scalers ask for again and again (a page's glyphs come in a
// few sizes), kept for the last sizes met. Like the scalers' buffers below
// they serve the one caller the library serves at a time.
const RunTables& CachedRunTables(int32_t src, int32_t dst, Thresholds t) {
  // The sizes of -1 match no request from the scalers, which have turned away sizes below 1, so an
  // unused entry is built on first use.
  struct Entry {
    int32_t src = -1, dst = -1;
    Thresholds t;
    RunTables tables;
  };
  static constexpr size_t kEntries = 64;
  static std::array<Entry, kEntries> cache;
  // Each size has one possible place: 30 to 10 with start threshold 500 gives 1500 % 64 = 28. A
  // clash replaces the entry, so a returned reference holds only until the next request.
  const size_t slot =
      (static_cast<size_t>(src) * 31 + static_cast<size_t>(dst) * 7 + static_cast<size_t>(t.start)) %
      kEntries;
  Entry& e = cache[slot];
  // The end threshold is not part of the slot number, so it has to be compared here.
  if (e.src != src || e.dst != dst || e.t.start != t.start || e.t.end != t.end) {
    e.tables = BuildRunTables(src, dst, t);
    e.src = src;
    e.dst = dst;
    e.t = t;
  }
  return e.tables;
}

}  // namespace

int Scale_Mono_Vertical(uint8_t* dst, size_t dst_stride, const uint8_t* src, size_t src_stride,
                        int32_t width, int32_t dst_height, int32_t src_height, Thresholds t) {
  if (!dst || !src || width <= 0 || dst_height <= 0 || src_height <= 0) return 1;
  const RunTables& rt = CachedRunTables(src_height, dst_height, t);
  // Row by row over all columns at once: a column's run opens where a 0
  // lies above a 1 and closes where a 1 lies above a 0, so only the columns
  // that change between two rows are visited, sixteen tested at a time.
  static std::vector<int32_t> start;
  // Zero is the right start for columns already set in the top source row, as no change opens
  // those runs.
  start.assign(static_cast<size_t>(width), 0);
  auto fill = [&](int32_t col, int32_t from, int32_t to) {
    for (int32_t r = from; r <= to; ++r) dst[static_cast<size_t>(r) * dst_stride + col] = 1;
  };
  // Called only where the two rows differ, so the upper pixel alone tells the case: set, the run
  // ends at row y; clear, a new one starts at row y + 1.
  auto change = [&](const uint8_t* above, int32_t c, int32_t y) {
    if (above[c]) {
      const int32_t e = rt.end[y];
      fill(c, std::min(start[c], e), e);  // every run keeps a pixel
    } else {
      start[c] = rt.start[y + 1];
    }
  };
  for (int32_t y = 0; y + 1 < src_height; ++y) {
    const uint8_t* a = src + static_cast<size_t>(y) * src_stride;
    const uint8_t* b = a + src_stride;
    int32_t c = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; c + 16 <= width; c += 16) {
      const __m128i za =
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c)), zero);
      const __m128i zb =
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + c)), zero);
      // Comparing with zero first makes all nonzero values count alike. The exclusive or leaves a
      // bit for each column that changes: a mask with bits 2 and 5 visits c + 2 and c + 5, and m
      // &= m - 1 drops the lowest bit after each visit.
      for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_xor_si128(za, zb))); m;
           m &= m - 1)
        change(a, c + __builtin_ctz(m), y);
    }
#endif
    // Takes the columns left over from the blocks of sixteen, or all columns where SSE2 is not
    // available.
    for (; c < width; ++c)
      if ((a[c] != 0) != (b[c] != 0)) change(a, c, y);
  }
  // A run still open at the bottom fills to the last row.
  const uint8_t* last = src + static_cast<size_t>(src_height - 1) * src_stride;
  // The start is held at the last row, so a run at the bottom keeps at least one pixel. A source
  // of one row gets here directly and fills its set columns from top to bottom.
  for (int32_t c = 0; c < width; ++c)
    if (last[c]) fill(c, std::min(start[c], dst_height - 1), dst_height - 1);
  return 1;
}

int Scale_Mono_Object(ScaledPlane& plane, Thresholds t, bool even_strokes) {
  const int32_t sw = plane.source_width, sh = plane.source_height;
  const int32_t dw = plane.destination_width, dh = plane.destination_height;
  plane.destination.assign(static_cast<size_t>(std::max(dw, 0)) * std::max(dh, 0), 0);
  if (!plane.source || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 1;
  // Target width by source height: the columns are scaled first, and the vertical pass reads the
  // result. It starts clear because the horizontal pass only sets pixels.
  std::vector<uint8_t> mid(static_cast<size_t>(dw) * sh, 0);
  Scale_Mono_Horizontal(mid.data(), dw, plane.source, plane.source_stride, dw, sw, sh, t);
  Scale_Mono_Vertical(plane.destination.data(), dw, mid.data(), dw, dw, dh, sh, t);
  if (even_strokes) EvenPlaneStrokes(plane.destination.data(), dw, dh);
  return 1;
}

int Scale_Glyph_Runs(std::span<const uint8_t> runs, const GlyphTarget& target, Thresholds t) {
  const int32_t gw = target.glyph_width, gh = target.glyph_height;
  const int32_t tw = target.target_width, th = target.target_height;
  if (!target.rows || gw <= 0 || gh <= 0 || tw <= 0 || th <= 0) return 1;
  static std::vector<uint8_t> mid;
  // Cleared on each call, since the buffer still holds the previous glyph.
  mid.assign(static_cast<size_t>(tw) * gh, 0);
  const RunTables& cols = CachedRunTables(gw, tw, t);
  int32_t row = 0;
  // The list holds pairs of first and last column, and 0xFF ends a row. The bytes 2 5 FF FF 0 3 FF
  // set columns 2 to 5 in row 0, nothing in row 1 and columns 0 to 3 in row 2. Rows the list does
  // not reach stay clear.
  for (size_t i = 0; i < runs.size() && row < gh;) {
    if (runs[i] == 0xFF) {
      ++row;
      ++i;
      continue;
    }
    if (i + 1 >= runs.size()) break;
    const uint8_t s = runs[i], e = runs[i + 1];
    i += 2;
    // The table has an entry for each glyph column, so a pair outside the glyph is passed over.
    if (s >= gw || e >= gw) continue;
    const int32_t from = cols.start[s];
    // A narrow stroke keeps at least one column, even where its mapped end falls before its start.
    const int32_t to = std::max(from, cols.end[e]);
    std::fill(mid.begin() + static_cast<size_t>(row) * tw + from,
              mid.begin() + static_cast<size_t>(row) * tw + to + 1, 1);
  }
  // The column table is not used after this point, which matters because the vertical pass asks
  // the same cache and may replace it.
  return Scale_Mono_Vertical(target.rows, target.stride, mid.data(), tw, tw, th, gh, t);
}

int Free_Scaled_Planes(ScaledPlane* a, ScaledPlane* b) {
  for (ScaledPlane* p : {a, b})
    if (p) std::vector<uint8_t>().swap(p->destination);
  return 1;
}

}  // namespace kvx
