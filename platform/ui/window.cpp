// Window classes and windows: creation and destruction, relations, text,
// geometry, visibility, enabling, focus and activation, and the default
// window procedure.
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/kernel/error.h"
#include "platform/ui/controls.h"
#include "platform/ui/framework.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {

// Creates, changes and destroys the window records in the shared UI state, and gives the default
// answers to window messages. A change that has to be announced is made in two steps: the record
// is altered under S().mu and the outcome noted in locals, then the mutex is dropped and the
// messages are sent. The split is needed because the mutex is not recursive and window procedures
// call back into these functions. A handler may destroy its window, so code that goes on after a
// message looks the handle up again. Top-level windows sit in one z-ordered list, children in
// their parent's.
const char16_t kDialogClass[] = u"#32770";

namespace detail {

// Border widths add up on all four sides, and the caption height goes on top only. With a caption
// and a thick frame b is 3 + 1 = 4, so the insets are 4, 4, 4 and a top of 4 + 18 = 22. Painting,
// client size and AdjustWindowRect all rest on these numbers, so they must agree here.
Rect NcInsets(uint32_t style, uint32_t ex_style) {
  int b = 0;
  if (ex_style & kWsExClientEdge) b += 2;
  // Compares with the whole mask, so a style holding just part of its bits does not count as
  // captioned.
  const bool caption = (style & kWsCaption) == kWsCaption;
  if (caption || (style & kWsDlgFrame) || (ex_style & kWsExDlgModalFrame))
    b += 3;
  else if (style & kWsBorder)
    b += 1;
  if (style & kWsThickFrame) b += 1;
  Rect r{b, b, b, b};
  if (caption) r.top += GetSystemMetrics(kSmCyCaption);
  return r;
}

// A window smaller than its frame gets an empty client area, not a negative one. A 300 by 200
// window with caption and thick frame yields 300 - 4 - 4 = 292 by 200 - 22 - 4 = 174.
Rect ClientRectOf(const WindowData& w) {
  Rect in = NcInsets(w.style, w.ex_style);
  int32_t cw = std::max(0, w.rect.width() - in.left - in.right);
  int32_t ch = std::max(0, w.rect.height() - in.top - in.bottom);
  return Rect{0, 0, cw, ch};
}

// Climbs the parents by recursion, adding each child's offset to its parent's client origin; a
// top-level window's frame starts at (0,0) of the bitmap. In a parent with a caption and no thick
// frame, whose client starts at (3,21), a child at (10,20) has its frame at (13,41). Call with the
// mutex held, since Find needs it.
Point SurfaceOriginOf(const WindowData& w, bool client) {
  Point p;
  if ((w.style & kWsChild) && w.parent) {
    if (WindowData* parent = Find(w.parent)) p = SurfaceOriginOf(*parent, true);
    p.x += w.rect.left;
    p.y += w.rect.top;
  }
  if (client) {
    Rect in = NcInsets(w.style, w.ex_style);
    p.x += in.left;
    p.y += in.top;
  }
  return p;
}

// Cuts the window's rectangle with the client area of each ancestor in turn. Overlapping siblings
// are not taken into account, so this is a bound for drawing and not the exact visible shape.
Rect SurfaceClipOf(const WindowData& w, bool client) {
  Point o = SurfaceOriginOf(w, client);
  Rect r = client ? ClientRectOf(w) : Rect{0, 0, w.rect.width(), w.rect.height()};
  r = Rect{o.x + r.left, o.y + r.top, o.x + r.right, o.y + r.bottom};
  if ((w.style & kWsChild) && w.parent) {
    if (WindowData* parent = Find(w.parent)) {
      Rect pc = SurfaceClipOf(*parent, true);
      r = Rect{std::max(r.left, pc.left), std::max(r.top, pc.top), std::min(r.right, pc.right),
               std::min(r.bottom, pc.bottom)};
    }
  }
  // A child wholly outside its parent gives crossed edges; they become the one empty rectangle so
  // that callers never see negative sizes.
  if (r.empty()) r = Rect{};
  return r;
}

// True when the window and all its ancestors are shown and the top-level one is not minimized. A
// child whose parent can't be found counts as hidden. IsWindowVisible differs in that it ignores
// minimizing.
bool VisibleChain(const WindowData& w) {
  const WindowData* p = &w;
  while (p) {
    if (!(p->style & kWsVisible)) return false;
    if (!(p->style & kWsChild)) return !p->iconic;
    p = p->parent ? Find(p->parent) : nullptr;
  }
  return false;
}

// Surface coordinates start at the top-level window's corner, so adding that window's screen
// position gives screen coordinates. The const_cast only satisfies FindTop's signature; nothing is
// written through it.
Point ScreenOriginOfClient(const WindowData& w) {
  Point p = SurfaceOriginOf(w, true);
  const WindowData* top = FindTop(const_cast<WindowData*>(&w));
  if (top) {
    p.x += top->rect.left;
    p.y += top->rect.top;
  }
  return p;
}

namespace {

// Takes no lock and checks no duplicates: a second call with the same name would replace the
// record. The map key is lower case while the record keeps the spelling given.
void AddClass(UiState& s, std::u16string name, WndProc proc, uint32_t style, int background,
              bool pass_mouse = false) {
  auto c = std::make_unique<ClassRec>();
  c->name = name;
  c->proc = proc;
  c->style = style;
  c->background = background;
  c->pass_mouse = pass_mouse;
  s.classes[Lower(name)] = std::move(c);
}

}  // namespace

// A background of -1 makes the default kWmEraseBkgnd report that nothing was erased, so those
// classes have to paint their own ground. Static and tooltip windows let the pointer fall through
// to the parent.
void RegisterStandardClasses(UiState& s) {
  AddClass(s, kDialogClass, DialogProc, kCsDblClks, kColorBtnFace);
  AddClass(s, kButtonClass, ButtonProc, kCsDblClks, -1);
  AddClass(s, kStaticClass, StaticProc, 0, -1, true);
  AddClass(s, kEditClass, EditProc, kCsDblClks, -1);
  AddClass(s, kListBoxClass, ListBoxProc, kCsDblClks, -1);
  AddClass(s, kComboBoxClass, ComboBoxProc, kCsDblClks, -1);
  AddClass(s, u"ComboLBox", ComboListProc, 0, -1);
  AddClass(s, kProgressClass, ProgressProc, 0, -1);
  AddClass(s, kTooltipClass, TooltipProc, 0, -1, true);
}

namespace {

// Chooses the window to activate when `gone` stops being active.
Hwnd NextActiveLocked(WindowData& gone) {
  UiState& s = S();
  // The thread must match because SetActiveWindow refuses windows of other threads. Hidden,
  // minimized, disabled and tool windows are passed over, and so is the window that is going away,
  // which may still look usable at this point.
  auto usable = [&](WindowData* w) {
    return w && w != &gone && w->tid == gone.tid && (w->style & kWsVisible) && !w->iconic &&
           !(w->style & kWsDisabled) && !(w->ex_style & kWsExToolWindow);
  };
  // The owner comes first, so closing a dialog leads back to the window that opened it, even if
  // another window lies higher.
  if (WindowData* owner = gone.owner ? Find(gone.owner) : nullptr; usable(owner))
    return owner->hwnd;
  // The list runs from the top down, so the first match is the highest usable window.
  for (Hwnd h : s.top_levels)
    if (WindowData* w = Find(h); usable(w)) return h;
  return nullptr;
}

// Hands activation on when a window is hidden, minimized or destroyed, and does nothing if it
// wasn't its thread's active window. It must run while the window still has its record. The
// successor is chosen under the lock but activated after it, since SetActiveWindow locks for
// itself.
void DeactivateIfActive(Hwnd hwnd) {
  Hwnd next = nullptr;
  bool was_active = false;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    WindowData* w = Find(hwnd);
    if (!w) return;
    ThreadQueue& q = *w->queue;
    was_active = q.active == hwnd;
    if (was_active) next = NextActiveLocked(*w);
  }
  if (!was_active) return;
  if (next) {
    SetActiveWindow(next);
  } else {
    Hwnd old = nullptr;
    {
      std::lock_guard<std::mutex> lock(S().mu);
      // The mutex was free in between, so the window is looked up anew and the active handle read
      // again.
      WindowData* w = Find(hwnd);
      if (!w) return;
      old = w->queue->active;
      // Cleared before kWmActivate goes out, so a handler that asks for the active window no
      // longer gets this one.
      w->queue->active = nullptr;
      if (S().foreground == hwnd) S().foreground = nullptr;
    }
    if (old) SendMessage(old, kWmActivate, kWaInactive, 0);
    SetFocus(nullptr);
  }
}

// Puts a top-level window at the head of its band: topmost windows stay ahead of the others. With
// T1 and T2 topmost, raising B in [T1, T2, A, B] gives [T1, T2, B, A]. Children are left alone;
// their order lives in the parent. Needs the mutex.
void RaiseLocked(WindowData& w) {
  UiState& s = S();
  if (w.style & kWsChild) return;
  std::erase(s.top_levels, w.hwnd);
  auto pos = s.top_levels.begin();
  if (!(w.ex_style & kWsExTopmost))
    while (pos != s.top_levels.end()) {
      WindowData* o = Find(*pos);
      if (!o || !(o->ex_style & kWsExTopmost)) break;
      ++pos;
    }
  s.top_levels.insert(pos, w.hwnd);
  // Stamps of the machine's clock order windows across processes.
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  uint64_t z = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
  // The clock may stand still or step back, so the stamp is never below next_z. Stamps given in
  // this process therefore grow strictly with each raise.
  w.z = std::max(z, s.next_z);
  s.next_z = w.z + 1;
}

}  // namespace
}  // namespace detail

