// A read-only cursor over a buffer the caller owns, and the thin file
// wrappers the device-format engine reads its document file through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kvx/util/mem_pool.h"

namespace kvx {

// The handle is a block of the pool it was opened on; the buffer belongs to
// the caller and must outlive the handle.
struct MemFile {
  const uint8_t* base;
  const uint8_t* cursor;  // between base and base + size
  uint32_t size;
  MemPool* pool;  // where the handle came from
};

// New cursor at the start of (base, size); null when the handle cannot be
// allocated or base is null with a non-zero size.
MemFile* MemFile_Open(MemPool& pool, const void* base, uint32_t size);
MemFile* MemFile_Open(const void* base, uint32_t size);  // on the shared pool
// Releases the handle only; 1, or 0 for null.
int MemFile_Close(MemFile* file);
// Copies min(len, bytes left) bytes and advances; returns the bytes copied.
size_t MemFile_Read(void* dst, size_t len, MemFile* file);
// MemFile_Read of size * count bytes; the result counts bytes, not items.
size_t MemFile_FRead(void* dst, size_t size, size_t count, MemFile* file);
// whence 0: to offset from the start; 2: offset back from the end; any other:
// by offset from the cursor. A target outside the buffer leaves the cursor.
// 0 when the cursor moved, 1 when it did not.
int MemFile_Seek(MemFile* file, int32_t offset, int whence);

// The runtime's buffered stream calls on ANSI paths; a null stream gives the
// runtime's failure value.
FILE* File_Open(const char* path, const char* mode);
size_t File_Read(void* dst, size_t size, size_t count, FILE* file);
int File_Seek(FILE* file, long offset, int whence);
int File_Close(FILE* file);

}  // namespace kvx
