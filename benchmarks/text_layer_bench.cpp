// The text layer of a dense word-processor page: 60 lines of 80 characters
// split into characters and put into reading order (an exchange sort over
// all pairs), the lines given bottom line first.
//
// Also the glyph placement of a Hangul page of 1000 characters, 500 of them
// distinct, into a fresh document: each new glyph drawn through the system's
// font engine at the best preset's size and packed into the sheet.
//
// Counters: chars (characters per page), glyphs (distinct glyphs drawn).
#include <benchmark/benchmark.h>

#include <vector>

#include "kvx/writer/glyph_sheet.h"
#include "kvx/writer/spool_state.h"
#include "kvx/writer/text_layer.h"

namespace {

using namespace kvx;

TextRecords DensePage(int lines, int per_line) {
  TextRecords t;
  for (int l = lines - 1; l >= 0; --l) {
    TextRecord r;
    r.x1 = 100;
    r.y1 = 100 + 50 * l;
    r.x2 = 100 + 20 * per_line - 1;
    r.y2 = r.y1 + 39;
    r.face = MakeFaceName("Batang");
    for (int i = 0; i < per_line; ++i) {
      r.codes.push_back(static_cast<uint16_t>('a' + (l * 7 + i) % 26));
      r.boxes.push_back({100 + 20 * i, r.y1, 20, 40});
    }
    t.push_back(std::move(r));
  }
  return t;
}

void BM_ReadingOrder(benchmark::State& state) {
  const TextRecords page = DensePage(60, 80);
  size_t chars = 0;
  for (auto _ : state) {
    TextRecords t = page;
    chars = Split_Into_Characters(t);
    Sort_Reading_Order(t);
    benchmark::DoNotOptimize(t.data());
  }
  state.counters["chars"] = static_cast<double>(chars);
}
BENCHMARK(BM_ReadingOrder)->Unit(benchmark::kMillisecond);

void BM_PlaceHangulPage(benchmark::State& state) {
  TextRecords page;
  for (int l = 0; l < 20; ++l) {
    TextRecord r;
    r.x1 = 100;
    r.y1 = 100 + 60 * l;
    r.x2 = 100 + 40 * 50 - 1;
    r.y2 = r.y1 + 49;
    r.face = MakeFaceName("NanumGothic");
    for (int i = 0; i < 50; ++i) {
      r.codes.push_back(static_cast<uint16_t>(0xAC00 + (l * 50 + i) % 500));
      r.boxes.push_back({100 + 40 * i, r.y1, 40, 50});
    }
    page.push_back(std::move(r));
  }
  size_t glyphs = 0;
  for (auto _ : state) {
    SpoolWriter_Init(1);
    SpoolWriter().presets = {95, 99, 180};
    TextRecords t = page;
    Place_Page_Glyphs(t, {});
    glyphs = SpoolWriter().codes.size();
  }
  SpoolWriter_Free();
  state.counters["chars"] = 1000;
  state.counters["glyphs"] = static_cast<double>(glyphs);
}
BENCHMARK(BM_PlaceHangulPage)->Unit(benchmark::kMillisecond);

}  // namespace
