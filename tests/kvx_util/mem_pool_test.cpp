/*
 * Checks a pool allocator and the memory file whose handle it supplies. A MemPool keeps one or
 * more pools of storage, each filled front to back with blocks that carry an 8-byte header before
 * the payload. The tests allocate, release, resize and reset, then read the allocation count, the
 * pool count and the used and freed figures to see what a call changed. Most work on a MemPool of
 * their own so that counts start at zero; the engine reset test uses the two global pools.
 */
#include "kvx/util/mem_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "kvx/util/mem_file.h"

using namespace kvx;

namespace {

bool AllZero(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::all_of(b, b + n, [](uint8_t v) { return v == 0; });
}

}  // namespace

TEST(MemPool, BlockAndPoolSizes) {
  struct Case {
    int32_t request;
    uint32_t block;     // payload rounded to 8, plus the 8-byte header
    uint32_t capacity;  // of the pool the block made
  };
  // A request of 9 rounds up to 16 and gains the header, which makes 24. A pool has at least 32776
  // bytes, one 32768-byte payload with its header; a larger block such as 40008 gets a pool of
  // exactly its own size.
  const Case cases[] = {
      {1, 16, 32776},        {8, 16, 32776},        {9, 24, 32776},
      {32760, 32768, 32776}, {32768, 32776, 32776}, {40000, 40008, 40008},
  };
  for (const Case& c : cases) {
    MemPool pool;
    void* p = Mem_Alloc(pool, c.request);
    ASSERT_NE(p, nullptr) << c.request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << c.request;
    EXPECT_EQ(Mem_Block_Size(pool, p), c.block) << c.request;
    ASSERT_EQ(pool.pool_count(), 1);
    EXPECT_EQ(pool.pool_info(0).capacity, c.capacity) << c.request;
    EXPECT_EQ(pool.pool_info(0).used, c.block) << c.request;
    // Covers the rounded payload and not just the request: 8 bytes for a request of 1.
    EXPECT_TRUE(AllZero(p, c.block - 8)) << c.request;
    EXPECT_EQ(pool.alloc_count(), 1);
  }
}

TEST(MemPool, FullPoolMakesAnother) {
  MemPool pool;
  // 32768 + 8 fills the pool to the last byte, so even a request of 1 needs a second one.
  ASSERT_NE(Mem_Alloc(pool, 32768), nullptr);
  EXPECT_EQ(pool.pool_info(0).used, pool.pool_info(0).capacity);
  ASSERT_NE(Mem_Alloc(pool, 1), nullptr);
  EXPECT_EQ(pool.pool_count(), 2);
}

TEST(MemPool, RefusedRequestsAreCountedAndReported) {
  MemPool pool;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Mem_Alloc(pool, 0), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "memory allocation error (alloc size 0)");
  // A refused request still raises the count, although it returns null and makes no pool.
  EXPECT_EQ(pool.alloc_count(), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Mem_Alloc(pool, -5), nullptr);
  // An unchecked product would wrap around in size_t and could pass as a valid size.
  EXPECT_EQ(Mem_Calloc(pool, SIZE_MAX / 2, 3), nullptr);     // product does not fit
  EXPECT_EQ(Mem_Calloc(pool, 1u << 20, 1u << 13), nullptr);  // 8 GiB: beyond a block
  testing::internal::GetCapturedStdout();
  // One refusal from above plus three here.
  EXPECT_EQ(pool.alloc_count(), 4);
  EXPECT_EQ(pool.pool_count(), 0);

  void* p = Mem_Calloc(pool, 3, 5);
  ASSERT_NE(p, nullptr);
  // 3 * 5 = 15 rounds up to 16, plus the header.
  EXPECT_EQ(Mem_Block_Size(pool, p), 24u);
}

TEST(MemPool, ReleasedLastBlockIsReused) {
  MemPool pool;
  void* a = Mem_Alloc(pool, 100);
  void* b = Mem_Alloc(pool, 64);
  // Dirties the payload, so that the zero check after the reuse means something.
  std::memset(b, 0xAB, 64);
  ASSERT_EQ(Mem_Free(pool, b), 1);
  // Releasing the last block moves the used mark back to the end of the first block: 100 rounds to
  // 104, plus 8 is 112.
  EXPECT_EQ(pool.pool_info(0).used, 112u);
  void* c = Mem_Alloc(pool, 40);  // smaller: same place, zeroed again
  EXPECT_EQ(c, b);
  EXPECT_TRUE(AllZero(c, 40));
  // Space released in the middle is not handed out again.
  void* d = Mem_Alloc(pool, 8);
  ASSERT_EQ(Mem_Free(pool, c), 1);
  ASSERT_EQ(Mem_Free(pool, a), 1);
  void* e = Mem_Alloc(pool, 8);
  // The new block lies behind d although a and c are free by now, because only the end of a pool
  // is taken back.
  EXPECT_GT(e, d);
  EXPECT_EQ(pool.pool_count(), 1);
}

