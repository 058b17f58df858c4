// Dexmo's picture road with a stand-in main dialog: single pictures and TIFF
// files into the spool folder (by the road itself or through
// Make_Spool_Folder), halved large pages, the document at the picture
// quality, and the reported failures.
#include "dexmo/picture_intake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "dexmo/res/resource_ids.h"
#include "kvx.h"
#include "kvx/format/edit_document.h"
#include "platform/base/text.h"
#include "platform/imaging/imaging.h"
#include "spool/spool_files.h"
#include "tests/dexmo/dexmo_fixture.h"
#include "tests/support/picture_files.h"

using namespace platform;
using namespace platform::ui;
using namespace dexmo;
using namespace dexmotest;
using testsupport::TestPicture;
using testsupport::TiffKind;
using testsupport::TiffPageSpec;

namespace {

std::u16string Wide(const std::string& s) {
  return platform::ToWide(s);
}

// Compared as a whole, so a test can check the title, the text and the number of messages in one
// expectation.
struct Message {
  int title;
  std::u16string text;
  bool operator==(const Message&) const = default;
};

// The main dialog's part: its window hears the page messages, it owns the
// progress dialog and records what the road asked of it.
class FakeHost : public PlainWindow, public PictureRoadHost, public dexmo::CProgressOwner {
 public:
  // The strings are kept as given and widened at each request. The page message handler lives here
  // because the road's messages arrive at this window.
  FakeHost(std::string spool, std::string output)
      : spool_(std::move(spool)), output_(std::move(output)) {
    On(kMsgImagePageDone, [this](WParam, LParam) -> LResult {
      // The road handles the message first, so the position noted next already counts the page
      // just done.
      const LResult r = road.OnImagePageDone();
      page_messages.push_back(progress->progress_bar.position());
      return r;
    });
  }
  // The window has to exist before the dialog, which takes its handle as parent. Until this has
  // succeeded, progress is null and bar() must not be called.
  bool Open() {
    if (!Make()) return false;
    progress = std::make_unique<dexmo::CProgressDlg>(this);
    return progress->Create(hwnd());
  }

  Hwnd MainWindow() const override { return hwnd(); }
  std::u16string SpoolFolder() const override { return Wide(spool_); }
  std::u16string OutputPath() const override { return Wide(output_); }
  dexmo::CProgressDlg* ProgressDialog() const override { return progress.get(); }
  // Counts the call and then really dispatches, so messages waiting for the windows are still
  // handled while the road works.
  void PumpMessages() override {
    ++pumps;
    platform::ui::PumpMessages();
  }
  void ShowMessage(int title_id, const std::u16string& text) override {
    messages.push_back({title_id, text});
  }
  void FailureCleanup() override { ++failures; }
  void SuccessCleanup() override { ++successes; }
  Hwnd OwnerWindow() const override { return hwnd(); }
  void CancelConversion() override {}

  skin::CSkinProgressCtrl& bar() { return progress->progress_bar; }
  std::u16string bar_text() { return GetWindowText(bar().hwnd()); }

  // Built before progress and the path strings, which are declared after it; the road may keep the
  // reference but cannot ask the host for those during its own construction.
  PictureRoad road{*this};
  std::unique_ptr<dexmo::CProgressDlg> progress;
  std::vector<Message> messages;
  std::vector<int> page_messages;  // the bar's position after each
  int pumps = 0, failures = 0, successes = 0;

