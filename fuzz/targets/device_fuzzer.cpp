// A device document opened in the device engine through the slot exports:
// page sizes and each of the first pages saved as a small JPEG picture.
#include <algorithm>

#include "fuzz/fuzz_machine.h"
#include "kvx.h"

namespace {

constexpr uint32_t kSlot = 0;
constexpr int kPagesTried = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvxfuzz::BeginInput();
  const std::string path = kvxfuzz::Put("device.kvx", {data, size});
  const std::string jpeg = kvxfuzz::Path("page.jpg");
  const int pages = Open_KVX(kSlot, path.c_str(), 0);
  for (int page = 0; page < std::min(pages, kPagesTried); ++page) {
    int32_t width = 0, height = 0;
    if (!Get_Page_Size(kSlot, page, &width, &height)) continue;
    // Get_Page_Size answers at zoom 100; about 200 pixels on the longer side.
    const int32_t side = std::max({width, height, 1});
    Save_File(kSlot, jpeg.c_str(), page, std::clamp<int32_t>(20000 / side, 6, 300), 1, 0);
  }
  Close_KVX(kSlot);
  return 0;
}
