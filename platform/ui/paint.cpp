// The paint cycle: window bitmaps, update regions, paint contexts, the
// non-client frame, icons and the draw helpers of the controls.
#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {
namespace detail {
namespace {

// An empty operand is passed over, since its zeros would otherwise stretch the result to the
// origin: {10,10,20,20} with an empty rectangle stays as it is.
Rect Union(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// Without overlap the result is all zeros, not an inverted rectangle: {0,0,10,10} and {20,0,30,10}
// would give left 20 and right 10.
Rect Cut(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  return r.empty() ? Rect{} : r;
}

Rect Offset(const Rect& r, int32_t dx, int32_t dy) {
  return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// A context on a window's bitmap with its origin at the window (or client)
// origin, clipped to what is visible of it and to `limit` (same
// coordinates) when given.
Hdc MakeDcLocked(WindowData& w, bool client, const Rect* limit) {
  // Child windows have no bitmap of their own; they draw on a part of their top-level window's
  // bitmap.
  WindowData* top = FindTop(&w);
  if (!top) return nullptr;
  EnsureSurfaceLocked(*top);
  Hdc dc = CreateSurfaceDC(top->surface);
  if (!dc) return nullptr;
  Point o = SurfaceOriginOf(w, client);
  // Shifts drawing so that (0,0) lands on the window or client origin within the shared bitmap.
  SetViewportOrgEx(dc, o.x, o.y, nullptr);
  Rect clip = SurfaceClipOf(w, client);
  // The clip is in bitmap coordinates, so the limit is moved there first: with origin (3,22),
  // {0,0,10,10} becomes {3,22,13,32}.
  if (limit) clip = Cut(clip, Offset(*limit, o.x, o.y));
  HRgn rgn = CreateRectRgn(clip.left, clip.top, clip.right, clip.bottom);
  SelectClipRgn(dc, rgn);
  DeleteObject(rgn);
  // Remembers which window the context belongs to, so ReleaseDC can mark the right bitmap as
  // changed.
  S().dcs[dc] = w.hwnd;
  return dc;
}

bool PaintableLocked(const WindowData& w) {
  return VisibleChain(w);
}

// Searches a window before its children and the last child first. A window with only its frame
// outstanding is drawn on the spot and not reported, as it needs no paint message.
bool FindPaint(WindowData& w, Hwnd* out) {
  if (!PaintableLocked(w)) return false;
  // When client content is due as well, the frame is left for BeginPaint to draw.
  if (w.nc_dirty && w.update.empty()) {
    DrawNonClientLocked(w);
    w.nc_dirty = false;
  }
  if (!w.update.empty()) {
    *out = w.hwnd;
    return true;
  }
  for (auto it = w.children.rbegin(); it != w.children.rend(); ++it)
    if (WindowData* c = Find(*it); c && FindPaint(*c, out)) return true;
  return false;
}

}  // namespace

// Keeps the bitmap while its size fits and otherwise replaces it, which loses the old content.
// Sizes are raised to at least 1, so an empty window still gets a bitmap.
void EnsureSurfaceLocked(WindowData& top) {
  const int32_t w = std::max(1, top.rect.width());
  const int32_t h = std::max(1, top.rect.height());
  if (top.surface) {
    BitmapDesc d;
    if (GetBitmapDesc(top.surface, d) && d.width == w && d.height == h) return;
    DeleteObject(top.surface);
    top.surface = nullptr;
  }
  BitmapInfo info;
  info.header.width = w;
  // A negative height asks for a top-down bitmap, with row 0 at the top.
  info.header.height = -h;
  info.header.bit_count = 32;
  top.surface = CreateDIBSection(nullptr, &info, kDibRgbColors, nullptr, 0, 0);
  top.nc_dirty = true;
}

// The count goes to the top-level window even when a child was drawn, because the bitmap is
// shared. The caller holds the lock.
void BumpGenerationLocked(WindowData& w) {
  if (WindowData* top = FindTop(&w)) ++top->generation;
  ++S().display_generation;
}

// Takes a rectangle in client coordinates of w. The update area is one bounding rectangle, so two
// distant small changes also cover everything between them.
void InvalidateLocked(WindowData& w, const Rect& client_rect, bool erase, bool children) {
  Rect client = ClientRectOf(w);
  Rect r = Cut(client_rect, client);
  if (!r.empty()) {
    w.update = Union(w.update, r);
    w.erase = w.erase || erase;
    Kick(*w.queue);
  }
  // With kWsClipChildren set, the children keep their own update state and are not visited.
  if (!children || (w.style & kWsClipChildren)) return;
  for (Hwnd h : w.children) {
    WindowData* c = Find(h);
    if (!c || !(c->style & kWsVisible)) continue;
    // Moves the rectangle into the child's window coordinates; the recursion below also takes off
    // the frame. For a child at (50,40), {60,50,80,70} becomes {10,10,30,30}, and with insets of 2
    // {8,8,28,28}.
    Rect in_child = Offset(client_rect, -c->rect.left, -c->rect.top);
    if (Cut(in_child, Rect{0, 0, c->rect.width(), c->rect.height()}).empty()) continue;
    Rect insets = NcInsets(c->style, c->ex_style);
    if (insets.left || insets.top || insets.right || insets.bottom) c->nc_dirty = true;
    InvalidateLocked(*c, Offset(in_child, -insets.left, -insets.top), erase, true);
  }
}

void InvalidateAllLocked(WindowData& w) {
  w.nc_dirty = true;
  InvalidateLocked(w, ClientRectOf(w), true, true);
}

// Reports a window of this queue's thread that needs painting, searching from the end of the
// top-level list. Frames may be drawn during the search.
bool NextPaintLocked(ThreadQueue& q, Hwnd* out) {
  UiState& s = S();
  for (auto it = s.top_levels.rbegin(); it != s.top_levels.rend(); ++it) {
    WindowData* w = Find(*it);
    if (w && w->tid == q.tid && FindPaint(*w, out)) return true;
  }
  return false;
}

void FillSolid(Hdc dc, const Rect& r, ColorRef color) {
  HBrush b = CreateSolidBrush(color);
  FillRect(dc, r, b);
  DeleteObject(b);
}

// Draws one-pixel lines inside r. The second colour is drawn last and owns the top-right and
// bottom-left corners: for {0,0,10,10} the top line ends before x = 9, where the right line
// begins.
void Draw3dRect(Hdc dc, const Rect& r, ColorRef top_left, ColorRef bottom_right) {
  if (r.empty()) return;
  FillSolid(dc, Rect{r.left, r.top, r.right - 1, r.top + 1}, top_left);
  FillSolid(dc, Rect{r.left, r.top, r.left + 1, r.bottom - 1}, top_left);
  FillSolid(dc, Rect{r.right - 1, r.top, r.right, r.bottom}, bottom_right);
  FillSolid(dc, Rect{r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
}

// Two nested one-pixel rings, so the edge takes 2 pixels on each side.
void DrawSunkenEdge(Hdc dc, const Rect& r) {
  Draw3dRect(dc, r, GetSysColor(kColorBtnShadow), GetSysColor(kColorBtnHighlight));
  Draw3dRect(dc, Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1},
             GetSysColor(kColor3dDkShadow), GetSysColor(kColor3dLight));
}

void DrawRaisedEdge(Hdc dc, const Rect& r) {
  Draw3dRect(dc, r, GetSysColor(kColor3dLight), GetSysColor(kColor3dDkShadow));
  Draw3dRect(dc, Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1},
             GetSysColor(kColorBtnHighlight), GetSysColor(kColorBtnShadow));
}

// Works from the outside in, shrinking r after each layer: 2 pixels for the client edge, then 3
// for a dialog frame or 1 for a plain border, and the caption in what is left. The caller holds
// the lock.
void DrawNonClientLocked(WindowData& w) {
  Rect in = NcInsets(w.style, w.ex_style);
  if (!in.left && !in.top && !in.right && !in.bottom) return;
  Hdc dc = MakeDcLocked(w, false, nullptr);
  if (!dc) return;
  Rect r{0, 0, w.rect.width(), w.rect.height()};
  if (w.ex_style & kWsExClientEdge) {
    DrawSunkenEdge(dc, r);
    r = Rect{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
  }
  // kWsCaption is made of several bits that other frame styles share, so a plain non-zero test
  // would give a caption to windows with just one of them.
  const bool caption = (w.style & kWsCaption) == kWsCaption;
  if (caption || (w.style & kWsDlgFrame) || (w.ex_style & kWsExDlgModalFrame)) {
    DrawRaisedEdge(dc, r);
    Rect inner{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    FrameRect(dc, inner, GetSysColorBrush(kColorBtnFace));
    r = Rect{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
  } else if (w.style & kWsBorder) {
    FrameRect(dc, r, GetStockObject(kBlackBrush));
    r = Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  if (caption) {
    Rect bar{r.left, r.top, r.right, r.top + GetSystemMetrics(kSmCyCaption)};
    const bool active = w.queue && w.queue->active == w.hwnd;
    FillSolid(dc, bar, active ? Rgb(0, 84, 166) : Rgb(128, 128, 128));
    HGdiObj old = SelectObject(dc, GetStockObject(kDefaultGuiFont));
    SetBkMode(dc, kTransparent);
    SetTextColor(dc, Rgb(255, 255, 255));
    Rect text{bar.left + 4, bar.top, bar.right - 2, bar.bottom};
    DrawTextW(dc, w.text.c_str(), static_cast<int>(w.text.size()), &text,
              kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix | kDtEndEllipsis);
    SelectObject(dc, old);
  }
  // Undoes MakeDcLocked by hand. ReleaseDC would lock the mutex that the caller already holds.
  S().dcs.erase(dc);
  ReleaseScreenDC(dc);
  BumpGenerationLocked(w);
}

// The parent chooses the brush and may set colours on dc while it handles the message. A control
// without a parent falls back to DefWindowProc.
HBrush ControlColor(Hwnd control, Hdc dc, uint32_t msg) {
  Hwnd parent = GetParent(control);
  LResult r = parent ? SendMessage(parent, msg, reinterpret_cast<WParam>(dc),
                                   reinterpret_cast<LParam>(control))
                     : DefWindowProc(control, msg, reinterpret_cast<WParam>(dc),
                                     reinterpret_cast<LParam>(control));
  return reinterpret_cast<HBrush>(r);
}

HFont ControlFont(Hwnd control) {
  HFont f = reinterpret_cast<HFont>(SendMessage(control, kWmGetFont, 0, 0));
  return f ? f : GetStockObject(kDefaultGuiFont);
}

bool BrushIsHollow(HBrush brush) {
  return !brush || brush == GetStockObject(kHollowBrush);
}

// The control id goes into the low word and the code into the high word: id 100 with code 2 gives
// 0x00020064.
void NotifyParent(Hwnd control, uint32_t code) {
  Hwnd parent = GetParent(control);
  if (!parent) return;
  SendMessage(parent, kWmCommand, MakeWParam(static_cast<uint32_t>(GetDlgCtrlId(control)), code),
              reinterpret_cast<LParam>(control));
}

}  // namespace detail

using namespace detail;

bool InvalidateRect(Hwnd hwnd, const Rect* rect, bool erase) {
  std::lock_guard<std::mutex> lock(S().mu);
  if (!hwnd) {
    // A null handle marks all top-level windows of this process, always with erasing and with
    // their frames; rect and erase are not consulted.
    for (auto& [id, w] : S().windows)
      if (!(w->style & kWsChild)) InvalidateAllLocked(*w);
    return true;
  }
  WindowData* w = Find(hwnd);
  if (!w) return false;
  InvalidateLocked(*w, rect ? *rect : ClientRectOf(*w), erase, true);
  return true;
}

bool ValidateRect(Hwnd hwnd, const Rect* rect) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  if (!w) return false;
  ++w->paint_serial;
  // The update area is a single rectangle, so it is dropped whole or kept whole: validating
  // {0,0,50,100} leaves {0,0,100,100} unchanged.
  if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top &&
                rect->right >= w->update.right && rect->bottom >= w->update.bottom)) {
    w->update = Rect{};
    w->erase = false;
  }
  return true;
}

bool GetUpdateRect(Hwnd hwnd, Rect* out, bool) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  if (!w) return false;
  if (out) *out = w->update;
  return !w->update.empty();
}

bool UpdateWindow(Hwnd hwnd) {
  bool due = false;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    WindowData* w = Find(hwnd);
    if (!w) return false;
    // Client painting needs a message, whereas a frame on its own can be drawn here under the
    // lock.
    due = VisibleChain(*w) && !w->update.empty();
    if (!due && w->nc_dirty && VisibleChain(*w)) {
      DrawNonClientLocked(*w);
      w->nc_dirty = false;
    }
  }
  // Sent after the lock is released, because the handler's BeginPaint takes it again.
  if (due) DispatchMessage(Msg{hwnd, kWmPaint, 0, 0, 0, {}});
  return true;
}

bool RedrawWindow(Hwnd hwnd, const Rect* rect, uint32_t flags) {
  std::vector<Hwnd> order;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    WindowData* w = Find(hwnd);
    if (!w) return false;
    Rect r = rect ? *rect : ClientRectOf(*w);
    const bool children = !(flags & kRdwNoChildren);
    if (flags & kRdwFrame) w->nc_dirty = true;
    if (flags & kRdwInvalidate) InvalidateLocked(*w, r, (flags & kRdwErase) != 0, children);
    // Runs after the invalidation, so with both flags set this window ends up without an update
    // area. Its children are not validated.
    if (flags & kRdwValidate) {
      w->update = Rect{};
      w->erase = false;
    }
    // Collects handles, not pointers, because painting one window can destroy another;
    // UpdateWindow then returns false for the missing one. Parents are listed before their
    // children.
    if (flags & kRdwUpdateNow) {
      std::vector<WindowData*> stack{w};
      while (!stack.empty()) {
        WindowData* d = stack.back();
        stack.pop_back();
        order.push_back(d->hwnd);
        if (!children) break;
        for (Hwnd c : d->children)
          if (WindowData* cd = Find(c)) stack.push_back(cd);
      }
    }
  }
  for (Hwnd h : order) UpdateWindow(h);
  return true;
}

