/*
 * Sets up three skinned pop-ups on one pattern: message, About and progress. The constructor picks
 * the template and hooks painting, DoDataExchange() ties control ids to members, and
 * OnInitDialog() sets background, text colours and button skin. The progress dialog also passes
 * Cancel on to its owner.
 */
#include "dexmo/secondary_dialogs.h"

#include "dexmo/res/resource_ids.h"

using namespace platform;
using namespace platform::ui;

namespace dexmo {

namespace {

constexpr ColorRef kWhite = Rgb(255, 255, 255);
// The bar colour of the progress dialog (red 240, green 80, blue 166).
constexpr ColorRef kBarColor = 0xA650F0;

// The dialog paints nothing itself but re-applies the button skin.
template <typename Dlg>
void SkinOnPaint(Dlg* dlg, skin::CSkinButton& button) {
  // The handler keeps a reference to the button, so the button must live as long as the dialog's
  // handlers.
  dlg->On(kWmPaint, [dlg, &button](WParam, LParam) -> LResult {
    ApplySecondaryButtonSkin(button);
    // Default handling must still run: it validates the window, and without that paint messages
    // would keep coming.
    return dlg->Default();
  });
}

}  // namespace

void ApplySecondaryButtonSkin(skin::CSkinButton& button, int bitmap_id) {
  button.DrawTransparent(true);
  // Magenta must match the corners MakeButtonBitmap() leaves, or they would show.
  button.SetBitmaps(bitmap_id, Rgb(255, 0, 255), bitmap_id, Rgb(255, 0, 255));
  button.SetAlign(3, false);
  button.SizeToContent();
  button.DrawBorder(false, false);
}

// ---------------------------------------------------------------------------

CMessageDlg::CMessageDlg(Hwnd owner) : skin::CSkinDialog(dexmo::kIddMessage, owner) {
  SkinOnPaint(this, ok_button);
}

void CMessageDlg::DoDataExchange(DataExchange& dx) {
  dx.Control(dexmo::kIdcTitle, title);
  dx.Control(dexmo::kIdcText, text);
  dx.Control(kIdOk, ok_button);
}

bool CMessageDlg::OnInitDialog() {
  skin::CSkinDialog::OnInitDialog();
  SetBackgroundBitmap(dexmo::kIdbDialogBack);
  ApplySecondaryButtonSkin(ok_button);
  title.SetTextColor(kWhite);
  text.SetTextColor(kWhite);
  return true;
}

// ---------------------------------------------------------------------------

CAboutDlg::CAboutDlg(Hwnd owner) : skin::CSkinDialog(dexmo::kIddAbout, owner) {
  SkinOnPaint(this, ok_button);
}

// kIdcText is the version line here but the message body in CMessageDlg; ids need to be unique
// only within one dialog.
void CAboutDlg::DoDataExchange(DataExchange& dx) {
  dx.Control(dexmo::kIdcTitle, title);
  dx.Control(dexmo::kIdcText, version);
  dx.Control(dexmo::kIdcDescription, description);
  dx.Control(kIdOk, ok_button);
}

bool CAboutDlg::OnInitDialog() {
  skin::CSkinDialog::OnInitDialog();
  SetBackgroundBitmap(dexmo::kIdbDialogBack);
  ApplySecondaryButtonSkin(ok_button);
  // Pointers, so the colour is set on the members themselves.
  for (skin::CTransparentStatic* label : {&title, &version, &description})
    label->SetTextColor(kWhite);
  return true;
}

// ---------------------------------------------------------------------------

CProgressDlg::CProgressDlg(CProgressOwner* owner)
    : skin::CSkinDialog(dexmo::kIddProgress, owner ? owner->OwnerWindow() : nullptr),
      owner_(owner) {
  SkinOnPaint(this, cancel_button);
}

void CProgressDlg::DoDataExchange(DataExchange& dx) {
  dx.Control(kIdCancel, cancel_button);
  dx.Control(dexmo::kIdcProgressTitle, title_line);
  dx.Control(dexmo::kIdcProgressBar, progress_bar);
}

bool CProgressDlg::OnInitDialog() {
  skin::CSkinDialog::OnInitDialog();
  // Enabled when the printed document starts.
  cancel_button.Enable(false);
  SetBackgroundBitmap(dexmo::kIdbProgressBack);
  progress_bar.Send(kPbmSetBarColor, 0, static_cast<LParam>(kBarColor));
  title_line.SetTextColor(kWhite);
  ApplySecondaryButtonSkin(cancel_button);
  return true;
}

// The owner's cancel steps come first, then the dialog's own. With a null owner only the latter
// run.
void CProgressDlg::OnCancel() {
  if (owner_) owner_->CancelConversion();
  skin::CSkinDialog::OnCancel();
}

}  // namespace dexmo
