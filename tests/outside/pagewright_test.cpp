/*
 * Builds documents through the KVXWRIT C calls, then loads the written file with the kvx reader
 * and compares settings, pages, placements and decoded pixels. The calls run in a fixed order:
 * start a document, register pictures, then start, fill and end one page at a time, and end the
 * document, which writes the file. The number returned on registering a picture is what a page
 * uses to place it, but the file may number the same object differently. Pictures are generated,
 * and reach the writer either as rows held in memory or through the imaging library. Files go into
 * the fixture's scratch folder.
 */
#include "pagewright.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kvx.h"
#include "kvx/format/edit_document.h"
#include "kvx/util/jpeg.h"
#include "platform/imaging/imaging.h"
#include "tests/support/picture_files.h"
#include "tests/support/scratch.h"

using testsupport::Rgb;
using testsupport::TestPicture;

namespace {

// Smooth, so JPEG losses stay small.
TestPicture SmoothPicture(int width, int height) {
  TestPicture p = testsupport::GradientPicture(width, height);
  // Blue is held at one value, so only the other two channels vary.
  for (Rgb& c : p.pixels) c[2] = 128;
  return p;
}

// A picture record over rows held here: blue, green, red, rows padded to 4.
struct Rows {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bytes;

  // `bits` changes only what the record claims. The bytes are laid out as 24-bit rows whatever it
  // says, which lets a test offer a record with an unsupported depth.
  explicit Rows(const TestPicture& p, int bits = 24) : width(p.width), height(p.height) {
    // Rounds up to a multiple of 4: a width of 5 gives 15 bytes and a stride of 16, a width of 10
    // gives 30 and 32.
    stride = (width * 3 + 3) / 4 * 4;
    bytes.assign(static_cast<size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const Rgb c = p.at(x, y);
        uint8_t* d = &bytes[static_cast<size_t>(y) * stride + x * 3];
        d[0] = c[2];
        d[1] = c[1];
        d[2] = c[0];
      }
    record = {width, height, stride, bits, bytes.data()};
  }
  // Points into `bytes`, so it is good only while this object lives. A copied Rows would still
  // point at the rows of the one it was copied from.
  KVXWRIT_Picture record{};
};

// The record borrows the bitmap's data, so it must be used before ImgFreeBitmap.
KVXWRIT_Picture RecordOf(const platform::ImgBitmap& b) {
  return {b.width, b.height, b.bytes_per_line, b.bits_per_pixel, b.data};
}

// The object's JPEG, decoded, compared with the picture's rectangle.
::testing::AssertionResult PictureMatches(const kvx::ImageObject& o, const TestPicture& p, int left,
                                          int top, int tolerance) {
  if (o.type != kvx::kObjectPicture) return ::testing::AssertionFailure() << "type " << int(o.type);
  std::vector<uint8_t> bgr;
  uint32_t w = 0, h = 0, stride = 0;
  if (!kvx::Decode_Jpeg_Memory(o.data.data(), o.data.size(), bgr, w, h, stride))
    return ::testing::AssertionFailure() << "no JPEG";
  // The size inside the JPEG must agree with the size stored beside it in the object; the loops
  // below then run over the decoded size.
  if (w != o.width || h != o.height)
    return ::testing::AssertionFailure() << "JPEG of " << w << " x " << h;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // The decoder gives blue first while the picture holds red first, so `got` turns the order
      // round. `left` and `top` shift into the source: with left 40, decoded column 0 is compared
      // with source column 40.
      const uint8_t* px = &bgr[y * stride + x * 3];
      const Rgb want = p.at(left + static_cast<int>(x), top + static_cast<int>(y));
      const int got[3] = {px[2], px[1], px[0]};
      for (int c = 0; c < 3; ++c)
        if (std::abs(got[c] - want[c]) > tolerance)
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") channel " << c
                                               << ": " << got[c] << " for " << int(want[c]);
    }
  return ::testing::AssertionSuccess();
}

