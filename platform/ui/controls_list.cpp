// List boxes (plain or owner-drawn with fixed rows, scroll bars drawn in
// the client area) and drop-down lists with their pop-up list.
#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui::detail {
namespace {

// Runs list boxes and drop-down lists. For a list box, Layout works out scroll bars and visible
// rows afresh from the state, and painting, hit testing and scrolling all rely on it, so they
// agree on where a row is. A drop-down list keeps its items and selection in ComboState; its
// pop-up is a separate window that stores only the owner's handle and works on the owner's state.
// OpenList creates the pop-up and gives it the mouse capture, and CloseList removes it, with or
// without a choice. This width serves the scroll bars and the drop-down button alike.
constexpr int32_t kBar = 16;

struct ListItem {
  std::u16string text;
  // A value for the program's own use, handed to the parent when it draws the row and not
  // interpreted here.
  uintptr_t data = 0;
};

struct ListState : ControlState {
  std::vector<ListItem> items;
  // The selected row, or -1. It is kept apart from caret, which stays on a row when the selection
  // is cleared.
  int sel = -1;
  int caret = 0;
  // Index of the first row shown. Call Clamp after changing it, or after changing the item count,
  // row height or extent it depends on.
  int top = 0;
  int item_h = 16;
  // Content width in pixels as set by kLbSetHorizontalExtent; it is not measured from the texts.
  int extent = 0;
  int hscroll = 0;
  bool focused = false;
};

uint32_t StyleOf(Hwnd hwnd) {
  return static_cast<uint32_t>(GetWindowLong(hwnd, kGwlStyle));
}

// Never less than 1, so a row height derived from it can be divided by.
int FontHeight(Hwnd hwnd) {
  Hdc dc = GetDC(hwnd);
  HGdiObj old = SelectObject(dc, ControlFont(hwnd));
  TextMetric tm;
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return std::max(1, tm.height);
}

struct ListLayout {
  // The client area without the scroll bars.
  Rect area;
  bool vbar = false;
  bool hbar = false;
  // Rows that fit completely, but at least 1 even in a window lower than a row.
  int rows = 1;
};

// Takes two passes because each bar uses space that the other may then lack. With a 100 x 100
// client area, six rows of 16 (96) and extent 120, the first pass finds only the horizontal bar;
// that leaves a height of 84, so the second pass adds the vertical one, and 84 / 16 gives 5 rows.
ListLayout Layout(Hwnd hwnd, const ListState& st) {
  const uint32_t style = StyleOf(hwnd);
  Rect c;
  GetClientRect(hwnd, &c);
  ListLayout l;
  l.area = c;
  for (int pass = 0; pass < 2; ++pass) {
    l.vbar =
        (style & kWsVScroll) && static_cast<int64_t>(st.items.size()) * st.item_h > l.area.height();
    l.hbar = (style & kWsHScroll) && st.extent > l.area.width();
    l.area = Rect{0, 0, c.right - (l.vbar ? kBar : 0), c.bottom - (l.hbar ? kBar : 0)};
  }
  l.rows = std::max(1, l.area.height() / std::max(1, st.item_h));
  return l;
}

// Stops scrolling where the last row or the right end of the content comes into view: 10 items
// with 4 rows allow a top of 6 at most. Fewer items than rows force it to 0.
void Clamp(Hwnd hwnd, ListState& st) {
  ListLayout l = Layout(hwnd, st);
  const int n = static_cast<int>(st.items.size());
  st.top = std::clamp(st.top, 0, std::max(0, n - l.rows));
  st.hscroll = std::clamp(st.hscroll, 0, std::max(0, st.extent - l.area.width()));
}

// Scrolls no further than needed: with top 0 and 5 rows, index 7 gives top 3. A negative index
// means no row and leaves the scroll position alone.
void EnsureVisible(Hwnd hwnd, ListState& st, int index) {
  if (index < 0) return;
  ListLayout l = Layout(hwnd, st);
  if (index < st.top) st.top = index;
  if (index >= st.top + l.rows) st.top = index - l.rows + 1;
  Clamp(hwnd, st);
}

// Gives client coordinates that may lie outside the visible area; a row above top has a negative
// y. The width covers the area or the extent, whichever is larger: area 100, extent 300 and
// hscroll 50 run from -50 to 250.
Rect ItemRect(const ListState& st, const ListLayout& l, int index) {
  const int32_t y = (index - st.top) * st.item_h;
  const int32_t right = std::max(l.area.right, st.extent) - st.hscroll;
  return Rect{-st.hscroll, y, right, y + st.item_h};
}

// The thumb shows which part of the total is visible: on a track of 100, first 10 and shown 5 of
// 20 run from 50 to 75. It is at least 8 pixels long, so that it stays visible for very long
// lists. The 64-bit products cannot overflow for these ranges.
void DrawBar(Hdc dc, const Rect& track, int64_t first, int64_t shown, int64_t total,
             bool vertical) {
  FillSolid(dc, track, GetSysColor(kColor3dLight));
  if (total <= 0) return;
  const int32_t len = vertical ? track.height() : track.width();
  int32_t a = static_cast<int32_t>(first * len / total);
  int32_t b = static_cast<int32_t>(std::min(total, first + shown) * len / total);
  b = std::max(b, a + 8);
  Rect thumb = vertical ? Rect{track.left, track.top + a, track.right, track.top + b}
                        : Rect{track.left + a, track.top, track.left + b, track.bottom};
  FillSolid(dc, thumb, GetSysColor(kColorBtnFace));
  DrawRaisedEdge(dc, thumb);
}

void PaintList(Hwnd hwnd, Hdc dc, ListState& st) {
  const uint32_t style = StyleOf(hwnd);
  const bool disabled = (style & kWsDisabled) != 0;
  Rect c;
  GetClientRect(hwnd, &c);
  ListLayout l = Layout(hwnd, st);
  HBrush b = ControlColor(hwnd, dc, kWmCtlColorListBox);
  if (!BrushIsHollow(b)) FillRect(dc, c, b);
  // Read after ControlColor has prepared dc, and kept, because selected rows change the text
  // colour and later plain rows need it back.
  const ColorRef text_color = GetTextColor(dc);
  const int n = static_cast<int>(st.items.size());
  const bool owner = (style & kLbsOwnerDrawFixed) != 0;
  const int id = GetDlgCtrlId(hwnd);
  Hwnd parent = GetParent(hwnd);
  // Rows may be wider than the area and the last may be cut off; the clip keeps them, and whatever
  // an owner draws, off the scroll bars. RestoreDC lifts it again before the bars are drawn.
  SaveDC(dc);
  IntersectClipRect(dc, l.area.left, l.area.top, l.area.right, l.area.bottom);
  HGdiObj old = SelectObject(dc, ControlFont(hwnd));
  // The <= takes in one row more than fits completely, so a partly visible row at the bottom is
  // drawn too.
  for (int i = st.top; i < n && i <= st.top + l.rows; ++i) {
    Rect r = ItemRect(st, l, i);
    const bool selected = i == st.sel;
    const bool focus = st.focused && i == st.caret;
    if (owner) {
      DrawItemStruct dis;
      dis.ctl_type = kOdtListBox;
      dis.ctl_id = static_cast<uint32_t>(id);
      dis.item_id = i;
      dis.item_action = kOdaDrawEntire;
      dis.item_state =
          (selected ? kOdsSelected : 0) | (focus ? kOdsFocus : 0) | (disabled ? kOdsDisabled : 0);
      dis.hwnd_item = hwnd;
      dis.hdc = dc;
      dis.rc_item = r;
      dis.item_data = st.items[static_cast<size_t>(i)].data;
      // Sent synchronously, so the record on the stack stays valid while the parent draws.
      if (parent) SendMessage(parent, kWmDrawItem, dis.ctl_id, reinterpret_cast<LParam>(&dis));
      continue;
    }
    if (selected) FillSolid(dc, r, GetSysColor(kColorHighlight));
    SetBkMode(dc, kTransparent);
    SetTextColor(dc, disabled   ? GetSysColor(kColorGrayText)
                     : selected ? GetSysColor(kColorHighlightText)
                                : text_color);
    const std::u16string& t = st.items[static_cast<size_t>(i)].text;
    Rect tr{r.left + 2, r.top, r.right, r.bottom};
    DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &tr,
              kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix |
                  ((style & kLbsUseTabStops) ? static_cast<uint32_t>(kDtExpandTabs) : 0u));
    if (focus) DrawFocusRect(dc, r);
  }
  // An empty list has no row to carry the focus, so the parent is asked once with item -1 to draw
  // it where the first row would be.
  if (owner && n == 0 && st.focused && parent) {
    DrawItemStruct dis;
    dis.ctl_type = kOdtListBox;
    dis.ctl_id = static_cast<uint32_t>(id);
    dis.item_id = -1;
    dis.item_action = kOdaFocus;
    dis.item_state = kOdsFocus;
    dis.hwnd_item = hwnd;
    dis.hdc = dc;
    dis.rc_item = Rect{0, 0, l.area.right, st.item_h};
    SendMessage(parent, kWmDrawItem, dis.ctl_id, reinterpret_cast<LParam>(&dis));
  }
  SelectObject(dc, old);
  RestoreDC(dc, -1);
  if (l.vbar) DrawBar(dc, Rect{l.area.right, 0, c.right, l.area.bottom}, st.top, l.rows, n, true);
  if (l.hbar)
    DrawBar(dc, Rect{0, l.area.bottom, l.area.right, c.bottom}, st.hscroll, l.area.width(),
            st.extent, false);
  // Neither bar covers the corner between them.
  if (l.vbar && l.hbar)
    FillSolid(dc, Rect{l.area.right, l.area.bottom, c.right, c.bottom}, GetSysColor(kColorBtnFace));
}

