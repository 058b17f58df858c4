// The drawn part of a scaled one-bit picture (resample.h), pixel for pixel
// what the run scalers give for the whole target.
//
// The vertical run scaler maps a run of stored rows [ys, ye] onto target rows
// min(start(ys), end(ye)) to end(ye), a run reaching the last stored row onto
// the last target row; start and end never decrease. So the target rows
// [y0, y1) depend only on the stored rows from the first whose start or end
// reaches y0 to the first whose start and end both reach y1, and a run that
// began above that range starts above y0 whatever its first row was.
#include <algorithm>
#include <cstring>

#include "kvx/reader/resample.h"

namespace kvx {
namespace {

// The last row of the vertical tables: a run reaching the last stored row
// fills to the last target row.
std::vector<int32_t> VerticalEnds(const RunTables& t, int32_t target) {
  std::vector<int32_t> end = t.end;
  if (!end.empty()) end.back() = target - 1;
  return end;
}

// The first stored row y at which test(start[y], end[y]) holds (the test
// turns true once and stays so); the row count when it never does.
template <typename Test>
int32_t FirstRow(const std::vector<int32_t>& start, const std::vector<int32_t>& end, Test test) {
  int32_t lo = 0, hi = static_cast<int32_t>(start.size());
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (test(start[mid], end[mid]))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

int32_t NextByte(const uint8_t* row, int32_t x, int32_t w, bool set) {
  while (x < w && (row[x] != 0) != set) ++x;
  return x;
}

// The part cut to a tw x th target.
TargetPart CutToTarget(const TargetPart& p, int32_t tw, int32_t th) {
  return {std::max(p.x0, 0), std::max(p.y0, 0), std::min(p.x1, tw), std::min(p.y1, th)};
}

// Index of a boundary value in a sorted boundary list.
int32_t IndexOf(const std::vector<int32_t>& bounds, int32_t v) {
  return static_cast<int32_t>(std::lower_bound(bounds.begin(), bounds.end(), v) - bounds.begin());
}

// Cell boundaries of one axis of the grid: every value a fill can begin at
// or end behind, and one before each, so that the last pixel of any run is
// a cell of its own.
std::vector<int32_t> GridBounds(const RunTables& t, const std::vector<int32_t>& end,
                                int32_t target) {
  std::vector<int32_t> b = {0, target, target - 1};
  b.reserve(4 * (t.start.size() + end.size()) + 4);
  auto add = [&](int32_t v) {
    for (int32_t d = -1; d <= 1; ++d) b.push_back(v + d);
  };
  add(0);
  add(target - 1);
  for (int32_t v : t.start) add(v);
  for (int32_t v : end) add(v);
  for (int32_t& v : b) v = std::clamp(v, 0, target);
  std::sort(b.begin(), b.end());
  b.erase(std::unique(b.begin(), b.end()), b.end());
  return b;
}

// Shortest run of set cells along lines that ends before the line's end, in
// pixels; 0 when there is none.
template <typename At>
int64_t ShortestInnerRun(size_t lines, size_t cells, const std::vector<int32_t>& size, At at) {
  int64_t best = 0;
  for (size_t l = 0; l < lines; ++l) {
    int64_t run = 0;
    for (size_t p = 0; p < cells; ++p) {
      if (at(l, p)) {
        run += size[p];
        continue;
      }
      if (run > 0 && (best == 0 || run < best)) {
        best = run;
        if (best == 1) return 1;
      }
      run = 0;
    }
  }
  return best;
}

// Every run of exactly `len` pixels loses its last pixel, a cell of one.
template <typename At>
void TrimRuns(size_t lines, size_t cells, const std::vector<int32_t>& size, int64_t len, At at) {
  for (size_t l = 0; l < lines; ++l) {
    int64_t run = 0;
    for (size_t p = 0; p <= cells; ++p) {
      if (p < cells && at(l, p)) {
        run += size[p];
        continue;
      }
      if (run == len && size[p - 1] == 1) at(l, p - 1) = 0;
      run = 0;
    }
  }
}

// Scale_Mono_Object's stroke evening over a grid of kc x kr cells of the
// given widths and heights: first down the columns, then along the rows,
// the runs one pixel longer than the shortest inner run (when that is 1 to
// 4) lose their last pixel.
void EvenStrokes(uint8_t* grid, size_t kc, size_t kr, const std::vector<int32_t>& width,
                 const std::vector<int32_t>& height) {
  auto down_at = [&](size_t c, size_t r) -> uint8_t& { return grid[r * kc + c]; };
  auto across_at = [&](size_t r, size_t c) -> uint8_t& { return grid[r * kc + c]; };
  int64_t m = ShortestInnerRun(kc, kr, height, down_at);
  if (m >= 1 && m <= 4) TrimRuns(kc, kr, height, m + 1, down_at);
  m = ShortestInnerRun(kr, kc, width, across_at);
  if (m >= 1 && m <= 4) TrimRuns(kr, kc, width, m + 1, across_at);
}

}  // namespace

void EvenPlaneStrokes(uint8_t* plane, int32_t w, int32_t h) {
  if (!plane || w <= 0 || h <= 0) return;
  EvenStrokes(plane, static_cast<size_t>(w), static_cast<size_t>(h), std::vector<int32_t>(w, 1),
              std::vector<int32_t>(h, 1));
}

int32_t NextRowBit(const uint8_t* row, int32_t x, int32_t end, bool set) {
  const uint8_t skip = set ? 0x00 : 0xFF;
  while (x < end) {
    if ((x & 7) == 0 && x + 8 <= end && row[x >> 3] == skip) {
      x += 8;
      continue;
    }
    if ((((row[x >> 3] >> (7 - (x & 7))) & 1) != 0) == set) return x;
    ++x;
  }
  return end;
}

RunTables BuildRunTables(int32_t src, int32_t dst, Thresholds t) {
  RunTables rt;
  if (src <= 0 || dst <= 0) return rt;
  rt.start.resize(src);
  rt.end.resize(src);
  const int64_t step = static_cast<int64_t>(dst) * 1000 / src;
  for (int32_t p = 0; p < src; ++p) {
    const int64_t q = p * step;
    const int64_t s = q / 1000 + (q % 1000 > t.start ? 1 : 0);
    const int64_t e = q / 1000 + (q % 1000 > t.end ? 1 : 0);
    rt.start[p] = static_cast<int32_t>(std::min<int64_t>(s, dst - 1));
    rt.end[p] = static_cast<int32_t>(std::min<int64_t>(e, dst - 1));
  }
  return rt;
}

void PlaneRows::Fills(int32_t y, const RunTables& columns, int32_t target_width,
                      std::vector<Span>& out) const {
  const uint8_t* row = pixels_ + static_cast<size_t>(y) * stride_;
  const int32_t w = width_;
  int32_t x = 0;
  while (x < w) {
    const int32_t a = packed_ ? NextRowBit(row, x, w, true) : NextByte(row, x, w, true);
    if (a >= w) break;
    const int32_t b = (packed_ ? NextRowBit(row, a, w, false) : NextByte(row, a, w, false)) - 1;
    const int32_t first = a == 0 ? 0 : columns.start[a];
    // A run reaching the last column fills to the last target column.
    const int32_t last = b == w - 1 ? target_width - 1 : columns.end[b];
    if (first <= last) out.push_back({first, last});
    x = b + 1;
  }
}

GlyphRows::GlyphRows(std::span<const uint8_t> runs, int32_t w, int32_t h)
    : MonoRows(w, h), runs_(runs) {
  if (h <= 0) return;
  // The rows as Scale_Glyph_Runs walks them: a dangling byte ends the list.
  row_at_.push_back(0);
  for (size_t i = 0; i < runs.size();) {
    if (runs[i] == 0xFF) {
      ++i;
      if (static_cast<int32_t>(row_at_.size()) >= h) break;
      row_at_.push_back(static_cast<uint32_t>(i));
      continue;
    }
    if (i + 1 >= runs.size()) break;
    i += 2;
  }
}

void GlyphRows::Fills(int32_t y, const RunTables& columns, int32_t, std::vector<Span>& out) const {
  if (y < 0 || static_cast<size_t>(y) >= row_at_.size()) return;
  for (size_t i = row_at_[y]; i + 1 < runs_.size() && runs_[i] != 0xFF; i += 2) {
    const uint8_t s = runs_[i], e = runs_[i + 1];
    if (s >= width_ || e >= width_) continue;
    const int32_t from = columns.start[s];
    out.push_back({from, std::max(from, columns.end[e])});
  }
}

namespace {

// The two run scalers over n target columns (or cells), stored rows ya to yb
// of the source: lay(y, buf) sets the columns stored row y fills, and every
// run a column gets in the target goes to fill(c, lo, hi). Past yb every run
// is taken to end at yb, before ya to have begun at `above` (a row before
// the part that the caller cuts away).
template <typename Lay, typename Fill>
void VerticalRuns(const std::vector<int32_t>& start, const std::vector<int32_t>& end, int32_t ya,
                  int32_t yb, int32_t above, size_t n, Lay lay, Fill fill) {
  const int32_t sh = static_cast<int32_t>(start.size());
  std::vector<uint8_t> cur(n), next(n);
  std::vector<int32_t> run_start(n, 0);
  lay(ya, cur);
  if (ya > 0) {
    lay(ya - 1, next);
    for (size_t c = 0; c < n; ++c) run_start[c] = next[c] ? above : start[ya];
  }
  for (int32_t y = ya; y <= yb; ++y) {
    if (y < yb)
      lay(y + 1, next);
    else
      std::fill(next.begin(), next.end(), 0);
    const int32_t e = end[y];
    const int32_t s = y + 1 < sh ? start[y + 1] : 0;
    for (size_t c = 0; c < n; ++c) {
      if (cur[c] == next[c]) continue;
      if (cur[c])
        fill(c, std::min(run_start[c], e), e);
      else
        run_start[c] = s;
    }
    cur.swap(next);
  }
}

// Lays the spans a stored row fills into a row of cells through
// place(first, last, buf).
template <typename Place>
auto SpanLayer(const MonoRows& rows, const RunTables& cols, int32_t tw, Place place) {
  return [&rows, &cols, tw, place, spans = std::vector<Span>()](int32_t y,
                                                                 std::vector<uint8_t>& buf) mutable {
    std::fill(buf.begin(), buf.end(), 0);
    spans.clear();
    rows.Fills(y, cols, tw, spans);
    for (const Span& s : spans) place(s.first, s.last, buf);
  };
}

}  // namespace

void ScaleMonoPart(const MonoRows& rows, int32_t tw, int32_t th, Thresholds t,
                   const TargetPart& wanted, uint8_t* out, size_t stride) {
  const int32_t sw = rows.width(), sh = rows.height();
  const TargetPart part = CutToTarget(wanted, tw, th);
  if (!out || sw <= 0 || sh <= 0 || tw <= 0 || th <= 0 || part.empty()) return;
  const RunTables cols = BuildRunTables(sw, tw, t);
  const RunTables down = BuildRunTables(sh, th, t);
  const std::vector<int32_t> end = VerticalEnds(down, th);
  const std::vector<int32_t>& start = down.start;
  const int32_t y0 = part.y0, y1 = part.y1;
  const int32_t ya = FirstRow(start, end, [&](int32_t s, int32_t e) { return std::max(s, e) >= y0; });
  int32_t yb = FirstRow(start, end, [&](int32_t s, int32_t e) { return std::min(s, e) >= y1; });
  yb = std::min(yb, sh - 1);
  auto lay = SpanLayer(rows, cols, tw, [&](int32_t first, int32_t last, std::vector<uint8_t>& buf) {
    const int32_t a = std::max(first, part.x0), b = std::min(last, part.x1 - 1);
    if (a <= b) std::memset(buf.data() + (a - part.x0), 1, static_cast<size_t>(b - a + 1));
  });
  VerticalRuns(start, end, ya, yb, y0 - 1, static_cast<size_t>(part.width()), lay,
               [&](size_t c, int32_t lo, int32_t hi) {
                 lo = std::max(lo, y0);
                 hi = std::min(hi, y1 - 1);
                 for (int32_t r = lo; r <= hi; ++r) out[static_cast<size_t>(r - y0) * stride + c] = 1;
               });
}

bool ScaleMonoPartEven(const MonoRows& rows, int32_t tw, int32_t th, Thresholds t,
                       const TargetPart& wanted, uint8_t* out, size_t stride, uint64_t max_cells) {
  const int32_t sw = rows.width(), sh = rows.height();
  const TargetPart part = CutToTarget(wanted, tw, th);
  if (!out || sw <= 0 || sh <= 0 || tw <= 0 || th <= 0 || part.empty()) return true;
  const RunTables cols = BuildRunTables(sw, tw, t);
  const RunTables down = BuildRunTables(sh, th, t);
  const std::vector<int32_t> end = VerticalEnds(down, th);

  // The grid: columns (rows) of the target that no run tells apart share a
  // cell.
  const std::vector<int32_t> xb = GridBounds(cols, cols.end, tw);
  const std::vector<int32_t> yb = GridBounds(down, end, th);
  const size_t kc = xb.size() - 1, kr = yb.size() - 1;
  if (static_cast<uint64_t>(kc) * kr > max_cells) return false;
  std::vector<int32_t> width(kc), height(kr);
  for (size_t k = 0; k < kc; ++k) width[k] = xb[k + 1] - xb[k];
  for (size_t k = 0; k < kr; ++k) height[k] = yb[k + 1] - yb[k];
  std::vector<uint8_t> grid(kc * kr, 0);

  // The two run scalers over the cells, every stored row.
  auto lay = SpanLayer(rows, cols, tw, [&](int32_t first, int32_t last, std::vector<uint8_t>& buf) {
    const int32_t a = IndexOf(xb, first), b = IndexOf(xb, last + 1);
    if (a < b) std::memset(buf.data() + a, 1, static_cast<size_t>(b - a));
  });
  VerticalRuns(down.start, end, 0, sh - 1, 0, kc, lay, [&](size_t c, int32_t lo, int32_t hi) {
    for (int32_t r = IndexOf(yb, lo), e = IndexOf(yb, hi + 1); r < e; ++r)
      grid[static_cast<size_t>(r) * kc + c] = 1;
  });

  EvenStrokes(grid.data(), kc, kr, width, height);

  std::vector<int32_t> cell_of(static_cast<size_t>(part.width()));
  for (int32_t x = part.x0; x < part.x1; ++x)
    cell_of[x - part.x0] =
        static_cast<int32_t>(std::upper_bound(xb.begin(), xb.end(), x) - xb.begin()) - 1;
  size_t r = static_cast<size_t>(std::upper_bound(yb.begin(), yb.end(), part.y0) - yb.begin()) - 1;
  for (int32_t y = part.y0; y < part.y1; ++y) {
    while (yb[r + 1] <= y) ++r;
    const uint8_t* cells = grid.data() + r * kc;
    uint8_t* dst = out + static_cast<size_t>(y - part.y0) * stride;
    for (size_t i = 0; i < cell_of.size(); ++i)
      if (cells[cell_of[i]]) dst[i] = 1;
  }
  return true;
}

void ScalePlaneNearestPart(const PlaneRows& rows, int32_t tw, int32_t th, const TargetPart& wanted,
                           uint8_t* out, size_t stride) {
  const int32_t sw = rows.width(), sh = rows.height();
  const TargetPart part = CutToTarget(wanted, tw, th);
  if (!out || sw <= 0 || sh <= 0 || tw <= 0 || th <= 0 || part.empty()) return;
  // The nearest source position of a target position, half rounding up.
  auto nearest = [](int32_t src, int32_t dst, int32_t i) {
    const int64_t n = static_cast<int64_t>(src) * i;
    const int64_t v = n / dst + (n % dst >= dst / 2 ? 1 : 0);
    return static_cast<int32_t>(std::min<int64_t>(v, src - 1));
  };
  std::vector<int32_t> cols(static_cast<size_t>(part.width()));
  for (int32_t x = part.x0; x < part.x1; ++x) cols[x - part.x0] = nearest(sw, tw, x);
  for (int32_t y = part.y0; y < part.y1; ++y) {
    const int32_t sy = nearest(sh, th, y);
    uint8_t* dst = out + static_cast<size_t>(y - part.y0) * stride;
    for (size_t i = 0; i < cols.size(); ++i) dst[i] = rows.At(cols[i], sy) ? 1 : 0;
  }
}

}  // namespace kvx
