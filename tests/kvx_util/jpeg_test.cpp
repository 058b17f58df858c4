/*
 * Runs small pictures of colour bars through the JPEG save, load, encode and decode functions and
 * compares the pixels that come back with those that went in. The encoded bars also serve as raw
 * material for damage: tests look up a marker in them, cut the data or overwrite header fields,
 * and then check what the decoder accepts. Where a header claims a huge picture, memory growth is
 * measured as well, so a refusal that comes only after the allocation fails too. The last test
 * drives libjpeg directly to check the memory source on its own.
 */
#include "kvx/util/jpeg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/base/diag.h"
#include "tests/support/memory_probe.h"
#include "tests/support/scratch.h"

using namespace kvx;

namespace {

// A picture of colour bars (blue, green, red bytes), rows stride bytes apart.
struct Picture {
  uint32_t width, height;
  size_t stride;
  std::vector<uint8_t> bytes;
};

const uint8_t kBars[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {20, 120, 220}};

// The stride is width * 3 + pad, so Bars(40, 21, 5) has rows 125 bytes apart. The bar index x * 4
// / width splits a row into four: at width 40, x = 9 gives bar 0, x = 10 gives bar 1 and x = 39
// gives bar 3.
Picture Bars(uint32_t width, uint32_t height, size_t pad) {
  Picture p{width, height, width * 3 + pad, {}};
  p.bytes.assign(p.stride * height, 0xEE);  // padding stays 0xEE
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      std::memcpy(&p.bytes[y * p.stride + 3 * x], kBars[x * 4 / width], 3);
  return p;
}

// JPEG is lossy, so the three bytes of a pixel are compared within a tolerance and not for
// equality.
void ExpectNear(const uint8_t* got, const uint8_t* want, int tolerance, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " byte " << i;
}

std::vector<uint8_t> EncodeBars(uint32_t width, uint32_t height) {
  Picture p = Bars(width, height, 0);
  std::vector<uint8_t> jpeg;
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and so fit only
  // functions that return void.
  EXPECT_TRUE(EncodeJpegMemory(p.bytes.data(), width, height, p.stride, 90, jpeg));
  return jpeg;
}

// Offset of the first marker of that code after the start marker, or 0.
size_t MarkerAt(const std::vector<uint8_t>& jpeg, uint8_t code) {
  // The search starts behind the two bytes of the start marker, so a hit can never be at 0 and
  // that value is free to mean not found. Testing i + 1 keeps the second byte in range, also for
  // empty data.
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  return 0;
}

// A one-component JPEG file written straight through libjpeg.
void WriteGreyJpeg(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // Ends this helper only; the calling test goes on.
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it. The struct holds a pointer to err, so err must live until the destroy call.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = 8;
  c.image_height = 8;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  // Picks its defaults from in_color_space, which therefore has to be set before it.
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  uint8_t row[8] = {0, 30, 60, 90, 120, 150, 180, 210};
  JSAMPROW rows[1] = {row};
  while (c.next_scanline < 8) jpeg_write_scanlines(&c, rows, 1);
  // Flushes the last compressed bytes to the stream, so the file may be closed only afterwards.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

}  // namespace

TEST(Jpeg, OnePixelFileKeepsColourOrderAndLeavesBufferSwapped) {
  testsupport::ScratchDir dir;
  const std::string path = dir.file("one.jpg");
  uint8_t pixel[3] = {10, 20, 30};  // blue, green, red
  // The saver swaps blue and red inside the caller's own buffer and does not swap them back, so
  // anyone who needs the pixels afterwards must expect red first.
  ASSERT_EQ(Save_Jpeg_File(path.c_str(), 100, pixel, 1, 1), 1);
  const uint8_t swapped[3] = {30, 20, 10};
  EXPECT_EQ(0, std::memcmp(pixel, swapped, 3));

  std::vector<uint8_t> back;
  uint32_t w = 0, h = 0, stride = 0;
  ASSERT_TRUE(Load_Jpeg_File(path.c_str(), back, w, h, stride));
  EXPECT_EQ(w, 1u);
  EXPECT_EQ(h, 1u);
  EXPECT_EQ(stride, 3u);
  const uint8_t want[3] = {10, 20, 30};
  ASSERT_EQ(back.size(), 3u);
  ExpectNear(back.data(), want, 3, "pixel");
}

TEST(Jpeg, FailedSaveLeavesNoFile) {
  testsupport::ScratchDir dir;
  // The folder does not exist: nothing written, the buffer swapped all the same.
  uint8_t pixel[3] = {1, 2, 3};
  EXPECT_EQ(Save_Jpeg_File(dir.file("none/x.jpg").c_str(), 80, pixel, 1, 1), 0);
  EXPECT_EQ(pixel[0], 3);
  // libjpeg refuses the width once the file exists: the file is removed again.
  std::vector<uint8_t> wide(70000 * 3, 128);
  const std::string path = dir.file("wide.jpg");
  // libjpeg takes at most 65500 pixels a side (JPEG_MAX_DIMENSION), so 70000 fails in the library
  // and not when the file is opened.
  EXPECT_EQ(Save_Jpeg_File(path.c_str(), 80, wide.data(), 70000, 1), 0);
  EXPECT_FALSE(testsupport::Exists(path));
  std::vector<uint8_t> out;
  EXPECT_FALSE(EncodeJpegMemory(wide.data(), 70000, 1, 70000 * 3, 80, out));
  EXPECT_TRUE(out.empty());
}

TEST(Jpeg, MemoryRoundTripKeepsColoursAndCallerBuffer) {
  // Five padding bytes make the stride 125 where 120 would do. An encoder that ignored the stride
  // would shift each row further and take 0xEE bytes for colour.
  Picture p = Bars(40, 21, 5);
  const std::vector<uint8_t> before = p.bytes;
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(EncodeJpegMemory(p.bytes.data(), p.width, p.height, p.stride, 95, jpeg));
  // Unlike the file saver, the memory encoder must leave the caller's pixels as they were.
  EXPECT_EQ(p.bytes, before);
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);