class Pagewright : public ::testing::Test {
 protected:
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
  // load the test goes on with whatever the document holds.
  kvx::EditDocument Load(const std::string& path) {
    kvx::EditDocument doc;
    const std::vector<uint8_t> file = testsupport::ReadFile(path);
    const kvx::EditLoadResult r = kvx::LoadEditDocument(file, 0, doc);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.damaged_pages, 0u);
    return doc;
  }
  // One page showing the object at its own size.
  int32_t PictureAlone(KVXWRIT_Document* d, int32_t object, int32_t w, int32_t h) {
    // Returns -1 if the page is refused or the object cannot be placed, otherwise the result of
    // ending the page. After a failed placement the page stays open, and the writer refuses a
    // second page while one is open.
    KVXWRIT_Page* page = KVXWRIT_StartPage(d, w, h, 72);
    if (!page) return -1;
    if (KVXWRIT_InputImage(page, 0, 0, w, h, object) != 1) return -1;
    return KVXWRIT_EndPage(d, page);
  }

  testsupport::ScratchDir dir_{"pagewright"};
  // The pointer leads into the fixture, so it stays good for the whole test. The other bytes are
  // zeroed first; the three set here come back from the loader as copy_paste 1, html_export 1 and
  // reserved 2.
  const uint8_t* options() {
    options_.fill(0);
    options_[0] = 1;
    options_[1] = 1;
    options_[2] = 2;
    return options_.data();
  }
  std::array<uint8_t, KVXWRIT_OPTIONS_SIZE> options_{};
};