TEST(MemPool, PoolGoesWhenItsLastLiveBlockGoesInAnyOrder) {
  // Sorted at the start, as next_permutation needs in order to visit all six orders.
  std::array<int, 3> order = {0, 1, 2};
  do {
    MemPool pool;
    void* blocks[3];
    for (void*& p : blocks) p = Mem_Alloc(pool, 50);
    for (int step = 0; step < 3; ++step) {
      void* p = blocks[order[step]];
      ASSERT_EQ(Mem_Free(pool, p), 1) << step;
      // A second release is refused and changes nothing.
      const MemPool::PoolInfo before = pool.pool_info(0);
      const int count = pool.alloc_count();
      EXPECT_EQ(Mem_Free(pool, p), 0);
      EXPECT_EQ(pool.alloc_count(), count);
      // The pool stays for the first two releases and goes with the third, whichever block that
      // is.
      EXPECT_EQ(pool.pool_count(), step < 2 ? 1 : 0)
          << "order " << order[0] << order[1] << order[2] << " step " << step;
      if (step < 2) {
        EXPECT_EQ(pool.pool_info(0).used, before.used);
        EXPECT_EQ(pool.pool_info(0).freed, before.freed);
      }
    }
    EXPECT_EQ(pool.alloc_count(), 0);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(MemPool, StrayReleasesChangeNothing) {
  MemPool pool;
  void* a = Mem_Alloc(pool, 64);
  // Payload bytes that look like a block header make no block.
  const uint32_t fake[2] = {16, 1};
  // The fake header fills bytes 8 to 15 of the payload, directly in front of the pointer at a +
  // 16. Believing the bytes before a pointer is thus not enough; the pool has to know where its
  // blocks begin.
  std::memcpy(static_cast<uint8_t*>(a) + 8, fake, sizeof fake);
  int on_stack = 0;
  // The block is 72 bytes long and begins at a - 8, so it ends at a + 64. The pointer a + 72 is
  // where the payload of a next block would start.
  const struct {
    const char* what;
    void* p;
  } strays[] = {
      {"inside a payload", static_cast<uint8_t*>(a) + 8},
      {"behind a fake header", static_cast<uint8_t*>(a) + 16},
      {"at the header", static_cast<uint8_t*>(a) - 8},
      {"past the used space", static_cast<uint8_t*>(a) + 72},
      {"foreign", &on_stack},
      {"null", nullptr},
  };
  for (const auto& s : strays) {
    EXPECT_EQ(Mem_Free(pool, s.p), 0) << s.what;
    EXPECT_EQ(Mem_Block_Size(pool, s.p), 0u) << s.what;
  }
  EXPECT_EQ(pool.alloc_count(), 1);
  EXPECT_EQ(pool.pool_info(0).freed, 0u);
  EXPECT_EQ(Mem_Free(pool, a), 1);
}

TEST(MemPool, ReleaseAfterResetIsReported) {
  MemPool pool;
  void* a = Mem_Alloc(pool, 10);
  void* b = Mem_Alloc(pool, 10);
  ASSERT_EQ(Mem_Free(pool, a), 1);
  EXPECT_EQ(Mem_Block_Size(pool, a), 24u);  // a released block still counts as a block
  Pool_Free_All(pool);
  EXPECT_EQ(pool.pool_count(), 0);
  EXPECT_EQ(pool.alloc_count(), 0);
  testing::internal::CaptureStdout();
  // The reset already gave back the storage behind b, so the pointer must be refused without being
  // read through. The count stays at 0 and does not go negative.
  EXPECT_EQ(Mem_Free(pool, b), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "memory free allocation error\n");
  EXPECT_EQ(pool.alloc_count(), 0);
  EXPECT_EQ(Mem_Block_Size(pool, b), 0u);
}

TEST(MemPool, EngineResetLeavesSharedBlocks) {
  void* shared = Mem_Alloc(SharedPool(), 40);
  ASSERT_NE(shared, nullptr);
  std::memset(shared, 0x5A, 40);
  ASSERT_NE(Mem_Alloc(EnginePool(), 40), nullptr);
  Pool_Free_All(EnginePool());
  // Calls without a pool argument work on the shared pool: 40 + 8 = 48.
  EXPECT_EQ(Mem_Block_Size(shared), 48u);
  EXPECT_EQ(static_cast<uint8_t*>(shared)[39], 0x5A);
  EXPECT_EQ(Mem_Free(shared), 1);
}

TEST(MemPool, ReallocKeepsContentAndCount) {
  MemPool pool;
  auto* a = static_cast<uint8_t*>(Mem_Alloc(pool, 16));
  for (int i = 0; i < 16; ++i) a[i] = static_cast<uint8_t>(i + 1);
  // The last block grows in place; the new bytes are zero.
  auto* grown = static_cast<uint8_t*>(Mem_Realloc(pool, a, 100));
  EXPECT_EQ(grown, a);
  EXPECT_EQ(Mem_Block_Size(pool, grown), 112u);
  EXPECT_EQ(grown[15], 16);
  // The payload is now 104 bytes; less the 16 old ones, 88 are new.
  EXPECT_TRUE(AllZero(grown + 16, 88));
  // A block with others behind it moves; only the copied part survives.
  void* behind = Mem_Alloc(pool, 8);
  auto* shrunk = static_cast<uint8_t*>(Mem_Realloc(pool, grown, 5));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_NE(shrunk, grown);
  EXPECT_EQ(Mem_Block_Size(pool, shrunk), 16u);
  // A request of 5 has a payload of 8, and all 8 bytes are copied, not only the 5 asked for.
  EXPECT_EQ(0, std::memcmp(shrunk, "\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  // The move released the old block, so the count covers only the moved one and the one behind it.
  EXPECT_EQ(pool.alloc_count(), 2);
  // No room and no block: null, nothing released.
  EXPECT_EQ(Mem_Realloc(pool, shrunk, 0), nullptr);
  EXPECT_EQ(Mem_Realloc(pool, grown, 8), nullptr);  // released already
  EXPECT_EQ(Mem_Block_Size(pool, shrunk), 16u);
  EXPECT_EQ(Mem_Free(pool, behind), 1);
  EXPECT_EQ(Mem_Free(pool, shrunk), 1);
  EXPECT_EQ(pool.pool_count(), 0);
}

TEST(MemPool, PayloadsHoldPointersAndWideValues) {
  MemPool pool;
  for (int32_t n : {1, 3, 13, 24, 100}) {
    // At least 16 bytes, because a 64-bit value and a pointer are stored side by side.
    auto* p = static_cast<uint64_t*>(Mem_Alloc(pool, std::max<int32_t>(n, 16)));
    ASSERT_NE(p, nullptr);
    p[0] = 0x0123456789ABCDEFull;
    *reinterpret_cast<void**>(p + 1) = p;
    EXPECT_EQ(p[0], 0x0123456789ABCDEFull);
    void* odd = Mem_Alloc(pool, n);  // an odd-sized block between them
    EXPECT_NE(odd, nullptr);
  }
}

TEST(MemFile, ReadAndSeekRules) {
  uint8_t data[100];
  for (int i = 0; i < 100; ++i) data[i] = static_cast<uint8_t>(i);
  MemPool pool;
  MemFile* f = MemFile_Open(pool, data, sizeof data);
  ASSERT_NE(f, nullptr);
  // The handle itself is one block of the pool.
  EXPECT_EQ(pool.alloc_count(), 1);

  ASSERT_EQ(MemFile_Seek(f, 4, 2), 0);  // counted back from the end
  EXPECT_EQ(f->cursor - f->base, 96);
  uint8_t buf[10] = {};
  // A read past the end is cut short to the 4 bytes left, and the next one returns 0.
  EXPECT_EQ(MemFile_Read(buf, 10, f), 4u);
  EXPECT_EQ(buf[0], 96);
  EXPECT_EQ(buf[3], 99);
  EXPECT_EQ(MemFile_Read(buf, 10, f), 0u);

  struct Case {
    int32_t start, offset;
    int whence;
    int result;
    int32_t at;  // cursor after the seek
  };
  // Positions 0 to 100 are valid, the end included. A seek outside them returns 1 and leaves the
  // cursor at 50. Whence 2 counts backwards, so offset 100 lands on 0, and the unknown whence 9
  // acts like 1: 50 + 7 = 57.
  const Case cases[] = {
      {50, 0, 0, 0, 0},    {50, 100, 0, 0, 100}, {50, 101, 0, 1, 50}, {50, -1, 0, 1, 50},
      {50, 0, 2, 0, 100},  {50, 100, 2, 0, 0},   {50, 101, 2, 1, 50}, {50, -1, 2, 1, 50},
      {50, 50, 1, 0, 100}, {50, -50, 1, 0, 0},   {50, 51, 1, 1, 50},  {50, -51, 1, 1, 50},
      {50, 7, 9, 0, 57},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(MemFile_Seek(f, c.start, 0), 0);
    EXPECT_EQ(MemFile_Seek(f, c.offset, c.whence), c.result) << c.offset << " whence " << c.whence;
    EXPECT_EQ(f->cursor - f->base, c.at) << c.offset << " whence " << c.whence;
  }

  ASSERT_EQ(MemFile_Seek(f, 90, 0), 0);
  // Asks for 4 * 3 = 12 bytes with 10 left after position 90.
  EXPECT_EQ(MemFile_FRead(buf, 4, 3, f), 10u);  // bytes, not items
  EXPECT_EQ(MemFile_FRead(buf, SIZE_MAX, 2, f), 0u);
  EXPECT_EQ(MemFile_Close(f), 1);
  EXPECT_EQ(pool.alloc_count(), 0);
  EXPECT_EQ(MemFile_Open(pool, nullptr, 4), nullptr);
}
