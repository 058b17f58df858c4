// A document opened in the page-slot reader as a viewer opens it: page
// sizes, each of the first pages saved as a small JPEG picture in both modes
// with the black marks, its text taken, a print bitmap made; then the table
// of contents built from it.
#include <algorithm>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_machine.h"
#include "kvx.h"

namespace {

constexpr uint32_t kSlot = 1;
constexpr int kPagesTried = 3;
constexpr size_t kTextBuffer = 5000;

// The zoom at which the page's longer side is about `pixels` pixels.
int32_t ZoomFor(int32_t width, int32_t height, int32_t pixels) {
  const int32_t side = std::max({width, height, 1});
  return std::clamp<int32_t>(pixels * 100 / side, 3, 300);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvxfuzz::BeginInput();
  const std::string path = kvxfuzz::Put("document.kvx", {data, size});
  const std::string jpeg = kvxfuzz::Path("page.jpg");
  const int pages = Open_KVX(kSlot, path.c_str(), 0);
  if (pages > 0) {
    Admit_Copy_Paste(kSlot);
    Has_Ownerinfo(kSlot);
    for (int page = 0; page < std::min(pages, kPagesTried); ++page) {
      int32_t width = 0, height = 0;
      if (!Get_Page_Size(kSlot, page, &width, &height)) continue;
      Save_File(kSlot, jpeg.c_str(), page, ZoomFor(width, height, 200), 1, 0);
      Save_File(kSlot, jpeg.c_str(), page, ZoomFor(width, height, 120), 1, 1);
      // The caller's buffer is exactly as large as promised.
      std::unique_ptr<char[]> text(new char[kTextBuffer]);
      if (Get_Range_Text(kSlot, page, 0, 0, width, height, text.get()) == 1 &&
          strnlen(text.get(), kTextBuffer) >= kTextBuffer)
        kvxfuzz::Fail("Get_Range_Text left its text unterminated");
      // A print bitmap of about 400 pixels on the longer side at 75 dpi,
      // the lowest document resolution.
      const int32_t print = std::clamp<int32_t>(400 * 75 / std::max({width, height, 1}), 1, 600);
      if (void* bitmap = Get_Hbitmap4Print(kSlot, page, nullptr, print, print))
        Free_Hbitmap(kSlot, bitmap);
    }
  }
  Close_KVX(kSlot);
  Set_Auto_Bookmark(path.c_str());
  Close_KVX(0);
  return 0;
}
