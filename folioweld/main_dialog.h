// Folioweld's main dialog: the picture list, the save folder, name, quality
// and page width settings, and the binding loop that writes the pictures as
// the pages of one document through pagewright, every landscape picture as
// its left and its right half.
#pragma once

#include <string>
#include <vector>

#include "dexmo/controls/skin_button.h"
#include "dexmo/controls/skin_dialog.h"
#include "dexmo/controls/tip_edit.h"
#include "dexmo/controls/transparent_static.h"
#include "folioweld/state_list_box.h"
#include "platform/ui/controls.h"

namespace folioweld {

// The folder of the running program ("Folioweld.exe"), with a trailing
// separator: where config.ini lies.
std::u16string ProgramFolder();

class CMainDlg : public skin::CSkinDialog {
 public:
  // config.ini is read from and written to `program_folder`.
  explicit CMainDlg(std::u16string program_folder = ProgramFolder());
  ~CMainDlg() override;

  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  // Exit, the close button and Escape end the dialog unless it is binding.
  void OnCancel() override;
  // The dialog has no OK button: Enter never ends it.
  void OnOK() override {}

  void OnConvert();
  void OnAdd();
  void OnDelete();
  void OnDeleteAll();
  void OnUp();
  void OnDown();
  void OnBrowse();
  void OnResolution();
  void OnQualityChange();
  void OnRightFirst();
  void ApplySkins();

  // The page width setting in pixels.
  int width() const { return width_; }
  void set_width(int width) { width_ = width; }
  bool busy() const { return busy_ != 0; }
  int quality() const { return quality_; }
  int right_first() const { return right_first_; }
  const std::u16string& name() const { return name_; }
  const std::u16string& save_folder() const { return save_folder_; }
  const std::u16string& config_path() const { return config_path_; }
  const std::vector<std::u16string>& paths() const { return paths_; }
  CStateListBox& picture_list() { return list_; }

 private:
  // Puts the members into the controls.
  void PutFields();
  void OnNameChange();
  platform::ui::LResult OnCtlColor(platform::ui::WParam wp, platform::ui::LParam lp);
  platform::ui::LResult OnPaint();
  // Dispatches what waits in the queue, the dialog keys included.
  void DrainMessages();
  // Asks whether to skip an unreadable picture: true for OK.
  bool AskSkip(const std::u16string& path);

  // The binding loop of Convert, one step to a function.
  struct BindRun;
  enum class PageEnd { kBound, kSkipped, kStop };
  // Starts the document; false after telling the user it cannot be saved.
  bool StartBinding(BindRun& run);
  // Binds rows until the list is done; true when the run stopped early.
  bool BindRows(BindRun& run);
  // The current row's picture as one page, or a page for each half of a
  // landscape one; false when the run stops.
  bool BindRow(BindRun& run);
  // One page of a w x h picture: the whole picture, or the half the run
  // stands at.
  PageEnd BindPage(BindRun& run, const char* path, int32_t w, int32_t h);
  // The unreadable-picture question: OK skips the row (true), Cancel ends
  // the run.
  bool SkipRow(BindRun& run);
  // Ends the document and tells the user how the run ended.
  void EndBinding(BindRun& run, bool stopped);
  void WriteSetting(const char16_t* key, int value);

  std::u16string program_folder_;
  std::vector<std::u16string> paths_;
  CStateListBox list_;  // 1000
  platform::ui::HImageList images_ = nullptr;
  std::u16string name_;         // 1008
  std::u16string save_folder_;  // 1014
  int right_first_ = 0;         // 1003
  int quality_ = 1;             // 1001
  int width_ = 320;
  int busy_ = 0;
  std::u16string config_path_;
  platform::ui::HIcon icon_ = nullptr;
  bool putting_fields_ = false;

  skin::CSkinButton close_button_;  // 1013
  // Add, Delete, Delete All, Up, Down, Browse, Convert, Exit, Resolution.
  skin::CSkinButton buttons_[9];
  skin::CTransparentStatic labels_[7];
  skin::CTipEdit save_edit_;
  platform::ui::ComboBox quality_list_;
  platform::HBrush white_brush_ = nullptr;
  platform::HBrush check_brush_ = nullptr;
};

}  // namespace folioweld
