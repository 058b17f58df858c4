// Encoding speed of 300-dpi A4 pages (2480 x 3508), beside the time libjpeg
// takes to encode the same raster whole at the preset's JPEG quality.
//
// Counters: pages_per_s, jpeg_ms (the whole-page JPEG), x_jpeg (encoding
// time over JPEG time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "kvx/util/jpeg.h"
#include "kvx/writer/page_encoder.h"
#include "kvx/writer/spool_state.h"

namespace {

using namespace kvx;

constexpr int kWidth = 2480, kRows = 3508;
// Used both for the page encoder's presets and for the plain JPEG, which keeps the two times
// comparable.
constexpr int kQuality = 0;

struct Rgb {
  uint8_t r, g, b;
};

// A white page of packed RGB rows without padding. Pixel (2, 1) starts at byte (2480 + 2) * 3 =
// 7446. Set does no range check, so the drawing methods must be given coordinates inside the page.
struct Canvas {
  std::vector<uint8_t> rgb = std::vector<uint8_t>(size_t(kWidth) * kRows * 3, 0xFF);
  void Set(int x, int y, Rgb c) {
    uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
  }
  // Both corners are included: x to x + 79 paints 80 columns. If the second corner lies before the
  // first, nothing is painted.
  void Fill(int x1, int y1, int x2, int y2, Rgb c) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) Set(x, y, c);
  }
  // Lines of words of 10-point letters: a few strokes each, 3 pixels thick.
  void Text(int x1, int y1, int x2, int y2, unsigned seed) {
    std::mt19937 rng(seed);
    // Strokes reach at most 27 rows below y and 17 columns right of x, so the limits of 30 and 20
    // keep the letters inside the box. Letters are 21 pixels apart and words get 14 more.
    for (int y = y1; y + 30 <= y2; y += 50) {
      int x = x1;
      while (x + 20 < x2) {
        const int letters = 2 + rng() % 8;
        for (int l = 0; l < letters && x + 20 < x2; ++l) {
          const int strokes = 2 + rng() % 3;
          for (int k = 0; k < strokes; ++k) {
            if (rng() % 2)
              Fill(x + rng() % 15, y + rng() % 6, x + rng() % 15 + 2, y + 22 + rng() % 6,
                   {0, 0, 0});
            else {
              const int yy = y + rng() % 26;
              Fill(x, yy, x + 17, yy + 2, {0, 0, 0});
            }
          }
          x += 21;
        }
        x += 14;
      }
    }
  }
  // A smooth picture with a little grain.
  void Photo(int x1, int y1, int x2, int y2, unsigned seed) {
    std::mt19937 rng(seed);
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) {
        const double u = std::sin(x / 53.0) * std::cos(y / 71.0), v = std::sin((x + y) / 97.0);
        const int n = int(rng() % 9) - 4;
        // The grain n runs from -4 to 4, so red stays within 34 to 222, green within 26 to 194 and
        // blue within 56 to 184; none can wrap in its 8 bits.
        Set(x, y,
            {uint8_t(128 + 90 * u + n), uint8_t(110 + 80 * v + n), uint8_t(120 + 60 * u * v + n)});
      }
  }
  void Ellipse(int cx, int cy, int rx, int ry, Rgb c) {
    for (int y = cy - ry; y <= cy + ry; ++y)
      for (int x = cx - rx; x <= cx + rx; ++x) {
        // Offsets are scaled by the radii, so a point is inside when the squares add up to 1 or
        // less. Neither radius may be 0.
        const double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
        if (dx * dx + dy * dy <= 1.0) Set(x, y, c);
      }
  }
};

Canvas TextPage() {
  Canvas c;
  c.Text(240, 300, 2240, 3200, 1);
  return c;
}

// The regions do not touch: the upper text ends at row 1240, the logo and photo start at 1300, the
// photo ends at 2199 and the lower text starts at 2260.
Canvas MixedPage() {
  Canvas c;
  c.Text(240, 300, 2240, 1240, 2);
  c.Ellipse(420, 1400, 180, 100, {200, 20, 40});  // a logo
  c.Photo(660, 1300, 1859, 2199, 3);
  c.Text(240, 2260, 2240, 3200, 4);
  return c;
}

