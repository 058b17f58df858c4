// Single-line edits: typing, caret keys, selection, read-only and digits-
// only styles, a text limit, horizontal scrolling to keep the caret seen.
#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui::detail {
namespace {

// Runs a single-line edit whose text lives in the window itself, while this state keeps only
// positions in it, the scroll offset and the limit. Typing, Backspace and Delete go through
// ReplaceSelection, which cuts the selection, inserts what fits, stores the text, scrolls to the
// caret and tells the parent. Caret keys move caret and, without Shift, anchor along with it.
// Painting derives the text, selection and caret positions from prefix widths in the current font.
struct EditState : ControlState {
  size_t caret = 0;
  size_t anchor = 0;  // selection is [min(anchor, caret), max)
  // Pixels of text hidden beyond the left edge.
  int32_t scroll = 0;
  size_t limit = 30000;
  bool focused = false;
};

constexpr int32_t kMargin = 1;

uint32_t StyleOf(Hwnd hwnd) {
  return static_cast<uint32_t>(GetWindowLong(hwnd, kGwlStyle));
}

// Text width of the first n characters in the edit's font.
int32_t PrefixWidth(Hwnd hwnd, const std::u16string& text, size_t n) {
  Hdc dc = GetDC(hwnd);
  HGdiObj old = SelectObject(dc, ControlFont(hwnd));
  Size sz;
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(n), &sz);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return n ? sz.cx : 0;
}

// Scrolls by the least amount that shows the caret. Both margins and the caret's own pixel are
// taken off the width: a client width of 103 leaves 100, so a caret at 130 gives scroll 30, and
// moving it back to 20 gives scroll 20.
void KeepCaretSeen(Hwnd hwnd, EditState& st, const std::u16string& text) {
  Rect r;
  GetClientRect(hwnd, &r);
  const int32_t room = std::max(1, r.width() - 2 * kMargin - 1);
  const int32_t x = PrefixWidth(hwnd, text, st.caret);
  if (x - st.scroll > room) st.scroll = x - room;
  if (x < st.scroll) st.scroll = x;
  if (st.scroll < 0) st.scroll = 0;
}

void ReplaceSelection(Hwnd hwnd, EditState& st, std::u16string_view with) {
  std::u16string text = GetWindowText(hwnd);
  size_t a = std::min({st.anchor, st.caret, text.size()});
  size_t b = std::min(std::max(st.anchor, st.caret), text.size());
  // Counts the selected characters as free, since they are about to go: limit 10, length 9 and 2
  // selected leave 10 - 7 = 3. The comparison keeps the unsigned subtraction from wrapping when
  // the text is already longer than the limit.
  size_t room = st.limit > text.size() - (b - a) ? st.limit - (text.size() - (b - a)) : 0;
  std::u16string_view insert = with.substr(0, std::min(with.size(), room));
  if (insert.empty() && a == b) return;
  text.replace(a, b - a, insert);
  st.caret = st.anchor = a + insert.size();
  // Goes straight to DefWindowProc: the kWmSetText case of EditProc would put the caret back to 0
  // and send a second kEnChange.
  DefWindowProc(hwnd, kWmSetText, 0, reinterpret_cast<LParam>(text.c_str()));
  KeepCaretSeen(hwnd, st, text);
  InvalidateRect(hwnd, nullptr, true);
  NotifyParent(hwnd, kEnChange);
}

void Paint(Hwnd hwnd, Hdc dc, EditState& st) {
  const uint32_t style = StyleOf(hwnd);
  const bool disabled = (style & kWsDisabled) != 0;
  Rect r;
  GetClientRect(hwnd, &r);
  HBrush b = ControlColor(
      hwnd, dc, (disabled || (style & kEsReadOnly)) ? kWmCtlColorStatic : kWmCtlColorEdit);
  if (!BrushIsHollow(b)) FillRect(dc, r, b);
  std::u16string text = GetWindowText(hwnd);
  HGdiObj old = SelectObject(dc, ControlFont(hwnd));
  TextMetric tm;
  GetTextMetrics(dc, &tm);
  const int32_t y = std::max(0, (r.height() - tm.height) / 2);
  int32_t x = kMargin - st.scroll;
  const int32_t full = PrefixWidth(hwnd, text, text.size());
  // Right and centre alignment apply only while the whole text fits; longer text starts at the
  // left and scrolls.
  if ((style & 0x3) == kEsRight && full < r.width() - 2 * kMargin) x = r.width() - kMargin - full;
  if ((style & 0x3) == kEsCenter && full < r.width() - 2 * kMargin) x = (r.width() - full) / 2;
  SetBkMode(dc, kTransparent);
  if (disabled) SetTextColor(dc, GetSysColor(kColorGrayText));
  TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
  const size_t a = std::min({st.anchor, st.caret, text.size()});
  const size_t e = std::min(std::max(st.anchor, st.caret), text.size());
  // The selected part is drawn a second time over the plain text, and only while the edit has the
  // focus.
  if (st.focused && a < e) {
    const int32_t xa = x + PrefixWidth(hwnd, text, a);
    const int32_t xe = x + PrefixWidth(hwnd, text, e);
    FillSolid(dc, Rect{xa, y, xe, y + tm.height}, GetSysColor(kColorHighlight));
    SetTextColor(dc, GetSysColor(kColorHighlightText));
    TextOutW(dc, xa, y, text.c_str() + a, static_cast<int>(e - a));
  }
  if (st.focused && !(style & kEsReadOnly)) {
    // The caret is a one-pixel column drawn with the text, so moving it needs a repaint.
    const int32_t xc = x + PrefixWidth(hwnd, text, std::min(st.caret, text.size()));
    FillSolid(dc, Rect{xc, y, xc + 1, y + tm.height}, GetSysColor(kColorWindowText));
  }
  SelectObject(dc, old);
}

