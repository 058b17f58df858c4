// Glyph codes of Thai documents (versions 2.6 and 2.7) to single bytes of the
// Thai layout, whatever the system code page.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvx {

// Codes below 128 stay as they are; other codes go through the table; a code
// not in it gives 0xFF.
uint8_t Map_UnicodeToThai(uint16_t code);

// Converts a zero-terminated text while at least 2 bytes of room remain, then
// writes the terminating zero. Returns the bytes written before the zero. A
// buffer of size 0 receives nothing.
size_t Convert_TextToThai(const uint16_t* text, uint8_t* out, size_t size);

}  // namespace kvx
