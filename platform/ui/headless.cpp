// The headless driver.
#include "platform/ui/headless.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/base/diag.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {

using namespace detail;

// Drives the user interface without a person at it: bodies run on their own threads while the
// caller injects input and steps a manual clock. The input helpers wait in Settle for the
// framework's threads, so the caller can look at the outcome once they return. A body's result and
// done flag pass to Finished and Join under the record's own mutex, separate from the window
// system's S().mu.
struct HeadlessDriver::Thread {
  std::thread thread;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  intptr_t result = 0;
};

HeadlessDriver::HeadlessDriver(uint32_t start_ms) {
  SetManualClock(true, start_ms);
}

HeadlessDriver::~HeadlessDriver() {
  // The joins have no time limit, so a body must be able to end by itself; the manual clock stays
  // on until the last one has.
  for (auto& t : threads_)
    if (t->thread.joinable()) t->thread.join();
  SetManualClock(false);
}

size_t HeadlessDriver::Start(std::function<intptr_t()> body) {
  auto t = std::make_unique<Thread>();
  Thread* raw = t.get();
  {
    std::lock_guard<std::mutex> lock(S().mu);
    // Counted before the thread exists and taken back only after its CurrentQueue call, so the
    // count covers the gap in which a starting thread has no queue yet.
    ++S().pending_threads;
  }
  t->thread = std::thread([raw, body = std::move(body)] {
    {
      std::lock_guard<std::mutex> lock(S().mu);
      CurrentQueue();
      --S().pending_threads;
      S().settle_cv.notify_all();
    }
    // Runs with no lock held, so the body can use the window system and Finished can poll
    // meanwhile.
    intptr_t r = body();
    std::lock_guard<std::mutex> lock(raw->mu);
    raw->result = r;
    raw->done = true;
    raw->cv.notify_all();
  });
  threads_.push_back(std::move(t));
  Settle();
  return threads_.size() - 1;
}

bool HeadlessDriver::Finished(size_t thread) const {
  if (thread >= threads_.size()) return false;
  std::lock_guard<std::mutex> lock(threads_[thread]->mu);
  return threads_[thread]->done;
}

intptr_t HeadlessDriver::Join(size_t thread) {
  if (thread >= threads_.size()) return -1;
  Thread& t = *threads_[thread];
  {
    std::unique_lock<std::mutex> lock(t.mu);
    // A timeout also gives -1, but leaves the thread joinable, so Join can be called again.
    if (!t.cv.wait_for(lock, std::chrono::seconds(10), [&] { return t.done; })) return -1;
  }
  if (t.thread.joinable()) t.thread.join();
  return t.result;
}

bool HeadlessDriver::Settle(uint32_t real_limit_ms) {
  bool ok = WaitThreadsIdle(real_limit_ms);
  if (!ok) DebugOutput("headless driver: the framework's threads did not settle");
  return ok;
}

void HeadlessDriver::Advance(uint32_t ms) {
  const uint32_t target = GetTickCount() + ms;
  for (;;) {
    Settle();
    const uint32_t now = GetTickCount();
    bool found = false;
    const uint32_t next = NextClockDeadline(now, &found);
    // The signed difference survives tick wraparound: with target 0x10 and next 0x5 it is -11,
    // still due, even if now is 0xFFFFFFF0.
    if (!found || static_cast<int32_t>(next - target) > 0) break;
    // Stops at each deadline so its work settles before the next is looked up. Advance(100) at
    // 1000 with one deadline at 1030 steps 30, then 70.
    AdvanceClock(next - now);
  }
  const int32_t rest = static_cast<int32_t>(target - GetTickCount());
  if (rest > 0) AdvanceClock(static_cast<uint32_t>(rest));
  Settle();
}

void HeadlessDriver::MoveMouse(Point screen) {
  InjectMouseMove(screen);
  Settle();
}

void HeadlessDriver::MouseDown(Point screen, MouseButton button) {
  InjectMouseButton(button, true, screen);
  Settle();
}

void HeadlessDriver::MouseUp(Point screen, MouseButton button) {
  InjectMouseButton(button, false, screen);
  Settle();
}

void HeadlessDriver::Click(Point screen) {
  MoveMouse(screen);
  MouseDown(screen);
  MouseUp(screen);
}

void HeadlessDriver::DoubleClick(Point screen) {
  Click(screen);
  MouseDown(screen);
  MouseUp(screen);
}

bool HeadlessDriver::ClickWindow(Hwnd hwnd) {
  if (!IsWindow(hwnd)) return false;
  Click(CentreOf(hwnd));
  return true;
}

bool HeadlessDriver::ClickControl(Hwnd parent, int id) {
  return ClickWindow(GetDlgItem(parent, id));
}

void HeadlessDriver::Drag(Point from, Point to) {
  MoveMouse(from);
  MouseDown(from);
  // The midpoint gives the window a move with the button held before the final one.
  MoveMouse(Point{(from.x + to.x) / 2, (from.y + to.y) / 2});
  MoveMouse(to);
  MouseUp(to);
}

void HeadlessDriver::PressKey(uint32_t vk) {
  InjectKey(vk, true);
  Settle();
  InjectKey(vk, false);
  Settle();
}

void HeadlessDriver::TypeText(std::u16string_view text) {
  for (char16_t ch : text) InjectChar(ch);
  Settle();
}

bool HeadlessDriver::SelectComboItem(Hwnd combo, int index) {
  if (!ClickWindow(combo)) return false;
  Hwnd list = nullptr;
  {
    // The handle is copied out so that S().mu is free again before the messages below are sent.
    std::lock_guard<std::mutex> lock(S().mu);
    list = S().dropped_list;
  }
  const LResult h = SendMessage(combo, kCbGetItemHeight, 0, 0);
  if (!list || h <= 0 || index < 0 || index >= SendMessage(combo, kCbGetCount, 0, 0)) return false;
  Rect c;
  GetClientRect(list, &c);
  // Aims at the row's middle: index 2 with height 16 gives y = 40. Rows below the client area are
  // refused, since nothing here scrolls.
  Point p{c.right / 2, static_cast<int32_t>(index * h + h / 2)};
  if (p.y >= c.bottom) return false;
  ClientToScreen(list, &p);
  Click(p);
  return true;
}

Point HeadlessDriver::CentreOf(Hwnd hwnd) {
  Rect r;
  GetWindowRect(hwnd, &r);
  return Point{r.left + r.width() / 2, r.top + r.height() / 2};
}

Hwnd HeadlessDriver::OpenCommonDialog() const {
  Hwnd h = LastCommonDialog().window;
  // The last recorded dialog may already be closed.
  return IsWindow(h) ? h : nullptr;
}

bool HeadlessDriver::AnswerCommonDialog(std::u16string_view answer) {
  Hwnd h = OpenCommonDialog();
  if (!h) return false;
  SetWindowText(GetDlgItem(h, kCommonDialogEdit), answer);
  Settle();
  return ClickControl(h, kIdOk);
}

bool HeadlessDriver::CancelCommonDialog() {
  Hwnd h = OpenCommonDialog();
  return h && ClickControl(h, kIdCancel);
}

bool HeadlessDriver::SaveScreenshot(Hwnd hwnd, const std::string& os_path) {
  HBitmap b = CopyWindowBitmap(hwnd);
  if (!b) return false;
  bool ok = SaveBitmapPng(b, os_path);
  DeleteObject(b);
  return ok;
}

}  // namespace platform::ui
