// The common dialogs the programs use: choosing files to open and
// browsing for a folder. Both are modal dialogs of the framework with an
// edit for the answer, so a person (X11 display) or the headless driver
// answers them like any dialog; the driver has helpers for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace platform::ui {

inline constexpr uint32_t kOfnHideReadOnly = 0x4;
inline constexpr uint32_t kOfnAllowMultiSelect = 0x200;
inline constexpr uint32_t kOfnFileMustExist = 0x1000;
inline constexpr uint32_t kOfnExplorer = 0x80000;

struct FileOpenRequest {
  Hwnd owner = nullptr;
  // Pairs of description and patterns, as "Text files|*.txt;*.doc|All|*.*||".
  std::u16string filter;
  std::u16string initial_dir;
  uint32_t flags = 0;
  // Room for the answer in UTF-16 units: the folder and every name, each
  // with its terminator, as the system packs a multiple selection.
  size_t buffer_units = 260;
};

// The file-open dialog. The answer is one path, or with multiple selection
// several separated by '|'. False when cancelled or when the answer does not
// fit the buffer (then `paths` is empty).
bool GetOpenFileName(const FileOpenRequest& request, std::vector<std::u16string>& paths);

// The folder browser.
inline constexpr uint32_t kBifReturnOnlyFsDirs = 0x1, kBifNewDialogStyle = 0x40;
inline constexpr uint32_t kBffmInitialized = 1;
// Sent to the browser window: wParam true, lParam a char16_t* path.
constexpr uint32_t kBffmSetSelection = kWmUser + 103;
using BrowseCallback = std::function<int(Hwnd browser, uint32_t msg, LParam lp, LParam data)>;
struct BrowseInfo {
  Hwnd owner = nullptr;
  std::u16string title;
  uint32_t flags = 0;
  BrowseCallback callback;
  LParam data = 0;
};
struct ItemIdListTag;
using ItemIdList = ItemIdListTag*;
// Null when cancelled; the caller frees the list.
ItemIdList BrowseForFolder(const BrowseInfo& info);
bool GetPathFromIdList(ItemIdList list, std::u16string& path);
void FreeIdList(ItemIdList list);

// What the last common dialog asked (for tests).
struct CommonDialogRecord {
  bool folder = false;
  std::u16string filter;
  std::u16string initial_dir;  // for the browser: the selection its callback set
  uint32_t flags = 0;
  Hwnd window = nullptr;  // the dialog window while it is open
};
CommonDialogRecord LastCommonDialog();

// Ids of the common dialogs' controls.
inline constexpr int kCommonDialogEdit = 1152;

}  // namespace platform::ui