 private:
  std::string spool_, output_;
};

// Two colours, left and right, that a swap of red and blue would show,
// under a green band on top that shows the row order.
TestPicture SplitPicture(int width, int height) {
  // At 64 by 40 the green band fills rows 0 to 9; below it columns 0 to 31 are red and 32 to 63
  // blue.
  TestPicture p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.pixels.push_back(y < height / 4  ? testsupport::Rgb{40, 200, 60}
                         : x < width / 2 ? testsupport::Rgb{230, 40, 20}
                                         : testsupport::Rgb{20, 60, 220});
  return p;
}

// White with a black box in the middle.
TestPicture BoxPicture(int width, int height) {
  TestPicture p{width, height, {}};
  // At 6000 by 4000 the box covers columns 2000 to 3999 and rows 1333 to 2665; integer division
  // rounds the edges down.
  p.pixels.assign(static_cast<size_t>(width) * height, {255, 255, 255});
  for (int y = height / 3; y < height * 2 / 3; ++y)
    for (int x = width / 3; x < width * 2 / 3; ++x)
      p.pixels[static_cast<size_t>(y) * width + x] = {0, 0, 0};
  return p;
}

// The pixel of a page file.
testsupport::Rgb PixelOf(const spool::GraRaster& r, int x, int y) {
  // Rows are stepped by bytes_per_row, not by width times 3, so padded rows are read correctly
  // too.
  const uint8_t* p = r.pixels.data() + static_cast<size_t>(y) * r.bytes_per_row + x * 3;
  return {p[0], p[1], p[2]};
}

// The largest difference in a single channel, not a sum: {230, 40, 20} against {220, 50, 44} gives
// 24.
int Spread(testsupport::Rgb a, testsupport::Rgb b) {
  int d = 0;
  for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
  return d;
}

// The folder's file names, sorted.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are compared
  // with PageNames.
  std::sort(names.begin(), names.end());
  return names;
}

// The complete expected listing, so a leftover or extra file fails the comparison as well as a
// missing page. The names have to be in ascending order already, since FilesIn returns them
// sorted.
std::vector<std::string> PageNames(int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(spool::PageFileName(i, "gra"));
  names.push_back("name.txt");
  return names;
}

// Lets unique_ptr give the handle back through the library's own function, also when an ASSERT
// leaves the helper early. For a null handle unique_ptr does not call it.
struct EditFree {
  void operator()(EditHandle* h) const { Free_KVX4Edit(h); }
};

}  // namespace

class PictureIntakeTest : public DexmoTest {
 protected:
  // The base part goes first: it registers the window class that FakeHost::Open needs.
  void SetUp() override {
    DexmoTest::SetUp();
    std::filesystem::create_directory(spool_);
  }
  // A page file, read back as the spool writer reads it.
  spool::GraRaster Page(int index) {
    // A failed read is only recorded, because ASSERT cannot be used in a function that returns a
    // value; the caller still gets a raster and checks its size.
    spool::GraRaster r;
    EXPECT_TRUE(spool::ReadGraPageFile(spool_ + "/" + spool::PageFileName(index, "gra"), r));
    return r;
  }
  // The written document: its pages and the picture resolution of its head.
  void ExpectDocument(size_t pages) {
    std::unique_ptr<EditHandle, EditFree> doc(Load_KVX4Edit(output_.c_str()));
    // ASSERT leaves only this helper, not the test that called it, but it keeps the lines below
    // from using a null document.
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->doc.pages.size(), pages);
    EXPECT_EQ(doc->doc.loaded_picture_dpi, 180);  // the picture quality's
  }

  // Must stay above the two paths, since members are initialised in the order of declaration and
  // both are made from it.
  testsupport::ScratchDir dir_{"pictures"};
  const std::string spool_ = dir_.file("kvx_tmp");
  const std::string output_ = dir_.file("out.kvx");
};