  std::vector<uint8_t> back;
  uint32_t w = 0, h = 0, stride = 0;
  ASSERT_TRUE(Decode_Jpeg_Memory(jpeg.data(), jpeg.size(), back, w, h, stride));
  EXPECT_EQ(w, 40u);
  EXPECT_EQ(h, 21u);
  // Decoded rows are packed: 40 * 3 = 120, without the padding of the source.
  EXPECT_EQ(stride, 120u);
  ASSERT_EQ(back.size(), size_t{120} * 21);
  for (int bar = 0; bar < 4; ++bar) {
    // The middle of each ten-pixel bar, x = 5, 15, 25 and 35. Close to an edge the compression
    // blends neighbouring colours and the tolerance of 12 might not hold.
    const uint32_t x = bar * 10 + 5;
    ExpectNear(&back[10 * stride + 3 * x], kBars[bar], 12, "bar");
  }
}

TEST(Jpeg, GreyPicturesAreRefused) {
  testsupport::ScratchDir dir;
  const std::string path = dir.file("grey.jpg");
  WriteGreyJpeg(path);
  std::vector<uint8_t> out;
  uint32_t w, h, stride;
  EXPECT_FALSE(Load_Jpeg_File(path.c_str(), out, w, h, stride));
  const std::vector<uint8_t> bytes = testsupport::ReadFile(path);
  EXPECT_FALSE(Decode_Jpeg_Memory(bytes.data(), bytes.size(), out, w, h, stride));
  EXPECT_TRUE(out.empty());
}

// libjpeg's messages about damaged data go to the debug output, never to
// the standard error stream.
bool Logged(const std::string& text) {
  // The text must follow the prefix directly, but the pair may stand anywhere in a line.
  for (const std::string& line : platform::DebugLines())
    if (line.find("libjpeg: " + text) != std::string::npos) return true;
  return false;
}

