// The framework's state, its clock, per-thread queues and message passing.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/kernel/process.h"
#include "platform/ui/framework.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {
namespace detail {
namespace {

// The state is passed on as an argument because S() is still initialising its static here and must
// not be entered again.
UiState* MakeState() {
  auto* s = new UiState;  // lives for the whole process
  RegisterStandardClasses(*s);
  return s;
}

void ThreadExiting();

// Lives as a thread-local in CurrentQueue, so its destructor runs the cleanup when a thread that
// has a queue ends.
struct ThreadGuard {
  ~ThreadGuard() { ThreadExiting(); }
};

// Measured on the real clock, so limits built on it still expire while the manual clock stands
// still.
std::chrono::steady_clock::time_point RealDeadline(uint32_t ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

}  // namespace

UiState& S() {
  static UiState* state = MakeState();
  return *state;
}

uint32_t CurrentTid() {
  static thread_local uint32_t tid = static_cast<uint32_t>(::syscall(SYS_gettid));
  return tid;
}

// Creates the queue on a thread's first use. The caller must hold the lock, since this may insert
// into `threads`. The reference survives later insertions because the queue sits behind a
// unique_ptr.
ThreadQueue& CurrentQueue() {
  static thread_local ThreadGuard guard;
  (void)&guard;
  UiState& s = S();
  uint32_t tid = CurrentTid();
  auto& slot = s.threads[tid];
  if (!slot) {
    slot = std::make_unique<ThreadQueue>();
    slot->tid = tid;
  }
  return *slot;
}

uint32_t NowLocked() {
  UiState& s = S();
  return s.manual_clock ? s.manual_now : TickCount();
}

// The lock must be held. Waiters clear `kicked`, look for work and then wait on the flag, so a
// kick that lands after the look is not lost. A thread inside WaitForMultipleObjects does not
// listen to the condition variable and needs the interrupt as well.
void Kick(ThreadQueue& q) {
  q.kicked = true;
  q.cv.notify_all();
  if (q.in_kernel_wait) q.interrupt.Interrupt();
}

void KickAll() {
  for (auto& [tid, q] : S().threads) Kick(*q);
}

// The arrival counter is compared with its `seen_` partner to tell new messages from ones the
// thread has already looked at, whatever the queue still holds.
void PostLocked(ThreadQueue& q, const Msg& m) {
  q.posted.push_back(m);
  ++q.arrived_posted;
  Kick(q);
}

void QueueInput(WindowData& w, const Msg& m) {
  w.queue->input.push_back(m);
  ++w.queue->arrived_input;
  Kick(*w.queue);
}

// The map owns the window, so the pointer is good only while the lock is held; look the handle up
// again after releasing it.
WindowData* Find(Hwnd hwnd) {
  UiState& s = S();
  auto it = s.windows.find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == s.windows.end()) return nullptr;
  return it->second.get();
}

// Climbs from child to parent up to the first window without the child style. Gives null when a
// parent on the way is no longer known.
WindowData* FindTop(WindowData* w) {
  while (w && (w->style & kWsChild) && w->parent) w = Find(w->parent);
  return w;
}

// Folds only A to Z; accented and other letters stay as they are.
std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// The target is read under the lock but called without it, because procedures call back into
// functions that take the same mutex. An attached Wnd goes before the class procedure, and an
// unknown window yields 0.
LResult CallProc(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  Wnd* wnd = nullptr;
  WndProc proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    WindowData* w = Find(hwnd);
    if (!w) return 0;
    wnd = w->wnd;
    proc = w->cls->proc;
  }
  if (wnd) return DispatchToWnd(wnd, hwnd, msg, wp, lp);
  return proc ? proc(hwnd, msg, wp, lp) : DefWindowProc(hwnd, msg, wp, lp);
}

namespace {

// Runs on the receiving thread. `in_send` is a counter because a procedure may itself wait in a
// send and handle further sent messages meanwhile. The sender is looked up again by thread id,
// since it may have ended by now.
void HandleSent(const std::shared_ptr<SentItem>& item) {
  UiState& s = S();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    ++CurrentQueue().in_send;
  }
  LResult r = CallProc(item->hwnd, item->msg, item->wp, item->lp);
  std::lock_guard<std::mutex> lock(s.mu);
  --CurrentQueue().in_send;
  item->result = r;
  item->done = true;
  auto it = s.threads.find(item->sender_tid);
  if (it != s.threads.end()) Kick(*it->second);
}

