/*
 * Checks the bitmaps that Get_Hbitmap4Print makes: their size, their pixels, which overlapping
 * spreadsheet elements they show and which arguments yield none. A test builds a document with
 * DocMaker, then Open saves it to a scratch file and loads it into slot 0 for the print call.
 * Where pixels matter, BitmapImage copies them out before Free_Hbitmap releases the bitmap, and
 * RenderPage supplies the drawing to compare with.
 */
#include <gtest/gtest.h>

#include <string>

#include "kvx.h"
#include "kvx/reader/page_render.h"
#include "platform/gdi/gdi.h"
#include "tests/kvx_reader/render_docs.h"
#include "tests/support/scratch.h"

using namespace kvx;
using namespace rendertest;

namespace {

class PrintRender : public testing::Test {
 protected:
  // Slots live outside the fixture, so a document left open here would still be loaded when the
  // next test starts.
  void TearDown() override {
    for (uint32_t i = 0; i < kReaderSlotCount; ++i) Close_KVX(i);
  }

  // Returns 0 if the document can't be saved, otherwise the result of Open_KVX, which the tests
  // expect to be the page count. Slot 0 is closed first because each call writes to the same path.
  int Open(const DocMaker& m) {
    Close_KVX(0);
    const std::string path = dir_.file("doc.kvx");
    if (!m.Save(path)) return 0;
    return Open_KVX(0, path.c_str(), 0);
  }

  testsupport::ScratchDir dir_{"print"};
};

// A size of 180 stands for zoom 100, and the smaller argument decides: 360 x 180 gives 100, while
// -50 x 900 ends at the minimum of 6. Width and height round down, so 595 at zoom 6 is 35. Rows
// are padded to four bytes: 35 x 3 = 105 becomes 108.
TEST_F(PrintRender, BitmapSizeFollowsTheSizeArguments) {
  struct Case {
    uint16_t page_width;
    int32_t size_x, size_y;
    int32_t zoom, width, height, stride;
  } cases[] = {
      {595, 360, 360, 200, 1190, 1684, 3572}, {595, 10, 10, 6, 35, 50, 108},  // zoom 5 raised to 6
      {597, 180, 180, 100, 597, 842, 1792},   {595, 360, 180, 100, 595, 842, 1788},
      {595, -50, 900, 6, 35, 50, 108},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.page_width << " " << c.size_x << " x " << c.size_y);
    DocMaker m({{c.page_width, 842}});
    ASSERT_EQ(Open(m), 1);
    // Taken before the bitmap exists, so equality after Free_Hbitmap shows that neither making nor
    // freeing it leaves a handle behind.
    const size_t handles = platform::GdiHandleCount();
    void* bitmap = Get_Hbitmap4Print(0, 0, nullptr, c.size_x, c.size_y);
    ASSERT_NE(bitmap, nullptr);
    platform::BitmapDesc d;
    ASSERT_TRUE(platform::GetBitmapDesc(static_cast<platform::HBitmap>(bitmap), d));
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.stride, c.stride);
    EXPECT_EQ(d.bits_pixel, 24);
    EXPECT_FALSE(d.top_down);
    const SlotRender& r = SlotAt(0)->render;
    EXPECT_EQ(r.zoom, c.zoom);
    EXPECT_EQ(r.buffer_size, size_t(c.stride) * c.height);
    // The slot must not keep a pointer to the pixels, because the caller frees the bitmap.
    EXPECT_EQ(r.buffer, nullptr);
    Image im;
    ASSERT_TRUE(BitmapImage(bitmap, im));
    EXPECT_EQ(im.CountOther(0, 0, im.width, im.height, kWhite), 0);
    EXPECT_EQ(Free_Hbitmap(0, bitmap), 1);
    EXPECT_EQ(platform::GdiHandleCount(), handles);
  }
}

