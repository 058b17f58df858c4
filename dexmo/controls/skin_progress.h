// A progress bar that paints itself: the filled part in the bar colour, the
// rest in the background colour, and a caption centred over both, drawn in
// the opposite colour on each side of the boundary. It answers the progress
// messages itself.
#pragma once

#include <string>

#include "platform/ui/framework.h"

namespace skin {

// The text colour message (lParam the colour; returns the previous one) and
// the show-caption message (wParam true or false).
inline constexpr uint32_t kPbmSetTextColor = 0x464;
inline constexpr uint32_t kPbmShowCaption = 0x465;

class CSkinProgressCtrl : public platform::ui::ProgressCtrl {
 public:
  CSkinProgressCtrl();

  int position() const { return position_; }
  int lower() const { return lower_; }
  int upper() const { return upper_; }
  // The filled width last drawn for; -1 when none yet.
  int last_filled_width() const { return last_filled_; }

 private:
  // Message handlers.
  platform::ui::LResult OnSetRange(platform::ui::LParam lp);
  platform::ui::LResult OnSetRange32(platform::ui::WParam wp, platform::ui::LParam lp);
  platform::ui::LResult OnGetRange(platform::ui::WParam wp, platform::ui::LParam lp);
  // One of the colours: the new one from lParam, the old one returned.
  platform::ui::LResult SetColour(platform::ColorRef& field, platform::ui::LParam lp);
  platform::ui::LResult OnShowCaption(platform::ui::WParam wp);
  platform::ui::LResult OnSetText(platform::ui::LParam lp);
  platform::ui::LResult OnGetText(platform::ui::WParam wp, platform::ui::LParam lp);

  platform::ui::LResult SetPosition(int64_t position);
  double Fraction() const;
  int FilledWidth(int client_width) const;
  void Paint();

  int position_ = 0;
  int step_ = 1;
  int lower_ = 0;
  int upper_ = 100;
  std::u16string caption_;
  bool show_caption_ = true;
  int last_filled_ = -1;
  platform::ColorRef bar_color_ = platform::ui::kClrDefault;
  platform::ColorRef back_color_ = platform::ui::kClrDefault;
  platform::ColorRef text_color_ = platform::ui::kClrDefault;
};

}  // namespace skin
