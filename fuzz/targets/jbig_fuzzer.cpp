// The JBIG decoder of glyph sheets and two-colour objects on the packed size
// a document states: the first byte chooses a glyph sheet (2000 pixels wide,
// rows from the next two bytes) or an object (16-bit width and height from
// the next four); the rest is the JBIG data.
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "kvx/util/jbig.h"
#include "platform/base/bytes.h"

namespace {

constexpr uint32_t kSheetWidth = 2000;
constexpr size_t kHead = 5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHead) return 0;
  const bool sheet = data[0] & 1;
  const uint32_t width = sheet ? kSheetWidth : platform::LoadU16(data + 1);
  const uint32_t height = platform::LoadU16(data + (sheet ? 1 : 3));
  const size_t n = kvx::PackedImageSize(width, height);
  std::vector<uint8_t> out;
  if (kvx::Jbig_Decode_From_Memory({data + kHead, size - kHead}, n, out) && out.size() != n)
    kvxfuzz::Fail("the decoded image is not of the size asked for");
  return 0;
}
