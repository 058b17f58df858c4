// The viewer programs the library carries, zlib-compressed; the table is
// generated at build time from outside/viewers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvx {

struct ViewerPayloadEntry {
  int kind;
  const uint8_t* data;
  size_t size;
};

extern const ViewerPayloadEntry kViewerPayloads[];
extern const size_t kViewerPayloadCount;

}  // namespace kvx
