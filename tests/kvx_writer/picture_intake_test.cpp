// Pictures into documents: a multi-page TIFF file through a spool folder,
// single TIFF and JPEG pictures with hidden text and a table of contents.
#include "kvx/writer/picture_intake.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <random>
#include <tuple>

#include "kvx/util/jpeg.h"
#include "kvx/writer/spool_state.h"
#include "platform/ui/ui.h"
#include "spool/spool_files.h"
#include "tests/kvx_writer/spool_fixture.h"

using namespace testsupport;
using kvx::HiddenTextEntry;

namespace {

// A 1-bit page, white is zero: a black box on white.
struct BitPage {
  uint32_t width, height;
  // Both corners belong to the box: {64, 40, 8, 8, 23, 15} gives 16 by 8 black pixels.
  uint32_t x1, y1, x2, y2;
  // Any value but 1 makes WriteTiff write an 8-bit RGB page of zero bytes and ignore the box. The
  // row buffer is sized for three samples, so 3 is the other value to use.
  uint16_t samples = 1;
  bool black(uint32_t x, uint32_t y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

// Writes one TIFF directory per entry, in order. ASSERT_ macros need a void function, and a
// failing one leaves only this helper: the test is marked failed but its body goes on.
void WriteTiff(const std::string& path, const std::vector<BitPage>& pages) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (const BitPage& p : pages) {
    const bool bits = p.samples == 1;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits ? 1 : 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, bits ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    for (uint32_t y = 0; y < p.height; ++y) {
      // Bit rows are rounded up to whole bytes. Zero bytes are white on a bit page, so only the
      // box has to be drawn.
      std::vector<uint8_t> row(bits ? (p.width + 7) / 8 : p.width * 3ull, 0);
      // The leftmost pixel is the highest bit: x = 9 sets 0x40 in byte 1. For RGB pages the
      // condition is false at once and the row stays zero.
      for (uint32_t x = 0; bits && x < p.width; ++x)
        if (p.black(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    }
    // Closes the current page. Without it the next round's fields and scanlines would go to the
    // same directory instead of starting a new page.
    ASSERT_TRUE(TIFFWriteDirectory(t));
  }
  TIFFClose(t);
}

void WriteJpeg(const std::string& path, uint32_t w, uint32_t h) {
  Canvas c(w, h);
  c.Photo(0, 0, w - 1, h - 1);
  ASSERT_EQ(kvx::Save_Jpeg_File(path.c_str(), 90, c.rgb.data(), w, h), 1);
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

struct Message {
  intptr_t window;
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
  // Lets a test compare the whole list of sent messages at once, so a missing, extra or changed
  // message fails alike.
  bool operator==(const Message&) const = default;
};

// Catches the window messages of the intake in sent_ instead of letting them go to a window, so
// tests may pass made-up window numbers such as 77.
class PictureTest : public SpoolTest {
 protected:
  void SetUp() override {
    SpoolTest::SetUp();
    // The sender holds a pointer to this fixture, so it has to be taken away again before the
    // fixture is destroyed.
    kvx::SetWindowMessageSender([this](intptr_t w, uint32_t m, uintptr_t wp, intptr_t lp) {
      sent_.push_back({w, m, wp, lp});
    });
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the sender goes first, and later tests get the real
    // window road back.
    kvx::SetWindowMessageSender(nullptr);
    SpoolTest::TearDown();
  }
  std::vector<Message> sent_;
};

// Without a test sender the messages reach a real window of the caller's
// thread through the window system.
int g_page_messages = 0;
// A window procedure is a plain function with no place for state of its own, hence the global
// counter. Messages other than the page message get the default handling, which creating and
// destroying the window relies on.
platform::ui::LResult CountPages(platform::ui::Hwnd h, uint32_t msg, platform::ui::WParam wp,
                                 platform::ui::LParam lp) {
  if (msg == kvx::kPageFileWrittenMessage) {
    ++g_page_messages;
    return 0;
  }
  return platform::ui::DefWindowProc(h, msg, wp, lp);
}

TEST_F(SpoolTest, PageMessagesReachTheCallersWindow) {
  ASSERT_TRUE(platform::ui::RegisterClass({u"PageCounter", CountPages, 0, -1}));
  platform::ui::Hwnd w = platform::ui::CreateWindowEx(0, u"PageCounter", u"", 0, 0, 0, 10, 10,
                                                      nullptr, 0);
  ASSERT_NE(w, nullptr);
  SpoolFolder f;
  const std::string tiff = f.root().file("scan.tif");
  WriteTiff(tiff, {{16, 8, 0, 0, 3, 3}, {16, 8, 1, 1, 4, 4}});
  // The counter outlives a test run, so it starts from zero here for repeated runs.
  g_page_messages = 0;
  ASSERT_EQ(Make_Spool_Folder(reinterpret_cast<intptr_t>(w), f.path().c_str(), tiff.c_str()), 2);
  // No message loop runs in this test. The count can be 2 at this point only if the window
  // procedure was called before Make_Spool_Folder returned; messages merely left in a queue would
  // not be counted.
  EXPECT_EQ(g_page_messages, 2);
  platform::ui::DestroyWindow(w);
}

TEST_F(PictureTest, MultiPageTiffBecomesASpoolFolder) {
  SpoolFolder f;
  const std::string tiff = f.root().file("scan.tif");
  // The sizes differ from page to page, so swapped pages would show. The second box is a single
  // black row over the full width, and the third page is wider than it is high by more than
  // double.
  const std::vector<BitPage> pages = {
      {64, 40, 8, 8, 23, 15}, {48, 40, 0, 0, 47, 0}, {72, 30, 30, 10, 40, 20}};
  WriteTiff(tiff, pages);
  ASSERT_EQ(Make_Spool_Folder(77, f.path().c_str(), tiff.c_str()), 3);
  // One message for each page, all alike: the page number is not in the parameters, so a receiver
  // has to count.
  EXPECT_EQ(sent_, std::vector<Message>(3, Message{77, 0x40F, 0, 0}));
  // The file holds the path of the TIFF as passed, byte for byte, with no line end or terminating
  // zero.
  EXPECT_EQ(ReadFile(f.file("name.txt")), std::vector<uint8_t>(tiff.begin(), tiff.end()));
  for (int p = 0; p < 3; ++p) {
    spool::GraRaster r;
    ASSERT_TRUE(spool::ReadGraPageFile(f.file(spool::PageFileName(p, "gra")), r));
    const BitPage& want = pages[p];
    ASSERT_EQ(std::tie(r.width, r.rows), std::tie(want.width, want.height));
    // Rows are found through bytes_per_row, not width * 3, because a row may be longer than its
    // pixels. Only the first of the three colour bytes is compared. On page 0, (8, 8) must be 0
    // and (7, 8) must be 255.
    for (uint32_t y = 0; y < r.rows; ++y)
      for (uint32_t x = 0; x < r.width; ++x)
        ASSERT_EQ(r.pixels[y * r.bytes_per_row + x * 3], want.black(x, y) ? 0 : 255) << p;
  }

  // The converter's picture road: quality 5, the reserved byte 2.
  ConvertPages(f, 3, 1, 5);
  WriteArgs w;
  w.destination = f.root().file("scan.kvx");
  w.reserved = 2;
  ASSERT_EQ(w.Write(), 1);
  ReadBack r = Read(w.destination);
  EXPECT_EQ(r.integrity, 1);
  ASSERT_EQ(r.layout.page_count(), 3u);
  // Integer division drops the fraction: 72 * 72 / 180 is 28, not 28.8, and 30 * 72 / 180 is 12.
  EXPECT_EQ(r.layout.head.page_sizes[2], (kvx::PageSize{72 * 72 / 180, 30 * 72 / 180}));
  EXPECT_EQ(r.layout.sections.flags[kvx::FlagBlock::kReserved], 2);
  ASSERT_TRUE(r.edit);
  for (const kvx::EditPage& page : r.edit->doc.pages) EXPECT_EQ(page.placements.size(), 1u);

  // Window 0 hears nothing.
  sent_.clear();
  // Without a window only the messages fall away; the page count still comes back as 3. Emptying
  // sent_ first is what ties the next check to this call alone.
  EXPECT_EQ(Make_Spool_Folder(0, f.path().c_str(), tiff.c_str()), 3);
  EXPECT_TRUE(sent_.empty());
}

// A grey page: one byte or nibble a pixel, each column its own level.
struct GreyRamp {
  uint16_t bits;  // 4 or 8
  uint16_t photometric;
  uint32_t width, height;
  // Spreads the columns over the whole range of levels. With 8 bits and a width of 64, column 1
  // stores 4 and column 63 stores 255. The width must be at least 2, or this divides by zero.
  uint8_t stored(uint32_t x) const {
    return static_cast<uint8_t>(x * ((1u << bits) - 1) / (width - 1));
  }
  // The grey the page shows: full ink is black.
  uint8_t grey(uint32_t x) const {
    // Turns the stored level into 0 to 255. On a 4-bit page where white is zero, column 3 stores
    // 3, which leaves 12 of 15 levels of light: 12 * 255 / 15 = 204.
    const uint32_t full = (1u << bits) - 1, v = stored(x);
    return static_cast<uint8_t>((photometric == PHOTOMETRIC_MINISBLACK ? v : full - v) * 255 /
                                full);
  }
};

void WriteGreyTiff(const std::string& path, const std::vector<GreyRamp>& pages) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (const GreyRamp& p : pages) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    // All rows of a page are equal, so one is built and written height times. Sixteen 4-bit pixels
    // take 8 bytes.
    std::vector<uint8_t> row((p.width * p.bits + 7) / 8);
    for (uint32_t x = 0; x < p.width; ++x) {
      // Two 4-bit pixels share a byte, the left one in the high half: column 2 goes to the upper
      // nibble of byte 1 and column 3 to the lower. The OR keeps the neighbour's half.
      if (p.bits == 8)
        row[x] = p.stored(x);
      else
        row[x / 2] |= static_cast<uint8_t>(p.stored(x) << (x % 2 ? 0 : 4));
    }
    for (uint32_t y = 0; y < p.height; ++y) ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    ASSERT_TRUE(TIFFWriteDirectory(t));
  }
  TIFFClose(t);
}

TEST_F(PictureTest, GreyTiffPagesKeepTheirLevels) {
  SpoolFolder f;
  const std::string tiff = f.root().file("ramp.tif");
  // A 64-level ramp, black to white, and a 16-level one, white is zero.
  const std::vector<GreyRamp> ramps = {{8, PHOTOMETRIC_MINISBLACK, 64, 48},
                                       {4, PHOTOMETRIC_MINISWHITE, 16, 48}};
  WriteGreyTiff(tiff, ramps);
  ASSERT_EQ(Make_Spool_Folder(1, f.path().c_str(), tiff.c_str()), 2);
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    const GreyRamp& ramp = ramps[p];
    spool::GraRaster r;
    ASSERT_TRUE(spool::ReadGraPageFile(f.file(spool::PageFileName(p, "gra")), r));
    ASSERT_EQ(r.width, ramp.width);
    // The spool file must match exactly, in all three colour bytes; the loss of JPEG comes only
    // with the later conversion and is allowed for further down.
    for (uint32_t y = 0; y < r.rows; ++y)
      for (uint32_t x = 0; x < r.width; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(r.pixels[y * r.bytes_per_row + x * 3 + c], ramp.grey(x)) << x << "," << y;
  }

  // Written at the picture quality, the ramps stay ramps: pictures whose
  // middle columns are neither black nor white. So does the first page taken
  // as a single picture.
  auto expect_ramps = [&](const std::string& path, size_t pages) {
    // Takes the written file apart again. The pages must match the first entries of ramps, which
    // is why the same check serves both the two-page and the one-page document.
    ReadBack back = Read(path);
    ASSERT_TRUE(back.edit);
    const kvx::EditDocument& doc = back.edit->doc;
    ASSERT_EQ(doc.pages.size(), pages);
    for (size_t p = 0; p < pages; ++p) {
      SCOPED_TRACE(p);
      const GreyRamp& ramp = ramps[p];
      ASSERT_EQ(doc.pages[p].placements.size(), 1u);
      // A placement names its object by index. at() throws for an index that does not exist, so a
      // bad reference fails the test instead of reading outside the list.
      const kvx::ImageObject& o = doc.objects.at(doc.pages[p].placements[0].object);
      // The data is decoded as JPEG next, which makes sense only for a picture object, so the type
      // is settled first.
      ASSERT_EQ(o.type, kvx::kObjectPicture);
      std::vector<uint8_t> bgr;
      uint32_t width = 0, height = 0, stride = 0;
      ASSERT_TRUE(
          kvx::Decode_Jpeg_Memory(o.data.data(), o.data.size(), bgr, width, height, stride));
      const uint8_t* row = bgr.data() + static_cast<size_t>(height / 2) * stride;
      // The ramps run in opposite directions: the first goes from 0 to 255, the second from 255 to
      // 0. A swapped photometric would miss by the whole range, far beyond the 40 levels granted
      // to lossy compression.
      EXPECT_NEAR(row[0], ramp.grey(0), 40);
      EXPECT_NEAR(row[(width - 1) * 3], ramp.grey(ramp.width - 1), 40);
      uint32_t middle = 0;
      // Adds one for each column between the two limits. An even ramp has about two thirds of its
      // columns there (174 of 255 levels), while a picture reduced to black and white has next to
      // none, so half the width separates the two.
      for (uint32_t x = 0; x < width; ++x) middle += row[x * 3] > 40 && row[x * 3] < 215;
      EXPECT_GE(middle, width / 2);
    }
  };
  ConvertPages(f, 2, 1, 5);
  WriteArgs w;
  w.destination = f.root().file("ramp.kvx");
  ASSERT_EQ(w.Write(), 1);
  expect_ramps(w.destination, 2);

  // Index 0 starts a new document: the two pages converted before must be gone, as the read-back
  // expects exactly one. Of the two TIFF pages only the first is taken.
  ASSERT_EQ(Convert_Hidden_Text_Tif(tiff.c_str(), nullptr, nullptr, 0, 1), 1);
  w.destination = f.root().file("single.kvx");
  ASSERT_EQ(w.Write(), 1);
  expect_ramps(w.destination, 1);
}

TEST_F(PictureTest, TiffIntakeStopsAtTheFirstFailure) {
  SpoolFolder f;
  EXPECT_EQ(Make_Spool_Folder(1, f.path().c_str(), f.root().file("none.tif").c_str()), 0);
  // A TIFF that cannot be opened leaves no trace in the folder, not even the name file.
  EXPECT_FALSE(Exists(f.file("name.txt")));
  EXPECT_EQ(Make_Spool_Folder(1, nullptr, f.root().file("none.tif").c_str()), 0);

  // A colour page the TIFF reader does not take ends the intake; the page
  // before it stays.
  const std::string tiff = f.root().file("mixed.tif");
  // The trailing 3 is the sample count, which makes the second page RGB; the first is an ordinary
  // bit page.
  WriteTiff(tiff, {{16, 8, 0, 0, 3, 3}, {16, 8, 0, 0, 0, 0, 3}});
  // A failure on a later page returns 0, not the number of pages done. That one page was finished
  // can be seen only from its file and its message.
  EXPECT_EQ(Make_Spool_Folder(1, f.path().c_str(), tiff.c_str()), 0);
  EXPECT_TRUE(Exists(f.file("kvx0000.gra")));
  EXPECT_FALSE(Exists(f.file("kvx0001.gra")));
  EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(PictureTest, PicturesBecomePagesWithHiddenTextAndContents) {
  SpoolFolder f;
  // The upper-case ending is deliberate: the kind of picture must be found whatever the case.
  const std::string tiff = f.root().file("page.TIF"), jpeg = f.root().file("photo.jpg");
  WriteTiff(tiff, {{200, 100, 20, 20, 99, 59}});
  WriteJpeg(jpeg, 120, 90);
  const std::string hidden = f.root().file("page.txt");
  // "B" after "A" on the line, given first; "C" on the line below, given
  // before both.
  WriteText(hidden, "C,10,40,17,55;\r\nB,30,20,37,35;\r\nA,10,20,17,35;\r\n");
  const std::string toc = f.root().file("toc.xml");
  WriteText(toc,
            "<SEC1><TI>Cover</TI><IMG IMGSTART=1></SEC>\r\n"
            "<SEC2><TI>Photo</TI><IMG IMGSTART=2></SEC>\r\n</BOOK>");

  ASSERT_EQ(Convert_Hidden_Text_Tif(tiff.c_str(), hidden.c_str(), toc.c_str(), 0, 2), 1);
  // A hidden-text path that leads to no file does not refuse the picture. The page is made all the
  // same, and its list of entries is empty below.
  ASSERT_EQ(Convert_Hidden_Text_Tif(jpeg.c_str(), f.root().file("none.txt").c_str(), nullptr, 1, 2),
            1);
  WriteArgs w;
  w.destination = f.root().file("book.kvx");
  ASSERT_EQ(w.Write(), 1);

  ReadBack r = Read(w.destination);
  EXPECT_EQ(r.integrity, 1);
  const kvx::DocumentLayout& d = r.layout;
  EXPECT_EQ(d.version(), 25);
  EXPECT_EQ(d.head.picture_dpi, 300);
  // Pixels become page units at 72 / 300, rounded down: 200 x 100 gives 48 x 24, and 120 x 90
  // gives 28 x 21 from 28.8 and 21.6.
  EXPECT_EQ(d.head.page_sizes[0], (kvx::PageSize{48, 24}));
  EXPECT_EQ(d.head.page_sizes[1], (kvx::PageSize{28, 21}));
  EXPECT_EQ(d.sections.flags[kvx::FlagBlock::kBookmarks], 1);
  EXPECT_EQ(d.sections.bookmark_text, "1|Cover|1\r\n2|Photo|2\r\n");
  EXPECT_EQ(d.sections.extension[kvx::ExtensionBlock::kHiddenText], 1);
  // The text file gives two corners, both inside the box, and the document keeps a corner and a
  // size: A from 10 to 17 is 8 wide, from 20 to 35 is 16 high. The entries also come out in
  // reading order, not in the order of the file.
  EXPECT_EQ(d.sections.pages[0].hidden_text,
            (std::vector<HiddenTextEntry>{
                {'A', 10, 20, 8, 16}, {'B', 30, 20, 8, 16}, {'C', 10, 40, 8, 16}}));
  EXPECT_TRUE(d.sections.pages[1].hidden_text.empty());
  ASSERT_TRUE(r.edit);
  const kvx::EditDocument& doc = r.edit->doc;
  ASSERT_EQ(doc.pages[1].placements.size(), 1u);
  const kvx::ImageObject& photo = doc.objects[doc.pages[1].placements[0].object];
  EXPECT_EQ(photo.type, kvx::kObjectPicture);
  EXPECT_EQ(std::tie(photo.width, photo.height), std::make_tuple(uint16_t{120}, uint16_t{90}));
  ASSERT_EQ(doc.pages[0].placements.size(), 1u);
  // Coming in as a picture does not make a page a picture object: the plain black box on white is
  // stored as another type, while the photo stays a picture.
  EXPECT_NE(doc.objects[doc.pages[0].placements[0].object].type, kvx::kObjectPicture);
}

TEST_F(PictureTest, SecondFormTakesThePictureResolution) {
  SpoolFolder f;
  const std::string jpeg = f.root().file("photo.jpg");
  WriteJpeg(jpeg, 120, 90);
  // Below 1, beyond the head's 16 bits, or a picture that would scale past
  // what a JPEG picture holds (26214 x 19660 pixels, 1.5 GB).
  for (int dpi : {0, -300, 65536, 65535})
    EXPECT_EQ(Convert_Hidden_Text_Tif2(jpeg.c_str(), nullptr, nullptr, 0, 1, dpi), 0) << dpi;
  // The stored size is the picture's size times dpi / 300, rounded down: 150 gives 60 x 45 and 600
  // gives 240 x 180. For 301 the result is 120.4 x 90.3, so the size does not change.
  struct Case {
    int dpi;
    uint32_t width, height;  // of the stored picture
  };
  // Resolutions of ordinary scanners above the document's enlarge the picture.
  for (const Case& c : {Case{150, 60, 45}, Case{301, 120, 90}, Case{600, 240, 180}}) {
    SCOPED_TRACE(c.dpi);
    ASSERT_EQ(Convert_Hidden_Text_Tif2(jpeg.c_str(), nullptr, nullptr, 0, 1, c.dpi), 1);
    WriteArgs w;
    w.destination = f.root().file("photo.kvx");
    ASSERT_EQ(w.Write(), 1);
    ReadBack r = Read(w.destination);
    EXPECT_EQ(r.layout.head.picture_dpi, c.dpi);
    // The page keeps its size of 28 x 21 whatever resolution is passed; only the stored picture is
    // scaled.
    EXPECT_EQ(r.layout.head.page_sizes[0], (kvx::PageSize{120 * 72 / 300, 90 * 72 / 300}));
    // No hidden-text path: no hidden text and no extension block.
    EXPECT_EQ(r.layout.sections.flags[kvx::FlagBlock::kExtension], 0);
    ASSERT_TRUE(r.edit);
    const kvx::ImageObject& photo = r.edit->doc.objects.at(0);
    // The object goes on reporting 120 x 90. The scaled size is found only inside the JPEG data,
    // which is why that is decoded below.
    EXPECT_EQ(std::tie(photo.width, photo.height), std::make_tuple(uint16_t{120}, uint16_t{90}));
    std::vector<uint8_t> bgr;
    uint32_t width = 0, height = 0, stride = 0;
    ASSERT_TRUE(
        kvx::Decode_Jpeg_Memory(photo.data.data(), photo.data.size(), bgr, width, height, stride));
    EXPECT_EQ(std::tie(width, height), std::tie(c.width, c.height));
  }
}

TEST_F(PictureTest, PagesNeedAPictureAndAFirstPage) {
  SpoolFolder f;
  const std::string jpeg = f.root().file("photo.jpg");
  WriteJpeg(jpeg, 40, 30);
  const std::string renamed = f.root().file("photo.jpeg");
  WriteFile(renamed, ReadFile(jpeg));
  // The same bytes under another ending are refused: the path decides the kind, not the content.
  EXPECT_EQ(Convert_Hidden_Text_Tif(renamed.c_str(), nullptr, nullptr, 0, 1), 0);
  EXPECT_EQ(Convert_Hidden_Text_Tif(jpeg.c_str(), nullptr, nullptr, 1, 2), 0);  // no page 0 yet
  const std::string broken = f.root().file("broken.jpg");
  WriteText(broken, "not a picture");
  EXPECT_EQ(Convert_Hidden_Text_Tif(broken.c_str(), nullptr, nullptr, 0, 1), 0);
  // With page 0 in place, the next refusal can only come from the index reaching the count, not
  // from a missing first page.
  ASSERT_EQ(Convert_Hidden_Text_Tif(jpeg.c_str(), nullptr, nullptr, 0, 1), 1);
  EXPECT_EQ(Convert_Hidden_Text_Tif(jpeg.c_str(), nullptr, nullptr, 1, 1), 0);  // beyond the count
}

TEST_F(PictureTest, EachPictureLandsOnItsOwnPage) {
  SpoolFolder f;
  // Pictures told apart by their widths.
  std::vector<std::string> jpegs;
  for (uint32_t w : {40, 50, 60}) {
    jpegs.push_back(f.root().file("p" + std::to_string(w) + ".jpg"));
    WriteJpeg(jpegs.back(), w, 30);
  }
  // Both forms must keep the same page order rules. The second round begins while the three pages
  // of the first are still there, so index 0 has to start afresh.
  for (bool second : {false, true}) {
    SCOPED_TRACE(second);
    auto add = [&](int picture, int index) {
      const char* path = jpegs[picture].c_str();
      return second ? Convert_Hidden_Text_Tif2(path, nullptr, nullptr, index, 3, 300)
                    : Convert_Hidden_Text_Tif(path, nullptr, nullptr, index, 3);
    };
    ASSERT_EQ(add(0, 0), 1);
    EXPECT_EQ(add(2, 2), 0);  // ahead of the next page
    // A refused call must change nothing: page 1 is still the next one after the attempt at page
    // 2.
    ASSERT_EQ(add(1, 1), 1);
    EXPECT_EQ(add(1, 1), 0);  // repeated
    EXPECT_EQ(add(0, -1), 0);
    ASSERT_EQ(add(2, 2), 1);
    WriteArgs w;
    w.destination = f.root().file("pictures.kvx");
    ASSERT_EQ(w.Write(), 1);
    ReadBack r = Read(w.destination);
    ASSERT_TRUE(r.edit);
    const kvx::EditDocument& doc = r.edit->doc;
    ASSERT_EQ(doc.pages.size(), 3u);
    for (size_t p = 0; p < 3; ++p) {
      ASSERT_EQ(doc.pages[p].placements.size(), 1u) << p;
      // The heights are all 30, so the width alone names the picture: 40, 50 and 60 on pages 0, 1
      // and 2.
      EXPECT_EQ(doc.objects.at(doc.pages[p].placements[0].object).width, 40 + 10 * p) << p;
    }
  }
}

TEST(PictureKind, FromThePath) {
  // The result is 1 for TIFF, 2 for JPEG and 0 for anything else. Only the ending counts, so
  // "tif.doc" is refused, and a name must stand before it, so ".tif" is too. The long form is
  // known for TIFF but not for JPEG.
  const std::pair<const char*, int> cases[] = {{"a.tif", 1}, {"scan.TIFF", 1}, {"x.jpg", 2},
                                               {"X.JPG", 2}, {"x.jpeg", 0},    {".tif", 0},
                                               {"x.png", 0}, {"tif.doc", 0}};
  for (const auto& [path, kind] : cases) EXPECT_EQ(kvx::Get_PictureKind(path), kind) << path;
}

TEST(HiddenText, RecordsAreReadAsWritten) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<HiddenTextEntry> entries;
  };
  // Sizes are last minus first plus one, so 1 to 3 is 3 wide. A record without its fourth number
  // is dropped. Digits are not checked: "1a" is 1 * 10 + ('a' - '0') = 59. The width from 59 to 0
  // is then -58, which wraps to 0xFFC6 in 16 bits.
  const Case cases[] = {
      {"one record", "A,10,20,17,35;\r\n", {{'A', 10, 20, 8, 16}}},
      {"any separator, blanks between",
       "x 1,2,3,4;  \r\n\ty:5,6,7,8;",
       {{'x', 1, 2, 3, 3}, {'y', 5, 6, 3, 3}}},
      {"cut short", "A,1,2,3,4;B,5,6", {{'A', 1, 2, 3, 3}}},
      {"other bytes count as digits", "A,1a,0,0,0;", {{'A', 59, 0, 0xFFC6, 1}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.text.begin(), c.text.end());
    EXPECT_EQ(kvx::ParseHiddenText(bytes), c.entries) << c.what;
  }
}

TEST(HiddenText, TwoByteCharactersComeFromTheCodePage) {
  // Set before the parser runs and removed right after it, so the code page does not leak into
  // other tests of the same process.
  setenv("KVX_CODEPAGE", "949", 1);
  // Both bytes form one character, U+AC00 in code page 949; the separator is looked for only after
  // them.
  const std::string text = "\xB0\xA1,5,5,9,9;";
  const auto entries = kvx::ParseHiddenText(std::vector<uint8_t>(text.begin(), text.end()));
  unsetenv("KVX_CODEPAGE");
  EXPECT_EQ(entries, (std::vector<HiddenTextEntry>{{0xAC00, 5, 5, 5, 5}}));
}

TEST(HiddenText, SortedIntoReadingOrder) {
  struct Case {
    const char* what;
    std::vector<HiddenTextEntry> given, sorted;
  };
  // c starts 2 pixels lower than a and b but overlaps them in height, so it counts as the same
  // line and x decides.
  const HiddenTextEntry a{'a', 10, 20, 8, 16}, b{'b', 30, 20, 8, 16}, c{'c', 50, 22, 8, 16};
  // Furthest left of all, yet last: its top at 40 lies below the bottom of a at 35.
  const HiddenTextEntry below{'d', 5, 40, 8, 16};
  const Case cases[] = {
      {"right to left on a line", {c, b, a}, {a, b, c}},
      {"a lower line first", {below, b, a}, {a, b, below}},
      {"already in order", {a, b, c, below}, {a, b, c, below}},
  };
  for (const Case& k : cases) {
    std::vector<HiddenTextEntry> e = k.given;
    kvx::SortHiddenText(e);
    EXPECT_EQ(e, k.sorted) << k.what;
  }
}

// The exchange sort over every pair, as written for the hidden text.
void ExchangeSort(std::vector<HiddenTextEntry>& e) {
  // This is no strict order, since overlapping boxes can form a ring. With heights of 11, (30, 0)
  // goes before (10, 16), that before (20, 8), and that before (30, 0) again. The result therefore
  // depends on the sequence of exchanges, and a library sort could not stand in for it.
  auto comes_first = [](const HiddenTextEntry& i, const HiddenTextEntry& j) {
    // Worked out in int: a height near 65535 does not wrap round, and a height of 0 puts the
    // bottom one above the top.
    const int i_bottom = i.y + i.height - 1, j_bottom = j.y + j.height - 1;
    return i.y <= j_bottom && (i.x <= j.x || i_bottom <= j.y);
  };
  // Slot i is compared with each later slot, and after an exchange the newcomer goes on against
  // the rest. It is not held against the slots already passed, which is part of the order to be
  // kept.
  for (size_t i = 0; i < e.size(); ++i)
    for (size_t j = i + 1; j < e.size(); ++j)
      if (!comes_first(e[i], e[j])) std::swap(e[i], e[j]);
}

TEST(HiddenText, KeepsTheExchangeSortsOrderExactly) {
  // Boxes crowded into small areas: overlaps, equal corners, whole duplicates
  // with other codes, heights of 0 and near 65535; with the quick way alone,
  // with the exchanges alone and switching between them.
  std::mt19937 rng(13);
  for (int set = 0; set < 3000; ++set) {
    const int n = static_cast<int>(rng() % 70);
    const uint32_t span = 1 + rng() % 40, tall = 1 + rng() % 14;
    std::vector<HiddenTextEntry> given(n);
    for (int i = 0; i < n; ++i) {
      HiddenTextEntry& e = given[i];
      // The test for i > 0 also keeps the modulo below from dividing by zero.
      if (i > 0 && rng() % 8 == 0) {
        e = given[rng() % i];  // the same box as an earlier entry
      } else {
        e.x = static_cast<uint16_t>(rng() % span);
        e.y = static_cast<uint16_t>(rng() % span);
        e.width = static_cast<uint16_t>(1 + rng() % 9);
        const uint32_t odd = rng() % 16;
        e.height = static_cast<uint16_t>(odd == 0   ? 0
                                         : odd == 1 ? 0xFFFF - rng() % 3
                                                    : rng() % tall);
      }
      // Set after the copy, so that even equal boxes carry different codes and a change in their
      // order shows.
      e.code = static_cast<uint16_t>(i);
    }
    std::vector<HiddenTextEntry> want = given;
    ExchangeSort(want);
    for (uint64_t limit : {~uint64_t{0}, uint64_t{0}, uint64_t{rng() % 400}}) {
      std::vector<HiddenTextEntry> got = given;
      kvx::SortHiddenText(got, limit);
      ASSERT_EQ(got, want) << "set " << set << ", limit " << limit;
    }
  }
  // Lines of a page in several orders, with the default bound.
  for (int order = 0; order < 4; ++order) {
    std::vector<HiddenTextEntry> given;
    for (int line = 0; line < 30; ++line)
      for (int k = 0; k < 40; ++k) {
        // Bit 0 of order turns the lines round and bit 1 the columns, so the four rounds run from
        // sorted to fully reversed.
        const int l = order & 1 ? 29 - line : line, c = order & 2 ? 39 - k : k;
        // Tops vary by up to 2 pixels and heights from 12 to 15. The lowest bottom on line l is 20
        // * l + 26 and the next line starts at 20 * l + 30 or later, so lines never overlap.
        given.push_back({static_cast<uint16_t>(given.size()), static_cast<uint16_t>(10 + c * 9),
                         static_cast<uint16_t>(10 + l * 20 + c % 3), 8,
                         static_cast<uint16_t>(12 + c % 4)});
      }
    std::vector<HiddenTextEntry> want = given, got = given;
    ExchangeSort(want);
    kvx::SortHiddenText(got);
    EXPECT_EQ(got, want) << order;
  }
}

TEST(TocMarkup, SectionsBecomeLines) {
  struct Case {
    const char* what;
    std::string markup, lines;
  };
  // Each section becomes level, title and start page with bars between. A missing start page
  // leaves its field empty but keeps the line, while a title that is never closed drops the
  // section. Of an eleven-digit page number the first nine characters are taken.
  const Case cases[] = {
      {"level, title, start page", "<SEC1><TI>Intro</TI> IMGSTART=12>....", "1|Intro|12\r\n"},
      {"levels above 5 are 5", "<SEC7><TI>Deep</TI> IMGSTART=3>.......", "5|Deep|3\r\n"},
      {"no start page", "<SEC2><TI>Title</TI></SEC>..........", "2|Title|\r\n"},
      {"at most nine characters", "<SEC1><TI>T</TI>IMGSTART=12345678901>", "1|T|123456789\r\n"},
      {"no closing title mark", "<SEC1><TI>Open ......... IMGSTART=1", ""},
      {"two sections", "<SEC1><TI>A</TI>IMGSTART=1<SEC2><TI>B</TI>IMGSTART=4..........",
       "1|A|1\r\n2|B|4\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(kvx::TocLinesFromMarkup(c.markup), c.lines) << c.what;
}

TEST_F(SpoolTest, TocMarkupThatCannotBeReadLeavesNoContents) {
  EXPECT_EQ(kvx::Parse_TocMarkup("/no/such/toc.xml"), 0);
  // A file that cannot be read must not leave the writer believing it has contents to store.
  EXPECT_FALSE(kvx::SpoolWriter().toc_present);
}

}  // namespace
