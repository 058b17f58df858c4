// Measures how far the peak of a process's address space rises while some
// work runs, in a forked child, so a test can cap what an input may cost
// (memory allocated counts whether it is touched or not).
#pragma once

#include <cstdint>
#include <functional>

namespace testsupport {

struct MemoryPeak {
  int64_t growth = -1;  // bytes the peak rose above the size at the start; -1 on failure
  int result = 0;       // what the work returned
};

// Runs `work` in a forked child of this process and reports how far the
// peak of its address space rose above the size it started with.
MemoryPeak PeakMemoryGrowth(const std::function<int()>& work);

// A cap for the regression tests of small documents that once cost a
// gigabyte: far below what they cost then, far above what they cost now.
constexpr int64_t kSmallDocumentMemory = 48ll << 20;

}  // namespace testsupport
