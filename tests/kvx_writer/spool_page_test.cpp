/*
 * Checks how the band files of one page are joined into a raster, which bands are left out, and
 * how the first page sets the resolution. A test writes bands to a scratch folder and calls Load,
 * whose encoder callback copies the raster from the shared writer state into snapshot_. That copy
 * is compared with a Canvas on which the same bands were painted at their expected places. The
 * writer state is process-wide, so SetUp initialises it and TearDown frees it around each test.
 */
#include "kvx/writer/spool_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "kvx/writer/spool_state.h"
#include "platform/base/bytes.h"
#include "spool/spool_files.h"
#include "tests/support/memory_probe.h"
#include "tests/support/scratch.h"

using namespace kvx;
using testsupport::ScratchDir;

namespace {

// A band whose pixel (x, y) is (tag, x, y): every byte says where it came from.
struct Band {
  uint32_t width, rows;
  uint8_t tag;
  // Coordinates wrap at 256, so columns 0 and 256 of a wide band look alike; in the small bands
  // compared pixel by pixel, every position is distinct.
  uint8_t pixel(uint32_t x, uint32_t y, int c) const {
    return c == 0 ? tag : c == 1 ? static_cast<uint8_t>(x) : static_cast<uint8_t>(y);
  }
  std::vector<uint8_t> File() const {
    std::vector<uint8_t> rgb(width * 3ull * rows), file;
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) rgb[(y * width + x) * 3 + c] = pixel(x, y, c);
    // EXPECT, not ASSERT: a fatal gtest assertion returns without a value, which a function
    // returning a vector does not allow.
    EXPECT_TRUE(spool::EncodeGraPageFile(rgb.data(), width, rows, width * 3, file));
    return file;
  }
};

// The expected joined raster, white where no band lies.
struct Canvas {
  int32_t width, rows;
  std::vector<uint8_t> px;
  Canvas(int32_t w, int32_t r) : width(w), rows(r), px(static_cast<size_t>(w) * r * 3, 0xFF) {}
  // Drops what falls past the right or bottom edge, so a strip 9 wide on a page 6 wide loses
  // columns 6 to 8. The offsets must not be negative, since the left and top are not checked.
  void Put(const Band& b, int32_t x0, int32_t y0) {
    for (uint32_t y = 0; y < b.rows; ++y)
      for (uint32_t x = 0; x < b.width; ++x) {
        int32_t px_x = x0 + static_cast<int32_t>(x), px_y = y0 + static_cast<int32_t>(y);
        if (px_x >= width || px_y >= rows) continue;
        for (int c = 0; c < 3; ++c)
          px[(static_cast<size_t>(px_y) * width + px_x) * 3 + c] = b.pixel(x, y, c);
      }
  }
};

class SpoolPageTest : public testing::Test {
 protected:
  void SetUp() override {
    // Four announced pages; the test of the page count relies on this number.
    SpoolWriter_Init(4);
    SpoolWriter().resolution = 180;
  }
  void TearDown() override { SpoolWriter_Free(); }

  // A fresh folder keeps bands of the case before from being found as continuations of the next
  // page.
  void NewFolder() { dir_ = std::make_unique<ScratchDir>("spool"); }
  std::string page_path() const { return dir_->file("kvx0000.gra"); }
  // Band 0 is the page file itself. The bytes go out as given, which lets tests write damaged
  // files; WriteBands encodes valid ones.
  void WriteBand(int number, const std::vector<uint8_t>& file) {
    testsupport::WriteFile(number == 0 ? page_path() : spool::BandFileName(page_path(), number),
                           file);
  }
  void WriteBands(std::initializer_list<std::pair<int, Band>> bands) {
    for (const auto& [n, b] : bands) WriteBand(n, b.File());
  }

  // Loads the page and keeps what the encoder was handed.
  int Load() {
    // Cleared first, so a load that never reaches the encoder leaves an empty snapshot instead of
    // the previous page.
    snapshot_ = {};
    return Load_SpoolPage(page_path(), dir_->path() + "/", [this](int xs, int ys) {
      EXPECT_EQ(xs, 0);
      EXPECT_EQ(ys, 0);
      snapshot_ = SpoolWriter().raster;
      // Counts over the whole test and is not reset by Load, so a test can tell that a refused
      // page never reached the encoder.
      ++encoded_;
      return 0;
    });
  }

  std::unique_ptr<ScratchDir> dir_ = std::make_unique<ScratchDir>("spool");
  PageRaster snapshot_;
  int encoded_ = 0;
};

}  // namespace

