/*
 * Keeps the range, position, colours and caption in its own fields and answers the progress and
 * text messages from them. Position changes all pass through SetPosition, which redraws at once,
 * but only when the filled width in pixels differs from last_filled_. Paint works the share out
 * afresh through the same Fraction and draws both parts and the caption into a buffer.
 */
#include "dexmo/controls/skin_progress.h"

#include <algorithm>

#include "dexmo/controls/buffer_dc.h"

using namespace platform;
using namespace platform::ui;

namespace skin {

CSkinProgressCtrl::CSkinProgressCtrl() {
  On(kPbmSetRange, [this](WParam, LParam lp) { return OnSetRange(lp); });
  On(kPbmSetRange32, [this](WParam wp, LParam lp) { return OnSetRange32(wp, lp); });
  On(kPbmGetRange, [this](WParam wp, LParam lp) { return OnGetRange(wp, lp); });
  // The cast through a signed type keeps negative positions, which arrive as huge unsigned values.
  On(kPbmSetPos, [this](WParam wp, LParam) -> LResult {
    return SetPosition(static_cast<int>(static_cast<intptr_t>(wp)));
  });
  On(kPbmGetPos, [this](WParam, LParam) -> LResult { return position_; });
  // The sum is made in 64 bits, so position 2147483647 plus 1 does not overflow; SetPosition then
  // holds it to the int range.
  On(kPbmDeltaPos, [this](WParam wp, LParam) -> LResult {
    return SetPosition(static_cast<int64_t>(position_) +
                       static_cast<int>(static_cast<intptr_t>(wp)));
  });
  On(kPbmSetStep, [this](WParam wp, LParam) -> LResult {
    const int old = step_;
    step_ = static_cast<int>(static_cast<intptr_t>(wp));
    return old;
  });
  On(kPbmStepIt, [this](WParam, LParam) -> LResult {
    return SetPosition(static_cast<int64_t>(position_) + step_);
  });
  On(kPbmSetBarColor, [this](WParam, LParam lp) { return SetColour(bar_color_, lp); });
  On(kPbmSetBkColor, [this](WParam, LParam lp) { return SetColour(back_color_, lp); });
  On(kPbmSetTextColor, [this](WParam, LParam lp) { return SetColour(text_color_, lp); });
  On(kPbmShowCaption, [this](WParam wp, LParam) { return OnShowCaption(wp); });
  On(kWmSetText, [this](WParam, LParam lp) { return OnSetText(lp); });
  On(kWmGetText, [this](WParam wp, LParam lp) { return OnGetText(wp, lp); });
  On(kWmGetTextLength,
     [this](WParam, LParam) -> LResult { return static_cast<LResult>(caption_.size()); });
  On(kWmSize, [this](WParam, LParam) -> LResult {
    LResult r = Default();
    // No filled width is ever -1, so the next SetPosition redraws even if the pixel count happens
    // to match the one before the resize.
    last_filled_ = -1;
    return r;
  });
  On(kWmEraseBkgnd, [](WParam, LParam) -> LResult { return 1; });
  On(kWmPaint, [this](WParam, LParam) -> LResult {
    Paint();
    return 0;
  });
}

// Both limits come as 16-bit halves, the lower in the low word: 0x00640000 gives 0 to 100.
LResult CSkinProgressCtrl::OnSetRange(LParam lp) {
  lower_ = static_cast<int>(LoWord(static_cast<uintptr_t>(lp)));
  upper_ = static_cast<int>(HiWord(static_cast<uintptr_t>(lp)));
  return MakeLParam(lower_, upper_);
}

LResult CSkinProgressCtrl::OnSetRange32(WParam wp, LParam lp) {
  // Packed before the fields are overwritten. Each limit gets only 16 bits here, while
  // kPbmGetRange with a structure gives them in full.
  const LResult old = MakeLParam(lower_, upper_);
  lower_ = static_cast<int>(static_cast<intptr_t>(wp));
  upper_ = static_cast<int>(lp);
  return old;
}

LResult CSkinProgressCtrl::OnGetRange(WParam wp, LParam lp) {
  if (lp) *reinterpret_cast<PbRange*>(lp) = PbRange{lower_, upper_};
  return wp ? lower_ : upper_;
}

// The field is one of the three colour members. kClrDefault is stored as it is and turned into a
// system colour only in Paint.
LResult CSkinProgressCtrl::SetColour(ColorRef& field, LParam lp) {
  const ColorRef old = field;
  field = static_cast<ColorRef>(lp);
  Invalidate();
  return static_cast<LResult>(old);
}

LResult CSkinProgressCtrl::OnShowCaption(WParam wp) {
  const bool show = wp != 0;
  if (show != show_caption_) {
    show_caption_ = show;
    Invalidate();
  }
  return 0;
}

LResult CSkinProgressCtrl::OnSetText(LParam lp) {
  // The default handling runs first, so the window receives the text as well as caption_. A null
  // pointer counts as an empty caption.
  LResult r = Default();
  std::u16string text = lp ? std::u16string(reinterpret_cast<const char16_t*>(lp)) : u"";
  if (text != caption_) {
    caption_ = std::move(text);
    Invalidate(true);
  }
  return r;
}

LResult CSkinProgressCtrl::OnGetText(WParam wp, LParam lp) {
  auto* out = reinterpret_cast<char16_t*>(lp);
  // A zero size must be refused before the subtraction below, which would wrap. With a size of 4,
  // the caption "12345" gives "123" and returns 3.
  if (!out || wp == 0) return 0;
  // Always terminated: at most the buffer less its terminator.
  const size_t n = std::min<size_t>(caption_.size(), wp - 1);
  std::copy_n(caption_.data(), n, out);
  out[n] = u'\0';
  return static_cast<LResult>(n);
}

// The filled share of the range, held to 0..1 before any conversion to an
// integer, so a position far outside the range fills the bar or nothing.
double CSkinProgressCtrl::Fraction() const {
  // An empty or reversed range counts as nothing filled, which also keeps a zero divisor out of
  // the division.
  if (upper_ <= lower_) return 0;
  // Subtracting as doubles avoids integer overflow on very wide ranges. Position 50 in 0 to 200
  // gives 0.25.
  const double fraction =
      (static_cast<double>(position_) - lower_) / (static_cast<double>(upper_) - lower_);
  return std::clamp(fraction, 0.0, 1.0);
}

int CSkinProgressCtrl::FilledWidth(int client_width) const {
  // Rounds down: a share of 0.25 on 150 pixels gives 37.
  return static_cast<int>(Fraction() * client_width);
}

// Returns the previous position, or -1 with nothing changed while there is no window. For a range
// of 0 to 1000 on 100 pixels, going from 500 to 505 stays at 50 pixels and draws nothing; 515
// gives 51 and redraws.
LResult CSkinProgressCtrl::SetPosition(int64_t position) {
  if (!hwnd()) return -1;
  const int old = position_;
  position_ = static_cast<int>(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX));
  const int filled = FilledWidth(ClientRect().width());
  if (filled != last_filled_) {
    last_filled_ = filled;
    RedrawWindow(hwnd(), nullptr, kRdwUpdateNow | kRdwErase | kRdwInvalidate);
  }
  return old;
}