// Takes over the update area and clears it before any drawing, so whatever is invalidated during
// the paint counts for the next cycle.
Hdc BeginPaint(Hwnd hwnd, PaintStruct* ps) {
  Hdc dc = nullptr;
  bool erase = false;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    WindowData* w = Find(hwnd);
    if (!w) return nullptr;
    Rect update = w->update;
    erase = w->erase;
    w->update = Rect{};
    w->erase = false;
    ++w->paint_serial;
    if (w->nc_dirty) {
      DrawNonClientLocked(*w);
      w->nc_dirty = false;
    }
    // Drawing is clipped to the area just taken, so nothing outside it changes even if the handler
    // draws the whole client area.
    dc = MakeDcLocked(*w, true, &update);
    ps->paint = update;
  }
  ps->hdc = dc;
  ps->erase = false;
  // The erase message runs window code and so is sent outside the lock. A return of 0 sets
  // ps->erase, which tells the handler that the background is still to be filled.
  if (dc && erase)
    ps->erase = SendMessage(hwnd, kWmEraseBkgnd, reinterpret_cast<WParam>(dc), 0) == 0;
  return dc;
}

// BeginPaint has already cleared the update area, so only the context is left to give back.
bool EndPaint(Hwnd hwnd, const PaintStruct& ps) {
  return ReleaseDC(hwnd, ps.hdc);
}

