// Message passing, the message loops and the message-aware wait, and timers
// on the driver's clock.
#include <atomic>
#include <optional>
#include <thread>

#include "platform/kernel/objects.h"
#include "tests/platform/ui_fixture.h"

using namespace platform;
using namespace platform::ui;
using namespace uitest;

// ---------------------------------------------------------------------------
// Messages and the clock

TEST_F(UiTest, SentMessagesComeBeforePostedOnesAndSameThreadSendsAreDirect) {
  HeadlessDriver driver;
  TopWindow win;
  std::thread sender;
  LResult send_result = 0;
  // The four handlers differ in one thing: kU3 answers 42 and the others 0, so a send_result of 42
  // shows that the reply came from the handler and travelled back to the sending thread.
  for (uint32_t m : {kU1, kU2, kU3, kU4})
    win.On(m, [&win, m](WParam, LParam) -> LResult {
      win.Note(m);
      return m == kU3 ? 42 : 0;
    });
  win.On(kTrigger, [&](WParam, LParam) -> LResult {
    PostMessage(win.hwnd(), kU1, 0, 0);
    PostMessage(win.hwnd(), kU2, 0, 0);
    SendMessage(win.hwnd(), kU4, 0, 0);  // same thread: handled at once
    // This send comes from another thread, so it can't be handled until the window's thread looks
    // at its messages again. The wait below keeps the handler from returning before the send is
    // queued; without it kU1 could be taken first.
    sender = std::thread([&] { send_result = SendMessage(win.hwnd(), kU3, 0, 0); });
    // Returns once the other thread's message is waiting.
    EXPECT_EQ(MsgWaitForMultipleObjects({}, kInfinite, kQsSendMessage), kWaitObject0);
    return 0;
  });
  size_t t = driver.Start([&] {
    if (!win.Make()) return intptr_t{-1};
    return static_cast<intptr_t>(RunMessageLoop());
  });
  ASSERT_TRUE(IsWindow(win.hwnd()));
  PostMessage(win.hwnd(), kTrigger, 0, 0);
  driver.Settle();
  sender.join();
  driver.Settle();  // the sender is no framework thread: the first settle may miss it
  EXPECT_EQ(send_result, 42);
  EXPECT_EQ(win.Seen(), (std::vector<uint32_t>{kU4, kU3, kU1, kU2}));
  PostMessage(win.hwnd(), kWmClose, 0, 0);
  EXPECT_EQ(driver.Join(t), 0);
  EXPECT_FALSE(IsWindow(win.hwnd()));
}

TEST_F(UiTest, CrossThreadSendWaitsForTheAnswerAndTimesOutOnABusyThread) {
  HeadlessDriver driver;
  TopWindow win;
  win.On(kU1, [](WParam wp, LParam) -> LResult { return static_cast<LResult>(wp * 2); });
  win.On(kU2, [](WParam, LParam) -> LResult {
    ClockSleep(1000);  // busy: handles no messages until the clock moves
    return 0;
  });
  // The test uses win.hwnd() straight after Start, so it counts on Start returning once the window
  // exists. A failed Make ends the thread with -1, which the final Join would show.
  size_t t = driver.Start([&] { return win.Make() ? intptr_t{RunMessageLoop()} : -1; });
  EXPECT_EQ(SendMessage(win.hwnd(), kU1, 21, 0), 42);
  LResult r = 0;
  EXPECT_TRUE(SendMessageTimeout(win.hwnd(), kU1, 5, 0, kSmtoNormal, 1000, &r));
  EXPECT_EQ(r, 10);
  PostMessage(win.hwnd(), kU2, 0, 0);
  driver.Settle();
  // The clock stands still during this call, so the handler asleep in kU2 can't finish and the 50
  // ms send has to give up.
  EXPECT_FALSE(SendMessageTimeout(win.hwnd(), kU1, 1, 0, kSmtoNormal, 50, &r));
  driver.Advance(1000);
  EXPECT_TRUE(SendMessageTimeout(win.hwnd(), kU1, 4, 0, kSmtoNormal, 1000, &r));
  EXPECT_EQ(r, 8);
  PostMessage(win.hwnd(), kWmClose, 0, 0);
  EXPECT_EQ(driver.Join(t), 0);
}

TEST_F(UiTest, TimersFireAtTheAdvancedClockOnly) {
  HeadlessDriver driver(1000);
  TopWindow win;
  win.On(kWmTimer, [&win](WParam id, LParam) -> LResult {
    win.Note(static_cast<uint32_t>(id), GetTickCount());
    return 0;
  });
  size_t t = driver.Start([&] {
    if (!win.Make()) return intptr_t{-1};
    SetTimer(win.hwnd(), 7, 500);
    SetTimer(win.hwnd(), 8, 1200);
    return intptr_t{RunMessageLoop()};
  });
  driver.Advance(499);
  EXPECT_TRUE(win.Seen().empty());
  driver.Advance(1001);  // to 2500
  // From a start at 1000, timer 7 is due at 1500, 2000 and 2500 and timer 8 at 2200, so one long
  // step must still deliver them in order of time, each seeing its own due time.
  EXPECT_EQ(win.Seen(), (std::vector<uint32_t>{7, 7, 8, 7}));
  EXPECT_EQ(win.Times(), (std::vector<uint32_t>{1500, 2000, 2200, 2500}));
  KillTimer(win.hwnd(), 7);
  KillTimer(win.hwnd(), 8);
  driver.Advance(5000);
  EXPECT_EQ(win.Seen().size(), 4u);
  PostMessage(win.hwnd(), kWmClose, 0, 0);
  EXPECT_EQ(driver.Join(t), 0);
}

