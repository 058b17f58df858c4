// Dexmo's main dialog: the source, save folder, name and quality settings,
// and Convert, which checks the paths, opens the progress dialog and hands
// the source to the print road or the picture road.
#pragma once

#include <memory>
#include <string>

#include "dexmo/controls/skin_button.h"
#include "dexmo/controls/skin_dialog.h"
#include "dexmo/controls/tip_edit.h"
#include "dexmo/controls/transparent_static.h"
#include "dexmo/picture_intake.h"
#include "dexmo/print_road.h"
#include "dexmo/secondary_dialogs.h"
#include "platform/ui/framework.h"

namespace dexmo {

class CDexmoDlg : public skin::CSkinDialog,
                  public CProgressOwner,
                  public dexmo::PictureRoadHost,
                  public dexmo::PrintRoadHost {
 public:
  // `program_folder` holds config.ini and Sheetrun.exe.
  explicit CDexmoDlg(std::u16string program_folder);
  ~CDexmoDlg() override;

  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  bool PreTranslateMessage(platform::ui::Msg& msg) override;
  void OnCancel() override;  // Exit and Escape
  void OnOK() override {}    // Enter is Convert (pre-translation)

  // CProgressOwner
  platform::ui::Hwnd OwnerWindow() const override { return hwnd(); }
  void CancelConversion() override;

  void OnConvert();

  // State, for the program's own driver and tests.
  const std::u16string& source_path() const { return source_path_; }
  const std::u16string& file_name() const { return file_name_; }
  const std::u16string& save_folder() const { return save_folder_; }
  const std::u16string& spool_folder() const { return spool_folder_; }
  const std::u16string& output_path() const { return output_path_; }
  const std::u16string& config_path() const { return config_path_; }
  int quality() const { return quality_; }
  int merge_flag() const { return print_road_.merge_flag(); }
  int printer_switched() const { return print_road_.printer_switched(); }
  CProgressDlg* progress() const { return progress_.get(); }

  // dexmo::PictureRoadHost and dexmo::PrintRoadHost
  platform::ui::Hwnd MainWindow() const override { return hwnd(); }
  std::u16string SpoolFolder() const override { return spool_folder_; }
  std::u16string OutputPath() const override { return output_path_; }
  CProgressDlg* ProgressDialog() const override { return progress_.get(); }
  void PumpMessages() override;
  // dexmo::PictureRoadHost
  void ShowMessage(int title_id, const std::u16string& text) override;
  void FailureCleanup() override { print_road_.FailureCleanup(-1); }
  void SuccessCleanup() override;
  // dexmo::PrintRoadHost
  int Quality() const override { return quality_; }
  void PutFields() override { UpdateData(false); }
  void ClearSourceAndName() override;
  void EndProgress() override;

 private:
  int OnCreate();
  void OnPaint();
  void OnSysCommand(platform::ui::WParam wp);
  void ApplySkins();
  void OnBrowseSource();
  void OnBrowseFolder();
  void OnAbout();
  void OnQualityChange();
  void OnStartBinder();
  void Close();

  // Message 0x40F of Make_Spool_Folder, during the picture road.
  platform::ui::LResult OnImagePage();
  platform::ui::LResult OnCtlColor(platform::ui::WParam wp, platform::ui::LParam lp);

  void CloseProgress();
  void SetBarText(const std::u16string& text);
  std::u16string MyDocuments() const;
  std::u16string ReadSetting(const char16_t* key) const;

  // Controls.
  skin::CSkinButton plateroll_, exit_, about_, convert_, close_, browse_folder_, browse_source_;
  platform::ui::ComboBox quality_list_;
  skin::CTransparentStatic labels_[8];
  skin::CTipEdit source_edit_, folder_edit_;

  // Settings and conversion state.
  std::u16string program_folder_;
  std::u16string config_path_;
  std::u16string source_path_, file_name_, save_folder_;
  std::u16string spool_folder_;
  std::u16string output_path_;
  int quality_ = 1;
  std::unique_ptr<CProgressDlg> progress_;
  dexmo::PictureRoad picture_road_{*this};
  dexmo::PrintRoad print_road_{*this, program_folder_};
  bool exchanging_ = false;
  platform::ui::HIcon icon_ = nullptr;
  platform::HBrush white_brush_ = nullptr;
};

}  // namespace dexmo
