#include "outside/user/dexmo_session.h"

#include <chrono>
#include <thread>

#include "dexmo/dexmo_app.h"
#include "dexmo/dexmo_dlg.h"
#include "dexmo/res/resource_ids.h"
#include "platform/base/diag.h"
#include "platform/kernel/process.h"
#include "platform/shell/shell.h"
#include "platform/ui/framework.h"

using namespace platform;
using namespace platform::ui;

namespace dexmouser {
namespace {

constexpr uint32_t kStep = 20;

}  // namespace

std::string SampleText() {
  std::string text = "Dexmo sample document\n\n";
  for (int i = 1; i <= 90; ++i)
    text += "Line " + std::to_string(i) +
            ": a converted page keeps its text as an invisible layer under the picture.\n";
  return text;
}

DexmoSession::DexmoSession(std::u16string program_folder)
    : program_folder_(std::move(program_folder)), driver_(std::make_unique<HeadlessDriver>()) {}

DexmoSession::~DexmoSession() {
  if (started_ && !Ended()) {
    while (OpenMessage()) AnswerMessage();
    Exit();
  }
  driver_.reset();
}

bool DexmoSession::Start() {
  started_ = true;
  thread_ = driver_->Start([this] {
    dexmo::CDexmoApp app;
    return static_cast<intptr_t>(app.InitInstance(program_folder_));
  });
  main_ = FindWindow(u"DexmoVORNA", nullptr);
  return main_ && GetWindowProcessId(main_) == CurrentProcessId() && dialog() != nullptr;
}

bool DexmoSession::Ended() const {
  return driver_->Finished(thread_);
}

dexmo::CDexmoDlg* DexmoSession::dialog() const {
  return main_ ? dynamic_cast<dexmo::CDexmoDlg*>(AttachedWnd(main_)) : nullptr;
}

bool DexmoSession::ChooseSource(const std::u16string& path) {
  return driver_->ClickControl(main_, dexmo::kIdcBrowseSource) && driver_->AnswerCommonDialog(path);
}

bool DexmoSession::ChooseSaveFolder(const std::u16string& folder) {
  return driver_->ClickControl(main_, dexmo::kIdcBrowseFolder) &&
         driver_->AnswerCommonDialog(folder);
}

void DexmoSession::TypeName(const std::u16string& name) {
  SetWindowText(GetDlgItem(main_, dexmo::kIdcNameEdit), name);
  driver_->Settle();
}

bool DexmoSession::Convert() {
  if (!driver_->ClickControl(main_, dexmo::kIdcConvert)) return false;
  driver_->Advance(500);
  return true;
}

bool DexmoSession::WaitForEnd(uint32_t real_limit_ms) {
  for (uint32_t waited = 0; waited < real_limit_ms; waited += kStep) {
    driver_->Settle();
    if (OpenMessage() || Ended() || IsWindowEnabled(main_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStep));
    driver_->Advance(kStep);
  }
  return false;
}

bool DexmoSession::WaitForPrograms(uint32_t real_limit_ms) {
  for (uint32_t waited = 0; waited < real_limit_ms; waited += kStep) {
    driver_->Settle();
    if (WaitForStartedPrograms(kStep)) return true;
    driver_->Advance(kStep);
  }
  return false;
}

Hwnd DexmoSession::OpenMessage() const {
  for (Hwnd h : EnumTopLevelWindows()) {
    if (h == main_ || GetWindowProcessId(h) != CurrentProcessId() || !IsWindowVisible(h)) continue;
    if (GetDlgItem(h, kIdOk) && GetDlgItem(h, dexmo::kIdcText) &&
        !GetDlgItem(h, dexmo::kIdcSourceEdit))
      return h;
  }
  return nullptr;
}

std::string DexmoSession::LastMessage() const {
  static constexpr std::string_view kMark = "Dexmo message: ";
  const std::vector<std::string> lines = DebugLines();
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->compare(0, kMark.size(), kMark) == 0) return it->substr(kMark.size());
  return {};
}

bool DexmoSession::AnswerMessage() {
  Hwnd h = OpenMessage();
  return h && driver_->ClickControl(h, kIdOk);
}

bool DexmoSession::Exit() {
  if (Ended()) return true;
  if (!driver_->ClickControl(main_, kIdCancel)) return false;
  driver_->Join(thread_);
  return Ended();
}

}  // namespace dexmouser
