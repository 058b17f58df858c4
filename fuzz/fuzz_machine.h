// What every fuzz target shares: a private folder of its own for the files
// it writes and a fresh stand-in machine, and the parts of an input that
// stands for several files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvxfuzz {

using Bytes = std::span<const uint8_t>;

// Once per process: a unique folder (mkdtemp) under the system temporary
// folder, holding the machine folder (KVX_PLATFORM_ROOT), the process's
// TMPDIR and a scratch folder for the input's files; removed at exit. The
// system code page is 949, so double-byte text takes its own paths. Every
// target gets it from libFuzzer's initializer, tagged with the program's
// name.
void Init(std::string_view tag);

// Before each input: the scratch folder emptied, the machine's message
// boxes and debug output forgotten.
void BeginInput();

// A path in the scratch folder; the folder's path is plain ASCII, so the
// same string serves as OS path and as ANSI path.
std::string Path(std::string_view name);
// A folder in the scratch folder, created.
std::string Folder(std::string_view name);

// Writes the bytes as a file of the scratch folder (or at an absolute path)
// and returns its path.
std::string Put(std::string_view name, Bytes bytes);

// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> Get(const std::string& path);

// Several files in one input: the parts between separators, at most
// max_parts of them (the last one keeps any further separators).
inline constexpr std::string_view kPartSeparator = "=KVXPART=";
std::vector<Bytes> SplitParts(Bytes input, size_t max_parts);
// The input of several files, as the seed maker writes it.
std::vector<uint8_t> JoinParts(const std::vector<std::vector<uint8_t>>& parts);

// Part i, or an empty span when the input has fewer parts.
inline Bytes PartOr(const std::vector<Bytes>& parts, size_t i) {
  return i < parts.size() ? parts[i] : Bytes();
}

// Pages of more pixels than this are left out where a page of a few hundred
// bytes can really hold them (TIFF compressions reach ratios of thousands):
// their cost is that of a real page, which the readers build only as the
// data decodes.
inline constexpr uint64_t kMaxDecodedPixels = 1ull << 22;

// True when a page of the TIFF file (of the first `pages`) has more than
// kMaxDecodedPixels pixels.
bool TiffHasLargePage(const std::string& path, int pages = 8);

// Ends the run as a finding: a broken promise of the code under test.
[[noreturn]] void Fail(const char* what);

}  // namespace kvxfuzz
