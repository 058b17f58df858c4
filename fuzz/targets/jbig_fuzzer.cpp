// The JBIG decoder of glyph sheets and two-colour objects: the first four
// bytes are the packed size the caller expects (as a document's glyph sheet
// states it), the rest the JBIG data.
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "kvx/util/jbig.h"
#include "platform/base/bytes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kvxfuzz::Init("jbig");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t n = platform::LoadU32(data);
  std::vector<uint8_t> out;
  if (kvx::Jbig_Decode_From_Memory({data + 4, size - 4}, n, out) && out.size() != n)
    kvxfuzz::Fail("the decoded image is not of the size asked for");
  return 0;
}
