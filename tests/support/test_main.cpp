// Test entry point: every test gets a fresh stand-in machine folder
// (KVX_PLATFORM_ROOT) and a fresh message-box and debug-output record.
#include <gtest/gtest.h>

#include "platform/base/diag.h"
#include "tests/support/scratch.h"

namespace {

class FreshMachine : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    root_ = std::make_unique<testsupport::ScratchDir>("machine");
    setenv("KVX_PLATFORM_ROOT", root_->path().c_str(), 1);
    platform::ClearMessageBoxes();
    platform::ClearDebugLines();
  }
  void OnTestEnd(const testing::TestInfo&) override {
    unsetenv("KVX_PLATFORM_ROOT");
    root_.reset();
  }

 private:
  std::unique_ptr<testsupport::ScratchDir> root_;
};

}  // namespace

// fontconfig leaks a little while it parses its configuration files; its
// frames carry no frame pointers, so only the library's name can match them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshMachine);
  return RUN_ALL_TESTS();
}
