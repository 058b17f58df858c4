/*
 * Runs one-bit images through the JBIG encoder and back and expects the same bytes, then feeds the
 * decoder data that is cut, altered or announced with the wrong size. Both tests draw their images
 * with one helper, whose seed makes each run repeat the same pixels.
 */
#include <gtest/gtest.h>

#include <random>

#include "kvx/util/jbig.h"

using namespace kvx;

namespace {

// Rows are padded to whole bytes with the leftmost pixel in the top bit: at width 13 a row has 2
// bytes, and pixel 9 is 0x40 of the second. Padding bits stay 0, which the byte comparison needs.
std::vector<uint8_t> Pattern(uint32_t width, uint32_t height, unsigned seed) {
  std::vector<uint8_t> img(PackedImageSize(width, height));
  std::mt19937 rng(seed);
  const uint32_t row = (width + 7) / 8;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if ((x / 3 + y / 2) % 4 == 0 || rng() % 17 == 0) img[y * row + x / 8] |= 0x80 >> (x % 8);
  return img;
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
  // Byte 4 is the top byte of the header's width, so 64 becomes 0x7F000040.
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
  // Random data may happen to decode, so only the size is fixed then.
  if (decoded) {
    EXPECT_EQ(out.size(), img.size());
  }
  EXPECT_FALSE(Jbig_Encode_To_Memory(img.data(), 0, 40, coded));
  EXPECT_FALSE(Jbig_Decode_From_Memory(coded, 0, back));
}
