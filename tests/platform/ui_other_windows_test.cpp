// Other processes' windows: found, shown, minimised, broadcast to, and
// reached from a module loaded at run time.
#include <dlfcn.h>

#include "platform/kernel/objects.h"
#include "tests/platform/ui_fixture.h"
#include "tests/support/child_process.h"

using namespace platform;
using namespace platform::ui;
using namespace uitest;

namespace {

// Starts a second program that owns a window and checks that this process can find it, query it,
// minimise it and message it, and that the window is gone once its program ends. PeerEvents
// creates three named events from a tag before the child starts; the child gets the same tag and
// signals them by name, so a test waits for ready before it looks for the window. The events stay
// signalled once set and are closed by the destructor. The last test sends a message from a module
// loaded at run time.
struct PeerEvents {
  Handle ready, minimised, setting;
  explicit PeerEvents(const std::string& tag)
      : ready(CreateEvent(true, false, "Global\\" + tag + "Ready")),
        minimised(CreateEvent(true, false, "Global\\" + tag + "Minimised")),
        setting(CreateEvent(true, false, "Global\\" + tag + "Setting")) {}
  ~PeerEvents() {
    CloseHandle(ready);
    CloseHandle(minimised);
    CloseHandle(setting);
  }
};

}  // namespace

TEST_F(UiTest, AnotherProcessWindowIsFoundShownMinimisedAndBroadcastTo) {
  PeerEvents events("ViewerPeer");
  testsupport::ChildProcess peer({UI_PEER_PATH, "ViewerFrameWindow", "Viewer", "ViewerPeer"});
  ASSERT_TRUE(peer.started());
  ASSERT_EQ(WaitForSingleObject(events.ready, 10000), kWaitObject0);
  Hwnd h = FindWindow(u"viewerframewindow", nullptr);  // class names ignore case
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(FindWindowA("ViewerFrameWindow", "Viewer"), h);
  EXPECT_EQ(FindWindow(u"ViewerMainWindow", nullptr), nullptr);
  EXPECT_EQ(FindWindow(nullptr, u"Other"), nullptr);
  EXPECT_EQ(GetWindowProcessId(h), static_cast<uint32_t>(peer.pid()));
  EXPECT_EQ(GetWindowText(h), u"Viewer");
  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_FALSE(IsIconic(h));
  // A pointer is never carried to another process: such a message is refused.
  char16_t buffer[32] = {};
  EXPECT_FALSE(SendMessageTimeout(h, kWmGetText, 32, reinterpret_cast<LParam>(buffer), kSmtoNormal,
                                  1000, nullptr));
  EXPECT_TRUE(ShowWindow(h, kSwMinimize));
  EXPECT_EQ(WaitForSingleObject(events.minimised, 5000), kWaitObject0);
  EXPECT_TRUE(IsIconic(h));
  // The setting-change broadcast reaches every top-level window, with its text.
  EXPECT_TRUE(SendMessageTimeout(kHwndBroadcast, kWmSettingChange, 0,
                                 reinterpret_cast<LParam>(u"windows"), kSmtoNormal, 1000, nullptr));
  EXPECT_EQ(WaitForSingleObject(events.setting, 5000), kWaitObject0);
  EXPECT_TRUE(PostMessage(h, kWmClose, 0, 0));
  // Closing destroys the peer's window, which ends its message loop with exit code 0; a peer that
  // ran into its own time limit would give 3.
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_EQ(FindWindow(u"ViewerFrameWindow", nullptr), nullptr);
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(UiTest, SingleInstanceCheckSeesTheRunningProgramAndForgetsADeadOne) {
  PeerEvents events("DexmoPeer");
  testsupport::ChildProcess peer({UI_PEER_PATH, "DexmoVORNA", "KVX Dexmo for VORNA", "DexmoPeer"});
  ASSERT_EQ(WaitForSingleObject(events.ready, 10000), kWaitObject0);
  Hwnd h = FindWindow(u"DexmoVORNA", nullptr);
  ASSERT_NE(h, nullptr);
  // This process's own dialog class copy is found the same way.
  RegisterClassCopy(u"FolioweldTest", kDialogClass);
  HeadlessDriver driver;
  // The thread makes a window and returns without destroying it, and the result 1 shows that it
  // did exist.
  size_t t = driver.Start([&] {
    Hwnd w = CreateWindowEx(0, u"FolioweldTest", u"Folioweld", kWsPopup, 0, 0, 50, 50, nullptr, 0);
    return intptr_t{w != nullptr};
  });
  EXPECT_EQ(driver.Join(t), 1);  // the thread ended: its window went with it
  EXPECT_EQ(FindWindow(nullptr, u"Folioweld"), nullptr);
  // The peer gets no close message here, so the lookups below must notice by themselves that the
  // window's process is dead.
  peer.Kill();
  EXPECT_EQ(FindWindow(u"DexmoVORNA", nullptr), nullptr);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(ShowWindow(h, kSwMinimize));
}

TEST_F(UiTest, ALoadedModuleReachesTheProgramsWindows) {
  // RTLD_LOCAL keeps the module's symbols out of the lookup of other modules, and 41 coming back
  // as 42 shows that the call still reached the handler in this program.
  void* module = dlopen(UI_COPY_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using ProbeSend = intptr_t (*)(void*, uint32_t, uintptr_t);
  auto probe = reinterpret_cast<ProbeSend>(dlsym(module, "ProbeSend"));
  ASSERT_NE(probe, nullptr);
  HeadlessDriver driver;
  TopWindow win;
  win.On(kU1, [](WParam wp, LParam) -> LResult { return static_cast<LResult>(wp + 1); });
  size_t t = driver.Start([&] { return win.Make() ? intptr_t{RunMessageLoop()} : -1; });
  EXPECT_EQ(probe(win.hwnd(), kU1, 41), 42);
  PostMessage(win.hwnd(), kWmClose, 0, 0);
  EXPECT_EQ(driver.Join(t), 0);
  dlclose(module);
}