// The binder's road: a landscape BMP bound as its two halves, a portrait
// JPEG scaled to the page width, both loaded through the imaging library.
TEST_F(Pagewright, BindsPicturesIntoADocumentThatReadsBack) {
  using namespace platform;
  const TestPicture landscape = SmoothPicture(80, 60);
  const TestPicture portrait = SmoothPicture(120, 160);
  const std::string bmp = dir_.file("wide.bmp");
  const std::string jpg = dir_.file("tall.jpg");
  testsupport::WriteFile(bmp, testsupport::MakeBmp(landscape, {.bits = 24}));
  testsupport::WriteFile(jpg, testsupport::MakeJpeg(portrait, false, 98));
  const std::string out = dir_.file("bound.kvx");

  KVXWRIT_Document* d = KVXWRIT_StartDoc("bound", out.c_str(), 1, 1, 1, 180, options());
  ASSERT_NE(d, nullptr);
  int32_t index = 0;
  // The picture is 80 wide, so the two rectangles of 40 columns start at 0 and 40 and cover it
  // without overlap.
  for (int32_t left : {0, 40}) {
    ImgBitmap b;
    ASSERT_EQ(ImgLoadRect(bmp.c_str(), &b, left, 0, 40, 60, 24, kImgOrderBgr,
                          kImgLoadAllocate | kImgLoadStore, nullptr),
              kImgSuccess);
    ASSERT_TRUE(b.state & kImgStateAdjust);
    b.state = 0;
    ImgAdjustBitmap(&b);
    ImgGammaCorrect(&b, 100);
    const KVXWRIT_Picture record = RecordOf(b);
    // Numbers are handed out from 0 in the order of registering. `index` moves on in the next
    // statement, so the halves take 0 and 1 and the portrait takes 2.
    ASSERT_EQ(KVXWRIT_RegistGraphicObject(d, &record), index);
    ASSERT_EQ(PictureAlone(d, index++, 40, 60), 1);
    // Freed while the document is still open: the writer must have taken the pixels by now, since
    // `record` points into this bitmap.
    ImgFreeBitmap(&b);
  }
  ImgBitmap b;
  ASSERT_EQ(ImgLoadPage(jpg.c_str(), &b, 24, kImgOrderBgr, nullptr), kImgSuccess);
  const KVXWRIT_Picture record = RecordOf(b);
  // 120 x 160 becomes 48 x 64, a factor of 2.5 both ways, so the shape is kept.
  ASSERT_EQ(KVXWRIT_RegistGraphicObjectResize(d, &record, 48, 64), index);
  ASSERT_EQ(PictureAlone(d, index, 48, 64), 1);
  ImgFreeBitmap(&b);
  ASSERT_EQ(KVXWRIT_EndDoc(d), 1);

  EXPECT_EQ(Checking_Virus(0, out.c_str()), 1);
  EditHandle* handle = Load_KVX4Edit(out.c_str());
  ASSERT_NE(handle, nullptr);
  Free_KVX4Edit(handle);

  const kvx::EditDocument doc = Load(out);
  EXPECT_EQ(doc.version, 24);
  EXPECT_EQ(doc.dpi, 180u);
  EXPECT_EQ(doc.copy_paste, 1);
  EXPECT_EQ(doc.html_export, 1);
  EXPECT_EQ(doc.reserved, 2);
  EXPECT_EQ(doc.writing_direction, 1);
  EXPECT_EQ(kvx::FieldText(doc.source_name), "bound");
  ASSERT_EQ(doc.pages.size(), 3u);
  ASSERT_EQ(doc.objects.size(), 3u);
  const std::array<std::pair<uint16_t, uint16_t>, 3> sizes = {{{40, 60}, {40, 60}, {48, 64}}};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const kvx::EditPage& page = doc.pages[i];
    EXPECT_EQ(page.width, sizes[i].first);
    EXPECT_EQ(page.height, sizes[i].second);
    EXPECT_EQ(page.picture_dpi, 72);
    // First and last object of the page, both included, so equal ends mean one object.
    EXPECT_EQ(page.objects, (kvx::ObjectRange{static_cast<int32_t>(i), static_cast<int32_t>(i)}));
    ASSERT_EQ(page.placements.size(), 1u);
    EXPECT_EQ(page.placements[0], (kvx::ObjectPlacement{i, i, 0, 0, 0, 0}));
    EXPECT_EQ(doc.objects[i].width, sizes[i].first);
    EXPECT_EQ(doc.objects[i].height, sizes[i].second);
  }
  EXPECT_TRUE(PictureMatches(doc.objects[0], landscape, 0, 0, 10));
  EXPECT_TRUE(PictureMatches(doc.objects[1], landscape, 40, 0, 10));
  // The scaled portrait: the picture sampled at 2.5 source pixels a pixel,
  // away from the edges where the filter leans to one side.
  TestPicture sampled{48, 64, {}};
  // The centre of output pixel x lies at 2.5 * (x + 0.5) in the source, in whole numbers (2x + 1)
  // * 5 / 4: x = 10 gives 105 / 4 = 26. The largest results are 118 across and 158 down, so the
  // limits 119 and 159 are not reached.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 48; ++x)
      sampled.pixels.push_back(
          portrait.at(std::min(119, (2 * x + 1) * 5 / 4), std::min(159, (2 * y + 1) * 5 / 4)));
  const kvx::ImageObject& scaled = doc.objects[2];
  std::vector<uint8_t> bgr;
  uint32_t w = 0, h = 0, stride = 0;
  ASSERT_TRUE(kvx::Decode_Jpeg_Memory(scaled.data.data(), scaled.data.size(), bgr, w, h, stride));
  // Leaves out a border of 4 pixels on every side. Only red is compared: offset 2 in the decoded
  // pixel, index 0 in the picture.
  for (uint32_t y = 4; y < h - 4; ++y)
    for (uint32_t x = 4; x < w - 4; ++x)
      ASSERT_NEAR(bgr[y * stride + x * 3 + 2], sampled.at(x, y)[0], 12) << x << ", " << y;
}