int ItemFromPoint(Hwnd hwnd, const ListState& st, int32_t x, int32_t y, bool* outside) {
  ListLayout l = Layout(hwnd, st);
  *outside = x < 0 || y < 0 || x >= l.area.right || y >= l.area.bottom;
  const int n = static_cast<int>(st.items.size());
  if (n == 0) return 0;
  // With top 3 and a row height of 16, y = 40 gives 3 + 40 / 16 = 5. A point below the last item
  // is reported as outside but still returns the last index, as the nearest row.
  int i = st.top + std::max(0, y) / std::max(1, st.item_h);
  if (i >= n) {
    *outside = true;
    i = n - 1;
  }
  return i;
}

// Shared by mouse, keyboard and kLbSetCurSel. The message passes notify = false, so a parent that
// sets the selection itself gets no kLbnSelChange back; choosing the same row again sends none
// either. The notification comes last, when the state already holds the new row.
void Select(Hwnd hwnd, ListState& st, int index, bool notify) {
  const bool changed = index != st.sel;
  st.sel = index;
  if (index >= 0) st.caret = index;
  EnsureVisible(hwnd, st, index);
  InvalidateRect(hwnd, nullptr, true);
  if (notify && changed && (StyleOf(hwnd) & kLbsNotify)) NotifyParent(hwnd, kLbnSelChange);
}

