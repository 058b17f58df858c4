// Looking at a document file without loading it.
#pragma once

#include <cstdint>
#include <span>

namespace kvx {

// Where a document begins inside a self-viewing ".exe": 0 when the path does
// not end in "exe", the prefix length when found, -1 when the file does not
// open or holds no document.
int64_t Find_ViewerPrefix(const char* path);

// The same search over bytes already in memory: the prefix length, or -1.
int64_t FindViewerPrefixIn(std::span<const uint8_t> file);

}  // namespace kvx
