/*
 * Keeps a list whose rows show a state icon and a text, and keeps its horizontal scroll range as
 * wide as the widest row. Adding or inserting a row can only raise the stored width, while
 * deleting measures the remaining rows again. The state lives in each row's item data: SetState
 * writes it and repaints, and DrawItem reads it back to choose the icon.
 */
#include "folioweld/state_list_box.h"

#include <algorithm>

#include "platform/ui/controls.h"

using namespace platform;
using namespace platform::ui;

namespace folioweld {

void CStateListBox::PreSubclassWindow() {
  // The dialog measured the rows before the list was attached.
  Send(kLbSetItemHeight, 0, kRowHeight);
}

void CStateListBox::MeasureItem(MeasureItemStruct& mis) {
  mis.item_height = kRowHeight;
}

int CStateListBox::RowWidth(std::u16string_view text) const {
  Hdc dc = GetDC(hwnd());
  if (!dc) return 0;
  // A fresh device context has the system font, which would give wrong widths. The old font goes
  // back in before the context is released.
  HGdiObj old = SelectObject(dc, Font());
  Size size{};
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(hwnd(), dc);
  // The extra width covers the icon in front of the text: with borders of one pixel, a text of 100
  // needs 130, of which the icon takes 16.
  return size.cx + 30 * GetSystemMetrics(kSmCxBorder);
}

void CStateListBox::GrowExtent(std::u16string_view text) {
  const int width = RowWidth(text);
  if (width > widest_) {
    widest_ = width;
    SetHorizontalExtent(widest_);
  }
}

int CStateListBox::AddItem(std::u16string_view text) {
  const int index = AddString(text);
  if (index >= 0) GrowExtent(text);
  return index;
}

int CStateListBox::InsertItem(int index, std::u16string_view text) {
  const int at = InsertString(index, text);
  if (at >= 0) GrowExtent(text);
  return at;
}

int CStateListBox::DeleteItem(int index) {
  const int left = DeleteString(index);
  if (left < 0) return left;
  // The deleted row may have been the widest, so the maximum is rebuilt from nothing. A failed
  // delete returns before this and leaves the width alone.
  widest_ = 0;
  for (int i = 0; i < GetCount(); ++i) widest_ = std::max(widest_, RowWidth(GetText(i)));
  SetHorizontalExtent(widest_);
  return left;
}

void CStateListBox::ResetContent() {
  ListBox::ResetContent();
  widest_ = 0;
  SetHorizontalExtent(0);
}

void CStateListBox::SetState(int row, int state) {
  SetItemData(row, static_cast<uintptr_t>(static_cast<intptr_t>(state)));
  // The erase flag matters: on a whole redraw DrawItem does not fill the background of unselected
  // rows, so the old icon and text would show through.
  RedrawWindow(hwnd(), nullptr, kRdwUpdateNow | kRdwErase | kRdwInvalidate);
}

void CStateListBox::DrawItem(const DrawItemStruct& dis) {
  Hdc dc = dis.hdc;
  // DrawFocusRect inverts pixels, so drawing the same rectangle a second time removes it. That is
  // why a focus change draws it whether the row gains or loses the focus.
  const bool focus_change = (dis.item_action & kOdaFocus) != 0;
  const bool has_focus = (dis.item_state & kOdsFocus) != 0;
  // An empty list that has the focus asks for item -1; there is no text or state to read, only the
  // focus rectangle to draw.
  if (dis.item_id < 0) {
    if (focus_change) DrawFocusRect(dc, dis.rc_item);
    return;
  }
  Rect text_rect = dis.rc_item;
  if (images_) text_rect.left += 16;
  const bool selected = (dis.item_state & kOdsSelected) != 0;
  const bool whole = (dis.item_action & kOdaDrawEntire) != 0;
  const bool selection_change = (dis.item_action & kOdaSelect) != 0;
  if (selected && (whole || selection_change)) {
    HBrush b = CreateSolidBrush(GetSysColor(kColorHighlight));
    FillRect(dc, dis.rc_item, b);
    DeleteObject(b);
  } else if (!selected && selection_change) {
    HBrush b = CreateSolidBrush(GetSysColor(kColorWindow));
    FillRect(dc, dis.rc_item, b);
    DeleteObject(b);
  }
  // A whole redraw of the focused row shows its focus rectangle too.
  if (focus_change || (whole && has_focus)) DrawFocusRect(dc, dis.rc_item);

  const ColorRef old_text =
      SetTextColor(dc, GetSysColor(selected                               ? kColorHighlightText
                                   : (dis.item_state & kOdsDisabled) != 0 ? kColorGrayText
                                                                          : kColorWindowText));
  const int old_mode = SetBkMode(dc, kTransparent);
  const int state = static_cast<int>(static_cast<intptr_t>(dis.item_data));
  // State -1 shows no icon, but the text keeps its indent so that the rows stay aligned.
  if (images_ && state != -1) ImageListDraw(images_, state, dc, dis.rc_item.left, dis.rc_item.top);
  const std::u16string text = GetText(dis.item_id);
  uint32_t format = kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix;
  if (GetWindowLong(hwnd(), kGwlStyle) & kLbsUseTabStops) format |= kDtExpandTabs;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &text_rect, format);
  SetBkMode(dc, old_mode);
  SetTextColor(dc, old_text);
}

namespace {

char32_t Fold(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A' + u'a';
  // In this range the small letter lies 0x20 higher, as with 0xC9 and 0xE9. 0xD7 is the
  // multiplication sign and has no small form.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  return c;
}

}  // namespace

int ComparePaths(std::u16string_view a, std::u16string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char32_t x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // With all shared characters equal, the shorter path comes first: "ab" before "ABC" gives -1.
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace folioweld
