// A text page and a picture page rendered at 100 and 200 % zoom, by the
// page-slot reader (objects and the full text drawing, without the JPEG
// file) and by the device engine (a view of the whole page).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvx.h"
#include "kvx/format/container.h"
#include "kvx/format/edit_document.h"
#include "kvx/format/edit_save.h"
#include "kvx/format/page_blob.h"
#include "kvx/reader/engine_render.h"
#include "kvx/reader/page_render.h"
#include "kvx/reader/page_text.h"
#include "kvx/util/jpeg.h"
#include "kvx/writer/device_writer.h"
#include "platform/base/files.h"

namespace {

using namespace kvx;

EditPage A4() {
  EditPage page;
  page.width = 595;
  page.height = 842;
  page.dpi = 180;
  page.picture_dpi = 180;
  return page;
}

EditDocument Base() {
  EditDocument doc;
  doc.version = 24;
  doc.dpi = 180;
  doc.picture_dpi = 180;
  doc.copy_paste = 1;
  doc.colours = {{0, 0, 0}, {20, 40, 160}};
  return doc;
}

// 54 lines of 9 runs of six glyphs, every sixth line in colour.
EditDocument TextPage() {
  EditDocument doc = Base();
  for (int g = 0; g < 60; ++g) {
    EditGlyph glyph;
    glyph.code = static_cast<uint16_t>(0xAC00 + g);
    std::memcpy(glyph.face.data(), "Serif", 5);
    glyph.width = 20;
    glyph.height = 24;
    glyph.pixels.resize(20 * 24);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 20; ++x)
        glyph.pixels[y * 20 + x] = (x + g) % 7 < 2 || (y * 3 + g) % 11 < 2 || x == 0;
    doc.glyphs.push_back(std::move(glyph));
  }
  EditPage page = A4();
  for (int line = 0; line < 54; ++line) {
    for (int i = 0; i < 54; ++i) {
      TextElement e;
      uint16_t bits = i % 6 == 0 ? kRunStart : 0;
      if (i % 6 == 5) bits |= kRunEnd;
      e.x = static_cast<uint16_t>((90 + i * 23 + (i / 6) * 12) | bits);
      e.y = static_cast<uint16_t>(90 + line * 36);
      e.glyph = static_cast<uint32_t>((line * 7 + i) % 60);
      e.colour = line % 6 == 0 ? 1 : 0;
      e.width = 20;
      e.height = 24;
      page.elements.push_back(e);
    }
  }
  doc.pages.push_back(std::move(page));
  return doc;
}

// A scanned page: a 1400 x 1900 picture over most of the page, a two-colour
// text block over it and a watermark.
EditDocument PicturePage() {
  EditDocument doc = Base();
  const int pw = 1400, ph = 1900;
  std::vector<uint8_t> bgr(static_cast<size_t>(pw) * ph * 3);
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) {
      uint8_t* p = &bgr[(static_cast<size_t>(y) * pw + x) * 3];
      p[0] = static_cast<uint8_t>(x / 6 + y / 9);
      p[1] = static_cast<uint8_t>(128 + (x % 40) - (y % 30));
      p[2] = static_cast<uint8_t>((x ^ y) / 11);
    }
  ImageObject picture;
  picture.type = kObjectPicture;
  picture.width = pw;
  picture.height = ph;
  EncodeJpegMemory(bgr.data(), pw, ph, static_cast<size_t>(pw) * 3, 85, picture.data);
  doc.objects.push_back(std::move(picture));

  const int mw = 1100, mh = 420;
  const uint32_t row = MaskRowBytes(mw);
  std::vector<uint8_t> rows(static_cast<size_t>(row) * mh, 0);
  for (int y = 0; y < mh; ++y)
    for (int x = 0; x < mw; ++x)
      if ((y % 36) < 24 && ((x % 23) < 4 || (y % 36) % 11 < 2))
        rows[static_cast<size_t>(y) * row + x / 8] |= 0x80 >> (x % 8);
  ImageObject mask;
  mask.type = kObjectTwoColour;
  mask.width = mw;
  mask.height = mh;
  mask.background = {255, 255, 255};
  mask.foreground = {10, 10, 10};
  EncodeMask(mask.type, rows, mask.width, mask.height, mask.data);
  doc.objects.push_back(std::move(mask));

  EditPage page = A4();
  page.objects = {0, 1};
  page.placements.push_back({0, 0, 40, 60, 0, 0});
  page.placements.push_back({1, 1, 100, 1300, 0, 0});
  doc.pages.push_back(std::move(page));

  WatermarkBlock wm;
  wm.value = 90;
  wm.kind = kWatermarkDiagonal;
  wm.width = 300;
  wm.height = 80;
  wm.pixels.resize(300 * 80);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 300; ++x) wm.pixels[y * 300 + x] = (x / 10 + y / 10) % 3 == 0;
  doc.watermark = wm;
  return doc;
}

