/*
 * Packs and unpacks length-prefixed blocks, reads and writes the version line and page offset
 * table, and assembles whole documents. Each block is two 32-bit lengths, raw then stored,
 * followed by its bytes, plain or zlib. AssembleDocument works out the full offset table first,
 * then sends prefix, table, header and pages through a SummingSink, which adds up the weighted sum
 * as the bytes pass. The trailer comes last because it holds that sum. The vector and file forms
 * hand over their result only when the assembly succeeds.
 */
#include "kvx/format/container.h"

#include <zlib.h>

#include <limits>

#include "platform/base/files.h"

namespace kvx {

namespace {
// zlib cannot expand data more than about 1032 to 1; a raw length beyond
// that for the stored length marks a damaged block.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kMaxRawBlock = 1ull << 30;
}  // namespace

// The writer is touched only after packing has succeeded, so a false return appends nothing. With
// kBySize, 50 raw bytes become 58 (two length words and the data), while 51 go through zlib.
bool PackBlock(ByteWriter& out, std::span<const uint8_t> raw, Packing packing) {
  if (raw.size() > std::numeric_limits<uint32_t>::max()) return false;
  uint32_t r = static_cast<uint32_t>(raw.size());
  if (packing == Packing::kBySize && r <= kStoredBlockMax) {
    out.u32(r).u32(r).bytes(raw);
    return true;
  }
  uLongf len = compressBound(r);
  std::vector<uint8_t> packed(len);
  if (compress(packed.data(), &len, raw.data(), r) != Z_OK) return false;
  if (len > std::numeric_limits<uint32_t>::max()) return false;
  out.u32(r).u32(static_cast<uint32_t>(len)).bytes(packed.data(), len);
  return true;
}

// The packing must be the one the block was written with, as nothing in the block tells which was
// used. A refused block puts the reader back at its start and marks it failed.
bool UnpackBlock(ByteReader& in, std::vector<uint8_t>& raw, Packing packing) {
  size_t start = in.pos();
  uint32_t r = 0, s = 0;
  std::span<const uint8_t> data;
  if (!in.u32(r) || !in.u32(s) || !in.take(s, data)) {
    in.fail();
    return false;
  }
  bool compressed = packing == Packing::kAlways || r > kStoredBlockMax;
  if (!compressed) {
    // A stored block may hold more bytes than its raw length, and the surplus is dropped. It may
    // not hold fewer.
    if (r > s) return in.seek(start), in.fail();
    raw.assign(data.begin(), data.begin() + r);
    return true;
  }
  // Checked before the resize, so a false length cannot cause a huge allocation. Ten stored bytes
  // may claim at most 10 x 1032 + 64 = 10384 raw bytes.
  if (r > kMaxRawBlock || r > static_cast<uint64_t>(s) * kMaxInflateRatio + 64)
    return in.seek(start), in.fail();
  raw.resize(r);
  uLongf len = r;
  int zr = uncompress(raw.data(), &len, data.data(), s);
  if (zr != Z_OK || len != r) {
    raw.clear();
    return in.seek(start), in.fail();
  }
  return true;
}

// Steps by the stored length, which is the size in the file under either packing, so the caller
// need not know which was used.
bool SkipBlock(ByteReader& in) {
  uint32_t r = 0, s = 0;
  return in.u32(r) && in.u32(s) && in.skip(s);
}

VersionLine MakeVersionLine(int version) {
  VersionLine line = {'K', 'V', 'X', ' ', 'V', 0, '.', 0, '\r', '\n', '\r', '\n'};
  line[5] = static_cast<uint8_t>('0' + (version / 10) % 10);
  line[7] = static_cast<uint8_t>('0' + version % 10);
  return line;
}

int VersionFromLine(const uint8_t* line) {
  return 10 * (line[5] - '0') + (line[7] - '0');
}

// Twelve bytes must be present, but only the first ten are compared, so the second CR LF is not
// checked.
bool LooksLikeVersionLine(const uint8_t* line, size_t size) {
  if (size < kVersionLineSize) return false;
  auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  return line[0] == 'K' && line[1] == 'V' && line[2] == 'X' && line[3] == ' ' && line[4] == 'V' &&
         digit(line[5]) && line[6] == '.' && digit(line[7]) && line[8] == '\r' && line[9] == '\n';
}

int ResolutionForVersion(int version) {
  switch (version) {
    case 12:
      return 120;
    case 13:
      return 180;
    case 14:
      return 75;
    default:
      return (version % 2 == 0) ? 180 : 300;
  }
}

// Zero still takes one bit; 255 gives 8 and 256 gives 9.
int BitWidth(uint32_t value) {
  for (int b = 1; b < 16; ++b)
    if (value < (1u << b)) return b;
  return 16;
}

bool ReadPageTable(ByteReader& in, PageTable& table) {
  uint32_t n = 0;
  if (!in.u32(n) || n == 0) return in.fail();
  // N + 1 offsets of four bytes must be present.
  if (static_cast<uint64_t>(n) + 1 > in.remaining() / 4) return in.fail();
  table.count = n;
  table.offsets.resize(static_cast<size_t>(n) + 1);
  for (auto& off : table.offsets) in.u32(off);
  return in.ok();
}

// The phase carries over between calls, so data summed in pieces gives the same value as in one
// run: bytes 1, 2, 3, 4 give 3 + 10 + 21 + 12 = 46 however they are split. The sum wraps at 32
// bits.
void WeightedSum::Add(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t sum = sum_;
  unsigned phase = phase_;
  size_t i = 0;
  // Bring the phase to the start of the cycle, then run whole cycles.
  for (; i < size && phase != 0; ++i) {
    sum += p[i] * kChecksumWeights[phase];
    phase = (phase + 1) % 3;
  }
  for (; i + 3 <= size; i += 3)
    sum += p[i] * kChecksumWeights[0] + p[i + 1] * kChecksumWeights[1] +
           p[i + 2] * kChecksumWeights[2];
  for (; i < size; ++i) {
    sum += p[i] * kChecksumWeights[phase];
    phase = (phase + 1) % 3;
  }
  sum_ = sum;
  phase_ = phase;
}

uint32_t WeightedByteSum(std::span<const uint8_t> data) {
  WeightedSum s;
  s.Add(data);
  return s.value();
}

namespace {

// Passes bytes on to a sink while summing them.
class SummingSink {
 public:
  explicit SummingSink(ByteSink& sink) : sink_(sink) {}
  bool Write(const void* data, size_t size, bool summed = true) {
    if (summed) sum_.Add(data, size);
    return size == 0 || sink_.Write(data, size);
  }
  uint32_t sum() const { return sum_.value(); }

