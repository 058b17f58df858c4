// The save-folder Browse shared by Dexmo and Folioweld: the shell's folder
// browser opened on the last save folder of config.ini ("DESTDEFAULT" in
// section "DEXMO"; My Documents when it is empty).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/ui.h"

namespace dexmo {

// The folder browser's callback: selects the folder passed as its data (a
// char16_t path) when the browser is initialised; 0.
int BrowseFolderCallback(platform::ui::Hwnd browser, uint32_t msg, platform::ui::LParam lp,
                         platform::ui::LParam data);

// Shows the browser over `owner`; the chosen folder is written back as
// "DESTDEFAULT" and returned. Empty when none was chosen.
std::u16string BrowseSaveFolder(platform::ui::Hwnd owner, std::u16string_view config_path);

}  // namespace dexmo
