// The font engine's costs as the writer meets them: a face's glyph indices
// for every code, one glyph drawn on its canvas, and a turned watermark.
#include <benchmark/benchmark.h>

#include <vector>

#include "kvx/util/text_raster.h"
#include "platform/gdi/gdi.h"

namespace {

// Asks for one code at a time, 65536 calls a pass. The counter is 32 bits wide because a 16-bit
// one would wrap to 0 and never reach the limit. With the marking flag a missing glyph comes back
// as 0xFFFF, so `found` counts the codes the face has.
void BM_GlyphIndicesOfEveryCode(benchmark::State& state) {
  platform::Hdc screen = platform::GetScreenDC();
  platform::HFont font = kvx::Create_Render_Font(screen, "NanumGothic", 10, 0, 0);
  platform::HGdiObj old = platform::SelectObject(screen, font);
  for (auto _ : state) {
    unsigned found = 0;
    for (uint32_t c = 0; c < 65536; ++c) {
      char16_t ch = static_cast<char16_t>(c);
      uint16_t g = 0;
      platform::GetGlyphIndicesW(screen, &ch, 1, &g, platform::kGgiMarkNonexistingGlyphs);
      found += g != 0xFFFF;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * 65536);
  // The old font goes back in first, since GDI does not delete an object that is still selected
  // into a device context.
  platform::SelectObject(screen, old);
  platform::DeleteObject(font);
  platform::ReleaseScreenDC(screen);
}
BENCHMARK(BM_GlyphIndicesOfEveryCode);

// The font and the canvas are made and deleted in each pass, so their cost is part of the figure.
void BM_OneGlyphOnItsCanvas(benchmark::State& state) {
  platform::Hdc dc = platform::CreateCompatibleDC(nullptr);
  // A row of 400 pixels at one bit each takes 50 bytes, and there are 360 rows.
  std::vector<uint8_t> bits(50 * 360);
  char16_t code = 0xAC00;
  for (auto _ : state) {
    platform::HFont font = kvx::Create_Render_Font(dc, "NanumGothic", 48, 0x2000, 0);
    platform::HBitmap canvas = kvx::Create_Mono_Bitmap(400, 360, 0xFF);
    platform::HGdiObj old_font = platform::SelectObject(dc, font);
    platform::HGdiObj old_bitmap = platform::SelectObject(dc, canvas);
    platform::TextOutW(dc, 0, 0, &code, 1);
    platform::GetBitmapBits(canvas, bits.size(), bits.data());
    platform::SelectObject(dc, old_bitmap);
    platform::SelectObject(dc, old_font);
    platform::DeleteObject(canvas);
    platform::DeleteObject(font);
    // Walks through the Hangul syllables from 0xAC00 to 0xD7A3 and starts again, so successive
    // passes draw different glyphs.
    code = static_cast<char16_t>(code == 0xD7A3 ? 0xAC00 : code + 1);
  }
  platform::DeleteDC(dc);
}
BENCHMARK(BM_OneGlyphOnItsCanvas);

void BM_TurnedWatermark(benchmark::State& state) {
  for (auto _ : state) {
    int32_t w = 0, h = 0;
    auto px = kvx::Render_Text_Bitmap("CONFIDENTIAL COPY", w, h, 48, 1);
    benchmark::DoNotOptimize(px.data());
  }
}
BENCHMARK(BM_TurnedWatermark);

}  // namespace