using namespace detail;

// A fixed virtual screen of 1024 by 768 with constant frame sizes. NcInsets uses the caption
// height and CenterWindow the screen size, so a change here shifts layout too. An unknown index
// gives 0.
int GetSystemMetrics(int index) {
  switch (index) {
    case kSmCxScreen:
      return 1024;
    case kSmCyScreen:
      return 768;
    case kSmCyCaption:
      return 18;
    case kSmCxBorder:
    case kSmCyBorder:
      return 1;
    case kSmCxIcon:
    case kSmCyIcon:
      return 32;
    case kSmCxDoubleClk:
    case kSmCyDoubleClk:
      return 4;
    case kSmCxSmIcon:
    case kSmCySmIcon:
      return 16;
    default:
      return 0;
  }
}

// Names are compared without regard to case. An empty or taken name fails and leaves the existing
// class as it was, which matters because windows hold a raw pointer to their class record. The
// record is allocated on its own, so later insertions into the map don't move it.
bool RegisterClass(const WindowClass& cls) {
  UiState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  std::u16string key = Lower(cls.name);
  if (key.empty() || s.classes.count(key)) {
    SetLastError(kErrorAlreadyExists);
    return false;
  }
  auto c = std::make_unique<ClassRec>();
  c->name = cls.name;
  c->proc = cls.proc;
  c->style = cls.style;
  c->background = cls.background;
  s.classes[key] = std::move(c);
  return true;
}

// Copies the base's whole record, procedure, style, background and pointer behaviour, and changes
// only the name. Later changes to one record don't reach the other. An unknown base, an empty name
// and a taken name all end in the same error code.
bool RegisterClassCopy(std::u16string_view name, std::u16string_view base) {
  UiState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.classes.find(Lower(base));
  std::u16string key = Lower(name);
  if (it == s.classes.end() || key.empty() || s.classes.count(key)) {
    SetLastError(kErrorAlreadyExists);
    return false;
  }
  auto c = std::make_unique<ClassRec>(*it->second);
  c->name = std::u16string(name);
  s.classes[key] = std::move(c);
  return true;
}

// For handlers of kWmNcCreate and kWmCreate, whose lParam points to the CreateStruct. That
// structure is a local of CreateWindowEx, so the pointer must not be kept after the handler
// returns.
LParam CreateParamOf(LParam create_lparam) {
  auto* cs = reinterpret_cast<const CreateStruct*>(create_lparam);
  return cs ? cs->create_param : 0;
}

