/*
 * Draws a label's text without any background, so that what the parent painted shows through.
 * Since the label never erases itself, a text change has to make the parent repaint the area.
 * Paint takes its alignment, wrapping and ellipsis from the window style by way of
 * TransparentStaticFormat.
 */
#include "dexmo/controls/transparent_static.h"

#include <string>

using namespace platform;
using namespace platform::ui;

namespace skin {

uint32_t TransparentStaticFormat(uint32_t style) {
  uint32_t format = 0;
  switch (style & 0x3) {
    case kSsCenter:
      format |= kDtCenter;
      break;
    case kSsRight:
      format |= kDtRight;
      break;
    default:
      break;
  }
  // DrawText centres vertically only together with the single-line flag.
  if (style & kSsCenterImage) format |= kDtVCenter | kDtSingleLine;
  if (style & kSsNoPrefix) format |= kDtNoPrefix;
  switch (style & kSsEllipsisMask) {
    case kSsEndEllipsis:
      format |= kDtEndEllipsis;
      break;
    case kSsPathEllipsis:
      format |= kDtPathEllipsis;
      break;
    case kSsWordEllipsis:
      format |= kDtWordEllipsis;
      break;
    default:
      break;
  }
  // Wrapping is only for plain labels: an ellipsis style, centring, or either bit of 0xC turns it
  // off.
  if (!(style & (kSsEllipsisMask | kSsCenterImage | 0xC))) format |= kDtWordBreak;
  return format;
}

CTransparentStatic::CTransparentStatic() {
  On(kWmPaint, [this](WParam, LParam) -> LResult {
    Paint();
    return 0;
  });
  On(kWmEraseBkgnd, [](WParam, LParam) -> LResult { return 1; });
  // A new text is drawn on fresh background: the parent repaints the
  // label's place first, else the old text would stay under the new one.
  On(kWmSetText, [this](WParam, LParam) -> LResult {
    LResult r = Default();
    Hwnd parent = GetParent(hwnd());
    Rect area;
    if (parent && GetWindowRect(hwnd(), &area)) {
      Point tl{area.left, area.top};
      ScreenToClient(parent, &tl);
      // Only the corner is converted and the size carried over: a label of 80 by 20 whose corner
      // maps to 10, 20 gives 10, 20, 90, 40.
      Rect in_parent{tl.x, tl.y, tl.x + area.width(), tl.y + area.height()};
      InvalidateRect(parent, &in_parent, true);
    }
    return r;
  });
}

void CTransparentStatic::Paint() {
  PaintStruct ps;
  Hdc dc = BeginPaint(hwnd(), &ps);
  if (dc) {
    // Declared outside the branch because text may point into it until the drawing is done. The
    // window's text is used only when text_ is null.
    std::u16string window_text;
    const char16_t* text = text_;
    if (!text) {
      window_text = Text();
      text = window_text.c_str();
    }
    const uint32_t style = static_cast<uint32_t>(GetWindowLong(hwnd(), kGwlStyle));
    HFont font = Font();
    HGdiObj old_font = SelectObject(dc, font ? font : GetStockObject(kDefaultGuiFont));
    SetBkMode(dc, kTransparent);
    platform::SetTextColor(dc, text_color_);
    Rect r = ClientRect();
    DrawTextW(dc, text, static_cast<int>(std::char_traits<char16_t>::length(text)), &r,
              TransparentStaticFormat(style));
    SelectObject(dc, old_font);
  }
  EndPaint(hwnd(), ps);
}

}  // namespace skin
