// How the virtual printer's driver hands a page to the page capture
// library: the page is cut into bands, each band's text runs are moved into
// the band's coordinates and written before the band itself, and the page's
// ownership grid follows its last band. Shared by the driver stand-in and
// the tests that play jobs through the library directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace drv {

// The library's exit calls.
struct PagetapExits {
  int32_t (*startDocExit)(const char16_t*, int32_t) = nullptr;
  int32_t (*startPageExit)() = nullptr;
  int32_t (*makePageTxtFile)() = nullptr;
  int32_t (*writeTextOutData)(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t,
                              const char*, const uint16_t*, uint32_t, int32_t*) = nullptr;
  int32_t (*writeGraphData)(const uint8_t*) = nullptr;
  int32_t (*endPageExit)(const void*, uint32_t, uint32_t, uint32_t, intptr_t, intptr_t, intptr_t,
                         int32_t) = nullptr;
  int32_t (*endDocExit)() = nullptr;
};

// Loads the library from an OS path and resolves its seven exits; false,
// with the loader's text in *error, when it or an exit is missing. The
// library stays loaded.
bool LoadPagetap(const std::string& os_path, PagetapExits& out, std::string* error = nullptr);

enum class Banding {
  kOneBand,  // the page as one band
  kStrips,   // strips of band_size rows below each other
  kColumns,  // bands of band_size pixels in width to the right of each other
};

struct BandRect {
  uint32_t x0 = 0, y0 = 0, width = 0, rows = 0;
};

std::vector<BandRect> CutBands(uint32_t width, uint32_t rows, Banding banding, uint32_t band_size);

// One run of text in page coordinates.
struct BandText {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  uint32_t colour = 0;  // red in the low byte
  int32_t style = 0;
  int32_t glyph_source = 0;
  uint32_t count_flags = 0;  // or'ed into the count word (bit 15: glyph indices)
  const char* face = "";
  std::span<const uint16_t> codes;
  std::span<const int32_t> boxes;  // x, y, width, height per code
};

struct PagePlan {
  const uint8_t* pixels = nullptr;  // red, green, blue (or with `bgr` blue, green, red), top row first
  bool bgr = false;
  uint32_t width = 0;
  uint32_t rows = 0;
  size_t stride = 0;
  std::span<const BandText> texts;
  Banding banding = Banding::kOneBand;
  uint32_t band_size = 0;
  // Bands as 1 bit per pixel: a pixel whose first byte is 128 or more is white.
  bool one_bit = false;
  // Bands as 1 bit per pixel when every pixel of the page is black or white.
  bool one_bit_if_black_and_white = false;
  // A format code for the page's first band in place of the one above.
  std::optional<uint32_t> first_band_format;
  const uint8_t* grid = nullptr;  // 2,000,000 bytes; null: no writeGraphData
};

// The order in which the runs are written: band by band, in each band the
// runs whose top (for columns: left) edge lies in it, in their own order.
// Entry k is the index of the run that becomes record k + 1 of the page.
std::vector<size_t> TextOrder(const PagePlan& page);

// A page made ready to be played, holding all it hands over: each band's
// bits as the library takes them and its runs in the band's coordinates.
struct PreparedRun {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  uint32_t colour = 0;
  int32_t style = 0;
  int32_t glyph_source = 0;
  uint32_t count = 0;  // the count word
  std::string face;
  std::vector<uint16_t> codes;
  std::vector<int32_t> boxes;  // x, y, width, height per code, then one spare box
};
struct PreparedBand {
  uint32_t width = 0, rows = 0;
  uint32_t format = 5;
  std::vector<uint8_t> bits;
  std::vector<PreparedRun> runs;
};
struct PreparedPage {
  std::vector<PreparedBand> bands;
};

// Makes the page ready, reusing the buffers `out` holds already.
void PreparePage(const PagePlan& page, PreparedPage& out);

// One page: startPageExit, for each band its runs and its endPageExit (more
// bands 0 on the last), then writeGraphData when a grid is given. Each
// call's result is appended.
void PlayPreparedPage(const PagetapExits& exits, PreparedPage& page, const uint8_t* grid,
                      std::vector<int32_t>& results);
void PlayPage(const PagetapExits& exits, const PagePlan& page, std::vector<int32_t>& results);

}  // namespace drv