// Objects are numbered by their first placement and defined once; objects
// never placed are not stored.
TEST_F(Pagewright, ObjectsAreNumberedWhereTheyAreFirstPlaced) {
  const std::string out = dir_.file("reuse.kvx");
  KVXWRIT_Document* d = KVXWRIT_StartDoc("", out.c_str(), 1, 0, 2, 300, nullptr);
  ASSERT_NE(d, nullptr);
  Rows a(SmoothPicture(10, 10)), b(SmoothPicture(20, 10)), unused(SmoothPicture(5, 5));
  ASSERT_EQ(KVXWRIT_RegistGraphicObject(d, &a.record), 0);
  ASSERT_EQ(KVXWRIT_RegistGraphicObject(d, &b.record), 1);
  ASSERT_EQ(KVXWRIT_RegistGraphicObject(d, &unused.record), 2);
  // Object 1 is placed before object 0, so in the file b becomes object 0 and a becomes object 1.
  ASSERT_EQ(PictureAlone(d, 1, 20, 10), 1);
  KVXWRIT_Page* page = KVXWRIT_StartPage(d, 30, 10, 72);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(KVXWRIT_InputImage(page, 0, 0, 10, 10, 0), 1);
  ASSERT_EQ(KVXWRIT_InputImage(page, 10, 0, 20, 10, 1), 1);
  ASSERT_EQ(KVXWRIT_EndPage(d, page), 1);
  ASSERT_EQ(KVXWRIT_EndDoc(d), 1);
  EXPECT_EQ(Checking_Virus(0, out.c_str()), 1);

  const kvx::EditDocument doc = Load(out);
  EXPECT_EQ(doc.version, 25);
  EXPECT_EQ(doc.writing_direction, 2);
  EXPECT_EQ(doc.copy_paste, 0);
  EXPECT_EQ(kvx::FieldText(doc.source_name), "");
  ASSERT_EQ(doc.objects.size(), 2u);
  EXPECT_EQ(doc.objects[0].width, 20);  // b, first placed on page 1
  EXPECT_EQ(doc.objects[1].width, 10);  // a
  ASSERT_EQ(doc.pages.size(), 2u);
  EXPECT_EQ(doc.pages[0].objects, (kvx::ObjectRange{0, 0}));
  // The range covers the objects first placed on the page. Page 2 also shows object 0, but that
  // one belongs to page 1's range.
  EXPECT_EQ(doc.pages[1].objects, (kvx::ObjectRange{1, 1}));
  // 10 pixels at 72 dpi are 41 at the document's 300.
  const std::vector<kvx::ObjectPlacement> want = {{1, 1, 0, 0, 0, 0}, {0, 0, 41, 0, 41, 0}};
  // Placements keep the order of the InputImage calls: a, then b. The exact offset is 10 * 300 /
  // 72 = 41.67, and the fraction is dropped.
  EXPECT_EQ(doc.pages[1].placements, want);
}

