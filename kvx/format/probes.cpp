/*
 * Answers questions about a document from a few reads: its version, its leading count word,
 * whether its checksum holds and where it begins inside an executable. The layout used throughout
 * is a count n, a table of words, then the version line at byte 4n + 8 from the document's start.
 */
#include "kvx/format/probes.h"

#include <cstring>
#include <vector>

#include "kvx.h"
#include "kvx/format/container.h"
#include "platform/base/diag.h"
#include "platform/base/export_guard.h"
#include "platform/base/files.h"

namespace kvx {
namespace {

platform::FileReader OpenForReading(const char* path) {
  if (!path || !*path) return platform::FileReader();
  return platform::FileReader::OpenAnsi(path);
}

void ShowCannotOpen(const char* path) {
  platform::ShowMessageBox(nullptr, path ? path : "", "Can not Open KVX File", platform::kMbOk);
}

bool ReadU32At(const platform::FileReader& f, uint64_t at, uint32_t& v) {
  uint8_t b[4];
  if (!f.ReadAt(at, b, sizeof b)) return false;
  v = platform::LoadU32(b);
  return true;
}

// Sums `count` bytes from `from` and compares the sum with the word after
// them; false when they are not all present.
bool SumMatches(const platform::FileReader& f, uint64_t from, uint64_t count) {
  WeightedSum ws;
  // Summing goes in pieces of 64 KB, so the file's size does not set the memory used. A count of 0
  // compares the empty sum with the word at `from`.
  std::vector<uint8_t> chunk(1 << 16);
  while (count > 0) {
    const size_t want = count < chunk.size() ? static_cast<size_t>(count) : chunk.size();
    if (!f.ReadAt(from, chunk.data(), want)) return false;
    ws.Add(chunk.data(), want);
    from += want;
    count -= want;
  }
  uint32_t stored = 0;
  return ReadU32At(f, from, stored) && stored == ws.value();
}

constexpr uint32_t kMaxCheckedPages = 10000;

}  // namespace

int64_t FindViewerPrefixIn(std::span<const uint8_t> file) {
  const int64_t size = static_cast<int64_t>(file.size());
  // Leaves at least one position to try below, and keeps every byte read from q inside the file.
  if (size - 50 < 11) return -1;
  int64_t p = 10;
  for (; p < size - 50; ++p) {
    const uint8_t* q = file.data() + p;
    if (std::memcmp(q, "KVX V", 5) == 0 && q[8] == '\r' && q[9] == '\n') break;
  }
  if (p >= size - 50) return -1;
  uint32_t j = 1;
  // The line at p lies 4n + 8 bytes behind the count, so p - 12 is the n-th word from the start.
  // Going back, the j-th word tried equals j when it is the count itself: with n = 3 the words at
  // 8, 4 and 0 are held against 1, 2 and 3.
  for (int64_t k = p - 12; k > 10; k -= 4, ++j)
    if (platform::LoadU32(file.data() + k) == j) return k;
  return -1;
}

int64_t Find_ViewerPrefix(const char* path) {
  if (!path || !platform::EndsWithNoCase(path, "exe")) return 0;
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFileAnsi(path, bytes)) return -1;
  return FindViewerPrefixIn(bytes);
}

}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

KVX_API int Get_KVX_Version(const char* path) {
  return GuardExport(0, [&] {
    const platform::FileReader f = OpenForReading(path);
    if (!f.ok()) {
      ShowCannotOpen(path);
      return 0;
    }
    uint32_t word = 0;
    // From here on -1 means the file opened but its head is not usable; 0 is left for a file that
    // does not open.
    if (!ReadU32At(f, 0, word)) return -1;
    int32_t n = static_cast<int32_t>(word);
    if (n <= 0) return -1;
    uint8_t line[25];
    // The 64-bit factor keeps a large count from wrapping the offset. A count of 3 puts the line
    // at byte 20.
    if (!f.ReadAt(4ull * static_cast<uint32_t>(n) + 8, line, sizeof line)) return -1;
    return VersionFromLine(line);
  });
}

KVX_API uint32_t Get_KVX_PageNum(int, const char* path, int32_t offset) {
  return GuardExport(0, [&]() -> uint32_t {
    const platform::FileReader f = OpenForReading(path);
    if (!f.ok()) {
      ShowCannotOpen(path);
      return 0;
    }
    uint32_t word = 0;
    if (!ReadU32At(f, offset > 0 ? static_cast<uint64_t>(offset) : 0, word)) return 0;
    return word;
  });
}

KVX_API int Checking_Virus(int, const char* path) {
  return GuardExport(0, [&] {
    if (!path || !*path) return 0;
    // An HTML wrapper is not tested, but it must exist.
    if (platform::EndsWithNoCase(path, "htm")) return OpenForReading(path).ok() ? 1 : 0;
    int64_t prefix = 0;
    if (platform::EndsWithNoCase(path, "exe")) {
      prefix = Find_ViewerPrefix(path);
      if (prefix < 0) return 0;
    }
    const platform::FileReader f = OpenForReading(path);
    if (!f.ok()) return 0;
    uint32_t n = 0;
    if (!ReadU32At(f, static_cast<uint64_t>(prefix), n)) return 0;
    // Bounds the count before it serves as an index into the table.
    if (n < 1 || n > kMaxCheckedPages) return 0;
    uint32_t end = 0;
    // The word behind the n-th table entry gives the checksum's place, relative to the document's
    // start.
    if (!ReadU32At(f, static_cast<uint64_t>(prefix) + 4ull * (n + 1), end)) return 0;
    const uint64_t p = static_cast<uint64_t>(prefix);
    // The sum may cover the viewer and the document together, or, in the second pass, the document
    // alone.
    if (SumMatches(f, 0, p + end)) return 1;
    if (p == 0) return 0;  // the second pass would cover the same bytes
    return SumMatches(f, p, end) ? 1 : 0;
  });
}
