// Buttons and check boxes, labels and progress bars.
#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {

// Implements push buttons, check boxes, labels and progress bars as one window procedure per
// class. A procedure fetches the control's state, changes it as the message asks and invalidates
// the window; the drawing itself waits for kWmPaint. Mouse, space bar and kBmClick all end in
// Click, which updates an automatic check box before the parent hears of it. Changes to a progress
// bar's position or range pass through SetProgressPos, which keeps the position inside the range.
// Background erasing is answered with 1 and left to the paint code.
const char16_t kButtonClass[] = u"Button";
const char16_t kStaticClass[] = u"Static";
const char16_t kEditClass[] = u"Edit";
const char16_t kListBoxClass[] = u"ListBox";
const char16_t kComboBoxClass[] = u"ComboBox";
const char16_t kProgressClass[] = u"msctls_progress32";
const char16_t kTooltipClass[] = u"tooltips_class32";

namespace detail {
namespace {

// Read from the window at each use and not cached in the control state, so a type changed by
// kBmSetStyle counts from the next message on.
uint32_t StyleOf(Hwnd hwnd) {
  return static_cast<uint32_t>(GetWindowLong(hwnd, kGwlStyle));
}

// ---------------------------------------------------------------------------
// Buttons

struct ButtonState : ControlState {
  // Whether the button looks pressed. During a mouse press this follows the pointer: dragging off
  // the button clears it while tracking stays set.
  bool pushed = false;
  // A mouse press is in progress and the capture is wanted. A press by the space bar sets only
  // pushed, which is how the two are told apart.
  bool tracking = false;
  bool focused = false;
  // Holds whatever kBmSetCheck was given; painting and kBmGetState treat any nonzero value as
  // checked.
  int checked = 0;
};

// Draws the same two strokes three times, each one pixel lower, for a mark three pixels thick. In
// a box at (0, 4) the first pass runs from (3, 9) through (5, 11) to (10, 6). The old pen goes
// back into dc before the new one is deleted, so that dc never holds a dead pen.
void DrawCheckMark(Hdc dc, const Rect& box) {
  HPen pen = CreatePen(kPsSolid, 1, GetSysColor(kColorWindowText));
  HGdiObj old = SelectObject(dc, pen);
  for (int k = 0; k < 3; ++k) {
    MoveToEx(dc, box.left + 3, box.top + 5 + k, nullptr);
    LineTo(dc, box.left + 5, box.top + 7 + k);
    LineTo(dc, box.left + 10, box.top + 2 + k);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}

void PaintButton(Hwnd hwnd, Hdc dc, ButtonState& st) {
  const uint32_t style = StyleOf(hwnd);
  const uint32_t type = style & kBsTypeMask;
  const bool disabled = (style & kWsDisabled) != 0;
  Rect r;
  GetClientRect(hwnd, &r);
  std::u16string text = GetWindowText(hwnd);
  // The parent draws the whole button, background included, because kWmEraseBkgnd has filled
  // nothing. Without a parent nothing is drawn.
  if (type == kBsOwnerDraw) {
    DrawItemStruct dis;
    dis.ctl_type = kOdtButton;
    dis.ctl_id = static_cast<uint32_t>(GetDlgCtrlId(hwnd));
    dis.item_id = 0;
    dis.item_action = kOdaDrawEntire;
    dis.item_state = (st.pushed ? kOdsSelected : 0) | (st.focused ? kOdsFocus : 0) |
                     (disabled ? kOdsDisabled : 0);
    dis.hwnd_item = hwnd;
    dis.hdc = dc;
    dis.rc_item = r;
    Hwnd parent = GetParent(hwnd);
    if (parent) SendMessage(parent, kWmDrawItem, dis.ctl_id, reinterpret_cast<LParam>(&dis));
    return;
  }
  HGdiObj old_font = SelectObject(dc, ControlFont(hwnd));
  if (type == kBsCheckBox || type == kBsAutoCheckBox) {
    HBrush b = ControlColor(hwnd, dc, kWmCtlColorStatic);
    if (!BrushIsHollow(b)) FillRect(dc, r, b);
    // A 13-pixel square at the left, centred vertically: in a client area 21 high the top is (21 -
    // 13) / 2 = 4 and the bottom 17.
    Rect box{0, (r.height() - 13) / 2, 13, (r.height() - 13) / 2 + 13};
    FillSolid(dc, box, GetSysColor(disabled ? kColorBtnFace : kColorWindow));
    DrawSunkenEdge(dc, box);
    if (st.checked) DrawCheckMark(dc, box);
    // Text starts 4 pixels right of the 13-pixel box.
    Rect tr{17, 0, r.right, r.bottom};
    SetBkMode(dc, kTransparent);
    if (disabled) SetTextColor(dc, GetSysColor(kColorGrayText));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr,
              kDtLeft | kDtVCenter | kDtSingleLine);
    if (st.focused) {
      // kDtCalcRect draws nothing and overwrites the rectangle with the text's size, so it works
      // on a copy. The focus frame then sits one pixel outside the centred text: with r 30 high
      // and text 16 high it runs from 6 to 24.
      Rect calc = tr;
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &calc,
                kDtLeft | kDtSingleLine | kDtCalcRect);
      int32_t h = calc.height();
      Rect fr{tr.left - 1, (r.height() - h) / 2 - 1, calc.right + 1, (r.height() + h) / 2 + 1};
      DrawFocusRect(dc, fr);
    }
    SelectObject(dc, old_font);
    return;
  }
  ControlColor(hwnd, dc, kWmCtlColorBtn);
  const bool def = type == kBsDefPushButton;
  FillSolid(dc, r, GetSysColor(kColorBtnFace));
  Rect e = r;
  // The black frame takes the outermost pixel, so the edge drawn next is moved in by one to leave
  // it visible.
  if (def || st.focused) {
    FrameRect(dc, e, GetStockObject(kBlackBrush));
    e = Rect{e.left + 1, e.top + 1, e.right - 1, e.bottom - 1};
  }
  if (st.pushed)
    FrameRect(dc, e, GetSysColorBrush(kColorBtnShadow));
  else
    DrawRaisedEdge(dc, e);
  Rect tr = r;
  // Shifting the text one pixel right and down makes the press visible.
  if (st.pushed) tr = Rect{tr.left + 1, tr.top + 1, tr.right + 1, tr.bottom + 1};
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(disabled ? kColorGrayText : kColorBtnText));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr,
            kDtCenter | kDtVCenter | kDtSingleLine);
  if (st.focused) DrawFocusRect(dc, Rect{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3});
  SelectObject(dc, old_font);
}