// Builds the record under the lock, then sends kWmNcCreate, kWmCreate, kWmSize and kWmMove in that
// order, and shows the window last. The record is in the map before the first message, so handlers
// can already use the handle. The new window belongs to the calling thread. Null comes back for an
// unknown class, a child without a parent, or a handler that refuses or destroys the window.
Hwnd CreateWindowEx(uint32_t ex_style, std::u16string_view class_name, std::u16string_view title,
                    uint32_t style, int32_t x, int32_t y, int32_t w, int32_t h, Hwnd parent,
                    intptr_t menu_or_id, Wnd* attach, LParam create_param) {
  UiState& s = S();
  Hwnd hwnd = nullptr;
  const bool visible = (style & kWsVisible) != 0;
  CreateStruct cs;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    auto cls = s.classes.find(Lower(class_name));
    if (cls == s.classes.end()) {
      SetLastError(kErrorInvalidParameter);
      return nullptr;
    }
    WindowData* parent_data = parent ? Find(parent) : nullptr;
    if ((style & kWsChild) && !parent_data) {
      SetLastError(kErrorInvalidParameter);
      return nullptr;
    }
    auto d = std::make_unique<WindowData>();
    // The process id fills the upper half and a running number the lower, so handles of different
    // processes don't clash. Process 5 with serial 3 gives 0x500000003.
    hwnd = reinterpret_cast<Hwnd>((static_cast<uintptr_t>(::getpid()) << 32) | s.next_serial++);
    d->hwnd = hwnd;
    d->queue = &CurrentQueue();
    d->tid = CurrentTid();
    d->cls = cls->second.get();
    // The window starts hidden even if kWsVisible was asked for. ShowWindow at the end then sees a
    // real change and sends kWmShowWindow, invalidates and activates. The CreateStruct still
    // carries the style as requested.
    d->style = style & ~kWsVisible;
    d->ex_style = ex_style;
    d->text = std::u16string(title);
    d->rect = Rect{x, y, x + std::max(0, w), y + std::max(0, h)};
    // Attached before the first message, so the framework object receives the creation messages
    // too.
    d->wnd = attach;
    d->create_param = create_param;
    if (style & kWsChild) {
      d->parent = parent;
      d->ctl_id = menu_or_id;
      // New children go to the bottom, so the list keeps creation order until someone changes it.
      // GetNextDlgTabItem walks this same order.
      parent_data->children.push_back(hwnd);
    } else {
      // For a window that is not a child, the parent argument means its owner, and a control
      // passed here is replaced by its top-level window. An unknown handle leaves the window
      // without an owner.
      WindowData* owner = parent_data ? FindTop(parent_data) : nullptr;
      d->owner = owner ? owner->hwnd : nullptr;
    }
    // The reference stays good after the move below, because only the unique_ptr moves and not the
    // record it points to.
    WindowData& data = *d;
    s.windows[reinterpret_cast<uintptr_t>(hwnd)] = std::move(d);
    if (!(style & kWsChild)) {
      // Raising comes first because it gives the window its z stamp, and the surface is made
      // before the window is registered.
      RaiseLocked(data);
      EnsureSurfaceLocked(data);
      RegisterTopLevel(data);
    }
    cs = CreateStruct{create_param, parent, menu_or_id, style, ex_style, data.rect, nullptr};
  }
  // A string_view need not end in a zero, but the title in the CreateStruct is a plain pointer.
  // The copy lives until both creation messages have returned.
  std::u16string title_copy(title);
  cs.title = title_copy.c_str();
  // Zero from kWmNcCreate or -1 from kWmCreate refuses the window. If the first is refused,
  // kWmCreate is never sent. DestroyWindow then takes the record out again and still sends the
  // destroy messages.
  if (!SendMessage(hwnd, kWmNcCreate, 0, reinterpret_cast<LParam>(&cs)) ||
      SendMessage(hwnd, kWmCreate, 0, reinterpret_cast<LParam>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // A handler may have destroyed the window and yet returned success.
  if (!IsWindow(hwnd)) return nullptr;
  Rect client;
  GetClientRect(hwnd, &client);
  SendMessage(hwnd, kWmSize, kSizeRestored, MakeLParam(client.right, client.bottom));
  SendMessage(hwnd, kWmMove, 0, MakeLParam(x, y));
  if (visible) ShowWindow(hwnd, kSwShow);
  return hwnd;
}

namespace {

// Lists a window before its descendants, and needs the mutex. A handle is added before it is
// looked up, so callers must expect entries without a record.
void CollectTree(Hwnd hwnd, std::vector<Hwnd>& out) {
  out.push_back(hwnd);
  WindowData* w = Find(hwnd);
  if (!w) return;
  for (Hwnd c : w->children) CollectTree(c, out);
}

}  // namespace

// Takes down the windows it owns, passes activation on, hides the window, tells the whole tree,
// and at last removes the records. Records stay in the map through both rounds of messages, so
// handlers can still read text, parents and control ids. Only the window's own thread may do this.
bool DestroyWindow(Hwnd hwnd) {
  UiState& s = S();
  std::vector<Hwnd> owned;
  bool child = false;
  bool was_visible = false;
  Hwnd parent = nullptr;
  Rect area;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    WindowData* w = Find(hwnd);
    if (!w || w->tid != CurrentTid()) {
      SetLastError(kErrorInvalidHandle);
      return false;
    }
    // A handler may call DestroyWindow again for the same window, or for one in a tree already
    // going down. That counts as success and stops the recursion.
    if (w->destroying) return true;
    w->destroying = true;
    child = (w->style & kWsChild) != 0;
    // Read before the visible bit is cleared below; afterwards the answer would be false.
    was_visible = VisibleChain(*w);
    parent = w->parent;
    area = w->rect;
    for (Hwnd h : s.top_levels)
      if (WindowData* o = Find(h); o && o->owner == hwnd) owned.push_back(h);
  }
  // Runs without the lock, since each call locks and sends messages itself.
  for (Hwnd h : owned) DestroyWindow(h);
  if (!child) DeactivateIfActive(hwnd);
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (WindowData* w = Find(hwnd)) w->style &= ~kWsVisible;
  }
  if (child && was_visible) {
    std::lock_guard<std::mutex> lock(s.mu);
    // The child's rectangle is in the parent's client coordinates, which is what InvalidateLocked
    // expects. The child is marked hidden before this, so the parent repaints the uncovered area.
    if (WindowData* p = Find(parent)) InvalidateLocked(*p, area, true, true);
  }
  std::vector<Hwnd> tree;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    // Collected only now because handlers that ran above may have added or removed children.
    CollectTree(hwnd, tree);
    for (Hwnd h : tree)
      if (WindowData* w = Find(h)) w->destroying = true;
  }
  // kWmDestroy goes from the parent down and kWmNcDestroy from the bottom up. For a window P with
  // children A and B the calls are P, A, B and then B, A, P, so a parent gets its last message
  // after its descendants.
  for (Hwnd h : tree) SendMessage(h, kWmDestroy, 0, 0);
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) SendMessage(*it, kWmNcDestroy, 0, 0);
  std::vector<HBitmap> surfaces;
  std::vector<HFont> fonts;
  std::vector<std::unique_ptr<WindowData>> dead;  // their controls go after the lock
  bool top = false;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    for (Hwnd h : tree) {
      WindowData* w = Find(h);
      if (!w) continue;
      // Called with the mutex held, so it must not call back into functions that lock it.
      if (w->wnd) NotifyWndDestroyed(w->wnd);
      if (w->surface) surfaces.push_back(w->surface);
      if (w->dialog_font) fonts.push_back(w->dialog_font);
      // From here on no shared state may name the handle: focus and active window of each thread,
      // capture, timers and window contexts are cleared together, under the same lock that removes
      // the record.
      for (auto& [tid, q] : s.threads) {
        if (q->focus == h) q->focus = nullptr;
        if (q->active == h) q->active = nullptr;
      }
      if (s.input.capture == h) s.input.capture = nullptr;
      if (s.input.tracked == h) s.input.tracked = nullptr;
      if (s.input.last_down == h) s.input.last_down = nullptr;
      if (s.foreground == h) s.foreground = nullptr;
      if (s.common_dialog == h) s.common_dialog = nullptr;
      if (s.dropped_list == h) s.dropped_list = nullptr;
      std::erase_if(s.timers, [&](const TimerRec& t) { return t.hwnd == h; });
      for (auto dc = s.dcs.begin(); dc != s.dcs.end();)
        dc = dc->second == h ? s.dcs.erase(dc) : std::next(dc);
    }
    if (WindowData* p = parent ? Find(parent) : nullptr) std::erase(p->children, hwnd);
    top = std::erase(s.top_levels, hwnd) > 0;
    for (Hwnd h : tree) {
      // Extracting moves the record out without destroying it. It ends with the local vector when
      // the function returns, at a point where the mutex is free.
      auto node = s.windows.extract(reinterpret_cast<uintptr_t>(h));
      if (node) dead.push_back(std::move(node.mapped()));
    }
    ++s.display_generation;
  }
  // True only for a window that stood in the top-level list, so destroying a child leaves the
  // record of its top-level window alone.
  if (top) RemoveTopLevelRecord(hwnd);
  for (HBitmap b : surfaces) DeleteObject(b);
  for (HFont f : fonts) DeleteObject(f);
  return true;
}

