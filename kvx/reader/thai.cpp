/*
 * Maps 16-bit codes to single Thai bytes by a linear search through a 128-row table put together
 * at compile time. Convert_TextToThai applies Map_UnicodeToThai code by code, so one input code
 * gives one output byte.
 */
#include "kvx/reader/thai.h"

#include <array>

namespace kvx {
namespace {

struct ThaiPair {
  uint16_t code;
  uint8_t byte;
};

constexpr uint16_t kFiller = 0xFFFF;

constexpr std::array<ThaiPair, 36> kPresentationForms = {{
    {0xF700, 0xB0}, {0xF701, 0xD4}, {0xF702, 0xD5}, {0xF703, 0xD6}, {0xF704, 0xD7}, {0x2026, 0xFF},
    {0xF705, 0xE8}, {0xF706, 0xE9}, {0xF707, 0xEA}, {0xF708, 0xEB}, {0xF709, 0xEC}, {0xF70A, 0xE8},
    {0xF70B, 0xE9}, {0xF70C, 0xEA}, {0xF70D, 0xEB}, {0xF70E, 0xEC}, {0xF70F, 0xAC}, {0x2018, 0x2C},
    {0x2019, 0x2C}, {0x201C, 0x22}, {0x201D, 0x22}, {0x2022, 0x22}, {0x2013, 0xFF}, {0x2014, 0xFF},
    {0xF710, 0xD1}, {0xF711, 0xED}, {0xF712, 0xE7}, {0xF713, 0xE8}, {0xF714, 0xE9}, {0xF715, 0xEA},
    {0xF716, 0xEB}, {0xF717, 0xEC}, {0xF718, 0xD8}, {0xF719, 0xD9}, {0xF71A, 0xDA}, {0x00A0, 0x20},
}};

// The 128 rows in order: Thai letters and signs, four fillers where
// U+0E3B..U+0E3E would be, digits and the rest, the presentation forms, and
// a last filler.
constexpr std::array<ThaiPair, 128> BuildTable() {
  std::array<ThaiPair, 128> t{};
  size_t i = 0;
  // The byte is 0xA0 plus the offset in the Thai block: U+0E01 gives 0xA1 and, past the fillers,
  // U+0E3F gives 0xDF.
  for (uint16_t c = 0x0E01; c <= 0x0E3A; ++c)
    t[i++] = {c, static_cast<uint8_t>(0xA0 + (c - 0x0E00))};
  for (int k = 0; k < 4; ++k) t[i++] = {kFiller, 0xFF};
  for (uint16_t c = 0x0E3F; c <= 0x0E5B; ++c)
    t[i++] = {c, static_cast<uint8_t>(0xA0 + (c - 0x0E00))};
  for (const auto& p : kPresentationForms) t[i++] = p;
  t[i++] = {kFiller, 0xFF};
  return t;
}

constexpr std::array<ThaiPair, 128> kThaiTable = BuildTable();
// A missing row would leave a zero code in the last place and fail here.
static_assert(kThaiTable[127].code == kFiller, "the table has 128 rows");

}  // namespace

uint8_t Map_UnicodeToThai(uint16_t code) {
  if (code < 128) return static_cast<uint8_t>(code);
  // Looking up 0xFFFF hits a filler and gives 0xFF, the same as a miss.
  for (const auto& p : kThaiTable)
    if (p.code == code) return p.byte;
  return 0xFF;
}

size_t Convert_TextToThai(const uint16_t* text, uint8_t* out, size_t size) {
  if (!out || size == 0) return 0;
  size_t n = 0;
  // The last byte is kept for the zero: with size 3, "ABC" gives A and B and the result 2. A null
  // text gives an empty string.
  size_t room = size;
  if (text)
    for (; text[n] != 0 && room >= 2; ++n, --room) out[n] = Map_UnicodeToThai(text[n]);
  out[n] = 0;
  return n;
}

}  // namespace kvx
