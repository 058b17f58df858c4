/*
 * Checks the names of spooled page and band files, the raster page format and the ownership grid,
 * using plain in-memory buffers. The format tests encode known bytes, decode them again and
 * compare, then feed the decoder altered copies. A decoder must refuse any input whose inflated
 * size differs from what the header, or the fixed grid size, calls for.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "pagetap/format/spool_files.h"
#include "platform/base/bytes.h"

using namespace spool;

// The page number is padded to four digits. A band name keeps the folder and stem but swaps the
// extension for the band number in three digits, so band 1 of kvx0003.gra is kvx0003.001.
TEST(SpoolNames, PageAndBandNames) {
  EXPECT_EQ(PageFileName(3, "gra"), "kvx0003.gra");
  EXPECT_EQ(PageFileName(9999, "txt"), "kvx9999.txt");
  EXPECT_EQ(BandFileName("/x/kvx_tmp/kvx0003.gra", 1), "/x/kvx_tmp/kvx0003.001");
  EXPECT_EQ(BandFileName("kvx0003.gra", 99), "kvx0003.099");
}

TEST(GraPageFile, RoundTripsWithPaddedRows) {
  const uint32_t width = 5, rows = 3;  // 15 bytes of pixels, 16 bytes per row
  std::vector<uint8_t> rgb(width * 3 * rows);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> file;
  ASSERT_TRUE(EncodeGraPageFile(rgb.data(), width, rows, width * 3, file));
  // The header holds little words at offsets 0, 4, 8 and 12: width, rows, padded bytes per row,
  // and length of the compressed data after the header.
  EXPECT_EQ(platform::LoadU32(file.data()), width);
  EXPECT_EQ(platform::LoadU32(file.data() + 4), rows);
  EXPECT_EQ(platform::LoadU32(file.data() + 8), 16u);
  EXPECT_EQ(platform::LoadU32(file.data() + 12), file.size() - kGraHeaderSize);
  GraRaster raster;
  ASSERT_TRUE(DecodeGraPageFile(file, raster));
  EXPECT_EQ(raster.width, width);
  EXPECT_EQ(raster.rows, rows);
  ASSERT_EQ(raster.pixels.size(), 48u);
  // The decoder keeps the padding, so source rows start every 15 bytes and decoded rows every 16.
  for (uint32_t r = 0; r < rows; ++r) {
    EXPECT_TRUE(std::equal(rgb.begin() + r * 15, rgb.begin() + r * 15 + 15, raster.pixels.begin() + r * 16));
    EXPECT_EQ(raster.pixels[r * 16 + 15], 0);
  }
}

TEST(GraPageFile, DamagedHeadersAndDataAreRefused) {
  std::vector<uint8_t> rgb(4 * 3 * 2, 0xFF), file;
  ASSERT_TRUE(EncodeGraPageFile(rgb.data(), 4, 2, 12, file));
  GraRaster raster;
  auto refused = [&](std::vector<uint8_t> f) { return !DecodeGraPageFile(f, raster); };
  // Each case changes one header word in a fresh copy of the good file, so a refusal has a single
  // cause.
  auto with_word = [&](size_t at, uint32_t v) {
    auto f = file;
    platform::StoreU32(f.data() + at, v);
    return f;
  };
  EXPECT_TRUE(refused(with_word(8, 11)));                // bytes per row below 3 x width
  // The data inflates to 2 x 12 = 24 bytes, while 3 rows would need 36 and 1 row only 12.
  EXPECT_TRUE(refused(with_word(4, 3)));                 // inflates to fewer bytes than rows x bpr
  EXPECT_TRUE(refused(with_word(4, 1)));                 // inflates to more
  EXPECT_TRUE(refused(with_word(12, 0xFFFFFFF0u)));      // data beyond the file
  EXPECT_TRUE(refused(with_word(4, 0x7FFFFFFFu)));       // raster beyond the limit
  EXPECT_TRUE(refused(with_word(0, 0x80000000u)));       // 3 x width beyond 32 bits
  EXPECT_TRUE(refused(std::vector<uint8_t>(file.begin(), file.begin() + 10)));
  auto garbage = file;
  // The header stays intact, so only the compressed data can cause the refusal.
  for (size_t i = kGraHeaderSize; i < garbage.size(); ++i) garbage[i] ^= 0xA5;
  EXPECT_TRUE(refused(garbage));
}

TEST(OwnershipGrid, MustInflateToExactlyTheGrid) {
  std::vector<uint8_t> cells(kGridBytes, 0), file, back;
  // One non-zero byte at offset 1,000,014 shows that position survives, which an all-zero grid
  // would not.
  cells[2 * (500 * 1000 + 7)] = 3;
  ASSERT_TRUE(EncodeOwnershipGrid(cells, file));
  ASSERT_TRUE(DecodeOwnershipGrid(file, back));
  EXPECT_EQ(back, cells);
  std::vector<uint8_t> small(1000), zsmall(compressBound(1000));
  uLongf len = zsmall.size();
  ASSERT_EQ(compress(zsmall.data(), &len, small.data(), small.size()), Z_OK);
  // compressBound gives a worst case, so the buffer is cut to the real length; the stream is then
  // valid and only its inflated size is wrong.
  zsmall.resize(len);
  EXPECT_FALSE(DecodeOwnershipGrid(zsmall, back));
  std::vector<uint8_t> big(kGridBytes + 2), zbig(compressBound(big.size()));
  len = zbig.size();
  ASSERT_EQ(compress(zbig.data(), &len, big.data(), big.size()), Z_OK);
  zbig.resize(len);
  EXPECT_FALSE(DecodeOwnershipGrid(zbig, back));
  EXPECT_FALSE(DecodeOwnershipGrid({}, back));
}
