// The counted allocator: zero-filled blocks carved from large pools.
//
// A block is an 8-byte header (total size, live or released mark) followed by
// its payload; payloads are rounded up to a multiple of 8, so every payload is
// 8-byte aligned and may hold pointers and 64-bit values. Blocks lie back to
// back in a pool; a pool goes back to the heap when all its blocks have been
// released, and FreeAll drops every pool at once.
//
// A MemPool serves one user at a time. The device-format engine resets its
// pool when it closes a document, so it has a pool of its own (EnginePool);
// the edit model, the device-format writer and the viewer wrapping share the
// other (SharedPool), whose blocks such a reset never touches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvx {

inline constexpr uint32_t kBlockHeaderSize = 8;
inline constexpr uint32_t kBlockAlign = 8;
inline constexpr uint32_t kMinPoolSize = 32768;  // before the header room
inline constexpr int kMaxPools = 20000;
// Largest payload one block may have: pool sizes stay within 32 bits.
inline constexpr uint64_t kMaxBlockPayload = UINT32_MAX - 2 * kBlockHeaderSize - kBlockAlign;

class MemPool {
 public:
  struct PoolInfo {
    uint32_t capacity = 0;
    uint32_t used = 0;
    uint32_t freed = 0;
  };

  MemPool() = default;
  ~MemPool();
  MemPool(const MemPool&) = delete;
  MemPool& operator=(const MemPool&) = delete;

  // Zero-filled block of at least n bytes, or null; counted also on failure.
  void* Alloc(int64_t n);
  // Alloc for count * size bytes (product taken without overflow).
  void* Calloc(size_t count, size_t size);
  // 1 when p was a live block and is now released; 0 otherwise. A release
  // with no matching allocation, a foreign pointer and a second release of a
  // block change nothing.
  int Free(void* p);
  // A block of n bytes holding the old payload's first bytes; the old block
  // is released. Null (old block kept) when p is no live block or no room.
  void* Realloc(void* p, int64_t n);
  // Total size (payload plus header) of the block whose payload starts at p,
  // released blocks still inside a pool included; 0 for any other address.
  uint32_t BlockSize(const void* p) const;
  // Releases every pool; every block handed out becomes invalid.
  void FreeAll();

  int pool_count() const { return static_cast<int>(pools_.size()); }
  int alloc_count() const { return alloc_count_; }
  PoolInfo pool_info(int i) const;

 private:
  struct Pool {
    uint8_t* base;
    uint32_t capacity;
    uint32_t used;
    uint32_t freed;
  };
  struct Found {
    size_t pool;
    uint32_t offset;
    uint32_t size;
  };

  void* Pool_Alloc(uint64_t n);
  int Pool_Free(void* p);
  void* Pool_Realloc(void* p, uint64_t n);
  uint32_t Pool_Block_Size(const void* p) const;
  bool Pool_Add(uint64_t rounded);
  void Pool_Remove(size_t i);
  // Finds the block whose payload starts at p by walking the pool that holds it.
  bool FindBlock(const void* p, Found& out) const;

  std::vector<Pool> pools_;
  int alloc_count_ = 0;
};

// The pool of the device-format engine, and the pool all other users share.
MemPool& EnginePool();
MemPool& SharedPool();

// The allocator's operations, on a given pool or on the shared one.
void* Mem_Alloc(MemPool& pool, int32_t n);
void* Mem_Alloc(int32_t n);
void* Mem_Calloc(MemPool& pool, size_t count, size_t size);
void* Mem_Calloc(size_t count, size_t size);
int Mem_Free(MemPool& pool, void* p);
int Mem_Free(void* p);
void* Mem_Realloc(MemPool& pool, void* p, int32_t n);
void* Mem_Realloc(void* p, int32_t n);
uint32_t Mem_Block_Size(const MemPool& pool, const void* p);
uint32_t Mem_Block_Size(const void* p);
void* Mem_Set(void* p, int byte, size_t n);
void* Mem_Copy(void* dst, const void* src, size_t n);
// Drops every pool of that pool instance (the engine resets its own).
void Pool_Free_All(MemPool& pool);

}  // namespace kvx