// Looks in this process first and then asks about other processes, with the mutex already
// released.
bool IsWindow(Hwnd hwnd) {
  {
    std::lock_guard<std::mutex> lock(S().mu);
    if (Find(hwnd)) return true;
  }
  return ForeignState(hwnd, nullptr, nullptr, nullptr);
}

Wnd* AttachedWnd(Hwnd hwnd) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  return w ? w->wnd : nullptr;
}

// A window takes one framework object at most, and only from its own thread; a second attach fails
// until DetachWnd has cleared the first.
bool AttachWnd(Hwnd hwnd, Wnd* wnd) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  if (!w || w->wnd || w->tid != CurrentTid()) return false;
  w->wnd = wnd;
  return true;
}

// The window itself lives on, and its messages go to the class procedure from then on.
void DetachWnd(Hwnd hwnd) {
  std::lock_guard<std::mutex> lock(S().mu);
  if (WindowData* w = Find(hwnd)) w->wnd = nullptr;
}

// Goes straight to the class procedure, past any attached framework object, so such an object can
// hand on messages it doesn't treat. The pointer is read under the lock but called without it. A
// class with no procedure falls back to DefWindowProc.
LResult CallClassProc(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  WndProc proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    WindowData* w = Find(hwnd);
    if (!w) return 0;
    proc = w->cls->proc;
  }
  return proc ? proc(hwnd, msg, wp, lp) : DefWindowProc(hwnd, msg, wp, lp);
}

// ---------------------------------------------------------------------------
// Relations and fields

Hwnd GetParent(Hwnd hwnd) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  if (!w) return nullptr;
  // For a top-level window this is the owner, not a parent. Code that needs a real parent has to
  // test kWsChild, as CenterWindow does.
  return (w->style & kWsChild) ? w->parent : w->owner;
}

// kGwHwndNext moves towards the bottom of the z-order and kGwHwndPrev towards the top. Siblings
// are the parent's children, or all top-level windows of this process. Null stands for the end of
// the list, an unknown handle and an unknown relation alike.
Hwnd GetWindow(Hwnd hwnd, uint32_t relation) {
  UiState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  WindowData* w = Find(hwnd);
  if (!w) return nullptr;
  if (relation == kGwChild) return w->children.empty() ? nullptr : w->children.front();
  if (relation == kGwOwner) return w->owner;
  const std::vector<Hwnd>* list = &s.top_levels;
  if ((w->style & kWsChild) && w->parent) {
    WindowData* p = Find(w->parent);
    if (!p) return nullptr;
    list = &p->children;
  }
  auto it = std::find(list->begin(), list->end(), hwnd);
  if (it == list->end()) return nullptr;
  switch (relation) {
    case kGwHwndFirst:
      return list->front();
    case kGwHwndLast:
      return list->back();
    case kGwHwndNext:
      return std::next(it) == list->end() ? nullptr : *std::next(it);
    case kGwHwndPrev:
      return it == list->begin() ? nullptr : *std::prev(it);
    default:
      return nullptr;
  }
}

Hwnd GetTopLevel(Hwnd hwnd) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = FindTop(Find(hwnd));
  return w ? w->hwnd : nullptr;
}

// Matches at any depth. A window is not its own child, and the walk ends at the top-level window,
// so being owned doesn't count.
bool IsChild(Hwnd parent, Hwnd hwnd) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  while (w && (w->style & kWsChild)) {
    if (w->parent == parent) return true;
    w = Find(w->parent);
  }
  return false;
}

// Searches direct children only, from the top down; with duplicate ids the topmost child wins.
Hwnd GetDlgItem(Hwnd parent, int id) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* p = Find(parent);
  if (!p) return nullptr;
  for (Hwnd c : p->children)
    if (WindowData* w = Find(c); w && w->ctl_id == id) return c;
  return nullptr;
}

int GetDlgCtrlId(Hwnd hwnd) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  return w && (w->style & kWsChild) ? static_cast<int>(w->ctl_id) : 0;
}

std::u16string GetClassName(Hwnd hwnd) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  return w ? w->cls->name : std::u16string();
}

// Zero also serves as the sign that the handle is not a window of this process; GetWindowText and
// SetForegroundWindow rely on that.
uint32_t GetWindowThreadId(Hwnd hwnd) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  return w ? w->tid : 0;
}

// Zero is returned for an unknown window or index as well as for a stored zero, so it can't be
// used to detect errors.
intptr_t GetWindowLong(Hwnd hwnd, int index) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  if (!w) return 0;
  switch (index) {
    case kGwlStyle:
      return static_cast<intptr_t>(w->style);
    case kGwlExStyle:
      return w->ex_style;
    case kGwlId:
      return w->ctl_id;
    case kGwlUserData:
      return w->user_data;
    default:
      return 0;
  }
}

intptr_t SetWindowLong(Hwnd hwnd, int index, intptr_t value) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  if (!w) return 0;
  intptr_t old = 0;
  switch (index) {
    case kGwlStyle: {
      old = w->style;
      // These two bits can't be changed from here. kWsChild decides which list holds the window,
      // and kWsVisible belongs to ShowWindow, which also repaints and notifies. Passing a style
      // without kWsVisible to a shown window thus leaves it shown.
      const uint32_t keep = w->style & (kWsChild | kWsVisible);
      w->style = (static_cast<uint32_t>(value) & ~(kWsChild | kWsVisible)) | keep;
      w->nc_dirty = true;
      Kick(*w->queue);
      break;
    }
    case kGwlExStyle:
      old = w->ex_style;
      w->ex_style = static_cast<uint32_t>(value);
      w->nc_dirty = true;
      break;
    case kGwlId:
      old = w->ctl_id;
      w->ctl_id = value;
      break;
    case kGwlUserData:
      old = w->user_data;
      w->user_data = value;
      break;
    default:
      break;
  }
  return old;
}

// Sent as a message so that a control's own procedure can react to new text. The copy supplies the
// closing zero that a string_view may lack.
bool SetWindowText(Hwnd hwnd, std::u16string_view text) {
  std::u16string copy(text);
  return SendMessage(hwnd, kWmSetText, 0, reinterpret_cast<LParam>(copy.c_str())) != 0;
}

std::u16string GetWindowText(Hwnd hwnd) {
  if (!GetWindowThreadId(hwnd)) {
    // Another process's window: its title as the registry has it.
    std::u16string title;
    ForeignState(hwnd, nullptr, nullptr, nullptr, &title);
    return title;
  }
  // Asks for the length first, then for the text. A length of 5 makes a buffer of 6, since the
  // count passed on includes the closing zero. A negative answer is taken as 0.
  size_t n = static_cast<size_t>(std::max<LResult>(0, SendMessage(hwnd, kWmGetTextLength, 0, 0)));
  std::u16string out(n + 1, u'\0');
  LResult got = SendMessage(hwnd, kWmGetText, n + 1, reinterpret_cast<LParam>(out.data()));
  // The text may change between the two messages, and a procedure may return an odd count, so the
  // result is held between 0 and n.
  out.resize(static_cast<size_t>(std::clamp<LResult>(got, 0, static_cast<LResult>(n))));
  return out;
}

// ---------------------------------------------------------------------------
// Geometry

