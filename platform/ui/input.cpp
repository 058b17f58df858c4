// Input routing: the pointer to the window under it or to the capture
// window, keys to the focus window; double clicks, leave notices, key state.
#include <cstdlib>

#include "platform/ui/controls.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {
namespace detail {
namespace {

// In milliseconds and inclusive: after a press at 1000, one at 1500 can still complete a double
// click, one at 1501 cannot.
constexpr uint32_t kDoubleClickTime = 500;

// Half-open: a rectangle from 10 to 20 holds x 10 to 19, so adjoining windows never both claim a
// pixel and an empty rectangle holds none.
bool Contains(const Rect& r, Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

Rect ScreenRectOf(const WindowData& w) {
  WindowData* top = FindTop(const_cast<WindowData*>(&w));
  Point o = SurfaceOriginOf(w, false);
  o.x += top->rect.left;
  o.y += top->rect.top;
  return Rect{o.x, o.y, o.x + w.rect.width(), o.y + w.rect.height()};
}

// Finds the deepest child under a screen point. The order of `children` decides between
// overlapping siblings: the first match wins, and its own children are then searched the same way.
WindowData* ChildAt(WindowData& parent, Point p) {
  for (Hwnd h : parent.children) {
    WindowData* c = Find(h);
    if (!c || !(c->style & kWsVisible) || !Contains(ScreenRectOf(*c), p)) continue;
    // A disabled child ends the search, so the point goes to the parent and not to a sibling
    // listed later.
    if (c->style & kWsDisabled) return &parent;
    if (c->cls->pass_mouse && !(c->style & kSsNotify)) continue;
    return ChildAt(*c, p);
  }
  return &parent;
}

WindowData* WindowAtLocked(Point p) {
  for (Hwnd h : S().top_levels) {
    WindowData* w = Find(h);
    if (!w || !(w->style & kWsVisible) || w->iconic || w->cls->pass_mouse || !Contains(w->rect, p))
      continue;
    // Returned without a look at its children; PointerTargetLocked then turns it into null, so a
    // disabled window swallows the input instead of letting it reach a window behind.
    if (w->style & kWsDisabled) return w;
    return ChildAt(*w, p);
  }
  return nullptr;
}

// InjectMouseButton updates the button state before calling this, so a left press carries
// kMkLButton and its release does not.
uint32_t MouseKeys() {
  const InputState& in = S().input;
  uint32_t k = 0;
  if (in.buttons[0]) k |= kMkLButton;
  if (in.buttons[1]) k |= kMkRButton;
  auto down = [&](uint32_t vk) {
    auto it = in.keys.find(vk);
    return it != in.keys.end() && it->second;
  };
  if (down(kVkShift)) k |= kMkShift;
  if (down(kVkControl)) k |= kMkControl;
  return k;
}

LParam ClientPoint(const WindowData& w, Point screen) {
  Point o = ScreenOriginOfClient(w);
  return MakeLParam(screen.x - o.x, screen.y - o.y);
}

// The window that receives pointer input now; null to drop it.
WindowData* PointerTargetLocked(Point p) {
  UiState& s = S();
  // A capture window gets the input wherever the pointer is, without the visibility and disabled
  // checks below. A capture handle that is no longer known drops the input.
  if (s.input.capture) return Find(s.input.capture);
  WindowData* w = WindowAtLocked(p);
  if (!w) return nullptr;
  WindowData* top = FindTop(w);
  if ((w->style & kWsDisabled) || (top && (top->style & kWsDisabled))) return nullptr;
  return w;
}

// Posts a single kWmMouseLeave and then forgets the window, so it has to be armed again through
// TrackMouseLeave before another notice can come.
void LeaveCheckLocked(WindowData* target, Point p) {
  UiState& s = S();
  if (!s.input.tracked) return;
  WindowData* t = Find(s.input.tracked);
  if (!t) {
    s.input.tracked = nullptr;
    return;
  }
  Point o = ScreenOriginOfClient(*t);
  Rect client = ClientRectOf(*t);
  Rect screen{o.x, o.y, o.x + client.right, o.y + client.bottom};
  // The target must be the tracked window itself: moving onto one of its children counts as
  // leaving.
  if (target == t && Contains(screen, p)) return;
  PostLocked(*t->queue, Msg{t->hwnd, kWmMouseLeave, 0, 0, NowLocked(), p});
  s.input.tracked = nullptr;
}

// Falls back from the focus window of the foreground window's thread to that thread's active
// window, then to the foreground window itself.
WindowData* KeyTargetLocked() {
  UiState& s = S();
  WindowData* fg = Find(s.foreground);
  if (!fg) return nullptr;
  ThreadQueue& q = *fg->queue;
  if (WindowData* f = Find(q.focus)) return f;
  if (WindowData* a = Find(q.active)) return a;
  return fg;
}

}  // namespace
}  // namespace detail

using namespace detail;

Hwnd WindowFromPoint(Point screen) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = WindowAtLocked(screen);
  return w ? w->hwnd : nullptr;
}

bool GetCursorPos(Point* out) {
  std::lock_guard<std::mutex> lock(S().mu);
  *out = S().input.cursor;
  return true;
}

