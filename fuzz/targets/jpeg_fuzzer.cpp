// The in-memory JPEG decoder of picture objects on any bytes.
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "kvx/util/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bgr;
  uint32_t width = 0, height = 0, stride = 0;
  if (kvx::Decode_Jpeg_Memory(data, size, bgr, width, height, stride) &&
      bgr.size() < static_cast<uint64_t>(stride) * height)
    kvxfuzz::Fail("the decoded picture is smaller than its rows");
  return 0;
}
