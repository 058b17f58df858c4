/*
 * Starts the program unless a window of its class already exists: sets the locale, registers the
 * resources and window class, lists the process, then stays in the modal dialog until it closes.
 */
#include "dexmo/dexmo_app.h"

#include "dexmo/dexmo_dlg.h"
#include "dexmo/dexmo_folders.h"
#include "dexmo/res/dexmo_resources.h"
#include "platform/kernel/snapshot.h"
#include "platform/ui/resources.h"

using namespace platform;
using namespace platform::ui;

namespace dexmo {

namespace {

constexpr char16_t kWindowClass[] = u"DexmoVORNA";

}  // namespace

bool CDexmoApp::InitInstance(std::u16string program_folder) {
  if (FindWindow(kWindowClass, nullptr)) return false;
  SetThreadLocale(UiLanguageFor(SystemLangId()));
  dexmo::RegisterDexmoResources();
  RegisterClassCopy(kWindowClass, kDialogClass);
  const uint32_t listed = AddListedProcess(kProcessName);
  {
    // The inner scope destroys the dialog before the process is taken off the list.
    CDexmoDlg dlg(program_folder.empty() ? dexmo::ProgramFolder() : std::move(program_folder));
    dlg.DoModal();
  }
  if (listed) RemoveListedProcess(listed);
  return false;
}

}  // namespace dexmo