// Takes one picture through both steps, spooling and then finishing, and checks the page file, the
// progress bar and the document. The colours are checked twice: in the spooled page and again in
// the rendered document.
TEST_F(PictureIntakeTest, SinglePictureBecomesOnePageAndADocument) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>(const TestPicture&)> make;
    // Largest channel difference allowed: JPEG is lossy and gets 24, while the BMP has to come
    // back exactly.
    int tolerance;
  };
  const Case cases[] = {
      {"photo.JPG", [](const TestPicture& p) { return testsupport::MakeJpeg(p, false); }, 24},
      // Bottom-up rows: the adjustment turns them before the page is written.
      {"scan.bmp", [](const TestPicture& p) { return testsupport::MakeBmp(p, {}); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one spool folder, so it is emptied first; an old page would otherwise show
    // up in the listing.
    std::filesystem::remove_all(spool_);
    std::filesystem::create_directory(spool_);
    const TestPicture picture = SplitPicture(64, 40);
    const std::string source = dir_.file(c.name);
    testsupport::WriteFile(source, c.make(picture));
    FakeHost host(spool_, output_);
    ASSERT_TRUE(host.Open());
    // The extension keeps its dot and its case, so "photo.JPG" passes ".JPG" to the road.
    const std::u16string ext = Wide(std::string(c.name).substr(std::string(c.name).rfind('.')));

    ASSERT_EQ(host.road.SpoolImageFile(Wide(source), ext), 1);
    EXPECT_EQ(FilesIn(spool_), PageNames(1));
    const spool::GraRaster r = Page(0);
    ASSERT_EQ(r.width, 64u);
    ASSERT_EQ(r.rows, 40u);
    // Row 0 lies in the green band and row 39 below it, while columns 2 and 61 lie on the red and
    // the blue side. Upside-down rows, mirrored columns or swapped channels would each miss a
    // colour here.
    for (int y : {0, 39})
      for (int x : {2, 61}) EXPECT_LE(Spread(PixelOf(r, x, y), picture.at(x, y)), c.tolerance);
    // The file holds exactly the bytes of the source path, with no line end or terminator.
    EXPECT_EQ(testsupport::ReadFile(spool_ + "/name.txt"),
              std::vector<uint8_t>(source.begin(), source.end()));
    EXPECT_EQ(host.bar().lower(), 0);
    EXPECT_EQ(host.bar().upper(), 1);
    EXPECT_EQ(host.bar().position(), 1);
    EXPECT_EQ(host.bar_text(), u"Process of writing the 1 page in 1 pages...");
    EXPECT_EQ(host.road.page_total(), 1);

    // Works from the pages spooled above, so it has to follow a successful SpoolImageFile. Only
    // this step is expected to report success to the host.
    ASSERT_EQ(host.road.FinishImageDocument(), 1);
    EXPECT_EQ(host.successes, 1);
    EXPECT_EQ(host.failures, 0);
    EXPECT_TRUE(host.messages.empty());
    ExpectDocument(1);

    // Rendered, the page keeps its colours on their sides.
    ASSERT_EQ(Open_KVX(0, output_.c_str(), 0), 1);
    const std::string shot = dir_.file("page.jpg");
    ASSERT_EQ(Save_File(0, shot.c_str(), 0, 100, 0, 0), 1u);
    Close_KVX(0);
    ImgBitmap b{};
    ASSERT_GE(ImgLoadPage(shot.c_str(), &b, 24, kImgOrderRgb, nullptr), 1);
    // The middle row lies below the green band, and an eighth in from either side is well away
    // from the border between the colours. The limits are wide because the page has been through
    // lossy compression.
    const uint8_t* row = b.data + static_cast<size_t>(b.bytes_per_line) * (b.height / 2);
    const uint8_t* left = row + 3 * (b.width / 8);
    const uint8_t* right = row + 3 * (b.width * 7 / 8);
    EXPECT_GT(left[0], 150);
    EXPECT_LT(left[2], 100);
    EXPECT_LT(right[0], 100);
    EXPECT_GT(right[2], 150);
    ImgFreeBitmap(&b);
  }
}

// One colour page is enough for the road to write the whole file itself; with only bilevel and
// grey pages Make_Spool_Folder does it. The pixels must come out the same either way, and only the
// way progress is reported differs.
TEST_F(PictureIntakeTest, TiffPagesReachTheSpoolFolderByTheirKind) {
  struct Case {
    const char* name;
    std::vector<TiffKind> kinds;
    bool through_kvx;  // Make_Spool_Folder writes the pages
  };
  const Case cases[] = {
      {"colour", {TiffKind::kColour, TiffKind::kColour, TiffKind::kColour}, false},
      {"grey", {TiffKind::kBilevel, TiffKind::kGrey, TiffKind::kBilevel}, true},
      {"mixed", {TiffKind::kGrey, TiffKind::kColour}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(spool_);
    std::filesystem::create_directory(spool_);
    std::vector<TiffPageSpec> pages;
    for (size_t i = 0; i < c.kinds.size(); ++i) {
      // Widths of 40, 48 and 56 tell the pages apart, so pages written in the wrong order fail the
      // size check.
      const int w = 40 + 8 * static_cast<int>(i), h = 30;
      // A gradient would lose its levels at one bit per pixel, and the pages are compared exactly
      // below, so bilevel pages get a picture of their own.
      pages.push_back({c.kinds[i] == TiffKind::kBilevel ? testsupport::PatternPicture(w, h)
                                                        : testsupport::GradientPicture(w, h),
                       c.kinds[i]});
    }
    const std::string source = dir_.file(std::string(c.name) + ".Tif");
    testsupport::WriteTiff(source, pages);
    FakeHost host(spool_, output_);
    ASSERT_TRUE(host.Open());
    const int n = static_cast<int>(pages.size());

    ASSERT_EQ(host.road.SpoolImageFile(Wide(source), u".Tif"), 1);
    EXPECT_EQ(FilesIn(spool_), PageNames(n));
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      const spool::GraRaster r = Page(i);
      const TestPicture& want = pages[i].picture;
      ASSERT_EQ(r.width, static_cast<uint32_t>(want.width));
      ASSERT_EQ(r.rows, static_cast<uint32_t>(want.height));
      // Grey pages keep their levels (the red channel's ramp), whichever
      // road writes them.
      for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
          testsupport::Rgb expect = want.at(x, y);
          // A source pixel of {120, 30, 200} on a grey page is therefore expected as {120, 120,
          // 120}.
          if (pages[i].kind != TiffKind::kColour) expect = {expect[0], expect[0], expect[0]};
          ASSERT_EQ(PixelOf(r, x, y), expect) << x << "," << y;
        }
    }
    EXPECT_EQ(host.road.page_total(), n);
    EXPECT_EQ(host.bar().upper(), n);
    EXPECT_EQ(host.bar().position(), n);
    EXPECT_EQ(host.bar_text(), WritingPageText(n, n));
    // Tells which way was taken: page messages step the bar to 1, 2 and 3, whereas the road sends
    // none and pumps at least once per page itself.
    if (c.through_kvx) {
      EXPECT_EQ(host.page_messages, (std::vector<int>{1, 2, 3}));
    } else {
      EXPECT_TRUE(host.page_messages.empty());
      EXPECT_GE(host.pumps, n);
    }

    ASSERT_EQ(host.road.FinishImageDocument(), 1);
    EXPECT_TRUE(host.messages.empty());
    ExpectDocument(static_cast<size_t>(n));

    // Rendered, a grey page still shows its ramp of greys.
    for (int i = 0; i < n; ++i) {
      if (pages[i].kind != TiffKind::kGrey) continue;
      ASSERT_EQ(Open_KVX(0, output_.c_str(), 0), n);
      const std::string shot = dir_.file("grey.jpg");
      ASSERT_EQ(Save_File(0, shot.c_str(), i, 250, 0, 0), 1u);
      Close_KVX(0);
      ImgBitmap b{};
      ASSERT_GE(ImgLoadPage(shot.c_str(), &b, 24, kImgOrderRgb, nullptr), 1);
      const uint8_t* row = b.data + static_cast<size_t>(b.bytes_per_line) * (b.height / 2);
      int greys = 0;
      // Counts the middle row's levels from 41 to 214. A page reduced to black and white would
      // have next to none, so at least half the row must fall in between.
      for (int x = 0; x < b.width; ++x) greys += row[3 * x] > 40 && row[3 * x] < 215;
      EXPECT_GE(greys, b.width / 2) << i;
      ImgFreeBitmap(&b);
    }
  }
}