bool GetWindowRect(Hwnd hwnd, Rect* out) {
  {
    std::lock_guard<std::mutex> lock(S().mu);
    WindowData* w = Find(hwnd);
    if (w) {
      if (w->style & kWsChild) {
        // A child's own rectangle is relative to its parent, so its screen position is found
        // through the surface and the top-level window's place on the screen.
        Point o = SurfaceOriginOf(*w, false);
        WindowData* top = FindTop(w);
        o.x += top->rect.left;
        o.y += top->rect.top;
        *out = Rect{o.x, o.y, o.x + w->rect.width(), o.y + w->rect.height()};
      } else {
        *out = w->rect;
      }
      return true;
    }
  }
  return false;
}

bool GetClientRect(Hwnd hwnd, Rect* out) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  if (!w) return false;
  *out = ClientRectOf(*w);
  return true;
}

// A captioned window without a thick frame at (100,50) has its client origin at (103,71), so
// client point (0,0) becomes (103,71). ScreenToClient subtracts the same origin.
bool ClientToScreen(Hwnd hwnd, Point* p) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  if (!w) return false;
  Point o = ScreenOriginOfClient(*w);
  p->x += o.x;
  p->y += o.y;
  return true;
}

bool ScreenToClient(Hwnd hwnd, Point* p) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  if (!w) return false;
  Point o = ScreenOriginOfClient(*w);
  p->x -= o.x;
  p->y -= o.y;
  return true;
}

// The inverse of ClientRectOf. With a caption and no thick frame, a client of (0,0,200,100) gives
// (-3,-21,203,103), which is 206 by 124. The negative corner is expected; callers mostly need the
// size.
Rect AdjustWindowRect(const Rect& client, uint32_t style, uint32_t ex_style) {
  Rect in = NcInsets(style, ex_style);
  return Rect{client.left - in.left, client.top - in.top, client.right + in.right,
              client.bottom + in.bottom};
}

// Updates rectangle and z-order under the lock, marks what must be repainted, then reports the
// results. Position is in screen coordinates for a top-level window and in the parent's client
// coordinates for a child.
bool SetWindowPos(Hwnd hwnd, Hwnd insert_after, int32_t x, int32_t y, int32_t w, int32_t h,
                  uint32_t flags) {
  UiState& s = S();
  bool moved = false, sized = false, child = false, was_visible = false;
  Rect old_rect, new_rect, client;
  Point client_origin;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    WindowData* d = Find(hwnd);
    if (!d) return false;
    child = (d->style & kWsChild) != 0;
    old_rect = d->rect;
    new_rect = old_rect;
    // Position first, keeping the old size; the size step below then measures from the new corner.
    // With both flags set the rectangle stays unchanged.
    if (!(flags & kSwpNoMove)) new_rect = Rect{x, y, x + old_rect.width(), y + old_rect.height()};
    if (!(flags & kSwpNoSize))
      new_rect.right = new_rect.left + std::max(0, w),
      new_rect.bottom = new_rect.top + std::max(0, h);
    // Messages and repaints depend on a real difference, so setting the same rectangle again sends
    // neither kWmMove nor kWmSize.
    moved = new_rect.left != old_rect.left || new_rect.top != old_rect.top;
    sized = new_rect.width() != old_rect.width() || new_rect.height() != old_rect.height();
    was_visible = VisibleChain(*d);
    d->rect = new_rect;
    if (!(flags & kSwpNoZOrder)) {
      if (!child) {
        // A top-level window heeds only the special values here; an ordinary handle in
        // insert_after simply raises it within its band. The topmost bit must be set before
        // RaiseLocked, which reads it.
        if (insert_after == kHwndTopmost) d->ex_style |= kWsExTopmost;
        if (insert_after == kHwndNoTopmost) d->ex_style &= ~kWsExTopmost;
        if (insert_after == kHwndBottom) {
          std::erase(s.top_levels, hwnd);
          s.top_levels.push_back(hwnd);
        } else {
          RaiseLocked(*d);
        }
      } else if (WindowData* p = Find(d->parent)) {
        std::erase(p->children, hwnd);
        if (insert_after == kHwndBottom) {
          p->children.push_back(hwnd);
        } else if (insert_after == kHwndTop || insert_after == kHwndTopmost ||
                   insert_after == kHwndNoTopmost) {
          p->children.insert(p->children.begin(), hwnd);
        } else {
          // The child goes directly below insert_after: moving C after A in [A, B, C] gives [A, C,
          // B]. If that handle isn't a sibling, the child goes to the bottom.
          auto it = std::find(p->children.begin(), p->children.end(), insert_after);
          p->children.insert(it == p->children.end() ? it : std::next(it), hwnd);
        }
      }
    }
    // The surface is fitted to the new size before the whole window is marked for repainting
    // further down.
    if (!child && sized) EnsureSurfaceLocked(*d);
    if (!child && moved) UpdateTopLevelRecord(*d);
    client = ClientRectOf(*d);
    client_origin = ScreenOriginOfClient(*d);
    if (child && was_visible && !(flags & kSwpNoRedraw) && (moved || sized)) {
      if (WindowData* p = Find(d->parent)) {
        // Both places need repainting: the old one shows the parent again, and the new one shows
        // the child.
        InvalidateLocked(*p, old_rect, true, true);
        InvalidateLocked(*p, new_rect, true, true);
      }
    }
    if (!child && sized) InvalidateAllLocked(*d);
    ++s.display_generation;
  }
  if (moved) SendMessage(hwnd, kWmMove, 0, MakeLParam(new_rect.left, new_rect.top));
  if (sized) SendMessage(hwnd, kWmSize, kSizeRestored, MakeLParam(client.right, client.bottom));
  (void)client_origin;
  if (flags & kSwpShowWindow) ShowWindow(hwnd, (flags & kSwpNoActivate) ? kSwShowNa : kSwShow);
  if (flags & kSwpHideWindow) ShowWindow(hwnd, kSwHide);
  return true;
}

// Without repaint, kSwpNoRedraw is passed on; SetWindowPos heeds it for child windows, while a
// resized top-level window is still invalidated.
bool MoveWindow(Hwnd hwnd, int32_t x, int32_t y, int32_t w, int32_t h, bool repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, w, h,
                      kSwpNoZOrder | kSwpNoActivate | (repaint ? 0 : kSwpNoRedraw));
}

// Centres over the given window, else over the parent or owner, else on the screen. A 200 by 100
// window without either lands at (412,334).
bool CenterWindow(Hwnd hwnd, Hwnd over) {
  Rect me;
  if (!GetWindowRect(hwnd, &me)) return false;
  if (!over) over = GetParent(hwnd);
  Rect area{0, 0, GetSystemMetrics(kSmCxScreen), GetSystemMetrics(kSmCyScreen)};
  Rect base = area;
  // If this fails, base keeps the screen rectangle it started with.
  if (over) GetWindowRect(over, &base);
  int32_t x = base.left + (base.width() - me.width()) / 2;
  int32_t y = base.top + (base.height() - me.height()) / 2;
  // Keeps the window on the screen. std::clamp needs its upper bound not below the lower one,
  // which the inner max ensures: for a width of 1100 the bound is max(0, -76) = 0, so the window
  // starts at the left edge.
  x = std::clamp(x, area.left, std::max(area.left, area.right - me.width()));
  y = std::clamp(y, area.top, std::max(area.top, area.bottom - me.height()));
  Point p{x, y};
  Hwnd parent = nullptr;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    WindowData* w = Find(hwnd);
    if (w && (w->style & kWsChild)) parent = w->parent;
  }
  // SetWindowPos takes a child's position in the parent's client coordinates, while the sums above
  // were done on the screen.
  if (parent) ScreenToClient(parent, &p);
  return SetWindowPos(hwnd, nullptr, p.x, p.y, 0, 0, kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
}