// In these cases a band wider than it is high goes below, and a square or taller one goes to the
// right. Joining below adds the band's rows, and joining right adds its width: 6 x 5 with a 4 x 4
// band becomes 10 x 5. The other dimension stays as it was.
TEST_F(SpoolPageTest, BandsJoinAsRasterAndSeams) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, Band>> bands;
    int32_t width, rows;
    std::vector<std::pair<int, std::pair<int32_t, int32_t>>> placed;  // band, (x, y)
    // One entry per join, a y below or an x to the right, in band order: {6, 5} is a join at x 6,
    // then one at y 5. The direction expected is that of the last join.
    std::vector<int32_t> seams;
    int32_t direction;
  };
  const Band a{6, 5, 1}, b{6, 5, 2}, c{6, 5, 3};
  const Case cases[] = {
      {"first band alone", {{0, a}}, 6, 5, {{0, {0, 0}}}, {}, kJoinNone},
      {"three strips below",
       {{0, a}, {1, b}, {2, c}},
       6,
       15,
       {{0, {0, 0}}, {1, {0, 5}}, {2, {0, 10}}},
       {5, 10},
       kJoinBelow},
      {"square band to the right",
       {{0, a}, {1, Band{4, 4, 2}}},
       10,
       5,
       {{0, {0, 0}}, {1, {6, 0}}},
       {6},
       kJoinRight},
      {"tall band to the right, then a strip below",
       {{0, a}, {1, Band{3, 5, 2}}, {2, Band{9, 2, 3}}},
       9,
       7,
       {{0, {0, 0}}, {1, {6, 0}}, {2, {0, 5}}},
       {6, 5},
       kJoinBelow},
      // Bands of another size than the page: what they do not cover is white,
      // what lies beyond the page is left out.
      {"narrower strip below",
       {{0, a}, {1, Band{4, 2, 2}}},
       6,
       7,
       {{0, {0, 0}}, {1, {0, 5}}},
       {5},
       kJoinBelow},
      {"wider strip below",
       {{0, a}, {1, Band{9, 2, 2}}},
       6,
       7,
       {{0, {0, 0}}, {1, {0, 5}}},
       {5},
       kJoinBelow},
      {"shorter band to the right",
       {{0, a}, {1, Band{2, 3, 2}}},
       8,
       5,
       {{0, {0, 0}}, {1, {6, 0}}},
       {6},
       kJoinRight},
      {"taller band to the right",
       {{0, a}, {1, Band{2, 9, 2}}},
       8,
       5,
       {{0, {0, 0}}, {1, {6, 0}}},
       {6},
       kJoinRight},
  };
  int run = 0;
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    NewFolder();
    std::map<int, Band> by_number;
    for (const auto& [n, band] : cs.bands) {
      WriteBand(n, band.File());
      by_number.emplace(n, band);
    }
    ASSERT_EQ(Load(), 1);
    // One encoder call per page, however many bands it has.
    EXPECT_EQ(encoded_, ++run);
    Canvas want(cs.width, cs.rows);
    for (const auto& [n, at] : cs.placed) want.Put(by_number.at(n), at.first, at.second);
    EXPECT_EQ(snapshot_.width, cs.width);
    EXPECT_EQ(snapshot_.rows, cs.rows);
    // Rows are packed without padding: a width of 6 gives 18 bytes.
    EXPECT_EQ(snapshot_.row_bytes, cs.width * 3);
    EXPECT_EQ(snapshot_.pixels, want.px);
    EXPECT_EQ(snapshot_.seams, cs.seams);
    EXPECT_EQ(snapshot_.join_direction, cs.direction);
  }
}

TEST_F(SpoolPageTest, BandSearchStopsAtTheFirstMissingBand) {
  const Band a{6, 5, 1}, b{6, 5, 2}, c{6, 5, 3}, d{6, 5, 4};
  // Number 3 is absent, so band 4 is not reached and the page has 15 rows, not 20.
  WriteBands({{0, a}, {1, b}, {2, c}, {4, d}});
  ASSERT_EQ(Load(), 1);
  Canvas want(6, 15);
  want.Put(a, 0, 0);
  want.Put(b, 0, 5);
  want.Put(c, 0, 10);
  EXPECT_EQ(snapshot_.pixels, want.px);
  EXPECT_EQ(snapshot_.seams, (std::vector<int32_t>{5, 10}));
}

