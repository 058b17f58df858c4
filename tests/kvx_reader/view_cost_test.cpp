// Small documents whose headers claim drawings far larger than the page:
// opening and rendering them costs what the page costs. Each cost is the
// peak memory of the work in a child process, against a cap far below what
// these documents once took.
#include <gtest/gtest.h>

#include <string>

#include "kvx.h"
#include "kvx/format/container.h"
#include "kvx/reader/engine_render.h"
#include "kvx/reader/page_render.h"
#include "kvx/reader/slot_reader.h"
#include "kvx/util/jbig.h"
#include "kvx/writer/device_writer.h"
#include "tests/kvx_reader/render_docs.h"
#include "tests/support/doc_builder.h"
#include "tests/support/memory_probe.h"
#include "tests/support/scratch.h"

using namespace kvx;
using namespace rendertest;
using testsupport::kSmallDocumentMemory;
using testsupport::PeakMemoryGrowth;

namespace {

class ViewCost : public testing::Test {
 protected:
  void TearDown() override {
    for (uint32_t i = 0; i < kReaderSlotCount; ++i) Close_KVX(i);
  }

  std::string Save(const DocMaker& m) {
    const std::string path = dir_.file("doc.kvx");
    EXPECT_TRUE(m.Save(path));
    return path;
  }

  // The work's peak memory stays under the cap.
  void ExpectCheap(const char* what, const std::function<void()>& work) {
    const int64_t growth = PeakMemoryGrowth([&] {
                             work();
                             return 0;
                           }).growth;
    EXPECT_GE(growth, 0) << what;
    EXPECT_LT(growth, kSmallDocumentMemory) << what << ": " << (growth >> 20) << " MB";
  }

  // Save_File at both renderings, and the print bitmap at about the same
  // zoom (its size arguments are pixels per page inch).
  void ExpectCheapRenders(uint32_t slot, int32_t zoom, int32_t print_size = 180) {
    const std::string jpeg = dir_.file("page.jpg");
    ExpectCheap("full", [&] { Save_File(slot, jpeg.c_str(), 0, zoom, 1, 0); });
    ExpectCheap("fast", [&] { Save_File(slot, jpeg.c_str(), 0, zoom, 1, 1); });
    ExpectCheap("print", [&] {
      Free_Hbitmap(slot, Get_Hbitmap4Print(slot, 0, nullptr, print_size, print_size));
    });
  }

