// Small picture files made in code for the imaging tests: BMP laid out byte
// by byte, JPEG through libjpeg and TIFF through libtiff, independent of the
// imaging library's own readers and writers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Rgb = std::array<uint8_t, 3>;

// A picture: width x height colours, top row first.
struct TestPicture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;

  Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A picture whose every pixel is distinct enough to tell positions apart.
TestPicture GradientPicture(int width, int height);
// Black and white only, in an irregular pattern (bit order faults show).
TestPicture PatternPicture(int width, int height);

struct BmpLayout {
  int bits = 24;             // 1, 4, 8, 16, 24 or 32
  bool top_down = false;     // negative height
  bool core_header = false;  // the 12-byte header (palette entries of 3 bytes)
  bool bit_fields = false;   // 16/32-bit with masks behind a 40-byte header
  // Palette pictures: the colour table; every pixel must be one of its colours.
  std::vector<Rgb> palette{};
};

std::vector<uint8_t> MakeBmp(const TestPicture& picture, const BmpLayout& layout);

// Baseline JPEG at the quality given; grey pictures take the red channel.
std::vector<uint8_t> MakeJpeg(const TestPicture& picture, bool grey, int quality = 95);

enum class TiffKind { kBilevel, kGrey, kColour };

struct TiffPageSpec {
  TestPicture picture;  // bi-level: dark (red < 128) is black; grey: red channel
  TiffKind kind = TiffKind::kColour;
};

// A TIFF file of the pages (bi-level pages white-is-zero, G4; others LZW).
void WriteTiff(const std::string& path, const std::vector<TiffPageSpec>& pages);

}  // namespace testsupport
