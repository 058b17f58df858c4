#include "kvx/writer/spool_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kvx/writer/page_encoder.h"
#include "kvx/writer/spool_state.h"
#include "pagetap/format/spool_files.h"
#include "platform/base/files.h"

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

// A band that decodes completely and has pixels.
bool ReadBand(const std::string& path, spool::GraRaster& band) {
  std::vector<uint8_t> file;
  if (!platform::ReadWholeFileAnsi(path, file)) return false;
  if (!spool::DecodeGraPageFile(file, band)) return false;
  return band.width > 0 && band.rows > 0;
}

bool FitsPage(uint64_t width, uint64_t rows) {
  return width <= static_cast<uint64_t>(kMaxPageSide) &&
         rows <= static_cast<uint64_t>(kMaxPageSide) &&
         width * 3 * rows <= spool::kMaxGraRasterBytes;
}

// Copies up to `width` pixels of every band row into the raster at
// (x, y); what the band does not cover stays as it is.
void CopyBand(const spool::GraRaster& band, PageRaster& page, int32_t x, int32_t y) {
  const int32_t cols = std::min<int64_t>(band.width, page.width - x);
  const int32_t rows = std::min<int64_t>(band.rows, page.rows - y);
  if (cols <= 0 || rows <= 0) return;
  for (int32_t r = 0; r < rows; ++r)
    std::memcpy(page.row(y + r) + static_cast<size_t>(x) * 3,
                band.pixels.data() + static_cast<size_t>(r) * band.bytes_per_row,
                static_cast<size_t>(cols) * 3);
}

void JoinRight(const spool::GraRaster& band, PageRaster& page) {
  const int32_t old_width = page.width;
  const size_t old_row_bytes = page.row_bytes;
  PageRaster grown;
  grown.width = old_width + static_cast<int32_t>(band.width);
  grown.rows = page.rows;
  grown.row_bytes = grown.width * 3;
  grown.pixels.assign(static_cast<size_t>(grown.row_bytes) * grown.rows, kWhite);
  for (int32_t r = 0; r < page.rows; ++r) std::memcpy(grown.row(r), page.row(r), old_row_bytes);
  CopyBand(band, grown, old_width, 0);
  page.seams.push_back(old_width);
  page.join_direction = kJoinRight;
  page.width = grown.width;
  page.row_bytes = grown.row_bytes;
  page.pixels = std::move(grown.pixels);
}

void JoinBelow(const spool::GraRaster& band, PageRaster& page) {
  const int32_t old_rows = page.rows;
  page.seams.push_back(old_rows);
  page.join_direction = kJoinBelow;
  page.rows += static_cast<int32_t>(band.rows);
  page.pixels.resize(static_cast<size_t>(page.row_bytes) * page.rows, kWhite);
  CopyBand(band, page, 0, old_rows);
}

}  // namespace

int ResolutionForFirstPage(int32_t width, int32_t rows) {
  for (int32_t side : {2480, 3472, 2515})
    if (width == side || rows == side) return 300;
  return 180;
}

int Join_SpoolBands(std::string_view page_path, int first_band, int last_band, int x_shift,
                    int y_shift, const PageEncoder& encoder) {
  spool::GraRaster first;
  if (!ReadBand(BandPath(page_path, first_band), first) || !FitsPage(first.width, first.rows))
    return -1;

  SpoolWriterState& s = SpoolWriter();
  PageRaster& page = s.raster;
  page.Release();
  page.seams.clear();
  page.join_direction = kJoinNone;
  page.width = static_cast<int32_t>(first.width);
  page.rows = static_cast<int32_t>(first.rows);
  page.row_bytes = page.width * 3;
  page.pixels.resize(static_cast<size_t>(page.row_bytes) * page.rows);
  CopyBand(first, page, 0, 0);
  first = {};

  for (int b = first_band + 1; b <= last_band; ++b) {
    spool::GraRaster band;
    // A band that cannot be read is left out like a missing one.
    if (!ReadBand(BandPath(page_path, b), band)) continue;
    const bool right = band.width <= band.rows;
    const uint64_t width = right ? uint64_t{band.width} + page.width : page.width;
    const uint64_t rows = right ? page.rows : uint64_t{band.rows} + page.rows;
    if (!FitsPage(width, rows)) continue;
    if (right)
      JoinRight(band, page);
    else
      JoinBelow(band, page);
  }

  if (s.pages_added == 0) s.resolution = ResolutionForFirstPage(page.width, page.rows);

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
