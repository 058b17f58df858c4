#include "dexmo/controls/skin_button.h"

#include "platform/ui/resources.h"

using namespace platform;
using namespace platform::ui;

namespace skin {

namespace {

constexpr uint32_t kLowStyleBits = 0x1F;
constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr ColorRef kBlack = Rgb(0, 0, 0);

void Fill(Hdc dc, const Rect& r, ColorRef color) {
  HBrush brush = CreateSolidBrush(color);
  FillRect(dc, r, brush);
  DeleteObject(brush);
}

// One-pixel lines: top and left in one colour, bottom and right in the other.
void Frame3d(Hdc dc, const Rect& r, ColorRef top_left, ColorRef bottom_right) {
  if (r.empty()) return;
  Fill(dc, Rect{r.left, r.top, r.right - 1, r.top + 1}, top_left);
  Fill(dc, Rect{r.left, r.top, r.left + 1, r.bottom - 1}, top_left);
  Fill(dc, Rect{r.right - 1, r.top, r.right, r.bottom}, bottom_right);
  Fill(dc, Rect{r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
}

Rect Inset(const Rect& r, int32_t d) {
  return Rect{r.left + d, r.top + d, r.right - d, r.bottom - d};
}

Rect Shift(const Rect& r, int32_t dx, int32_t dy) {
  return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// A copy of a bitmap whose pixels other than the transparent colour are
// made grey, or darkened by a quarter.
HBitmap DeriveBitmap(HBitmap source, int32_t w, int32_t h, ColorRef transparent, bool grey) {
  HBitmap out = CreateBitmap(w, h, 1, 32, nullptr);
  if (!out) return nullptr;
  Hdc src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
  HGdiObj old_src = SelectObject(src, source), old_dst = SelectObject(dst, out);
  if (old_src && old_dst) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        ColorRef c = GetPixel(src, x, y);
        if (c != transparent) {
          if (grey) {
            const auto v =
                static_cast<uint8_t>(0.299 * RedOf(c) + 0.587 * GreenOf(c) + 0.114 * BlueOf(c));
            c = Rgb(v, v, v);
          } else {
            auto darker = [](uint8_t v) { return static_cast<uint8_t>(v - 0.25 * v); };
            c = Rgb(darker(RedOf(c)), darker(GreenOf(c)), darker(BlueOf(c)));
          }
        }
        SetPixel(dst, x, y, c);
      }
  } else {
    DeleteObject(out);
    out = nullptr;
  }
  if (old_src) SelectObject(src, old_src);
  if (old_dst) SelectObject(dst, old_dst);
  DeleteDC(src);
  DeleteDC(dst);
  return out;
}

}  // namespace

CSkinButton::CSkinButton() {
  SetDefaultColors(false);
  On(kWmGetDlgCode, [this](WParam, LParam) { return OnGetDlgCode(); });
  On(kBmSetStyle, [this](WParam wp, LParam lp) { return OnSetStyle(wp, lp); });
  On(kWmSysColorChange, [this](WParam, LParam) { return OnSysColorChange(); });
  On(kWmKillFocus, [this](WParam, LParam) { return DefaultThenCancelHover(); });
  On(kWmEnable, [this](WParam wp, LParam) { return OnEnable(wp); });
  On(kWmActivate, [this](WParam wp, LParam) { return OnActivate(wp); });
  On(kWmCancelMode, [this](WParam, LParam) { return DefaultThenCancelHover(); });
  On(kWmMouseMove, [this](WParam wp, LParam lp) { return OnMouseMove(wp, lp); });
  On(kWmMouseLeave, [this](WParam, LParam) {
    CancelHover();
    return Default();
  });
  On(kWmDestroy, [this](WParam, LParam) { return OnDestroy(); });
  OnReflect(kWmCommand, [this](WParam wp, LParam, LResult&) {
    if (HiWord(wp) == kBnClicked) SetFocus(hwnd());
    return false;  // the dialog sees the click as usual
  });
  OnReflect(kWmCtlColorBtn, [](WParam, LParam, LResult& result) {
    result = reinterpret_cast<LResult>(GetStockObject(kHollowBrush));
    return true;
  });
}

LResult CSkinButton::OnGetDlgCode() {
  const LResult code = Default() & ~static_cast<LResult>(kDlgcDefPushButton | kDlgcUndefPushButton);
  return code | (default_button_ ? kDlgcDefPushButton : kDlgcUndefPushButton);
}

// The dialog manager moves the default look between buttons: follow it, and
// stay owner-drawn.
LResult CSkinButton::OnSetStyle(WParam wp, LParam lp) {
  const uint32_t low = static_cast<uint32_t>(wp) & kLowStyleBits;
  if (low == kBsPushButton || low == kBsDefPushButton) default_button_ = low == kBsDefPushButton;
  return DefWindowProc(kBmSetStyle, (wp & ~static_cast<WParam>(0x14)) | kBsOwnerDraw, lp);
}

LResult CSkinButton::OnSysColorChange() {
  LResult r = Default();
  FreeCapture();
  SetDefaultColors(true);
  return r;
}

LResult CSkinButton::DefaultThenCancelHover() {
  LResult r = Default();
  CancelHover();
  return r;
}

// Disabled, the button hands the focus on to the next tab item, or to its
// parent.
LResult CSkinButton::OnEnable(WParam wp) {
  LResult r = Default();
  if (!wp) {
    Hwnd parent = GetParent(hwnd());
    Hwnd next = parent ? GetNextDlgTabItem(parent, hwnd(), false) : nullptr;
    if (next && next != hwnd())
      SetFocus(next);
    else if (parent)
      SetFocus(parent);
    CancelHover();
  }
  return r;
}

LResult CSkinButton::OnActivate(WParam wp) {
  LResult r = Default();
  if (LoWord(wp) == kWaInactive) CancelHover();
  return r;
}

LResult CSkinButton::OnMouseMove(WParam wp, LParam lp) {
  LResult r = Default();
  if ((wp & kMkLButton) && !hover_) return r;
  if (!flat_) return r;
  Point p{XOf(lp), YOf(lp)};
  ClientToScreen(hwnd(), &p);
  if (WindowFromPoint(p) == hwnd() && (track_inactive_ || GetActiveWindow())) {
    if (!hover_) {
      hover_ = true;
      Invalidate();
      TrackMouseLeave(hwnd());
    }
  } else {
    CancelHover();
  }
  return r;
}

LResult CSkinButton::OnDestroy() {
  if (tooltip_ && IsWindow(tooltip_)) ui::DestroyWindow(tooltip_);
  tooltip_ = nullptr;
  return Default();
}

CSkinButton::~CSkinButton() {
  FreeCapture();
  FreeImages();
  if (tooltip_ && IsWindow(tooltip_)) ui::DestroyWindow(tooltip_);
}

void CSkinButton::PreSubclassWindow() {
  const uint32_t style = static_cast<uint32_t>(GetWindowLong(hwnd(), kGwlStyle));
  first_style_ = style & kLowStyleBits;
  if ((first_style_ & kBsTypeMask) == kBsDefPushButton) {
    default_button_ = true;
    first_style_ = 0;
  }
  SetWindowLong(hwnd(), kGwlStyle, static_cast<intptr_t>((style & ~kLowStyleBits) | kBsOwnerDraw));
}

void CSkinButton::Repaint(bool repaint) const {
  if (repaint && hwnd()) Invalidate();
}

// ---------------------------------------------------------------------------
// Setters

int CSkinButton::SetBitmaps(int in_id, ColorRef in_transparent, int out_id,
                            ColorRef out_transparent) {
  HBitmap in = in_id ? LoadBitmap(in_id) : nullptr;
  HBitmap out = nullptr;
  int derive = 0;
  if (out_id == kAutoGray || out_id == kAutoDarker)
    derive = out_id;
  else if (out_id)
    out = LoadBitmap(out_id);
  return SetImages(in, in_transparent, out, out_transparent, derive);
}

int CSkinButton::SetBitmapHandles(HBitmap in, ColorRef in_transparent, HBitmap out,
                                  ColorRef out_transparent) {
  return SetImages(in, in_transparent, out, out_transparent, 0);
}

int CSkinButton::SetImages(HBitmap in, ColorRef in_transparent, HBitmap out,
                           ColorRef out_transparent, int derive) {
  FreeImages();
  int result = kOk;
  if (in) {
    in_.bitmap = in;
    in_.transparent = in_transparent;
    BitmapDesc d;
    if (!GetBitmapDesc(in, d)) {
      result = kInvalidResource;
    } else if (derive) {
      // Before the mask blackens the in bitmap's transparent pixels.
      if (out) DeleteObject(out);
      out = DeriveBitmap(in, d.width, d.height, in_transparent, derive == kAutoGray);
      out_transparent = in_transparent;
    }
    if (result == kOk) result = PrepareImage(in_);
    if (result == kOk && out) {
      out_.bitmap = out;
      out_.transparent = out_transparent;
      out = nullptr;
      result = PrepareImage(out_);
    }
  }
  if (out) DeleteObject(out);
  if (result != kOk) FreeImages();
  Repaint(true);
  return result;
}

// Reads the size and builds the mask: set exactly where the bitmap has the
// transparent colour, and those pixels of the bitmap turned black.
int CSkinButton::PrepareImage(Image& image) {
  BitmapDesc d;
  if (!GetBitmapDesc(image.bitmap, d) || d.width <= 0 || d.height <= 0) return kInvalidResource;
  image.width = d.width;
  image.height = d.height;
  image.mask = CreateBitmap(d.width, d.height, 1, 1, nullptr);
  if (!image.mask) return kFailedMask;
  Hdc colour = CreateCompatibleDC(nullptr), mono = CreateCompatibleDC(nullptr);
  HGdiObj old_colour = SelectObject(colour, image.bitmap);
  HGdiObj old_mono = SelectObject(mono, image.mask);
  bool ok = old_colour && old_mono;
  if (ok) {
    SetBkColor(colour, image.transparent);
    ok = BitBlt(mono, 0, 0, d.width, d.height, colour, 0, 0, kSrcCopy);
    platform::SetTextColor(colour, kWhite);
    SetBkColor(colour, kBlack);
    ok = ok && BitBlt(colour, 0, 0, d.width, d.height, mono, 0, 0, kSrcAnd);
  }
  if (old_colour) SelectObject(colour, old_colour);
  if (old_mono) SelectObject(mono, old_mono);
  DeleteDC(colour);
  DeleteDC(mono);
  return ok ? kOk : kFailedMask;
}

void CSkinButton::FreeImages() {
  for (Image* image : {&in_, &out_}) {
    if (image->bitmap) DeleteObject(image->bitmap);
    if (image->mask) DeleteObject(image->mask);
    *image = Image{};
  }
}

void CSkinButton::FreeCapture() {
  if (capture_dc_) {
    SelectObject(capture_dc_, capture_old_);
    DeleteDC(capture_dc_);
  }
  if (capture_bitmap_) DeleteObject(capture_bitmap_);
  capture_dc_ = nullptr;
  capture_bitmap_ = nullptr;
  capture_old_ = nullptr;
}

int CSkinButton::SetAlign(int align, bool repaint) {
  if (align < 0 || align > 3) return kInvalidAlign;
  align_ = align;
  Repaint(repaint);
  return kOk;
}

int CSkinButton::SetPressedStyle(int style, bool repaint) {
  static constexpr int kOffsets[3][2] = {{1, 1}, {0, 2}, {0, 0}};
  if (style < 0 || style > 2) return kInvalidPressedStyle;
  pressed_dx_ = kOffsets[style][0];
  pressed_dy_ = kOffsets[style][1];
  Repaint(repaint);
  return kOk;
}

int CSkinButton::DrawBorder(bool enable, bool repaint) {
  draw_border_ = enable;
  Repaint(repaint);
  return kOk;
}

int CSkinButton::DrawTransparent(bool repaint) {
  transparent_ = true;
  FreeCapture();
  Repaint(repaint);
  return kOk;
}

int CSkinButton::SizeToContent() {
  if (in_.bitmap) {
    margin_x_ = margin_y_ = 0;
    SetWindowPos(hwnd(), nullptr, -1, -1, in_.width, in_.height,
                 kSwpNoMove | kSwpNoZOrder | kSwpNoRedraw | kSwpNoActivate);
  }
  return kOk;
}

int CSkinButton::SetDefaultColors(bool repaint) {
  const ColorPair pair{GetSysColor(kColorBtnFace), GetSysColor(kColorBtnText)};
  in_colors_ = out_colors_ = focus_colors_ = pair;
  Repaint(repaint);
  return kOk;
}

int CSkinButton::SetTooltipText(int string_id, bool activate) {
  std::u16string text;
  LoadString(string_id, text);
  if (!text.empty()) return SetTooltipTextPtr(text, activate);
  return kOk;
}

int CSkinButton::SetTooltipTextPtr(std::u16string_view text, bool activate) {
  InitTooltip();
  if (!tooltip_) return kOk;
  const std::u16string copy(text);
  ToolInfo tool;
  tool.hwnd = hwnd();
  tool.id = 1;
  tool.rect = ClientRect();
  tool.text = copy.c_str();
  if (SendMessage(tooltip_, kTtmGetToolCount, 0, 0) == 0)
    SendMessage(tooltip_, kTtmAddTool, 0, reinterpret_cast<LParam>(&tool));
  SendMessage(tooltip_, kTtmUpdateTipText, 0, reinterpret_cast<LParam>(&tool));
  SendMessage(tooltip_, kTtmActivate, activate ? 1 : 0, 0);
  return kOk;
}

void CSkinButton::InitTooltip() {
  if ((tooltip_ && IsWindow(tooltip_)) || !hwnd()) return;
  tooltip_ = CreateWindowEx(kWsExTopmost, kTooltipClass, u"", kWsPopup, 0, 0, 0, 0, hwnd(), 0);
  if (!tooltip_) return;
  SendMessage(tooltip_, kTtmSetMaxTipWidth, 0, 400);
  SendMessage(tooltip_, kTtmActivate, 0, 0);
}

void CSkinButton::CancelHover() {
  if (flat_ && hover_) {
    hover_ = false;
    Invalidate(true);
  }
}

bool CSkinButton::PreTranslateMessage(Msg& msg) {
  InitTooltip();
  if (tooltip_) SendMessage(tooltip_, kTtmRelayEvent, 0, reinterpret_cast<LParam>(&msg));
  // Fast clicks each count as a click.
  if (msg.message == kWmLButtonDblClk) msg.message = kWmLButtonDown;
  return Button::PreTranslateMessage(msg);
}

// ---------------------------------------------------------------------------
// Drawing

void CSkinButton::DrawItem(const DrawItemStruct& dis) {
  Hdc dc = dis.hdc;
  const bool pressed = (dis.item_state & kOdsSelected) != 0;
  const bool focused = (dis.item_state & kOdsFocus) != 0;
  const bool disabled = (dis.item_state & kOdsDisabled) != 0;
  SetBkMode(dc, kTransparent);
  Rect r = dis.rc_item;
  PaintBackground(dc, r, pressed, focused);
  PaintBorder(dc, r, pressed);
  const std::u16string text = Text();
  Rect text_rect = r;
  if (in_.bitmap) PaintImage(dc, r, !text.empty(), pressed, disabled, text_rect);
  if (!text.empty()) PaintCaption(dc, text, text_rect, pressed, focused, disabled);
  if (focused && (!flat_ || flat_focus_)) DrawFocusRect(dc, Inset(dis.rc_item, 3));
}

void CSkinButton::PaintBackground(Hdc dc, Rect& r, bool pressed, bool focused) {
  if (transparent_) {
    const int32_t w = r.width(), h = r.height();
    if (!capture_dc_) {
      Hwnd parent = GetParent(hwnd());
      Rect area;
      GetWindowRect(hwnd(), &area);
      Point at{area.left, area.top};
      ScreenToClient(parent, &at);
      Hdc parent_dc = GetDC(parent);
      if (parent_dc) {
        capture_dc_ = CreateCompatibleDC(parent_dc);
        capture_bitmap_ = CreateCompatibleBitmap(parent_dc, w, h);
        capture_old_ = SelectObject(capture_dc_, capture_bitmap_);
        BitBlt(capture_dc_, 0, 0, w, h, parent_dc, at.x, at.y, kSrcCopy);
        ReleaseDC(parent, parent_dc);
      }
    }
    if (capture_dc_) BitBlt(dc, r.left, r.top, w, h, capture_dc_, 0, 0, kSrcCopy);
    return;
  }
  if (!flat_ && (focused || default_button_)) {
    FrameRect(dc, r, GetStockObject(kBlackBrush));
    r = Inset(r, 1);
  }
  const ColorPair& colors = (hover_ || pressed) ? in_colors_
                            : focused           ? focus_colors_
                                                : out_colors_;
  Fill(dc, r, colors.back);
}

void CSkinButton::PaintBorder(Hdc dc, const Rect& r, bool pressed) {
  if (pressed) {
    if (!flat_)
      FrameRect(dc, r, GetSysColorBrush(kColorBtnShadow));
    else if (draw_border_)
      Frame3d(dc, r, GetSysColor(kColorBtnShadow), GetSysColor(kColorBtnHighlight));
    return;
  }
  if (!flat_) {
    Frame3d(dc, r, GetSysColor(kColorBtnHighlight), GetSysColor(kColor3dDkShadow));
    Rect inner = Inset(r, 1);
    Frame3d(dc, inner, GetSysColor(kColor3dLight), GetSysColor(kColorBtnShadow));
  } else if (hover_ && draw_border_) {
    Frame3d(dc, r, GetSysColor(kColorBtnHighlight), GetSysColor(kColorBtnShadow));
  }
}

void CSkinButton::PaintImage(Hdc dc, const Rect& r, bool has_text, bool pressed, bool disabled,
                             Rect& text_rect) {
  const Image& image = (pressed || hover_ || !out_.bitmap) ? in_ : out_;
  const int32_t w = image.width, h = image.height;
  const int32_t centre_x = r.left + (r.width() - w) / 2;
  const int32_t centre_y = r.top + (r.height() - h) / 2;
  Point at{centre_x, centre_y};
  text_rect = r;
  switch (align_) {
    case 0:
      if (has_text) {
        at = Point{r.left + margin_x_, centre_y};
        text_rect.left = at.x + w;
      }
      break;
    case 1:
      if (has_text) {
        at = Point{centre_x, r.top + margin_y_};
        text_rect.top = at.y + h;
      }
      break;
    case 2:
      if (has_text) {
        at = Point{r.right - margin_x_ - w, centre_y};
        text_rect.right = at.x;
      } else {
        at = Point{centre_x, r.top + margin_y_};
      }
      break;
    default:
      at = Point{r.left, r.top};
      break;
  }
  if (pressed) {
    at.x += pressed_dx_;
    at.y += pressed_dy_;
  }
  auto draw_masked = [&](Hdc target, int32_t x, int32_t y) {
    Hdc mem = CreateCompatibleDC(target);
    HGdiObj old = SelectObject(mem, image.mask);
    const ColorRef old_text = platform::SetTextColor(target, kBlack);
    const ColorRef old_back = SetBkColor(target, kWhite);
    BitBlt(target, x, y, w, h, mem, 0, 0, kSrcAnd);
    SelectObject(mem, image.bitmap);
    BitBlt(target, x, y, w, h, mem, 0, 0, kSrcPaint);
    platform::SetTextColor(target, old_text);
    SetBkColor(target, old_back);
    SelectObject(mem, old);
    DeleteDC(mem);
  };
  if (disabled && show_disabled_bitmap_) {
    // Composed on white, then drawn embossed.
    HBitmap composed = CreateCompatibleBitmap(dc, w, h);
    Hdc mem = CreateCompatibleDC(dc);
    HGdiObj old = SelectObject(mem, composed);
    Fill(mem, Rect{0, 0, w, h}, kWhite);
    draw_masked(mem, 0, 0);
    SelectObject(mem, old);
    DeleteDC(mem);
    DrawBitmapDisabled(dc, composed, at.x, at.y, w, h);
    DeleteObject(composed);
  } else {
    draw_masked(dc, at.x, at.y);
  }
}

void CSkinButton::PaintCaption(Hdc dc, const std::u16string& text, Rect text_rect, bool pressed,
                               bool focused, bool disabled) {
  HFont font = Font();
  HGdiObj old_font = SelectObject(dc, font ? font : GetStockObject(kDefaultGuiFont));
  const int n = static_cast<int>(text.size());
  Rect measured = text_rect;
  DrawTextW(dc, text.c_str(), n, &measured, kDtWordBreak | kDtCenter | kDtCalcRect);
  const int32_t mw = measured.width(), mh = measured.height();
  Rect box{text_rect.left + (text_rect.width() - mw) / 2,
           text_rect.top + (text_rect.height() - mh) / 2, 0, 0};
  box.right = box.left + mw;
  box.bottom = box.top + mh;
  if (pressed) box = Shift(box, pressed_dx_, pressed_dy_);
  SetBkMode(dc, kTransparent);
  const uint32_t format = kDtWordBreak | kDtCenter;
  if (disabled) {
    Rect below = Shift(box, 1, 1);
    platform::SetTextColor(dc, GetSysColor(kColorBtnHighlight));
    DrawTextW(dc, text.c_str(), n, &below, format);
    platform::SetTextColor(dc, GetSysColor(kColorBtnShadow));
    DrawTextW(dc, text.c_str(), n, &box, format);
  } else {
    const ColorPair& colors = (hover_ || pressed) ? in_colors_
                              : focused           ? focus_colors_
                                                  : out_colors_;
    platform::SetTextColor(dc, colors.text);
    SetBkColor(dc, colors.back);
    DrawTextW(dc, text.c_str(), n, &box, format);
  }
  SelectObject(dc, old_font);
}

}  // namespace skin
