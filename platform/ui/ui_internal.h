// The window system's state, shared by the files of platform/ui.
//
// One state per process (the platform is one shared library), so a window
// handle means the same window to every module. One mutex guards it; window
// procedures never run while it is held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/objects.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui.h"

namespace platform::ui::detail {

struct ThreadQueue;

// Per-window state of a standard control.
struct ControlState {
  virtual ~ControlState() = default;
};

struct ClassRec {
  std::u16string name;
  WndProc proc = nullptr;
  uint32_t style = 0;
  int background = -1;
  bool pass_mouse = false;  // labels: the pointer falls through to the parent
};

struct MenuData {
  std::vector<MenuItem> items;
};

struct WindowData {
  Hwnd hwnd = nullptr;
  ThreadQueue* queue = nullptr;
  uint32_t tid = 0;
  const ClassRec* cls = nullptr;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  intptr_t ctl_id = 0;
  intptr_t user_data = 0;
  std::u16string text;
  Hwnd parent = nullptr;       // children
  Hwnd owner = nullptr;        // top-level windows
  std::vector<Hwnd> children;  // z-order, top first
  Rect rect;                   // top-level: screen; child: parent's client coordinates
  bool iconic = false;
  // Paint state (client coordinates).
  Rect update;
  bool erase = false;
  bool nc_dirty = false;
  // Top-level windows: the pixels and a counter of drawing.
  HBitmap surface = nullptr;
  uint64_t generation = 0;
  uint64_t z = 0;
  Wnd* wnd = nullptr;
  std::shared_ptr<ControlState> control;
  HFont font = nullptr;
  HIcon icon_big = nullptr;
  HIcon icon_small = nullptr;
  std::unique_ptr<MenuData> system_menu;
  bool destroying = false;
  uint64_t paint_serial = 0;  // grows with every BeginPaint and validation
  LParam create_param = 0;
  // Dialogs.
  bool is_dialog = false;
  bool modal = false;
  bool dialog_ended = false;
  intptr_t dialog_result = 0;
  Hwnd saved_focus = nullptr;
  HFont dialog_font = nullptr;  // owned
  int base_x = 0;
  int base_y = 0;
  int def_id = 0;
};

struct IconData {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<ColorRef> pixels;
  ColorRef transparent = 0;
};

struct SentItem {
  Hwnd hwnd = nullptr;
  uint32_t msg = 0;
  WParam wp = 0;
  LParam lp = 0;
  bool done = false;
  bool failed = false;
  bool abandoned = false;
  LResult result = 0;
  uint32_t sender_tid = 0;
};

struct ThreadQueue {
  uint32_t tid = 0;
  std::condition_variable cv;
  std::deque<Msg> posted;
  std::deque<Msg> input;
  std::deque<std::shared_ptr<SentItem>> sent;
  bool quit = false;
  int quit_code = 0;
  // Arrivals of posted, input and sent messages, and what the thread had
  // seen of them when it last looked.
  uint64_t arrived_posted = 0, arrived_input = 0, arrived_sent = 0;
  uint64_t seen_posted = 0, seen_input = 0, seen_sent = 0;
  Hwnd focus = nullptr;
  Hwnd active = nullptr;
  // Settling: blocked in a framework wait that found nothing to do; kicked
  // when something changed that it must look at.
  bool blocked = false;
  bool kicked = false;
  bool in_kernel_wait = false;
  bool has_deadline = false;
  uint32_t deadline = 0;
  bool service = false;  // framework's own threads, never waited for
  int in_send = 0;
  WaitInterrupt interrupt;
};

struct TimerRec {
  Hwnd hwnd = nullptr;
  uintptr_t id = 0;
  uint32_t period = 0;
  uint32_t due = 0;
  uint32_t tid = 0;
};

struct InputState {
  Point cursor;
  bool buttons[2] = {false, false};
  std::unordered_map<uint32_t, bool> keys;
  Hwnd capture = nullptr;
  Hwnd tracked = nullptr;  // window that asked for a leave notice
  Hwnd last_down = nullptr;
  uint32_t last_down_time = 0;
  Point last_down_pt;
  bool last_was_double = false;
};

struct ResourceStore {
  std::map<std::pair<int, int>, DialogTemplate> dialogs;
  std::map<std::pair<int, int>, std::u16string> strings;
  std::map<std::pair<int, int>, BitmapResource> bitmaps;
  std::map<std::pair<int, int>, IconResource> icons;
};

struct UiState {
  std::mutex mu;
  std::condition_variable settle_cv;
  std::unordered_map<uintptr_t, std::unique_ptr<WindowData>> windows;
  std::vector<Hwnd> top_levels;                                 // z-order, top first
  std::map<std::u16string, std::unique_ptr<ClassRec>> classes;  // lower-case names
  std::unordered_map<uint32_t, std::unique_ptr<ThreadQueue>> threads;
  int pending_threads = 0;
  std::vector<TimerRec> timers;
  InputState input;
  Hwnd foreground = nullptr;
  bool manual_clock = false;
  uint32_t manual_now = 0;
  uint64_t next_serial = 1;
  uint32_t tag = 0;
  uint64_t next_z = 1;
  ResourceStore resources;
  // Display backends watch the surfaces through this counter.
  uint64_t display_generation = 0;
  // Window contexts handed out, for releasing them.
  std::unordered_map<Hdc, Hwnd> dcs;
  // The common dialog open now, and the drop-down list open now.
  Hwnd common_dialog = nullptr;
  Hwnd dropped_list = nullptr;
  std::vector<struct IconData*> icons;
};

UiState& S();
using Lock = std::unique_lock<std::mutex>;

// Look-ups under the lock; null for an unknown window.
WindowData* Find(Hwnd hwnd);
WindowData* FindTop(WindowData* w);
ThreadQueue& CurrentQueue();  // under the lock; registers the thread
uint32_t CurrentTid();
uint32_t NowLocked();
void Kick(ThreadQueue& q);
void KickAll();
void QueueInput(WindowData& w, const Msg& m);
void PostLocked(ThreadQueue& q, const Msg& m);

// Geometry under the lock.
Rect NcInsets(uint32_t style, uint32_t ex_style);
Rect ClientRectOf(const WindowData& w);                   // (0,0,cw,ch)
Point SurfaceOriginOf(const WindowData& w, bool client);  // in the top-level's bitmap
Rect SurfaceClipOf(const WindowData& w, bool client);     // visible part, bitmap coordinates
bool VisibleChain(const WindowData& w);
Point ScreenOriginOfClient(const WindowData& w);

// Painting.
void InvalidateLocked(WindowData& w, const Rect& client_rect, bool erase, bool children);
void InvalidateAllLocked(WindowData& w);
bool NextPaintLocked(ThreadQueue& q, Hwnd* out);
void EnsureSurfaceLocked(WindowData& top);
void DrawNonClientLocked(WindowData& w);
void BumpGenerationLocked(WindowData& w);

// Calls a window's procedure (its framework object, else its class).
LResult CallProc(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp);

// Top-level registry and the cross-process channel (other_windows.cpp).
void RegisterTopLevel(WindowData& w);  // under the lock
void UpdateTopLevelRecord(WindowData& w);
void RemoveTopLevelRecord(Hwnd hwnd);
bool ForeignSend(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp, uint32_t timeout_ms,
                 LResult* result);
bool ForeignPost(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp);
bool ForeignShow(Hwnd hwnd, int command);
bool ForeignState(Hwnd hwnd, bool* visible, bool* iconic, uint32_t* pid,
                  std::u16string* title = nullptr);
std::vector<Hwnd> ForeignTopLevels();

// Messages private to the framework.
inline constexpr uint32_t kWmShowRequest =
    0x0391;  // wParam: a ShowWindow command from another thread or process
inline constexpr uint32_t kWmActivateRequest = 0x0392;  // a click on an inactive top-level window
inline constexpr uint32_t kWmEnableRequest = 0x0393;    // wParam: EnableWindow from another thread

// Draw helpers shared by the controls.
void FillSolid(Hdc dc, const Rect& r, ColorRef color);
void Draw3dRect(Hdc dc, const Rect& r, ColorRef top_left, ColorRef bottom_right);
void DrawSunkenEdge(Hdc dc, const Rect& r);
void DrawRaisedEdge(Hdc dc, const Rect& r);
// The colour request a control sends its parent; the brush to fill with
// (null or hollow: leave the background).
HBrush ControlColor(Hwnd control, Hdc dc, uint32_t msg);
HFont ControlFont(Hwnd control);
bool BrushIsHollow(HBrush brush);
void NotifyParent(Hwnd control, uint32_t code);

template <typename T>
std::shared_ptr<T> StateOf(Hwnd hwnd) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  if (!w) return nullptr;
  if (!w->control) w->control = std::make_shared<T>();
  return std::dynamic_pointer_cast<T>(w->control);
}

void RegisterStandardClasses(UiState& s);
LResult DialogProc(Hwnd, uint32_t, WParam, LParam);
LResult ButtonProc(Hwnd, uint32_t, WParam, LParam);
LResult StaticProc(Hwnd, uint32_t, WParam, LParam);
LResult EditProc(Hwnd, uint32_t, WParam, LParam);
LResult ListBoxProc(Hwnd, uint32_t, WParam, LParam);
LResult ComboBoxProc(Hwnd, uint32_t, WParam, LParam);
LResult ComboListProc(Hwnd, uint32_t, WParam, LParam);
LResult ProgressProc(Hwnd, uint32_t, WParam, LParam);
LResult TooltipProc(Hwnd, uint32_t, WParam, LParam);

std::u16string Lower(std::u16string_view s);

}  // namespace platform::ui::detail
