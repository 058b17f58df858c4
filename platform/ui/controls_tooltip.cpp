// Tooltips: a top-most pop-up that shows one tool's text, either where the
// owner puts it (tracking tools) or near the pointer once it has rested on a
// tool for the initial delay (relayed mouse messages).
#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui::detail {
namespace {

// Keeps a list of tools and shows at most one tool's text at a time. Relayed mouse moves are
// hit-tested against the tools; a new hit becomes pending and starts a timer, and the timer
// message turns pending into shown. Tracking tools skip that route: the owner stores a position,
// then activates the tool. Both routes meet in ShowTip, which sizes and places the window, while
// HideTip resets shown, pending and the timer together. Painting reads the shown index, so state
// has to be set before the window is invalidated.
constexpr uintptr_t kShowTimer = 1;

struct Tool {
  uint32_t flags = 0;
  Hwnd hwnd = nullptr;
  uintptr_t id = 0;
  Rect rect;
  std::u16string text;
};

struct TipState : ControlState {
  // Order matters: shown and pending are positions in this vector, and the earliest match wins a
  // hit test.
  std::vector<Tool> tools;
  bool active = true;
  // Zero or less means one unwrapped line; a positive value turns on word wrap at that width.
  int max_width = -1;
  ColorRef bk = kClrDefault;
  ColorRef fg = kClrDefault;
  Rect margin;
  int shown = -1;    // the tool whose text shows
  int pending = -1;  // the tool waiting for the initial delay
  Point track;
};

// Tools are identified by window and id together; with duplicates the first one wins. A null ti
// gives -1, so callers may read ti once the index is known to be 0 or more.
int FindTool(const TipState& st, const ToolInfo* ti) {
  if (!ti) return -1;
  for (size_t i = 0; i < st.tools.size(); ++i)
    if (st.tools[i].hwnd == ti->hwnd && st.tools[i].id == ti->id) return static_cast<int>(i);
  return -1;
}

// Shared by measuring and painting, so that text wraps in the window exactly as it did when the
// window was sized.
uint32_t TextFormat(Hwnd hwnd, const TipState& st) {
  uint32_t f = kDtLeft;
  if (GetWindowLong(hwnd, kGwlStyle) & kTtsNoPrefix) f |= kDtNoPrefix;
  if (st.max_width > 0) f |= kDtWordBreak;
  return f;
}

// The added 6 and 4 are the 3-pixel side and 2-pixel top and bottom insets that painting applies.
// Text measuring 100 by 16 with no margins gives a window of 106 by 20.
Size TipSize(Hwnd hwnd, const TipState& st, const std::u16string& text) {
  Hdc dc = GetDC(hwnd);
  HGdiObj old = SelectObject(dc, ControlFont(hwnd));
  Rect r{0, 0, st.max_width > 0 ? st.max_width : 4000, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            TextFormat(hwnd, st) | kDtCalcRect);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return Size{r.width() + 6 + st.margin.left + st.margin.right,
              r.height() + 4 + st.margin.top + st.margin.bottom};
}

// The tool index must be valid, as it is used unchecked. The window is shown without activation so
// that keyboard focus stays where it is.
void ShowTip(Hwnd hwnd, TipState& st, int tool, Point at) {
  st.shown = tool;
  Size sz = TipSize(hwnd, st, st.tools[static_cast<size_t>(tool)].text);
  SetWindowPos(hwnd, kHwndTopmost, at.x, at.y, sz.cx, sz.cy, kSwpNoActivate);
  // New text can measure the same as the old, so a resize alone would not guarantee a repaint.
  InvalidateRect(hwnd, nullptr, true);
  ShowWindow(hwnd, kSwShowNa);
}

void HideTip(Hwnd hwnd, TipState& st) {
  st.shown = -1;
  st.pending = -1;
  KillTimer(hwnd, kShowTimer);
  if (IsWindowVisible(hwnd)) ShowWindow(hwnd, kSwHide);
}

// The tool under the pointer for a relayed message, -1 for none.
int ToolUnder(const TipState& st, const Msg& m) {
  Point screen = m.pt;
  for (size_t i = 0; i < st.tools.size(); ++i) {
    const Tool& t = st.tools[i];
    if (t.flags & kTtfTrack) continue;
    // With kTtfIdIsHwnd the id is itself a window handle, and that window's whole client area
    // replaces the stored rectangle.
    Hwnd h = (t.flags & kTtfIdIsHwnd) ? reinterpret_cast<Hwnd>(t.id) : t.hwnd;
    Point p = screen;
    if (!ScreenToClient(h, &p)) continue;
    Rect r = t.rect;
    if (t.flags & kTtfIdIsHwnd) GetClientRect(h, &r);
    // Right and bottom are exclusive: a tool spanning x 0 to 20 is hit at 19 but not at 20.
    if (p.x >= r.left && p.y >= r.top && p.x < r.right && p.y < r.bottom)
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

LResult TooltipProc(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  auto st = StateOf<TipState>(hwnd);
  if (!st) return 0;
  const auto* ti = reinterpret_cast<const ToolInfo*>(lp);
  switch (msg) {
    case kWmPaint: {
      PaintStruct ps;
      Hdc dc = BeginPaint(hwnd, &ps);
      if (dc) {
        Rect r;
        GetClientRect(hwnd, &r);
        FillSolid(dc, r, st->bk == kClrDefault ? GetSysColor(kColorInfoBk) : st->bk);
        FrameRect(dc, r, GetStockObject(kBlackBrush));
        if (st->shown >= 0 && st->shown < static_cast<int>(st->tools.size())) {
          const std::u16string& t = st->tools[static_cast<size_t>(st->shown)].text;
          HGdiObj old = SelectObject(dc, ControlFont(hwnd));
          SetBkMode(dc, kTransparent);
          SetTextColor(dc, st->fg == kClrDefault ? GetSysColor(kColorInfoText) : st->fg);
          Rect tr{r.left + 3 + st->margin.left, r.top + 2 + st->margin.top,
                  r.right - 3 - st->margin.right, r.bottom - 2 - st->margin.bottom};
          DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &tr, TextFormat(hwnd, *st));
          SelectObject(dc, old);
        }
      }
      EndPaint(hwnd, ps);
      return 0;
    }
    case kWmEraseBkgnd:
      // Painting fills the whole client area, so a separate erase would only add flicker.
      return 1;
    case kWmTimer:
      if (wp == kShowTimer) {
        // Killing the timer makes it one-shot; otherwise it would keep firing at the same
        // interval.
        KillTimer(hwnd, kShowTimer);
        const int tool = st->pending;
        st->pending = -1;
        Point cursor;
        GetCursorPos(&cursor);
        // Uses the pointer's position now, not where it was when the delay began. A pointer at
        // (100, 50) puts the tip at (100, 70), clear of the cursor.
        if (tool >= 0 && st->active) ShowTip(hwnd, *st, tool, Point{cursor.x, cursor.y + 20});
      }
      return 0;
    case kTtmAddTool: {
      if (!ti) return 0;
      Tool t{ti->flags, ti->hwnd, ti->id, ti->rect, ti->text ? std::u16string(ti->text) : u""};
      st->tools.push_back(std::move(t));
      return 1;
    }
    case kTtmDelTool: {
      int i = FindTool(*st, ti);
      if (i >= 0) {
        // Hiding has to come before the erase, while the index still refers to this tool.
        if (st->shown == i || st->pending == i) HideTip(hwnd, *st);
        st->tools.erase(st->tools.begin() + i);
      }
      return 0;
    }
    case kTtmNewToolRect: {
      int i = FindTool(*st, ti);
      if (i >= 0) st->tools[static_cast<size_t>(i)].rect = ti->rect;
      return 0;
    }
    case kTtmUpdateTipText: {
      int i = FindTool(*st, ti);
      if (i < 0) return 0;
      st->tools[static_cast<size_t>(i)].text = ti->text ? std::u16string(ti->text) : u"";
      // A visible tip is shown again at its present corner, since new text can need a different
      // size.
      if (st->shown == i) {
        Rect r;
        GetWindowRect(hwnd, &r);
        ShowTip(hwnd, *st, i, Point{r.left, r.top});
      }
      return 0;
    }
    case kTtmGetToolCount:
      return static_cast<LResult>(st->tools.size());
    case kTtmTrackActivate: {
      int i = FindTool(*st, ti);
      // Activation needs a known tool and an active control, but deactivation hides the tip even
      // if the tool is not found.
      if (wp && i >= 0 && st->active)
        ShowTip(hwnd, *st, i, st->track);
      else if (!wp)
        HideTip(hwnd, *st);
      return 0;
    }
    case kTtmTrackPosition:
      // Stored even while nothing shows, because the next activation takes its position from here.
      st->track = Point{XOf(lp), YOf(lp)};
      if (st->shown >= 0 && (st->tools[static_cast<size_t>(st->shown)].flags & kTtfTrack))
        SetWindowPos(hwnd, nullptr, st->track.x, st->track.y, 0, 0,
                     kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
      return 0;
    case kTtmSetMaxTipWidth: {
      int old = st->max_width;
      st->max_width = static_cast<int>(lp);
      return old;
    }
    case kTtmSetTipBkColor:
      st->bk = static_cast<ColorRef>(wp);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kTtmSetTipTextColor:
      st->fg = static_cast<ColorRef>(wp);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kTtmSetMargin:
      if (lp) st->margin = *reinterpret_cast<const Rect*>(lp);
      return 0;
    case kTtmActivate:
      st->active = wp != 0;
      if (!st->active) HideTip(hwnd, *st);
      return 0;
    case kTtmPop:
      HideTip(hwnd, *st);
      return 0;
    case kTtmRelayEvent: {
      const Msg* m = reinterpret_cast<const Msg*>(lp);
      if (!m || !st->active) return 0;
      if (m->message == kWmLButtonDown || m->message == kWmLButtonUp ||
          m->message == kWmRButtonDown || m->message == kWmMouseLeave) {
        HideTip(hwnd, *st);
        return 0;
      }
      if (m->message != kWmMouseMove) return 0;
      int tool = ToolUnder(*st, *m);
      if (tool < 0) {
        HideTip(hwnd, *st);
      } else if (tool != st->shown && tool != st->pending) {
        // HideTip clears pending and the timer, so it must run before both are set. Moves within
        // the shown or pending tool don't get here and so don't restart the delay.
        HideTip(hwnd, *st);
        st->pending = tool;
        SetTimer(hwnd, kShowTimer, kTooltipInitialDelay);
      }
      return 0;
    }
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

}  // namespace platform::ui::detail
