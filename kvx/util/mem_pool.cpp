/*
 * Hands out zeroed blocks from large regions, each filled from the front with a header and a
 * payload per block. A request goes to the first pool with room at its tail, or else to a new
 * pool. A pointer coming back is looked up by walking the headers of the pool that contains it, so
 * foreign pointers and repeated releases are turned down. A pool returns to the system once its
 * released bytes cover all that is in use. The free functions forward to a given pool or to the
 * shared one.
 */
#include "kvx/util/mem_pool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kvx {
namespace {

enum : uint32_t { kLive = 1, kReleased = 2 };

struct BlockHeader {
  uint32_t size;  // payload plus header
  uint32_t mark;  // kLive or kReleased
};
static_assert(sizeof(BlockHeader) == kBlockHeaderSize);

BlockHeader* HeaderAt(uint8_t* base, uint32_t offset) {
  return reinterpret_cast<BlockHeader*>(base + offset);
}

uint64_t RoundPayload(uint64_t n) {
  return (n + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
}

void ReportAllocFailure(long long size) {
  std::printf("memory allocation error (alloc size %lld)", size);
}
void ReportAllocFailureUnsigned(unsigned long long size) {
  std::printf("memory allocation error (alloc size %llu)", size);
}

}  // namespace

MemPool::~MemPool() {
  FreeAll();
}

MemPool::PoolInfo MemPool::pool_info(int i) const {
  if (i < 0 || i >= pool_count()) return {};
  const Pool& p = pools_[i];
  return {p.capacity, p.used, p.freed};
}

bool MemPool::Pool_Add(uint64_t rounded) {
  if (pools_.size() >= static_cast<size_t>(kMaxPools)) return false;
  // The header is added after the minimum is applied, so a block of the rounded size is sure to
  // fit the new pool.
  const uint64_t capacity = std::max<uint64_t>(rounded, kMinPoolSize) + kBlockHeaderSize;
  if (capacity > UINT32_MAX) return false;
  auto* base = static_cast<uint8_t*>(std::calloc(capacity, 1));
  if (!base) return false;
  try {
    pools_.push_back({base, static_cast<uint32_t>(capacity), 0, 0});
  } catch (const std::bad_alloc&) {
    std::free(base);
    return false;
  }
  return true;
}

// Later pools move down one place, so indexes and references to pools taken before are stale;
// block addresses do not change.
void MemPool::Pool_Remove(size_t i) {
  std::free(pools_[i].base);
  pools_.erase(pools_.begin() + static_cast<std::ptrdiff_t>(i));
}

void* MemPool::Pool_Alloc(uint64_t n) {
  if (n < 1 || n > kMaxBlockPayload) return nullptr;
  const uint64_t rounded = RoundPayload(n);
  const uint64_t total = rounded + kBlockHeaderSize;
  Pool* target = nullptr;
  for (Pool& pool : pools_) {
    if (pool.used + total <= pool.capacity) {
      target = &pool;
      break;
    }
  }
  if (!target) {
    if (!Pool_Add(rounded)) return nullptr;
    target = &pools_.back();
  }
  BlockHeader* h = HeaderAt(target->base, target->used);
  h->size = static_cast<uint32_t>(total);
  h->mark = kLive;
  uint8_t* payload = target->base + target->used + kBlockHeaderSize;
  // The tail may hold bytes of a block released earlier, so the zeroes from calloc are not enough.
  std::memset(payload, 0, rounded);
  target->used += static_cast<uint32_t>(total);
  return payload;
}

// Finds released blocks too, so callers that change a block check its mark first.
bool MemPool::FindBlock(const void* p, Found& out) const {
  const auto addr = reinterpret_cast<uintptr_t>(p);
  if (addr < kBlockHeaderSize) return false;
  const uintptr_t header = addr - kBlockHeaderSize;
  for (size_t i = 0; i < pools_.size(); ++i) {
    const Pool& pool = pools_[i];
    const auto base = reinterpret_cast<uintptr_t>(pool.base);
    if (header < base || header > base + pool.used) continue;
    // Only this pool can hold the address: walk its blocks.
    uint32_t offset = 0;
    while (offset < pool.used) {
      const BlockHeader* h = HeaderAt(pool.base, offset);
      // A size of zero would keep the walk from advancing, and one too large would carry it past
      // the used bytes.
      if (h->size < kBlockHeaderSize + kBlockAlign || h->size % kBlockAlign != 0 ||
          h->size > pool.used - offset)
        return false;  // damaged chain
      if (base + offset == header) {
        out = {i, offset, h->size};
        return true;
      }
      if (base + offset > header) return false;
      offset += h->size;
    }
    return false;
  }
  return false;
}

int MemPool::Pool_Free(void* p) {
  Found f;
  if (!FindBlock(p, f)) return 0;
  Pool& pool = pools_[f.pool];
  BlockHeader* h = HeaderAt(pool.base, f.offset);
  if (h->mark != kLive) return 0;  // released before
  h->mark = kReleased;
  // Space in the middle is only counted, not handed out again. With three blocks of 24 bytes,
  // releasing the first sets freed to 24; releasing the third drops used to 48, and releasing the
  // second drops it to 24, where freed covers it and the pool goes.
  if (f.offset + f.size < pool.used) {
    pool.freed += f.size;
    if (pool.freed >= pool.used) Pool_Remove(f.pool);
  } else {
    // The last block: its space goes out again with the next block.
    pool.used -= f.size;
    if (pool.used == 0 || pool.freed >= pool.used) Pool_Remove(f.pool);
  }
  return 1;
}

uint32_t MemPool::Pool_Block_Size(const void* p) const {
  Found f;
  return FindBlock(p, f) ? f.size : 0;
}

void* MemPool::Pool_Realloc(void* p, uint64_t n) {
  Found f;
  if (!FindBlock(p, f)) return nullptr;
  Pool& pool = pools_[f.pool];
  BlockHeader* h = HeaderAt(pool.base, f.offset);
  if (h->mark != kLive || n < 1 || n > kMaxBlockPayload) return nullptr;
  const uint64_t rounded = RoundPayload(n);
  const uint64_t total = rounded + kBlockHeaderSize;
  // The last block of its pool grows or shrinks in place when it fits.
  if (f.offset + f.size == pool.used && f.offset + total <= pool.capacity) {
    if (total > f.size) std::memset(pool.base + f.offset + f.size, 0, total - f.size);
    h->size = static_cast<uint32_t>(total);
    pool.used = f.offset + static_cast<uint32_t>(total);
    return p;
  }
  const uint64_t old_payload = f.size - kBlockHeaderSize;
  void* q = Pool_Alloc(n);  // may add a pool: f is stale from here on
  // p is still live and unchanged here, so a failed move loses nothing.
  if (!q) return nullptr;
  std::memcpy(q, p, std::min(old_payload, rounded));
  Pool_Free(p);
  return q;
}

void* MemPool::Alloc(int64_t n) {
  // Counts failed requests too, while only successful releases count down, so the count does not
  // fall below the number of live blocks and the check in Free turns none of them away.
  ++alloc_count_;
  void* p = n < 1 ? nullptr : Pool_Alloc(static_cast<uint64_t>(n));
  if (!p) ReportAllocFailure(n);
  return p;
}

void* MemPool::Calloc(size_t count, size_t size) {
  ++alloc_count_;
  size_t product = 0;
  if (__builtin_mul_overflow(count, size, &product)) {
    ReportAllocFailureUnsigned(~0ull);  // the product does not fit
    return nullptr;
  }
  void* p = Pool_Alloc(product);
  if (!p) ReportAllocFailureUnsigned(product);
  return p;
}

int MemPool::Free(void* p) {
  if (alloc_count_ - 1 < 0) {
    std::printf("memory free allocation error\n");
    return 0;
  }
  if (!Pool_Free(p)) return 0;
  --alloc_count_;
  return 1;
}

// Differs from the runtime's realloc: a null p allocates nothing, and a size below 1 leaves the
// block as it was.
void* MemPool::Realloc(void* p, int64_t n) {
  if (n < 1) return nullptr;
  return Pool_Realloc(p, static_cast<uint64_t>(n));
}

uint32_t MemPool::BlockSize(const void* p) const {
  return Pool_Block_Size(p);
}

// Every block handed out becomes invalid, but the object stays usable: the next request adds a new
// pool.
void MemPool::FreeAll() {
  for (Pool& pool : pools_) std::free(pool.base);
  pools_.clear();
  alloc_count_ = 0;
}

// Never destroyed: blocks may be released during the process's exit.
MemPool& EnginePool() {
  static MemPool* pool = new MemPool;
  return *pool;
}

// Separate from EnginePool: a block must go back to the pool it came from, as the other finds no
// such address and returns 0.
MemPool& SharedPool() {
  static MemPool* pool = new MemPool;
  return *pool;
}

void* Mem_Alloc(MemPool& pool, int32_t n) {
  return pool.Alloc(n);
}
void* Mem_Alloc(int32_t n) {
  return SharedPool().Alloc(n);
}
void* Mem_Calloc(MemPool& pool, size_t count, size_t size) {
  return pool.Calloc(count, size);
}
void* Mem_Calloc(size_t count, size_t size) {
  return SharedPool().Calloc(count, size);
}
int Mem_Free(MemPool& pool, void* p) {
  return pool.Free(p);
}
int Mem_Free(void* p) {
  return SharedPool().Free(p);
}
void* Mem_Realloc(MemPool& pool, void* p, int32_t n) {
  return pool.Realloc(p, n);
}
void* Mem_Realloc(void* p, int32_t n) {
  return SharedPool().Realloc(p, n);
}
uint32_t Mem_Block_Size(const MemPool& pool, const void* p) {
  return pool.BlockSize(p);
}
uint32_t Mem_Block_Size(const void* p) {
  return SharedPool().BlockSize(p);
}

void* Mem_Set(void* p, int byte, size_t n) {
  if (p && n) std::memset(p, byte, n);
  return p;
}

void* Mem_Copy(void* dst, const void* src, size_t n) {
  // memmove lets the two ranges overlap.
  if (dst && src && n) std::memmove(dst, src, n);
  return dst;
}

void Pool_Free_All(MemPool& pool) {
  pool.FreeAll();
}

}  // namespace kvx
