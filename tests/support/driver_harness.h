// Drives the page capture library as the virtual printer's driver does: the
// library is loaded by path, and a job of pages is played through its exit
// calls band by band (the driver's own band player), with each text run
// handed over in the coordinates of the band that draws it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outside/driver/bands.h"
#include "platform/kernel/objects.h"

namespace testsupport {

// The library's exit calls, resolved from libpagetap.so of this build.
using PagetapExits = drv::PagetapExits;

// Loaded once per process; aborts the test run when the library is missing.
const PagetapExits& Pagetap();

// A page picture: red, green, blue bytes, rows top first, no padding.
struct Picture {
  uint32_t width = 0;
  uint32_t rows = 0;
  std::vector<uint8_t> rgb;
  Picture() = default;
  Picture(uint32_t w, uint32_t h);  // filled with a pattern that differs per pixel
  uint8_t* at(uint32_t x, uint32_t y) {
    return rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
  }
};

// One run of text in page coordinates.
struct TextRunSpec {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  uint32_t colour = 0;
  int32_t style = 0;
  int32_t glyph_source = 0;
  uint32_t count_flags = 0;  // or'ed into the count word (bit 15: glyph indices)
  std::string face = "Arial";
  std::vector<uint16_t> codes;
  std::vector<int32_t> boxes;  // x, y, width, height per code
};

using Banding = drv::Banding;

struct PageSpec {
  Picture picture;
  std::vector<TextRunSpec> texts;
  Banding banding = Banding::kOneBand;
  uint32_t band_size = 0;
  // Bands as 1 bit per pixel: a pixel whose red byte is 128 or more is white.
  bool one_bit = false;
  // A format code for the page's first band in place of the one above (for
  // codes that are not written).
  std::optional<uint32_t> first_band_format;
  std::optional<std::vector<uint8_t>> grid;  // 2,000,000 bytes; none: no writeGraphData
};

struct JobSpec {
  std::u16string name = u"Document";
  int32_t value = 1;
  std::vector<PageSpec> pages;
};

// The result of every call in the order made.
struct DriverLog {
  int32_t start_doc = -1;
  int32_t end_doc = -1;
  std::vector<int32_t>
      page_calls;  // startPageExit, writeTextOutData..., endPageExit..., writeGraphData
  bool all_ok() const;
};

// Calls startDocExit, the page calls and endDocExit.
DriverLog RunJob(const JobSpec& job);
// The page calls of one page only.
void RunPage(const PageSpec& page, DriverLog& log);

// A grid whose cell (r, c) holds cell(r, c).
std::vector<uint8_t> MakeGrid(uint16_t (*cell)(int r, int c));

// The converter's side of a job in this process: creates the four job events
// as the converter's worker does and records, on a thread of its own, 'S',
// 'N' and 'E' for each start, next-page and end signal taken, until the end
// or Stop.
class JobEventRecorder {
 public:
  JobEventRecorder();
  ~JobEventRecorder();
  // Waits (bounded) for the end of the job and returns what was seen.
  std::string WaitForEnd(uint32_t timeout_ms = 10000);

 private:
  platform::Handle events_[4] = {};
  std::string seen_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace testsupport
