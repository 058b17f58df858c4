// How many pixels JPEG data can hold, for every reader of JPEG files.
#pragma once

#include <cstdint>

namespace platform {

// Whether JPEG data of `data_size` bytes may hold a picture of that size.
// Even a flat picture costs its entropy coder about a bit per block, so a
// kilobyte holds no more than a few million pixels; data claiming far more
// are damaged, and the rest of the picture would be made up.
inline bool JpegSizePlausible(uint64_t width, uint64_t height, uint64_t data_size) {
  constexpr uint64_t kAnyPicture = 1ull << 20;  // pixels
  constexpr uint64_t kPixelsPerByte = 4096;
  return width * height <= kAnyPicture + kPixelsPerByte * data_size;
}

}  // namespace platform
