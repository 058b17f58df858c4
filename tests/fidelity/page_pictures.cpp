/*
 * Measures how closely two page images agree in their dark pixels. A page comes in either through
 * the JPEG decoder or through poppler, and both leave a Picture of tightly packed red, green, blue
 * bytes, so the scoring needs no knowledge of the source. The score reduces each picture to a mask
 * of ink and a mask grown by one pixel, then counts how much ink of one falls on the grown ink of
 * the other. Bitmaps of the platform layer hold blue first and pad their rows, so pixels are
 * reordered on the way out to a PNG.
 */
#include "tests/fidelity/page_pictures.h"

#include <jpeglib.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/gdi/gdi.h"

namespace fidelity {
namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// The cast works because mgr is the first member of JpegError, so info->err is also the address of
// the whole struct. libjpeg requires that error_exit doesn't return; the jump meets that and
// replaces the default handler, which ends the process.
void OnJpegError(j_common_ptr info) {
  longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// The weights add up to 1000, which keeps the test in integers: grey 127 gives 127000 and is ink,
// grey 128 gives 128000 and is not. The caller keeps x and y inside the picture.
bool Ink(const Picture& p, int32_t x, int32_t y) {
  const uint8_t* c = p.at(x, y);
  return c[0] * 299 + c[1] * 587 + c[2] * 114 < 128 * 1000;
}

// The ink of a picture over w x h, and the same grown by one pixel.
void InkMasks(const Picture& p, int32_t w, int32_t h, std::vector<uint8_t>& ink,
              std::vector<uint8_t>& grown) {
  ink.assign(static_cast<size_t>(w) * h, 0);
  grown.assign(ink.size(), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      if (!Ink(p, x, y)) continue;
      ink[static_cast<size_t>(y) * w + x] = 1;
      // Clamping keeps the square inside the mask: a corner pixel marks 4 cells, an inner one 9.
      for (int32_t dy = std::max(0, y - 1); dy <= std::min(h - 1, y + 1); ++dy)
        for (int32_t dx = std::max(0, x - 1); dx <= std::min(w - 1, x + 1); ++dx)
          grown[static_cast<size_t>(dy) * w + dx] = 1;
    }
}

}  // namespace

Picture ReadJpeg(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  Picture out;
  if (bytes.empty()) return out;
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return Picture{};
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // Must stand between reading the header, which sets a default, and starting the decoder; the
  // buffer's three bytes per pixel depend on it.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = static_cast<int32_t>(info.output_width);
  out.height = static_cast<int32_t>(info.output_height);
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.rgb.data() + static_cast<size_t>(info.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

Picture RenderPdfPage(const std::string& path, int page, double dpi) {
  Picture out;
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc) return out;
  std::unique_ptr<poppler::page> p(doc->create_page(page));
  if (!p) return out;
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  poppler::image img = renderer.render_page(p.get(), dpi, dpi);
  if (!img.is_valid()) return out;
  out.width = img.width();
  out.height = img.height();
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (int32_t y = 0; y < out.height; ++y) {
    // Rows are found through bytes_per_row, as the image's rows may be padded. On a little-endian
    // machine an ARGB32 pixel lies in memory as blue, green, red, alpha.
    const uint8_t* from = reinterpret_cast<const uint8_t*>(img.const_data()) +
                          static_cast<size_t>(y) * img.bytes_per_row();
    uint8_t* to = out.rgb.data() + static_cast<size_t>(y) * out.width * 3;
    for (int32_t x = 0; x < out.width; ++x, from += 4, to += 3) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
  return out;
}

double InkFScore(const Picture& ours, const Picture& reference) {
  // Only the shared top left area is scored, so a difference in size alone costs nothing.
  const int32_t w = std::min(ours.width, reference.width);
  const int32_t h = std::min(ours.height, reference.height);
  if (w <= 0 || h <= 0) return 0;
  std::vector<uint8_t> a, a_grown, b, b_grown;
  InkMasks(ours, w, h, a, a_grown);
  InkMasks(reference, w, h, b, b_grown);
  size_t ink_a = 0, ink_b = 0, a_hits = 0, b_hits = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ink_a += a[i];
    ink_b += b[i];
    // One pixel of shift is forgiven in each direction. With 90 of 100 pixels hit one way and 96
    // of 120 the other, precision is 0.9, recall 0.8 and the score about 0.847.
    a_hits += a[i] & b_grown[i];
    b_hits += b[i] & a_grown[i];
  }
  if (ink_a == 0 && ink_b == 0) return 1;
  if (ink_a == 0 || ink_b == 0) return 0;
  const double precision = static_cast<double>(a_hits) / ink_a;
  const double recall = static_cast<double>(b_hits) / ink_b;
  return precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0;
}

platform::HBitmap NewRgbBitmap(int32_t width, int32_t height, uint8_t*& rows, size_t& stride) {
  platform::BitmapInfo info;
  info.header.width = width;
  // A negative height makes the rows run from the top down, so row y starts at stride * y.
  info.header.height = -height;
  info.header.bit_count = 24;
  void* bits = nullptr;
  platform::HBitmap bitmap =
      platform::CreateDIBSection(nullptr, &info, platform::kDibRgbColors, &bits, 0, 0);
  if (!bitmap || !bits) {
    if (bitmap) platform::DeleteObject(bitmap);
    return nullptr;
  }
  rows = static_cast<uint8_t*>(bits);
  // Rows are padded to a multiple of four bytes: width 5 needs 15 bytes and gets 16.
  stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  return bitmap;
}

bool SaveSideBySide(const Picture& top, const Picture& bottom, const std::string& path) {
  constexpr int32_t kBar = 8;
  const int32_t w = std::max(top.width, bottom.width);
  const int32_t h = top.height + kBar + bottom.height;
  if (w <= 0 || h <= 0) return false;
  uint8_t* rows = nullptr;
  size_t stride = 0;
  platform::HBitmap bitmap = NewRgbBitmap(w, h, rows, stride);
  if (!bitmap) return false;
  std::memset(rows, 0x80, stride * h);
  auto copy = [&](const Picture& p, int32_t top_row) {
    for (int32_t y = 0; y < p.height; ++y) {
      uint8_t* to = rows + stride * (top_row + y);
      // White covers the full width first, so a narrower picture ends in white while the bar
      // between the two stays grey.
      std::memset(to, 0xFF, static_cast<size_t>(w) * 3);
      for (int32_t x = 0; x < p.width; ++x) {
        const uint8_t* c = p.at(x, y);
        to[3 * x] = c[2];  // blue, green, red
        to[3 * x + 1] = c[1];
        to[3 * x + 2] = c[0];
      }
    }
  };
  copy(top, 0);
  copy(bottom, top.height + kBar);
  const bool saved = platform::SaveBitmapPng(bitmap, path);
  platform::DeleteObject(bitmap);
  return saved;
}

}  // namespace fidelity