// Handles the sent messages waiting for this thread; the lock is held on
// entry and exit. True when there were any.
bool DrainSent(Lock& lock) {
  ThreadQueue& q = CurrentQueue();
  bool any = false;
  // The lock is dropped around each item, so the queue is read afresh every time and items that
  // arrive meanwhile are served too.
  while (!q.sent.empty()) {
    auto item = q.sent.front();
    q.sent.pop_front();
    any = true;
    if (item->abandoned) continue;
    lock.unlock();
    HandleSent(item);
    lock.lock();
  }
  q.seen_sent = q.arrived_sent;
  return any;
}

// Ends the framework's part of a thread: its windows go without messages,
// its pending senders are released.
void ThreadExiting() {
  UiState& s = S();
  std::vector<HBitmap> surfaces;
  std::vector<HFont> fonts;
  std::vector<Hwnd> records;
  std::vector<std::unique_ptr<WindowData>> dead;  // their controls go after the lock
  std::unique_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    uint32_t tid = CurrentTid();
    auto it = s.threads.find(tid);
    if (it == s.threads.end()) return;
    ThreadQueue& q = *it->second;
    // Marks the waiting sends as done but failed, so SendToThread returns false instead of waiting
    // for a thread that is gone.
    for (auto& item : q.sent) {
      item->done = true;
      item->failed = true;
      auto st = s.threads.find(item->sender_tid);
      if (st != s.threads.end()) Kick(*st->second);
    }
    for (auto w = s.windows.begin(); w != s.windows.end();) {
      WindowData& d = *w->second;
      if (d.tid != tid) {
        ++w;
        continue;
      }
      if (d.wnd) NotifyWndDestroyed(d.wnd);
      if (d.surface) surfaces.push_back(d.surface);
      if (d.dialog_font) fonts.push_back(d.dialog_font);
      if (!(d.style & kWsChild)) records.push_back(d.hwnd);
      dead.push_back(std::move(w->second));
      w = s.windows.erase(w);
    }
    // The windows must be erased before this point: Find is what tells stale handles from live
    // ones in the lists and input fields below.
    std::erase_if(s.top_levels, [&](Hwnd h) { return !Find(h); });
    for (auto& [id, w] : s.windows) std::erase_if(w->children, [&](Hwnd h) { return !Find(h); });
    std::erase_if(s.timers, [&](const TimerRec& t) { return t.tid == tid; });
    if (s.input.capture && !Find(s.input.capture)) s.input.capture = nullptr;
    if (s.input.tracked && !Find(s.input.tracked)) s.input.tracked = nullptr;
    if (s.foreground && !Find(s.foreground)) s.foreground = nullptr;
    queue = std::move(it->second);
    s.threads.erase(it);
    // Threads that wait for a flag this one may have set look again.
    KickAll();
    s.settle_cv.notify_all();
  }
  for (Hwnd h : records) RemoveTopLevelRecord(h);
  for (HBitmap b : surfaces) DeleteObject(b);
  for (HFont f : fonts) DeleteObject(f);
}

// The first due timer of this thread, or null.
TimerRec* DueTimer(uint32_t tid, uint32_t now) {
  // Comparing the signed difference keeps the order right across the 32-bit wrap: with now 5 and
  // due 0xFFFFFFFB the difference is 10, so the timer counts as due. The earliest due time wins,
  // and ties go to the first in the list.
  TimerRec* best = nullptr;
  for (TimerRec& t : S().timers)
    if (t.tid == tid && static_cast<int32_t>(now - t.due) >= 0 &&
        (!best || static_cast<int32_t>(t.due - best->due) < 0))
      best = &t;
  return best;
}

// Unlike DueTimer this also counts timers still in the future. `*due` is written only when the
// result is true.
bool NextTimerDue(uint32_t tid, uint32_t* due) {
  bool found = false;
  for (const TimerRec& t : S().timers)
    if (t.tid == tid && (!found || static_cast<int32_t>(t.due - *due) < 0)) {
      *due = t.due;
      found = true;
    }
  return found;
}