// ---------------------------------------------------------------------------
// Visibility and enabling

bool ShowWindow(Hwnd hwnd, int command) {
  // Changes visibility and the minimized state under the lock, then sends the messages and settles
  // activation. For a window of the calling thread the result is whether it was visible before.
  UiState& s = S();
  bool was_visible = false, child = false, now_visible = false;
  bool minimized = false, restored = false;
  Hwnd parent = nullptr;
  Rect area, client;
  {
    Lock lock(s.mu);
    WindowData* w = Find(hwnd);
    if (!w) {
      lock.unlock();
      return ForeignShow(hwnd, command);
    }
    if (w->tid != CurrentTid()) {
      // The lock must be released before sending, because the other thread needs it to handle the
      // request. There DefWindowProc calls ShowWindow again, and this time the thread matches.
      lock.unlock();
      return SendMessage(hwnd, kWmShowRequest, static_cast<WParam>(command), 0) != 0;
    }
    was_visible = (w->style & kWsVisible) != 0;
    child = (w->style & kWsChild) != 0;
    parent = w->parent;
    area = w->rect;
    switch (command) {
      case kSwHide:
        w->style &= ~kWsVisible;
        break;
      case kSwMinimize:
      case kSwShowMinimized:
        w->style |= kWsVisible;
        // Set only on the change to minimized, so minimizing twice sends one kWmSize. Children
        // never become iconic; for them the command just shows the window.
        minimized = !w->iconic && !child;
        if (!child) w->iconic = true;
        break;
      case kSwRestore:
      case kSwShowNormal:
        w->style |= kWsVisible;
        restored = w->iconic;
        w->iconic = false;
        break;
      default:
        // Shows the window but leaves a minimized one minimized; only the restore commands clear
        // that state.
        w->style |= kWsVisible;
        break;
    }
    now_visible = (w->style & kWsVisible) != 0;
    client = ClientRectOf(*w);
    // A window that comes into view or back from being minimized is repainted in full; showing one
    // already in view costs nothing here.
    if (now_visible && (!was_visible || restored)) InvalidateAllLocked(*w);
    if (child && was_visible && !now_visible)
      if (WindowData* p = Find(parent)) InvalidateLocked(*p, area, true, true);
    if (!child) UpdateTopLevelRecord(*w);
    ++s.display_generation;
  }
  if (was_visible != now_visible) SendMessage(hwnd, kWmShowWindow, now_visible ? 1 : 0, 0);
  if (minimized) {
    SendMessage(hwnd, kWmSize, kSizeMinimized, 0);
    // The window is already marked iconic, so NextActiveLocked can't choose a minimized window as
    // successor.
    DeactivateIfActive(hwnd);
  }
  if (restored) SendMessage(hwnd, kWmSize, kSizeRestored, MakeLParam(client.right, client.bottom));
  if (!child) {
    if (!now_visible) {
      DeactivateIfActive(hwnd);
    } else if (!minimized && command != kSwShowNa && command != kSwMinimize &&
               command != kSwShowMinimized) {
      SetActiveWindow(hwnd);
    }
  }
  return was_visible;
}

// Each ancestor up to the top-level window must have the visible bit. A minimized window still
// counts as visible, which sets this apart from VisibleChain.
bool IsWindowVisible(Hwnd hwnd) {
  {
    std::lock_guard<std::mutex> lock(S().mu);
    if (WindowData* w = Find(hwnd)) {
      const WindowData* p = w;
      while (p) {
        if (!(p->style & kWsVisible)) return false;
        if (!(p->style & kWsChild)) return true;
        p = Find(p->parent);
      }
      return false;
    }
  }
  bool visible = false;
  return ForeignState(hwnd, &visible, nullptr, nullptr) && visible;
}

bool IsIconic(Hwnd hwnd) {
  {
    std::lock_guard<std::mutex> lock(S().mu);
    if (WindowData* w = Find(hwnd)) return w->iconic;
  }
  bool iconic = false;
  return ForeignState(hwnd, nullptr, &iconic, nullptr) && iconic;
}

// Returns whether the window was disabled before, not whether the call worked; an unknown window
// gives false too.
bool EnableWindow(Hwnd hwnd, bool enable) {
  UiState& s = S();
  bool was_disabled = false;
  bool lose_focus = false, lose_capture = false;
  {
    Lock lock(s.mu);
    WindowData* w = Find(hwnd);
    if (!w) return false;
    was_disabled = (w->style & kWsDisabled) != 0;
    // Asking for the state the window already has ends here, so kWmEnable is sent only on a
    // change.
    if (was_disabled == !enable) return was_disabled;
    if (w->tid != CurrentTid()) {
      // Focus and capture belong to the window's thread: it changes them.
      lock.unlock();
      SendMessage(hwnd, kWmEnableRequest, enable ? 1 : 0, 0);
      return was_disabled;
    }
    if (enable) {
      w->style &= ~kWsDisabled;
    } else {
      w->style |= kWsDisabled;
      // Climbs from the focused window to see whether it is this window or lies inside it. The
      // walk stops at the top-level window, so disabling an owner doesn't take the focus from a
      // window it owns. The capture is checked in the same way.
      for (WindowData* f = Find(w->queue->focus); f; f = f->parent ? Find(f->parent) : nullptr) {
        if (f == w) lose_focus = true;
        if (!(f->style & kWsChild)) break;
      }
      for (WindowData* c = Find(s.input.capture); c; c = c->parent ? Find(c->parent) : nullptr) {
        if (c == w) lose_capture = true;
        if (!(c->style & kWsChild)) break;
      }
    }
  }
  if (!enable) {
    // The disabled bit is already set when the handler gets this. Any capture and focus still
    // inside are given up before kWmEnable reports the change.
    SendMessage(hwnd, kWmCancelMode, 0, 0);
    if (lose_capture) ReleaseCapture();
    if (lose_focus) SetFocus(nullptr);
  }
  SendMessage(hwnd, kWmEnable, enable ? 1 : 0, 0);
  return was_disabled;
}

// Looks at the window's own bit only; a control in a disabled parent still counts as enabled.
bool IsWindowEnabled(Hwnd hwnd) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  return w && !(w->style & kWsDisabled);
}

// ---------------------------------------------------------------------------
// Focus and activation