// Serves list boxes and drop-down lists. A negative index appends, and so does one equal to the
// count; a larger one returns -1 and changes nothing. A null text gives an item with an empty
// string.
int Insert(std::vector<ListItem>& items, intptr_t index, LParam text) {
  if (index < 0) index = static_cast<intptr_t>(items.size());
  if (static_cast<size_t>(index) > items.size()) return static_cast<int>(kLbErr);
  ListItem item;
  if (text) item.text = reinterpret_cast<const char16_t*>(text);
  items.insert(items.begin() + index, std::move(item));
  return static_cast<int>(index);
}

// The caller must supply room for size() + 1 characters, as no length is passed in. With a null
// out it only returns the length. A negative index arrives as a huge unsigned value and fails the
// range check.
LResult CopyText(const std::vector<ListItem>& items, WParam index, LParam out) {
  if (index >= items.size()) return kLbErr;
  const std::u16string& t = items[index].text;
  if (out) {
    auto* p = reinterpret_cast<char16_t*>(out);
    std::copy(t.begin(), t.end(), p);
    p[t.size()] = u'\0';
  }
  return static_cast<LResult>(t.size());
}

// ---------------------------------------------------------------------------
// Drop-down lists

struct ComboState : ControlState {
  std::vector<ListItem> items;
  int sel = -1;
  bool focused = false;
  // The open pop-up, or null while closed; this alone decides whether the list counts as dropped.
  Hwnd list = nullptr;
  // The row highlighted in the pop-up. It becomes the selection only when CloseList is told to
  // choose it.
  int hover = -1;
  int item_h = 16;
  // Height of field and list together, taken from the rectangle the control was created with.
  int drop_h = 100;
};

struct ComboListState : ControlState {
  Hwnd combo = nullptr;
};