void CSkinProgressCtrl::Paint() {
  PaintStruct ps;
  Hdc paint_dc = BeginPaint(hwnd(), &ps);
  if (paint_dc && lower_ < upper_) {
    const ColorRef bar = bar_color_ == kClrDefault ? GetSysColor(kColorHighlight) : bar_color_;
    const ColorRef back = back_color_ == kClrDefault ? GetSysColor(kColorWindow) : back_color_;
    // The buffer lives only in this block, so it is gone before EndPaint gives up paint_dc.
    CBufferDC dc(paint_dc);
    Hwnd parent = GetParent(hwnd());
    HFont font = parent ? reinterpret_cast<HFont>(SendMessage(parent, kWmGetFont, 0, 0)) : nullptr;
    HGdiObj old_font = SelectObject(dc, font ? font : GetStockObject(kDefaultGuiFont));
    const Rect client = ClientRect();
    const double fraction = Fraction();
    const bool vertical = (GetWindowLong(hwnd(), kGwlStyle) & kPbsVertical) != 0;
    Rect filled = client, empty = client;
    // A vertical bar fills from the bottom. At 0.25 of a height of 200, h is 50 and both parts
    // meet at 150, so they neither overlap nor leave a gap.
    if (vertical) {
      const int h = std::clamp(static_cast<int>(fraction * client.height()), 0, client.height());
      filled.top = client.bottom - h;
      empty.bottom = filled.top;
    } else {
      const int w = std::clamp(static_cast<int>(fraction * client.width()), 0, client.width());
      filled.right = client.left + w;
      empty.left = filled.right;
    }
    HBrush bar_brush = CreateSolidBrush(bar), back_brush = CreateSolidBrush(back);
    FillRect(dc, filled, bar_brush);
    FillRect(dc, empty, back_brush);
    DeleteObject(bar_brush);
    DeleteObject(back_brush);
    if (show_caption_ && !vertical && !caption_.empty()) {
      SetBkMode(dc, kTransparent);
      const uint32_t format = kDtCenter | kDtVCenter | kDtSingleLine;
      // The caption is drawn once for each part. Without a text colour of its own it takes the
      // other part's colour; a set colour serves both passes.
      const struct {
        Rect part;
        ColorRef colour;
      } passes[] = {{filled, text_color_ == kClrDefault ? back : text_color_},
                    {empty, text_color_ == kClrDefault ? bar : text_color_}};
      for (const auto& pass : passes) {
        if (pass.part.empty()) continue;
        // Clip regions only shrink, so without the restore the second pass would be clipped to the
        // first part as well and show nothing.
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, pass.part.left, pass.part.top, pass.part.right, pass.part.bottom);
        platform::SetTextColor(dc, pass.colour);
        // Both passes centre the text in the whole client area, so the two halves of a letter cut
        // by the boundary line up.
        Rect r = client;
        DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &r, format);
        RestoreDC(dc, saved);
      }
    }
    SelectObject(dc, old_font);
  }
  EndPaint(hwnd(), ps);
}

}  // namespace skin
