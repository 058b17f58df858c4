// The spool writer's main road: a spool folder of ten A4 pages at 300 dpi
// (2480 x 3508 pixels, each with a heading bar, a picture, blocks of black
// and coloured lines and 40 text runs of 60 characters drawn through the
// system's font engine) converted page by page at quality 0 and written as a
// plain document.
//
// Counters: pages (pages converted and written per second), bytes (size of
// the document written).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kvx.h"
#include "platform/base/files.h"
#include "spool/spool_files.h"

namespace {

constexpr int kPages = 10;
constexpr uint32_t kWidth = 2480, kRows = 3508;

void Fill(std::vector<uint8_t>& rgb, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint8_t r,
          uint8_t g, uint8_t b) {
  for (uint32_t y = y1; y <= y2; ++y)
    for (uint32_t x = x1; x <= x2; ++x) {
      uint8_t* p = &rgb[(size_t{y} * kWidth + x) * 3];
      p[0] = r, p[1] = g, p[2] = b;
    }
}

std::vector<uint8_t> PagePicture(int page) {
  std::vector<uint8_t> rgb(size_t{kWidth} * kRows * 3, 0xFF);
  Fill(rgb, 200, 150, 2280, 260, 20, 40, 160);  // heading bar
  for (uint32_t y = 400; y < 1200; ++y)         // picture
    for (uint32_t x = 1300; x < 2200; ++x) {
      uint8_t* p = &rgb[(size_t{y} * kWidth + x) * 3];
      p[0] = static_cast<uint8_t>(x * 3 + y + page);
      p[1] = static_cast<uint8_t>(y * 5);
      p[2] = static_cast<uint8_t>((x ^ y) + 40);
    }
  for (uint32_t l = 0; l < 30; ++l) {  // lines of "words" in black and red
    const uint32_t y = 1400 + l * 60;
    for (uint32_t w = 0; w < 12; ++w) {
      const uint32_t x = 200 + w * 170;
      Fill(rgb, x, y, x + 120 + (l * 7 + w * 13) % 40, y + 28, l % 5 == 0 ? 200 : 0, 0, 0);
    }
  }
  return rgb;
}

std::string PageText() {
  std::string lines;
  for (int l = 0; l < 40; ++l) {
    std::vector<uint16_t> codes;
    std::vector<int32_t> boxes;
    const int32_t y = 1400 + l * 50;
    for (int i = 0; i < 60; ++i) {
      codes.push_back(static_cast<uint16_t>('A' + (l * 11 + i * 7) % 58));
      boxes.insert(boxes.end(), {200 + i * 34, y, 30, 40});
    }
    spool::TextRun t;
    t.x1 = 200, t.y1 = y, t.x2 = 200 + 60 * 34 - 1, t.y2 = y + 39;
    t.count_word = static_cast<uint32_t>(codes.size());
    t.face = "DejaVu Sans";
    t.codes = codes;
    t.boxes = boxes;
    lines += spool::FormatTextOutRecord(t);
  }
  return lines;
}

// The folder, written once.
const std::string& Folder() {
  static const std::string folder = [] {
    const std::string root = platform::JoinPath(platform::TempDir(), "kvx-spool-bench");
    const std::string f = platform::JoinPath(root, "kvx_tmp");
    std::filesystem::create_directories(f);
    std::filesystem::create_directories(platform::JoinPath(root, "hnc_tmp"));
    spool::WriteNameFile(f, "Quarterly report");
    const std::string text = PageText();
    const std::vector<uint8_t> grid(spool::kGridBytes, 0);
    for (int p = 0; p < kPages; ++p) {
      const std::vector<uint8_t> rgb = PagePicture(p);
      spool::WriteGraPageFile(spool::SpoolPath(f, spool::PageFileName(p, "gra")), rgb.data(),
                              kWidth, kRows, size_t{kWidth} * 3);
      FILE* t = platform::OpenFileAnsi(spool::SpoolPath(f, spool::PageFileName(p, "txt")), "wb");
      std::fwrite(text.data(), 1, text.size(), t);
      std::fclose(t);
      spool::WriteOwnershipGridFile(spool::SpoolPath(f, spool::PageFileName(p, "grd")), grid);
    }
    return f;
  }();
  return folder;
}

void BM_ConvertAndWriteTenPages(benchmark::State& state) {
  const std::string& folder = Folder();
  const std::string out = platform::JoinPath(platform::TempDir(), "kvx-spool-bench.kvx");
  std::vector<char> no_files(255, 0);
  std::vector<uint32_t> no_owner(32, 0);
  for (auto _ : state) {
    for (int p = 0; p < kPages; ++p)
      if (Convert_KVX_File(folder.c_str(), p, kPages, 1, 0, p == 0 ? 1 : 0, 0, 1) != 1)
        state.SkipWithError("a page did not convert");
    if (Write_KVX(out.c_str(), 1, 1, "", "", 0xFFFFFFFF, -1, 1, 0, 0, no_files.data(), 0,
                  no_owner.data(), nullptr, nullptr, nullptr) != 1)
      state.SkipWithError("the document was not written");
  }
  state.counters["pages"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPages,
                                               benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(platform::FileSize(out).value_or(0));
  platform::RemoveFile(out);
}
BENCHMARK(BM_ConvertAndWriteTenPages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