Hwnd SetFocus(Hwnd hwnd) {
  UiState& s = S();
  Hwnd old = nullptr;
  Hwnd top = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    ThreadQueue& q = CurrentQueue();
    old = q.focus;
    if (hwnd) {
      WindowData* w = Find(hwnd);
      // A window of another thread or a disabled one is refused and the focus stays where it was.
      // Null then looks the same as having had no focus before.
      if (!w || w->tid != q.tid || (w->style & kWsDisabled)) return nullptr;
      WindowData* t = FindTop(w);
      if (t && q.active != t->hwnd) top = t->hwnd;
    }
  }
  if (top) {
    SetActiveWindow(top);
    std::lock_guard<std::mutex> lock(s.mu);
    // Activation sends kWmActivate, whose default handler may set the focus itself. Focusing an
    // edit in an inactive dialog first gives the focus to the dialog; reading it again makes the
    // dialog, and not the earlier window, get kWmKillFocus.
    old = CurrentQueue().focus;
  }
  if (old == hwnd) return old;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    // Stored before the messages, so handlers that call GetFocus see the new window.
    CurrentQueue().focus = hwnd;
  }
  if (old) SendMessage(old, kWmKillFocus, reinterpret_cast<WParam>(hwnd), 0);
  if (hwnd) SendMessage(hwnd, kWmSetFocus, reinterpret_cast<WParam>(old), 0);
  return old;
}

Hwnd GetFocus() {
  std::lock_guard<std::mutex> lock(S().mu);
  return CurrentQueue().focus;
}

// Raises the window and makes it the foreground one even if it is already active; only the
// messages are left out then. Null means either a refusal or no earlier active window, so callers
// who care must check GetActiveWindow.
Hwnd SetActiveWindow(Hwnd hwnd) {
  UiState& s = S();
  Hwnd old = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    WindowData* w = Find(hwnd);
    if (!w || (w->style & kWsChild) || w->tid != CurrentTid()) return nullptr;
    ThreadQueue& q = CurrentQueue();
    old = q.active;
    RaiseLocked(*w);
    s.foreground = hwnd;
    UpdateTopLevelRecord(*w);
    ++s.display_generation;
    if (old == hwnd) return old;
    // Set before kWmActivate is sent. The default handler calls SetFocus, which finds its
    // top-level window active already and so doesn't call back here.
    q.active = hwnd;
  }
  if (old) SendMessage(old, kWmActivate, kWaInactive, reinterpret_cast<LParam>(hwnd));
  SendMessage(hwnd, kWmActivate, kWaActive, reinterpret_cast<LParam>(old));
  return old;
}

Hwnd GetActiveWindow() {
  std::lock_guard<std::mutex> lock(S().mu);
  return CurrentQueue().active;
}

bool SetForegroundWindow(Hwnd hwnd) {
  uint32_t tid = GetWindowThreadId(hwnd);
  if (!tid) return false;
  // The second test settles the case where null only means that no window was active before.
  if (tid == CurrentTid()) return SetActiveWindow(hwnd) != nullptr || GetActiveWindow() == hwnd;
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  if (!w) return false;
  // For a window of another thread only the z-order and the foreground mark change; that thread's
  // active window is left as it is.
  RaiseLocked(*w);
  S().foreground = hwnd;
  return true;
}

Hwnd GetForegroundWindow() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().foreground;
}

// Moves through the dialog's direct children that are tab stops, visible and enabled, and wraps at
// both ends. Null means the dialog is unknown or has no such child.
Hwnd GetNextDlgTabItem(Hwnd dialog, Hwnd from, bool previous) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* d = Find(dialog);
  if (!d) return nullptr;
  std::vector<Hwnd> stops;
  for (Hwnd c : d->children) {
    WindowData* w = Find(c);
    if (w && (w->style & kWsTabStop) && (w->style & kWsVisible) && !(w->style & kWsDisabled))
      stops.push_back(c);
  }
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), from);
  if (it == stops.end()) {
    // A control that is no tab stop (a button just disabled): the stops
    // after it (or before it) in the dialog's order.
    auto at = std::find(d->children.begin(), d->children.end(), from);
    if (at != d->children.end()) {
      const size_t n = d->children.size();
      const size_t k = static_cast<size_t>(at - d->children.begin());
      // With children [A, X, B] and X just disabled, k is 1: forward reaches index 2, B, and
      // backward (1 + 3 - 1) % 3 = 0, A. Starting at step 1 leaves out X itself.
      for (size_t step = 1; step < n; ++step) {
        Hwnd c = d->children[previous ? (k + n - step) % n : (k + step) % n];
        if (std::find(stops.begin(), stops.end(), c) != stops.end()) return c;
      }
    }
    // The start is no child of this dialog, or null: begin at the near end for the direction
    // asked.
    return previous ? stops.back() : stops.front();
  }
  size_t i = static_cast<size_t>(it - stops.begin());
  size_t n = stops.size();
  // Adding n before subtracting keeps the unsigned index from wrapping: back from 0 of 3 gives 2.
  // A lone stop returns itself.
  return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}

// ---------------------------------------------------------------------------
// Menus

HMenu GetSystemMenu(Hwnd hwnd, bool revert) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  if (!w || !(w->style & kWsSysMenu)) return nullptr;
  // The menu is built on first use and belongs to the window. Its handle is the address of the
  // MenuData, so reverting replaces the object, drops appended items and makes an earlier handle
  // useless.
  if (!w->system_menu || revert) {
    w->system_menu = std::make_unique<MenuData>();
    w->system_menu->items = {{kMfString, kScRestore, u"&Restore"},
                             {kMfString, kScMove, u"&Move"},
                             {kMfString, kScMinimize, u"Mi&nimize"},
                             {kMfSeparator, 0, u""},
                             {kMfString, kScClose, u"&Close"}};
  }
  return reinterpret_cast<HMenu>(w->system_menu.get());
}

// Finds the menu by comparing handles with the live windows' menus and never follows the handle
// itself, so one whose window is gone just fails. The test for null matters because windows
// without a menu hold a null pointer, which would match.
bool AppendMenu(HMenu menu, uint32_t flags, uintptr_t id, std::u16string_view text) {
  std::lock_guard<std::mutex> lock(S().mu);
  for (auto& [key, w] : S().windows)
    if (reinterpret_cast<HMenu>(w->system_menu.get()) == menu && menu) {
      w->system_menu->items.push_back(MenuItem{flags, id, std::u16string(text)});
      return true;
    }
  return false;
}

// Returns a copy, so the caller can read the items after the lock is released.
std::vector<MenuItem> GetMenuItems(HMenu menu) {
  std::lock_guard<std::mutex> lock(S().mu);
  for (auto& [key, w] : S().windows)
    if (reinterpret_cast<HMenu>(w->system_menu.get()) == menu && menu) return w->system_menu->items;
  return {};
}

// ---------------------------------------------------------------------------
// The default procedure

