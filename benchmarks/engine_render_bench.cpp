// The device engine drawing an A4 page at 180 dpi: a 600 x 400 picture and
// 50 lines of text in runs of six glyphs, as a view of the whole page and as
// a JPEG file.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvx.h"
#include "kvx/format/edit_document.h"
#include "kvx/reader/engine_render.h"
#include "kvx/util/jpeg.h"
#include "kvx/writer/device_writer.h"
#include "platform/base/files.h"

namespace {

using namespace kvx;

// Builds the document in memory so that the benchmark needs no sample file. 595 x 842 are A4's
// points, so at 180 dpi the page is about 1487 x 2105 pixels; the pixel positions below have to
// stay inside that.
EditDocument A4Page() {
  EditDocument doc;
  doc.version = 24;
  doc.dpi = 180;
  doc.picture_dpi = 180;
  doc.copy_paste = 1;
  doc.colours = {{0, 0, 0}, {255, 255, 255}};
  doc.pages.resize(1);
  EditPage& page = doc.pages[0];
  page.width = 595;
  page.height = 842;
  page.dpi = 180;
  page.picture_dpi = 180;

  ImageObject picture;
  picture.type = kObjectPicture;
  picture.width = 600;
  picture.height = 400;
  std::vector<uint8_t> bgr(600 * 400 * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i * 7 / 3);
  EncodeJpegMemory(bgr.data(), 600, 400, 1800, 85, picture.data);
  doc.objects = {picture};
  page.objects = {0, 0};
  // The last text line starts at y = 100 + 49 * 26 = 1374 and is 24 high, so a picture placed at
  // 1400 begins just under it.
  page.placements = {{0, 0, 400, 1400, 0, 0}};

  for (int g = 0; g < 26; ++g) {
    EditGlyph glyph;
    glyph.code = static_cast<uint16_t>('a' + g);
    std::memcpy(glyph.face.data(), "Serif", 5);
    glyph.width = 18;
    glyph.height = 24;
    glyph.pixels.resize(18 * 24);
    // One byte per pixel. The letter's number shifts the strokes, whose pattern repeats only after
    // 35 letters, so the 26 bitmaps all differ; column 0 is set throughout.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 18; ++x)
        glyph.pixels[y * 18 + x] = (x + g) % 5 < 2 || (y + g) % 7 == 0 || x == 0;
    doc.glyphs.push_back(glyph);
  }
  for (int line = 0; line < 50; ++line) {
    for (int i = 0; i < 60; ++i) {
      TextElement e;
      // The run marks share the 16 bits of x with the coordinate, so x must stay clear of the mark
      // bits; the largest here is 100 + 59 * 21 = 1339. Glyph 0 of each six opens a run and glyph
      // 5 closes it, ten runs to a line.
      uint16_t bits = i % 6 == 0 ? kRunStart : 0;
      if (i % 6 == 5) bits |= kRunEnd;
      e.x = static_cast<uint16_t>((100 + i * 21) | bits);
      e.y = static_cast<uint16_t>(100 + line * 26);
      e.glyph = static_cast<uint32_t>((line + i) % 26);
      e.colour = 0;
      e.width = 18;
      e.height = 24;
      page.elements.push_back(e);
    }
  }
  return doc;
}

class Page {
 public:
  // The temporary file is closed first because the writer and the engine both reach it by its
  // path. The editing handle is freed once the file is saved; the engine then works from the file
  // alone.
  Page() : file_({}, "bench") {
    file_.Close();
    EditHandle* h = NewEditHandle();
    h->doc = A4Page();
    Save_KVX4WIPI(h, file_.path().c_str(), kDeviceFormat);
    DeleteEditHandle(h);
    Engine_OpenDocument(&doc_, file_.path().c_str(), nullptr, nullptr, 0, 0);
  }
  // A destructor's body runs before the members are destroyed, so the document is closed while its
  // temporary file still exists.
  ~Page() { Engine_CloseDocument(doc_); }
  EngineDocument* doc() { return doc_; }

 private:
  platform::TempFile file_;
  EngineDocument* doc_ = nullptr;
};

// Writing and opening the document happen before the loop, so only drawing and freeing are timed.
// A null render ends the loop, as the library expects after SkipWithError.
void BM_RenderA4Page(benchmark::State& state) {
  Page page;
  const int32_t zoom = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    EngineRender* r = Engine_RenderPage(page.doc(), 0, zoom, 30000, 30000, 0, 0);
    if (!r) {
      state.SkipWithError("render failed");
      break;
    }
    benchmark::DoNotOptimize(r->pixels);
    Engine_FreeRender(page.doc(), r);
  }
}
BENCHMARK(BM_RenderA4Page)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// Each pass saves to the same path, so the time includes encoding the JPEG and writing it out. Any
// result but 1 counts as a failure.
void BM_SaveA4PageAsJpeg(benchmark::State& state) {
  Page page;
  platform::TempFile out({}, "bench");
  out.Close();
  for (auto _ : state) {
    if (Engine_SaveFile(page.doc(), out.path().c_str(), 0, 100, 0, 0) != 1) {
      state.SkipWithError("save failed");
      break;
    }
  }
}
BENCHMARK(BM_SaveA4PageAsJpeg)->Unit(benchmark::kMillisecond);

}  // namespace