// Finds the longest prefix no wider than the point. With prefix widths 0, 8 and 16, x = 15 gives
// 1: a click anywhere on a character puts the caret before it.
size_t CharAt(Hwnd hwnd, const std::u16string& text, int32_t x_client, int32_t scroll) {
  const int32_t x = x_client - kMargin + scroll;
  size_t best = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (PrefixWidth(hwnd, text, i) <= x)
      best = i;
    else
      break;
  }
  return best;
}

}  // namespace

LResult EditProc(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  auto st = StateOf<EditState>(hwnd);
  if (!st) return 0;
  const uint32_t style = StyleOf(hwnd);
  switch (msg) {
    case kWmPaint: {
      PaintStruct ps;
      Hdc dc = BeginPaint(hwnd, &ps);
      if (dc) Paint(hwnd, dc, *st);
      EndPaint(hwnd, ps);
      return 0;
    }
    case kWmEraseBkgnd:
      return 1;
    case kWmChar: {
      if (style & kEsReadOnly) return 0;
      const char16_t ch = static_cast<char16_t>(wp);
      if (ch == 0x08) {
        // With no selection, Backspace first selects the character before the caret: caret 3 sets
        // anchor 2 and [2, 3) is removed.
        if (st->anchor == st->caret && st->caret > 0) st->anchor = st->caret - 1;
        ReplaceSelection(hwnd, *st, u"");
        return 0;
      }
      // Drops the other control characters, such as Tab and Enter.
      if (ch < 0x20) return 0;
      if ((style & kEsNumber) && (ch < u'0' || ch > u'9')) return 0;
      ReplaceSelection(hwnd, *st, std::u16string_view(&ch, 1));
      return 0;
    }
    case kWmKeyDown: {
      std::u16string text = GetWindowText(hwnd);
      const size_t n = text.size();
      switch (wp) {
        case kVkLeft:
          st->caret = st->caret > 0 ? std::min(st->caret, n) - 1 : 0;
          break;
        case kVkRight:
          st->caret = std::min(st->caret + 1, n);
          break;
        case kVkHome:
          st->caret = 0;
          break;
        case kVkEnd:
          st->caret = n;
          break;
        case kVkDelete:
          if (!(style & kEsReadOnly)) {
            if (st->anchor == st->caret && st->caret < n) st->anchor = st->caret + 1;
            ReplaceSelection(hwnd, *st, u"");
          }
          return 0;
        default:
          return 0;
      }
      // GetKeyState is negative while the key is down. With Shift held the anchor stays behind,
      // and the selection grows or shrinks from it.
      if (GetKeyState(kVkShift) >= 0) st->anchor = st->caret;
      KeepCaretSeen(hwnd, *st, text);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case kWmLButtonDown: {
      SetFocus(hwnd);
      std::u16string text = GetWindowText(hwnd);
      st->caret = st->anchor = CharAt(hwnd, text, XOf(lp), st->scroll);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case kWmSetFocus:
      st->focused = true;
      InvalidateRect(hwnd, nullptr, true);
      NotifyParent(hwnd, kEnSetFocus);
      return 0;
    case kWmKillFocus:
      st->focused = false;
      InvalidateRect(hwnd, nullptr, true);
      NotifyParent(hwnd, kEnKillFocus);
      return 0;
    case kWmSetText: {
      LResult r = DefWindowProc(hwnd, msg, wp, lp);
      // The old positions may lie beyond the new text, so caret, anchor and scroll start over.
      st->caret = st->anchor = 0;
      st->scroll = 0;
      InvalidateRect(hwnd, nullptr, true);
      NotifyParent(hwnd, kEnChange);
      return r;
    }
    case kWmGetDlgCode:
      return kDlgcWantChars | kDlgcHasSetSel | kDlgcWantArrows;
    case kEmSetSel: {
      const size_t n = GetWindowText(hwnd).size();
      const intptr_t a = static_cast<intptr_t>(wp);
      // The two ends may come in either order; kEmGetSel and the painting sort them.
      st->anchor = a < 0 ? 0 : std::min(static_cast<size_t>(a), n);
      st->caret = lp < 0 ? n : std::min(static_cast<size_t>(lp), n);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case kEmGetSel: {
      const size_t a = std::min(st->anchor, st->caret), e = std::max(st->anchor, st->caret);
      return static_cast<LResult>(MakeWParam(static_cast<uint32_t>(a), static_cast<uint32_t>(e)));
    }
    case kEmLimitText:
      st->limit = wp ? static_cast<size_t>(wp) : 0x7FFFFFFE;
      return 0;
    case kEmGetLimitText:
      return static_cast<LResult>(st->limit);
    case kEmSetReadOnly:
      SetWindowLong(hwnd, kGwlStyle,
                    static_cast<intptr_t>(wp ? (style | kEsReadOnly) : (style & ~kEsReadOnly)));
      InvalidateRect(hwnd, nullptr, true);
      return 1;
    case kWmEnable:
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

}  // namespace platform::ui::detail