Hdc GetDC(Hwnd hwnd) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  return w ? MakeDcLocked(*w, true, nullptr) : nullptr;
}

Hdc GetWindowDC(Hwnd hwnd) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  return w ? MakeDcLocked(*w, false, nullptr) : nullptr;
}

// The window argument is ignored, as the entry made by MakeDcLocked names the owner. Releasing is
// also what raises the generation, so drawing through a context goes uncounted until then.
bool ReleaseDC(Hwnd, Hdc dc) {
  UiState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.dcs.find(dc);
  if (it == s.dcs.end()) {
    // The window went while the context was out.
    return ReleaseScreenDC(dc);
  }
  if (WindowData* w = Find(it->second)) BumpGenerationLocked(*w);
  s.dcs.erase(it);
  return ReleaseScreenDC(dc);
}

// The window keeps ownership. A resize can delete this bitmap in EnsureSurfaceLocked, so the
// handle should not be stored. Null for child windows and until a first bitmap exists.
HBitmap WindowSurface(Hwnd top_level) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(top_level);
  return w && !(w->style & kWsChild) ? w->surface : nullptr;
}

uint64_t SurfaceGeneration(Hwnd top_level) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(top_level);
  return w ? w->generation : 0;
}

// Returns a new bitmap that the caller must delete. It shows the window with its frame as last
// drawn; no paint is triggered.
HBitmap CopyWindowBitmap(Hwnd hwnd) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  WindowData* top = FindTop(w);
  if (!w || !top || !top->surface) return nullptr;
  Point o = SurfaceOriginOf(*w, false);
  BitmapInfo info;
  info.header.width = std::max(1, w->rect.width());
  info.header.height = -std::max(1, w->rect.height());
  info.header.bit_count = 32;
  HBitmap copy = CreateDIBSection(nullptr, &info, kDibRgbColors, nullptr, 0, 0);
  Hdc src = CreateSurfaceDC(top->surface);
  Hdc dst = CreateCompatibleDC(nullptr);
  HGdiObj old = SelectObject(dst, copy);
  BitBlt(dst, 0, 0, w->rect.width(), w->rect.height(), src, o.x, o.y, kSrcCopy);
  // The copy is taken out of the context before that is deleted, so the caller receives a bitmap
  // that is selected nowhere.
  SelectObject(dst, old);
  DeleteDC(dst);
  ReleaseScreenDC(src);
  return copy;
}

