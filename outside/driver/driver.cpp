// Stand-in of the virtual printer's driver. It prints A4 pages at 180 dots
// per inch unless the application asks for another paper or for 300 dots
// per inch, takes text as runs apart from the raster, and hands every page
// to the page capture library (loaded from "pagetap.dll" beside the driver)
// as strips of rows: the runs of each strip in the strip's coordinates
// before the strip, then the page's ownership grid, in which every cell
// names the record of the run whose glyphs show there.
#include "platform/spooler/driver.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outside/driver/bands.h"
#include "pagetap/format/spool_files.h"
#include "platform/base/diag.h"
#include "platform/base/files.h"
#include "platform/kernel/process.h"

#define DRIVER_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kPagetapFile[] = "pagetap.dll";
constexpr int32_t kDefaultDpi = 180;
constexpr int32_t kFineDpi = 300;
constexpr int32_t kA4Width = 2100;  // tenths of a millimetre
constexpr int32_t kA4Length = 2970;
constexpr int32_t kMinPaper = 100;
constexpr int32_t kMaxPaper = 10000;
constexpr uint32_t kBandRows = 1024;

struct Doc {
  int32_t dpi = kDefaultDpi;
};

int32_t Pixels(int32_t tenths_mm, int32_t dpi) {
  return static_cast<int32_t>((int64_t{tenths_mm} * dpi + 127) / 254);
}

// The page capture library, loaded once for the process.
const drv::PagetapExits* Pagetap() {
  static std::once_flag once;
  static drv::PagetapExits exits;
  static bool loaded = false;
  std::call_once(once, [] {
    std::string folder = platform::ModuleFolderOf(reinterpret_cast<const void*>(&Pixels));
    std::string path = platform::AnsiPathToOs(platform::JoinPath(folder, kPagetapFile));
    std::string error;
    loaded = !folder.empty() && drv::LoadPagetap(path, exits, &error);
    if (!loaded) platform::DebugOutput("printer driver: cannot load pagetap: " + error);
  });
  return loaded ? &exits : nullptr;
}

// Only black and white on the page: its bands go as one bit per pixel.
bool BlackAndWhite(const PrinterPage& page) {
  for (uint32_t y = 0; y < page.rows; ++y) {
    const uint8_t* p = page.rgb + page.stride * y;
    for (uint32_t x = 0; x < page.width; ++x, p += 3) {
      if (p[0] != p[1] || p[1] != p[2] || (p[0] != 0 && p[0] != 0xFF)) return false;
    }
  }
  return true;
}

// The ownership grid: a cell of cell x cell pixels takes the latest run
// whose glyphs show in it, named by that run's record number.
std::vector<uint8_t> BuildGrid(const PrinterPage& page, const std::vector<size_t>& order) {
  std::vector<uint8_t> grid(spool::kGridBytes, 0);
  if (!page.cover) return grid;
  std::vector<uint16_t> record(page.run_count, 0);
  for (size_t k = 0; k < order.size() && k < 0xFFFF; ++k)
    record[order[k]] = static_cast<uint16_t>(k + 1);
  const uint32_t cell = page.dpi < kFineDpi ? 3 : 5;
  const uint32_t side = static_cast<uint32_t>(spool::kGridSide);
  for (uint32_t r = 0; r < side && r * cell < page.rows; ++r)
    for (uint32_t c = 0; c < side && c * cell < page.width; ++c) {
      uint16_t latest = 0;
      for (uint32_t y = r * cell; y < std::min(page.rows, (r + 1) * cell); ++y)
        for (uint32_t x = c * cell; x < std::min(page.width, (c + 1) * cell); ++x)
          latest = std::max(latest, page.cover[size_t{y} * page.width + x]);
      if (!latest || latest > page.run_count) continue;
      const uint16_t v = record[latest - 1];
      const size_t at = 2 * (size_t{r} * side + c);
      grid[at] = static_cast<uint8_t>(v);
      grid[at + 1] = static_cast<uint8_t>(v >> 8);
    }
  return grid;
}

}  // namespace

DRIVER_API int PrinterDriverQuery(const char16_t*, const PrinterDevMode* request,
                                  PrinterDriverCaps* caps) {
  if (!caps) return 0;
  int32_t dpi = request && request->dpi ? request->dpi : kDefaultDpi;
  int32_t width = request && request->paper_width ? request->paper_width : kA4Width;
  int32_t length = request && request->paper_length ? request->paper_length : kA4Length;
  if ((dpi != kDefaultDpi && dpi != kFineDpi) || width < kMinPaper || width > kMaxPaper ||
      length < kMinPaper || length > kMaxPaper)
    return 0;
  caps->dpi = dpi;
  caps->width = Pixels(width, dpi);
  caps->rows = Pixels(length, dpi);
  caps->flags = kPrinterDriverTakesText;
  return 1;
}

DRIVER_API void* PrinterDriverStartDoc(const char16_t*, const char16_t* document, uint32_t job_id,
                                       const PrinterDriverCaps* caps) {
  const drv::PagetapExits* pt = Pagetap();
  if (!pt || !caps) return nullptr;
  try {
    auto doc = std::make_unique<Doc>();
    doc->dpi = caps->dpi;
    // The job prints whether or not anybody waits for it.
    pt->startDocExit(document ? document : u"", static_cast<int32_t>(job_id));
    return doc.release();
  } catch (...) {
    return nullptr;
  }
}

DRIVER_API int PrinterDriverPage(void* handle, const PrinterPage* page) {
  const drv::PagetapExits* pt = Pagetap();
  if (!handle || !page || !page->rgb || !pt) return 0;
  try {
    std::vector<drv::BandText> texts;
    texts.reserve(page->run_count);
    for (uint32_t i = 0; i < page->run_count; ++i) {
      const PrinterTextRun& r = page->runs[i];
      drv::BandText t;
      t.x1 = r.x1;
      t.y1 = r.y1;
      t.x2 = r.x2;
      t.y2 = r.y2;
      t.colour = r.colour;
      t.style = r.style;
      t.count_flags = r.glyph_indices ? spool::kGlyphIndexBit : 0;
      t.face = r.face ? r.face : "";
      t.codes = std::span<const uint16_t>(r.codes, r.count);
      t.boxes = std::span<const int32_t>(r.boxes, size_t{r.count} * 4);
      texts.push_back(t);
    }
    drv::PagePlan plan;
    plan.rgb = page->rgb;
    plan.width = page->width;
    plan.rows = page->rows;
    plan.stride = page->stride;
    plan.texts = texts;
    plan.banding = drv::Banding::kStrips;
    plan.band_size = kBandRows;
    plan.one_bit = BlackAndWhite(*page);
    std::vector<uint8_t> grid = BuildGrid(*page, drv::TextOrder(plan));
    plan.grid = grid.data();
    std::vector<int32_t> results;
    drv::PlayPage(*pt, plan, results);
    return 1;
  } catch (...) {
    return 0;
  }
}

DRIVER_API int PrinterDriverEndDoc(void* handle, int aborted) {
  std::unique_ptr<Doc> doc(static_cast<Doc*>(handle));
  const drv::PagetapExits* pt = Pagetap();
  // A cancelled job never completes: no end of document is signalled.
  if (doc && pt && !aborted) pt->endDocExit();
  return doc ? 1 : 0;
}
