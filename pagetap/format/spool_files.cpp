#include "pagetap/format/spool_files.h"

#include <zlib.h>

#include <cstdio>
#include <limits>

#include "platform/base/bytes.h"
#include "platform/base/files.h"

namespace spool {

std::string PageFileName(int number, std::string_view ext) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d.", number);
  return std::string(kPagePrefix) + buf + std::string(ext);
}

std::string BandFileName(std::string_view page_path, int band) {
  std::string out(page_path.substr(0, page_path.size() >= 3 ? page_path.size() - 3 : 0));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", band);
  return out + buf;
}

bool EncodeGraPageFile(const uint8_t* rgb, uint32_t width, uint32_t rows, size_t stride,
                       std::vector<uint8_t>& out) {
  const uint64_t row_bytes = GraRowBytes(width);
  const uint64_t raw_size = row_bytes * rows;
  if (row_bytes > std::numeric_limits<uint32_t>::max() || raw_size > kMaxGraRasterBytes)
    return false;
  if (stride < static_cast<uint64_t>(width) * 3 || (!rgb && raw_size)) return false;
  std::vector<uint8_t> raw(raw_size, 0);
  for (uint32_t r = 0; r < rows; ++r)
    std::copy(rgb + r * stride, rgb + r * stride + width * 3ull, raw.begin() + r * row_bytes);
  uLongf len = compressBound(raw.size());
  std::vector<uint8_t> z(len);
  if (compress(z.data(), &len, raw.data(), raw.size()) != Z_OK) return false;
  platform::ByteWriter w;
  w.u32(width).u32(rows).u32(static_cast<uint32_t>(row_bytes)).u32(static_cast<uint32_t>(len));
  w.bytes(z.data(), len);
  out = w.take();
  return true;
}

bool DecodeGraPageFile(std::span<const uint8_t> file, GraRaster& out) {
  platform::ByteReader r(file);
  uint32_t width = 0, rows = 0, bpr = 0, len = 0;
  std::span<const uint8_t> z;
  if (!r.u32(width) || !r.u32(rows) || !r.u32(bpr) || !r.u32(len) || !r.take(len, z)) return false;
  if (bpr < static_cast<uint64_t>(width) * 3) return false;
  const uint64_t size = static_cast<uint64_t>(bpr) * rows;
  if (size > kMaxGraRasterBytes) return false;
  std::vector<uint8_t> pixels(size);
  uLongf got = pixels.size();
  if (size > 0) {
    if (uncompress(pixels.data(), &got, z.data(), z.size()) != Z_OK || got != size) return false;
  } else {
    // An empty raster still carries a zlib stream of nothing.
    uint8_t probe = 0;
    got = 1;
    if (uncompress(&probe, &got, z.data(), z.size()) != Z_OK || got != 0) return false;
  }
  out.width = width;
  out.rows = rows;
  out.bytes_per_row = bpr;
  out.pixels = std::move(pixels);
  return true;
}

bool ReadGraPageFile(const std::string& os_path, GraRaster& out) {
  std::vector<uint8_t> bytes;
  return platform::ReadWholeFile(os_path, bytes) && DecodeGraPageFile(bytes, out);
}

bool EncodeOwnershipGrid(std::span<const uint8_t> cells, std::vector<uint8_t>& out) {
  if (cells.size() != kGridBytes) return false;
  uLongf len = compressBound(cells.size());
  out.resize(len);
  if (compress(out.data(), &len, cells.data(), cells.size()) != Z_OK) return false;
  out.resize(len);
  return true;
}

bool DecodeOwnershipGrid(std::span<const uint8_t> file, std::vector<uint8_t>& cells) {
  // One byte more than a grid, so a stream that inflates to more is caught.
  cells.resize(kGridBytes + 1);
  uLongf got = cells.size();
  int zr = uncompress(cells.data(), &got, file.data(), file.size());
  if (zr != Z_OK || got != kGridBytes) {
    cells.clear();
    return false;
  }
  cells.resize(kGridBytes);
  return true;
}

}  // namespace spool