// Blocks the thread until kicked (or, on the running clock, until `due`).
void BlockLocked(Lock& lock, ThreadQueue& q, bool has_due, uint32_t due) {
  UiState& s = S();
  q.blocked = true;
  s.settle_cv.notify_all();
  // The manual clock gets no timeout, since real time says nothing about it; AdvanceClock kicks
  // the threads instead. Either way a return proves nothing by itself, and callers loop to look
  // again.
  if (s.manual_clock || !has_due) {
    q.cv.wait(lock, [&] { return q.kicked; });
  } else {
    int32_t left = static_cast<int32_t>(due - NowLocked());
    if (left > 0)
      q.cv.wait_until(lock, RealDeadline(static_cast<uint32_t>(left)), [&] { return q.kicked; });
  }
  q.blocked = false;
}

bool Retrieve(Msg* out, bool remove, bool block) {
  UiState& s = S();
  Lock lock(s.mu);
  for (;;) {
    ThreadQueue& q = CurrentQueue();
    q.kicked = false;
    // Draining released the lock, so everything is looked at afresh. Sent messages thus run before
    // any message is returned, even for a mere peek.
    if (DrainSent(lock)) continue;
    // Marks the whole queue as seen, not just the message returned. With two messages posted and
    // one taken, MsgWaitForMultipleObjects will not wake for the second, so callers should empty
    // the queue before they wait.
    q.seen_posted = q.arrived_posted;
    q.seen_input = q.arrived_input;
    if (!q.posted.empty()) {
      *out = q.posted.front();
      if (remove) q.posted.pop_front();
      return true;
    }
    if (!q.input.empty()) {
      *out = q.input.front();
      if (remove) q.input.pop_front();
      return true;
    }
    // Reached only with both queues empty, so messages already posted are delivered before the
    // quit.
    if (q.quit) {
      *out =
          Msg{nullptr, kWmQuit, static_cast<WParam>(q.quit_code), 0, NowLocked(), s.input.cursor};
      if (remove) q.quit = false;
      return true;
    }
    // Paint and timer messages are made up on demand and have no queue entry. `remove` does
    // nothing for a paint, which keeps coming back while NextPaintLocked still reports the window.
    Hwnd paint = nullptr;
    if (NextPaintLocked(q, &paint)) {
      *out = Msg{paint, kWmPaint, 0, 0, NowLocked(), s.input.cursor};
      return true;
    }
    const uint32_t now = NowLocked();
    if (TimerRec* t = DueTimer(q.tid, now)) {
      *out = Msg{t->hwnd, kWmTimer, t->id, 0, now, s.input.cursor};
      // Counted from now and not from the old due time, so missed ticks are not made up: a 100 ms
      // timer due at 1000 but fetched at 1350 is next due at 1450.
      if (remove) t->due = now + t->period;
      return true;
    }
    if (!block) return false;
    uint32_t due = 0;
    bool has_due = NextTimerDue(q.tid, &due);
    BlockLocked(lock, q, has_due, due);
  }
}

}  // namespace

// The earliest timer or wait deadline after `after` (for the driver).
uint32_t NextDeadlineLocked(uint32_t after, bool* found) {
  UiState& s = S();
  uint32_t best = 0;
  *found = false;
  // Only times strictly later count, so something already due cannot hold the driver at the same
  // instant. After 1000, deadlines of 1000, 1040 and 1200 give 1040.
  auto consider = [&](uint32_t t) {
    if (static_cast<int32_t>(t - after) <= 0) return;
    if (!*found || static_cast<int32_t>(t - best) < 0) best = t;
    *found = true;
  };
  for (const TimerRec& t : s.timers) consider(t.due);
  for (auto& [tid, q] : s.threads)
    if (q->blocked && q->has_deadline) consider(q->deadline);
  return best;
}

}  // namespace detail

using namespace detail;

uint32_t GetCurrentThreadId() {
  return CurrentTid();
}

// ---------------------------------------------------------------------------
// Clock

uint32_t GetTickCount() {
  std::lock_guard<std::mutex> lock(S().mu);
  return NowLocked();
}

// Every thread is kicked because time may jump either way, and each wait has to be worked out
// again on the new clock.
void SetManualClock(bool manual, uint32_t start_ms) {
  std::lock_guard<std::mutex> lock(S().mu);
  UiState& s = S();
  s.manual_clock = manual;
  s.manual_now = start_ms;
  KickAll();
}

bool IsManualClock() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().manual_clock;
}

