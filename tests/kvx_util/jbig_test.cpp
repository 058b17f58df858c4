#include <gtest/gtest.h>

extern "C" {
#include <jbig.h>
}

#include <random>

#include "kvx/util/jbig.h"
#include "tests/support/memory_probe.h"

using namespace kvx;

namespace {

std::vector<uint8_t> Pattern(uint32_t width, uint32_t height, unsigned seed) {
  std::vector<uint8_t> img(PackedImageSize(width, height));
  std::mt19937 rng(seed);
  const uint32_t row = (width + 7) / 8;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if ((x / 3 + y / 2) % 4 == 0 || rng() % 17 == 0) img[y * row + x / 8] |= 0x80 >> (x % 8);
  return img;
}

void Append(unsigned char* chunk, size_t n, void* out) {
  auto* v = static_cast<std::vector<uint8_t>*>(out);
  v->insert(v->end(), chunk, chunk + n);
}

// Codes an image in stripes of `stripe` rows, as other writers may.
std::vector<uint8_t> Striped(std::vector<uint8_t>& img, uint32_t width, uint32_t height,
                             uint32_t stripe) {
  std::vector<uint8_t> coded;
  unsigned char* planes[1] = {img.data()};
  jbg_enc_state enc;
  jbg_enc_init(&enc, width, height, 1, planes, Append, &coded);
  jbg_enc_layers(&enc, 0);
  jbg_enc_options(&enc, 0, JBG_TPBON, stripe, 0, 0);
  jbg_enc_out(&enc);
  jbg_enc_free(&enc);
  return coded;
}

}  // namespace

TEST(Jbig, RoundTripsByteExactAtAnyWidth) {
  for (uint32_t width : {1u, 7u, 13u, 2000u}) {
    for (uint32_t height : {1u, 9u, 150u}) {
      auto img = Pattern(width, height, width * 31 + height);
      std::vector<uint8_t> coded, back;
      ASSERT_TRUE(Jbig_Encode_To_Memory(img.data(), width, height, coded)) << width;
      ASSERT_TRUE(Jbig_Decode_From_Memory(coded, img.size(), back)) << width << "x" << height;
      EXPECT_EQ(back, img) << width << "x" << height;
    }
  }
}

TEST(Jbig, DamagedOrMismatchedDataFails) {
  auto img = Pattern(64, 40, 1);
  std::vector<uint8_t> coded, back;
  ASSERT_TRUE(Jbig_Encode_To_Memory(img.data(), 64, 40, coded));
  // Size other than the header announces.
  EXPECT_FALSE(Jbig_Decode_From_Memory(coded, img.size() - 1, back));
  EXPECT_FALSE(Jbig_Decode_From_Memory(coded, img.size() + 8, back));
  // Cut short: never reads past the data, fails.
  for (size_t cut : {size_t{0}, size_t{5}, size_t{19}, size_t{20}, coded.size() / 2})
    EXPECT_FALSE(Jbig_Decode_From_Memory(std::span(coded.data(), cut), img.size(), back)) << cut;
  // A header announcing a plane far too large is refused before decoding.
  std::vector<uint8_t> huge = coded;
  huge[4] = 0x7F;
  EXPECT_FALSE(Jbig_Decode_From_Memory(huge, img.size(), back));
  // Two planes announced: not a bi-level image of ours.
  std::vector<uint8_t> planes = coded;
  planes[2] = 2;
  EXPECT_FALSE(Jbig_Decode_From_Memory(planes, img.size(), back));
  // Garbage after a valid header.
  std::vector<uint8_t> garbage = coded;
  for (size_t i = 20; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37);
  std::vector<uint8_t> out;
  bool decoded = Jbig_Decode_From_Memory(garbage, img.size(), out);
  if (decoded) {
    EXPECT_EQ(out.size(), img.size());
  }
  EXPECT_FALSE(Jbig_Encode_To_Memory(img.data(), 0, 40, coded));
  EXPECT_FALSE(Jbig_Decode_From_Memory(coded, 0, back));
}

// A stream must hold the end of each of its stripes before the decoder is
// given it: a bare 20-byte header can claim 256 MiB.
TEST(Jbig, DataWithoutItsStripesAllocateNothing) {
  auto img = Pattern(64, 40, 3);
  std::vector<uint8_t> back;
  const std::vector<uint8_t> striped = Striped(img, 64, 40, 4);  // ten stripes
  ASSERT_TRUE(Jbig_Decode_From_Memory(striped, img.size(), back));
  EXPECT_EQ(back, img);
  ASSERT_EQ(striped[striped.size() - 2], 0xFF);
  // Without the last stripe's end the stream cannot be whole.
  EXPECT_FALSE(Jbig_Decode_From_Memory(std::span(striped).first(striped.size() - 2), img.size(),
                                       back));

  std::vector<uint8_t> coded;
  ASSERT_TRUE(Jbig_Encode_To_Memory(img.data(), 64, 40, coded));
  std::vector<uint8_t> header(coded.begin(), coded.begin() + 20);
  const uint32_t width = 65536, height = 32768;  // 256 MiB packed
  for (int i = 0; i < 4; ++i) {
    header[4 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    header[8 + i] = header[12 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  const auto peak = testsupport::PeakMemoryGrowth([&] {
    std::vector<uint8_t> out;
    return Jbig_Decode_From_Memory(header, PackedImageSize(width, height), out) ? 1 : 0;
  });
  EXPECT_EQ(peak.result, 0);
  ASSERT_GE(peak.growth, 0);
  EXPECT_LT(peak.growth, 16 << 20);
}
