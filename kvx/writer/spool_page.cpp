#include "kvx/writer/spool_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kvx/writer/page_encoder.h"
#include "kvx/writer/spool_state.h"
#include "platform/base/files.h"
#include "spool/spool_files.h"

namespace kvx {
namespace {

constexpr uint8_t kWhite = 0xFF;

std::string BandPath(std::string_view page_path, int band) {
  return band == 0 ? std::string(page_path) : spool::BandFileName(page_path, band);
}

bool BandExists(const std::string& path) {
  FILE* f = platform::OpenFileAnsi(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

bool FitsPage(uint64_t width, uint64_t rows) {
  return width <= static_cast<uint64_t>(kMaxPageSide) &&
         rows <= static_cast<uint64_t>(kMaxPageSide) &&
         width * 3 * rows <= spool::kMaxGraRasterBytes;
}

// One band file and the part of it that lands on the page.
struct PageBand {
  std::vector<uint8_t> file;
  spool::GraBandHeader header;
  bool usable = false;  // its header reads and it has pixels
  bool placed = false;
  int32_t x = 0, y = 0, cols = 0, rows = 0;
};

bool ReadBandFile(const std::string& path, PageBand& band) {
  band.usable = platform::ReadWholeFileAnsi(path, band.file) &&
                spool::ReadGraBandHeader(band.file, band.header) && band.header.width > 0 &&
                band.header.rows > 0;
  return band.usable;
}

// The page the bands make as they join one after another (the loader's
// rules: a band at most as wide as it is tall goes to the right, any other
// below, one that would make the page too large is left out), and where
// each band lands, cut to the page as it was when it joined.
void LayOut(std::vector<PageBand>& bands, PageRaster& page) {
  PageBand& first = bands[0];
  first.placed = true;
  first.cols = page.width = static_cast<int32_t>(first.header.width);
  first.rows = page.rows = static_cast<int32_t>(first.header.rows);
  page.seams.clear();
  page.join_direction = kJoinNone;
  for (size_t i = 1; i < bands.size(); ++i) {
    PageBand& b = bands[i];
    b.placed = false;
    if (!b.usable) continue;
    const int32_t w = static_cast<int32_t>(b.header.width), h = static_cast<int32_t>(b.header.rows);
    const bool right = b.header.width <= b.header.rows;
    if (!FitsPage(right ? uint64_t{b.header.width} + page.width : page.width,
                  right ? page.rows : uint64_t{b.header.rows} + page.rows))
      continue;
    b.placed = true;
    if (right) {
      b.x = page.width, b.y = 0, b.cols = w, b.rows = std::min(h, page.rows);
      page.seams.push_back(page.width);
      page.join_direction = kJoinRight;
      page.width += w;
    } else {
      b.x = 0, b.y = page.rows, b.cols = std::min(w, page.width), b.rows = h;
      page.seams.push_back(page.rows);
      page.join_direction = kJoinBelow;
      page.rows += h;
    }
  }
  page.row_bytes = page.width * 3;
}

// Band files known to hold nothing but white, so that the same bytes again
// need no inflating.
std::vector<std::vector<uint8_t>>& WhiteBands() {
  static auto* kept = new std::vector<std::vector<uint8_t>>;
  return *kept;
}
constexpr size_t kWhiteBandsKept = 4;

bool KnownWhite(const std::vector<uint8_t>& file) {
  for (const std::vector<uint8_t>& w : WhiteBands())
    if (w == file) return true;
  return false;
}

bool WhiteIn(const PageRaster& page, const PageBand& b) {
  for (int32_t r = 0; r < b.rows; ++r) {
    const uint8_t* p = page.row(b.y + r) + static_cast<size_t>(b.x) * 3;
    if (p[0] != kWhite ||
        std::memcmp(p, p + 1, static_cast<size_t>(b.cols) * 3 - 1) != 0)
      return false;
  }
  return true;
}

// Inflates the band into its place on the page; false when its data does
// not inflate to its raster.
bool PutBand(const PageBand& b, PageRaster& page) {
  if (KnownWhite(b.file)) {
    for (int32_t r = 0; r < b.rows; ++r)
      std::memset(page.row(b.y + r) + static_cast<size_t>(b.x) * 3, kWhite,
                  static_cast<size_t>(b.cols) * 3);
    return true;
  }
  const bool ok = spool::InflateGraRows(b.header, static_cast<size_t>(b.cols) * 3, [&](uint32_t r) {
    return static_cast<int32_t>(r) < b.rows ? page.row(b.y + static_cast<int32_t>(r)) +
                                                  static_cast<size_t>(b.x) * 3
                                            : nullptr;
  });
  // A band that lands whole and is white is remembered.
  if (ok && b.cols == static_cast<int32_t>(b.header.width) &&
      b.rows == static_cast<int32_t>(b.header.rows) && WhiteIn(page, b)) {
    std::vector<std::vector<uint8_t>>& kept = WhiteBands();
    if (kept.size() == kWhiteBandsKept) kept.erase(kept.begin());
    kept.push_back(b.file);
  }
  return ok;
}

}  // namespace

int ResolutionForFirstPage(int32_t width, int32_t rows) {
  for (int32_t side : {2480, 3472, 2515})
    if (width == side || rows == side) return 300;
  return 180;
}

int Join_SpoolBands(std::string_view page_path, int first_band, int last_band, int x_shift,
                    int y_shift, const PageEncoder& encoder) {
  std::vector<PageBand> bands(static_cast<size_t>(std::max(0, last_band - first_band)) + 1);
  if (!ReadBandFile(BandPath(page_path, first_band), bands[0]) ||
      !FitsPage(bands[0].header.width, bands[0].header.rows))
    return -1;
  // A band that cannot be read is left out like a missing one.
  for (size_t i = 1; i < bands.size(); ++i)
    ReadBandFile(BandPath(page_path, first_band + static_cast<int>(i)), bands[i]);

  // The page is made at its final size and every band inflated into its
  // place; a band whose data does not inflate is left out and the page made
  // again without it. The writer's raster changes only once the page is
  // made.
  PageRaster page;
  while (true) {
    LayOut(bands, page);
    uint64_t covered = 0;
    for (const PageBand& b : bands)
      if (b.placed) covered += static_cast<uint64_t>(b.cols) * b.rows;
    // What no band covers is white.
    const size_t size = static_cast<size_t>(page.row_bytes) * page.rows;
    if (covered == static_cast<uint64_t>(page.width) * page.rows)
      page.pixels.resize(size);
    else
      page.pixels.assign(size, kWhite);
    bool made = true;
    for (size_t i = 0; i < bands.size() && made; ++i) {
      if (!bands[i].placed || PutBand(bands[i], page)) continue;
      if (i == 0) return -1;
      bands[i].usable = false;
      made = false;
    }
    if (made) break;
  }

  SpoolWriterState& s = SpoolWriter();
  s.raster = std::move(page);
  if (s.pages_added == 0) s.resolution = ResolutionForFirstPage(s.raster.width, s.raster.rows);

  return encoder ? encoder(x_shift, y_shift) : Encode_SpoolPage(x_shift, y_shift);
}

int Load_SpoolPage(std::string_view page_path, std::string_view /*folder*/,
                   const PageEncoder& encoder) {
  SpoolWriterState& s = SpoolWriter();
  // The page tables hold the announced pages only.
  if (!s.page_in_range(s.page_counter)) return 0;
  int bands = 0;
  for (int n = 1; n <= spool::kMaxBands; ++n) {
    if (!BandExists(spool::BandFileName(page_path, n))) break;
    bands = n;
  }
  return Join_SpoolBands(page_path, 0, bands, 0, 0, encoder) < 0 ? 0 : 1;
}

}  // namespace kvx
