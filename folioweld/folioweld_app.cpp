/*
 * Registers the resources before loading the title, which is looked up among the open windows to
 * detect a running instance; otherwise the main dialog runs modally until it ends.
 */
#include "folioweld/folioweld_app.h"

#include "folioweld/main_dialog.h"
#include "folioweld/res/folioweld_resources.h"
#include "folioweld/res/resource_ids.h"
#include "platform/base/text.h"
#include "platform/ui/resources.h"

using namespace platform;
using namespace platform::ui;

namespace folioweld {

bool CFolioweldApp::InitInstance() {
  RegisterFolioweldResources();
  const std::u16string title = LoadString(kIdsTitle);
  if (FindWindow(nullptr, title.c_str())) return false;
  SetThreadLocale(UiLanguageFor(SystemLangId()));
  CMainDlg dlg;
  dlg.DoModal();
  return false;
}

}  // namespace folioweld
