// JPEG pictures through libjpeg, from the file's bytes in memory: grey and
// three-component pictures. Every libjpeg error ends at the recovery point
// of the call, which destroys its decompressor and fails; warnings are kept
// quiet. Data that end early decode as far as they go.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "platform/base/jpeg_bounds.h"
#include "platform/imaging/imaging_internal.h"

namespace platform::imaging {
namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf recovery;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->recovery, 1);
}

void QuietOutput(j_common_ptr) {}

void InitErrors(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = QuietOutput;
}

// The locals of the functions that set a recovery point have no destructors,
// so a jump back skips nothing. `out` may be null: then only the header is
// read into `info`.
int Decode(std::span<const uint8_t> file, PageInfo& info, Raster* out) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  InitErrors(err);
  cinfo.err = &err.pub;
  if (setjmp(err.recovery)) {
    jpeg_destroy_decompress(&cinfo);
    return kImgInvalidFormat;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);

  int result = kImgSuccess;
  PixelKind kind = PixelKind::kColour;
  if (cinfo.num_components == 1) {
    cinfo.out_color_space = JCS_GRAYSCALE;
    kind = PixelKind::kGrey;
  } else if (cinfo.num_components == 3) {
    cinfo.out_color_space = JCS_RGB;
  } else {
    result = kImgInvalidFormat;  // CMYK and the like
  }
  info.width = static_cast<int32_t>(cinfo.image_width);
  info.height = static_cast<int32_t>(cinfo.image_height);
  info.bits_per_pixel = 8 * cinfo.num_components;
  // Only the header wanted: a size the data cannot hold is damage all the same.
  if (!out && result == kImgSuccess &&
      !JpegSizePlausible(cinfo.image_width, cinfo.image_height, file.size()))
    result = kImgInvalidFormat;
  if (result != kImgSuccess || !out) {
    jpeg_destroy_decompress(&cinfo);
    return result;
  }
  if (cinfo.image_width == 0 || cinfo.image_height == 0) {
    jpeg_destroy_decompress(&cinfo);
    return kImgInvalidFormat;
  }
  if (!FitsBitmapLimit(cinfo.image_width, cinfo.image_height, 3)) {
    jpeg_destroy_decompress(&cinfo);
    return kImgNoMemory;
  }
  if (!JpegSizePlausible(cinfo.image_width, cinfo.image_height, file.size())) {
    jpeg_destroy_decompress(&cinfo);
    return kImgInvalidFormat;
  }
  out->width = static_cast<int32_t>(cinfo.image_width);
  out->height = static_cast<int32_t>(cinfo.image_height);
  out->kind = kind;
  out->bottom_up = false;
  try {
    out->pixels.assign(out->row_bytes() * out->height, 0);
  } catch (...) {
    jpeg_destroy_decompress(&cinfo);
    return kImgNoMemory;
  }

  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->pixels.data() + out->row_bytes() * cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return kImgSuccess;
}

}  // namespace

int JpegInfo(std::span<const uint8_t> file, PageInfo& info) {
  return Decode(file, info, nullptr);
}

int JpegDecode(std::span<const uint8_t> file, Raster& out) {
  PageInfo info;
  out = Raster();
  const int result = Decode(file, info, &out);
  if (result != kImgSuccess) out = Raster();
  return result;
}

}  // namespace platform::imaging
