/*
 * Gives a fuzzing process its own folder tree and environment, and offers helpers for files and
 * for inputs made of several parts. LLVMFuzzerInitialize calls Init before the first input, and
 * the other functions build on the root path it stores. A target calls BeginInput ahead of each
 * input to clear what the last one left, then writes files with Put or Folder. Fail stops the
 * process when a check does not hold.
 */
#include "fuzz/fuzz_machine.h"

#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/diag.h"

namespace kvxfuzz {
namespace {

namespace fs = std::filesystem;

std::string& Root() {
  static std::string root;
  return root;
}

std::string Scratch() {
  return Root() + "/work";
}

void RemoveRoot() {
  if (Root().empty()) return;
  std::error_code ec;
  fs::remove_all(Root(), ec);
}

}  // namespace

void Init(std::string_view tag) {
  // A second call changes nothing. The check also creates Root's string before RemoveRoot is
  // registered with atexit; exit runs in reverse order, so the string still exists when the folder
  // is removed.
  if (!Root().empty()) return;
  // Processes started by this one (libFuzzer's jobs) make their folders
  // beside it, not inside.
  const char* base = std::getenv("KVXFUZZ_TMPDIR");
  if (!base || !*base) base = std::getenv("TMPDIR");
  if (!base || !*base) base = "/tmp";
  // TMPDIR is redirected into the new folder further down, so the original base is saved under its
  // own name first. Child processes inherit it and prefer it to TMPDIR.
  setenv("KVXFUZZ_TMPDIR", base, 1);
  std::string tmpl = std::string(base) + "/kvxfuzz-" + std::string(tag) + "-XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs a writable, terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  Root() = buf.data();
  std::atexit(RemoveRoot);
  fs::create_directories(Scratch());
  fs::create_directories(Root() + "/tmp");
  setenv("KVX_PLATFORM_ROOT", (Root() + "/machine").c_str(), 1);
  setenv("TMPDIR", (Root() + "/tmp").c_str(), 1);
  setenv("KVX_CODEPAGE", "949", 1);
  setenv("KVX_LANGID", "1042", 1);
}

void BeginInput() {
  // The error code overloads don't throw; if the folder can't be opened, the loop simply has
  // nothing to visit.
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(Scratch(), ec))
    fs::remove_all(e.path(), ec);
  platform::ClearMessageBoxes();
  platform::ClearDebugLines();
  // The debug log only grows; one input's lines are enough.
  ::truncate(platform::DebugLogPath().c_str(), 0);
}

std::string Path(std::string_view name) {
  return Scratch() + "/" + std::string(name);
}

std::string Folder(std::string_view name) {
  const std::string p = Path(name);
  std::error_code ec;
  fs::create_directories(p, ec);
  return p;
}

std::string Put(std::string_view name, Bytes bytes) {
  // A name with a leading slash is used as it is; other names are placed in the scratch folder. An
  // existing file is overwritten.
  const std::string p = !name.empty() && name[0] == '/' ? std::string(name) : Path(name);
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::vector<uint8_t> Get(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The parts are views into the input and must not outlive it. There is at least one part, even for
// empty input or a max_parts of 0. With a max_parts of 2, A, B and C joined by separators split
// into A and a second part that still holds B, the separator and C.
std::vector<Bytes> SplitParts(Bytes input, size_t max_parts) {
  std::vector<Bytes> parts;
  const std::string_view all(reinterpret_cast<const char*>(input.data()), input.size());
  size_t at = 0;
  while (parts.size() + 1 < max_parts) {
    const size_t sep = all.find(kPartSeparator, at);
    if (sep == std::string_view::npos) break;
    parts.push_back(input.subspan(at, sep - at));
    at = sep + kPartSeparator.size();
  }
  parts.push_back(input.subspan(at));
  return parts;
}

// SplitParts undoes this only if no part before the last contains the separator and its limit is
// not below the number of parts.
std::vector<uint8_t> JoinParts(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.insert(out.end(), kPartSeparator.begin(), kPartSeparator.end());
    out.insert(out.end(), parts[i].begin(), parts[i].end());
  }
  return out;
}

bool TiffHasLargePage(const std::string& path, int pages) {
  // libtiff's warnings go to the standard error stream; the readers keep them.
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  bool large = false;
  for (int i = 0; i < pages && !large; ++i) {
    // A missing tag leaves its zero, so such a page counts as small.
    uint32_t width = 0, height = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    // Widening first keeps the product from wrapping at 32 bits. 2048 by 2048 is exactly the limit
    // and passes; 2048 by 2049 is large.
    large = uint64_t{width} * height > kMaxDecodedPixels;
    // TIFFOpen has already read the first page's directory, so moving on comes after the test. It
    // fails after the last page, which ends the loop.
    if (!TIFFReadDirectory(t)) break;
  }
  TIFFClose(t);
  return large;
}

void Fail(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  // libFuzzer treats the abort as a crash and saves the input that caused it.
  std::abort();
}

}  // namespace kvxfuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  std::string_view name = *argc > 0 ? (*argv)[0] : "";
  name.remove_prefix(name.find_last_of('/') + 1);  // npos + 1 is 0
  // A program started as out/fuzz_tiff thus gets the tag "tiff", which becomes part of its
  // folder's name.
  if (name.starts_with("fuzz_")) name.remove_prefix(5);
  kvxfuzz::Init(name);
  return 0;
}

// fontconfig leaks a little while it parses its configuration files; its
// frames carry no frame pointers, so only the library's name can match them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