// Sets a page over the size limit beside a small one, to show that halving is decided per page:
// 6000 by 4000 becomes 3000 by 2000, while 40 by 30 stays as it is.
TEST_F(PictureIntakeTest, LargePageIsHalvedInAWorkingCopyAndTheUsersFileStays) {
  const std::string source = dir_.file("poster.tif");
  testsupport::WriteTiff(source, {{BoxPicture(6000, 4000), TiffKind::kBilevel},
                                  {testsupport::PatternPicture(40, 30), TiffKind::kBilevel}});
  // Read before the conversion, so that any write to the user's file shows up as a difference.
  const std::vector<uint8_t> before = testsupport::ReadFile(source);
  FakeHost host(spool_, output_);
  ASSERT_TRUE(host.Open());

  ASSERT_EQ(host.road.SpoolImageFile(Wide(source), u".tif"), 1);
  EXPECT_EQ(testsupport::ReadFile(source), before);
  EXPECT_EQ(FilesIn(spool_), PageNames(2));  // the working copy is gone
  const spool::GraRaster big = Page(0), small = Page(1);
  EXPECT_EQ(big.width, 3000u);
  EXPECT_EQ(big.rows, 2000u);
  // After halving, the box spans columns 1000 to 1999 and about rows 666 to 1332, so column 1500
  // is inside it and column 900 is outside, both in row 1000.
  EXPECT_EQ(PixelOf(big, 1500, 1000), (testsupport::Rgb{0, 0, 0}));
  EXPECT_EQ(PixelOf(big, 900, 1000), (testsupport::Rgb{255, 255, 255}));
  EXPECT_EQ(small.width, 40u);
  EXPECT_EQ(small.rows, 30u);
  EXPECT_EQ(host.page_messages, (std::vector<int>{1, 2}));
  // The name noted is that of the user's file, not of the working copy the pages were read from.
  EXPECT_EQ(testsupport::ReadFile(spool_ + "/name.txt"),
            std::vector<uint8_t>(source.begin(), source.end()));

  ASSERT_EQ(host.road.FinishImageDocument(), 1);
  ExpectDocument(2);
}

