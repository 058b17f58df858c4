// The container primitives every writer and reader of documents shares:
// packed blocks, the version line and resolution, bit widths, the page offset
// table, the checksum trailer and the whole-document assembler.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/bytes.h"
#include "platform/base/files.h"

namespace kvx {

using platform::ByteReader;
using platform::ByteWriter;

// ---- Packed blocks -------------------------------------------------------

// Raw blocks of this many bytes or fewer are stored as they are.
constexpr uint32_t kStoredBlockMax = 50;

enum class Packing {
  kBySize,  // stored up to 50 raw bytes, zlib from 51
  kAlways,  // always zlib (code part, font part, metadata items)
};

// Appends R, S and the block bytes. False when zlib fails or a length does
// not fit 32 bits.
bool PackBlock(ByteWriter& out, std::span<const uint8_t> raw, Packing packing = Packing::kBySize);

// Reads one block. Lengths are bounded by the data present and by what zlib
// can expand to; a damaged block is refused.
bool UnpackBlock(ByteReader& in, std::vector<uint8_t>& raw, Packing packing = Packing::kBySize);

// Steps over one block without expanding it.
bool SkipBlock(ByteReader& in);

// ---- Version line --------------------------------------------------------

constexpr size_t kVersionLineSize = 12;
using VersionLine = std::array<uint8_t, kVersionLineSize>;

// "KVX V" major "." minor CR LF CR LF for a version 10 x major + minor.
VersionLine MakeVersionLine(int version);
// 10 x (byte 5 - '0') + (byte 7 - '0'); the bytes are not checked.
int VersionFromLine(const uint8_t* line);
// True when the bytes look like a version line ("KVX V", digit, '.', digit).
bool LooksLikeVersionLine(const uint8_t* line, size_t size);

// Dots per inch of a PC document: 12 -> 120, 13 -> 180, 14 -> 75, other even
// versions 180, other odd versions 300.
int ResolutionForVersion(int version);

// Pixels of a length in points at a resolution, truncated.
inline uint32_t PointsToPixels(uint32_t points, uint32_t dpi) {
  return static_cast<uint32_t>(static_cast<uint64_t>(points) * dpi / 72);
}

// Version gates.
inline bool HasWideObjectNumbers(int version) {
  return version >= 22;
}
inline bool HasFullCodePart(int version) {
  return version >= 22;
}
inline bool HasWideObjectRanges(int version) {
  return version >= 24;
}

// The kinds of document a version names.
// 2.6 and 2.7: the glyph codes are read through the Thai table.
inline bool IsThaiVersion(int version) {
  return version == 26 || version == 27;
}
// 2.8, 2.9, 3.2 and 3.3: the handheld device format, read by the device
// engine only.
inline bool IsDeviceVersion(int version) {
  return version == 28 || version == 29 || version == 32 || version == 33;
}
// 2.8 and 2.9: the device versions the device writer makes, whose pictures
// are JPEG data behind a size word.
inline bool IsJpegDeviceVersion(int version) {
  return version == 28 || version == 29;
}
// 3.0 and 3.1: documents with QTI records, as the edit saver writes them.
inline bool IsQtiVersion(int version) {
  return version == 30 || version == 31;
}

// The versions each reader takes.
// The editing model: 1.2 on, the device versions refused.
inline bool EditLoadsVersion(int version) {
  return version >= 12 && !IsDeviceVersion(version);
}
// The page-slot reader: 1.2 on, neither the device nor the QTI versions.
inline bool SlotReadsVersion(int version) {
  return version >= 12 && !IsDeviceVersion(version) && !IsQtiVersion(version);
}
// The linked document: 1.3 to 2.7, and 3.2 and 3.3 read as PC documents.
inline bool LinkReadsVersion(int version) {
  return (version >= 13 && version <= 27) || version == 32 || version == 33;
}
// What the linked document's reader and the one-call exports on a document
// file refuse before reading, without a message: 2.8 to 3.1.
inline bool LinkRefusesVersion(int version) {
  return IsJpegDeviceVersion(version) || IsQtiVersion(version);
}

// ---- Part titles ---------------------------------------------------------

inline constexpr std::string_view kCodePartTitle = "[CODE PART]\r\n";
inline constexpr std::string_view kFontPartTitle = "[FONT PART]\r\n";
inline constexpr std::string_view kPallPartTitle = "[PALL PART]\r\n";
inline constexpr std::string_view kPagePartTitle = "[PAGE PART]\r\n";
inline constexpr std::string_view kPartEnd = "\r\n\r\n";

// ---- Bit widths ----------------------------------------------------------

// Smallest b from 1 to 16 with value < 2^b (16 for 32768 and above).
int BitWidth(uint32_t value);

// ---- Page offset table ---------------------------------------------------

struct PageTable {
  uint32_t count = 0;
  std::vector<uint32_t> offsets;  // count + 1 entries, from the table's start

  // Offset of the version line from the table's start: 4N + 8.
  uint64_t version_line_offset() const { return 4ull * count + 8; }
  uint32_t end_offset() const { return offsets.empty() ? 0 : offsets.back(); }
};

// Reads N and the N + 1 offsets. Refuses N = 0 and a table that does not fit
// the data.
bool ReadPageTable(ByteReader& in, PageTable& table);

// ---- Checksum trailer ----------------------------------------------------

// The weight cycle of the weighted byte sum, fixed here for every writer and
// the integrity test.
inline constexpr std::array<uint32_t, 3> kChecksumWeights = {3, 5, 7};

class WeightedSum {
 public:
  void Add(const void* data, size_t size);
  void Add(std::span<const uint8_t> s) { Add(s.data(), s.size()); }
  uint32_t value() const { return sum_; }

 private:
  uint32_t sum_ = 0;
  unsigned phase_ = 0;
};

uint32_t WeightedByteSum(std::span<const uint8_t> data);

constexpr size_t kTrailerSize = 8;

// ---- Whole-document assembly ---------------------------------------------

// Where assembled bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const void* data, size_t size) = 0;
};

class VectorSink : public ByteSink {
 public:
  bool Write(const void* data, size_t size) override {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return true;
  }
  std::vector<uint8_t> bytes;
};

// Bytes into a file that is replaced only when the writer commits.
class FileSink : public ByteSink {
 public:
  explicit FileSink(platform::AtomicFileWriter& w) : w_(w) {}
  bool Write(const void* data, size_t size) override { return w_.Write(data, size); }

 private:
  platform::AtomicFileWriter& w_;
};

struct DocumentPieces {
  std::span<const uint8_t> prefix;              // viewer program in front, may be empty
  std::span<const uint8_t> header;              // from the version line to the last section
  std::vector<std::span<const uint8_t>> pages;  // page blobs in order
  // Whether the trailer's sum covers the prefix (the rule) or only the
  // document part behind it.
  bool sum_covers_prefix = true;
};

// Writes prefix, page offset table, header, pages and trailer. False when a
// write fails or an offset does not fit 32 bits.
bool AssembleDocument(const DocumentPieces& pieces, ByteSink& sink);
bool AssembleDocument(const DocumentPieces& pieces, std::vector<uint8_t>& out);
// Writes the document to a file through a temporary file in its folder; the
// target is replaced only when everything was written.
bool WriteDocumentFile(const std::string& os_path, const DocumentPieces& pieces);

}  // namespace kvx
