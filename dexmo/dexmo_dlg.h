// Dexmo's main dialog and conversion controller: the source, save folder,
// name and quality settings, and the road from Convert to a finished KVX
// file (print dispatch by file type, default-printer switch, the print-event
// worker, the progress dialog, the calls into kvx).
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "dexmo/controls/skin_button.h"
#include "dexmo/controls/skin_dialog.h"
#include "dexmo/controls/tip_edit.h"
#include "dexmo/controls/transparent_static.h"
#include "dexmo/picture_intake.h"
#include "dexmo/print_events.h"
#include "dexmo/secondary_dialogs.h"
#include "platform/ui/wnd.h"

class CDexmoDlg : public CSkinDialog, public CProgressOwner, public dexmo::PictureRoadHost {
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
  // 1 printed and converted; -1 cancelled; -103 printing failed or timed
  // out; -104 the source cannot be read; -106 no program prints it.
  int PrintSourceDocument(const std::u16string& source);
  int OnStartDoc();
  int OnNextPage();
  int OnEndDoc();
  void OnTimer(uintptr_t id);

  // State, for the program's own driver and tests.
  const std::u16string& source_path() const { return source_path_; }
  const std::u16string& file_name() const { return file_name_; }
  const std::u16string& save_folder() const { return save_folder_; }
  const std::u16string& spool_folder() const { return spool_folder_; }
  const std::u16string& output_path() const { return output_path_; }
  const std::u16string& config_path() const { return config_path_; }
  int quality() const { return quality_; }
  int merge_flag() const { return merge_; }
  int printer_switched() const { return printer_switched_; }
  CProgressDlg* progress() const { return progress_.get(); }

  // dexmo::PictureRoadHost
  platform::ui::Hwnd MainWindow() const override { return hwnd(); }
  std::u16string SpoolFolder() const override { return spool_folder_; }
  std::u16string OutputPath() const override { return output_path_; }
  CProgressDlg* ProgressDialog() const override { return progress_.get(); }
  void PumpMessages() override;
  void ShowMessage(int title_id, const std::u16string& text) override;
  void FailureCleanup() override { FailureCleanup(-1); }
  void SuccessCleanup() override;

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

  bool WaitForDefaultPrinter(const std::u16string& name);
  bool SwitchToVirtualPrinter();
  // Writes the converted pages to the output, or appends them to it when
  // the merge flag is set; shows the failure's message.
  void WriteDocument();
  bool RestoreDefaultPrinter();
  void FailureCleanup(int result);
  // The end of a conversion that wrote its document: the printer restored,
  // the progress dialog closed, the main dialog enabled and emptied.
  void FinishConversion();
  // A job message that arrives while a document is written waits until it
  // is written; true when the message was kept for later.
  bool Defer(uint32_t message);
  void RunDeferred();
  // Removes the folders of ended jobs that will not be written.
  void DiscardEndedJobs();
  void CloseProgress();
  void ClearSourceAndName();
  void SetBarText(const std::u16string& text);
  std::u16string MyDocuments() const;
  std::u16string ReadSetting(const char16_t* key) const;

  // Controls.
  CSkinButton plateroll_, exit_, about_, convert_, close_, browse_folder_, browse_source_;
  platform::ui::ComboBox quality_list_;
  CTransparentStatic labels_[8];
  CTipEdit source_edit_, folder_edit_;

  // Settings and conversion state.
  std::u16string program_folder_;
  std::u16string config_path_;
  std::u16string source_path_, file_name_, save_folder_;
  std::u16string spool_folder_;
  std::u16string output_path_;
  int quality_ = 1;
  std::u16string saved_printer_;
  int printer_switched_ = 0;
  int merge_ = 0;
  int cancel_ = 0;
  bool writing_ = false;
  std::deque<uint32_t> deferred_;
  std::shared_ptr<dexmo::WorkerLink> link_;
  std::unique_ptr<CProgressDlg> progress_;
  dexmo::PictureRoad picture_road_{*this};
  bool blink_shown_ = false;
  bool exchanging_ = false;
  platform::ui::HIcon icon_ = nullptr;
  platform::HBrush white_brush_ = nullptr;
};
