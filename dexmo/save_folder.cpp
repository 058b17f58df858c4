/*
 * Asks for a save folder and remembers the answer: the stored folder goes to the browser through
 * its callback, and a usable choice is written back for next time.
 */
#include "dexmo/save_folder.h"

#include "platform/config/folders.h"
#include "platform/config/profile.h"
#include "platform/ui/common_dialogs.h"

namespace dexmo {

namespace ui = platform::ui;

int BrowseFolderCallback(ui::Hwnd browser, uint32_t msg, ui::LParam, ui::LParam data) {
  // The 1 marks the data as a path, not an item id list.
  if (msg == ui::kBffmInitialized && data) ui::SendMessage(browser, ui::kBffmSetSelection, 1, data);
  return 0;
}

std::u16string BrowseSaveFolder(ui::Hwnd owner, std::u16string_view config_path) {
  constexpr char16_t kSection[] = u"DEXMO";
  constexpr char16_t kDestDefault[] = u"DESTDEFAULT";
  std::u16string initial =
      platform::GetPrivateProfileString(kSection, kDestDefault, u"", config_path);
  if (initial.empty()) platform::GetMyDocumentsFolder(initial);
  ui::BrowseInfo info;
  info.owner = owner;
  info.flags = ui::kBifReturnOnlyFsDirs | ui::kBifNewDialogStyle;
  info.callback = BrowseFolderCallback;
  // Borrowed, so initial must outlive the browser.
  info.data = reinterpret_cast<ui::LParam>(initial.c_str());
  ui::ItemIdList chosen = ui::BrowseForFolder(info);
  if (!chosen) return {};
  std::u16string folder;
  if (!ui::GetPathFromIdList(chosen, folder)) folder.clear();
  ui::FreeIdList(chosen);
  // A cancelled or pathless choice leaves the stored folder as it was.
  if (!folder.empty())
    platform::WritePrivateProfileString(kSection, kDestDefault, folder, config_path);
  return folder;
}

}  // namespace dexmo