// Only kBsAutoCheckBox changes its own mark; for kBsCheckBox the parent has to answer the click
// with kBmSetCheck. The mark changes before the notification, so a parent that asks kBmGetCheck in
// its handler gets the new value.
void Click(Hwnd hwnd, ButtonState& st) {
  if ((StyleOf(hwnd) & kBsTypeMask) == kBsAutoCheckBox) {
    st.checked = st.checked ? 0 : 1;
    InvalidateRect(hwnd, nullptr, true);
  }
  NotifyParent(hwnd, kBnClicked);
}

// ---------------------------------------------------------------------------
// Labels

struct StaticState : ControlState {
  HIcon icon = nullptr;
  // True only for an icon loaded here from the window title. An icon handed in through kStmSetIcon
  // belongs to the caller and must not be destroyed by the label.
  bool own_icon = false;
  ~StaticState() override {
    if (own_icon && icon) DestroyIcon(icon);
  }
};

// Turns label styles into DrawTextW flags. Plain kSsLeft gives only kDtWordBreak; kSsCenter |
// kSsEndEllipsis gives kDtCenter | kDtEndEllipsis without wrapping.
uint32_t StaticTextFormat(uint32_t style) {
  uint32_t f = 0;
  switch (style & kSsTypeMask) {
    case kSsCenter:
      f |= kDtCenter;
      break;
    case kSsRight:
      f |= kDtRight;
      break;
    default:
      break;
  }
  // DrawTextW centres vertically only when the text is a single line, so the two flags go
  // together.
  if (style & kSsCenterImage) f |= kDtVCenter | kDtSingleLine;
  if (style & kSsNoPrefix) f |= kDtNoPrefix;
  switch (style & kSsEllipsisMask) {
    case kSsEndEllipsis:
      f |= kDtEndEllipsis;
      break;
    case kSsPathEllipsis:
      f |= kDtPathEllipsis;
      break;
    case kSsWordEllipsis:
      f |= kDtWordEllipsis;
      break;
    default:
      break;
  }
  if ((style & kSsTypeMask) == kSsLeftNoWordWrap)
    f |= kDtSingleLine;
  else if (!(style & (kSsEllipsisMask | kSsCenterImage)))
    f |= kDtWordBreak;
  return f;
}

