/*
 * Writes small TIFF files through libtiff and compares what two page readers and a page counter
 * make of them. Both readers return one byte per pixel in which a higher value means more ink, so
 * pages stored as black-is-zero come back inverted. They differ on 1-bit pages: the first-page
 * reader keeps the true width, the other rounds it up to whole bytes. A shared table holds the
 * stored rows with the result expected from each reader, and the last test feeds them formats they
 * refuse and files that are cut.
 */
#include "kvx/util/tiff.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

using namespace kvx;

namespace {

using Bytes = std::vector<uint8_t>;

struct TiffPage {
  uint32_t width;
  uint16_t bits, samples, photometric, compression;
  std::vector<Bytes> rows;  // stored bytes of each row
};

// Writes the pages through libtiff, one directory each.
void WriteTiff(const std::string& path, const std::vector<TiffPage>& pages,
               uint32_t rows_per_strip = 1) {
  // Opening with "w" empties an existing file, which lets tests write one path again and again.
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (const TiffPage& p : pages) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.rows.size()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    for (uint32_t y = 0; y < p.rows.size(); ++y) {
      // libtiff takes a buffer that is not const, so it gets a copy and the table stays untouched.
      Bytes row = p.rows[y];
      ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    }
    // Closes the current page; the fields set after it belong to the next one.
    ASSERT_TRUE(TIFFWriteDirectory(t));
  }
  TIFFClose(t);
}

constexpr uint16_t kWhiteIsZero = PHOTOMETRIC_MINISWHITE, kBlackIsZero = PHOTOMETRIC_MINISBLACK;

struct Case {
  const char* what;
  TiffPage page;
  uint32_t width;     // first-page reader
  Bytes pixels;       // all rows
  uint32_t width_at;  // page reader
  Bytes pixels_at;
};