// The bitmap holds the full object pass and the print text, and no
// black-marked boxes.
TEST_F(PrintRender, BitmapShowsObjectsAndPrintText) {
  DocMaker m({{300, 200}});
  m.Place(0,
          m.Object(PictureObject(60, 40,
                                 [](int, int) {
                                   return Colour3{30, 160, 90};
                                 })),
          20, 20);
  m.Place(0,
          m.Object(MaskObject(kObjectTwoColour, 80, 80, kWhite, {0, 0, 150},
                              [](int x, int) { return x % 3 == 0; })),
          200, 20);
  const uint32_t g = m.AddGlyph(Glyph('a', 30, 40, [](int x, int y) { return (x + y) % 7 < 3; }));
  m.Run(0, {At(400, 200, 30, 40, g, m.Colour(10, 120, 240)), At(440, 200, 30, 40, g, 0)});
  // The box spans the whole page, so black marking would show up wherever it was applied.
  m.doc.pages[0].range_boxes = {{0, 0, 300, 200}};
  ASSERT_EQ(Open(m), 1);

  void* bitmap = Get_Hbitmap4Print(0, 0, nullptr, 270, 270);  // zoom 150
  ASSERT_NE(bitmap, nullptr);
  Image got;
  ASSERT_TRUE(BitmapImage(bitmap, got));
  Free_Hbitmap(0, bitmap);
  ASSERT_EQ(SlotAt(0)->render.zoom, 150);
  const Image want = RenderPage(0, 0, 150, Drawing::kPrint);
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  // Only the pixel bytes are compared, since the strides differ: 450 pixels take 1350 bytes in
  // RenderPage's image and 1352 in the padded bitmap.
  for (int y = 0; y < want.height; ++y)
    ASSERT_TRUE(std::equal(want.bytes.begin() + y * want.stride,
                           want.bytes.begin() + y * want.stride + want.width * 3,
                           got.bytes.begin() + y * got.stride))
        << "row " << y;
  EXPECT_EQ(got.CountOf(0, 0, got.width, got.height, kBlackMarkGrey), 0);
  EXPECT_GT(got.CountOf(0, 0, got.width, got.height, {240, 120, 10}), 0);  // the run's colour
  // Both glyphs form one run, which is drawn in the colour of its first visible element, so the
  // second one's black never appears.
  EXPECT_EQ(got.CountOf(0, 0, got.width, got.height, kBlack), 0);          // the second glyph too
  EXPECT_GT(got.CountOf(0, 0, got.width, got.height, {0, 0, 150}), 0);
  // The picture covers columns 12 to 47 at this zoom, so this pixel lies inside it. JPEG is lossy,
  // hence the tolerance on the green value.
  EXPECT_NEAR(got.at(30, 25)[1], 160, 4);
}

// In a spreadsheet only the later of two overlapping elements prints; the
// hidden mark is the print's alone, the page on screen keeps both.
TEST_F(PrintRender, SpreadsheetOverlapsPrintTheLaterElement) {
  DocMaker m({{200, 200}, {200, 200}});
  m.doc.source_kind = 2;
  const uint32_t g = m.AddGlyph(Glyph('a', 20, 20, Full));
  const uint32_t red = m.Colour(200, 0, 0), blue = m.Colour(0, 0, 200);
  m.Run(0, {At(100, 100, 20, 20, g, red)});
  m.Run(0, {At(102, 102, 20, 20, g, blue)});
  ASSERT_EQ(Open(m), 2);

  void* bitmap = Get_Hbitmap4Print(0, 0, nullptr, 180, 180);
  Image im;
  ASSERT_TRUE(BitmapImage(bitmap, im));
  Free_Hbitmap(0, bitmap);
  // The first run draws nothing: its only element is hidden.
  EXPECT_EQ(im.CountOf(0, 0, im.width, im.height, {0, 0, 200}), 0);
  // Pixels are blue, green, red. A 20 pixel glyph scales by 0.4 to 8 x 8 = 64 pixels, and the next
  // check shows that nothing else is drawn.
  EXPECT_EQ(im.CountOf(0, 0, im.width, im.height, {200, 0, 0}), 64);
  EXPECT_EQ(im.CountOther(0, 0, im.width, im.height, kWhite), 64);
  // Printing must leave the slot's own elements as they were, or the screen rendering below would
  // lose the first run.
  EXPECT_NE(SlotAt(0)->elements[0].colour, kHiddenColour);

  const Image screen = RenderPage(0, 0, 100, Drawing::kPrint);
  EXPECT_GT(screen.CountOf(0, 0, screen.width, screen.height, {0, 0, 200}), 0);
  EXPECT_GT(screen.CountOf(0, 0, screen.width, screen.height, {200, 0, 0}), 0);
}

TEST_F(PrintRender, NoBitmapWithoutAPageToRender) {
  EXPECT_EQ(Get_Hbitmap4Print(0, 0, nullptr, 180, 180), nullptr);
  DocMaker m({{0, 842}, {595, 842}});
  ASSERT_EQ(Open(m), 2);
  EXPECT_EQ(Get_Hbitmap4Print(0, 0, nullptr, 180, 180), nullptr);  // no width to divide by
  EXPECT_EQ(Get_Hbitmap4Print(0, 2, nullptr, 180, 180), nullptr);
  EXPECT_EQ(Get_Hbitmap4Print(0, -1, nullptr, 180, 180), nullptr);
  EXPECT_EQ(Get_Hbitmap4Print(10, 1, nullptr, 180, 180), nullptr);
  // A bitmap too large to make.
  EXPECT_EQ(Get_Hbitmap4Print(0, 1, nullptr, 1 << 30, 1 << 30), nullptr);
  // The same document still prints after the failed calls, so those failures came from their
  // arguments and did not spoil the slot.
  void* bitmap = Get_Hbitmap4Print(0, 1, nullptr, 180, 180);
  EXPECT_NE(bitmap, nullptr);
  Free_Hbitmap(0, bitmap);
}

}  // namespace
