#include "platform/base/export_guard.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

using platform::GuardExport;

namespace {

TEST(ExportGuard, AThrownFailureBecomesTheResultForIt) {
  const auto result = [](auto&& body) { return GuardExport(0, -1, body); };
  EXPECT_EQ(result([] { return 7; }), 7);
  EXPECT_EQ(result([]() -> int { throw std::bad_alloc(); }), -1);
  EXPECT_EQ(result([]() -> int { throw std::length_error("too long"); }), 0);
  EXPECT_EQ(result([]() -> int { throw 3; }), 0);
  // Without a result of its own, running out of memory is a failure like any other.
  EXPECT_EQ(GuardExport(0, []() -> int { throw std::bad_alloc(); }), 0);
  EXPECT_EQ(GuardExport(nullptr, []() -> const char* { throw std::runtime_error("x"); }), nullptr);

  int runs = 0;
  GuardExport([&] {
    ++runs;
    throw std::runtime_error("dropped");
  });
  EXPECT_EQ(runs, 1);
}

}  // namespace