// Breaks the input, the spool folder or the output in turn. Whatever the stage, Convert must
// answer 0 with one message and one failure cleanup, and never report success.
TEST_F(PictureIntakeTest, FailuresAreReportedOnceAndCleanedUp) {
  const std::u16string invalid = u"Invalid image file format!(%d)";
  const std::u16string failed = u"Failed to convert KVX document!";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;  // empty: no file
    bool spool_exists;
    bool output_writable;
    std::u16string text;
  };
  // Starts with the BMP signature but is far too short for the headers, so the broken.bmp case
  // gets past a look at the first two bytes. As a TIFF not even the signature fits.
  const std::vector<uint8_t> garbage = {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<uint8_t> jpeg = testsupport::MakeJpeg(SplitPicture(16, 16), false);
  const Case cases[] = {
      {"broken.bmp", garbage, true, true, FormatNumbers(invalid, {1060})},
      {"missing.jpg", {}, true, true, FormatNumbers(invalid, {1060})},
      {"broken.tif", garbage, true, true, FormatNumbers(invalid, {1010})},
      // The page file cannot be created: no document with the page missing.
      {"photo.jpg", jpeg, false, true, failed},
      {"photo.jpg", jpeg, true, false, failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(spool_);
    if (c.spool_exists) std::filesystem::create_directory(spool_);
    const std::string source = dir_.file(c.name);
    // A name can occur twice in the table, so the earlier case's file is removed; removing a file
    // that is not there does no harm.
    std::filesystem::remove(source);
    if (!c.bytes.empty()) testsupport::WriteFile(source, c.bytes);
    // The folder "none" is never created, so the document cannot be opened for writing there.
    FakeHost host(spool_, c.output_writable ? output_ : dir_.file("none/out.kvx"));
    ASSERT_TRUE(host.Open());
    const std::string name(c.name);

    EXPECT_EQ(host.road.Convert(Wide(source), Wide(name.substr(name.rfind('.')))), 0);
    // Comparing the whole list also catches a second message for the same failure.
    EXPECT_EQ(host.messages, (std::vector<Message>{{kIdsError, c.text}}));
    EXPECT_EQ(host.failures, 1);
    EXPECT_EQ(host.successes, 0);
  }
}

TEST_F(PictureIntakeTest, PictureExtensionsAndTextsOfTheRoad) {
  // Case does not matter, but the dot does, and the four-letter spellings are refused although
  // they name the same formats.
  for (const char16_t* e : {u".bmp", u".JPG", u".Tif"}) EXPECT_TRUE(IsPictureExtension(e));
  for (const char16_t* e : {u".jpeg", u".tiff", u".pdf", u"", u"bmp"})
    EXPECT_FALSE(IsPictureExtension(e));

  // The language is looked up again at each call, so changing the variable between calls is enough
  // to switch the texts. TearDown removes it afterwards.
  setenv("KVX_LANGID", "1042", 1);
  // The arguments are the page and then the total, but this text names the total first, so the
  // numbers must be placed by meaning and not by their order in the sentence.
  EXPECT_EQ(WritingPageText(2, 5), u"전체 5 페이지 중 2 페이지 변환 중...");
  EXPECT_EQ(FormatNumbers(LoadString(kIdsInvalidImage), {1040}),
            u"지원되지 않는 이미지 형식입니다!(1040)");
  setenv("KVX_LANGID", "1033", 1);
  EXPECT_EQ(WritingPageText(2, 5), u"Process of writing the 2 page in 5 pages...");
}
