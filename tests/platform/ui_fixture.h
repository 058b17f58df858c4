// What the dialog framework's tests share: test messages, a window that
// records what it is given, a small named dialog and the test fixture.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/framework.h"
#include "platform/ui/headless.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui.h"

namespace uitest {

constexpr uint32_t kU1 = platform::ui::kWmUser + 101, kU2 = platform::ui::kWmUser + 102,
                   kU3 = platform::ui::kWmUser + 103;
constexpr uint32_t kU4 = platform::ui::kWmUser + 104, kTrigger = platform::ui::kWmUser + 110;

// Records the messages it is given (from any thread, read by the test).
class Recorder : public platform::ui::Wnd {
 public:
  void Note(uint32_t msg, uint32_t time = 0) {
    std::lock_guard<std::mutex> lock(mu_);
    seen_.push_back(msg);
    times_.push_back(time);
  }
  std::vector<uint32_t> Seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }
  std::vector<uint32_t> Times() {
    std::lock_guard<std::mutex> lock(mu_);
    return times_;
  }

 private:
  std::mutex mu_;
  std::vector<uint32_t> seen_;
  std::vector<uint32_t> times_;
};

// A plain top-level window on its own thread, quitting its loop when it is
// destroyed.
struct TopWindow : Recorder {
  TopWindow();
  bool Make(std::u16string title = u"top", platform::Rect r = platform::Rect{100, 100, 300, 250});
};

// Dialog 100's template: an edit (1000), OK, Cancel and a label (1001).
platform::ui::DialogTemplate SmallDialog(std::u16string title);

// Dialog 100 with its edit exchanged into `name`.
class NameDialog : public platform::ui::Dialog {
 public:
  explicit NameDialog(platform::ui::Hwnd owner = nullptr) : Dialog(100, owner) {}
  void DoDataExchange(platform::ui::DataExchange& dx) override { dx.Text(1000, name); }
  std::u16string name;
};

class UiTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Waits in real time for a condition that another process makes true.
template <typename F>
bool Eventually(F f, int ms = 5000) {
  for (int i = 0; i < ms / 10; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return f();
}

}  // namespace uitest
