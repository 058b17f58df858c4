/*
 * Puts an inflated viewer program in front of a document, or takes one off again, and rebuilds the
 * checksum trailer to match. Adding runs from the payload table through ViewerProgram, which owns
 * the inflated bytes, to PlaceViewerPrefix; removing uses that same function with an empty prefix.
 * Both directions read the whole input into memory before the output is opened, and the output is
 * committed only after all writes succeed.
 */
#include "kvx/format/viewer_prefix.h"

#include <zlib.h>

#include <vector>

#include "kvx.h"
#include "kvx/format/probes.h"
#include "kvx/format/viewer_payloads.h"
#include "kvx/util/mem_pool.h"
#include "platform/base/bytes.h"
#include "platform/base/export_guard.h"
#include "platform/base/files.h"

namespace kvx {

int Get_ViewerPayload(int kind, const uint8_t** payload, uint32_t* size) {
  if (!payload || !size) return -4;
  *payload = nullptr;
  *size = 0;
  for (size_t i = 0; i < kViewerPayloadCount; ++i) {
    // There is no early exit, so if the table held two entries of one kind, the later one would
    // win.
    if (kViewerPayloads[i].kind != kind) continue;
    *payload = kViewerPayloads[i].data;
    *size = static_cast<uint32_t>(kViewerPayloads[i].size);
  }
  return 1;
}

ViewerProgram::~ViewerProgram() {
  Release();
}

void ViewerProgram::Release() {
  if (block_) Mem_Free(block_);
  block_ = nullptr;
  size_ = 0;
}

bool ViewerProgram::Load(int kind) {
  // Dropping the old block first means a failed load leaves the object empty and a repeated load
  // does not leak.
  Release();
  const uint8_t* payload = nullptr;
  uint32_t stored = 0;
  Get_ViewerPayload(kind, &payload, &stored);
  // The call's result is 1 even for an unknown kind, so the outputs are what must be tested.
  if (!payload || stored == 0) return false;
  auto* block = static_cast<uint8_t*>(Mem_Alloc(static_cast<int32_t>(kMaxViewerProgram)));
  if (!block) return false;
  // Goes in as the block's capacity and comes back as the real length; a larger program makes
  // uncompress fail instead of overrunning the block.
  uLongf inflated = kMaxViewerProgram;
  if (uncompress(block, &inflated, payload, stored) != Z_OK || inflated == 0) {
    Mem_Free(block);
    return false;
  }
  block_ = block;
  size_ = static_cast<uint32_t>(inflated);
  return true;
}

// The new trailer takes the old one's place, so the output grows by exactly the prefix: 1000 bytes
// before a 5000-byte document give 6000, with 1000 stored at trailer offset 4.
bool PlaceViewerPrefix(std::span<const uint8_t> prefix, std::span<const uint8_t> document,
                       ByteSink& sink) {
  if (document.size() < kTrailerSize || prefix.size() > UINT32_MAX) return false;
  std::span<const uint8_t> body = document.first(document.size() - kTrailerSize);
  WeightedSum sum;
  sum.Add(prefix);
  sum.Add(body);
  uint8_t trailer[kTrailerSize];
  platform::StoreU32(trailer, sum.value());
  platform::StoreU32(trailer + 4, static_cast<uint32_t>(prefix.size()));
  return (prefix.empty() || sink.Write(prefix.data(), prefix.size())) &&
         (body.empty() || sink.Write(body.data(), body.size())) &&
         sink.Write(trailer, sizeof trailer);
}

namespace {

bool WriteOutput(const char* output_path, auto&& write) {
  if (!output_path || !*output_path) return false;
  std::string os_path = platform::AnsiPathToOs(output_path);
  if (os_path.empty()) return false;
  platform::AtomicFileWriter writer(os_path);
  if (!writer.ok()) return false;
  FileSink sink(writer);
  // A failed write short-circuits past Commit.
  return write(sink) && writer.Commit();
}

bool ReadInput(const char* path, std::vector<uint8_t>& bytes) {
  return path && *path && platform::ReadWholeFileAnsi(path, bytes);
}

}  // namespace

bool AddViewerToFile(int kind, const char* document_path, const char* output_path) {
  ViewerProgram viewer;
  if (!viewer.Load(kind)) return false;
  std::vector<uint8_t> document;
  if (!ReadInput(document_path, document)) return false;
  return WriteOutput(output_path, [&](ByteSink& sink) {
    return PlaceViewerPrefix(viewer.bytes(), document, sink);
  });
}

bool RemoveViewerFromFile(const char* path, const char* output_path) {
  std::vector<uint8_t> file;
  if (!ReadInput(path, file)) return false;
  // Zero means there is nothing to strip, and a negative result ends the call before any output is
  // opened.
  int64_t prefix = platform::EndsWithNoCase(path, "exe") ? FindViewerPrefixIn(file) : 0;
  if (prefix < 0) return false;
  std::span<const uint8_t> all(file);
  return WriteOutput(output_path, [&](ByteSink& sink) {
    if (prefix == 0) return all.empty() || sink.Write(all.data(), all.size());
    // The sum covered the prefix too, so the remaining document needs a new trailer.
    return PlaceViewerPrefix({}, all.subspan(static_cast<size_t>(prefix)), sink);
  });
}

}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

KVX_API int ADD_Exe_Code_PPC(const char* document_path, const char* output_path) {
  return GuardExport(
      0, [&] { return AddViewerToFile(kViewerHandheldPpc, document_path, output_path); });
}

KVX_API int ADD_Exe_Code_CE(const char* document_path, const char* output_path) {
  return GuardExport(
      0, [&] { return AddViewerToFile(kViewerHandheldCe, document_path, output_path); });
}

KVX_API int ADD_Exe_Code_ZEB(const char* document_path, const char* output_path) {
  return GuardExport(0,
                     [&] { return AddViewerToFile(kViewerDesktop, document_path, output_path); });
}

KVX_API int ADD_Exe_Code_EBOOK(const char* document_path, const char* output_path) {
  return GuardExport(0, [&] { return AddViewerToFile(kViewerEbook, document_path, output_path); });
}

// Takes no kind, because the prefix is located from the file's own bytes.
KVX_API int Remove_EXE_Code(const char* path, const char* output_path) {
  return GuardExport(0, [&] { return RemoveViewerFromFile(path, output_path); });
}
