// Stand-in of the virtual printer's driver. It prints A4 pages at 180 dots
// per inch unless the application asks for another paper or for 300 dots
// per inch, takes text as runs apart from the raster, and hands every page
// to the page capture library (loaded from "pagetap.dll" beside the driver)
// as strips of rows: the runs of each strip in the strip's coordinates
// before the strip, then the page's ownership grid, in which every cell
// names the record of the run whose glyphs show there. It keeps a copy of
// each page and plays the pages in order from a thread of its own, so the
// application draws the next page meanwhile; the document ends once every
// page has been played.
#include "platform/spooler/driver.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "outside/driver/bands.h"
#include "platform/base/diag.h"
#include "platform/base/files.h"
#include "platform/kernel/process.h"
#include "spool/spool_files.h"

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

// One page as the application printed it, kept by the driver until it has
// been played to the page capture library: its bands and runs ready to be
// handed over and what the ownership grid is made of.
struct KeptPage {
  drv::PreparedPage prepared;
  std::vector<size_t> order;  // record k + 1 is run order[k]
  size_t run_count = 0;
  // The latest run (1 + its index) whose glyphs show in each grid cell, in
  // rows of cells; empty when no text was drawn.
  std::vector<uint16_t> cells;
  uint32_t cell_cols = 0, cell_rows = 0;
};

void PlayKeptPage(const drv::PagetapExits& pt, KeptPage& page);

// The document's pages are played to the page capture library in order
// from a thread of the driver's own while the application goes on with
// the next page. One page waits at most, so two are kept at a time.
class Player {
 public:
  explicit Player(const drv::PagetapExits& pt) : pt_(pt), thread_([this] { Run(); }) {}
  ~Player() { Finish(); }

  // A page to fill, once no page waits; one already played when there is
  // one.
  std::unique_ptr<KeptPage> Blank() {
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return !waiting_; });
    if (!spare_) return std::make_unique<KeptPage>();
    return std::move(spare_);
  }
  void Add(std::unique_ptr<KeptPage> page) {
    std::lock_guard lock(mu_);
    waiting_ = std::move(page);
    ready_.notify_one();
  }
  // Returns once every page taken has been played.
  void Finish() {
    {
      std::lock_guard lock(mu_);
      ending_ = true;
      ready_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    while (true) {
      std::unique_ptr<KeptPage> page;
      {
        std::unique_lock lock(mu_);
        ready_.wait(lock, [&] { return ending_ || waiting_; });
        if (!waiting_) return;
        page = std::move(waiting_);
        room_.notify_one();
      }
      try {
        PlayKeptPage(pt_, *page);
      } catch (...) {
        platform::DebugOutput("printer driver: a page could not be played");
      }
      std::lock_guard lock(mu_);
      spare_ = std::move(page);
    }
  }

  const drv::PagetapExits& pt_;
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::unique_ptr<KeptPage> waiting_, spare_;
  bool ending_ = false;
  std::thread thread_;
};

