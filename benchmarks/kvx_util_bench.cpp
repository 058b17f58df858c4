// The counted allocator against the heap for many small records, and the
// in-memory JPEG decoder on a page-sized picture.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "kvx/util/jpeg.h"
#include "kvx/util/mem_pool.h"

namespace {

// Both allocator benchmarks use this count, the same sizes and the same order of freeing, so their
// item rates can be compared directly.
constexpr int kRecords = 20000;

// Sizes run from 12 to 51 bytes and repeat after 40 records. The blocks are freed last to first,
// and the one pool serves all the passes.
void BM_PoolSmallRecords(benchmark::State& state) {
  kvx::MemPool pool;
  std::vector<void*> blocks(kRecords);
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) blocks[i] = kvx::Mem_Alloc(pool, 12 + i % 40);
    for (int i = kRecords - 1; i >= 0; --i) kvx::Mem_Free(pool, blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PoolSmallRecords);

void BM_HeapSmallRecords(benchmark::State& state) {
  std::vector<void*> blocks(kRecords);
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) blocks[i] = std::calloc(1, 12 + i % 40);
    for (int i = kRecords - 1; i >= 0; --i) std::free(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_HeapSmallRecords);

std::vector<uint8_t> PageJpeg(uint32_t width, uint32_t height) {
  std::vector<uint8_t> bgr(size_t{width} * 3 * height);
  // Mixes a fast-changing value with a slow one, so the picture is neither flat nor a plain repeat
  // and the decoder has real detail to restore.
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>((i * 31) ^ (i >> 9));
  std::vector<uint8_t> jpeg;
  kvx::EncodeJpegMemory(bgr.data(), width, height, size_t{width} * 3, 70, jpeg);
  return jpeg;
}

// The JPEG is encoded once, before timing. The byte rate is taken from `out` after the loop, so it
// counts decoded pixel bytes, not compressed input; `out` is reused from pass to pass.
void BM_DecodeJpegMemory(benchmark::State& state) {
  const std::vector<uint8_t> jpeg = PageJpeg(1240, 1754);
  std::vector<uint8_t> out;
  uint32_t w, h, stride;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kvx::Decode_Jpeg_Memory(jpeg.data(), jpeg.size(), out, w, h, stride));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_DecodeJpegMemory)->Unit(benchmark::kMillisecond);

}  // namespace