// Coordinates count from the window's corner, frame included. A point outside, an unknown window
// or one not yet drawn gives kClrInvalid.
ColorRef GetWindowPixel(Hwnd hwnd, int32_t x, int32_t y) {
  std::lock_guard<std::mutex> lock(S().mu);
  WindowData* w = Find(hwnd);
  WindowData* top = FindTop(w);
  if (!w || !top || !top->surface || x < 0 || y < 0 || x >= w->rect.width() ||
      y >= w->rect.height())
    return kClrInvalid;
  Point o = SurfaceOriginOf(*w, false);
  Hdc src = CreateSurfaceDC(top->surface);
  ColorRef c = GetPixel(src, o.x + x, o.y + y);
  ReleaseScreenDC(src);
  return c;
}

// ---------------------------------------------------------------------------
// Icons

HIcon CreateIconFromBitmap(HBitmap bitmap, ColorRef transparent) {
  BitmapDesc d;
  if (!GetBitmapDesc(bitmap, d) || d.width <= 0 || d.height <= 0) return nullptr;
  auto* icon = new IconData;
  icon->width = d.width;
  icon->height = d.height;
  icon->transparent = transparent;
  // Pixels lie row by row: in an icon 16 wide, (3,2) is at 2 * 16 + 3 = 35. The icon keeps its own
  // copy and does not need the bitmap afterwards.
  icon->pixels.resize(static_cast<size_t>(d.width) * static_cast<size_t>(d.height));
  Hdc dc = CreateCompatibleDC(nullptr);
  HGdiObj old = SelectObject(dc, bitmap);
  for (int32_t y = 0; y < d.height; ++y)
    for (int32_t x = 0; x < d.width; ++x)
      icon->pixels[static_cast<size_t>(y) * static_cast<size_t>(d.width) + static_cast<size_t>(x)] =
          GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  std::lock_guard<std::mutex> lock(S().mu);
  // DrawIcon and DestroyIcon accept only handles found in this list, because a handle is simply
  // the address of the data.
  S().icons.push_back(icon);
  return reinterpret_cast<HIcon>(icon);
}

