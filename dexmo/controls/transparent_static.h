// A label that paints only its text, so the dialog's background shows
// through behind it.
#pragma once

#include "platform/ui/framework.h"

namespace skin {

class CTransparentStatic : public platform::ui::Static {
 public:
  CTransparentStatic();

  // Neither setter repaints.
  void SetTextColor(platform::ColorRef color) { text_color_ = color; }
  // Paint this string instead of the window text (null: the window text).
  // The caller keeps the string alive while the label may paint.
  void SetTextPointer(const char16_t* text) { text_ = text; }

  platform::ColorRef text_color() const { return text_color_; }

 private:
  void Paint();

  platform::ColorRef text_color_ = 0;
  const char16_t* text_ = nullptr;
};

// The text format of a label's style (alignment, vertical centring,
// prefixes, ellipses, word wrapping).
uint32_t TransparentStaticFormat(uint32_t style);

}  // namespace skin