namespace {

// Drags a window by its caption in a message loop of its own, until the button goes up or the
// capture is lost. A negative key state means the button is down; if it is already up, there is
// nothing to drag.
void MoveLoop(Hwnd hwnd) {
  if (GetKeyState(kVkLButton) >= 0) return;
  Rect start;
  Point origin;
  if (!GetWindowRect(hwnd, &start) || !GetCursorPos(&origin)) return;
  Hwnd parent = GetParent(hwnd);
  const bool child = (GetWindowLong(hwnd, kGwlStyle) & kWsChild) != 0;
  SetCapture(hwnd);
  Msg m;
  // Destroying the window clears its capture, so the loop also ends when a handler does that
  // during the drag.
  while (GetCapture() == hwnd) {
    if (!GetMessage(&m)) {
      // The quit message was taken by this inner loop, so it is posted again with its exit code
      // for the outer one.
      PostQuitMessage(static_cast<int>(m.wparam));
      break;
    }
    if (m.message == kWmMouseMove) {
      // Measured from the start of the drag and not from the last step, so errors can't add up.
      // With start.left 100, a press at 150 and the pointer now at 170, the window goes to 120.
      Point p{start.left + m.pt.x - origin.x, start.top + m.pt.y - origin.y};
      if (child) ScreenToClient(parent, &p);
      SetWindowPos(hwnd, nullptr, p.x, p.y, 0, 0, kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
    } else if (m.message == kWmLButtonUp) {
      break;
    } else {
      TranslateMessage(m);
      DispatchMessage(m);
    }
  }
  // Something else may hold the capture by now, and then it must be left alone.
  if (GetCapture() == hwnd) ReleaseCapture();
}

}  // namespace

// Answers messages the window's own procedure passes on. Cases that only touch the record hold the
// mutex; those that call window functions must not, as these lock it themselves. Unlisted messages
// return 0.
LResult DefWindowProc(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  UiState& s = S();
  switch (msg) {
    case kWmNcCreate:
      // Nonzero lets CreateWindowEx go on; zero would cancel the window.
      return 1;
    case kWmClose:
      DestroyWindow(hwnd);
      return 0;
    case kWmPaint: {
      // Nothing is drawn, but the update area still has to go through BeginPaint and EndPaint, as
      // in Win32, or the paint request would stay open.
      PaintStruct ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, ps);
      return 0;
    }
    case kWmEraseBkgnd: {
      int bg = -1;
      Rect client;
      {
        std::lock_guard<std::mutex> lock(s.mu);
        WindowData* w = Find(hwnd);
        if (!w) return 0;
        bg = w->cls->background;
        client = ClientRectOf(*w);
      }
      // Zero tells the caller that the background was not erased.
      if (bg < 0) return 0;
      FillRect(reinterpret_cast<Hdc>(wp), client, GetSysColorBrush(bg));
      return 1;
    }
    case kWmSetText: {
      std::lock_guard<std::mutex> lock(s.mu);
      WindowData* w = Find(hwnd);
      if (!w) return 0;
      // A null pointer empties the text. Only a top-level window then refreshes its record and
      // marks its frame for redrawing.
      w->text = lp ? std::u16string(reinterpret_cast<const char16_t*>(lp)) : std::u16string();
      if (!(w->style & kWsChild)) {
        UpdateTopLevelRecord(*w);
        w->nc_dirty = true;
        Kick(*w->queue);
      }
      return 1;
    }
    case kWmGetText: {
      std::lock_guard<std::mutex> lock(s.mu);
      WindowData* w = Find(hwnd);
      auto* out = reinterpret_cast<char16_t*>(lp);
      // The zero size is caught first because wp - 1 would wrap to a huge number.
      if (!w || !out || wp == 0) return 0;
      // wp counts the closing zero: "Hello" with wp 4 copies "Hel" plus the zero and returns 3.
      size_t n = std::min<size_t>(w->text.size(), wp - 1);
      std::copy_n(w->text.data(), n, out);
      out[n] = u'\0';
      return static_cast<LResult>(n);
    }
    case kWmGetTextLength: {
      std::lock_guard<std::mutex> lock(s.mu);
      WindowData* w = Find(hwnd);
      return w ? static_cast<LResult>(w->text.size()) : 0;
    }
    case kWmSetFont: {
      {
        std::lock_guard<std::mutex> lock(s.mu);
        if (WindowData* w = Find(hwnd)) w->font = reinterpret_cast<HFont>(wp);
      }
      // lp is the redraw flag. The lock has been dropped by this point because InvalidateRect is
      // called as a public function.
      if (lp) InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case kWmGetFont: {
      std::lock_guard<std::mutex> lock(s.mu);
      WindowData* w = Find(hwnd);
      return w ? reinterpret_cast<LResult>(w->font) : 0;
    }
    case kWmSetIcon: {
      std::lock_guard<std::mutex> lock(s.mu);
      WindowData* w = Find(hwnd);
      if (!w) return 0;
      // Any value other than kIconBig means the small icon. The previous handle goes back to the
      // caller, and neither icon is deleted here.
      HIcon& slot = wp == kIconBig ? w->icon_big : w->icon_small;
      HIcon old = slot;
      slot = reinterpret_cast<HIcon>(lp);
      return reinterpret_cast<LResult>(old);
    }
    case kWmSysCommand:
      // In Win32 the low four bits of a system command are reserved for the system, so they are
      // masked off before comparing: 0xF012 becomes 0xF010.
      switch (wp & 0xFFF0) {
        case kScMinimize:
          ShowWindow(hwnd, kSwMinimize);
          break;
        case kScRestore:
          ShowWindow(hwnd, kSwRestore);
          break;
        case kScClose:
          // Sent as a message and not done by DestroyWindow, so the window can ask the user or
          // refuse.
          SendMessage(hwnd, kWmClose, 0, 0);
          break;
        default:
          break;
      }
      return 0;
    case kWmNcLButtonDown:
      // wp holds the hit-test code. The call returns only once the drag is over.
      if (static_cast<int32_t>(wp) == kHtCaption) MoveLoop(hwnd);
      return 0;
    case kWmActivate:
      if (LoWord(wp) != kWaInactive && !IsIconic(hwnd)) {
        Hwnd focus = GetFocus();
        // Focus already inside the window is kept, so a handler that placed it on a control isn't
        // overruled.
        if (focus != hwnd && !IsChild(hwnd, focus)) SetFocus(hwnd);
      }
      return 0;
    case kWmCtlColorEdit:
    case kWmCtlColorListBox: {
      Hdc dc = reinterpret_cast<Hdc>(wp);
      // The colours are set on the control's context, and the brush returned is the one to fill
      // its background with; it matches the text background set here.
      SetTextColor(dc, GetSysColor(kColorWindowText));
      SetBkColor(dc, GetSysColor(kColorWindow));
      return reinterpret_cast<LResult>(GetSysColorBrush(kColorWindow));
    }
    case kWmCtlColorBtn:
    case kWmCtlColorDlg:
    case kWmCtlColorStatic: {
      Hdc dc = reinterpret_cast<Hdc>(wp);
      SetTextColor(dc, GetSysColor(kColorWindowText));
      SetBkColor(dc, GetSysColor(kColorBtnFace));
      return reinterpret_cast<LResult>(GetSysColorBrush(kColorBtnFace));
    }
    case kWmShowRequest:
      // This runs on the window's own thread, so ShowWindow does the work now and doesn't send the
      // request again. kWmEnableRequest works the same way.
      ShowWindow(hwnd, static_cast<int>(wp));
      return 1;
    case kWmActivateRequest:
      SetActiveWindow(hwnd);
      return 0;
    case kWmEnableRequest:
      EnableWindow(hwnd, wp != 0);
      return 0;
    case kWmQueryDragIcon: {
      std::lock_guard<std::mutex> lock(s.mu);
      WindowData* w = Find(hwnd);
      return w ? reinterpret_cast<LResult>(w->icon_big) : 0;
    }
    default:
      return 0;
  }
}

}  // namespace platform::ui
