/*
 * Runs the small windows around the main one: a skinned message box, a prompt for the page width
 * and an about box. The skinned dialogs hook painting in their constructors, bind their controls
 * in DoDataExchange, and set background, colours and texts in OnInitDialog after the base class
 * has run. The width prompt takes its value from CMainDlg when it opens and hands a new one back
 * only when OK finds it in range.
 */
#include "folioweld/secondary_dialogs.h"

#include "dexmo/secondary_dialogs.h"
#include "folioweld/main_dialog.h"
#include "folioweld/res/resource_ids.h"
#include "platform/ui/resources.h"

using namespace platform;
using namespace platform::ui;

namespace folioweld {
namespace {

constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr int kMinWidth = 200, kMaxWidth = 800, kDefaultWidth = 480;

// The dialog paints nothing itself but re-applies its buttons' skins.
void SkinOnPaint(Dialog* dlg, std::initializer_list<skin::CSkinButton*> buttons) {
  // The handler runs long after this call, when the initializer list's array is gone, so it keeps
  // its own copy. The pointers stay good because the buttons are members of the dialog that holds
  // the handler.
  std::vector<skin::CSkinButton*> all(buttons);
  dlg->On(kWmPaint, [dlg, all](WParam, LParam) -> LResult {
    for (skin::CSkinButton* b : all) ApplyButtonSkin(*b);
    return dlg->Default();
  });
}

// The leading decimal digits of a text (0 when there are none).
int DecimalOf(const std::u16string& text) {
  int n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    // Once n passes 100000 further digits are ignored, which keeps long input from overflowing.
    // "480px" gives 480, "x480" gives 0.
    n = n > 100000 ? n : n * 10 + (c - u'0');
  }
  return n;
}

}  // namespace

void ApplyButtonSkin(skin::CSkinButton& button) {
  dexmo::ApplySecondaryButtonSkin(button, kIdbButton);
}

// ---------------------------------------------------------------------------

CMessageDlg::CMessageDlg(Hwnd owner) : skin::CSkinDialog(kIddMessage, owner) {
  SkinOnPaint(this, {&ok_button});
}

void CMessageDlg::DoDataExchange(DataExchange& dx) {
  dx.Control(kIdcMessageTitle, title);
  dx.Control(kIdcMessageText, text);
  dx.Control(kIdOk, ok_button);
}

bool CMessageDlg::OnInitDialog() {
  skin::CSkinDialog::OnInitDialog();
  SetBackgroundBitmap(kIdbMessageBack);
  title.SetTextColor(kWhite);
  text.SetTextColor(kWhite);
  title.SetText(title_text);
  text.SetText(message_text);
  return true;
}

// The title is looked up by id, but the text comes ready made, so callers can fill in names first.
// The call returns once the dialog is closed.
void ShowMessage(Hwnd owner, int title_id, const std::u16string& text) {
  CMessageDlg dlg(owner);
  dlg.title_text = LoadString(title_id);
  dlg.message_text = text;
  dlg.DoModal();
}

// ---------------------------------------------------------------------------

CResolutionDlg::CResolutionDlg(CMainDlg* main)
    : skin::CSkinDialog(kIddResolution, main ? main->hwnd() : nullptr), main_(main) {
  SkinOnPaint(this, {&ok_button, &cancel_button});
}

void CResolutionDlg::DoDataExchange(DataExchange& dx) {
  dx.Control(kIdOk, ok_button);
  dx.Control(kIdCancel, cancel_button);
  const int label_ids[] = {kIdcWidthLabel, kIdcWidthUnit, kIdcWidthRange, kIdcWidthPrompt};
  for (size_t i = 0; i < std::size(label_ids); ++i) dx.Control(label_ids[i], labels[i]);
  dx.Text(kIdcWidthEdit, width_text);
}

bool CResolutionDlg::OnInitDialog() {
  skin::CSkinDialog::OnInitDialog();
  SetBackgroundBitmap(kIdbResolutionBack);
  ApplyButtonSkin(ok_button);
  ApplyButtonSkin(cancel_button);
  for (skin::CTransparentStatic& label : labels) label.SetTextColor(kWhite);
  // Three digits are enough for 800, though values such as 999 or 50 can still be entered and are
  // caught in OnOK.
  SendMessage(Item(kIdcWidthEdit), kEmLimitText, 3, 0);
  if (main_) {
    // A stored width out of range is replaced in the main dialog at once, so it stays replaced
    // even if the user cancels.
    if (main_->width() < kMinWidth || main_->width() > kMaxWidth) main_->set_width(kDefaultWidth);
    width_text = platform::ToWide(std::to_string(main_->width()));
  }
  UpdateData(false);
  return true;
}

void CResolutionDlg::OnOK() {
  UpdateData(true);
  const int n = DecimalOf(width_text);
  if (n >= kMinWidth && n <= kMaxWidth) {
    if (main_) main_->set_width(n);
    EndDialog(kIdOk);
    return;
  }
  // Only values out of range get here, so n >= kMinWidth means too large. 950 becomes 800 and 50
  // or an empty box becomes 200; the dialog stays open to show the corrected value, and a second
  // OK accepts it.
  width_text = n >= kMinWidth ? u"800" : u"200";
  UpdateData(false);
}

// ---------------------------------------------------------------------------

CAboutDlg::CAboutDlg(Hwnd owner) : Dialog(kIddAbout, owner) {}

}  // namespace folioweld