namespace {

// Takes the file by value, so the caller's good bytes stay intact and calls can be nested to
// change two fields.
std::vector<uint8_t> WithU32(std::vector<uint8_t> file, size_t at, uint32_t v) {
  platform::StoreU32(file.data() + at, v);
  return file;
}

// Damaged forms of a valid band file.
std::vector<std::pair<const char*, std::vector<uint8_t>>> DamagedBands(
    const std::vector<uint8_t>& good) {
  std::vector<uint8_t> cut_header(good.begin(), good.begin() + 10);
  std::vector<uint8_t> cut_data(good.begin(), good.end() - 5);
  std::vector<uint8_t> garbage = good;
  // Starts after the header, so the sizes still read correctly and the compressed data alone is
  // bad.
  for (size_t i = spool::kGraHeaderSize; i < garbage.size(); ++i)
    garbage[i] = static_cast<uint8_t>(i * 31);
  // The numbers fit a 6 x 5 band: a row needs 18 bytes, so 17 is one short, and 6 and 4 rows lie
  // either side of 5. 0x10000 times 0x10000 is 2^32, which wraps to 0 in 32 bits. The huge width
  // comes with a matching row size, 3 * 0x40000000 = 0xC0000000, so those two fields agree with
  // each other.
  return {
      {"empty file", {}},
      {"header cut short", cut_header},
      {"zlib data cut short", cut_data},
      {"length beyond the file", WithU32(good, 12, 0xFFFFFFF0u)},
      {"bytes per row below three times the width", WithU32(good, 8, 17)},
      {"more rows than the data holds", WithU32(good, 4, 6)},
      {"fewer rows than the data holds", WithU32(good, 4, 4)},
      {"rows times bytes per row past 32 bits", WithU32(WithU32(good, 4, 0x10000), 8, 0x10000)},
      {"huge width", WithU32(WithU32(good, 0, 0x40000000), 8, 0xC0000000u)},
      {"zero width", WithU32(WithU32(good, 0, 0), 8, 0)},
      {"garbage data", garbage},
  };
}

}  // namespace

TEST_F(SpoolPageTest, DamagedFirstBandMakesThePageUnreadable) {
  const Band previous{4, 3, 9};
  WriteBands({{0, previous}});
  ASSERT_EQ(Load(), 1);
  const PageRaster before = snapshot_;
  SpoolWriter().raster = before;  // the raster of the page before
  const int calls = encoded_;
  for (auto& [name, bytes] : DamagedBands(Band{6, 5, 1}.File())) {
    SCOPED_TRACE(name);
    NewFolder();
    WriteBand(0, bytes);
    // A good continuation band does not stand in for the unreadable first one.
    WriteBands({{1, Band{6, 5, 2}}});
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(encoded_, calls);
    EXPECT_EQ(SpoolWriter().raster.pixels, before.pixels);
    // Still the earlier page's width, not the 6 of the page refused.
    EXPECT_EQ(SpoolWriter().raster.width, 4);
  }
  NewFolder();
  EXPECT_EQ(Load(), 0);  // no page file at all
}

TEST_F(SpoolPageTest, DamagedContinuationBandIsLeftOut) {
  const Band a{6, 5, 1}, c{6, 5, 3};
  for (auto& [name, bytes] : DamagedBands(Band{6, 5, 2}.File())) {
    SCOPED_TRACE(name);
    NewFolder();
    // Unlike a missing band, a damaged one does not end the search: band 2 is still read and moves
    // up to y 5, where band 1 would have been, leaving one seam.
    WriteBands({{0, a}, {2, c}});
    WriteBand(1, bytes);
    ASSERT_EQ(Load(), 1);
    Canvas want(6, 10);
    want.Put(a, 0, 0);
    want.Put(c, 0, 5);
    EXPECT_EQ(snapshot_.pixels, want.px);
    EXPECT_EQ(snapshot_.seams, std::vector<int32_t>{5});
  }
}