// ---------------------------------------------------------------------------
// The message-aware wait

TEST_F(UiTest, MessageAwareWaitEndsOnObjectsNewMessagesOrTheClock) {
  HeadlessDriver driver(0);
  // The event resets itself after one wait, so a single SetEvent ends one round of the worker's
  // loop and not the next.
  Handle ev = CreateEvent(false, false, "Global\\UiTestWorkerEvent");
  ASSERT_NE(ev, kNoHandle);
  std::mutex mu;
  std::vector<uint32_t> results;
  std::atomic<uint32_t> worker{0};
  std::atomic<bool> finished{false};
  ASSERT_TRUE(BeginThread([&] {
    worker = GetCurrentThreadId();
    const Handle handles[] = {ev};
    // Three rounds, one for each reason to return: the event gives kWaitObject0, a message gives
    // the number of handles on top, here kWaitObject0 + 1, and the clock gives kWaitTimeout.
    for (int i = 0; i < 3; ++i) {
      uint32_t r = MsgWaitForMultipleObjects(handles, 60000);
      std::lock_guard<std::mutex> lock(mu);
      results.push_back(r);
    }
    finished = true;
  }));
  driver.Settle();
  auto got = [&] {
    std::lock_guard<std::mutex> lock(mu);
    return results;
  };
  SetEvent(ev);
  driver.Settle();
  EXPECT_EQ(got(), (std::vector<uint32_t>{kWaitObject0}));
  ASSERT_TRUE(PostThreadMessage(worker, kU1, 0, 0));
  driver.Settle();
  EXPECT_EQ(got(), (std::vector<uint32_t>{kWaitObject0, kWaitObject0 + 1}));
  // The same message, already seen, does not end the next wait; the clock
  // does, exactly at the time-out.
  driver.Advance(59999);
  EXPECT_EQ(got().size(), 2u);
  driver.Advance(1);
  EXPECT_EQ(got(), (std::vector<uint32_t>{kWaitObject0, kWaitObject0 + 1, kWaitTimeout}));
  // The worker holds references to this test's locals, so the test must not end before finished is
  // set.
  EXPECT_TRUE(Eventually([&] { return finished.load(); }));
  CloseHandle(ev);
}

// ---------------------------------------------------------------------------
// A thread that waits for a flag while its windows stay alive

TEST_F(UiTest, PumpingWaitKeepsAModelessDialogLiveAndSeesTheWorkersFlag) {
  AddDialog(100, kLangEnglish, SmallDialog(u"Progress"));
  struct Case {
    const char* what;
    bool cancel;
  };
  for (const Case c : {Case{"the worker ends", false}, Case{"Cancel is pressed", true}}) {
    SCOPED_TRACE(c.what);
    HeadlessDriver driver;
    Handle next = CreateEvent(false, false, "Global\\UiTestNextPage");
    TopWindow main;
    std::atomic<int> pages{0}, done{0}, cancelled{0}, worker_ended{0};
    main.On(kU1, [&](WParam, LParam) -> LResult {
      ++pages;
      return 0;
    });
    std::optional<Dialog> progress;
    size_t t = driver.Start([&] {
      if (!main.Make()) return intptr_t{-1};
      progress.emplace(100, main.hwnd());
      progress->OnCommand(kIdCancel, kBnClicked, [&] {
        cancelled = 1;
        done = 1;
        progress->EndDialog(kIdCancel);
      });
      progress->Create(main.hwnd());
      EnableWindow(main.hwnd(), false);
      Hwnd target = main.hwnd();
      // target is copied because the window may be gone when the worker posts after a cancel; the
      // rest is held by reference, so the loop body has to outlive the worker.
      BeginThread([&, target] {
        const Handle handles[] = {next};
        for (int i = 0; i < 2; ++i)
          if (MsgWaitForMultipleObjects(handles, 60000) == kWaitObject0)
            PostMessage(target, kU1, 0, 0);
        done = 1;
        worker_ended = 1;
      });
      // Messages are handled while the thread waits, so kU1 and the Cancel click get through. The
      // second kU1 is posted before done is set, and the count of 2 needs it handled before the
      // pump returns.
      PumpMessagesUntil([&] { return done != 0; });
      progress->DestroyWindow();
      EnableWindow(main.hwnd(), true);
      main.DestroyWindow();
      return intptr_t{pages};
    });
    Hwnd dlg = FindWindow(nullptr, u"Progress");
    ASSERT_NE(dlg, nullptr);
    SetEvent(next);
    driver.Settle();
    EXPECT_EQ(pages, 1);
    EXPECT_FALSE(driver.Finished(t));
    if (c.cancel) {
      EXPECT_TRUE(driver.ClickControl(dlg, kIdCancel));
      // Cancel sets done after one page, so the result is 1 while the worker is still in its
      // second wait.
      EXPECT_EQ(driver.Join(t), 1);
      SetEvent(next);  // lets the worker end
    } else {
      SetEvent(next);
      EXPECT_EQ(driver.Join(t), 2);
    }
    EXPECT_EQ(cancelled, c.cancel ? 1 : 0);
    EXPECT_TRUE(Eventually([&] { return worker_ended != 0; }));
    driver.Settle();
    CloseHandle(next);
  }
}