// A choose of -1 closes without changing the selection. Picking the row already selected counts as
// no change, so the parent gets only kCbnCloseUp; otherwise kCbnSelChange comes before it.
void CloseList(Hwnd combo, ComboState& st, int choose) {
  Hwnd list = st.list;
  if (!list) return;
  // Cleared first because ReleaseCapture and DestroyWindow can send messages that lead back here;
  // the nested call then finds no list and returns.
  st.list = nullptr;
  if (GetCapture() == list) ReleaseCapture();
  DestroyWindow(list);
  const bool changed = choose >= 0 && choose != st.sel;
  if (changed) st.sel = choose;
  InvalidateRect(combo, nullptr, true);
  if (changed) NotifyParent(combo, kCbnSelChange);
  NotifyParent(combo, kCbnCloseUp);
}

void OpenList(Hwnd combo, ComboState& st) {
  if (st.list) return;
  // Sent before the items are counted, so the parent can still fill the list in its handler.
  NotifyParent(combo, kCbnDropDown);
  Rect r;
  GetWindowRect(combo, &r);
  const int rows = std::clamp(static_cast<int>(st.items.size()), 1, 30);
  // Shows between 1 and 30 rows, as far as the space below the field allows, plus 2 pixels for the
  // border. Eight rows of 18 need 144; with drop_h 120 and a field 24 high there is room for 96,
  // so the window is 98 high.
  const int h = std::min(rows * st.item_h, std::max(st.item_h, st.drop_h - r.height())) + 2;
  // Set before the window exists, so its first paint already highlights the current selection.
  st.hover = st.sel;
  Hwnd list = CreateWindowEx(kWsExTopmost | kWsExToolWindow, u"ComboLBox", u"",
                             kWsPopup | kWsBorder, r.left, r.bottom, r.width(), h,
                             GetTopLevel(combo), 0, nullptr, reinterpret_cast<LParam>(combo));
  if (!list) return;
  st.list = list;
  {
    // The lock covers just this assignment to the shared state and is released before the window
    // calls below, which can run other handlers.
    std::lock_guard<std::mutex> lock(S().mu);
    S().dropped_list = list;
  }
  // Shown without activation, so the focus stays with the field: the field handles the keys, and
  // losing the focus would close the list at once.
  ShowWindow(list, kSwShowNa);
  // The capture brings clicks outside the pop-up to it, so that it can close itself.
  SetCapture(list);
}

void PaintCombo(Hwnd hwnd, Hdc dc, ComboState& st) {
  const bool disabled = (StyleOf(hwnd) & kWsDisabled) != 0;
  Rect r;
  GetClientRect(hwnd, &r);
  HBrush b = ControlColor(hwnd, dc, kWmCtlColorListBox);
  const ColorRef text_color = GetTextColor(dc);
  FillSolid(dc, r, GetSysColor(kColorWindow));
  if (!BrushIsHollow(b)) FillRect(dc, Rect{2, 2, r.right - 2, r.bottom - 2}, b);
  DrawSunkenEdge(dc, r);
  Rect button{r.right - 2 - kBar, 2, r.right - 2, r.bottom - 2};
  FillSolid(dc, button, GetSysColor(kColorBtnFace));
  DrawRaisedEdge(dc, button);
  HPen pen = CreatePen(kPsSolid, 1, GetSysColor(disabled ? kColorGrayText : kColorBtnText));
  HGdiObj old_pen = SelectObject(dc, pen);
  const int32_t cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
  // Four lines, each one pixel lower and shorter at both ends, spanning 7, 5, 3 and 1 pixels, form
  // the downward arrow.
  for (int k = 0; k < 4; ++k) {
    MoveToEx(dc, cx - 3 + k, cy - 2 + k, nullptr);
    LineTo(dc, cx + 4 - k, cy - 2 + k);
  }
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  Rect field{3, 3, button.left - 1, r.bottom - 3};
  // The field is highlighted only while the list is closed; once open, the highlight belongs to
  // the row under hover.
  if (st.focused && !st.list) FillSolid(dc, field, GetSysColor(kColorHighlight));
  if (st.sel >= 0 && st.sel < static_cast<int>(st.items.size())) {
    HGdiObj old = SelectObject(dc, ControlFont(hwnd));
    SetBkMode(dc, kTransparent);
    SetTextColor(dc, disabled                   ? GetSysColor(kColorGrayText)
                     : (st.focused && !st.list) ? GetSysColor(kColorHighlightText)
                                                : text_color);
    const std::u16string& t = st.items[static_cast<size_t>(st.sel)].text;
    Rect tr{field.left + 1, field.top, field.right, field.bottom};
    DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &tr,
              kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix);
    SelectObject(dc, old);
  }
  if (st.focused && !st.list) DrawFocusRect(dc, field);
}

}  // namespace

