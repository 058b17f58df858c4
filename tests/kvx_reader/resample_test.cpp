#include "kvx/reader/resample.h"

#include <gtest/gtest.h>

#include <random>

using namespace kvx;

namespace {

Picture Flat(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r) {
  Picture p;
  p.width = w;
  p.height = h;
  p.stride = static_cast<size_t>(w) * 3;
  p.pixels.resize(p.stride * h);
  for (size_t i = 0; i < p.pixels.size(); i += 3) {
    p.pixels[i] = b;
    p.pixels[i + 1] = g;
    p.pixels[i + 2] = r;
  }
  return p;
}

// Pixel (x, y) has blue = 10 x + y.
Picture Numbered(int32_t w, int32_t h) {
  Picture p = Flat(w, h, 0, 0, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* q = &p.pixels[y * p.stride + x * 3];
      q[0] = static_cast<uint8_t>(10 * x + y);
      q[1] = static_cast<uint8_t>(x);
      q[2] = static_cast<uint8_t>(y);
    }
  return p;
}

std::vector<uint8_t> Plane(const std::vector<std::string>& rows) {
  std::vector<uint8_t> p;
  for (const auto& r : rows)
    for (char c : r) p.push_back(c == '#' ? 1 : 0);
  return p;
}

std::vector<std::string> Rows(const std::vector<uint8_t>& plane, int32_t w) {
  std::vector<std::string> rows;
  for (size_t i = 0; i < plane.size(); i += w) {
    std::string r;
    for (int32_t x = 0; x < w; ++x) r += plane[i + x] ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

}  // namespace

TEST(Lanczos, WeightIsMemoisedPerHundredth) {
  ResetLanczosWeights();
  EXPECT_DOUBLE_EQ(Lanczos3_Weight(0.0), 1.0);
  EXPECT_EQ(Lanczos3_Weight(3.0), 0.0);
  EXPECT_EQ(Lanczos3_Weight(-3.01), 0.0);
  ResetLanczosWeights();
  const double first = Lanczos3_Weight(0.009);
  EXPECT_EQ(Lanczos3_Weight(0.004), first);
  ResetLanczosWeights();
  EXPECT_NE(Lanczos3_Weight(0.004), first);
  EXPECT_NEAR(Lanczos3_Weight(1.5), Lanczos3_Weight(-1.5), 1e-12);
}

TEST(Lanczos, FlatPicturesStayFlatAtAnyScale) {
  Picture grey = Flat(7, 5, 120, 130, 140);
  for (auto [num, den] : {std::pair{2, 1}, {1, 2}, {3, 7}, {5, 3}}) {
    ResetLanczosWeights();
    Picture out = Resample_Lanczos(num, den, grey);
    ASSERT_EQ(out.width, 7 * num / den);
    ASSERT_EQ(out.height, 5 * num / den);
    for (size_t i = 0; i < out.pixels.size(); i += 3) {
      EXPECT_NEAR(out.pixels[i], 120, 1);
      EXPECT_NEAR(out.pixels[i + 2], 140, 1);
    }
    // Integer weights are truncated to 256ths, so the page scaler may come out
    // a little darker, never lighter.
    Picture page = Resample_Lanczos_Page(nullptr, num, den, grey, kNoPlacement, 0);
    ASSERT_EQ(page.width, out.width);
    for (size_t i = 0; i < page.pixels.size(); i += 3) {
      EXPECT_LE(page.pixels[i + 1], 130);
      EXPECT_GE(page.pixels[i + 1], 125);
    }
  }
  EXPECT_TRUE(Resample_Lanczos(1, 10, grey).pixels.empty());  // rounds to nothing
  Picture broken = grey;
  broken.pixels.resize(10);
  EXPECT_TRUE(Resample_Lanczos(2, 1, broken).pixels.empty());
}

TEST(Lanczos, PagePlacementWritesOnlyRowsInsideTheBuffer) {
  const int32_t pw = 8, ph = 6;
  std::vector<uint8_t> bits(pw * 3 * ph, 0xFF);
  PageBuffer page{bits.data(), pw, ph, static_cast<size_t>(pw) * 3};
  Picture dark = Flat(4, 4, 0, 0, 0);
  // Placed at y = 4: image rows 0 and 1 land in buffer rows 1 and 0, rows 2
  // and 3 would lie below the page.
  Picture none = Resample_Lanczos_Page(&page, 1, 1, dark, 6, 4);
  EXPECT_TRUE(none.pixels.empty());
  for (int32_t br = 0; br < ph; ++br)
    for (int32_t x = 0; x < pw; ++x) {
      const bool inked = br <= 1 && x >= 6;  // clipped at the right edge too
      EXPECT_EQ(bits[br * page.stride + x * 3], inked ? 0 : 0xFF) << br << "," << x;
    }
}

TEST(Nearest, AveragesACentreAndItsNeighbours) {
  Picture p = Numbered(3, 3);
  Picture out = Resample_Nearest(1, 1, p);
  ASSERT_EQ(out.width, 3);
  // Every position is clamped to the centre (1, 1): (11 + 1 + 21 + 10 + 12) / 5.
  for (size_t i = 0; i < out.pixels.size(); i += 3) EXPECT_EQ(out.pixels[i], 11);
  Picture tiny = Numbered(2, 1);
  EXPECT_EQ(Resample_Nearest(2, 1, tiny).width, 4);  // small inputs stay inside
}

TEST(Nearest, ClipAveragesTheCoveredThirds) {
  Picture p = Numbered(6, 6);
  Picture out = Resample_Nearest_Clip(nullptr, 1, 3, p, kNoPlacement, 0);
  ASSERT_EQ(out.width, 2);
  EXPECT_EQ(out.pixels[0], 0);  // (0, 0) alone
  const int want = (33 + 9 * (11 + 21 + 12 + 22)) / 37;
  EXPECT_EQ(out.pixels[(1 * 2 + 1) * 3], want);
  // Enlarging takes the nearest pixel (floor of the scaled position).
  Picture big = Resample_Nearest_Clip(nullptr, 2, 1, p, kNoPlacement, 0);
  EXPECT_EQ(big.pixels[(3 * 12 + 5) * 3], 10 * 2 + 1);
}

TEST(Mono, ThinThresholdsDropColumnsButKeepRows) {
  // One set pixel at position 1 of 3, scaled to 4: q = 1 x 1333 = 1333,
  // remainder 333 lies between 50 and 950, so start = 2 and end = 1.
  const Thresholds thin{50, 950}, round{500, 500};
  std::vector<uint8_t> src = {0, 1, 0};
  std::vector<uint8_t> dst(4, 0);
  Scale_Mono_Horizontal(dst.data(), 4, src.data(), 3, 4, 3, 1, thin);
  EXPECT_EQ(dst, (std::vector<uint8_t>{0, 0, 0, 0}));
  Scale_Mono_Horizontal(dst.data(), 4, src.data(), 3, 4, 3, 1, round);
  EXPECT_EQ(dst, (std::vector<uint8_t>{0, 1, 0, 0}));
  std::vector<uint8_t> col(4, 0);
  Scale_Mono_Vertical(col.data(), 1, src.data(), 1, 1, 4, 3, thin);
  EXPECT_EQ(col, (std::vector<uint8_t>{0, 1, 0, 0}));
}

TEST(Mono, RunsFromTheTopKeepTheirLength) {
  // A stroke from the top row scaled 2x stays a stroke from the top.
  std::vector<uint8_t> src = {1, 1, 0, 0};
  std::vector<uint8_t> dst(8, 0);
  Scale_Mono_Vertical(dst.data(), 1, src.data(), 1, 1, 8, 4, {500, 500});
  EXPECT_EQ(dst, (std::vector<uint8_t>{1, 1, 1, 0, 0, 0, 0, 0}));
}

TEST(Mono, ObjectScalingAndStrokeEvening) {
  // Single columns: horizontal runs all reach the last column, so only the
  // vertical evening applies. Thinnest inner stroke 2: strokes of 3 lose their
  // lowest pixel, strokes of 4 stay.
  struct Case {
    std::string column, want;
  } cases[] = {
      {"##.###.####..", "##.##..####.."},
      {"##.###", "##.##."},                  // a stroke reaching the bottom is evened too
      {"#####.######..", "#####.######.."},  // thinnest 5: nothing changes
  };
  for (const auto& c : cases) {
    std::vector<std::string> rows;
    for (char ch : c.column) rows.push_back(std::string(1, ch));
    std::vector<uint8_t> src = Plane(rows);
    const int32_t h = static_cast<int32_t>(c.column.size());
    ScaledPlane p{src.data(), 1, 1, h, {}, 1, h};
    Scale_Mono_Object(p, {500, 500}, true);
    std::string got;
    for (uint8_t v : p.destination) got += v ? '#' : '.';
    EXPECT_EQ(got, c.want) << c.column;
  }
  // Horizontally the same over rows.
  std::vector<uint8_t> row = Plane({"##.###.####."});
  ScaledPlane q{row.data(), 12, 12, 1, {}, 12, 1};
  Scale_Mono_Object(q, {500, 500}, true);
  EXPECT_EQ(Rows(q.destination, 12), (std::vector<std::string>{"##.##..####."}));
  // Enlarging maps a run onto the scaled start of its last pixel.
  std::vector<uint8_t> dot = Plane({"#.", ".."});
  ScaledPlane r{dot.data(), 2, 2, 2, {}, 4, 4};
  Scale_Mono_Object(r, {500, 500}, false);
  EXPECT_EQ(Rows(r.destination, 4), (std::vector<std::string>{"#...", "....", "....", "...."}));
  Free_Scaled_Planes(&q, &r);
  EXPECT_TRUE(q.destination.empty() && r.destination.empty());
}

TEST(Mono, PlaneNearestRoundsToTheNearestSource) {
  std::vector<uint8_t> src = Plane({"#..", ".#.", "..#"});
  ScaledPlane p{src.data(), 3, 3, 3, {}, 6, 6};
  Scale_Plane_Nearest(p);
  EXPECT_EQ(Rows(p.destination, 6),
            (std::vector<std::string>{"#.....", ".##...", ".##...", "...###", "...###", "...###"}));
}

TEST(GlyphRuns, ScaleTheRunListIntoTheTarget) {
  // 4 x 3 glyph: row 0 pixels 0..3, row 1 pixel 1, row 2 pixels 2..3.
  const std::vector<uint8_t> runs = {0, 3, 0xFF, 1, 1, 0xFF, 2, 3, 0xFF};
  std::vector<uint8_t> rows(4 * 3, 0);
  GlyphTarget same{rows.data(), 4, 4, 3, 4, 3};
  Scale_Glyph_Runs(runs, same, {500, 500});
  EXPECT_EQ(Rows(rows, 4), (std::vector<std::string>{"####", ".#..", "..##"}));
  std::vector<uint8_t> big(8 * 6, 0);
  GlyphTarget twice{big.data(), 8, 4, 3, 8, 6};
  Scale_Glyph_Runs(runs, twice, {500, 500});
  EXPECT_EQ(Rows(big, 8), (std::vector<std::string>{"#######.", "..#.....", "..#.....", "........",
                                                    "....###.", "....###."}));
  // Damaged lists: pairs beyond the glyph and a dangling byte are ignored.
  std::vector<uint8_t> out(4 * 3, 0);
  const std::vector<uint8_t> bad = {9, 200, 0xFF, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 3};
  Scale_Glyph_Runs(bad, GlyphTarget{out.data(), 4, 4, 3, 4, 3}, {500, 500});
  EXPECT_EQ(Rows(out, 4), (std::vector<std::string>{"....", ".##.", "...."}));
}

// The drawn part of a scaled picture is that part of the whole target, for
// every scaler, rounding and part: random pictures of strokes and noise, up
// and down, against the whole-target scalers.
TEST(MonoPart, EveryPartIsThatPartOfTheWholeTarget) {
  std::mt19937 rng(7);
  auto in = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  const Thresholds kinds[] = {{500, 500}, {50, 950}, {740, 260}, {500, 200}};
  for (int n = 0; n < 3000; ++n) {
    const int32_t sw = in(1, 30), sh = in(1, 30), tw = in(1, 80), th = in(1, 80);
    const Thresholds t = kinds[n % 4];
    std::vector<uint8_t> plane(static_cast<size_t>(sw) * sh, 0);
    const int density = in(0, 100);
    for (auto& p : plane) p = in(0, 99) < density;
    // The same picture packed, rows padded with set bits.
    const size_t row_bytes = (sw + 7) / 8;
    std::vector<uint8_t> packed(row_bytes * sh, 0);
    for (int32_t y = 0; y < sh; ++y)
      for (int32_t x = 0; x < static_cast<int32_t>(row_bytes * 8); ++x)
        if (x >= sw || plane[y * sw + x]) packed[y * row_bytes + x / 8] |= 0x80 >> (x % 8);
    TargetPart part;
    part.x0 = in(0, tw - 1);
    part.x1 = in(part.x0 + 1, tw);
    part.y0 = in(0, th - 1);
    part.y1 = in(part.y0 + 1, th);
    const size_t pw = part.width();
    auto crop = [&](const std::vector<uint8_t>& whole) {
      std::vector<uint8_t> out;
      for (int32_t y = part.y0; y < part.y1; ++y)
        out.insert(out.end(), whole.begin() + y * tw + part.x0, whole.begin() + y * tw + part.x1);
      return out;
    };
    SCOPED_TRACE(testing::Message() << n << ": " << sw << "x" << sh << " to " << tw << "x" << th);
    const PlaneRows bytes(plane.data(), sw, sw, sh, false), bits(packed.data(), row_bytes, sw, sh, true);
    for (bool even : {false, true}) {
      ScaledPlane whole{plane.data(), static_cast<size_t>(sw), sw, sh, {}, tw, th};
      Scale_Mono_Object(whole, t, even);
      const std::vector<uint8_t> want = crop(whole.destination);
      for (const PlaneRows* rows : {&bytes, &bits}) {
        std::vector<uint8_t> got(pw * part.height(), 0);
        if (even)
          ASSERT_TRUE(ScaleMonoPartEven(*rows, tw, th, t, part, got.data(), pw, 1u << 20));
        else
          ScaleMonoPart(*rows, tw, th, t, part, got.data(), pw);
        ASSERT_EQ(got, want) << even;
      }
    }
    ScaledPlane nearest{plane.data(), static_cast<size_t>(sw), sw, sh, {}, tw, th};
    Scale_Plane_Nearest(nearest);
    std::vector<uint8_t> got(pw * part.height(), 0);
    ScalePlaneNearestPart(bits, tw, th, part, got.data(), pw);
    ASSERT_EQ(got, crop(nearest.destination));

    // The picture as a glyph run list, with a pair beyond the glyph.
    std::vector<uint8_t> runs;
    for (int32_t y = 0; y < sh; ++y) {
      for (int32_t x = 0; x < sw;) {
        if (!plane[y * sw + x]) {
          ++x;
          continue;
        }
        int32_t e = x;
        while (e + 1 < sw && plane[y * sw + e + 1]) ++e;
        runs.push_back(static_cast<uint8_t>(x));
        runs.push_back(static_cast<uint8_t>(e));
        x = e + 1;
      }
      if (y == 1) runs.insert(runs.end(), {static_cast<uint8_t>(sw), 0});
      runs.push_back(0xFF);
    }
    std::vector<uint8_t> glyph(static_cast<size_t>(tw) * th, 0);
    Scale_Glyph_Runs(runs, GlyphTarget{glyph.data(), static_cast<size_t>(tw), sw, sh, tw, th}, t);
    std::fill(got.begin(), got.end(), 0);
    ScaleMonoPart(GlyphRows(runs, sw, sh), tw, th, t, part, got.data(), pw);
    ASSERT_EQ(got, crop(glyph));
  }
}

TEST(Mono, VerticalRunScalingIsAColumnWalkWhateverTheWidth) {
  // Each column on its own, the run rules written out plainly.
  auto reference = [](int32_t width, int32_t dh, int32_t sh, Thresholds t,
                      const std::vector<uint8_t>& src, size_t stride) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * dh, 0);
    const int64_t step = int64_t{dh} * 1000 / sh;
    auto at = [&](int32_t p, int threshold) {
      const int64_t q = p * step;
      return static_cast<int32_t>(std::min<int64_t>(q / 1000 + (q % 1000 > threshold), dh - 1));
    };
    for (int32_t c = 0; c < width; ++c) {
      int32_t start = 0;
      for (int32_t y = 0; y < sh; ++y) {
        const bool here = src[y * stride + c] != 0, next = y + 1 < sh && src[(y + 1) * stride + c];
        if (here && (y == 0 || !src[(y - 1) * stride + c])) start = y == 0 ? 0 : at(y, t.start);
        if (!here || next) continue;
        const int32_t end = y + 1 < sh ? at(y, t.end) : dh - 1;
        for (int32_t r = std::min(start, end); r <= end; ++r) out[r * width + c] = 1;
      }
    }
    return out;
  };
  struct Case {
    int32_t width, src_rows, dst_rows;
    Thresholds t;
  };
  const Case cases[] = {{1, 9, 4, {}},         {15, 7, 20, {50, 950}}, {16, 30, 11, {}},
                        {17, 12, 12, {50, 950}}, {45, 40, 97, {}},      {70, 5, 1, {50, 950}}};
  uint32_t seed = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const size_t stride = static_cast<size_t>(c.width) + 3;
    std::vector<uint8_t> src(stride * c.src_rows);
    for (uint8_t& v : src) {
      seed = seed * 1103515245u + 12345u;
      v = (seed >> 16) % 3 == 0 ? static_cast<uint8_t>(1 + (seed >> 20) % 2) : 0;
    }
    std::vector<uint8_t> got(static_cast<size_t>(c.width) * c.dst_rows, 0);
    Scale_Mono_Vertical(got.data(), c.width, src.data(), stride, c.width, c.dst_rows, c.src_rows,
                        c.t);
    EXPECT_EQ(got, reference(c.width, c.dst_rows, c.src_rows, c.t, src, stride));
  }
}
