/*
 * Tests events, waits, file mappings and the reported system version, in part against peer
 * processes that open the same named objects. Tests that signal a waiter first poll the table's
 * waiter count, because a signal sent before the wait begins would test something else, and a
 * pulse would be lost. Waiters and live objects are counted over the whole table, so a handle left
 * open in one test can fail another; each test closes what it opens.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/kernel/error.h"
#include "platform/kernel/objects.h"
#include "platform/kernel/objects_internal.h"
#include "platform/kernel/process.h"
#include "platform/kernel/version.h"
#include "tests/support/child_process.h"

using namespace platform;
using testsupport::ChildProcess;

namespace {

// Polls until `n` waiters are registered in the machine's table.
bool WaitForWaiters(int n) {
  // Gives up after 5000 sleeps of 1 ms, at least about five seconds. The count must equal n
  // exactly, so a waiter left over from elsewhere makes this fail as well.
  for (int i = 0; i < 5000; ++i) {
    if (kernel_detail::RegisteredWaiterCount() == n) return true;
    Sleep(1);
  }
  return false;
}

// The program path goes in front, so the first of args reaches the peer as argv[1], its mode.
ChildProcess Peer(std::vector<std::string> args) {
  args.insert(args.begin(), KERNEL_PEER_PATH);
  return ChildProcess(args);
}

}  // namespace

TEST(Events, SignalStatesWithoutWaiters) {
  // Each op is applied in turn; '?' checks a zero-time wait ('1' taken, '0' timed out).
  struct Case {
    bool manual;
    bool initial;
    const char* ops;
    const char* waits;
  };
  const Case cases[] = {
      {false, false, "?", "0"},    {false, true, "??", "10"},
      {false, false, "s??", "10"}, {true, false, "s??", "11"},
      {true, false, "sr?", "0"},   {false, false, "p?", "0"},     // a pulse without waiters is lost
      {true, true, "p?", "0"},     {false, false, "ss??", "10"},  // two sets make one signal
  };
  for (const Case& c : cases) {
    Handle h = CreateEvent(c.manual, c.initial, std::string_view());
    ASSERT_NE(h, kNoHandle);
    std::string got;
    for (const char* op = c.ops; *op; ++op) {
      bool ok = true;
      if (*op == 's') ok = SetEvent(h);
      if (*op == 'r') ok = ResetEvent(h);
      if (*op == 'p') ok = PulseEvent(h);
      EXPECT_TRUE(ok);
      // Only this op adds to the result, so got has one character for each '?' in ops.
      if (*op == '?') got += WaitForSingleObject(h, 0) == kWaitObject0 ? '1' : '0';
    }
    EXPECT_EQ(got, c.waits) << "manual " << c.manual << " ops " << c.ops;
    EXPECT_TRUE(CloseHandle(h));
  }
}

TEST(Events, NamesExistUntilTheLastHandleCloses) {
  EXPECT_EQ(OpenEvent(kEventModifyState, "Global\\Ev"), kNoHandle);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  Handle a = CreateEvent(false, false, "Global\\Ev");
  ASSERT_NE(a, kNoHandle);
  // Creating clears the last error. That is how a caller tells a new event from an existing one,
  // since both give a valid handle.
  EXPECT_EQ(GetLastError(), kErrorSuccess);
  // The UTF-16 name must lead to the same event as the narrow one. The initial state asked for
  // here is ignored too, so the state below is still 0.
  Handle b = CreateEvent(true, true, u"Global\\Ev");  // opens the same event, flags unchanged
  ASSERT_NE(b, kNoHandle);
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
  EXPECT_EQ(QueryEventState(a), 0);
  ASSERT_TRUE(SetEvent(b));
  EXPECT_EQ(WaitForSingleObject(a, 0), kWaitObject0);
  EXPECT_EQ(QueryEventState(b), 0);                                  // still auto-reset
  EXPECT_EQ(OpenEvent(kEventModifyState, "global\\ev"), kNoHandle);  // names are exact
  EXPECT_TRUE(CloseHandle(a));
  // One handle is still open after a is closed, so the name can still be opened.
  Handle c = OpenEvent(kEventModifyState, "Global\\Ev");
  EXPECT_NE(c, kNoHandle);
  EXPECT_TRUE(CloseHandle(b));
  EXPECT_TRUE(CloseHandle(c));
  // A handle value is dead once closed: a second close fails, and so does SetEvent below.
  EXPECT_FALSE(CloseHandle(c));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(OpenEvent(kEventModifyState, "Global\\Ev"), kNoHandle);
  EXPECT_FALSE(SetEvent(c));
  // A mapping's name is not an event's.
  Handle m = CreateFileMapping(16, "Global\\Both");
  // Events and mappings share one set of names. While the mapping holds this one, an event can be
  // neither created nor opened under it.
  EXPECT_EQ(CreateEvent(false, false, "Global\\Both"), kNoHandle);
  EXPECT_EQ(OpenEvent(kEventModifyState, "Global\\Both"), kNoHandle);
  CloseHandle(m);
}

TEST(Events, WaitForAnyTakesTheLowestSignalledIndex) {
  Handle ev[3];
  for (Handle& h : ev) h = CreateEvent(false, false, std::string_view());
  SetEvent(ev[2]);
  SetEvent(ev[1]);
  // Index decides, not the order of setting: event 2 was set first, yet 1 is returned. A wait
  // takes only the event it reports, so 2 is still set for the next call, and the third finds
  // nothing and times out.
  EXPECT_EQ(WaitForMultipleObjects(ev, 0), kWaitObject0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(ev, 0), kWaitObject0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(ev, 20), kWaitTimeout);
  // A thread already waiting gets the event set later.
  uint32_t got = 0;
  std::thread waiter([&] { got = WaitForMultipleObjects(ev, 10000); });
  // Makes sure the thread is inside its wait; otherwise the event could be set first and the wait
  // would return without blocking.
  ASSERT_TRUE(WaitForWaiters(1));
  SetEvent(ev[2]);
  waiter.join();
  EXPECT_EQ(got, kWaitObject0 + 2);
  EXPECT_EQ(QueryEventState(ev[2]), 0);  // taken by the waiter
  EXPECT_EQ(WaitForMultipleObjects(std::span<const Handle>(), 0), kWaitFailed);
  Handle bad[] = {ev[0], 12345};
  // One invalid handle fails the whole wait, even next to a valid one.
  EXPECT_EQ(WaitForMultipleObjects(bad, 0), kWaitFailed);
  for (Handle h : ev) CloseHandle(h);
}

TEST(Events, PulseReleasesOnlyTheWaitersOfThatMoment) {
  struct Case {
    bool manual;
    int waiters;
    int released;
  };
  // A pulse frees all waiters of a manual-reset event but only one of an auto-reset event.
  for (Case c : {Case{true, 2, 2}, Case{false, 2, 1}}) {
    Handle h = CreateEvent(c.manual, false, "Global\\Pulse");
    std::vector<std::unique_ptr<ChildProcess>> peers;
    for (int i = 0; i < c.waiters; ++i) {
      peers.push_back(std::make_unique<ChildProcess>(
          std::vector<std::string>{KERNEL_PEER_PATH, "wait", "Global\\Pulse", "1500"}));
      ASSERT_TRUE(peers.back()->started());
    }
    // Both peers must be registered before the pulse, and within their 1500 ms timeout, or they
    // would miss it.
    ASSERT_TRUE(WaitForWaiters(c.waiters));
    ASSERT_TRUE(PulseEvent(h));
    int released = 0;
    for (auto& p : peers) {
      EXPECT_EQ(p->Wait(), 0);
      // A released peer prints 0, the value of kWaitObject0. One that timed out also exits with
      // code 0, so only the output tells them apart.
      released += p->output() == "0\n";
    }
    EXPECT_EQ(released, c.released) << "manual " << c.manual;
    EXPECT_EQ(QueryEventState(h), 0);
    CloseHandle(h);
  }
}

TEST(Events, UseTellsHandlesWaitersAndTheTimeSinceTheLastWait) {
  Handle mine = CreateEvent(false, false, "Global\\UseProbe");
  Handle theirs = OpenEvent(kEventModifyState, "Global\\UseProbe");
  EventUse use;
  ASSERT_TRUE(QueryEventUse(mine, use));
  EXPECT_EQ(use.handles, 2);
  EXPECT_EQ(use.waiters, 0);
  std::thread waiter([&] { EXPECT_EQ(WaitForSingleObject(theirs, 10000), kWaitObject0); });
  ASSERT_TRUE(WaitForWaiters(1));
  ASSERT_TRUE(QueryEventUse(mine, use));
  EXPECT_EQ(use.waiters, 1);
  // Makes the wait last at least 300 ms. An idle time counted from the start of the wait would
  // then fail the check below, which expects it to count from the end.
  Sleep(300);
  ASSERT_TRUE(SetEvent(mine));
  waiter.join();
  // The wait has just ended: no waiter, and no time since.
  ASSERT_TRUE(QueryEventUse(mine, use));
  EXPECT_EQ(use.waiters, 0);
  EXPECT_LT(use.idle_ms, 300u);
  CloseHandle(theirs);
  ASSERT_TRUE(QueryEventUse(mine, use));
  EXPECT_EQ(use.handles, 1);
  EXPECT_FALSE(QueryEventUse(kNoHandle, use));
  CloseHandle(mine);
}

TEST(Events, AnInterruptEndsAWaitWithoutTakingTheEvent) {
  Handle ev = CreateEvent(false, false, "Global\\Interrupted");
  ASSERT_NE(ev, kNoHandle);
  const Handle handles[] = {ev};
  WaitInterrupt interrupt;
  // Given before the wait, it ends the next wait at once, and only that one.
  interrupt.Interrupt();
  // An interrupt given early is kept for the next wait and used up by it, which is why the
  // following wait runs into its timeout.
  EXPECT_EQ(WaitForMultipleObjects(handles, 5000, &interrupt), kWaitInterrupted);
  EXPECT_EQ(WaitForMultipleObjects(handles, 10, &interrupt), kWaitTimeout);
  // Given during the wait, from another thread.
  std::thread t([&] {
    ASSERT_TRUE(WaitForWaiters(1));
    EXPECT_TRUE(interrupt.Waiting());
    interrupt.Interrupt();
  });
  EXPECT_EQ(WaitForMultipleObjects(handles, 5000, &interrupt), kWaitInterrupted);
  t.join();
  EXPECT_FALSE(interrupt.Waiting());
  // Cleared before the wait, it is forgotten; the event still ends the wait.
  interrupt.Interrupt();
  // Without this the wait below would return kWaitInterrupted, although the event is set.
  interrupt.Clear();
  SetEvent(ev);
  EXPECT_EQ(WaitForMultipleObjects(handles, 5000, &interrupt), kWaitObject0);
  EXPECT_EQ(QueryEventState(ev), 0);
  CloseHandle(ev);
}

TEST(Events, SetWakesAWaiterInAnotherProcess) {
  Handle h = CreateEvent(false, false, "Global\\Cross");
  ChildProcess peer = Peer({"wait", "Global\\Cross", "10000"});
  ASSERT_TRUE(WaitForWaiters(1));
  ASSERT_TRUE(SetEvent(h));
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_EQ(peer.output(), "0\n");
  // The peer's wait took the signal, so the auto-reset event is unset in this process too.
  EXPECT_EQ(QueryEventState(h), 0);
  CloseHandle(h);
}

TEST(Events, AWaiterKilledMidWaitTakesNoSignal) {
  Handle h = CreateEvent(false, false, "Global\\Dead");
  ChildProcess peer = Peer({"wait", "Global\\Dead", "60000"});
  ASSERT_TRUE(WaitForWaiters(1));
  peer.Kill();
  // The killed peer may still be in the table as a waiter. The signal must not be handed to it but
  // stay for the wait below, and its entry must be gone afterwards.
  ASSERT_TRUE(SetEvent(h));
  EXPECT_EQ(WaitForSingleObject(h, 0), kWaitObject0);
  EXPECT_EQ(kernel_detail::RegisteredWaiterCount(), 0);
  CloseHandle(h);
}

TEST(Events, AProcessDyingInsideACallWedgesNobody) {
  Handle h = CreateEvent(false, false, "Global\\Lock");
  // The peer exits while it holds the table's lock. The calls that follow need that lock and must
  // recover it instead of blocking.
  ChildProcess peer = Peer({"lockdie"});
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_TRUE(SetEvent(h));
  EXPECT_EQ(WaitForSingleObject(h, 1000), kWaitObject0);
  CloseHandle(h);
}

TEST(Events, HandlesOfEndedProcessesAreSwept) {
  ChildProcess peer = Peer({"hold", "Global\\Held"});
  EXPECT_EQ(peer.Wait(), 0);
  // The peer ended without closing its handle, so the name disappears only if handles of ended
  // processes are dropped.
  EXPECT_EQ(OpenEvent(kEventModifyState, "Global\\Held"), kNoHandle);
  EXPECT_EQ(kernel_detail::LiveObjectCount(), 0);
}

TEST(FileMappings, SharedAcrossProcessesAndAliveWhileMapped) {
  Handle h = CreateFileMapping(2600, "Global\\Block");
  ASSERT_NE(h, kNoHandle);
  auto* view = static_cast<char*>(MapViewOfFile(h, kFileMapAllAccess));
  ASSERT_NE(view, nullptr);
  // 2600 is no multiple of a memory page, so this shows that the size asked for is reported and
  // not a rounded one.
  EXPECT_EQ(ViewSize(view), 2600u);
  EXPECT_EQ(view[0], 0);
  ChildProcess peer = Peer({"mapwrite", "Global\\Block", "from the peer"});
  EXPECT_EQ(peer.Wait(), 0);
  // The peer copies the terminating zero along with the text, so the view can be read as a string.
  EXPECT_STREQ(view, "from the peer");

  Handle again = CreateFileMapping(100, "Global\\Block");  // opens it, size kept
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
  void* second = MapViewOfFile(again, kFileMapRead);
  // The 100 bytes asked for are ignored because the mapping exists already; views keep its size of
  // 2600.
  EXPECT_EQ(ViewSize(second), 2600u);
  EXPECT_TRUE(UnmapViewOfFile(second));
  CloseHandle(again);

  CloseHandle(h);  // the view keeps the block
  Handle reopened = OpenFileMapping(kFileMapAllAccess, "Global\\Block");
  ASSERT_NE(reopened, kNoHandle);
  CloseHandle(reopened);
  EXPECT_TRUE(UnmapViewOfFile(view));
  // The first unmapping released the last use of the block, so the address is no longer a view and
  // the name is gone.
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(OpenFileMapping(kFileMapAllAccess, "Global\\Block"), kNoHandle);
  EXPECT_EQ(kernel_detail::LiveObjectCount(), 0);
  EXPECT_EQ(CreateFileMapping(0, "Global\\Empty"), kNoHandle);
  EXPECT_EQ(MapViewOfFile(4242, kFileMapRead), nullptr);
}

TEST(Version, FollowsTheSettingAndDefaultsToVistaOrLater) {
  struct Case {
    const char* setting;
    bool ok;
    uint32_t major, minor, build;
  };
  const Case cases[] = {{nullptr, true, 6, 1, 7601},
                        {"5.1.2600", true, 5, 1, 2600},
                        {"10.0", true, 10, 0, 0},
                        {"none", false, 0, 0, 0},
                        {"junk", false, 0, 0, 0}};
  for (const Case& c : cases) {
    // Each case changes the environment while the process runs, so the setting must be read on
    // each call and not kept from the first.
    if (c.setting)
      setenv("KVX_OS_VERSION", c.setting, 1);
    else
      unsetenv("KVX_OS_VERSION");
    for (bool extended : {true, false}) {
      OsVersionInfo v;
      EXPECT_EQ(GetVersionEx(v, extended), c.ok) << (c.setting ? c.setting : "default");
      // The version fields are not checked when the call fails.
      if (!c.ok) continue;
      EXPECT_EQ(v.major, c.major);
      EXPECT_EQ(v.minor, c.minor);
      EXPECT_EQ(v.build, c.build);
    }
  }
  // Removes the setting so that later tests in this process see the default version.
  unsetenv("KVX_OS_VERSION");
}
