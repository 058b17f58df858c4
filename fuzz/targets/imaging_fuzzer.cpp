// A BMP, JPEG or TIFF picture through the imaging library as the dialog
// programs use it: file information, every page loaded at its own depth and
// in colour, halved and saved as a TIFF page, the left half loaded as a
// rectangle, rows turned and a gamma correction.
#include <algorithm>

#include "fuzz/fuzz_machine.h"
#include "platform/imaging/imaging.h"

using namespace platform;

namespace {

constexpr int32_t kMaxPagesTried = 3;

struct Bitmap {
  ImgBitmap b{};
  Bitmap() = default;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap() { ImgFreeBitmap(&b); }
};

void Adjust(ImgBitmap& b) {
  if (b.state & kImgStateAdjust) {
    b.state &= ~kImgStateAdjust;
    ImgAdjustBitmap(&b);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvxfuzz::BeginInput();
  const std::string path = kvxfuzz::Put("picture", {data, size});
  const std::string saved = kvxfuzz::Path("saved.tif");
  ImgLoadOptions load{};
  ImgDefaultLoadOptions(&load);
  ImgFileInfo info{};
  if (ImgGetFileInfo(path.c_str(), &info, kImgInfoTotalPages, &load) < 1) return 0;
  if (info.format == kImgFormatTiff && kvxfuzz::TiffHasLargePage(path, kMaxPagesTried)) return 0;

  for (int32_t page = 1; page <= std::min(info.page_count, kMaxPagesTried); ++page) {
    load.page_number = page;
    Bitmap own;
    if (ImgLoadPage(path.c_str(), &own.b, kImgOwnDepth, kImgOrderBgr, &load) < 1) continue;
    Adjust(own.b);
    ImgSaveOptions save{};
    ImgDefaultSaveOptions(&save);
    if (ImgResize(&own.b, std::max(own.b.width / 2, 1), std::max(own.b.height / 2, 1), 0) >= 1)
      ImgSavePage(saved.c_str(), &own.b, info.format, own.b.bits_per_pixel, 0, &save);
    Bitmap colour;
    if (ImgLoadPage(path.c_str(), &colour.b, 24, kImgOrderRgb, &load) >= 1) {
      Adjust(colour.b);
      ImgGammaCorrect(&colour.b, 150);
    }
  }

  Bitmap half;
  if (ImgLoadRect(path.c_str(), &half.b, 0, 0, std::max(info.width / 2, 1), info.height, 24,
                  kImgOrderBgr, kImgLoadAllocate | kImgLoadStore, nullptr) >= 1)
    Adjust(half.b);
  Bitmap reloaded;
  ImgLoadPage(saved.c_str(), &reloaded.b, kImgOwnDepth, kImgOrderBgr, nullptr);
  return 0;
}