TEST_F(SpoolPageTest, BandsThatClaimWhatTheirDataCannotHoldCostNothing) {
  // One good band, then 99 continuation bands of 16 bytes each claiming
  // 2^28 rows of 4 bytes (1 GiB apiece).
  const Band a{6, 5, 1};
  WriteBands({{0, a}});
  std::vector<uint8_t> bomb(spool::kGraHeaderSize, 0);
  platform::StoreU32(bomb.data(), 1);
  platform::StoreU32(bomb.data() + 4, 1u << 28);
  // Four bytes suffice for a row one pixel wide, so the row size is plausible and the row count is
  // the false claim.
  platform::StoreU32(bomb.data() + 8, 4);
  for (int n = 1; n <= spool::kMaxBands; ++n) WriteBand(n, bomb);

  const auto peak = testsupport::PeakMemoryGrowth([&] { return Load(); });
  ASSERT_GE(peak.growth, 0);
  // The limit is 32 MiB, while believing even one of these headers would take 1 GiB.
  EXPECT_LT(peak.growth, 32 << 20);
  EXPECT_EQ(peak.result, 1);
  ASSERT_EQ(Load(), 1);
  Canvas want(6, 5);
  want.Put(a, 0, 0);
  EXPECT_EQ(snapshot_.pixels, want.px);
  EXPECT_TRUE(snapshot_.seams.empty());
}

TEST_F(SpoolPageTest, AWhiteBandSeenBeforeTakesItsPlaceAndOthersOfItsSizeStillInflate) {
  const uint32_t w = 6, h = 5;
  // Same size as the coloured bands, so size alone cannot tell them apart.
  std::vector<uint8_t> white_rgb(w * 3 * h, 0xFF), white;
  ASSERT_TRUE(spool::EncodeGraPageFile(white_rgb.data(), w, h, w * 3, white));
  const Band a{w, h, 1}, b{w, h, 2};
  Canvas want(6, 10);
  want.Put(a, 0, 0);
  // The white band first lands below a band, then on top of one of its size.
  NewFolder();
  WriteBands({{0, a}});
  WriteBand(1, white);
  ASSERT_EQ(Load(), 1);
  EXPECT_EQ(snapshot_.pixels, want.px);
  // The second round meets a white band already seen in the first; band b, of equal size, must
  // still show its own pixels.
  for (int round = 0; round < 2; ++round) {
    NewFolder();
    WriteBand(0, white);
    WriteBands({{1, b}});
    ASSERT_EQ(Load(), 1);
    Canvas again(6, 10);
    again.Put(b, 0, 5);
    EXPECT_EQ(snapshot_.pixels, again.px) << round;
  }
}

TEST_F(SpoolPageTest, FirstPageDecidesTheResolution) {
  struct Case {
    std::vector<std::pair<int, Band>> bands;
    int dpi;
  };
  // The match is exact: 2480 gives 300, one pixel more gives 180. Either dimension can match, as 6
  // x 2515 shows.
  const Case cases[] = {
      {{{0, Band{2480, 3, 1}}}, 300},
      {{{0, Band{2481, 3, 1}}}, 180},
      {{{0, Band{3472, 2, 1}}}, 300},
      {{{0, Band{2515, 2, 1}}}, 300},
      {{{0, Band{6, 2515, 1}}}, 300},
      // The joined size counts: two strips of 1240 pixels side by side.
      {{{0, Band{1240, 1240, 1}}, {1, Band{1240, 1240, 2}}}, 300},
      {{{0, Band{1240, 4, 1}}}, 180},
  };
  for (const Case& c : cases) {
    NewFolder();
    for (const auto& [n, b] : c.bands) WriteBand(n, b.File());
    // Makes each load count as the first page. The second case follows one that left 300, so its
    // 180 is set by the load itself.
    SpoolWriter().pages_added = 0;
    ASSERT_EQ(Load(), 1);
    EXPECT_EQ(SpoolWriter().resolution, c.dpi) << snapshot_.width << "x" << snapshot_.rows;
  }
  // A later page does not change it.
  NewFolder();
  WriteBands({{0, Band{2481, 2, 1}}});
  SpoolWriter().pages_added = 0;
  ASSERT_EQ(Load(), 1);
  NewFolder();
  WriteBands({{0, Band{2480, 2, 1}}});
  // With a page already added, a width of 2480 no longer selects 300.
  SpoolWriter().pages_added = 1;
  SpoolWriter().page_counter = 1;
  ASSERT_EQ(Load(), 1);
  EXPECT_EQ(SpoolWriter().resolution, 180);
}

TEST_F(SpoolPageTest, PageBeyondTheAnnouncedCountIsRefused) {
  WriteBands({{0, Band{6, 5, 1}}});
  SpoolWriter().page_counter = 3;
  EXPECT_EQ(Load(), 1);
  // Pages count from 0, so 3 is the last of four and 4 is refused before the encoder runs.
  SpoolWriter().page_counter = 4;
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(encoded_, 1);
}
