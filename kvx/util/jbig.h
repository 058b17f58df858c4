// JBIG1 coding of packed bi-level images: rows of (width + 7) / 8 bytes, the
// most significant bit the leftmost pixel, a set bit for ink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kvx {

// Bytes of a packed image of that size.
inline uint64_t PackedImageSize(uint32_t width, uint32_t height) {
  return (static_cast<uint64_t>(width) + 7) / 8 * height;
}

// Encodes one plane as a single layer and stripe. False for an empty image.
bool Jbig_Encode_To_Memory(const uint8_t* packed, uint32_t width, uint32_t height,
                           std::vector<uint8_t>& out);

// Where the encoder's output goes. No exception may cross the encoder, so a
// chunk that cannot be stored marks the sink failed instead.
struct JbigSink {
  std::vector<uint8_t>* out;
  bool failed;
};

// The encoder's output routine: appends a chunk to the JbigSink behind `file`.
void Jbig_Memory_Sink(unsigned char* chunk, size_t length, void* file);

// Decodes data of a known packed size n, which the caller bounds by what it
// can use. Reads no byte past the data, and fails unless the image header
// announces exactly n bytes, the data hold the end of every stripe (checked
// before anything of the image's size is allocated) and the stream decodes
// completely.
bool Jbig_Decode_From_Memory(std::span<const uint8_t> data, size_t n, std::vector<uint8_t>& out);

}  // namespace kvx