// A document written to a temporary file in the PC format or the device format.
class Written {
 public:
  Written(const EditDocument& doc, bool device) : file_({}, "bench") {
    file_.Close();
    if (device) {
      EditHandle* h = NewEditHandle();
      h->doc = doc;
      ok_ = Save_KVX4WIPI(h, file_.path().c_str(), kDeviceFormat) == 1;
      DeleteEditHandle(h);
      return;
    }
    EditFile file;
    ok_ = BuildEditFile(doc, PlanEditSave(doc), file);
    DocumentPieces pieces;
    pieces.header = file.header;
    for (const auto& p : file.pages) pieces.pages.emplace_back(p);
    ok_ = ok_ && WriteDocumentFile(file_.path(), pieces);
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return file_.path(); }

 private:
  platform::TempFile file_;
  bool ok_ = false;
};

// Save_File's drawing without the JPEG file.
void SlotRenderOnce(uint32_t slot, int32_t zoom, std::vector<uint8_t>& buffer) {
  ReaderSlot& s = *SlotAt(slot);
  BeginPageRender(slot, 0);
  SlotRender& r = s.render;
  r.zoom = zoom;
  r.width = s.page_sizes[0].width * zoom / 100;
  r.height = s.page_sizes[0].height * zoom / 100;
  r.stride = 3 * r.width;
  r.buffer_size = static_cast<size_t>(r.stride) * r.height;
  buffer.assign(r.buffer_size, 255);
  r.buffer = buffer.data();
  Render_Page_Objects(s, false);
  Draw_Page_Text(s);
  r.buffer = nullptr;
}

void SlotPage(benchmark::State& state, const EditDocument& doc) {
  Written file(doc, false);
  if (!file.ok() || Open_KVX(0, file.path().c_str(), 0) != 1) {
    state.SkipWithError("document did not open");
    return;
  }
  const int32_t zoom = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> buffer;
  for (auto _ : state) {
    SlotRenderOnce(0, zoom, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  Close_KVX(0);
}

void EnginePage(benchmark::State& state, const EditDocument& doc) {
  Written file(doc, true);
  EngineDocument* d = nullptr;
  if (!file.ok() || Engine_OpenDocument(&d, file.path().c_str(), nullptr, nullptr, 0, 0) != 1) {
    state.SkipWithError("document did not open");
    return;
  }
  const int32_t zoom = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    EngineRender* r = Engine_RenderPage(d, 0, zoom, 30000, 30000, 0, 0);
    if (!r) {
      state.SkipWithError("render failed");
      break;
    }
    benchmark::DoNotOptimize(r->pixels);
    Engine_FreeRender(d, r);
  }
  Engine_CloseDocument(d);
}

void BM_SlotTextPage(benchmark::State& state) {
  SlotPage(state, TextPage());
}
BENCHMARK(BM_SlotTextPage)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_SlotPicturePage(benchmark::State& state) {
  SlotPage(state, PicturePage());
}
BENCHMARK(BM_SlotPicturePage)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_EngineTextPage(benchmark::State& state) {
  EnginePage(state, TextPage());
}
BENCHMARK(BM_EngineTextPage)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_EnginePicturePage(benchmark::State& state) {
  EnginePage(state, PicturePage());
}
BENCHMARK(BM_EnginePicturePage)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
