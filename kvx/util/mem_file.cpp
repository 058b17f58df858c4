/*
 * Gives reads from a caller's buffer the shape of stream calls, beside null-checked versions of
 * the real stream calls. Opening takes a small handle from a pool, reading and seeking move its
 * cursor, and closing gives the handle back to the pool it remembers. The bytes themselves are
 * neither copied at opening nor freed at closing.
 */
#include "kvx/util/mem_file.h"

#include <cstring>

#include "platform/base/files.h"

namespace kvx {

MemFile* MemFile_Open(MemPool& pool, const void* base, uint32_t size) {
  if (!base && size) return nullptr;
  auto* file = static_cast<MemFile*>(Mem_Alloc(pool, sizeof(MemFile)));
  if (!file) return nullptr;
  file->base = static_cast<const uint8_t*>(base);
  file->cursor = file->base;
  file->size = size;
  file->pool = &pool;
  return file;
}

MemFile* MemFile_Open(const void* base, uint32_t size) {
  return MemFile_Open(SharedPool(), base, size);
}

int MemFile_Close(MemFile* file) {
  if (!file) return 0;
  Mem_Free(*file->pool, file);
  return 1;
}

size_t MemFile_Read(void* dst, size_t len, MemFile* file) {
  if (!file || !dst) return 0;
  // Cannot wrap below zero, because reads and seeks both keep the cursor within the buffer.
  const size_t left = file->size - static_cast<size_t>(file->cursor - file->base);
  const size_t n = len < left ? len : left;
  if (n) std::memcpy(dst, file->cursor, n);
  file->cursor += n;
  return n;
}

size_t MemFile_FRead(void* dst, size_t size, size_t count, MemFile* file) {
  size_t len = 0;
  // An overflowing product becomes the largest length, which MemFile_Read then cuts to the bytes
  // left.
  if (__builtin_mul_overflow(size, count, &len)) len = SIZE_MAX;
  return MemFile_Read(dst, len, file);
}

int MemFile_Seek(MemFile* file, int32_t offset, int whence) {
  if (!file) return 1;
  const int64_t size = file->size;
  int64_t target;
  if (whence == 0) {
    target = offset;
    if (offset < 0 || offset > size) return 1;
  } else if (whence == 2) {
    // Counted back from the end.
    if (offset < 0 || offset > size) return 1;
    // With size 100 and offset 10 the cursor goes to 90; fseek would want -10 for that.
    target = size - offset;
  } else {
    target = (file->cursor - file->base) + static_cast<int64_t>(offset);
    if (target < 0 || target > size) return 1;
  }
  file->cursor = file->base + target;
  return 0;
}

FILE* File_Open(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  return platform::OpenFileAnsi(path, mode);
}

size_t File_Read(void* dst, size_t size, size_t count, FILE* file) {
  if (!file || !dst) return 0;
  return std::fread(dst, size, count, file);
}

int File_Seek(FILE* file, long offset, int whence) {
  if (!file) return -1;
  return std::fseek(file, offset, whence);
}

int File_Close(FILE* file) {
  if (!file) return EOF;
  return std::fclose(file);
}

}  // namespace kvx