 private:
  ByteSink& sink_;
  WeightedSum sum_;
};

}  // namespace

// Offsets count from the start of the table, so the prefix does not shift them. Two pages of 30
// and 40 bytes behind a 100-byte header need a 16-byte table and get 116, 146 and the end offset
// 186.
bool AssembleDocument(const DocumentPieces& pieces, ByteSink& sink) {
  const uint64_t n = pieces.pages.size();
  if (n == 0 || n >= std::numeric_limits<uint32_t>::max() / 4) return false;
  const uint64_t table_size = 4 * (n + 2);
  ByteWriter table;
  table.u32(static_cast<uint32_t>(n));
  uint64_t offset = table_size + pieces.header.size();
  for (const auto& page : pieces.pages) {
    if (offset > std::numeric_limits<uint32_t>::max()) return false;
    table.u32(static_cast<uint32_t>(offset));
    offset += page.size();
  }
  if (offset > std::numeric_limits<uint32_t>::max()) return false;
  table.u32(static_cast<uint32_t>(offset));

  SummingSink out(sink);
  bool ok = out.Write(pieces.prefix.data(), pieces.prefix.size(), pieces.sum_covers_prefix) &&
            out.Write(table.buffer().data(), table.size()) &&
            out.Write(pieces.header.data(), pieces.header.size());
  for (const auto& page : pieces.pages) ok = ok && out.Write(page.data(), page.size());
  if (!ok) return false;
  if (pieces.prefix.size() > std::numeric_limits<uint32_t>::max()) return false;
  ByteWriter trailer;
  trailer.u32(out.sum()).u32(static_cast<uint32_t>(pieces.prefix.size()));
  // Written unsummed, so the stored sum covers only the bytes ahead of the trailer.
  return out.Write(trailer.buffer().data(), trailer.size(), false);
}

bool AssembleDocument(const DocumentPieces& pieces, std::vector<uint8_t>& out) {
  VectorSink sink;
  if (!AssembleDocument(pieces, sink)) return false;
  out = std::move(sink.bytes);
  return true;
}

bool WriteDocumentFile(const std::string& os_path, const DocumentPieces& pieces) {
  platform::AtomicFileWriter writer(os_path);
  if (!writer.ok()) return false;
  FileSink sink(writer);
  return AssembleDocument(pieces, sink) && writer.Commit();
}

}  // namespace kvx
