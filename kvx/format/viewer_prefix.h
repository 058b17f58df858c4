// Self-viewing documents: a viewer program in front of a document, and the
// document taken out again.
#pragma once

#include <cstdint>
#include <span>

#include "kvx/format/container.h"

namespace kvx {

// Payload kinds of the viewer programs.
enum : int {
  kViewerDesktop = 2,
  kViewerHandheldPpc = 3,
  kViewerEbook = 5,
  kViewerHandheldCe = 6,
};

// No viewer program is larger than this once inflated.
inline constexpr uint32_t kMaxViewerProgram = 450000;

// The stored (compressed) payload of a kind: 1 with the pair, 1 with a null
// pointer and size 0 for a kind without a payload, -4 when an out argument is
// null.
int Get_ViewerPayload(int kind, const uint8_t** payload, uint32_t* size);

// A viewer program inflated into a block of the counted allocator, released
// with the object.
class ViewerProgram {
 public:
  ViewerProgram() = default;
  ~ViewerProgram();
  ViewerProgram(const ViewerProgram&) = delete;
  ViewerProgram& operator=(const ViewerProgram&) = delete;

  // False for a kind without a payload, when no memory is left, or when the
  // payload does not inflate within kMaxViewerProgram bytes.
  bool Load(int kind);
  std::span<const uint8_t> bytes() const { return {block_, size_}; }

 private:
  void Release();

  uint8_t* block_ = nullptr;
  uint32_t size_ = 0;
};

// Writes the prefix, the document without its checksum trailer, and a new
// trailer: the weighted sum of everything before it, prefix included, and
// the prefix length. False when the document is shorter than a trailer, the
// prefix does not fit 32 bits, or a write fails.
bool PlaceViewerPrefix(std::span<const uint8_t> prefix, std::span<const uint8_t> document,
                       ByteSink& sink);

// The file forms behind the exports (ANSI paths). The output is replaced only
// when it was written whole, so it may be the input itself.
//   AddViewerToFile: the viewer program of `kind` in front of the document.
//   RemoveViewerFromFile: the document behind the prefix that
//   Find_ViewerPrefix finds (the whole file when the path does not end in
//   "exe"), with a trailer of its own (sum of the document part, prefix
//   length 0); a file taken whole is copied as it is.
bool AddViewerToFile(int kind, const char* document_path, const char* output_path);
bool RemoveViewerFromFile(const char* path, const char* output_path);

}  // namespace kvx