TEST(Jpeg, EmptyAndTruncatedData) {
  std::vector<uint8_t> out;
  uint32_t w = 0, h = 0, stride = 0;
  // Drops earlier lines, so that Logged can match only messages of this test.
  platform::ClearDebugLines();
  // The capture spans both decodes below and is checked after the second.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Decode_Jpeg_Memory(nullptr, 0, out, w, h, stride));
  EXPECT_TRUE(Logged("Empty input file"));

  // Cut halfway through the scan data.
  std::vector<uint8_t> jpeg = EncodeBars(64, 48);
  const size_t scan = MarkerAt(jpeg, 0xDA);
  ASSERT_NE(scan, 0u);
  // Keeps all headers and half of the bytes from the scan marker on.
  jpeg.resize(scan + (jpeg.size() - scan) / 2);
  // Missing scan data is only a warning to libjpeg, so the decode succeeds and the picture has its
  // full size.
  ASSERT_TRUE(Decode_Jpeg_Memory(jpeg.data(), jpeg.size(), out, w, h, stride));
  EXPECT_TRUE(Logged("Premature end of JPEG file"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 48u);
  EXPECT_EQ(out.size(), size_t{64} * 3 * 48);
  // Pixel 2 of the top row lies in the first bar, 16 pixels wide here, and is decoded from data
  // ahead of the cut.
  ExpectNear(&out[3 * 2], kBars[0], 12, "top row");

  // A frame far larger than its data could hold is refused before anything
  // is allocated for it: 16000 x 16000 from a few hundred bytes.
  const size_t sof = MarkerAt(jpeg, 0xC0);
  ASSERT_NE(sof, 0u);
  std::vector<uint8_t> claim(jpeg.begin(), jpeg.begin() + scan + 40);
  // In the frame header the height stands at offsets 5 and 6 from the marker and the width at 7
  // and 8, high byte first. 16000 is 0x3E80, so 0x3E goes into the first byte of each pair and
  // 0x80 into the second.
  claim[sof + 5] = claim[sof + 7] = 16000 >> 8;
  claim[sof + 6] = claim[sof + 8] = 16000 & 0xFF;
  EXPECT_FALSE(Decode_Jpeg_Memory(claim.data(), claim.size(), out, w, h, stride));
  // The vector still held the 64 x 48 picture of the decode before, so this shows that a refusal
  // clears it.
  EXPECT_TRUE(out.empty());
  // The same data as a file, measured by the file's size.
  testsupport::ScratchDir dir;
  testsupport::WriteFile(dir.file("claim.jpg"), claim);
  const auto peak = testsupport::PeakMemoryGrowth([&] {
    std::vector<uint8_t> picture;
    uint32_t pw, ph, ps;
    return Load_Jpeg_File(dir.file("claim.jpg").c_str(), picture, pw, ph, ps) ? 1 : 0;
  });
  EXPECT_EQ(peak.result, 0);
  // A negative growth would slip through the upper bound below, so it is ruled out first.
  ASSERT_GE(peak.growth, 0);
  // The full picture would take 16000 * 16000 * 3 = 768 million bytes, far above this bound of 16
  // MiB.
  EXPECT_LT(peak.growth, 16 << 20);
  EXPECT_FALSE(JpegSizePlausible(16000, 16000, claim.size()));
  // 12 million pixels from 4000 bytes is 3000 pixels per byte and must still pass, so the check
  // cannot be made stricter than that.
  EXPECT_TRUE(JpegSizePlausible(4000, 3000, 4000));  // a flat picture's worth of data
}

TEST(Jpeg, CorruptDataFailsWithoutEndingTheProcess) {
  const std::vector<uint8_t> good = EncodeBars(32, 16);
  const size_t sof = MarkerAt(good, 0xC0);
  ASSERT_NE(sof, 0u);

  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases;
  cases.push_back({"no start marker", {'K', 'V', 'X', 0, 1, 2, 3, 4}});
  cases.push_back({"start marker only", {0xFF, 0xD8}});
  std::vector<uint8_t> zero_width = good;
  zero_width[sof + 7] = zero_width[sof + 8] = 0;
  cases.push_back({"zero width", zero_width});
  std::vector<uint8_t> components = good;
  // The byte at offset 9 is the component count. Each component takes three more bytes, so 200 of
  // them cannot fit the length stored in the segment.
  components[sof + 9] = 200;
  cases.push_back({"component count beyond the marker", components});
  // The last byte kept is the high half of the height.
  cases.push_back({"cut inside the frame header", {good.begin(), good.begin() + sof + 6}});

  // Taken as a starting value, because the shared pool may hold blocks that have nothing to do
  // with this test.
  const int held = SharedPool().alloc_count();
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    uint32_t w, h, stride;
    EXPECT_FALSE(Decode_Jpeg_Memory(c.data.data(), c.data.size(), out, w, h, stride)) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
  testing::internal::GetCapturedStderr();
  // The handle of every decode went back to the pool.
  EXPECT_EQ(SharedPool().alloc_count(), held);
}

// A few hundred bytes may claim a picture of any size (the data that are
// missing decode as grey): the caller's bound refuses it before anything of
// its size is allocated.
TEST(Jpeg, DecoderTakesNoPictureLargerThanItsCallerCanUse) {
  const std::vector<uint8_t> small = EncodeBars(16, 8);
  std::vector<uint8_t> out;
  uint32_t w, h, stride;
  // The last two arguments are the largest width and height the caller takes. A picture of exactly
  // that size passes; one pixel less on either side refuses it.
  EXPECT_TRUE(Decode_Jpeg_Memory(small.data(), small.size(), out, w, h, stride, 16, 8));
  EXPECT_FALSE(Decode_Jpeg_Memory(small.data(), small.size(), out, w, h, stride, 15, 8));
  EXPECT_FALSE(Decode_Jpeg_Memory(small.data(), small.size(), out, w, h, stride, 16, 7));
  EXPECT_TRUE(out.empty());

  std::vector<uint8_t> claims = small;  // 18000 x 18000, about 1 GB decoded
  const size_t sof = MarkerAt(claims, 0xC0);
  ASSERT_NE(sof, 0u);
  // 18000 is 0x4650, split into 0x46 and 0x50 for height and width alike.
  claims[sof + 5] = claims[sof + 7] = 18000 >> 8;
  claims[sof + 6] = claims[sof + 8] = 18000 & 0xFF;
  ASSERT_LT(claims.size(), 1000u);
  const auto peak = testsupport::PeakMemoryGrowth([&] {
    std::vector<uint8_t> picture;
    uint32_t pw, ph, ps;
    return Decode_Jpeg_Memory(claims.data(), claims.size(), picture, pw, ph, ps, 64, 64) ? 1 : 0;
  });
  EXPECT_EQ(peak.result, 0);
  ASSERT_GE(peak.growth, 0);
  EXPECT_LT(peak.growth, 16 << 20);
}

// Two pictures go through one decompressor. The second jpeg_memfile_src call must take over the
// source manager that the first one installed instead of making another.
TEST(Jpeg, MemorySourceIsReusedOnOneDecompressor) {
  const std::vector<uint8_t> first = EncodeBars(16, 8), second = EncodeBars(24, 4);
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_source_mgr* installed = nullptr;
  for (const auto* data : {&first, &second}) {
    MemFile* mf = MemFile_Open(data->data(), static_cast<uint32_t>(data->size()));
    ASSERT_NE(mf, nullptr);
    jpeg_memfile_src(&c, mf);
    if (installed) {
      EXPECT_EQ(c.src, installed);
    }
    installed = c.src;
    ASSERT_EQ(jpeg_read_header(&c, TRUE), JPEG_HEADER_OK);
    jpeg_start_decompress(&c);
    // The output width and component count are set by jpeg_start_decompress, so the row can be
    // sized only after it.
    std::vector<uint8_t> row(c.output_width * c.output_components);
    JSAMPROW rows[1] = {row.data()};
    while (c.output_scanline < c.output_height) jpeg_read_scanlines(&c, rows, 1);
    EXPECT_EQ(c.output_width, data == &first ? 16u : 24u);
    // Has to follow the last scanline; it puts the decompressor back into a state where a new
    // source can be read. The memory file is closed after it because the source reads from that
    // file.
    jpeg_finish_decompress(&c);
    MemFile_Close(mf);
  }
  jpeg_destroy_decompress(&c);
}
