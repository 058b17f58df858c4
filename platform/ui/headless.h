// The headless driver: runs program code on framework threads under a
// test's control. The framework's clock is manual while a driver lives and
// moves only through Advance; input is injected as the system would deliver
// it; every step waits until the threads have settled (blocked in the
// framework with nothing left to do), so a test sees one deterministic
// state after each step.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace platform::ui {

class HeadlessDriver {
 public:
  // One driver at a time; the clock starts at `start_ms`.
  explicit HeadlessDriver(uint32_t start_ms = 1000);
  ~HeadlessDriver();  // joins the threads it started (they must end)
  HeadlessDriver(const HeadlessDriver&) = delete;
  HeadlessDriver& operator=(const HeadlessDriver&) = delete;

  // Runs `body` on a new thread (a program's start, a dialog's DoModal) and
  // waits until everything has settled. Returns the thread's index.
  size_t Start(std::function<intptr_t()> body);
  bool Finished(size_t thread) const;
  // The body's result once finished (waits for it up to a real-time limit).
  intptr_t Join(size_t thread);

  // Waits until every framework thread of the process (but the caller) is
  // blocked with nothing to do; false after `real_limit_ms`.
  bool Settle(uint32_t real_limit_ms = 5000);
  // Moves the clock by `ms`, stopping at every timer and wait deadline on
  // the way so each fires at its time, settling after each stop.
  void Advance(uint32_t ms);

  // Input; each settles afterwards. Points are screen coordinates.
  void MoveMouse(Point screen);
  void MouseDown(Point screen, MouseButton button = MouseButton::kLeft);
  void MouseUp(Point screen, MouseButton button = MouseButton::kLeft);
  void Click(Point screen);
  void DoubleClick(Point screen);
  // Moves to the centre of a control (or window) and clicks it.
  bool ClickWindow(Hwnd hwnd);
  bool ClickControl(Hwnd parent, int id);
  // Drags with the left button from one point to another.
  void Drag(Point from, Point to);
  void PressKey(uint32_t vk);  // down, translated, up
  void TypeText(std::u16string_view text);
  // Opens a drop-down list and clicks one of its items.
  bool SelectComboItem(Hwnd combo, int index);
  // Centre of a window in screen coordinates.
  static Point CentreOf(Hwnd hwnd);

  // Common dialogs: the one open now (null when none), answered with a text
  // (paths separated by '|') or cancelled.
  Hwnd OpenCommonDialog() const;
  bool AnswerCommonDialog(std::u16string_view answer);
  bool CancelCommonDialog();

  // A PNG of the window's pixels (children included) at an OS path.
  bool SaveScreenshot(Hwnd hwnd, const std::string& os_path);

 private:
  struct Thread;
  std::vector<std::unique_ptr<Thread>> threads_;
};

}  // namespace platform::ui