LResult ListBoxProc(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  auto st = StateOf<ListState>(hwnd);
  if (!st) return 0;
  // Counted before the message is handled, so the cases that add or remove items must allow for it
  // being the old count.
  const int n = static_cast<int>(st->items.size());
  switch (msg) {
    case kWmCreate: {
      if (StyleOf(hwnd) & kLbsOwnerDrawFixed) {
        // Asks the parent for the row height once, at creation. The record goes out with the
        // current height, and an answer of 0 is ignored because rows need a height.
        MeasureItemStruct mis;
        mis.ctl_type = kOdtListBox;
        mis.ctl_id = static_cast<uint32_t>(GetDlgCtrlId(hwnd));
        Rect c;
        GetClientRect(hwnd, &c);
        mis.item_width = static_cast<uint32_t>(c.width());
        mis.item_height = static_cast<uint32_t>(st->item_h);
        if (Hwnd parent = GetParent(hwnd))
          SendMessage(parent, kWmMeasureItem, mis.ctl_id, reinterpret_cast<LParam>(&mis));
        if (mis.item_height > 0) st->item_h = static_cast<int>(mis.item_height);
      }
      return 0;
    }
    case kWmSetFont: {
      // The font is stored first, since FontHeight measures with the font the window holds.
      // Owner-drawn rows keep the height the parent chose.
      DefWindowProc(hwnd, msg, wp, lp);
      if (!(StyleOf(hwnd) & kLbsOwnerDrawFixed)) st->item_h = FontHeight(hwnd);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case kWmPaint: {
      PaintStruct ps;
      Hdc dc = BeginPaint(hwnd, &ps);
      if (dc) PaintList(hwnd, dc, *st);
      EndPaint(hwnd, ps);
      return 0;
    }
    case kWmEraseBkgnd:
      return 1;
    case kWmLButtonDown:
    case kWmLButtonDblClk: {
      SetFocus(hwnd);
      ListLayout l = Layout(hwnd, *st);
      const int32_t x = XOf(lp), y = YOf(lp);
      if (l.vbar && x >= l.area.right) {
        // The drawn bars have no arrows and no dragging: a click in the first half of the track
        // goes back, in the second half forward, by one row here and by 16 pixels in the
        // horizontal bar.
        st->top += y < l.area.height() / 2 ? -1 : 1;
        Clamp(hwnd, *st);
        InvalidateRect(hwnd, nullptr, true);
        return 0;
      }
      if (l.hbar && y >= l.area.bottom) {
        st->hscroll += x < l.area.width() / 2 ? -kBar : kBar;
        Clamp(hwnd, *st);
        InvalidateRect(hwnd, nullptr, true);
        return 0;
      }
      bool outside = false;
      int i = ItemFromPoint(hwnd, *st, x, y, &outside);
      if (!outside) {
        // Selects before a double click is reported, so the parent finds the clicked row as the
        // current selection.
        Select(hwnd, *st, i, true);
        if (msg == kWmLButtonDblClk && (StyleOf(hwnd) & kLbsNotify)) NotifyParent(hwnd, kLbnDblClk);
      }
      return 0;
    }
    case kWmKeyDown: {
      if (n == 0) return 0;
      // Without a selection the keys start from the caret row.
      int target = st->sel < 0 ? st->caret : st->sel;
      switch (wp) {
        case kVkUp:
          target = std::max(0, target - 1);
          break;
        case kVkDown:
          target = std::min(n - 1, target + 1);
          break;
        case kVkHome:
          target = 0;
          break;
        case kVkEnd:
          target = n - 1;
          break;
        default:
          return 0;
      }
      Select(hwnd, *st, target, true);
      return 0;
    }
    case kWmSetFocus:
    case kWmKillFocus:
      st->focused = msg == kWmSetFocus;
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kWmEnable:
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kWmGetDlgCode:
      return kDlgcWantArrows | kDlgcWantChars;
    case kLbAddString:
    case kLbInsertString: {
      int r = Insert(st->items, msg == kLbAddString ? -1 : static_cast<intptr_t>(wp), lp);
      // Inserting at or before the selected row moves that item down one, and the index follows
      // it. With no selection, -1 is never >= r.
      if (r >= 0 && st->sel >= r && msg == kLbInsertString) ++st->sel;
      InvalidateRect(hwnd, nullptr, true);
      return r;
    }
    case kLbDeleteString: {
      if (wp >= static_cast<WParam>(n)) return kLbErr;
      const int i = static_cast<int>(wp);
      st->items.erase(st->items.begin() + i);
      if (st->sel == i)
        st->sel = -1;
      else if (st->sel > i)
        --st->sel;
      // n still counts the removed item, so the last valid index is n - 2; the max keeps the upper
      // bound at 0 when the list has become empty.
      st->caret = std::clamp(st->caret, 0, std::max(0, n - 2));
      Clamp(hwnd, *st);
      InvalidateRect(hwnd, nullptr, true);
      return n - 1;
    }
    case kLbResetContent:
      st->items.clear();
      st->sel = -1;
      st->caret = 0;
      st->top = 0;
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kLbGetCount:
      return n;
    case kLbSetCurSel: {
      const intptr_t i = static_cast<intptr_t>(wp);
      // Both -1 and an index out of range clear the selection and return kLbErr.
      if (i < -1 || i >= n) {
        Select(hwnd, *st, -1, false);
        return kLbErr;
      }
      Select(hwnd, *st, static_cast<int>(i), false);
      return i < 0 ? kLbErr : i;
    }
    case kLbGetCurSel:
      return st->sel;
    case kLbGetText:
      return CopyText(st->items, wp, lp);
    case kLbGetTextLen:
      return wp < static_cast<WParam>(n) ? static_cast<LResult>(st->items[wp].text.size()) : kLbErr;
    case kLbGetItemData:
      return wp < static_cast<WParam>(n) ? static_cast<LResult>(st->items[wp].data) : kLbErr;
    case kLbSetItemData:
      if (wp >= static_cast<WParam>(n)) return kLbErr;
      st->items[wp].data = static_cast<uintptr_t>(lp);
      return 0;
    case kLbGetTopIndex:
      return st->top;
    case kLbSetTopIndex:
      st->top = static_cast<int>(wp);
      Clamp(hwnd, *st);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kLbSetCaretIndex:
      if (wp >= static_cast<WParam>(n)) return kLbErr;
      st->caret = static_cast<int>(wp);
      EnsureVisible(hwnd, *st, st->caret);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kLbGetCaretIndex:
      return st->caret;
    case kLbGetItemRect:
      // Using at least 1 lets an empty list answer for row 0, the place where the focus is drawn
      // when there are no items.
      if (wp >= static_cast<WParam>(std::max(n, 1)) || !lp) return kLbErr;
      *reinterpret_cast<Rect*>(lp) = ItemRect(*st, Layout(hwnd, *st), static_cast<int>(wp));
      return 1;
    case kLbSetItemHeight:
      if (lp <= 0 || lp > 255) return kLbErr;
      st->item_h = static_cast<int>(lp);
      Clamp(hwnd, *st);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kLbGetItemHeight:
      return st->item_h;
    case kLbSetHorizontalExtent:
      st->extent = static_cast<int>(wp);
      Clamp(hwnd, *st);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kLbGetHorizontalExtent:
      return st->extent;
    case kLbItemFromPoint: {
      bool outside = false;
      int i = ItemFromPoint(hwnd, *st, XOf(lp), YOf(lp), &outside);
      // The index goes in the low word and the outside flag in the high word, so a caller must
      // split the result.
      return static_cast<LResult>(MakeWParam(static_cast<uint32_t>(i), outside ? 1 : 0));
    }
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

LResult ComboBoxProc(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  auto st = StateOf<ComboState>(hwnd);
  if (!st) return 0;
  const int n = static_cast<int>(st->items.size());
  switch (msg) {
    case kWmCreate:
      // The creation height covers the dropped list too; the height of the closed field is set
      // later by kWmSetFont.
      st->drop_h = reinterpret_cast<const CreateStruct*>(lp)->rect.height();
      return 0;
    case kWmSetFont: {
      DefWindowProc(hwnd, msg, wp, lp);
      st->item_h = FontHeight(hwnd) + 2;
      Rect r;
      GetWindowRect(hwnd, &r);
      // Fits the field to the font and keeps its width: a font height of 16 gives rows of 18 and a
      // field of 24.
      SetWindowPos(hwnd, nullptr, 0, 0, r.width(), st->item_h + 6,
                   kSwpNoMove | kSwpNoZOrder | kSwpNoActivate);
      return 0;
    }
    case kWmPaint: {
      PaintStruct ps;
      Hdc dc = BeginPaint(hwnd, &ps);
      if (dc) PaintCombo(hwnd, dc, *st);
      EndPaint(hwnd, ps);
      return 0;
    }
    case kWmEraseBkgnd:
      return 1;
    case kWmLButtonDown:
    case kWmLButtonDblClk:
      SetFocus(hwnd);
      if (st->list)
        CloseList(hwnd, *st, -1);
      else
        OpenList(hwnd, *st);
      return 0;
    case kWmKeyDown: {
      if (st->list) {
        // While the list is open, the arrow keys move only the highlight. Enter takes the
        // highlighted row, Escape keeps the old selection, and other keys are swallowed.
        if (wp == kVkReturn)
          CloseList(hwnd, *st, st->hover);
        else if (wp == kVkEscape)
          CloseList(hwnd, *st, -1);
        else if (wp == kVkDown || wp == kVkUp) {
          // Starting from -1, either arrow key ends on row 0.
          st->hover = std::clamp(st->hover + (wp == kVkDown ? 1 : -1), 0, std::max(0, n - 1));
          InvalidateRect(st->list, nullptr, true);
        }
        return 0;
      }
      if (n == 0 || (wp != kVkDown && wp != kVkUp)) return 0;
      // On a closed list the arrow keys change the selection directly and report each change. The
      // check for n == 0 above keeps the upper clamp bound from falling below the lower one.
      int target = std::clamp(st->sel + (wp == kVkDown ? 1 : -1), 0, n - 1);
      if (st->sel < 0) target = 0;
      if (target != st->sel) {
        st->sel = target;
        InvalidateRect(hwnd, nullptr, true);
        NotifyParent(hwnd, kCbnSelChange);
      }
      return 0;
    }
    case kWmSetFocus:
      st->focused = true;
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kWmKillFocus:
      st->focused = false;
      // The pop-up lives only while the field has the focus; closing this way keeps the selection.
      CloseList(hwnd, *st, -1);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kWmEnable:
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kWmDestroy:
      if (st->list) {
        Hwnd list = st->list;
        // Bypasses CloseList so that no notification is sent for a control on its way out. The
        // handle is cleared first, so a capture change in the pop-up no longer matches st->list.
        st->list = nullptr;
        DestroyWindow(list);
      }
      return 0;
    case kWmGetDlgCode:
      // An open list asks for all keys, or the dialog could take Enter and Escape for its own
      // buttons.
      return kDlgcWantArrows | (st->list ? kDlgcWantAllKeys : 0);
    case kCbAddString:
    case kCbInsertString: {
      int r = Insert(st->items, msg == kCbAddString ? -1 : static_cast<intptr_t>(wp), lp);
      if (r >= 0 && st->sel >= r && msg == kCbInsertString) ++st->sel;
      return r;
    }
    case kCbDeleteString:
      if (wp >= static_cast<WParam>(n)) return kCbErr;
      st->items.erase(st->items.begin() + static_cast<int>(wp));
      // Deleting the selected item leaves no selection; deleting one above it moves the index up
      // so that the same item stays selected.
      if (st->sel == static_cast<int>(wp))
        st->sel = -1;
      else if (st->sel > static_cast<int>(wp))
        --st->sel;
      InvalidateRect(hwnd, nullptr, true);
      return n - 1;
    case kCbResetContent:
      st->items.clear();
      st->sel = -1;
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kCbGetCount:
      return n;
    case kCbGetCurSel:
      return st->sel;
    case kCbSetCurSel: {
      const intptr_t i = static_cast<intptr_t>(wp);
      // An index out of range clears the selection, as -1 does, and the result is then kCbErr.
      st->sel = (i >= 0 && i < n) ? static_cast<int>(i) : -1;
      InvalidateRect(hwnd, nullptr, true);
      return st->sel < 0 ? kCbErr : st->sel;
    }
    case kCbGetLbText:
      return CopyText(st->items, wp, lp);
    case kCbGetLbTextLen:
      return wp < static_cast<WParam>(n) ? static_cast<LResult>(st->items[wp].text.size()) : kCbErr;
    case kCbShowDropDown:
      if (wp)
        OpenList(hwnd, *st);
      else
        CloseList(hwnd, *st, -1);
      return 1;
    case kCbGetDroppedState:
      return st->list ? 1 : 0;
    case kCbGetItemHeight:
      return st->item_h;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

LResult ComboListProc(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  auto self = StateOf<ComboListState>(hwnd);
  if (!self) return 0;
  if (msg == kWmCreate) {
    // OpenList passes the owner's handle as the creation parameter; everything after this depends
    // on it.
    self->combo = reinterpret_cast<Hwnd>(CreateParamOf(lp));
    return 0;
  }
  // Looked up anew for each message, so when the owner has no state the pop-up falls back to
  // default handling.
  auto st = self->combo ? StateOf<ComboState>(self->combo) : nullptr;
  if (!st) return DefWindowProc(hwnd, msg, wp, lp);
  Rect c;
  GetClientRect(hwnd, &c);
  const int n = static_cast<int>(st->items.size());
  // Turns a client point into a row, or -1 off the window or below the last item. Rows start at
  // the top edge with no scrolling: y = 40 with a row height of 18 is row 2.
  auto index_at = [&](int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= c.right || y >= c.bottom) return -1;
    int i = y / std::max(1, st->item_h);
    return i < n ? i : -1;
  };
  switch (msg) {
    case kWmPaint: {
      PaintStruct ps;
      Hdc dc = BeginPaint(hwnd, &ps);
      if (dc) {
        FillSolid(dc, c, GetSysColor(kColorWindow));
        HGdiObj old = SelectObject(dc, ControlFont(self->combo));
        SetBkMode(dc, kTransparent);
        for (int i = 0; i < n; ++i) {
          Rect r{0, i * st->item_h, c.right, (i + 1) * st->item_h};
          const bool hot = i == st->hover;
          if (hot) FillSolid(dc, r, GetSysColor(kColorHighlight));
          SetTextColor(dc, GetSysColor(hot ? kColorHighlightText : kColorWindowText));
          const std::u16string& t = st->items[static_cast<size_t>(i)].text;
          Rect tr{r.left + 2, r.top, r.right, r.bottom};
          DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &tr,
                    kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix);
        }
        SelectObject(dc, old);
      }
      EndPaint(hwnd, ps);
      return 0;
    }
    case kWmEraseBkgnd:
      return 1;
    case kWmMouseMove: {
      int i = index_at(XOf(lp), YOf(lp));
      // Leaving the rows keeps the last highlight, so Enter still has a row to take.
      if (i >= 0 && i != st->hover) {
        st->hover = i;
        InvalidateRect(hwnd, nullptr, true);
      }
      return 0;
    }
    case kWmLButtonDown:
      if (index_at(XOf(lp), YOf(lp)) < 0) {
        // The field is another window with its own origin, so the point is compared in screen
        // coordinates. A press on the field leaves the list open, while one anywhere else closes
        // it.
        Point p{XOf(lp), YOf(lp)};
        ClientToScreen(hwnd, &p);
        Rect field;
        GetWindowRect(self->combo, &field);
        const bool on_field =
            p.x >= field.left && p.x < field.right && p.y >= field.top && p.y < field.bottom;
        if (!on_field) CloseList(self->combo, *st, -1);
      }
      return 0;
    case kWmLButtonUp: {
      int i = index_at(XOf(lp), YOf(lp));
      // The choice is made on release, so a press can be dragged to another row first. The release
      // of the click that opened the list falls on the field, gives -1 and keeps it open.
      // CloseList destroys hwnd, so nothing may use it afterwards.
      if (i >= 0) CloseList(self->combo, *st, i);
      return 0;
    }
    case kWmCaptureChanged:
      // Closes the list when another window takes the capture. When CloseList itself releases it,
      // st->list is already null and the test fails.
      if (GetCapture() != hwnd && st->list == hwnd) CloseList(self->combo, *st, -1);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

}  // namespace platform::ui::detail