// 20 x 25 small regions in colours: flat two-colour labels, three-colour
// tags and little pictures.
Canvas BusyPage() {
  Canvas c;
  const Rgb fills[] = {{240, 200, 120}, {120, 190, 230}, {200, 90, 110}, {150, 220, 150},
                       {230, 230, 140}, {180, 160, 220}, {250, 170, 90}, {100, 140, 180}};
  int n = 0;
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 20; ++col, ++n) {
      // Regions are 80 x 90 in cells of 110 x 125, which leaves white gaps of 30 and 35 pixels
      // between neighbours. The last region ends at x = 2309, y = 3269, still on the page.
      const int x = 140 + col * 110, y = 180 + row * 125;
      const Rgb fill = fills[n % 8];
      // Label, tag and picture take turns. The tag's inner colour is three places further in the
      // list of eight, so it always differs from its fill.
      switch (n % 3) {
        case 0:
          c.Fill(x, y, x + 79, y + 89, fill);
          c.Fill(x + 10, y + 40, x + 69, y + 45, {0, 0, 0});
          break;
        case 1:
          c.Fill(x, y, x + 79, y + 89, {0, 0, 0});
          c.Fill(x + 2, y + 2, x + 77, y + 87, fill);
          c.Fill(x + 20, y + 20, x + 59, y + 49, fills[(n + 3) % 8]);
          c.Fill(x + 10, y + 60, x + 69, y + 63, {0, 0, 0});
          break;
        default:
          c.Photo(x, y, x + 79, y + 89, n);
      }
    }
  return c;
}

// All three pages are drawn on the first call and kept, so later calls cost nothing and the
// references stay valid. `which` is used as an index unchecked and must be 0, 1 or 2, as the
// registered arguments are.
const Canvas& Page(int which) {
  static const Canvas pages[] = {TextPage(), MixedPage(), BusyPage()};
  return pages[which];
}

// Initialisation and presets come first, so that the resolution and raster set afterwards are the
// ones the encoder finds. The pixels are copied, which leaves the kept canvas unchanged for the
// next pass.
void LoadPage(const Canvas& c) {
  SpoolWriterState& s = SpoolWriter();
  SpoolWriter_Init(1);
  ApplyQualityPresets(kQuality, kOutputPlain);
  s.resolution = 300;
  s.page_counter = 0;
  s.raster.width = kWidth;
  s.raster.rows = kRows;
  s.raster.row_bytes = kWidth * 3;
  s.raster.pixels = c.rgb;
}

// Seconds libjpeg takes for the whole raster at the preset's quality.
double WholePageJpegSeconds(const Canvas& c) {
  QualityPresets presets;
  PresetsForQuality(kQuality, presets);
  std::vector<uint8_t> bgr = c.rgb, out;
  // The canvas holds red first, the JPEG encoder is handed blue first, so the outer two bytes of
  // each pixel change places.
  for (size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
  // Keeps the fastest of five runs, as other load on the machine can only make a run slower.
  double best = 1e9;
  for (int k = 0; k < 5; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    EncodeJpegMemory(bgr.data(), kWidth, kRows, size_t(kWidth) * 3, presets.jpeg_quality, out);
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Times the encoder with its own clock as well, since the counters need seconds per page: 0.05 s
// against a JPEG time of 0.025 s gives pages_per_s 20 and x_jpeg 2. Loading and freeing the page
// are kept out of both timings.
void BM_EncodePage(benchmark::State& state) {
  const Canvas& page = Page(static_cast<int>(state.range(0)));
  const double jpeg = WholePageJpegSeconds(page);
  double total = 0;
  size_t objects = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LoadPage(page);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    Encode_SpoolPage(0, 0);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    // Read before SpoolWriter_Free, while the encoded page's objects are still there. The counter
    // shows the last pass's number.
    objects = SpoolWriter().objects.size();
    SpoolWriter_Free();
    state.ResumeTiming();
  }
  const double per_page = total / static_cast<double>(state.iterations());
  state.counters["pages_per_s"] = 1.0 / per_page;
  state.counters["jpeg_ms"] = jpeg * 1000;
  state.counters["x_jpeg"] = per_page / jpeg;
  state.counters["objects"] = static_cast<double>(objects);
}

BENCHMARK(BM_EncodePage)
    ->ArgName("page")
    ->Arg(0)  // text only
    ->Arg(1)  // text, a photo and a logo
    ->Arg(2)  // several hundred small coloured regions
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

