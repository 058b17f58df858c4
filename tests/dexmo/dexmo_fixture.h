// Helpers of the skinned-dialog tests: the resources, pixel reading,
// screenshots, and a window that owns modeless dialogs on a driver thread.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/framework.h"
#include "platform/ui/headless.h"
#include "platform/ui/resources.h"
#include "tests/support/scratch.h"

namespace dexmotest {

class DexmoTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Saves a screenshot of the window into the test's shot folder (or the
  // folder KVX_UI_SHOT_DIR names) and checks that it was written.
  void Shot(platform::ui::HeadlessDriver& driver, platform::ui::Hwnd hwnd, const std::string& name);

 private:
  testsupport::ScratchDir shots_{"dexmo-shots"};
};

// The pixel of a resource bitmap.
platform::ColorRef PixelOf(const platform::ui::BitmapResource& b, int32_t x, int32_t y);
// The pixels of a window (children included), row by row.
std::vector<platform::ColorRef> WindowPixels(platform::ui::Hwnd hwnd);
// How many pixels of the window's rectangle have the colour.
int CountColour(platform::ui::Hwnd hwnd, platform::ColorRef colour);
// Pixels of white (every channel 200 or more) and of dark (every channel
// below 80) text, antialiased edges included.
int CountWhitish(platform::ui::Hwnd hwnd);
int CountDark(platform::ui::Hwnd hwnd);
// The first and last rows (plus one) that hold a whitish pixel.
std::pair<int32_t, int32_t> WhitishRows(platform::ui::Hwnd hwnd);

// Records numbers from the dialog thread for the test thread.
class Notes {
 public:
  void Add(int n) {
    std::lock_guard<std::mutex> lock(mu_);
    notes_.push_back(n);
  }
  std::vector<int> Get() {
    std::lock_guard<std::mutex> lock(mu_);
    return notes_;
  }

 private:
  std::mutex mu_;
  std::vector<int> notes_;
};

// A plain top-level window that quits its thread's loop when destroyed.
class PlainWindow : public platform::ui::Wnd {
 public:
  PlainWindow();
  bool Make();
};

}  // namespace dexmotest