bool DestroyIcon(HIcon icon) {
  std::lock_guard<std::mutex> lock(S().mu);
  auto* data = reinterpret_cast<IconData*>(icon);
  // The erase count doubles as the validity test, so destroying an icon twice returns false
  // instead of freeing it again.
  if (std::erase(S().icons, data) == 0) return false;
  delete data;
  return true;
}

bool DrawIcon(Hdc dc, int32_t x, int32_t y, HIcon icon) {
  std::lock_guard<std::mutex> lock(S().mu);
  auto* data = reinterpret_cast<IconData*>(icon);
  // Looked up before the pointer is followed, so an already destroyed handle is refused.
  if (std::find(S().icons.begin(), S().icons.end(), data) == S().icons.end()) return false;
  for (int32_t j = 0; j < data->height; ++j)
    for (int32_t i = 0; i < data->width; ++i) {
      ColorRef c = data->pixels[static_cast<size_t>(j) * static_cast<size_t>(data->width) +
                                static_cast<size_t>(i)];
      // Only an exact match with the transparent colour leaves the target pixel untouched; there
      // is no blending.
      if (c != data->transparent) SetPixel(dc, x + i, y + j, c);
    }
  return true;
}

// ---------------------------------------------------------------------------
// Image lists

struct ImageListTag {
  // The list owns these icons, and ImageListDestroy destroys them with it.
  std::vector<HIcon> images;
};

