/*
 * Shows a text too wide for its control in a tracking tooltip laid over it. PreSubclassWindow
 * creates the tooltip, and each mouse move measures the text and either calls ShowTip or hides the
 * tip. ShowTip also starts a timer, because mouse moves stop arriving once the pointer has left;
 * the timer then hides the tip and stops itself. The edit additionally attaches a list box child
 * to its own CTipListBox member.
 */
#include "dexmo/controls/tip_edit.h"

using namespace platform;
using namespace platform::ui;

namespace skin {

namespace {

constexpr uintptr_t kTipTimer = 1;
constexpr uint32_t kTipPeriod = 80;

// A top-most tracking tooltip owned by `owner`, with one tool for it.
Hwnd CreateTrackingTip(Hwnd owner, uint32_t extra_style, ToolInfo& tool) {
  Hwnd tip =
      CreateWindowEx(kWsExTopmost, kTooltipClass, u"",
                     kWsPopup | kTtsAlwaysTip | kTtsNoPrefix | extra_style, 0, 0, 0, 0, owner, 0);
  if (!tip) return nullptr;
  // The tooltip finds its tool by window and id together, so the caller keeps this structure for
  // the later update and activate messages.
  tool = ToolInfo{};
  tool.flags = kTtfTrack | kTtfAbsolute;
  tool.hwnd = owner;
  tool.id = reinterpret_cast<uintptr_t>(owner);
  tool.text = u"";
  SendMessage(tip, kTtmAddTool, 0, reinterpret_cast<LParam>(&tool));
  SendMessage(tip, kTtmSetMaxTipWidth, 0, 0x7FFF);
  SendMessage(tip, kTtmSetTipBkColor, GetSysColor(kColorHighlight), 0);
  SendMessage(tip, kTtmSetTipTextColor, GetSysColor(kColorHighlightText), 0);
  Rect margins;
  SendMessage(tip, kTtmSetMargin, 0, reinterpret_cast<LParam>(&margins));
  // The owner's font, which TextWidth also measures with, so the tip looks like the text it
  // covers.
  SendMessage(tip, kWmSetFont, static_cast<WParam>(SendMessage(owner, kWmGetFont, 0, 0)), 0);
  return tip;
}

// Shows `text` in the tip with its top-left corner at `at` (client
// coordinates of `owner`).
void ShowTip(Hwnd owner, Hwnd tip, ToolInfo& tool, std::u16string& keep, std::u16string text,
             Point at) {
  // The tool holds a bare pointer to the text, so the string must live on in the caller's member
  // after this returns.
  keep = std::move(text);
  SendMessage(tip, kTtmSetTipBkColor, GetSysColor(kColorWindow), 0);
  SendMessage(tip, kTtmSetTipTextColor, GetSysColor(kColorWindowText), 0);
  tool.text = keep.c_str();
  SendMessage(tip, kTtmUpdateTipText, 0, reinterpret_cast<LParam>(&tool));
  // Tracking positions are screen coordinates. The tip is moved before it is activated, so it does
  // not appear at its previous place first.
  ClientToScreen(owner, &at);
  SendMessage(tip, kTtmTrackPosition, 0, MakeLParam(at.x, at.y));
  SendMessage(tip, kTtmTrackActivate, 1, reinterpret_cast<LParam>(&tool));
  // The same timer id is used each time, so another mouse move restarts the timer instead of
  // adding one.
  SetTimer(owner, kTipTimer, kTipPeriod);
}

// The width of a text in the window's font.
int32_t TextWidth(Hwnd hwnd, const std::u16string& text) {
  Hdc dc = GetDC(hwnd);
  // A width of 0 makes the callers take the text as fitting, so no tip is shown.
  if (!dc) return 0;
  HFont font = reinterpret_cast<HFont>(SendMessage(hwnd, kWmGetFont, 0, 0));
  HGdiObj old = SelectObject(dc, font ? font : GetStockObject(kDefaultGuiFont));
  Size size;
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return size.cx;
}

// The right and bottom edges are outside: in a client area 100 wide, x 99 is inside and 100 is
// not.
bool Inside(const Rect& r, Point p) {
  return p.x >= r.left && p.y >= r.top && p.x < r.right && p.y < r.bottom;
}

bool PointerInClient(Hwnd hwnd) {
  Point p;
  GetCursorPos(&p);
  ScreenToClient(hwnd, &p);
  Rect client;
  GetClientRect(hwnd, &client);
  return Inside(client, p);
}

void DestroyTip(Hwnd& tip) {
  // The tip is owned by the control's window and may already have gone with it. Clearing the
  // handle lets both the destroy message and the destructor call this.
  if (tip && IsWindow(tip)) DestroyWindow(tip);
  tip = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------

CTipListBox::CTipListBox() {
  On(kWmMouseMove, [this](WParam, LParam lp) -> LResult {
    const Point p{XOf(lp), YOf(lp)};
    bool shown = false;
    if (tip_ && Inside(ClientRect(), p)) {
      const LResult hit = Send(kLbItemFromPoint, 0, lp);
      const int index = static_cast<int>(LoWord(static_cast<uintptr_t>(hit)));
      Rect item;
      // The high word is set for a point outside the client area, and the count test refuses any
      // index when the list is empty.
      if (!HiWord(static_cast<uintptr_t>(hit)) && index < GetCount() &&
          Send(kLbGetItemRect, static_cast<WParam>(index), reinterpret_cast<LParam>(&item)) !=
              kLbErr) {
        std::u16string text = GetText(index);
        if (TextWidth(hwnd(), text) > item.width()) {
          ShowTip(hwnd(), tip_, tool_, tip_text_, std::move(text), Point{item.left, item.top});
          shown = true;
        }
      }
    }
    // Every case that showed nothing ends here, so moving from a long item to a short one removes
    // the tip at once.
    if (!shown) Hide();
    return Default();
  });
  On(kWmTimer, [this](WParam wp, LParam) -> LResult {
    // Timers with other ids belong to the control itself and must reach its default handling.
    if (wp != kTipTimer) return Default();
    if (!PointerInClient(hwnd()) || !IsWindowVisible(hwnd())) {
      KillTimer(hwnd(), kTipTimer);
      Hide();
    }
    return 0;
  });
  On(kWmDestroy, [this](WParam, LParam) -> LResult {
    DestroyTip(tip_);
    return Default();
  });
}

CTipListBox::~CTipListBox() {
  DestroyTip(tip_);
}

void CTipListBox::PreSubclassWindow() {
  if (!tip_) tip_ = CreateTrackingTip(hwnd(), 0, tool_);
}

void CTipListBox::Hide() {
  // Only deactivates the tip; the tool stays registered for the next ShowTip, and the timer runs
  // on until its own check stops it.
  if (tip_) SendMessage(tip_, kTtmTrackActivate, 0, reinterpret_cast<LParam>(&tool_));
}

// ---------------------------------------------------------------------------

CTipEdit::CTipEdit() {
  On(kWmMouseMove, [this](WParam, LParam lp) -> LResult {
    const Hwnd focus = GetFocus();
    bool shown = false;
    // No tip while the edit itself has the focus, or when GetFocus returns none.
    if (tip_ && focus && focus != hwnd() && Inside(ClientRect(), Point{XOf(lp), YOf(lp)})) {
      std::u16string text = Text();
      if (TextWidth(hwnd(), text) > ClientRect().width()) {
        ShowTip(hwnd(), tip_, tool_, tip_text_, std::move(text), Point{0, 0});
        shown = true;
      }
    }
    if (!shown) Hide();
    return Default();
  });
  On(kWmTimer, [this](WParam wp, LParam) -> LResult {
    if (wp != kTipTimer) return Default();
    if (!PointerInClient(hwnd())) {
      KillTimer(hwnd(), kTipTimer);
      Hide();
    }
    return 0;
  });
  On(kWmCtlColorListBox, [this](WParam, LParam lp) -> LResult {
    Hwnd child = reinterpret_cast<Hwnd>(lp);
    // The colour request brings the child's handle. Only the first direct child of the list box
    // class is attached; later requests find list_ in use.
    if (!list_.hwnd() && child && GetParent(child) == hwnd() &&
        GetClassName(child) == kListBoxClass)
      list_.SubclassWindow(child);
    return Default();
  });
  On(kWmDestroy, [this](WParam, LParam) -> LResult {
    // The list is released while its window still exists, since a parent gets this message before
    // its children are destroyed.
    if (list_.hwnd()) list_.UnsubclassWindow();
    DestroyTip(tip_);
    return Default();
  });
}

CTipEdit::~CTipEdit() {
  if (list_.hwnd()) list_.UnsubclassWindow();
  DestroyTip(tip_);
}

void CTipEdit::PreSubclassWindow() {
  if (!tip_) tip_ = CreateTrackingTip(hwnd(), kWsBorder, tool_);
}

void CTipEdit::Hide() {
  if (tip_) SendMessage(tip_, kTtmTrackActivate, 0, reinterpret_cast<LParam>(&tool_));
}

}  // namespace skin
