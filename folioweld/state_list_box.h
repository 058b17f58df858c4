// Folioweld's picture list: an owner-drawn list box whose rows carry a state
// (the item data) drawn as an icon in front of the text, and whose
// horizontal scroll extent follows its widest row.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/framework.h"

namespace folioweld {

// Row states; each is drawn as the state icon of the same index.
enum RowState : int { kRowQueued = 0, kRowWorking = 1, kRowDone = 2, kRowSkipped = 3 };

// Every row is this many pixels high.
inline constexpr int kRowHeight = 16;

class CStateListBox : public platform::ui::ListBox {
 public:
  // Appends a row: its index, or a negative error.
  int AddItem(std::u16string_view text);
  // Inserts a row at the index: the index, or a negative error.
  int InsertItem(int index, std::u16string_view text);
  // Deletes a row: the count left, or a negative error.
  int DeleteItem(int index);
  void ResetContent();
  // Stores the state as the row's item data and redraws the list at once.
  void SetState(int row, int state);
  int GetState(int row) const { return static_cast<int>(GetItemData(row)); }

  // The state icons (owned by the caller); null draws no icons.
  void SetImageList(platform::ui::HImageList images) { images_ = images; }
  platform::ui::HImageList image_list() const { return images_; }
  int widest_text() const { return widest_; }

  void DrawItem(const platform::ui::DrawItemStruct& dis) override;
  void MeasureItem(platform::ui::MeasureItemStruct& mis) override;

 protected:
  void PreSubclassWindow() override;

 private:
  // The row text's width with the list's font plus 30 border widths.
  int RowWidth(std::u16string_view text) const;
  void GrowExtent(std::u16string_view text);

  int widest_ = 0;
  platform::ui::HImageList images_ = nullptr;
};

// Compares two paths without regard to case (ASCII and Latin-1 letters):
// -1, 0 or 1.
int ComparePaths(std::u16string_view a, std::u16string_view b);

}  // namespace folioweld