// Moves in a single jump and has no effect on the running clock. Blocked threads wake to compare
// their timers and deadlines with the new time.
void AdvanceClock(uint32_t ms) {
  std::lock_guard<std::mutex> lock(S().mu);
  UiState& s = S();
  if (!s.manual_clock) return;
  s.manual_now += ms;
  KickAll();
}

// Sleeps on the framework's clock, so on the manual clock it ends only once that is moved far
// enough. Other kicks just send it round the loop, and messages sent to this thread wait until it
// is over.
void ClockSleep(uint32_t ms) {
  UiState& s = S();
  Lock lock(s.mu);
  ThreadQueue& q = CurrentQueue();
  const uint32_t deadline = NowLocked() + ms;
  for (;;) {
    q.kicked = false;
    if (static_cast<int32_t>(NowLocked() - deadline) >= 0) return;
    // Published so that NextDeadlineLocked can offer this time as a stop while the thread is
    // blocked.
    q.has_deadline = true;
    q.deadline = deadline;
    BlockLocked(lock, q, true, deadline);
    q.has_deadline = false;
  }
}

// ---------------------------------------------------------------------------
// Threads

bool BeginThread(std::function<void()> body) {
  UiState& s = S();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    // Counted before the thread exists, so WaitThreadsIdle cannot report idle in the gap before
    // the new thread has a queue.
    ++s.pending_threads;
  }
  try {
    std::thread([body = std::move(body)] {
      {
        std::lock_guard<std::mutex> lock(S().mu);
        // The queue is registered under the same lock that lowers the count, so the thread is
        // visible to WaitThreadsIdle at every moment.
        CurrentQueue();
        --S().pending_threads;
        S().settle_cv.notify_all();
      }
      body();
    }).detach();
  } catch (...) {
    // std::thread throws when no thread can be started; without undoing the count, WaitThreadsIdle
    // would never see idle again.
    std::lock_guard<std::mutex> lock(s.mu);
    --s.pending_threads;
    return false;
  }
  return true;
}