struct Doc {
  int32_t dpi = kDefaultDpi;
  std::unique_ptr<Player> player;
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

// The ownership grid: a cell takes the record number of the latest run
// whose glyphs show in it.
std::vector<uint8_t> BuildGrid(const KeptPage& page, const std::vector<size_t>& order) {
  std::vector<uint8_t> grid(spool::kGridBytes, 0);
  if (page.cells.empty()) return grid;
  const size_t runs = page.run_count;
  std::vector<uint16_t> record(runs, 0);
  for (size_t k = 0; k < order.size() && k < 0xFFFF; ++k)
    record[order[k]] = static_cast<uint16_t>(k + 1);
  const size_t side = static_cast<size_t>(spool::kGridSide);
  for (uint32_t r = 0; r < page.cell_rows; ++r)
    for (uint32_t c = 0; c < page.cell_cols; ++c) {
      const uint16_t latest = page.cells[size_t{r} * page.cell_cols + c];
      if (!latest || latest > runs) continue;
      const uint16_t v = record[latest - 1];
      const size_t at = 2 * (r * side + c);
      grid[at] = static_cast<uint8_t>(v);
      grid[at + 1] = static_cast<uint8_t>(v >> 8);
    }
  return grid;
}

// The latest run of each grid cell of cell x cell pixels, from the page's
// text cover.
void KeepCells(const PrinterPage& from, KeptPage& page) {
  page.cells.clear();
  page.cell_cols = page.cell_rows = 0;
  if (!from.cover) return;
  const uint32_t cell = from.dpi < kFineDpi ? 3 : 5;
  const uint32_t side = static_cast<uint32_t>(spool::kGridSide);
  page.cell_cols = std::min(side, (from.width + cell - 1) / cell);
  page.cell_rows = std::min(side, (from.rows + cell - 1) / cell);
  page.cells.assign(size_t{page.cell_cols} * page.cell_rows, 0);
  const std::vector<uint16_t> none(from.width, 0);
  for (uint32_t y = 0; y < std::min(from.rows, page.cell_rows * cell); ++y) {
    const uint16_t* row = from.cover + size_t{y} * from.width;
    if (std::memcmp(row, none.data(), none.size() * 2) == 0) continue;  // no text in the row
    uint16_t* cells = page.cells.data() + size_t{y / cell} * page.cell_cols;
    for (uint32_t c = 0; c < page.cell_cols; ++c) {
      const uint32_t end = std::min(from.width, (c + 1) * cell);
      uint16_t m = cells[c];
      for (uint32_t x = c * cell; x < end; ++x) m = std::max(m, row[x]);
      cells[c] = m;
    }
  }
}

void PlayKeptPage(const drv::PagetapExits& pt, KeptPage& page) {
  std::vector<uint8_t> grid = BuildGrid(page, page.order);
  std::vector<int32_t> results;
  drv::PlayPreparedPage(pt, page.prepared, grid.data(), results);
}

// Makes a page the driver keeps from the application's page: its bands as
// one bit per pixel when the page holds only black and white.
void KeepPage(const PrinterPage& from, KeptPage& page) {
  std::vector<drv::BandText> texts;
  texts.reserve(from.run_count);
  for (uint32_t i = 0; i < from.run_count; ++i) {
    const PrinterTextRun& r = from.runs[i];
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
  plan.pixels = from.bgr;
  plan.bgr = true;
  plan.width = from.width;
  plan.rows = from.rows;
  plan.stride = from.stride;
  plan.texts = texts;
  plan.banding = drv::Banding::kStrips;
  plan.band_size = kBandRows;
  plan.one_bit_if_black_and_white = true;
  drv::PreparePage(plan, page.prepared);
  page.order = drv::TextOrder(plan);
  page.run_count = from.run_count;
  KeepCells(from, page);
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
    try {
      doc->player = std::make_unique<Player>(*pt);
    } catch (const std::system_error&) {
      // No thread: the pages are played as they come.
    }
    return doc.release();
  } catch (...) {
    return nullptr;
  }
}

DRIVER_API int PrinterDriverPage(void* handle, const PrinterPage* page) {
  const drv::PagetapExits* pt = Pagetap();
  if (!handle || !page || !page->bgr || !pt) return 0;
  Doc& doc = *static_cast<Doc*>(handle);
  try {
    std::unique_ptr<KeptPage> kept = doc.player ? doc.player->Blank() : std::make_unique<KeptPage>();
    KeepPage(*page, *kept);
    if (!doc.player) {
      PlayKeptPage(*pt, *kept);
      return 1;
    }
    doc.player->Add(std::move(kept));
    return 1;
  } catch (...) {
    return 0;
  }
}

DRIVER_API int PrinterDriverEndDoc(void* handle, int aborted) {
  std::unique_ptr<Doc> doc(static_cast<Doc*>(handle));
  const drv::PagetapExits* pt = Pagetap();
  // Every page taken is played before the document ends.
  if (doc && doc->player) doc->player->Finish();
  // A cancelled job never completes: no end of document is signalled.
  if (doc && pt && !aborted) pt->endDocExit();
  return doc ? 1 : 0;
}
