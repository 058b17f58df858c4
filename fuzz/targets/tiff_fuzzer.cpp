// The TIFF page readers of the picture road, the barcode and the glyph
// image files: the page count, the first page and the second page.
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "kvx/util/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvxfuzz::BeginInput();
  const std::string path = kvxfuzz::Put("page.tif", {data, size});
  if (kvxfuzz::TiffHasLargePage(path, 2)) return 0;
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  if (kvx::Read_TiffPageRows(path.c_str(), pixels, width, height) &&
      pixels.size() < static_cast<uint64_t>(width) * height)
    kvxfuzz::Fail("the page is smaller than its rows");
  if (kvx::Count_TiffPages(path.c_str()) > 1)
    kvx::Read_TiffPageRowsAt(path.c_str(), pixels, width, height, 1);
  return 0;
}
