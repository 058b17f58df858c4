// The file-open dialog and the folder browser: small framework dialogs with
// one edit that takes the answer.
#include "platform/ui/common_dialogs.h"

#include "platform/ui/framework.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {

using namespace detail;

namespace {

// Guards the record below, which every dialog call writes and LastCommonDialog may read from
// another thread.
std::mutex& RecordMutex() {
  static std::mutex mu;
  return mu;
}
CommonDialogRecord& Record() {
  static CommonDialogRecord r;
  return r;
}

DialogTemplate AnswerTemplate(std::u16string title, std::u16string prompt) {
  DialogTemplate t;
  t.style = kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame;
  t.cx = 260;
  t.cy = 62;
  t.title = std::move(title);
  t.items = {
      {kStaticClass, std::move(prompt), -1, kWsVisible | kSsLeft, 0, 7, 7, 246, 10},
      {kEditClass, u"", kCommonDialogEdit, kWsVisible | kWsTabStop | kWsBorder | kEsAutoHScroll, 0,
       7, 19, 246, 14},
      {kButtonClass, u"OK", kIdOk, kWsVisible | kWsTabStop | kBsDefPushButton, 0, 149, 40, 50, 14},
      {kButtonClass, u"Cancel", kIdCancel, kWsVisible | kWsTabStop | kBsPushButton, 0, 203, 40, 50,
       14},
  };
  return t;
}

// Shared by both dialogs: the caller runs DoModal, then reads answer, which outlives the window.
// Cancelling leaves answer empty.
class AnswerDialog : public Dialog {
 public:
  AnswerDialog(DialogTemplate tmpl, Hwnd owner, std::u16string initial)
      : Dialog(0, owner), tmpl_(std::move(tmpl)), initial_(std::move(initial)) {}
  // The pointer stays valid as long as the dialog object, which owns the template.
  const DialogTemplate* Template() const override { return &tmpl_; }
  bool OnInitDialog() override {
    {
      // The two locks are taken in separate scopes, so this code never holds both at once.
      std::lock_guard<std::mutex> lock(S().mu);
      S().common_dialog = hwnd();
    }
    {
      std::lock_guard<std::mutex> lock(RecordMutex());
      Record().window = hwnd();
    }
    SetWindowText(Item(kCommonDialogEdit), initial_);
    CenterWindow(hwnd(), owner());
    // Runs after the edit has its initial text, so a selection made by the callback is not
    // overwritten.
    if (on_init) on_init(hwnd());
    return true;
  }
  void OnOK() override {
    answer = GetWindowText(Item(kCommonDialogEdit));
    EndDialog(kIdOk);
  }
  std::function<void(Hwnd)> on_init;
  std::u16string answer;

 private:
  DialogTemplate tmpl_;
  std::u16string initial_;
};

// Clears only the window; the rest of the record stays readable after the dialog has closed.
void Forget() {
  std::lock_guard<std::mutex> lock(RecordMutex());
  Record().window = nullptr;
}

// Cuts the answer at each bar and drops empty parts: "a||b|" gives "a" and "b", and an empty
// answer gives an empty list.
std::vector<std::u16string> Split(const std::u16string& answer) {
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start <= answer.size()) {
    size_t bar = answer.find(u'|', start);
    std::u16string part = answer.substr(start, bar == std::u16string::npos ? bar : bar - start);
    if (!part.empty()) out.push_back(part);
    if (bar == std::u16string::npos) break;
    start = bar + 1;
  }
  return out;
}

}  // namespace

// Completes the header's opaque type. BrowseForFolder allocates it and the caller owns it until
// FreeIdList.
struct ItemIdListTag {
  std::u16string path;
};

bool GetOpenFileName(const FileOpenRequest& request, std::vector<std::u16string>& paths) {
  paths.clear();
  {
    std::lock_guard<std::mutex> lock(RecordMutex());
    Record() =
        CommonDialogRecord{false, request.filter, request.initial_dir, request.flags, nullptr};
  }
  std::u16string initial = request.initial_dir;
  // "C:\docs" becomes "C:\docs\", so a name can be typed straight after the folder.
  if (!initial.empty() && initial.back() != u'\\' && initial.back() != u'/') initial += u'\\';
  AnswerDialog dlg(AnswerTemplate(u"Open", u"File name:"), request.owner, initial);
  const intptr_t r = dlg.DoModal();
  Forget();
  if (r != kIdOk) return false;
  std::vector<std::u16string> chosen = Split(dlg.answer);
  // Without multiple selection only the first part counts: "a|b" gives "a".
  if (!(request.flags & kOfnAllowMultiSelect) && chosen.size() > 1) chosen.resize(1);
  if (chosen.empty()) return false;
  // The system packs the folder and every name, each with its terminator.
  size_t units = 1;
  // The count starts at 1 for the final terminator, so a single path of 258 units just fits the
  // default 260 (1 + 258 + 1).
  for (const std::u16string& p : chosen) units += p.size() + 1;
  if (units > request.buffer_units) return false;
  paths = std::move(chosen);
  return true;
}

ItemIdList BrowseForFolder(const BrowseInfo& info) {
  {
    std::lock_guard<std::mutex> lock(RecordMutex());
    Record() = CommonDialogRecord{true, u"", u"", info.flags, nullptr};
  }
  AnswerDialog dlg(
      AnswerTemplate(u"Browse for Folder", info.title.empty() ? u"Folder:" : info.title),
      info.owner, u"");
  // Must be registered before DoModal, because the callback may send this message while the dialog
  // is still initialising.
  dlg.On(kBffmSetSelection, [&dlg](WParam, LParam lp) -> LResult {
    std::u16string path = lp ? reinterpret_cast<const char16_t*>(lp) : u"";
    SetWindowText(dlg.Item(kCommonDialogEdit), path);
    std::lock_guard<std::mutex> lock(RecordMutex());
    Record().initial_dir = path;
    return 1;
  });
  // Passes the browser's window to the caller's callback, which can answer by sending
  // kBffmSetSelection to it.
  dlg.on_init = [&info](Hwnd browser) {
    if (info.callback) info.callback(browser, kBffmInitialized, 0, info.data);
  };
  const intptr_t r = dlg.DoModal();
  Forget();
  // An empty answer counts as a cancel, so a returned list always holds a path.
  if (r != kIdOk || dlg.answer.empty()) return nullptr;
  return new ItemIdListTag{dlg.answer};
}

// A null list, as a cancelled browse returns, gives false and leaves path unchanged.
bool GetPathFromIdList(ItemIdList list, std::u16string& path) {
  if (!list) return false;
  path = list->path;
  return true;
}

void FreeIdList(ItemIdList list) {
  delete list;
}

CommonDialogRecord LastCommonDialog() {
  // The copy is made under the lock, so the caller's record does not change when another dialog
  // opens.
  std::lock_guard<std::mutex> lock(RecordMutex());
  return Record();
}

}  // namespace platform::ui
