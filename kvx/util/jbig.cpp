#include "kvx/util/jbig.h"

extern "C" {
#include <jbig.h>
}

#include <cstring>
#include <new>

namespace kvx {
namespace {

constexpr size_t kHeaderSize = 20;  // bi-level image header
// Largest plane a document may hold (the glyph sheet of a long document).
constexpr uint64_t kMaxPlaneBytes = 256ull << 20;

uint32_t BigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Every stripe of the data ends in a marker (0xFF then 0x02 or 0x03; a 0xFF
// of the coded data is followed by 0x00). Data that do not hold a marker
// for each stripe cannot decode, so they are refused before the decoder
// allocates the whole image: a bare header can claim any size.
bool HoldsEveryStripe(std::span<const uint8_t> data) {
  const uint8_t* bih = data.data();
  const uint32_t height = BigEndian32(bih + 8), stripe = BigEndian32(bih + 12);
  if (stripe == 0) return false;
  constexpr uint8_t kVariableLength = 0x20;  // the height may shrink on the way
  const bool one_layer = bih[0] == 0 && bih[1] == 0 && (bih[19] & kVariableLength) == 0;
  const uint64_t needed = one_layer ? (uint64_t{height} + stripe - 1) / stripe : 1;
  uint64_t found = 0;
  for (size_t i = kHeaderSize; i + 1 < data.size() && found < needed; ++i) {
    if (data[i] != 0xFF) continue;
    if (data[i + 1] == 0x02 || data[i + 1] == 0x03) ++found;
    ++i;
  }
  return found >= needed;
}

}  // namespace

void Jbig_Memory_Sink(unsigned char* chunk, size_t length, void* file) {
  auto* sink = static_cast<JbigSink*>(file);
  if (sink->failed) return;
  try {
    sink->out->insert(sink->out->end(), chunk, chunk + length);
  } catch (const std::bad_alloc&) {
    sink->failed = true;
  }
}

bool Jbig_Encode_To_Memory(const uint8_t* packed, uint32_t width, uint32_t height,
                           std::vector<uint8_t>& out) {
  out.clear();
  if (!packed || width == 0 || height == 0) return false;
  if (PackedImageSize(width, height) > kMaxPlaneBytes) return false;
  // The encoder only reads the plane.
  unsigned char* planes[1] = {const_cast<unsigned char*>(packed)};
  JbigSink sink{&out, false};
  jbg_enc_state enc;
  jbg_enc_init(&enc, width, height, 1, planes, Jbig_Memory_Sink, &sink);
  jbg_enc_layers(&enc, 0);
  jbg_enc_options(&enc, 0, JBG_TPBON, height, 0, 0);
  jbg_enc_out(&enc);
  jbg_enc_free(&enc);
  if (sink.failed) out.clear();
  return !out.empty();
}

bool Jbig_Decode_From_Memory(std::span<const uint8_t> data, size_t n, std::vector<uint8_t>& out) {
  out.clear();
  if (n == 0 || n > kMaxPlaneBytes || data.size() < kHeaderSize) return false;
  // Check the announced size before the decoder allocates anything.
  const uint8_t* bih = data.data();
  uint32_t width = BigEndian32(bih + 4), height = BigEndian32(bih + 8);
  if (bih[2] != 1 || width == 0 || height == 0 || PackedImageSize(width, height) != n ||
      !HoldsEveryStripe(data))
    return false;

  jbg_dec_state dec;
  jbg_dec_init(&dec);
  jbg_dec_maxsize(&dec, width, height);
  size_t used = 0;
  int r = jbg_dec_in(&dec, const_cast<unsigned char*>(data.data()), data.size(), &used);
  bool ok = r == JBG_EOK && jbg_dec_getwidth(&dec) == width && jbg_dec_getheight(&dec) == height &&
            jbg_dec_getsize(&dec) == n;
  if (ok) {
    const unsigned char* plane = jbg_dec_getimage(&dec, 0);
    ok = plane != nullptr;
    if (ok) out.assign(plane, plane + n);
  }
  jbg_dec_free(&dec);
  return ok;
}

}  // namespace kvx