// ---------------------------------------------------------------------------
// Progress bars

struct ProgressState : ControlState {
  // The bounds may arrive in reverse order; nothing here swaps them, so code using them must allow
  // for low > high.
  int32_t low = 0;
  int32_t high = 100;
  int32_t pos = 0;
  int32_t step = 10;
  // kClrDefault is resolved at each paint, not when it is stored, so the bar takes the system
  // colour current at that time.
  ColorRef bar = kClrDefault;
  ColorRef bk = kClrDefault;
};

// Takes 64 bits so that position plus step cannot wrap before it is clamped: 2000000000 +
// 500000000 ends at the upper bound, not at a negative number. std::clamp needs its bounds in
// order, hence the min and max. No erase is asked for, since painting covers the whole client
// area.
void SetProgressPos(Hwnd hwnd, ProgressState& st, int64_t pos) {
  st.pos = static_cast<int32_t>(
      std::clamp<int64_t>(pos, std::min(st.low, st.high), std::max(st.low, st.high)));
  InvalidateRect(hwnd, nullptr, false);
}

}  // namespace

LResult ButtonProc(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  auto st = StateOf<ButtonState>(hwnd);
  if (!st) return 0;
  const uint32_t type = StyleOf(hwnd) & kBsTypeMask;
  switch (msg) {
    case kWmPaint: {
      PaintStruct ps;
      Hdc dc = BeginPaint(hwnd, &ps);
      if (dc) PaintButton(hwnd, dc, *st);
      EndPaint(hwnd, ps);
      return 0;
    }
    case kWmEraseBkgnd:
      return 1;
    case kWmLButtonDblClk:
      // The second press of a quick pair arrives as this message. An owner-drawn button reports it
      // and starts no tracking, so the release that follows is not a click; the other types fall
      // through and treat it as an ordinary press, so two quick clicks toggle a check box twice.
      if (type == kBsOwnerDraw) {
        NotifyParent(hwnd, kBnDoubleClicked);
        return 0;
      }
      [[fallthrough]];
    case kWmLButtonDown:
      SetFocus(hwnd);
      // With the capture held, moves and the release reach the button even when the pointer has
      // left it.
      SetCapture(hwnd);
      st->tracking = true;
      st->pushed = true;
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kWmMouseMove:
      if (st->tracking) {
        Rect r;
        GetClientRect(hwnd, &r);
        const bool inside = XOf(lp) >= 0 && YOf(lp) >= 0 && XOf(lp) < r.right && YOf(lp) < r.bottom;
        // Repaints only when the pointer crosses the edge, not on each move.
        if (inside != st->pushed) {
          st->pushed = inside;
          InvalidateRect(hwnd, nullptr, true);
        }
      }
      return 0;
    case kWmLButtonUp:
      if (st->tracking) {
        // The state is back at rest before ReleaseCapture, so a kWmCaptureChanged it causes finds
        // tracking off and does nothing. The saved value decides the click, and a release off the
        // button does not count as one.
        const bool was_pushed = st->pushed;
        st->tracking = false;
        st->pushed = false;
        ReleaseCapture();
        InvalidateRect(hwnd, nullptr, true);
        if (was_pushed) Click(hwnd, *st);
      }
      return 0;
    case kWmCaptureChanged:
      // Another window took the capture: the press is dropped without a click.
      if (st->tracking && GetCapture() != hwnd) {
        st->tracking = false;
        st->pushed = false;
        InvalidateRect(hwnd, nullptr, true);
      }
      return 0;
    case kWmKeyDown:
      if (wp == kVkSpace && !st->pushed) {
        st->pushed = true;
        InvalidateRect(hwnd, nullptr, true);
      }
      return 0;
    case kWmKeyUp:
      // The tracking test keeps the space bar from completing a press that the mouse began.
      if (wp == kVkSpace && st->pushed && !st->tracking) {
        st->pushed = false;
        InvalidateRect(hwnd, nullptr, true);
        Click(hwnd, *st);
      }
      return 0;
    case kWmSetFocus:
      st->focused = true;
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kWmKillFocus:
      st->focused = false;
      // Losing the focus cancels a press by the space bar, whose key-up would go elsewhere. A
      // mouse press goes on, as it depends on the capture.
      if (!st->tracking) st->pushed = false;
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kWmEnable:
    case kWmSysColorChange:
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kWmSetText: {
      LResult r = DefWindowProc(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, true);
      return r;
    }
    // Tells the dialog which buttons can take the default role. An owner-drawn button answers like
    // a push button that is not the default; a check box claims neither.
    case kWmGetDlgCode:
      if (type == kBsPushButton || type == kBsOwnerDraw) return kDlgcButton | kDlgcUndefPushButton;
      if (type == kBsDefPushButton) return kDlgcButton | kDlgcDefPushButton;
      return kDlgcButton;
    case kBmSetStyle: {
      uint32_t style = StyleOf(hwnd);
      // Only the type bits are replaced; visibility, disabled state and the other style bits stay
      // as they were.
      SetWindowLong(hwnd, kGwlStyle,
                    static_cast<intptr_t>((style & ~kBsTypeMask) | (wp & kBsTypeMask)));
      if (lp) InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case kBmGetCheck:
      return st->checked;
    case kBmSetCheck:
      st->checked = static_cast<int>(wp);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kBmGetState:
      return (st->checked ? kBstChecked : 0) | (st->pushed ? kBstPushed : 0) |
             (st->focused ? kBstFocus : 0);
    case kBmSetState:
      // Changes the look only: no tracking starts and no click follows.
      st->pushed = wp != 0;
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case kBmClick:
      Click(hwnd, *st);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

LResult StaticProc(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  auto st = StateOf<StaticState>(hwnd);
  if (!st) return 0;
  switch (msg) {
    case kWmCreate: {
      auto* cs = reinterpret_cast<const CreateStruct*>(lp);
      // A title such as "#101" names an icon resource by number. Parsing stops at the first
      // character that is no digit, and the cap at 65535 in each round keeps id * 10 from
      // overflowing on a long run of digits.
      if ((cs->style & kSsTypeMask) == kSsIcon && cs->title && cs->title[0] == u'#') {
        int id = 0;
        for (const char16_t* p = cs->title + 1; *p >= u'0' && *p <= u'9'; ++p)
          id = std::min(id * 10 + (*p - u'0'), 65535);
        st->icon = LoadIcon(id);
        st->own_icon = st->icon != nullptr;
      }
      return 0;
    }
    case kWmPaint: {
      PaintStruct ps;
      Hdc dc = BeginPaint(hwnd, &ps);
      if (dc) {
        const uint32_t style = StyleOf(hwnd);
        Rect r;
        GetClientRect(hwnd, &r);
        HBrush b = ControlColor(hwnd, dc, kWmCtlColorStatic);
        if (!BrushIsHollow(b)) FillRect(dc, r, b);
        if ((style & kSsTypeMask) == kSsIcon) {
          if (st->icon) DrawIcon(dc, 0, 0, st->icon);
        } else {
          std::u16string text = GetWindowText(hwnd);
          HGdiObj old = SelectObject(dc, ControlFont(hwnd));
          if (style & kWsDisabled) SetTextColor(dc, GetSysColor(kColorGrayText));
          DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, StaticTextFormat(style));
          SelectObject(dc, old);
        }
      }
      EndPaint(hwnd, ps);
      return 0;
    }
    case kWmEraseBkgnd:
      return 1;
    case kWmSetText: {
      LResult r = DefWindowProc(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, true);
      return r;
    }
    case kWmEnable:
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    // Without kSsNotify the label is transparent to hit tests, so the mouse reaches the window
    // beneath it.
    case kWmNcHitTest:
      return (StyleOf(hwnd) & kSsNotify) ? kHtClient : kHtTransparent;
    case kStmSetIcon: {
      HIcon old = st->icon;
      // An icon the label loaded itself is destroyed here and null is returned; otherwise the
      // previous handle goes back to the caller, who still owns it. The new icon stays the
      // caller's as well.
      if (st->own_icon && old) DestroyIcon(old), old = nullptr;
      st->icon = reinterpret_cast<HIcon>(wp);
      st->own_icon = false;
      InvalidateRect(hwnd, nullptr, true);
      return reinterpret_cast<LResult>(old);
    }
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

LResult ProgressProc(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  auto st = StateOf<ProgressState>(hwnd);
  if (!st) return 0;
  switch (msg) {
    case kWmPaint: {
      PaintStruct ps;
      Hdc dc = BeginPaint(hwnd, &ps);
      if (dc) {
        Rect r;
        GetClientRect(hwnd, &r);
        ColorRef bk = st->bk == kClrDefault ? GetSysColor(kColorBtnFace) : st->bk;
        ColorRef bar = st->bar == kClrDefault ? GetSysColor(kColorHighlight) : st->bar;
        FillSolid(dc, r, bk);
        DrawSunkenEdge(dc, r);
        Rect in{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
        // Computed in 64 bits, because high - low can exceed an int32_t. A span of zero or less
        // leaves the bar empty and avoids dividing by zero.
        const int64_t span = static_cast<int64_t>(st->high) - st->low;
        if (span > 0 && !in.empty()) {
          const int64_t done = static_cast<int64_t>(st->pos) - st->low;
          if (StyleOf(hwnd) & kPbsVertical) {
            int32_t h = static_cast<int32_t>(done * in.height() / span);
            FillSolid(dc, Rect{in.left, in.bottom - h, in.right, in.bottom}, bar);
          } else {
            // Position 50 in 0..200 over a width of 100 fills 50 * 100 / 200 = 25 pixels. The
            // vertical form fills upwards from the bottom.
            int32_t w = static_cast<int32_t>(done * in.width() / span);
            FillSolid(dc, Rect{in.left, in.top, in.left + w, in.bottom}, bar);
          }
        }
      }
      EndPaint(hwnd, ps);
      return 0;
    }
    case kWmEraseBkgnd:
      return 1;
    case kPbmSetRange: {
      LResult old = static_cast<LResult>(
          MakeWParam(static_cast<uint32_t>(st->low), static_cast<uint32_t>(st->high)));
      st->low = static_cast<int32_t>(LoWord(static_cast<uintptr_t>(lp)));
      st->high = static_cast<int32_t>(HiWord(static_cast<uintptr_t>(lp)));
      // The position may lie outside the new range, so it is clamped again.
      SetProgressPos(hwnd, *st, st->pos);
      return old;
    }
    case kPbmSetRange32: {
      LResult old = static_cast<LResult>(
          MakeWParam(static_cast<uint32_t>(st->low), static_cast<uint32_t>(st->high)));
      st->low = static_cast<int32_t>(wp);
      st->high = static_cast<int32_t>(lp);
      SetProgressPos(hwnd, *st, st->pos);
      return old;
    }
    case kPbmGetRange:
      // Returns the full 32-bit bounds, while the old range returned by the two set messages is
      // packed into 16 bits each.
      if (lp) *reinterpret_cast<PbRange*>(lp) = PbRange{st->low, st->high};
      return wp ? st->low : st->high;
    case kPbmSetPos: {
      int32_t old = st->pos;
      SetProgressPos(hwnd, *st, static_cast<int32_t>(wp));
      return old;
    }
    case kPbmDeltaPos: {
      int32_t old = st->pos;
      // wParam is read as signed, so a negative delta moves the bar back.
      SetProgressPos(hwnd, *st, static_cast<int64_t>(st->pos) + static_cast<int32_t>(wp));
      return old;
    }
    case kPbmSetStep: {
      int32_t old = st->step;
      st->step = static_cast<int32_t>(wp);
      return old;
    }
    case kPbmStepIt: {
      int32_t old = st->pos;
      int64_t next = static_cast<int64_t>(st->pos) + st->step;
      // Stepping past the end starts over with the excess: in 0..100, position 95 and step 10 give
      // 105 and then 5. Landing exactly on high stays there.
      if (next > st->high) next = st->low + (next - st->high);
      SetProgressPos(hwnd, *st, next);
      return old;
    }
    case kPbmGetPos:
      return st->pos;
    case kPbmSetBarColor: {
      ColorRef old = st->bar;
      // Passing kClrDefault brings the system colour back.
      st->bar = static_cast<ColorRef>(lp);
      InvalidateRect(hwnd, nullptr, false);
      return static_cast<LResult>(old);
    }
    case kPbmSetBkColor: {
      ColorRef old = st->bk;
      st->bk = static_cast<ColorRef>(lp);
      InvalidateRect(hwnd, nullptr, false);
      return static_cast<LResult>(old);
    }
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

}  // namespace detail
}  // namespace platform::ui
