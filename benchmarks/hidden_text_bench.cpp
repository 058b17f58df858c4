// The reading order of a page's hidden text: 65535 entries (the most a page
// holds, about a 1.4 MB hidden-text file) as 256 lines of 256 characters,
// given line by line, each line right to left, or the lines from the bottom;
// and boxes scattered over a page without lines.
//
// Counters: entries (entries put in order per second).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kvx/writer/picture_intake.h"

namespace {

using kvx::HiddenTextEntry;

enum Layout { kReadingOrder, kRightToLeft, kBottomUp, kScattered };

std::vector<HiddenTextEntry> Page(Layout layout) {
  constexpr int kSide = 256;
  std::vector<HiddenTextEntry> e;
  std::mt19937 rng(7);
  for (int line = 0; line < kSide; ++line)
    for (int k = 0; k < kSide && e.size() < kvx::kMaxHiddenEntries; ++k) {
      const int l = layout == kBottomUp ? kSide - 1 - line : line;
      const int c = layout == kRightToLeft ? kSide - 1 - k : k;
      HiddenTextEntry h;
      h.code = static_cast<uint16_t>('A' + c % 26);
      h.x = static_cast<uint16_t>(20 + c * 11);
      h.y = static_cast<uint16_t>(20 + l * 24 + (c % 5 == 0 ? 2 : 0));
      h.width = 10;
      h.height = static_cast<uint16_t>(16 + c % 3);
      if (layout == kScattered) {
        h.x = static_cast<uint16_t>(rng() % 2800);
        h.y = static_cast<uint16_t>(rng() % 6200);
      }
      e.push_back(h);
    }
  return e;
}

void BM_HiddenTextOrder(benchmark::State& state) {
  const std::vector<HiddenTextEntry> page = Page(static_cast<Layout>(state.range(0)));
  for (auto _ : state) {
    std::vector<HiddenTextEntry> e = page;
    kvx::SortHiddenText(e);
    benchmark::DoNotOptimize(e.data());
  }
  state.counters["entries"] = benchmark::Counter(
      static_cast<double>(page.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HiddenTextOrder)
    ->ArgName("layout")
    ->Arg(kReadingOrder)
    ->Arg(kRightToLeft)
    ->Arg(kBottomUp)
    ->Arg(kScattered)
    ->Unit(benchmark::kMillisecond);

}  // namespace
