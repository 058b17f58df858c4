// The dialog framework's window system: windows and their classes, per-thread
// message queues, posted and sent messages, timers on the framework's clock,
// the paint cycle into per-window bitmaps (platform/gdi), input routing,
// focus, capture and activation, and the few cross-process services the
// programs need (finding another program's window, showing it, broadcasts).
//
// Windows are reached through handles that are plain numbers, never
// followed as pointers: a stale handle is refused. A window belongs to the
// thread that created it; its procedure runs only on that thread. Strings
// are UTF-16 (char16_t). Message numbers, style bits and codes follow the
// values callers of the system's window manager expect.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/diag.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/objects.h"

namespace platform::ui {

struct HwndTag;
using Hwnd = HwndTag*;
using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

// Sends to every top-level window (SendMessageTimeout, PostMessage).
inline const Hwnd kHwndBroadcast = reinterpret_cast<Hwnd>(0xFFFF);

struct Msg {
  Hwnd hwnd = nullptr;
  uint32_t message = 0;
  WParam wparam = 0;
  LParam lparam = 0;
  uint32_t time = 0;  // the framework's clock
  Point pt;           // pointer position (screen) when the message was queued
};

constexpr LParam MakeLParam(int32_t lo, int32_t hi) {
  return static_cast<LParam>(static_cast<uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
constexpr WParam MakeWParam(uint32_t lo, uint32_t hi) {
  return static_cast<WParam>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}
constexpr uint32_t LoWord(uintptr_t v) {
  return static_cast<uint32_t>(v & 0xFFFF);
}
constexpr uint32_t HiWord(uintptr_t v) {
  return static_cast<uint32_t>((v >> 16) & 0xFFFF);
}
// Signed coordinates packed into an lParam.
constexpr int32_t XOf(LParam v) {
  return static_cast<int16_t>(v & 0xFFFF);
}
constexpr int32_t YOf(LParam v) {
  return static_cast<int16_t>((v >> 16) & 0xFFFF);
}

// ---------------------------------------------------------------------------
// Messages

inline constexpr uint32_t kWmNull = 0x0000;
inline constexpr uint32_t kWmCreate = 0x0001;
inline constexpr uint32_t kWmDestroy = 0x0002;
inline constexpr uint32_t kWmMove = 0x0003;
inline constexpr uint32_t kWmSize = 0x0005;
inline constexpr uint32_t kWmActivate = 0x0006;
inline constexpr uint32_t kWmSetFocus = 0x0007;
inline constexpr uint32_t kWmKillFocus = 0x0008;
inline constexpr uint32_t kWmEnable = 0x000A;
inline constexpr uint32_t kWmSetText = 0x000C;
inline constexpr uint32_t kWmGetText = 0x000D;
inline constexpr uint32_t kWmGetTextLength = 0x000E;
inline constexpr uint32_t kWmPaint = 0x000F;
inline constexpr uint32_t kWmClose = 0x0010;
inline constexpr uint32_t kWmQuit = 0x0012;
inline constexpr uint32_t kWmEraseBkgnd = 0x0014;
inline constexpr uint32_t kWmSysColorChange = 0x0015;
inline constexpr uint32_t kWmShowWindow = 0x0018;
inline constexpr uint32_t kWmWinIniChange = 0x001A;  // also the setting-change broadcast
inline constexpr uint32_t kWmSettingChange = 0x001A;
inline constexpr uint32_t kWmCancelMode = 0x001F;
inline constexpr uint32_t kWmSetCursor = 0x0020;
inline constexpr uint32_t kWmNextDlgCtl = 0x0028;
inline constexpr uint32_t kWmDrawItem = 0x002B;
inline constexpr uint32_t kWmMeasureItem = 0x002C;
inline constexpr uint32_t kWmSetFont = 0x0030;
inline constexpr uint32_t kWmGetFont = 0x0031;
inline constexpr uint32_t kWmQueryDragIcon = 0x0037;
inline constexpr uint32_t kWmSetIcon = 0x0080;
inline constexpr uint32_t kWmNcCreate = 0x0081;
inline constexpr uint32_t kWmNcDestroy = 0x0082;
inline constexpr uint32_t kWmNcHitTest = 0x0084;
inline constexpr uint32_t kWmNcPaint = 0x0085;
inline constexpr uint32_t kWmGetDlgCode = 0x0087;
inline constexpr uint32_t kWmNcLButtonDown = 0x00A1;
inline constexpr uint32_t kWmKeyDown = 0x0100;
inline constexpr uint32_t kWmKeyUp = 0x0101;
inline constexpr uint32_t kWmChar = 0x0102;
inline constexpr uint32_t kWmInitDialog = 0x0110;
inline constexpr uint32_t kWmCommand = 0x0111;
inline constexpr uint32_t kWmSysCommand = 0x0112;
inline constexpr uint32_t kWmTimer = 0x0113;
inline constexpr uint32_t kWmCtlColorEdit = 0x0133;
inline constexpr uint32_t kWmCtlColorListBox = 0x0134;
inline constexpr uint32_t kWmCtlColorBtn = 0x0135;
inline constexpr uint32_t kWmCtlColorDlg = 0x0136;
inline constexpr uint32_t kWmCtlColorStatic = 0x0138;
inline constexpr uint32_t kWmMouseMove = 0x0200;
inline constexpr uint32_t kWmLButtonDown = 0x0201;
inline constexpr uint32_t kWmLButtonUp = 0x0202;
inline constexpr uint32_t kWmLButtonDblClk = 0x0203;
inline constexpr uint32_t kWmRButtonDown = 0x0204;
inline constexpr uint32_t kWmRButtonUp = 0x0205;
inline constexpr uint32_t kWmCaptureChanged = 0x0215;
inline constexpr uint32_t kWmMouseLeave = 0x02A3;
inline constexpr uint32_t kWmUser = 0x0400;
inline constexpr uint32_t kWmApp = 0x8000;
// The framework's reflected messages: kWmReflectBase + the message a
// control's parent received about it (commands, colour requests, drawing).
inline constexpr uint32_t kWmReflectBase = 0xBC00;

// Dialog messages.
inline constexpr uint32_t kDmGetDefId = kWmUser + 0, kDmSetDefId = kWmUser + 1;
constexpr uint32_t kDcHasDefId = 0x534B;

// System commands (wParam of kWmSysCommand; the low four bits are the
// system's own).
inline constexpr uint32_t kScMove = 0xF010;
inline constexpr uint32_t kScMinimize = 0xF020;
inline constexpr uint32_t kScClose = 0xF060;
inline constexpr uint32_t kScRestore = 0xF120;

// Hit-test codes.
inline constexpr int32_t kHtTransparent = -1, kHtNowhere = 0, kHtClient = 1, kHtCaption = 2;

// kWmSize wParam; kWmActivate low word.
inline constexpr uint32_t kSizeRestored = 0, kSizeMinimized = 1;
inline constexpr uint32_t kWaInactive = 0, kWaActive = 1, kWaClickActive = 2;

// Mouse key flags (wParam of the mouse messages).
inline constexpr uint32_t kMkLButton = 0x1, kMkRButton = 0x2, kMkShift = 0x4, kMkControl = 0x8;

// Virtual keys.
inline constexpr uint32_t kVkLButton = 0x01;
inline constexpr uint32_t kVkRButton = 0x02;
inline constexpr uint32_t kVkBack = 0x08;
inline constexpr uint32_t kVkTab = 0x09;
inline constexpr uint32_t kVkReturn = 0x0D;
inline constexpr uint32_t kVkShift = 0x10;
inline constexpr uint32_t kVkControl = 0x11;
inline constexpr uint32_t kVkEscape = 0x1B;
inline constexpr uint32_t kVkSpace = 0x20;
inline constexpr uint32_t kVkEnd = 0x23;
inline constexpr uint32_t kVkHome = 0x24;
inline constexpr uint32_t kVkLeft = 0x25;
inline constexpr uint32_t kVkUp = 0x26;
inline constexpr uint32_t kVkRight = 0x27;
inline constexpr uint32_t kVkDown = 0x28;
inline constexpr uint32_t kVkDelete = 0x2E;

// kWmGetDlgCode answers.
inline constexpr uint32_t kDlgcWantArrows = 0x0001;
inline constexpr uint32_t kDlgcWantTab = 0x0002;
inline constexpr uint32_t kDlgcWantAllKeys = 0x0004;
inline constexpr uint32_t kDlgcHasSetSel = 0x0008;
inline constexpr uint32_t kDlgcDefPushButton = 0x0010;
inline constexpr uint32_t kDlgcUndefPushButton = 0x0020;
inline constexpr uint32_t kDlgcWantChars = 0x0080;
inline constexpr uint32_t kDlgcStatic = 0x0100;
inline constexpr uint32_t kDlgcButton = 0x2000;
// Dialog command ids are kIdOk and kIdCancel (platform/base/diag.h).

// ---------------------------------------------------------------------------
// Styles

inline constexpr uint32_t kWsOverlapped = 0x00000000;
inline constexpr uint32_t kWsPopup = 0x80000000;
inline constexpr uint32_t kWsChild = 0x40000000;
inline constexpr uint32_t kWsMinimize = 0x20000000;
inline constexpr uint32_t kWsVisible = 0x10000000;
inline constexpr uint32_t kWsDisabled = 0x08000000;
inline constexpr uint32_t kWsClipChildren = 0x02000000;
inline constexpr uint32_t kWsCaption = 0x00C00000;
inline constexpr uint32_t kWsBorder = 0x00800000;
inline constexpr uint32_t kWsDlgFrame = 0x00400000;
inline constexpr uint32_t kWsVScroll = 0x00200000;
inline constexpr uint32_t kWsHScroll = 0x00100000;
inline constexpr uint32_t kWsSysMenu = 0x00080000;
inline constexpr uint32_t kWsThickFrame = 0x00040000;
inline constexpr uint32_t kWsGroup = 0x00020000;
inline constexpr uint32_t kWsTabStop = 0x00010000;
inline constexpr uint32_t kWsMinimizeBox = 0x00020000;
inline constexpr uint32_t kWsExDlgModalFrame = 0x00000001;
inline constexpr uint32_t kWsExTopmost = 0x00000008;
inline constexpr uint32_t kWsExToolWindow = 0x00000080;
inline constexpr uint32_t kWsExClientEdge = 0x00000200;
inline constexpr uint32_t kWsExAppWindow = 0x00040000;
inline constexpr uint32_t kDsSetFont = 0x40, kDsModalFrame = 0x80, kDsCenter = 0x800;

// Class styles.
inline constexpr uint32_t kCsDblClks = 0x0008;

// Window fields (GetWindowLong).
inline constexpr int kGwlStyle = -16, kGwlExStyle = -20, kGwlId = -12, kGwlUserData = -21;

// GetWindow relations.
inline constexpr uint32_t kGwHwndFirst = 0;
inline constexpr uint32_t kGwHwndLast = 1;
inline constexpr uint32_t kGwHwndNext = 2;
inline constexpr uint32_t kGwHwndPrev = 3;
inline constexpr uint32_t kGwOwner = 4;
inline constexpr uint32_t kGwChild = 5;

// ShowWindow commands.
inline constexpr int kSwHide = 0;
inline constexpr int kSwShowNormal = 1;
inline constexpr int kSwShowMinimized = 2;
inline constexpr int kSwShow = 5;
inline constexpr int kSwMinimize = 6;
inline constexpr int kSwShowNa = 8;
inline constexpr int kSwRestore = 9;

// SetWindowPos.
inline const Hwnd kHwndTop = nullptr;
inline const Hwnd kHwndBottom = reinterpret_cast<Hwnd>(1);
inline const Hwnd kHwndTopmost = reinterpret_cast<Hwnd>(-1);
inline const Hwnd kHwndNoTopmost = reinterpret_cast<Hwnd>(-2);
inline constexpr uint32_t kSwpNoSize = 0x0001;
inline constexpr uint32_t kSwpNoMove = 0x0002;
inline constexpr uint32_t kSwpNoZOrder = 0x0004;
inline constexpr uint32_t kSwpNoRedraw = 0x0008;
inline constexpr uint32_t kSwpNoActivate = 0x0010;
inline constexpr uint32_t kSwpShowWindow = 0x0040;
inline constexpr uint32_t kSwpHideWindow = 0x0080;

// RedrawWindow.
inline constexpr uint32_t kRdwInvalidate = 0x0001;
inline constexpr uint32_t kRdwErase = 0x0004;
inline constexpr uint32_t kRdwValidate = 0x0008;
inline constexpr uint32_t kRdwNoChildren = 0x0040;
inline constexpr uint32_t kRdwAllChildren = 0x0080;
inline constexpr uint32_t kRdwUpdateNow = 0x0100;
inline constexpr uint32_t kRdwFrame = 0x0400;

// PeekMessage.
inline constexpr uint32_t kPmNoRemove = 0, kPmRemove = 1;

// Queue states for the message-aware wait.
inline constexpr uint32_t kQsKey = 0x0001;
inline constexpr uint32_t kQsMouseMove = 0x0002;
inline constexpr uint32_t kQsMouseButton = 0x0004;
inline constexpr uint32_t kQsPostMessage = 0x0008;
inline constexpr uint32_t kQsTimer = 0x0010;
inline constexpr uint32_t kQsPaint = 0x0020;
inline constexpr uint32_t kQsSendMessage = 0x0040;
inline constexpr uint32_t kQsAllInput = 0x04FF;

// SendMessageTimeout.
inline constexpr uint32_t kSmtoNormal = 0x0, kSmtoBlock = 0x1, kSmtoAbortIfHung = 0x2;

// Mouse tracking.
inline constexpr uint32_t kTmeLeave = 0x2, kTmeCancel = 0x80000000;

// System metrics.
inline constexpr int kSmCxScreen = 0;
inline constexpr int kSmCyScreen = 1;
inline constexpr int kSmCyCaption = 4;
inline constexpr int kSmCxBorder = 5;
inline constexpr int kSmCyBorder = 6;
inline constexpr int kSmCxIcon = 11;
inline constexpr int kSmCyIcon = 12;
inline constexpr int kSmCxDoubleClk = 36;
inline constexpr int kSmCyDoubleClk = 37;
inline constexpr int kSmCxSmIcon = 49;
inline constexpr int kSmCySmIcon = 50;
int GetSystemMetrics(int index);

// ---------------------------------------------------------------------------
// The framework's clock. It runs with the system's tick count unless a test
// (the headless driver) sets it to manual, when it moves only as the test
// advances it. Timers, message times, double clicks and the time-outs of the
// message-aware wait and ClockSleep follow it.

uint32_t GetTickCount();
void SetManualClock(bool manual, uint32_t start_ms = 0);
bool IsManualClock();
// Moves a manual clock (no effect on a running one); due timers and waits
// see the new time at once.
void AdvanceClock(uint32_t ms);
// Sleeps on the framework's clock, the thread counting as idle meanwhile.
void ClockSleep(uint32_t ms);

// ---------------------------------------------------------------------------
// Window classes and windows

using WndProc = LResult (*)(Hwnd, uint32_t, WParam, LParam);

struct WindowClass {
  std::u16string name;     // compared without regard to case
  WndProc proc = nullptr;  // null: the default procedure
  uint32_t style = 0;      // kCsDblClks
  int background = -1;     // system colour index for erasing; -1 none
};
// Registers a class; false when the name is taken (kErrorAlreadyExists).
bool RegisterClass(const WindowClass& cls);
// Registers `name` as a copy of an existing class (procedure, style and
// background), as a program does with the dialog class.
bool RegisterClassCopy(std::u16string_view name, std::u16string_view base);

// The standard classes: "#32770" (dialogs), "Button", "Static", "Edit",
// "ListBox", "ComboBox", "msctls_progress32", "tooltips_class32".
extern const char16_t kDialogClass[];

class Wnd;

// lParam of kWmNcCreate and kWmCreate.
struct CreateStruct {
  LParam create_param = 0;
  Hwnd parent = nullptr;
  intptr_t id = 0;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  Rect rect;
  const char16_t* title = nullptr;
};

// Creates a window. `menu_or_id` is the control id of a child. `attach`
// (may be null) is the framework object that receives the window's messages
// from the first one on. `create_param` reaches the procedure through
// CreateParamOf during kWmNcCreate and kWmCreate.
Hwnd CreateWindowEx(uint32_t ex_style, std::u16string_view class_name, std::u16string_view title,
                    uint32_t style, int32_t x, int32_t y, int32_t w, int32_t h, Hwnd parent,
                    intptr_t menu_or_id, Wnd* attach = nullptr, LParam create_param = 0);
LParam CreateParamOf(LParam create_lparam);
bool DestroyWindow(Hwnd hwnd);
// True for a live window of this process or a registered window of another.
bool IsWindow(Hwnd hwnd);

// The default procedure: what a window does with a message it does not
// handle itself.
LResult DefWindowProc(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp);
// The procedure of the window's class (what subclassing builds on).
LResult CallClassProc(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp);

Wnd* AttachedWnd(Hwnd hwnd);
// Attaches a framework object to an existing window (subclassing); false
// when one is attached already or the window belongs to another thread.
bool AttachWnd(Hwnd hwnd, Wnd* wnd);
void DetachWnd(Hwnd hwnd);

Hwnd GetParent(Hwnd hwnd);  // the parent of a child, the owner of a top-level window
Hwnd GetWindow(Hwnd hwnd, uint32_t relation);
Hwnd GetTopLevel(Hwnd hwnd);
bool IsChild(Hwnd parent, Hwnd hwnd);  // any depth
Hwnd GetDlgItem(Hwnd parent, int id);
int GetDlgCtrlId(Hwnd hwnd);
std::u16string GetClassName(Hwnd hwnd);
uint32_t GetWindowThreadId(Hwnd hwnd);  // 0 for an unknown window

intptr_t GetWindowLong(Hwnd hwnd, int index);
intptr_t SetWindowLong(Hwnd hwnd, int index, intptr_t value);  // previous value

bool SetWindowText(Hwnd hwnd, std::u16string_view text);
std::u16string GetWindowText(Hwnd hwnd);

// Geometry: window rectangles in screen coordinates, client rectangles from
// (0, 0). A child's position is relative to its parent's client area.
bool GetWindowRect(Hwnd hwnd, Rect* out);
bool GetClientRect(Hwnd hwnd, Rect* out);
bool ClientToScreen(Hwnd hwnd, Point* p);
bool ScreenToClient(Hwnd hwnd, Point* p);
bool MoveWindow(Hwnd hwnd, int32_t x, int32_t y, int32_t w, int32_t h, bool repaint);
bool SetWindowPos(Hwnd hwnd, Hwnd insert_after, int32_t x, int32_t y, int32_t w, int32_t h,
                  uint32_t flags);
// Centres a window over another (its owner when null), kept on the screen.
bool CenterWindow(Hwnd hwnd, Hwnd over = nullptr);
// The rectangle a window needs for a client area of `client`.
Rect AdjustWindowRect(const Rect& client, uint32_t style, uint32_t ex_style);

// Visibility, state, enabling. ShowWindow returns whether it was visible.
bool ShowWindow(Hwnd hwnd, int command);
bool IsWindowVisible(Hwnd hwnd);  // it and every parent
bool IsIconic(Hwnd hwnd);
bool EnableWindow(Hwnd hwnd, bool enable);  // returns whether it was disabled
bool IsWindowEnabled(Hwnd hwnd);

// Focus and activation (per thread), the foreground window (machine).
Hwnd SetFocus(Hwnd hwnd);  // previous focus of this thread
Hwnd GetFocus();
Hwnd SetActiveWindow(Hwnd hwnd);
Hwnd GetActiveWindow();
bool SetForegroundWindow(Hwnd hwnd);
Hwnd GetForegroundWindow();
// The next (or previous) enabled, visible tab stop of a dialog after `from`.
Hwnd GetNextDlgTabItem(Hwnd dialog, Hwnd from, bool previous);

// Mouse capture and tracking, pointer position and key states.
Hwnd SetCapture(Hwnd hwnd);
bool ReleaseCapture();
Hwnd GetCapture();
bool TrackMouseLeave(Hwnd hwnd, bool cancel = false);
bool GetCursorPos(Point* out);
// The deepest visible, enabled window under a screen point; labels without
// the notify style let the pointer through to their parent.
Hwnd WindowFromPoint(Point screen);
// Bit 15 set while the key (or mouse button) is down.
int16_t GetKeyState(uint32_t vk);

// ---------------------------------------------------------------------------
// Messages and queues

LResult SendMessage(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp);
// Returns false when the time-out passed (real time: it waits on another
// thread or process) or the window is gone; `result` may be null. With
// kHwndBroadcast every top-level window of the machine gets the message,
// each with the time-out. A string lParam of kWmSettingChange and
// kWmSetText (char16_t*) is carried to another process.
bool SendMessageTimeout(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp, uint32_t flags,
                        uint32_t timeout_ms, LResult* result);
bool PostMessage(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp);
bool PostThreadMessage(uint32_t thread_id, uint32_t msg, WParam wp, LParam lp);
void PostQuitMessage(int exit_code);
// This thread's id as the queues know it.
uint32_t GetCurrentThreadId();

// Starts a thread that the framework knows from its first instant, so the
// headless driver waits for it to settle (the converter's worker).
bool BeginThread(std::function<void()> body);

// Blocks until a message arrives; false for kWmQuit. Incoming sent
// messages are handled first; then posted messages, input, paint requests
// and timers, in that order. `filter` must be null (every window).
bool GetMessage(Msg* out, Hwnd filter = nullptr);
bool PeekMessage(Msg* out, Hwnd filter, uint32_t remove);
bool TranslateMessage(const Msg& msg);  // key downs post kWmChar
LResult DispatchMessage(const Msg& msg);
// Blocks until something arrives in the queue.
void WaitMessage();
// Peeks, translates and dispatches until the queue is empty.
void PumpMessages();
// Drains the queue as PumpMessages does until `done` answers true, blocking
// between drains until something arrives, a framework thread ends, or a
// short while passes: the waits of the dialog programs that keep their
// windows alive while they wait for a flag.
void PumpMessagesUntil(const std::function<bool()>& done);
// The ordinary loop: until kWmQuit; returns its exit code.
int RunMessageLoop();
bool InSendMessage();

// Waits for one of the objects, or for a message that arrives in the
// thread's queue after the thread last looked at it (posted, sent or
// input, as the mask says), or for the time-out on the framework's clock.
// Returns kWaitObject0 + index, kWaitObject0 + count for a message,
// kWaitTimeout or kWaitFailed. With no objects it waits for messages only.
uint32_t MsgWaitForMultipleObjects(std::span<const Handle> objects, uint32_t timeout_ms,
                                   uint32_t wake_mask = kQsAllInput);

// Timers: kWmTimer (wParam = id) every `period` ms of the framework's clock,
// generated when the queue is otherwise empty. Setting an existing id
// restarts it. Returns the id (0 on failure).
uintptr_t SetTimer(Hwnd hwnd, uintptr_t id, uint32_t period_ms);
bool KillTimer(Hwnd hwnd, uintptr_t id);

// ---------------------------------------------------------------------------
// Painting. Every top-level window has a 32-bit bitmap of its size; child
// windows draw on their top-level window's bitmap, clipped to themselves.

struct PaintStruct {
  Hdc hdc = nullptr;
  bool erase = false;  // true when the background still needs erasing
  Rect paint;
};

bool InvalidateRect(Hwnd hwnd, const Rect* rect, bool erase);
bool ValidateRect(Hwnd hwnd, const Rect* rect);
bool GetUpdateRect(Hwnd hwnd, Rect* out, bool erase);
// Paints the window (and the children its update reaches) now when it has
// an update region.
bool UpdateWindow(Hwnd hwnd);
bool RedrawWindow(Hwnd hwnd, const Rect* rect, uint32_t flags);
Hdc BeginPaint(Hwnd hwnd, PaintStruct* ps);
bool EndPaint(Hwnd hwnd, const PaintStruct& ps);
// A context on the client area (GetWindowDC: on the whole window).
Hdc GetDC(Hwnd hwnd);
Hdc GetWindowDC(Hwnd hwnd);
bool ReleaseDC(Hwnd hwnd, Hdc dc);

// The bitmap of a top-level window (null for children and unknown windows)
// and a counter that grows whenever something drew on it.
HBitmap WindowSurface(Hwnd top_level);
uint64_t SurfaceGeneration(Hwnd top_level);
// A copy of a window's pixels as a new 32-bit bitmap; the caller deletes it.
HBitmap CopyWindowBitmap(Hwnd hwnd);
// The colour of a window pixel (window coordinates); kClrInvalid outside.
ColorRef GetWindowPixel(Hwnd hwnd, int32_t x, int32_t y);

// Icons: a colour bitmap drawn with a mask (pixels of the transparent
// colour left out).
struct IconTag;
using HIcon = IconTag*;
HIcon CreateIconFromBitmap(HBitmap bitmap, ColorRef transparent);
bool DestroyIcon(HIcon icon);
bool DrawIcon(Hdc dc, int32_t x, int32_t y, HIcon icon);
inline constexpr uint32_t kIconSmall = 0, kIconBig = 1;

// Menus as far as the programs use them: the system menu of a window, items
// appended to it; choosing an item sends kWmSysCommand with its id.
struct MenuTag;
using HMenu = MenuTag*;
inline constexpr uint32_t kMfString = 0x0, kMfSeparator = 0x800;
HMenu GetSystemMenu(Hwnd hwnd, bool revert);
bool AppendMenu(HMenu menu, uint32_t flags, uintptr_t id, std::u16string_view text);
struct MenuItem {
  uint32_t flags = 0;
  uintptr_t id = 0;
  std::u16string text;
};
std::vector<MenuItem> GetMenuItems(HMenu menu);

// ---------------------------------------------------------------------------
// Input as the system delivers it: to the window under the pointer (or the
// capture window) and to the focus window. The headless driver and the X11
// display call these.

enum class MouseButton { kLeft, kRight };
void InjectMouseMove(Point screen);
void InjectMouseButton(MouseButton button, bool down, Point screen);
void InjectKey(uint32_t vk, bool down);
void InjectChar(char16_t ch);

// ---------------------------------------------------------------------------
// Other programs' windows. Top-level windows are entered in a machine-wide
// registry under the machine root, so another process can find them;
// entries of processes that have ended are dropped.

// The first (top-most) top-level window with that class and title (either
// may be null for any), this process's or another's.
Hwnd FindWindow(const char16_t* class_name, const char16_t* title);
// The same with names in the system code page.
Hwnd FindWindowA(const char* class_name, const char* title);
std::vector<Hwnd> EnumTopLevelWindows();
// The process that owns a window (0 when unknown).
uint32_t GetWindowProcessId(Hwnd hwnd);

// Waits for the threads of this process that are blocked in the framework
// to settle (see the headless driver); exposed for the driver.
namespace detail {
bool WaitThreadsIdle(uint32_t real_limit_ms);
uint32_t NextClockDeadline(uint32_t after, bool* found);
}  // namespace detail

}  // namespace platform::ui