TEST_F(Pagewright, RefusesWhatItCannotStore) {
  const std::string out = dir_.file("refused.kvx");
  const std::string nowhere = dir_.file("no/such/folder/x.kvx");
  struct Start {
    const char* path;
    int32_t kind, quality, direction, resolution;
  };
  // Each row has one bad argument: no path, an empty path, kind 2, quality 4 or -1, direction 0,
  // resolution 200, or a folder that does not exist. Qualities 0 to 3 are all accepted somewhere
  // in these tests.
  const Start bad[] = {{nullptr, 1, 1, 1, 180},      {"", 1, 1, 1, 180},
                       {out.c_str(), 2, 1, 1, 180},  {out.c_str(), 1, 4, 1, 180},
                       {out.c_str(), 1, -1, 1, 180}, {out.c_str(), 1, 1, 0, 180},
                       {out.c_str(), 1, 1, 1, 200},  {nowhere.c_str(), 1, 1, 1, 180}};
  for (const Start& s : bad)
    EXPECT_EQ(KVXWRIT_StartDoc("x", s.path, s.kind, s.quality, s.direction, s.resolution, nullptr),
              nullptr)
        << (s.path ? s.path : "null") << " " << s.kind << s.quality << s.direction;

  KVXWRIT_Document* d = KVXWRIT_StartDoc("x", out.c_str(), 1, 2, 1, 180, nullptr);
  ASSERT_NE(d, nullptr);
  Rows ok(SmoothPicture(8, 8)), grey(SmoothPicture(8, 8), 8), short_rows(SmoothPicture(8, 8));
  // A row of 8 pixels needs 24 bytes, so 20 cannot hold it.
  short_rows.record.bytes_per_line = 20;
  KVXWRIT_Picture no_rows = ok.record;
  no_rows.rows = nullptr;
  KVXWRIT_Picture huge = ok.record;
  // Sizes are read back as 16-bit numbers, which end at 65535. The record still points at rows 8
  // pixels wide, so it has to be refused before any row is read at the claimed width.
  huge.width = 70000;
  for (const KVXWRIT_Picture* p : std::initializer_list<const KVXWRIT_Picture*>{
           &grey.record, &short_rows.record, &no_rows, &huge, nullptr})
    EXPECT_EQ(KVXWRIT_RegistGraphicObject(d, p), -1);
  EXPECT_EQ(KVXWRIT_RegistGraphicObjectResize(d, &ok.record, 0, 8), -1);
  EXPECT_EQ(KVXWRIT_RegistGraphicObjectResize(d, &ok.record, 70000, 8), -1);
  // Refused pictures use up no number, so the first accepted one is still 0.
  ASSERT_EQ(KVXWRIT_RegistGraphicObject(d, &ok.record), 0);

  // The last argument is the page's dpi; 0 and 256 lie just outside 1 to 255.
  EXPECT_EQ(KVXWRIT_StartPage(d, 8, 8, 0), nullptr);
  EXPECT_EQ(KVXWRIT_StartPage(d, 8, 8, 256), nullptr);
  EXPECT_EQ(KVXWRIT_StartPage(d, 0, 8, 72), nullptr);
  KVXWRIT_Page* page = KVXWRIT_StartPage(d, 8, 8, 72);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(KVXWRIT_StartPage(d, 8, 8, 72), nullptr);  // one page at a time
  // In turn: an object that was not registered, a width of 4 for an object 8 wide, a position left
  // of the page, and no page.
  EXPECT_EQ(KVXWRIT_InputImage(page, 0, 0, 8, 8, 1), -1);
  EXPECT_EQ(KVXWRIT_InputImage(page, 0, 0, 4, 8, 0), -1);
  EXPECT_EQ(KVXWRIT_InputImage(page, -1, 0, 8, 8, 0), -1);
  EXPECT_EQ(KVXWRIT_InputImage(nullptr, 0, 0, 8, 8, 0), -1);
  EXPECT_EQ(KVXWRIT_EndPage(d, nullptr), -1);
  EXPECT_EQ(KVXWRIT_EndPage(nullptr, page), -1);
  // A page left open is dropped: with no page ended nothing is written, and
  // a file already at the path stays.
  testsupport::WriteFile(out, {1, 2, 3});
  EXPECT_EQ(KVXWRIT_EndDoc(d), 0);
  EXPECT_EQ(testsupport::ReadFile(out), (std::vector<uint8_t>{1, 2, 3}));
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename(), "refused.kvx");  // no temporary file left
    ++files;
  }
  EXPECT_EQ(files, 1u);
  // An ended document can still be passed in: ending it again gives 0 and registering gives -1.
  EXPECT_EQ(KVXWRIT_EndDoc(d), 0);  // already ended
  EXPECT_EQ(KVXWRIT_RegistGraphicObject(d, &ok.record), -1);
}

// A failure partway keeps the pages made before it.
TEST_F(Pagewright, PagesEndedBeforeAFailureAreWritten) {
  const std::string out = dir_.file("partial.kvx");
  KVXWRIT_Document* d = KVXWRIT_StartDoc("partial", out.c_str(), 1, 3, 1, 180, nullptr);
  ASSERT_NE(d, nullptr);
  Rows first(SmoothPicture(30, 40));
  ASSERT_EQ(KVXWRIT_RegistGraphicObject(d, &first.record), 0);
  ASSERT_EQ(PictureAlone(d, 0, 30, 40), 1);
  KVXWRIT_Page* page = KVXWRIT_StartPage(d, 30, 40, 72);
  ASSERT_NE(page, nullptr);
  // Object 7 was not registered. The second page stays open and is dropped at the end, yet EndDoc
  // returns 1 because one page was ended before.
  ASSERT_EQ(KVXWRIT_InputImage(page, 0, 0, 30, 40, 7), -1);
  ASSERT_EQ(KVXWRIT_EndDoc(d), 1);

  EXPECT_EQ(Checking_Virus(0, out.c_str()), 1);
  const kvx::EditDocument doc = Load(out);
  ASSERT_EQ(doc.pages.size(), 1u);
  ASSERT_EQ(doc.objects.size(), 1u);
  // Written at quality 3, with 24 levels of difference allowed; the first test writes at quality 1
  // and allows 10.
  EXPECT_TRUE(PictureMatches(doc.objects[0], SmoothPicture(30, 40), 0, 0, 24));
}

}  // namespace
