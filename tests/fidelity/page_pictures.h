// Page pictures of the fidelity test: pages as the road renders them, as the
// printing programs draw them and as poppler renders a PDF, compared by
// where their ink lies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace fidelity {

// Red, green, blue, rows from the top.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;

  const uint8_t* at(int32_t x, int32_t y) const {
    return rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
  }
};

// A JPEG file decoded; empty on failure.
Picture ReadJpeg(const std::string& path);

// Page `page` of a PDF as poppler renders it at `dpi`; empty on failure.
Picture RenderPdfPage(const std::string& path, int page, double dpi);

// How well the ink of `ours` (pixels darker than mid grey) lands on the ink
// of `reference`: the F-score of precision and recall, each pixel counting
// as matched when the other picture has ink within one pixel. Pictures are
// compared from their top left corner over the size they share; two pages
// without ink match fully.
double InkFScore(const Picture& ours, const Picture& reference);

// A 24-bit top-down bitmap (blue, green, red) and its rows; null on
// failure.
platform::HBitmap NewRgbBitmap(int32_t width, int32_t height, uint8_t*& rows, size_t& stride);

// Writes `top` above `bottom` as one PNG file, with a grey bar between.
bool SaveSideBySide(const Picture& top, const Picture& bottom, const std::string& path);

}  // namespace fidelity
