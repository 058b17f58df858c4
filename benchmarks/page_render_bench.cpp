// Rendering an A4 page of text and a picture at 100 % zoom: the full and the
// fast rendering to a JPEG file, and the print bitmap.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvx.h"
#include "kvx/format/container.h"
#include "kvx/format/edit_document.h"
#include "kvx/format/edit_save.h"
#include "kvx/util/jpeg.h"
#include "platform/base/files.h"

namespace {

// 48 lines of 50 glyphs at 180 dpi and a 900 x 600 picture.
kvx::EditDocument TextAndPicture() {
  kvx::EditDocument doc;
  doc.version = 24;
  doc.dpi = 180;
  doc.picture_dpi = 180;
  doc.colours = {{0, 0, 0}, {20, 40, 160}};
  for (int g = 0; g < 60; ++g) {
    kvx::EditGlyph glyph;
    glyph.code = static_cast<uint16_t>(0xAC00 + g);
    glyph.width = 22;
    glyph.height = 26;
    glyph.pixels.resize(22 * 26);
    for (int y = 0; y < 26; ++y)
      for (int x = 0; x < 22; ++x)
        glyph.pixels[y * 22 + x] = ((x + g) % 7 < 2) || ((y * 3 + g) % 11 < 2);
    doc.glyphs.push_back(std::move(glyph));
  }
  std::vector<uint8_t> bgr(900 * 600 * 3);
  // The pattern repeats after 251 bytes, which does not divide the 2700-byte row, so neighbouring
  // rows differ.
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>((i * 7) % 251);
  kvx::ImageObject picture;
  picture.type = kvx::kObjectPicture;
  picture.width = 900;
  picture.height = 600;
  kvx::EncodeJpegMemory(bgr.data(), 900, 600, 900 * 3, 85, picture.data);
  doc.objects.push_back(std::move(picture));

  kvx::EditPage page;
  page.width = 595;
  page.height = 842;
  page.dpi = 180;
  page.picture_dpi = 180;
  page.objects = {0, 0};
  // Placed at (300, 100), the 600-row picture ends at 700, clear of the first text line at 800.
  page.placements.push_back({0, 0, 300, 100, 0, 0});
  for (int line = 0; line < 48; ++line) {
    for (int k = 0; k < 50; ++k) {
      kvx::TextElement e;
      e.x = static_cast<uint16_t>(100 + k * 26);
      // Each line is one run: its first glyph carries the start mark and its last the end mark, in
      // the same 16 bits as x. The largest coordinate, 100 + 49 * 26 = 1374, has to stay clear of
      // those bits.
      if (k == 0) e.x |= kvx::kRunStart;
      if (k == 49) e.x |= kvx::kRunEnd;
      e.y = static_cast<uint16_t>(800 + line * 26);
      e.width = 22;
      e.height = 26;
      e.glyph = static_cast<uint32_t>((line * 50 + k) % 60);
      e.colour = line % 5 == 0 ? 1 : 0;
      page.elements.push_back(e);
    }
  }
  doc.pages.push_back(std::move(page));
  return doc;
}

// Saves the document to a temporary file and opens it under number 0, which the benchmarks below
// pass to the library. That number is fixed, so only one OpenPage should exist at a time.
class OpenPage {
 public:
  OpenPage() {
    const kvx::EditDocument doc = TextAndPicture();
    kvx::EditFile file;
    kvx::BuildEditFile(doc, kvx::PlanEditSave(doc), file);
    kvx::DocumentPieces pieces;
    pieces.header = file.header;
    for (const auto& p : file.pages) pieces.pages.emplace_back(p);
    kvx::WriteDocumentFile(doc_.path(), pieces);
    // A constructor has no return value, so the outcome is kept here, and the benchmarks check
    // ok() before they draw.
    ok_ = Open_KVX(0, doc_.path().c_str(), 0) == 1;
  }
  // Closes the document before the temporary files go, as members are destroyed after this body.
  ~OpenPage() { Close_KVX(0); }
  bool ok() const { return ok_; }
  const std::string& jpeg() const { return jpeg_.path(); }

 private:
  platform::TempFile doc_;
  platform::TempFile jpeg_;
  bool ok_ = false;
};

// The shared body of the full (0) and the fast (1) benchmark: everything but `mode` is equal, so
// their difference is that of the two renderings. Opening the document is not timed.
void SaveFile(benchmark::State& state, uint32_t mode) {
  OpenPage page;
  if (!page.ok()) {
    state.SkipWithError("document did not open");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Save_File(0, page.jpeg().c_str(), 0, 100, 1, mode));
}

void BM_SaveFileFull(benchmark::State& state) {
  SaveFile(state, 0);
}
BENCHMARK(BM_SaveFileFull)->Unit(benchmark::kMillisecond);

void BM_SaveFileFast(benchmark::State& state) {
  SaveFile(state, 1);
}
BENCHMARK(BM_SaveFileFast)->Unit(benchmark::kMillisecond);

void BM_PrintBitmap(benchmark::State& state) {
  OpenPage page;
  if (!page.ok()) {
    state.SkipWithError("document did not open");
    return;
  }
  // Each bitmap is freed in the pass that made it, so bitmaps do not pile up; the freeing is part
  // of the time.
  for (auto _ : state) Free_Hbitmap(0, Get_Hbitmap4Print(0, 0, nullptr, 180, 180));
}
BENCHMARK(BM_PrintBitmap)->Unit(benchmark::kMillisecond);

}  // namespace
