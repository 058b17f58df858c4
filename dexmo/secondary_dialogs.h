// Dexmo's secondary dialogs: the modal message dialog through which every
// message of the program is shown, the About dialog, and the modeless
// progress dialog of a conversion.
#pragma once

#include "dexmo/controls/skin_button.h"
#include "dexmo/controls/skin_dialog.h"
#include "dexmo/controls/skin_progress.h"
#include "dexmo/controls/transparent_static.h"
#include "dexmo/res/resource_ids.h"

namespace dexmo {

// The skin of a secondary dialog's single button (OK or Cancel): the
// button bitmap as the whole face, painted over the dialog's background.
// Folioweld skins its buttons the same way with its own bitmap.
void ApplySecondaryButtonSkin(skin::CSkinButton& button, int bitmap_id = dexmo::kIdbButton);

// The message dialog. The caller sets the title and the message with
// SetTextPointer on `title` and `text` (and keeps both strings alive), then
// runs it modally; OK ends it.
class CMessageDlg : public skin::CSkinDialog {
 public:
  explicit CMessageDlg(platform::ui::Hwnd owner = nullptr);
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;

  skin::CTransparentStatic title;  // 1017
  skin::CTransparentStatic text;   // 1002
  skin::CSkinButton ok_button;

 private:
  void Skin();
};

// The About dialog, its texts from its template.
class CAboutDlg : public skin::CSkinDialog {
 public:
  explicit CAboutDlg(platform::ui::Hwnd owner = nullptr);
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;

  skin::CTransparentStatic title;        // 1017
  skin::CTransparentStatic version;      // 1002
  skin::CTransparentStatic description;  // 1005
  skin::CSkinButton ok_button;
};

// What the progress dialog needs of its owner, the main dialog: its window,
// and the conversion state that Cancel changes.
class CProgressOwner {
 public:
  virtual ~CProgressOwner() = default;
  virtual platform::ui::Hwnd OwnerWindow() const = 0;
  // The cancel steps of the conversion; the dialog ends itself afterwards.
  virtual void CancelConversion() = 0;
};

// The progress dialog: a title line, the progress bar and Cancel, which
// stays disabled until the printed document starts.
class CProgressDlg : public skin::CSkinDialog {
 public:
  explicit CProgressDlg(CProgressOwner* owner);
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnCancel() override;

  CProgressOwner* progress_owner() const { return owner_; }

  skin::CSkinButton cancel_button;       // 2
  skin::CTransparentStatic title_line;   // 1001
  skin::CSkinProgressCtrl progress_bar;  // 1004

 private:
  CProgressOwner* owner_;
};

}  // namespace dexmo