// Stored bytes with set padding bits past the true width, so a reader that
// keeps them shows up.
std::vector<Case> Cases() {
  // 0xA0 is 1010 0000, and at width 13 only the top five bits of the second byte are pixels. In
  // 0xFF the low three bits are padding that is set on purpose.
  const std::vector<Bytes> bits13 = {{0xA0, 0xFF}, {0x01, 0x08}};
  // Padding must read as 0 even where it was set, and also after inversion: 0x07 ends in three
  // padding bits that come back as 0. Five 4-bit pixels fill three bytes, so both readers report
  // width 6; with black as zero the nibble 10 turns into 15 - 10 = 5, while the spare sixth nibble
  // is 0. 8-bit values invert as 255 - 100 = 155.
  return {
      {"1-bit white-is-zero, width 13",
       {13, 1, 1, kWhiteIsZero, COMPRESSION_NONE, bits13},
       13,
       {1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1,  //
        0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
       16,
       {1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0,  //
        0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"1-bit black-is-zero, width 13, G4 coded",
       {13, 1, 1, kBlackIsZero, COMPRESSION_CCITTFAX4, {{0xA0, 0x07}, {0x01, 0x08}}},
       13,
       {0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
        1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0},
       16,
       {0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0,  //
        1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0}},
      {"1-bit, width 16: the last stored byte counts",
       {16, 1, 1, kWhiteIsZero, COMPRESSION_PACKBITS, {{0x00, 0x81}}},
       16,
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},
       16,
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
      {"4-bit white-is-zero, width 5",
       {5, 4, 1, kWhiteIsZero, COMPRESSION_NONE, {{0x0F, 0x37, 0xA5}}},
       6,
       {0, 15, 3, 7, 10, 0},
       6,
       {0, 15, 3, 7, 10, 0}},
      {"4-bit black-is-zero, width 5",
       {5, 4, 1, kBlackIsZero, COMPRESSION_NONE, {{0x0F, 0x37, 0xA5}}},
       6,
       {15, 0, 12, 8, 5, 0},
       6,
       {15, 0, 12, 8, 5, 0}},
      {"8-bit white-is-zero",
       {3, 8, 1, kWhiteIsZero, COMPRESSION_LZW, {{0, 100, 255}, {7, 8, 9}}},
       3,
       {0, 100, 255, 7, 8, 9},
       3,
       {0, 100, 255, 7, 8, 9}},
      {"8-bit black-is-zero",
       {3, 8, 1, kBlackIsZero, COMPRESSION_NONE, {{0, 100, 255}, {255, 255, 255}}},
       3,
       {255, 155, 0, 0, 0, 0},
       3,
       {255, 155, 0, 0, 0, 0}},
  };
}

}  // namespace

TEST(Tiff, PagesReadAsInkOneBytePerPixel) {
  testsupport::ScratchDir dir;
  for (const Case& c : Cases()) {
    const std::string path = dir.file("page.tif");
    WriteTiff(path, {c.page});
    Bytes pixels;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(Read_TiffPageRows(path.c_str(), pixels, w, h)) << c.what;
    EXPECT_EQ(w, c.width) << c.what;
    EXPECT_EQ(h, c.page.rows.size()) << c.what;
    EXPECT_EQ(pixels, c.pixels) << c.what;
    // The vector still holds the first reader's pixels, so this call must replace them and not
    // append.
    ASSERT_TRUE(Read_TiffPageRowsAt(path.c_str(), pixels, w, h, 0)) << c.what;
    EXPECT_EQ(w, c.width_at) << c.what;
    EXPECT_EQ(pixels, c.pixels_at) << c.what;
  }
}

TEST(Tiff, PagesOfOneFile) {
  testsupport::ScratchDir dir;
  const std::vector<Case> cases = Cases();
  const std::string path = dir.file("three.tif");
  // One page each of 1, 4 and 8 bits, so settings carried over from one page to another would
  // show.
  WriteTiff(path, {cases[0].page, cases[3].page, cases[6].page});
  EXPECT_EQ(Count_TiffPages(path.c_str()), 3);

  Bytes pixels;
  uint32_t w = 0, h = 0;
  // Read from back to front, so a page cannot depend on the one before it having been read.
  for (int page : {2, 1, 0}) {
    const Case& c = cases[page == 0 ? 0 : page == 1 ? 3 : 6];
    ASSERT_TRUE(Read_TiffPageRowsAt(path.c_str(), pixels, w, h, page)) << page;
    EXPECT_EQ(w, c.width_at) << page;
    EXPECT_EQ(pixels, c.pixels_at) << page;
  }
  // Pages count from 0, so 3 is the first index past the end of this file.
  EXPECT_FALSE(Read_TiffPageRowsAt(path.c_str(), pixels, w, h, 3));
  EXPECT_FALSE(Read_TiffPageRowsAt(path.c_str(), pixels, w, h, -1));
  // Page 0 was read into this vector before, so a failed read must have emptied it.
  EXPECT_TRUE(pixels.empty());
  ASSERT_TRUE(Read_TiffPageRows(path.c_str(), pixels, w, h));
  EXPECT_EQ(pixels, cases[0].pixels);
}

TEST(Tiff, RefusedAndDamagedFiles) {
  testsupport::ScratchDir dir;
  const std::string missing = dir.file("missing.tif");
  EXPECT_EQ(Count_TiffPages(missing.c_str()), 0);
  Bytes pixels;
  uint32_t w, h;
  EXPECT_FALSE(Read_TiffPageRows(missing.c_str(), pixels, w, h));

  const struct {
    const char* what;
    TiffPage page;
  } refused[] = {
      {"16-bit grey", {2, 16, 1, kBlackIsZero, COMPRESSION_NONE, {{1, 2, 3, 4}}}},
      {"2-bit grey", {4, 2, 1, kBlackIsZero, COMPRESSION_NONE, {{0x1B}}}},
      {"8-bit colour", {1, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, {{1, 2, 3}}}},
      {"1-bit, two samples", {4, 1, 2, kBlackIsZero, COMPRESSION_NONE, {{0xF0}}}},
  };
  for (const auto& r : refused) {
    const std::string path = dir.file("refused.tif");
    WriteTiff(path, {r.page});
    // The counter looks only at the number of pages; a format that both readers refuse still
    // counts as 1.
    EXPECT_EQ(Count_TiffPages(path.c_str()), 1) << r.what;
    EXPECT_FALSE(Read_TiffPageRows(path.c_str(), pixels, w, h)) << r.what;
    EXPECT_FALSE(Read_TiffPageRowsAt(path.c_str(), pixels, w, h, 0)) << r.what;
  }

  // A page whose one strip lies past the end of the file.
  const std::string path = dir.file("cut.tif");
  std::vector<Bytes> rows(64, Bytes(64, 0x55));
  // 64 rows per strip puts all 64 * 64 = 4096 bytes into a single strip.
  WriteTiff(path, {{64, 8, 1, kBlackIsZero, COMPRESSION_NONE, rows}}, 64);
  Bytes file = testsupport::ReadFile(path);
  // Bytes 4 to 7 of the header hold the offset of the first directory, read here with the lowest
  // byte first.
  const uint32_t ifd = file[4] | file[5] << 8 | file[6] << 16 | uint32_t{file[7]} << 24;
  ASSERT_GT(ifd, 1000u);  // the directory follows the strips
  // The directory moves to offset 8, behind the header; the strip now lies
  // past the end.
  Bytes cut(file.begin() + (ifd - 8), file.end());
  std::copy(file.begin(), file.begin() + 4, cut.begin());
  cut[4] = 8;
  cut[5] = cut[6] = cut[7] = 0;
  testsupport::WriteFile(path, cut);
  EXPECT_FALSE(Read_TiffPageRows(path.c_str(), pixels, w, h));
  EXPECT_TRUE(pixels.empty());

  // The header survives in these 20 bytes, but the offset in it is above 1000 and points past the
  // end, so no page can be found.
  testsupport::WriteFile(path, Bytes(file.begin(), file.begin() + 20));
  EXPECT_FALSE(Read_TiffPageRows(path.c_str(), pixels, w, h));
  EXPECT_EQ(Count_TiffPages(path.c_str()), 0);
}