  testsupport::ScratchDir dir_{"cost"};
};

// A 16 x 16 watermark whose scale word makes it 16000 x 16000 pixels at
// zoom 100 is scaled only where it meets the page, and still drawn there.
TEST_F(ViewCost, AHugeWatermarkIsScaledOnlyOnThePage) {
  DocMaker m({{595, 842}});
  m.doc.watermark = WatermarkBlock{90000, 1, 16, 16, std::vector<uint8_t>(256, 1)};
  ASSERT_EQ(Open_KVX(0, Save(m).c_str(), 0), 1);
  ExpectCheapRenders(0, 100);
  const Image im = RenderPage(0, 0, 100, Drawing::kFull);
  EXPECT_EQ(im.CountOf(10, 10, im.width, im.height, kWatermarkInk),
            (im.width - 10) * (im.height - 10));
}

// On a page of 2 dpi every object and glyph is enlarged 36 times at zoom
// 100: masks of each drawing path, placed twice, and a glyph run that would
// take a canvas of 250 million sub-pixels.
TEST_F(ViewCost, ObjectsAndRunsFarBeyondThePageCostThePage) {
  DocMaker m({{200, 200}});
  m.doc.pages[0].dpi = 2;
  const Ink strokes = [](int x, int y) { return x % 37 < 3 || y % 23 < 2; };
  const uint32_t objects[] = {
      m.Object(MaskObject(kObjectTwoColour, 400, 400, kWhite, kBlack, strokes)),  // smoothed
      m.Object(MaskObject(kObjectTwoColour, 400, 400, {90, 90, 90}, kBlack, strokes)),
      m.Object(MaskObject(kObjectTwoColourAlt, 400, 400, kWhite, {200, 10, 10}, strokes)),
      m.Object(RegionObject(400, 400, {{0, 0, 200}, {0, 200, 0}}, {{1, 0, 0, 50, 50}}, strokes)),
  };
  for (uint32_t o : objects) {
    m.Place(0, o, 0, 0);
    m.Place(0, o, 1, 1);
  }
  const uint32_t g = m.AddGlyph(Glyph('a', 40, 40, [](int x, int y) { return (x + y) % 9 < 4; }));
  m.Run(0, {At(2, 2, 110, 110, g, 0)});
  ASSERT_EQ(Open_KVX(0, Save(m).c_str(), 0), 1);
  ExpectCheapRenders(0, 100, 2);
  // The region object, last over the others, shows its green region.
  const Image im = RenderPage(0, 0, 100, Drawing::kObjectsOnly);
  EXPECT_EQ(im.at(100, 100), (Colour3{0, 200, 0}));
}

// A picture whose frame claims 18000 x 18000 pixels (a gigabyte decoded)
// from a few hundred bytes is left out, however often it is placed; a real
// picture beside it is drawn.
TEST_F(ViewCost, APictureClaimingAGigabyteIsLeftOut) {
  DocMaker m({{300, 300}});
  ImageObject claim = PictureObject(16, 16, [](int, int) { return Colour3{0, 0, 0}; });
  for (size_t i = 2; i + 8 < claim.data.size(); ++i) {
    if (claim.data[i] != 0xFF || claim.data[i + 1] != 0xC0) continue;
    claim.data[i + 5] = claim.data[i + 7] = 18000 >> 8;
    claim.data[i + 6] = claim.data[i + 8] = 18000 & 0xFF;
    break;
  }
  claim.width = claim.height = 18000;
  const uint32_t big = m.Object(claim);
  const uint32_t real = m.Object(PictureObject(60, 60, [](int, int) {
    return Colour3{0, 0, 250};
  }));
  for (int i = 0; i < 4; ++i) m.Place(0, big, static_cast<uint16_t>(i * 10), 0);
  m.Place(0, real, 300, 300);
  ASSERT_EQ(Open_KVX(0, Save(m).c_str(), 0), 1);
  ExpectCheapRenders(0, 100);
  const Image im = RenderPage(0, 0, 100, Drawing::kFull);
  EXPECT_EQ(im.at(5, 5), kWhite);
  EXPECT_GT(im.at(140, 140)[2], 200);  // the real picture, red
  EXPECT_LT(im.at(140, 140)[0], 50);
}

// Masks of a few hundred JBIG bytes stay as stored when their page loads and
// are decoded only to be drawn; one of 8000 x 8000, sixteen times the page's
// million pixels, is left out, one of 3000 x 3000 drawn.
TEST_F(ViewCost, MasksStayAsStoredUntilDrawn) {
  DocMaker m({{400, 400}});
  const Ink lines = [](int x, int y) { return x % 100 == 0 || y % 100 == 0; };
  const Colour3 red = {0, 0, 255};
  const uint32_t drawn = m.Object(MaskObject(kObjectTwoColour, 3000, 3000, kWhite, kBlack, lines));
  const uint32_t beyond = m.Object(MaskObject(kObjectTwoColour, 8000, 8000, kWhite, red, lines));
  m.Place(0, drawn, 0, 0);
  m.Place(0, beyond, 0, 0);
  ASSERT_EQ(Open_KVX(0, Save(m).c_str(), 0), 1);
  char text[5000];
  const int64_t load =
      PeakMemoryGrowth([&] { return Get_Range_Text(0, 0, 0, 0, 400, 400, text); }).growth;
  EXPECT_GE(load, 0);
  EXPECT_LT(load, 4 << 20) << (load >> 20) << " MB";
  ExpectCheapRenders(0, 3);
  const Image im = RenderPage(0, 0, 100, Drawing::kObjectsOnly);
  EXPECT_GT(im.CountOther(0, 0, im.width, im.height, kWhite), 0);
  EXPECT_EQ(im.CountOf(0, 0, im.width, im.height, red), 0);
}

// Glyph boxes 2000 x 40000 on a blank sheet: each glyph's run list is cut to
// what a run list holds and kept at its exact size.
TEST_F(ViewCost, RunListsKeepTheirExactSize) {
  constexpr uint32_t kRows = 40000, kGlyphs = 8;
  std::vector<uint8_t> sheet(250u * kRows, 0);
  std::vector<uint8_t> jbig;
  ASSERT_TRUE(Jbig_Encode_To_Memory(sheet.data(), 2000, kRows, jbig));
  testsupport::RawBytes font;
  font.u16(2000).u16(kRows).u32(static_cast<uint32_t>(jbig.size())).u32(250 * kRows);
  font.bytes(jbig).u16(0);
  for (uint32_t g = 0; g < kGlyphs; ++g) font.u16(g).u16(0).u16(1999).u16(kRows - 1);
  font.bytes({12, 12, 3, 2, 8, 8});
  testsupport::DocSpec spec;
  std::vector<uint16_t> codes(kGlyphs, 'a');
  spec.code_raw = testsupport::CodePartRaw(24, codes, std::vector<std::string>(kGlyphs, "Serif"),
                                           testsupport::Bytes(kGlyphs, 0));
  spec.font_raw = font.b;
  spec.pages = {testsupport::EmptyPageBlob()};
  const std::string path = dir_.file("glyphs.kvx");
  testsupport::WriteFile(path, testsupport::BuildDocument(spec).bytes);
  ExpectCheap("open", [&] { Open_KVX(1, path.c_str(), 0); });
  ASSERT_EQ(Open_KVX(1, path.c_str(), 0), 1);
  EXPECT_EQ(SlotAt(1)->RunList(0).size(), kRows);  // a closing byte a row
  EXPECT_LT(SlotAt(1)->run_bytes.capacity(), kGlyphs * (kRows + 1));
}

// ---- The device engine -----------------------------------------------------

std::string WriteDevice(const EditDocument& doc, const std::string& path) {
  EditHandle* h = NewEditHandle();
  h->doc = doc;
  EXPECT_EQ(Save_KVX4WIPI(h, path.c_str(), kDeviceFormat), 1);
  DeleteEditHandle(h);
  return path;
}

// One element 16383 page pixels square drawing a glyph stored 255 x 65000,
// and a watermark scaled to 16000 x 16000 pixels: a 400 x 400 view costs
// its own canvas, not the run's nor the watermark's.
TEST_F(ViewCost, TheEngineDrawsOnlyTheView) {
  DocMaker m({{595, 842}});
  const uint32_t g = m.AddGlyph(Glyph('a', 255, 65000, [](int, int y) { return y < 100; }));
  m.Run(0, {At(0, 0, 16383, 16383, g, 0)});
  m.doc.watermark = WatermarkBlock{90000, 1, 16, 16, std::vector<uint8_t>(256, 1)};
  const std::string path = WriteDevice(m.doc, dir_.file("device.kvx"));
  ExpectCheap("render", [&] {
    EngineDocument* d = nullptr;
    if (Engine_OpenDocument(&d, path.c_str(), nullptr, nullptr, 0, 0) != 1) return;
    Engine_FreeRender(d, Engine_RenderPage(d, 0, 100, 400, 400, 0, 0));
    Engine_FreeRender(d, Engine_RenderPage(d, 0, 100, 400, 400, 3000, 3000));
    Engine_CloseDocument(d);
  });
  EngineDocument* d = nullptr;
  ASSERT_EQ(Engine_OpenDocument(&d, path.c_str(), nullptr, nullptr, 0, 0), 1);
  const EngineRender* r = Engine_RenderPage(d, 0, 100, 400, 400, 0, 0);
  ASSERT_NE(r, nullptr);
  auto at = [&](int x, int y) {
    const uint8_t* p = r->pixels + static_cast<size_t>(y) * r->stride + static_cast<size_t>(x) * 3;
    return Colour3{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(200, 2), kBlack);           // the glyph's inked top rows
  EXPECT_EQ(at(200, 300), kWatermarkInk);  // the watermark under the rest
  Engine_CloseDocument(d);
}

// A device document whose object table claims 2^23 objects for pages that
// hold eight bytes is refused, at the cost of the table's block.
TEST_F(ViewCost, TheEngineRefusesMoreObjectsThanItsPagesHold) {
  constexpr uint32_t kObjects = 1u << 23;
  ByteWriter head;
  Write_DeviceVersionLine(head, kDeviceVersion180, {8, 8, 1, 1, 8, 8});
  head.text("[PAGE PART]\r\n").u16(1).u16(180).u32(0).u16(100).u16(100).zeros(15);
  head.u32(0).u32(kObjects);
  ByteWriter table;
  table.u32(0).u32(kObjects - 1);
  for (uint32_t i = 0; i < kObjects; ++i) table.u16(1).u16(1);
  ASSERT_TRUE(PackBlock(head, table.buffer()));
  const std::vector<uint8_t> page(8, 0);
  DocumentPieces pieces;
  pieces.header = head.buffer();
  pieces.pages = {page};
  const std::string path = dir_.file("objects.kvx");
  ASSERT_TRUE(WriteDocumentFile(path, pieces));
  ExpectCheap("open", [&] {
    EngineDocument* d = nullptr;
    Engine_OpenDocument(&d, path.c_str(), nullptr, nullptr, 0, 0);
  });
  EngineDocument* d = nullptr;
  EXPECT_EQ(Engine_OpenDocument(&d, path.c_str(), nullptr, nullptr, 0, 0), kEngineNoMemory);
}

}  // namespace
