// PNG screenshots of bitmaps.
#include <png.h>

#include <csetjmp>
#include <new>
#include <vector>

#include "platform/base/files.h"
#include "platform/gdi/gdi_internal.h"

namespace platform {

using namespace gdi_internal;

namespace {

// Copies a bitmap's pixels into tightly packed RGB rows while the GDI lock is held, then encodes
// and writes them after the lock is released, so the slow part does not hold up calls that need
// the lock. libpng hands its output piece by piece to a callback that appends to a memory buffer.
// The file is written only after the whole picture has been encoded, so a failed encoding leaves
// the path untouched.
void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  try {
    out->insert(out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}

// Given a null flush function, libpng would fall back to its own, which treats the io pointer as a
// FILE; here that pointer is a vector.
void NoFlush(png_structp) {}

// Encodes RGB rows; the locals here have no destructors, so the error jump
// leaves nothing behind.
bool EncodeRgb(const uint8_t* rgb, uint32_t width, uint32_t height, std::vector<uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports an error by jumping back here with a nonzero value. The jump is set after both
  // structs exist, so the cleanup can free them, and before the first call that writes.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, AppendToVector, NoFlush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool SaveBitmapPng(HBitmap bitmap, const std::string& os_path) {
  std::vector<uint8_t> rgb, encoded;
  uint32_t w = 0, h = 0;
  {
    std::lock_guard lock(Lock());
    Object* o = FindObject(bitmap);
    if (!o || o->kind != GdiKind::kBitmap) return false;
    const Surface& s = *o->surface;
    w = static_cast<uint32_t>(s.width);
    h = static_cast<uint32_t>(s.height);
    try {
      rgb.resize(static_cast<size_t>(w) * h * 3);
    } catch (const std::bad_alloc&) {
      return false;
    }
    size_t i = 0;
    for (int32_t y = 0; y < s.height; ++y)
      for (int32_t x = 0; x < s.width; ++x) {
        ColorRef c = s.ColorOf(s.Value(x, y));
        rgb[i++] = RedOf(c);
        rgb[i++] = GreenOf(c);
        rgb[i++] = BlueOf(c);
      }
  }
  if (!EncodeRgb(rgb.data(), w, h, &encoded)) return false;
  return WriteFileAtomic(os_path, encoded);
}

}  // namespace platform
