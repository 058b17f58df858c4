// The memory a piece of work costs, measured in a forked child process, so a
// reader that allocates what a damaged file claims shows as a number of
// bytes rather than as time.
#pragma once

#include <cstdint>
#include <functional>

namespace testsupport {

// How far the resident set of a child that runs `work` grew above what it
// held when the work began (its peak). -1 when the child could not be run or
// did not end normally.
int64_t PeakMemoryGrowth(const std::function<void()>& work);

}  // namespace testsupport
