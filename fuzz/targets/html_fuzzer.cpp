// The HTML wrapper: the document taken out of any bytes given as a page, and
// any bytes given as a document wrapped in a page.
#include <cstring>
#include <memory>

#include "fuzz/fuzz_machine.h"
#include "kvx.h"

namespace {

constexpr size_t kHeadBuffer = 254;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvxfuzz::BeginInput();
  const kvxfuzz::Bytes input(data, size);
  const std::string page = kvxfuzz::Put("page.htm", input);
  // Exactly the head buffer the export promises to stay inside.
  std::unique_ptr<char[]> head(new char[kHeadBuffer]);
  std::memset(head.get(), 0, kHeadBuffer);
  HTM_TO_KVX(page.c_str(), kvxfuzz::Path("unwrapped.kvx").c_str(), head.get());
  const std::string document = kvxfuzz::Put("document.kvx", input);
  KVX_To_HTM(0, document.c_str(), kvxfuzz::Path("wrapped.htm").c_str(),
             "<OBJECT id=viewer></OBJECT>");
  return 0;
}