namespace detail {

bool WaitThreadsIdle(uint32_t real_limit_ms) {
  UiState& s = S();
  const auto end = RealDeadline(real_limit_ms);
  Lock lock(s.mu);
  const uint32_t me = CurrentTid();
  for (;;) {
    bool idle = s.pending_threads == 0;
    for (auto& [tid, q] : s.threads) {
      if (!idle) break;
      if (tid == me || q->service) continue;
      // A kicked thread still has something to look at even if it has not woken yet. One marked as
      // in a kernel wait counts only once it has really entered it.
      if (!q->blocked || q->kicked || (q->in_kernel_wait && !q->interrupt.Waiting())) idle = false;
    }
    if (idle) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    // MsgWaitForMultipleObjects signals before it enters the kernel wait, so the last step comes
    // without notice; the short timeout picks it up.
    s.settle_cv.wait_for(lock, std::chrono::milliseconds(1));
  }
}

uint32_t NextClockDeadline(uint32_t after, bool* found) {
  std::lock_guard<std::mutex> lock(S().mu);
  return NextDeadlineLocked(after, found);
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Sending and posting

namespace {

// Sends to a window of another thread of this process; the lock is held.
bool SendToThread(Lock& lock, WindowData& w, uint32_t msg, WParam wp, LParam lp,
                  uint32_t timeout_ms, LResult* result) {
  UiState& s = S();
  // Shared, because the receiver may still be working on the item after the sender has timed out
  // and left.
  auto item = std::make_shared<SentItem>();
  item->hwnd = w.hwnd;
  item->msg = msg;
  item->wp = wp;
  item->lp = lp;
  item->sender_tid = CurrentTid();
  ThreadQueue& target = *w.queue;
  target.sent.push_back(item);
  ++target.arrived_sent;
  Kick(target);
  const auto end = RealDeadline(timeout_ms);
  while (!item->done) {
    ThreadQueue& mine = CurrentQueue();
    mine.kicked = false;
    // Serving its own sent messages while it waits lets two threads send to each other without
    // deadlock.
    if (DrainSent(lock)) continue;
    if (timeout_ms != kInfinite && std::chrono::steady_clock::now() >= end) {
      // If the item is still queued, the erase keeps it from running at all. If the receiver has
      // already taken it, the procedure finishes and its result goes unused.
      item->abandoned = true;
      auto t = s.threads.find(w.tid);
      if (t != s.threads.end()) std::erase(t->second->sent, item);
      return false;
    }
    auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    if (timeout_ms != kInfinite) slice = std::min(slice, end);
    mine.cv.wait_until(lock, slice, [&] { return item->done || mine.kicked; });
  }
  if (result) *result = item->result;
  return !item->failed;
}

// `known` separates a window that is not in this process from a send that failed, so callers turn
// to ForeignSend only in the first case.
bool SendLocal(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp, uint32_t timeout_ms, LResult* result,
               bool* known) {
  UiState& s = S();
  Lock lock(s.mu);
  WindowData* w = Find(hwnd);
  *known = w != nullptr;
  if (!w) return false;
  // A window of the calling thread is called directly: nothing is queued and the timeout does not
  // apply.
  if (w->tid == CurrentTid()) {
    lock.unlock();
    LResult r = CallProc(hwnd, msg, wp, lp);
    if (result) *result = r;
    return true;
  }
  return SendToThread(lock, *w, msg, wp, lp, timeout_ms, result);
}

}  // namespace

LResult SendMessage(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  LResult r = 0;
  bool known = false;
  if (SendLocal(hwnd, msg, wp, lp, kInfinite, &r, &known) || known) return r;
  ForeignSend(hwnd, msg, wp, lp, kInfinite, &r);
  return r;
}

bool SendMessageTimeout(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp, uint32_t,
                        uint32_t timeout_ms, LResult* result) {
  if (hwnd == kHwndBroadcast) {
    std::vector<Hwnd> local;
    {
      std::lock_guard<std::mutex> lock(S().mu);
      // Copied because the lock cannot be held while sending. The timeout applies to each window
      // in turn, so three unresponsive ones at 1000 ms can take three seconds.
      local = S().top_levels;
    }
    for (Hwnd h : local) {
      bool known = false;
      SendLocal(h, msg, wp, lp, timeout_ms, nullptr, &known);
    }
    for (Hwnd h : ForeignTopLevels()) ForeignSend(h, msg, wp, lp, timeout_ms, nullptr);
    if (result) *result = 0;
    return true;
  }
  bool known = false;
  if (SendLocal(hwnd, msg, wp, lp, timeout_ms, result, &known)) return true;
  if (known) return false;
  return ForeignSend(hwnd, msg, wp, lp, timeout_ms, result);
}

bool PostMessage(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  UiState& s = S();
  if (hwnd == kHwndBroadcast) {
    {
      std::lock_guard<std::mutex> lock(s.mu);
      for (Hwnd h : s.top_levels)
        if (WindowData* w = Find(h))
          PostLocked(*w->queue, Msg{h, msg, wp, lp, NowLocked(), s.input.cursor});
    }
    for (Hwnd h : ForeignTopLevels()) ForeignPost(h, msg, wp, lp);
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(s.mu);
    // Without a window the message goes to the calling thread's own queue. DispatchMessage ignores
    // such messages, so the loop itself has to handle them.
    if (!hwnd) {
      PostLocked(CurrentQueue(), Msg{nullptr, msg, wp, lp, NowLocked(), s.input.cursor});
      return true;
    }
    if (WindowData* w = Find(hwnd)) {
      PostLocked(*w->queue, Msg{hwnd, msg, wp, lp, NowLocked(), s.input.cursor});
      return true;
    }
  }
  return ForeignPost(hwnd, msg, wp, lp);
}

// Fails for a thread that has no queue, either because it has not used the framework yet or
// because it has ended.
bool PostThreadMessage(uint32_t thread_id, uint32_t msg, WParam wp, LParam lp) {
  UiState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.threads.find(thread_id);
  if (it == s.threads.end()) return false;
  PostLocked(*it->second, Msg{nullptr, msg, wp, lp, NowLocked(), s.input.cursor});
  return true;
}

// Quit is a flag and not a queued message, so a second call before delivery just replaces the exit
// code.
void PostQuitMessage(int exit_code) {
  std::lock_guard<std::mutex> lock(S().mu);
  ThreadQueue& q = CurrentQueue();
  q.quit = true;
  q.quit_code = exit_code;
  Kick(q);
}

bool InSendMessage() {
  std::lock_guard<std::mutex> lock(S().mu);
  return CurrentQueue().in_send > 0;
}

// ---------------------------------------------------------------------------
// Retrieving and dispatching

bool GetMessage(Msg* out, Hwnd) {
  Retrieve(out, true, true);
  return out->message != kWmQuit;
}

// Does not block, but still handles waiting sent messages, so even a peek can run window
// procedures.
bool PeekMessage(Msg* out, Hwnd, uint32_t remove) {
  return Retrieve(out, (remove & kPmRemove) != 0, false);
}

void WaitMessage() {
  UiState& s = S();
  Lock lock(s.mu);
  for (;;) {
    ThreadQueue& q = CurrentQueue();
    q.kicked = false;
    if (DrainSent(lock)) continue;
    // Compares counters and not queue contents: a message that was peeked at and left in place
    // does not end the wait.
    if (q.arrived_posted != q.seen_posted || q.arrived_input != q.seen_input || q.quit) return;
    Hwnd paint = nullptr;
    if (NextPaintLocked(q, &paint) || DueTimer(q.tid, NowLocked())) return;
    uint32_t due = 0;
    bool has_due = NextTimerDue(q.tid, &due);
    BlockLocked(lock, q, has_due, due);
  }
}

bool TranslateMessage(const Msg& msg) {
  if (msg.message != kWmKeyDown) return false;
  char16_t ch = 0;
  const uint32_t vk = static_cast<uint32_t>(msg.wparam);
  // GetKeyState takes the lock itself, so this must stay ahead of the lock taken below.
  const bool shift = GetKeyState(kVkShift) < 0;
  if (vk == kVkReturn)
    ch = u'\r';
  else if (vk == kVkEscape)
    ch = 0x1B;
  else if (vk == kVkBack)
    ch = 0x08;
  else if (vk == kVkTab)
    ch = u'\t';
  else if (vk == kVkSpace)
    ch = u' ';
  else if (vk >= '0' && vk <= '9')
    ch = static_cast<char16_t>(vk);
  else if (vk >= 'A' && vk <= 'Z')
    ch = static_cast<char16_t>(shift ? vk : vk - 'A' + 'a');
  if (!ch) return false;
  UiState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  WindowData* w = Find(msg.hwnd);
  if (!w) return false;
  // Posted messages are served before input, so the character is delivered ahead of the next key
  // still waiting in the input queue and typed text keeps its order.
  PostLocked(*w->queue, Msg{msg.hwnd, kWmChar, ch, 1, msg.time, msg.pt});
  return true;
}

LResult DispatchMessage(const Msg& msg) {
  if (!msg.hwnd) return 0;
  // Compared again after the call: an unchanged serial shows that the procedure began no painting.
  uint64_t serial = 0;
  if (msg.message == kWmPaint) {
    std::lock_guard<std::mutex> lock(S().mu);
    if (WindowData* w = Find(msg.hwnd)) serial = w->paint_serial;
  }
  LResult r = CallProc(msg.hwnd, msg.message, msg.wparam, msg.lparam);
  if (msg.message == kWmPaint) {
    // A procedure that never began painting would be asked again forever.
    std::lock_guard<std::mutex> lock(S().mu);
    WindowData* w = Find(msg.hwnd);
    if (w && w->paint_serial == serial) {
      w->update = Rect{};
      w->erase = false;
    }
  }
  return r;
}

void PumpMessages() {
  Msg msg;
  while (PeekMessage(&msg, nullptr, kPmRemove)) {
    TranslateMessage(msg);
    DispatchMessage(msg);
  }
}

void PumpMessagesUntil(const std::function<bool()>& done) {
  constexpr uint32_t kSlice = 20;  // real time: a flag may change without notice
  UiState& s = S();
  for (;;) {
    PumpMessages();
    if (done()) return;
    Lock lock(s.mu);
    ThreadQueue& q = CurrentQueue();
    // Catches work that arrived after PumpMessages found nothing and before the lock was taken;
    // without it that work could wait out a whole slice.
    if (q.kicked || !q.sent.empty() || q.arrived_posted != q.seen_posted ||
        q.arrived_input != q.seen_input) {
      q.kicked = false;
      continue;
    }
    // Counts as blocked during the slice, so a thread polling its flag does not keep
    // WaitThreadsIdle from reporting idle.
    q.blocked = true;
    s.settle_cv.notify_all();
    q.cv.wait_until(lock, RealDeadline(kSlice), [&] { return q.kicked; });
    q.blocked = false;
    q.kicked = false;
  }
}

int RunMessageLoop() {
  Msg msg;
  while (GetMessage(&msg)) {
    // A message consumed here is neither translated nor dispatched, so a key handled this way
    // produces no character.
    if (!WalkPreTranslate(msg)) {
      TranslateMessage(msg);
      DispatchMessage(msg);
    }
  }
  return static_cast<int>(msg.wparam);
}

uint32_t MsgWaitForMultipleObjects(std::span<const Handle> objects, uint32_t timeout_ms,
                                   uint32_t wake_mask) {
  UiState& s = S();
  Lock lock(s.mu);
  const uint32_t count = static_cast<uint32_t>(objects.size());
  const bool forever = timeout_ms == kInfinite;
  const uint32_t deadline = NowLocked() + (forever ? 0 : timeout_ms);
  for (;;) {
    ThreadQueue& q = CurrentQueue();
    q.kicked = false;
    // Cleared before the counters are read and with the lock held, so a kick after the lock is
    // released interrupts the coming kernel wait.
    q.interrupt.Clear();
    const bool posted = (wake_mask & kQsPostMessage) && q.arrived_posted != q.seen_posted;
    const bool input =
        (wake_mask & (kQsKey | kQsMouseMove | kQsMouseButton)) && q.arrived_input != q.seen_input;
    const bool sent = (wake_mask & kQsSendMessage) && q.arrived_sent != q.seen_sent;
    // Marks all three kinds as seen, even those outside the mask. The result is one past the last
    // object: with two objects, kWaitObject0 + 2 means messages.
    if (posted || input || sent) {
      q.seen_posted = q.arrived_posted;
      q.seen_input = q.arrived_input;
      q.seen_sent = q.arrived_sent;
      return kWaitObject0 + count;
    }
    const int32_t left = static_cast<int32_t>(deadline - NowLocked());
    // At the deadline the objects get one last check without waiting, so one that is already
    // signalled beats the timeout. A timeout of 0 comes straight here on the first pass.
    if (!forever && left <= 0) {
      if (count == 0) return kWaitTimeout;
      lock.unlock();
      uint32_t r = WaitForMultipleObjects(objects, 0);
      return r;
    }
    q.has_deadline = !forever;
    q.deadline = deadline;
    if (count == 0) {
      BlockLocked(lock, q, !forever, deadline);
      q.has_deadline = false;
      continue;
    }
    q.blocked = true;
    q.in_kernel_wait = true;
    s.settle_cv.notify_all();
    // A kernel timeout would run in real time, so on the manual clock the wait is unlimited and
    // AdvanceClock's kick interrupts it to check the deadline again.
    const uint32_t kernel_timeout =
        (s.manual_clock || forever) ? kInfinite : static_cast<uint32_t>(left);
    lock.unlock();
    uint32_t r = WaitForMultipleObjects(objects, kernel_timeout, &q.interrupt);
    lock.lock();
    ThreadQueue& again = CurrentQueue();
    again.blocked = false;
    again.in_kernel_wait = false;
    again.has_deadline = false;
    if (r == kWaitFailed) return kWaitFailed;
    // Any other result, an interrupt or a timeout, goes round again so that messages and the
    // deadline are judged in one place.
    if (r < kWaitObject0 + count) return r;
  }
}

// ---------------------------------------------------------------------------
// Timers

uintptr_t SetTimer(Hwnd hwnd, uintptr_t id, uint32_t period_ms) {
  UiState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  WindowData* w = Find(hwnd);
  if (!w) return 0;
  const uint32_t now = NowLocked();
  // The same window and id restart the existing timer with the new period instead of adding a
  // second one.
  for (TimerRec& t : s.timers)
    if (t.hwnd == hwnd && t.id == id) {
      t.period = period_ms;
      t.due = now + period_ms;
      Kick(*w->queue);
      return id;
    }
  s.timers.push_back(TimerRec{hwnd, id, period_ms, now + period_ms, w->tid});
  // Wakes the window's thread, which may be another than the caller's, to shorten its wait:
  // blocked until 5000, it would otherwise miss a new timer due at 1200.
  Kick(*w->queue);
  return id;
}

// Retrieve makes timer messages from these records, so none is left in a queue after the erase.
// False means that no such timer existed.
bool KillTimer(Hwnd hwnd, uintptr_t id) {
  std::lock_guard<std::mutex> lock(S().mu);
  return std::erase_if(S().timers,
                       [&](const TimerRec& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}

}  // namespace platform::ui