namespace {

// The vector is never freed, so it stays usable while static objects are destroyed at exit. Its
// users hold S().mu.
std::vector<ImageListTag*>& ImageLists() {
  static auto* lists = new std::vector<ImageListTag*>;
  return *lists;
}

bool KnownList(HImageList list) {
  auto& all = ImageLists();
  return std::find(all.begin(), all.end(), list) != all.end();
}

}  // namespace

HImageList ImageListCreate(HBitmap strip, int32_t image_width, ColorRef mask) {
  BitmapDesc d;
  if (image_width <= 0 || !GetBitmapDesc(strip, d) || d.width < image_width) return nullptr;
  auto* list = new ImageListTag;
  Hdc src = CreateCompatibleDC(nullptr);
  HGdiObj old_src = SelectObject(src, strip);
  // Cuts whole images only: a strip 50 wide with images of 16 gives three, at 0, 16 and 32, and
  // the last 2 columns are dropped.
  for (int32_t x = 0; x + image_width <= d.width; x += image_width) {
    HBitmap one = CreateBitmap(image_width, d.height, 1, 32, nullptr);
    Hdc dst = CreateCompatibleDC(nullptr);
    HGdiObj old = SelectObject(dst, one);
    BitBlt(dst, 0, 0, image_width, d.height, src, x, 0, kSrcCopy);
    // The bitmap must leave this context first, since CreateIconFromBitmap selects it into another
    // and a bitmap can be in one context at a time.
    SelectObject(dst, old);
    DeleteDC(dst);
    list->images.push_back(CreateIconFromBitmap(one, mask));
    DeleteObject(one);
  }
  SelectObject(src, old_src);
  DeleteDC(src);
  // Locked only here because CreateIconFromBitmap takes the same lock for each image.
  std::lock_guard<std::mutex> lock(S().mu);
  ImageLists().push_back(list);
  return list;
}

int ImageListCount(HImageList list) {
  std::lock_guard<std::mutex> lock(S().mu);
  return KnownList(list) ? static_cast<int>(list->images.size()) : 0;
}

bool ImageListDraw(HImageList list, int index, Hdc dc, int32_t x, int32_t y) {
  HIcon icon = nullptr;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    if (!KnownList(list) || index < 0 || index >= static_cast<int>(list->images.size()))
      return false;
    // The handle is copied out so the lock can be released before DrawIcon takes it. DrawIcon
    // checks the icon again, which covers a list destroyed in between.
    icon = list->images[static_cast<size_t>(index)];
  }
  return DrawIcon(dc, x, y, icon);
}

bool ImageListDestroy(HImageList list) {
  {
    std::lock_guard<std::mutex> lock(S().mu);
    // Unlisting comes first, so other calls no longer find the list while its icons go.
    // DestroyIcon needs the lock, hence the loop outside it.
    if (std::erase(ImageLists(), list) == 0) return false;
  }
  for (HIcon icon : list->images) DestroyIcon(icon);
  delete list;
  return true;
}

}  // namespace platform::ui
