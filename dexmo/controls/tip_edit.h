// An edit and a list box that show a text they cannot fit in full in a
// tooltip over themselves while the pointer rests on them.
#pragma once

#include <string>

#include "platform/ui/framework.h"

namespace skin {

// The list box: the text of the item under the pointer, when wider than
// the item.
class CTipListBox : public platform::ui::ListBox {
 public:
  CTipListBox();
  ~CTipListBox() override;

  platform::ui::Hwnd tooltip() const { return tip_; }

 protected:
  void PreSubclassWindow() override;

 private:
  void Hide();

  platform::ui::Hwnd tip_ = nullptr;
  platform::ui::ToolInfo tool_;
  std::u16string tip_text_;
};

// The edit (the read-only path fields): its whole text, when wider than the
// edit, while the pointer is on it and another control has the focus.
class CTipEdit : public platform::ui::Edit {
 public:
  CTipEdit();
  ~CTipEdit() override;

  platform::ui::Hwnd tooltip() const { return tip_; }

 protected:
  void PreSubclassWindow() override;

 private:
  void Hide();

  platform::ui::Hwnd tip_ = nullptr;
  platform::ui::ToolInfo tool_;
  std::u16string tip_text_;
  CTipListBox list_;  // a list box child of the edit, once its colour request shows it
};

}  // namespace skin
