// The X11 display of the framework's windows.
#include "platform/ui/x11_display.h"

#if KVX_HAVE_X11

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

// The framework's headers come first: Xlib's macros would clash with them.
// clang-format off
#include "platform/ui/ui_internal.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on

namespace platform::ui {

using namespace detail;

namespace {

// The state last sent to X for one framework window. Sync compares it with a fresh Visible entry
// and sends X only the differences in place, mapping and pixels.
struct Shown {
  ::Window xwin = 0;
  // The framework rectangle last sent to X. HwndOf hands it to Loop, which adds its corner to
  // event positions.
  Rect rect;
  // The start value means that Sync has not yet reached the drawing step for this window;
  // X11ShownPixel tests for it.
  uint64_t generation = ~0ull;
  bool mapped = false;
  bool exposed = true;
};

// Exists from StartX11Display to StopX11Display. The thread running Loop is the only one that adds
// or erases `shown` entries while it runs; other threads come in through X11ShownPixel, under
// `mu`.
struct X11State {
  std::mutex mu;  // guards `shown` against the pixel query
  ::Display* display = nullptr;
  Atom delete_atom = 0;
  // Atomic because StopX11Display sets it while Loop polls it on its own thread.
  std::atomic<bool> stop{false};
  std::thread thread;
  std::map<Hwnd, Shown> shown;
};

// Null means that no display runs; the start, stop and pixel functions all decide by that.
X11State*& Current() {
  static X11State* state = nullptr;
  return state;
}

// A copy of what Sync needs from a window, so that S().mu need not be held during the X calls that
// follow.
struct Visible {
  Hwnd hwnd;
  Rect rect;
  uint64_t generation;
  bool iconic;
  bool no_activate;
  std::u16string title;
};

std::vector<Visible> VisibleWindows() {
  std::vector<Visible> out;
  std::lock_guard<std::mutex> lock(S().mu);
  for (Hwnd h : S().top_levels) {
    WindowData* w = Find(h);
    // A window that is hidden or has no surface is left out, and Sync then destroys its X window.
    // An iconic one stays in the list and is only unmapped.
    if (!w || !(w->style & kWsVisible) || !w->surface) continue;
    out.push_back({h, w->rect, w->generation, w->iconic,
                   (w->ex_style & kWsExToolWindow) != 0 || w->cls->pass_mouse, w->text});
  }
  return out;
}

// Copies the window's whole surface to the X window's top left corner. It handles 32-bit surfaces
// only and draws nothing when the surface is absent or cannot be read in full.
void Blit(X11State& x, Hwnd hwnd, Shown& s) {
  HBitmap surface = WindowSurface(hwnd);
  BitmapDesc d;
  if (!surface || !GetBitmapDesc(surface, d) || d.bits_pixel != 32) return;
  std::vector<uint8_t> pixels(static_cast<size_t>(d.width) * static_cast<size_t>(d.height) * 4);
  if (GetBitmapBits(surface, pixels.size(), pixels.data()) != pixels.size()) return;
  ::Visual* visual = DefaultVisual(x.display, DefaultScreen(x.display));
  // XCreateImage does not copy the pixels, so the vector must outlive the image. Rows are packed
  // without padding: a 200 by 100 surface has 800 bytes a row and 80000 in all.
  XImage* image = XCreateImage(
      x.display, visual, 24, ZPixmap, 0, reinterpret_cast<char*>(pixels.data()),
      static_cast<unsigned>(d.width), static_cast<unsigned>(d.height), 32, d.width * 4);
  if (!image) return;
  XPutImage(x.display, s.xwin, DefaultGC(x.display, DefaultScreen(x.display)), image, 0, 0, 0, 0,
            static_cast<unsigned>(d.width), static_cast<unsigned>(d.height));
  image->data = nullptr;  // the vector owns the pixels
  XDestroyImage(image);
}

// Asks the window manager for no frame, since the surface already holds the window's full picture.
// Flag 2 marks the decorations field as the valid one, and its 0 means none.
void NoDecorations(X11State& x, ::Window w) {
  // Xlib reads format 32 property data as an array of long, even where long has 64 bits, so fixed
  // 32-bit fields would break the layout. The 5 passed below counts these fields.
  struct {
    unsigned long flags, functions, decorations;
    long input_mode;
    unsigned long status;
  } hints{2, 0, 0, 0, 0};
  Atom motif = XInternAtom(x.display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(x.display, w, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&hints), 5);
}

// Brings the X windows in line with the framework's: destroys those that left the list, then
// creates, moves, maps and redraws the rest. It runs on Loop's thread before each round of events.
void Sync(X11State& x) {
  // Taken first, so that VisibleWindows has released S().mu before x.mu is locked.
  std::vector<Visible> now = VisibleWindows();
  std::lock_guard<std::mutex> lock(x.mu);
  for (auto it = x.shown.begin(); it != x.shown.end();) {
    bool still = false;
    for (const Visible& v : now) still = still || v.hwnd == it->first;
    if (!still) {
      XDestroyWindow(x.display, it->second.xwin);
      it = x.shown.erase(it);
    } else {
      ++it;
    }
  }
  for (const Visible& v : now) {
    Shown& s = x.shown[v.hwnd];
    // X rejects windows of zero width or height, so an empty rectangle becomes 1 by 1.
    const unsigned w = static_cast<unsigned>(std::max(1, v.rect.width()));
    const unsigned h = static_cast<unsigned>(std::max(1, v.rect.height()));
    if (!s.xwin) {
      const int screen = DefaultScreen(x.display);
      XSetWindowAttributes attrs;
      // Override-redirect keeps the window manager from managing tool windows and windows whose
      // class passes the mouse through, so showing them does not move the focus.
      attrs.override_redirect = v.no_activate ? True : False;
      attrs.background_pixel = BlackPixel(x.display, screen);
      s.xwin = XCreateWindow(x.display, RootWindow(x.display, screen), v.rect.left, v.rect.top, w,
                             h, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel, &attrs);
      XSelectInput(x.display, s.xwin,
                   ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       KeyPressMask | KeyReleaseMask);
      // With this protocol set, the window manager's close request arrives as a ClientMessage
      // instead of ending the connection.
      XSetWMProtocols(x.display, s.xwin, &x.delete_atom, 1);
      NoDecorations(x, s.xwin);
      // Makes the comparison below find no change for a window just created.
      s.rect = v.rect;
    }
    std::string title;
    WideToUtf8(v.title, title);
    XStoreName(x.display, s.xwin, title.c_str());
    if (v.rect.left != s.rect.left || v.rect.top != s.rect.top ||
        v.rect.width() != s.rect.width() || v.rect.height() != s.rect.height()) {
      XMoveResizeWindow(x.display, s.xwin, v.rect.left, v.rect.top, w, h);
      s.rect = v.rect;
      // A move or resize may leave the generation unchanged, so the redraw has to be forced.
      s.exposed = true;
    }
    if (v.iconic && s.mapped) {
      XUnmapWindow(x.display, s.xwin);
      s.mapped = false;
    } else if (!v.iconic && !s.mapped) {
      XMapRaised(x.display, s.xwin);
      s.mapped = true;
      s.exposed = true;
    }
    // An unmapped window keeps its old generation. One drawn at 7 and changed to 8 while iconic is
    // redrawn when it is mapped again.
    if (s.mapped && (s.exposed || s.generation != v.generation)) {
      Blit(x, v.hwnd, s);
      s.generation = v.generation;
      s.exposed = false;
    }
  }
  XFlush(x.display);
}

// Finds the framework window behind an X window and its rectangle under one lock, so the two
// belong together. When it returns null, `rect` is left unset.
Hwnd HwndOf(X11State& x, ::Window xwin, Rect* rect) {
  std::lock_guard<std::mutex> lock(x.mu);
  for (auto& [h, s] : x.shown)
    if (s.xwin == xwin) {
      *rect = s.rect;
      return h;
    }
  return nullptr;
}

void Key(KeySym sym, bool down, const char* chars, int n) {
  static const std::pair<KeySym, uint32_t> keys[] = {
      {XK_Return, kVkReturn}, {XK_KP_Enter, kVkReturn}, {XK_Escape, kVkEscape},
      {XK_Tab, kVkTab},       {XK_BackSpace, kVkBack},  {XK_Left, kVkLeft},
      {XK_Right, kVkRight},   {XK_Up, kVkUp},           {XK_Down, kVkDown},
      {XK_Home, kVkHome},     {XK_End, kVkEnd},         {XK_Delete, kVkDelete},
      {XK_Shift_L, kVkShift}, {XK_Shift_R, kVkShift},   {XK_space, kVkSpace}};
  // A key in the table returns here, before the text path, so Return is not also handled as its
  // control character.
  for (auto [s, vk] : keys)
    if (s == sym) {
      InjectKey(vk, down);
      return;
    }
  // Text comes from the press alone; a release of a key outside the table sends nothing.
  if (!down || n <= 0) return;
  std::u16string wide;
  Utf8ToWide(std::string_view(chars, static_cast<size_t>(n)), wide);
  // Control characters are dropped: Ctrl+A yields 1, which is below 0x20.
  for (char16_t ch : wide)
    if (ch >= 0x20) InjectChar(ch);
}

void Loop(X11State* x) {
  {
    std::lock_guard<std::mutex> lock(S().mu);
    CurrentQueue().service = true;
  }
  while (!x->stop) {
    Sync(*x);
    while (XPending(x->display)) {
      XEvent ev;
      XNextEvent(x->display, &ev);
      Rect r;
      Hwnd h = HwndOf(*x, ev.xany.window, &r);
      // Events can still be queued for an X window that Sync has destroyed; they no longer have a
      // target.
      if (!h) continue;
      switch (ev.type) {
        case Expose: {
          std::lock_guard<std::mutex> lock(x->mu);
          // The entry still exists, because only this thread erases entries and it does so in
          // Sync.
          x->shown[h].exposed = true;
          break;
        }
        case MotionNotify:
          // X reports positions relative to the window, the framework takes screen positions: 10,5
          // in a window at 100,50 becomes 110,55.
          InjectMouseMove(Point{r.left + ev.xmotion.x, r.top + ev.xmotion.y});
          break;
        case ButtonPress:
        case ButtonRelease:
          // The middle button and the wheel, which X reports as further buttons, are ignored.
          if (ev.xbutton.button == Button1 || ev.xbutton.button == Button3)
            InjectMouseButton(
                ev.xbutton.button == Button1 ? MouseButton::kLeft : MouseButton::kRight,
                ev.type == ButtonPress, Point{r.left + ev.xbutton.x, r.top + ev.xbutton.y});
          break;
        case KeyPress:
        case KeyRelease: {
          char chars[16];
          KeySym sym = 0;
          int n = XLookupString(&ev.xkey, chars, sizeof chars, &sym, nullptr);
          Key(sym, ev.type == KeyPress, chars, n);
          break;
        }
        // Closing is only requested here. The X window stays until the framework window leaves the
        // visible list.
        case ClientMessage:
          if (static_cast<Atom>(ev.xclient.data.l[0]) == x->delete_atom)
            PostMessage(h, kWmSysCommand, kScClose, 0);
          break;
        default:
          break;
      }
    }
    // Bounds the polling rate; a change or an event waits about this long at most before the next
    // pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
}

}  // namespace

bool X11DisplayAvailable() {
  return true;
}

bool StartX11Display(const char* display_name) {
  if (Current()) return false;
  // Has to come before the other Xlib calls, as X11ShownPixel uses the connection from a different
  // thread than Loop.
  XInitThreads();
  ::Display* d = XOpenDisplay(display_name);
  if (!d) return false;
  auto* x = new X11State;
  x->display = d;
  x->delete_atom = XInternAtom(d, "WM_DELETE_WINDOW", False);
  // The thread starts once the display and the atom are set, because Loop uses both without a
  // lock.
  x->thread = std::thread(Loop, x);
  Current() = x;
  return true;
}

void StopX11Display() {
  X11State* x = Current();
  if (!x) return;
  x->stop = true;
  // After the join nothing else walks `shown`, so the windows can be destroyed without the lock,
  // and before the connection closes.
  x->thread.join();
  for (auto& [h, s] : x->shown) XDestroyWindow(x->display, s.xwin);
  XCloseDisplay(x->display);
  delete x;
  Current() = nullptr;
}

// Reads back from the X server rather than from the surface, so it tells what was really drawn.
// The lock keeps Sync from destroying the window meanwhile.
bool X11ShownPixel(Hwnd top_level, int32_t px, int32_t py, ColorRef* out) {
  X11State* x = Current();
  if (!x) return false;
  std::lock_guard<std::mutex> lock(x->mu);
  auto it = x->shown.find(top_level);
  if (it == x->shown.end() || !it->second.mapped || it->second.generation == ~0ull) return false;
  XImage* image = XGetImage(x->display, it->second.xwin, px, py, 1, 1, AllPlanes, ZPixmap);
  if (!image) return false;
  // The pixel holds red, green and blue from high to low: 0x112233 gives 0x11, 0x22 and 0x33.
  unsigned long v = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  *out = Rgb(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
  return true;
}

}  // namespace platform::ui

#else

namespace platform::ui {

bool X11DisplayAvailable() {
  return false;
}
bool StartX11Display(const char*) {
  return false;
}
void StopX11Display() {}
bool X11ShownPixel(Hwnd, int32_t, int32_t, ColorRef*) {
  return false;
}

}  // namespace platform::ui

#endif
