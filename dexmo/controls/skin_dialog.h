// What every skinned dialog shares: a full-size background bitmap painted
// in place of the dialog's colour, and dragging the window by its body.
#pragma once

#include "platform/ui/framework.h"

namespace skin {

class CSkinDialog : public platform::ui::Dialog {
 public:
  explicit CSkinDialog(int template_id, platform::ui::Hwnd owner = nullptr);
  ~CSkinDialog() override;

  // Loads the background from the bitmap resources (the previous one is
  // deleted) and repaints: 1, or 0 when the bitmap cannot be loaded (then
  // there is no background).
  int SetBackgroundBitmap(int resource_id);

  platform::HBitmap background() const { return background_; }
  int32_t background_width() const { return background_width_; }
  int32_t background_height() const { return background_height_; }

 protected:
  // Paints the background through an off-screen buffer: one to one from
  // the top-left corner on a 96-pixels-per-inch screen, stretched to the
  // client area otherwise. Returns 1.
  platform::ui::LResult OnEraseBkgnd(platform::Hdc dc);
  // The left button pressed on the body starts moving the window.
  platform::ui::LResult OnLButtonDownDrag();

 private:
  void FreeBackground();

  platform::HBitmap background_ = nullptr;
  int32_t background_width_ = 0;
  int32_t background_height_ = 0;
};

}  // namespace skin
