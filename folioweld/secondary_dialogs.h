// Folioweld's secondary dialogs: the message dialog, the width dialog and
// the About dialog.
#pragma once

#include <string>

#include "dexmo/controls/skin_button.h"
#include "dexmo/controls/skin_dialog.h"
#include "dexmo/controls/transparent_static.h"

namespace folioweld {

class CMainDlg;

// The skin of every push button but the close button: bitmap 132 as the
// whole face, painted over the dialog's background.
void ApplyButtonSkin(skin::CSkinButton& button);

// The message dialog. The caller puts the title and the message into
// `title_text` and `message_text`, then runs it modally; OK ends it.
class CMessageDlg : public skin::CSkinDialog {
 public:
  explicit CMessageDlg(platform::ui::Hwnd owner = nullptr);
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;

  std::u16string title_text;
  std::u16string message_text;

  skin::CTransparentStatic title;  // 1017
  skin::CTransparentStatic text;   // 1002
  skin::CSkinButton ok_button;
};

// Shows the message dialog with the title of the string `title_id` over
// `owner`.
void ShowMessage(platform::ui::Hwnd owner, int title_id, const std::u16string& text);

// The width dialog: the page width setting of the main dialog, 200 to 800
// pixels.
class CResolutionDlg : public skin::CSkinDialog {
 public:
  explicit CResolutionDlg(CMainDlg* main);
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override;

  std::u16string width_text;  // edit 1009

  skin::CSkinButton ok_button;
  skin::CSkinButton cancel_button;
  skin::CTransparentStatic labels[4];  // 1014, 1011, 1013, 1010

 private:
  CMainDlg* main_;
};

// The About dialog: a plain dialog with the program icon and its version.
class CAboutDlg : public platform::ui::Dialog {
 public:
  explicit CAboutDlg(platform::ui::Hwnd owner = nullptr);
};

}  // namespace folioweld
