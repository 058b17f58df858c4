// The owner-drawn push button of the skinned dialogs: a bitmap face (an in
// bitmap and an optional out bitmap, each with a transparent colour), the
// caption over or beside it, a border and a focus rectangle, optionally
// painted over the parent's background. In its flat mode it highlights
// while the pointer is over it. It can show a tooltip. It is attached to a
// dialog's button by subclassing.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/framework.h"

namespace skin {

class CSkinButton : public platform::ui::Button {
 public:
  // Results of the setters.
  enum : int {
    kOk = 0,
    kInvalidResource = 1,
    kFailedMask = 2,
    kInvalidAlign = 4,
    kInvalidPressedStyle = 6,
  };
  // Out bitmap ids of SetBitmaps that derive the out face from the in one.
  static constexpr int kAutoGray = -2;
  static constexpr int kAutoDarker = -3;

  CSkinButton();
  ~CSkinButton() override;

  // Bitmaps from the resources; an out id of 0 means none.
  int SetBitmaps(int in_id, platform::ColorRef in_transparent, int out_id,
                 platform::ColorRef out_transparent);
  // The button takes over the bitmaps (null for none) and deletes them
  // when they are replaced or the button goes.
  int SetBitmapHandles(platform::HBitmap in, platform::ColorRef in_transparent,
                       platform::HBitmap out, platform::ColorRef out_transparent);
  int SetAlign(int align, bool repaint);
  int SetPressedStyle(int style, bool repaint);
  int DrawBorder(bool enable, bool repaint);
  int DrawTransparent(bool repaint);
  int SizeToContent();
  int SetDefaultColors(bool repaint);
  int SetTooltipText(int string_id, bool activate);
  int SetTooltipTextPtr(std::u16string_view text, bool activate);

  bool hover() const { return hover_; }
  bool is_default() const { return default_button_; }
  int align() const { return align_; }
  bool transparent() const { return transparent_; }
  bool has_captured_background() const { return capture_dc_ != nullptr; }
  platform::ui::Hwnd tooltip() const { return tooltip_; }

  void DrawItem(const platform::ui::DrawItemStruct& dis) override;
  bool PreTranslateMessage(platform::ui::Msg& msg) override;

 protected:
  void PreSubclassWindow() override;

 private:
  struct Image {
    platform::HBitmap bitmap = nullptr;
    platform::HBitmap mask = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    platform::ColorRef transparent = 0;
  };
  struct ColorPair {
    platform::ColorRef back = 0;
    platform::ColorRef text = 0;
  };

  // Message handlers.
  platform::ui::LResult OnGetDlgCode();
  platform::ui::LResult OnSetStyle(platform::ui::WParam wp, platform::ui::LParam lp);
  platform::ui::LResult OnSysColorChange();
  // Focus or capture lost: the default handling, then no hover.
  platform::ui::LResult DefaultThenCancelHover();
  platform::ui::LResult OnEnable(platform::ui::WParam wp);
  platform::ui::LResult OnActivate(platform::ui::WParam wp);
  platform::ui::LResult OnMouseMove(platform::ui::WParam wp, platform::ui::LParam lp);
  platform::ui::LResult OnDestroy();

  int SetImages(platform::HBitmap in, platform::ColorRef in_transparent, platform::HBitmap out,
                platform::ColorRef out_transparent, int derive);
  static int PrepareImage(Image& image);
  void FreeImages();
  void FreeCapture();
  void CancelHover();
  void InitTooltip();
  void Repaint(bool repaint) const;

  void PaintBackground(platform::Hdc dc, platform::Rect& r, bool pressed, bool focused);
  void PaintBorder(platform::Hdc dc, const platform::Rect& r, bool pressed);
  void PaintImage(platform::Hdc dc, const platform::Rect& r, bool has_text, bool pressed,
                  bool disabled, platform::Rect& text_rect);
  void PaintCaption(platform::Hdc dc, const std::u16string& text, platform::Rect text_rect,
                    bool pressed, bool focused, bool disabled);

  bool flat_ = true;
  bool hover_ = false;
  bool track_inactive_ = true;
  bool transparent_ = false;
  bool default_button_ = false;
  int align_ = 0;
  bool draw_border_ = true;
  bool flat_focus_ = false;
  bool show_disabled_bitmap_ = true;
  int margin_x_ = 3;
  int margin_y_ = 3;
  int pressed_dx_ = 1;
  int pressed_dy_ = 1;
  ColorPair in_colors_, out_colors_, focus_colors_;
  Image in_, out_;
  platform::Hdc capture_dc_ = nullptr;
  platform::HBitmap capture_bitmap_ = nullptr;
  platform::HGdiObj capture_old_ = nullptr;
  platform::ui::Hwnd tooltip_ = nullptr;
  uint32_t first_style_ = 0;
};

}  // namespace skin
