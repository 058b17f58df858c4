// Saving and loading an editing model of many pages and glyphs: the save
// packs the glyph sheet in one pass with hashed lookups of glyphs and
// colours; moving and deleting pages of many image objects grows linearly
// with the objects.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kvx/format/edit_document.h"
#include "kvx/format/edit_pages.h"
#include "kvx/format/edit_save.h"

namespace {

// A 2.4 document of empty A4 pages at 180 dots per inch.
kvx::EditDocument BlankPages(int pages) {
  kvx::EditDocument doc;
  doc.version = 24;
  doc.dpi = 180;
  doc.pages.resize(pages);
  for (kvx::EditPage& page : doc.pages) {
    page.width = 595;
    page.height = 842;
    page.dpi = 180;
  }
  return doc;
}

// The bitmaps repeat after five glyphs, since g enters the pattern modulo 5; it is the code,
// different for each glyph, that tells glyphs with equal pixels apart. `glyphs` must not be 0, as
// the elements' indices are taken modulo it.
kvx::EditDocument ManyGlyphs(int pages, int glyphs, int per_page) {
  kvx::EditDocument doc = BlankPages(pages);
  doc.colours = {{0, 0, 0}, {255, 255, 255}, {200, 10, 10}};
  for (int g = 0; g < glyphs; ++g) {
    kvx::EditGlyph glyph;
    glyph.code = static_cast<uint16_t>(0x3131 + g);
    std::memcpy(glyph.face.data(), "Batang", 6);
    glyph.width = 20;
    glyph.height = 24;
    glyph.pixels.resize(20 * 24);
    for (size_t i = 0; i < glyph.pixels.size(); ++i) glyph.pixels[i] = ((i * 7 + g) % 5) < 2;
    doc.glyphs.push_back(std::move(glyph));
  }
  for (int p = 0; p < pages; ++p) {
    kvx::EditPage& page = doc.pages[p];
    for (int e = 0; e < per_page; ++e) {
      const uint16_t x = static_cast<uint16_t>(40 + (e % 60) * 22);
      const uint16_t y = static_cast<uint16_t>(40 + (e / 60) * 30);
      // The step of 13 has no factor in common with 500 or 3000, so a page's 1200 elements use all
      // 500 glyphs of the small set, or 1200 different ones of the large set. The 37 makes each
      // page start elsewhere: page 1, element 2 takes glyph 37 + 26 = 63.
      page.elements.push_back(
          {x, y, 20, 24, static_cast<uint32_t>((p * 37 + e * 13) % glyphs), uint32_t(e % 3)});
    }
  }
  return doc;
}

// The plan is made once, outside the loop, so the timing covers BuildEditFile and not the
// planning. One item is one text element, 50 * 1200 = 60000 per pass.
void BM_SaveEditDocument(benchmark::State& state) {
  const kvx::EditDocument doc = ManyGlyphs(50, static_cast<int>(state.range(0)), 1200);
  const kvx::EditSavePlan plan = kvx::PlanEditSave(doc);
  for (auto _ : state) {
    kvx::EditFile file;
    benchmark::DoNotOptimize(kvx::BuildEditFile(doc, plan, file));
  }
  state.SetItemsProcessed(state.iterations() * 50 * 1200);
}
BENCHMARK(BM_SaveEditDocument)->Arg(500)->Arg(3000);

// The document is built, saved and assembled into one block of bytes before timing starts. Each
// pass loads into a new, empty model, so nothing is left over from the pass before.
void BM_LoadEditDocument(benchmark::State& state) {
  const kvx::EditDocument doc = ManyGlyphs(50, 3000, 1200);
  kvx::EditFile file;
  kvx::BuildEditFile(doc, kvx::PlanEditSave(doc), file);
  kvx::DocumentPieces pieces;
  pieces.header = file.header;
  for (const auto& page : file.pages) pieces.pages.emplace_back(page);
  std::vector<uint8_t> bytes;
  kvx::AssembleDocument(pieces, bytes);
  for (auto _ : state) {
    kvx::EditDocument loaded;
    benchmark::DoNotOptimize(kvx::LoadEditDocument(bytes, 0, loaded).ok());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadEditDocument);

// Pages of `per_page` masks each, every mask distinct but of one size, and
// one mask every page shares.
kvx::EditDocument ManyObjects(int pages, int per_page) {
  kvx::EditDocument doc = BlankPages(pages);
  kvx::ImageObject shared;
  shared.type = kvx::kObjectTwoColourAlt;
  shared.width = 64;
  shared.height = 8;
  shared.data.assign(64, 0x5A);
  doc.objects.push_back(shared);
  for (int p = 0; p < pages; ++p) {
    kvx::EditPage& page = doc.pages[p];
    page.placements.push_back({0, 0, 1, 1, 1, 1});
    for (int k = 0; k < per_page; ++k) {
      kvx::ImageObject o = shared;
      const uint32_t id = static_cast<uint32_t>(p * per_page + k);
      // Spreads the number's four bytes over bytes 0, 16, 32 and 48 of the mask, which makes each
      // mask's data unique while its size stays the same: 258 puts 2 in byte 0, 1 in byte 16 and 0
      // in the other two.
      for (int i = 0; i < 4; ++i) o.data[i * 16] = static_cast<uint8_t>(id >> (8 * i));
      // Taken before the push, so it is the index the new object is about to get. Index 0 belongs
      // to the shared mask.
      const auto number = static_cast<uint32_t>(doc.objects.size());
      doc.objects.push_back(std::move(o));
      page.placements.push_back({number, number, 10, 10, 10, 10});
    }
  }
  // Runs after the last placement is added, because the loop above fills in placements only and
  // leaves the pages' object ranges unset.
  kvx::RebuildObjectRanges(doc);
  return doc;
}

// The moves pile up on one document: each pass takes whichever page the pass before left in front.
// No copy is needed, since a move keeps the number of pages. With 4000 objects each page has 40
// masks of its own.
void BM_MovePage(benchmark::State& state) {
  const int pages = 100;
  kvx::EditDocument doc = ManyObjects(pages, static_cast<int>(state.range(0)) / pages);
  for (auto _ : state) benchmark::DoNotOptimize(kvx::MovePage(doc, 0, pages - 1));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MovePage)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);

// Deleting shrinks the document, so each pass works on a fresh copy. Making the copy is kept out
// of the timing; its destruction at the end of the pass is not.
void BM_DeletePage(benchmark::State& state) {
  const kvx::EditDocument doc = ManyObjects(100, static_cast<int>(state.range(0)) / 100);
  for (auto _ : state) {
    state.PauseTiming();
    kvx::EditDocument copy = doc;
    state.ResumeTiming();
    benchmark::DoNotOptimize(kvx::DeletePage(copy, 0));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DeletePage)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