// Reports the latest injected state, not the state when the current message was queued. A pressed
// key sets the top bit, making the result negative, which is what TranslateMessage tests.
int16_t GetKeyState(uint32_t vk) {
  std::lock_guard<std::mutex> lock(S().mu);
  const InputState& in = S().input;
  bool down = false;
  if (vk == kVkLButton) {
    down = in.buttons[0];
  } else if (vk == kVkRButton) {
    down = in.buttons[1];
  } else {
    auto it = in.keys.find(vk);
    down = it != in.keys.end() && it->second;
  }
  return down ? static_cast<int16_t>(0x8000) : 0;
}

Hwnd SetCapture(Hwnd hwnd) {
  Hwnd old = nullptr;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    if (!Find(hwnd)) return nullptr;
    old = S().input.capture;
    S().input.capture = hwnd;
  }
  // Sent after the lock is released, because SendMessage takes the same non-recursive mutex.
  // Capturing the same window again sends nothing.
  if (old && old != hwnd) SendMessage(old, kWmCaptureChanged, 0, reinterpret_cast<LParam>(hwnd));
  return old;
}

// The capture is cleared before the notice goes out, so a handler that calls SetCapture does not
// have its new capture wiped by this call.
bool ReleaseCapture() {
  Hwnd old = nullptr;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    old = S().input.capture;
    S().input.capture = nullptr;
  }
  if (old) SendMessage(old, kWmCaptureChanged, 0, 0);
  return true;
}

Hwnd GetCapture() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().input.capture;
}

bool TrackMouseLeave(Hwnd hwnd, bool cancel) {
  UiState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  WindowData* w = Find(hwnd);
  if (!w) return false;
  if (cancel) {
    if (s.input.tracked == hwnd) s.input.tracked = nullptr;
    return true;
  }
  s.input.tracked = hwnd;
  // If the pointer is already outside, the notice is posted at once instead of waiting for the
  // next move.
  LeaveCheckLocked(WindowAtLocked(s.input.cursor), s.input.cursor);
  return true;
}

void InjectMouseMove(Point screen) {
  UiState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  s.input.cursor = screen;
  WindowData* target = PointerTargetLocked(screen);
  // Under capture the target is the capture window wherever the pointer is, so the leave check
  // needs the window really under the pointer.
  LeaveCheckLocked(s.input.capture ? WindowAtLocked(screen) : target, screen);
  if (!target) return;
  QueueInput(*target, Msg{target->hwnd, kWmMouseMove, MouseKeys(), ClientPoint(*target, screen),
                          NowLocked(), screen});
}

void InjectMouseButton(MouseButton button, bool down, Point screen) {
  UiState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  s.input.cursor = screen;
  const int b = button == MouseButton::kLeft ? 0 : 1;
  s.input.buttons[b] = down;
  WindowData* target = PointerTargetLocked(screen);
  if (!target) return;
  const uint32_t now = NowLocked();
  uint32_t msg = 0;
  if (button == MouseButton::kLeft) {
    msg = down ? kWmLButtonDown : kWmLButtonUp;
    if (down) {
      // A press that completed a double click cannot start another: quick presses at 1000, 1200
      // and 1400 on one spot give down, double click, down. The unsigned time difference also
      // holds when the clock wraps.
      const bool dbl = (target->cls->style & kCsDblClks) && s.input.last_down == target->hwnd &&
                       !s.input.last_was_double &&
                       now - s.input.last_down_time <= kDoubleClickTime &&
                       std::abs(screen.x - s.input.last_down_pt.x) <= 2 &&
                       std::abs(screen.y - s.input.last_down_pt.y) <= 2;
      if (dbl) msg = kWmLButtonDblClk;
      s.input.last_was_double = dbl;
      s.input.last_down = target->hwnd;
      s.input.last_down_time = now;
      s.input.last_down_pt = screen;
    }
  } else {
    msg = down ? kWmRButtonDown : kWmRButtonUp;
  }
  // Retrieve serves posted messages before input, so when both windows share a thread the
  // activation request is handled before the button message queued below.
  if (down && !s.input.capture) {
    WindowData* top = FindTop(target);
    if (top && top->queue->active != top->hwnd)
      PostLocked(*top->queue, Msg{top->hwnd, kWmActivateRequest, 0, 0, now, screen});
  }
  QueueInput(*target,
             Msg{target->hwnd, msg, MouseKeys(), ClientPoint(*target, screen), now, screen});
}

void InjectKey(uint32_t vk, bool down) {
  UiState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  // Recorded before the target is looked up, so GetKeyState is right even when no window takes the
  // key.
  s.input.keys[vk] = down;
  WindowData* target = KeyTargetLocked();
  if (!target) return;
  QueueInput(*target,
             Msg{target->hwnd, down ? kWmKeyDown : kWmKeyUp, vk,
                 down ? 1 : static_cast<LParam>(0xC0000001u), NowLocked(), s.input.cursor});
}

void InjectChar(char16_t ch) {
  UiState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  WindowData* target = KeyTargetLocked();
  if (!target) return;
  QueueInput(*target, Msg{target->hwnd, kWmChar, ch, 1, NowLocked(), s.input.cursor});
}

}  // namespace platform::ui
