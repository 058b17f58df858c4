/*
 * Checks the mapping of single code points to Thai bytes against a table, then the string
 * converter's returned count, closing zero and untouched bytes under several room limits.
 */
#include "kvx/reader/thai.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kvx;

TEST(Thai, MapsTheTable) {
  struct Case {
    uint16_t code;
    uint8_t byte;
  } cases[] = {
      {0x0E01, 0xA1}, {0x0E3A, 0xDA}, {0x0E3F, 0xDF}, {0x0E5B, 0xFB}, {0x0E3B, 0xFF},
      {0x0E3E, 0xFF}, {0x4E00, 0xFF}, {0x00A0, 0x20}, {0x2018, 0x2C}, {0x2019, 0x2C},
      {0x201C, 0x22}, {0xF700, 0xB0}, {0xF70F, 0xAC}, {0xF71A, 0xDA}, {0x2026, 0xFF},
      {0x7F, 0x7F},   {0x41, 0x41},   {0x80, 0xFF},   {0xFFFF, 0xFF}, {0x0E5C, 0xFF},
  };
  for (const auto& c : cases) EXPECT_EQ(Map_UnicodeToThai(c.code), c.byte) << std::hex << c.code;
}

TEST(Thai, ConvertsWhileRoomRemains) {
  const uint16_t text[] = {0x0E01, 0x0E02, 'a', 0};
  uint8_t out[8];
  std::memset(out, 0xEE, sizeof out);
  // The limit counts the closing zero: with room for 2, one character and the zero are written,
  // and out[2] keeps its 0xEE fill. Limit 1 leaves room for the zero alone.
  EXPECT_EQ(Convert_TextToThai(text, out, 2), 1u);
  EXPECT_EQ(out[0], 0xA1);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0xEE);
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(Convert_TextToThai(text, out, 1), 0u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0xEE);
  EXPECT_EQ(Convert_TextToThai(text, out, sizeof out), 3u);
  EXPECT_EQ(out[2], 'a');
  EXPECT_EQ(out[3], 0);
  // No room at all: nothing is written.
  out[0] = 0xEE;
  EXPECT_EQ(Convert_TextToThai(text, out, 0), 0u);
  EXPECT_EQ(out[0], 0xEE);
}
