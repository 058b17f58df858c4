// Peak memory of a piece of work, measured in a child process so that
// neither the test's own heap nor an earlier peak counts.
#pragma once

#include <cstdint>
#include <functional>

namespace testsupport {

// Runs `work` in a forked child and returns by how many bytes its peak
// resident memory rose above what the child held when it began; -1 when
// the child did not end normally.
int64_t PeakMemoryGrowth(const std::function<void()>& work);

// A cap for the regression tests of small documents that once cost a
// gigabyte: far below what they cost then, far above what they cost now.
constexpr int64_t kSmallDocumentMemory = 48ll << 20;

}  // namespace testsupport
