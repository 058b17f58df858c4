#include "pagetap/format/spool_files.h"

#include <zlib.h>

#include <algorithm>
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

namespace {

// One byte of deflate data gives at most about 1032 bytes.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kFirstInflateBytes = 64 * 1024;

// Inflates the zlib stream into exactly `size` bytes. A size the data could
// never inflate to is refused at once, and the buffer grows only as the data
// inflates, so a stream that ends early costs no more than it gave.
bool InflateExactly(std::span<const uint8_t> z, uint64_t size, std::vector<uint8_t>& out) {
  out.clear();
  if (size > z.size() * kMaxInflateRatio + 64 || z.size() > std::numeric_limits<uInt>::max())
    return false;
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return false;
  s.next_in = const_cast<Bytef*>(z.data());
  s.avail_in = static_cast<uInt>(z.size());
  // One byte more than the raster, so a stream that gives more is caught.
  const uint64_t cap = size + 1;
  std::vector<uint8_t> buf(std::min(cap, std::max(kFirstInflateBytes, uint64_t{z.size()} * 4)));
  int zr = Z_OK;
  while (zr == Z_OK) {
    if (s.total_out == buf.size()) {
      if (buf.size() == cap) break;
      buf.resize(std::min<uint64_t>(cap, uint64_t{buf.size()} * 2));
    }
    const size_t room =
        std::min<size_t>(buf.size() - s.total_out, std::numeric_limits<uInt>::max());
    s.next_out = buf.data() + s.total_out;
    s.avail_out = static_cast<uInt>(room);
    zr = inflate(&s, Z_NO_FLUSH);
  }
  const uint64_t got = s.total_out;
  inflateEnd(&s);
  if (zr != Z_STREAM_END || got != size) return false;
  buf.resize(size);
  out = std::move(buf);
  return true;
}

}  // namespace

bool DecodeGraPageFile(std::span<const uint8_t> file, GraRaster& out) {
  platform::ByteReader r(file);
  uint32_t width = 0, rows = 0, bpr = 0, len = 0;
  std::span<const uint8_t> z;
  if (!r.u32(width) || !r.u32(rows) || !r.u32(bpr) || !r.u32(len) || !r.take(len, z)) return false;
  if (bpr < static_cast<uint64_t>(width) * 3) return false;
  const uint64_t size = static_cast<uint64_t>(bpr) * rows;
  if (size > kMaxGraRasterBytes) return false;
  std::vector<uint8_t> pixels;
  if (!InflateExactly(z, size, pixels)) return false;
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

bool WriteGraPageFile(std::string_view ansi_path, const uint8_t* rgb, uint32_t width, uint32_t rows,
                      size_t stride) {
  std::vector<uint8_t> file;
  if (!EncodeGraPageFile(rgb, width, rows, stride, file)) return false;
  std::string os = platform::AnsiPathToOs(ansi_path);
  return !os.empty() && platform::WriteFileAtomic(os, file);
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

bool WriteOwnershipGridFile(std::string_view ansi_path, std::span<const uint8_t> cells) {
  std::vector<uint8_t> file;
  if (!EncodeOwnershipGrid(cells, file)) return false;
  std::string os = platform::AnsiPathToOs(ansi_path);
  return !os.empty() && platform::WriteFileAtomic(os, file);
}

std::string FormatTextOutRecord(const TextRun& run) {
  const size_t n = run.count_word & kCountMask;
  if (run.codes.size() < n || run.boxes.size() < 4 * n) return {};
  std::string face(run.face);
  for (char& c : face)
    if (c == ',' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  std::string line;
  line.reserve(64 + face.size() + n * 30);
  char buf[160];
  std::snprintf(buf, sizeof buf, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,", run.x1, run.y1, run.x2, run.y2,
                static_cast<int>(run.colour & 0xFF), static_cast<int>((run.colour >> 8) & 0xFF),
                static_cast<int>((run.colour >> 16) & 0xFF), run.style, run.glyph_source,
                static_cast<int32_t>(run.count_word));
  line += buf;
  line += face;
  line += ',';
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%d,", static_cast<int>(run.codes[i]));
    line += buf;
  }
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%d,%d,%d,%d,", run.boxes[4 * i], run.boxes[4 * i + 1],
                  run.boxes[4 * i + 2], run.boxes[4 * i + 3]);
    line += buf;
  }
  line += "\r\n";
  return line;
}

FileMapBlock BuildFileMapData(std::span<const std::u16string_view> slots) {
  FileMapBlock block{};
  for (size_t s = 0; s < slots.size() && s < kFileMapSlots; ++s) {
    std::u16string_view text = slots[s];
    size_t n = std::min(text.size(), kFileMapSlotUnits - 1);
    // Never keep half of a surrogate pair.
    if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00) --n;
    uint8_t* at = block.data() + s * kFileMapSlotUnits * 2;
    for (size_t i = 0; i < n; ++i) platform::StoreU16(at + 2 * i, text[i]);
  }
  return block;
}

std::u16string FileMapSlot(std::span<const uint8_t> block, size_t slot) {
  std::u16string out;
  if (slot >= kFileMapSlots || block.size() < (slot + 1) * kFileMapSlotUnits * 2) return out;
  const uint8_t* at = block.data() + slot * kFileMapSlotUnits * 2;
  for (size_t i = 0; i < kFileMapSlotUnits - 1; ++i) {
    char16_t c = platform::LoadU16(at + 2 * i);
    if (!c) break;
    out += c;
  }
  return out;
}

}  // namespace spool
