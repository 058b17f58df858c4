/*
 * Finds the folders the converter works in and supplies the path, text and message helpers used
 * around them. The spool folder lies under LocalLow from Vista on, and otherwise under the
 * registered installation folder; it is accepted only if it converts to the system code page and
 * leaves room for the page files' names. The lookups that return 1 or 0 empty their output first,
 * so a failure leaves it empty. Paths stay in UTF-16 until a library needs bytes.
 */
#include "dexmo/dexmo_folders.h"

#include <array>
#include <vector>

#include "dexmo/res/resource_ids.h"
#include "dexmo/secondary_dialogs.h"
#include "kvx.h"
#include "platform/base/text.h"
#include "platform/config/folders.h"
#include "platform/config/registry.h"
#include "platform/kernel/error.h"
#include "platform/kernel/process.h"
#include "platform/ui/resources.h"
#include "spool/spool_files.h"

namespace dexmo {
namespace {

namespace ui = platform::ui;

constexpr size_t kMaxPath = 260;

}  // namespace

void ShowMessageText(ui::Hwnd owner, int title_id, const std::u16string& text) {
  const std::u16string title = ui::LoadString(title_id);
  // What the user is told also goes to the debugger output.
  platform::DebugOutput("Dexmo message: " + platform::ToUtf8(text));
  CMessageDlg dlg(owner);
  // The labels are given pointers, not copies. Both strings live until this function returns, and
  // DoModal does not return before the dialog has closed.
  dlg.title.SetTextPointer(title.c_str());
  dlg.text.SetTextPointer(text.c_str());
  dlg.DoModal();
}

void ShowMessage(ui::Hwnd owner, int title_id, int text_id) {
  ShowMessageText(owner, title_id, ui::LoadString(text_id));
}

bool IsVistaOrLater() {
  return spool::IsVistaOrLater();
}

std::u16string JoinWide(std::u16string_view folder, std::u16string_view name) {
  std::u16string out(folder);
  if (!out.empty() && out.back() != u'\\' && out.back() != u'/') out += u'\\';
  out += name;
  return out;
}

size_t NameOffset(std::u16string_view path) {
  const size_t at = path.find_last_of(u"\\/");
  return at == std::u16string_view::npos ? 0 : at + 1;
}

// Only the part after the last separator is searched, so dots in folder names do not count:
// C:\v1.2\read gives nothing, C:\v1.2\A.TIF gives ".tif". Letters outside A to Z keep their case.
std::u16string ExtensionOf(std::u16string_view path) {
  std::u16string_view name = path.substr(NameOffset(path));
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return {};
  std::u16string ext(name.substr(dot));
  for (char16_t& c : ext)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return ext;
}

std::string AnsiOf(std::u16string_view wide) {
  std::string out;
  return platform::WideToAnsi(wide, out) ? out : std::string();
}

std::string ToAnsiPath(const std::u16string& wide) {
  char buffer[kMaxPath];
  platform::WideToAnsi(wide.c_str(), buffer, sizeof buffer);
  return buffer;
}

std::u16string PathUnusableText(std::u16string_view path) {
  std::u16string text = ui::LoadString(kIdsPathUnusable);
  // The path is put in by replacement, not by formatting, so a percent sign within it stays as it
  // is.
  if (const size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, path);
  return text;
}

int WriteConvertedDocument(const std::string& ansi_destination, uint8_t reserved) {
  const std::vector<char> object_line(500, 0), watermark(260, 0), attached(25500, 0);
  const std::array<uint32_t, 32> owner{};
  return Write_KVX(ansi_destination.c_str(), 1, reserved, object_line.data(), watermark.data(),
                   0xFFFFFFFF, -1, 1, 0, 0, attached.data(), 0, owner.data(), nullptr, nullptr,
                   nullptr);
}

int GetLocalLowFolder(std::u16string& out) {
  out.clear();
  std::u16string base;
  if (!platform::GetKnownFolderPath(platform::KnownFolder::kLocalAppDataLow, base) || base.empty())
    return 0;
  out = JoinWide(base, platform::ToWide(spool::kVistaFolderName));
  platform::CreateDirectoryWide(out);
  return 1;
}

int ReadInstallPath(ui::Hwnd owner, std::u16string& out) {
  out.clear();
  platform::HKey key = 0;
  long r = platform::RegOpenKeyEx(platform::kHkeyLocalMachine, spool::kSettingsKey,
                                  platform::kKeyRead, &key);
  if (r == platform::kErrorSuccess) {
    char16_t buf[kMaxPath] = {};
    uint32_t size = sizeof buf, type = 0;
    r = platform::RegQueryValueExW(key, u"InstallPath", &type, reinterpret_cast<uint8_t*>(buf),
                                   &size);
    platform::RegCloseKey(key);
    if (r == platform::kErrorSuccess &&
        (type == platform::kRegSz || type == platform::kRegExpandSz)) {
      // The size is in bytes, and the stored text may lack its terminator, so the length stops at
      // the buffer's end, the stored size or the first zero. "C:\Work" stored in 16 bytes gives 7.
      size_t len = 0;
      while (len < kMaxPath && len * 2 < size && buf[len]) ++len;
      // A value that fills the buffer without its terminator did not fit.
      if (len > 0 && len < kMaxPath) {
        out.assign(buf, len);
        return 1;
      }
    }
  }
  // A missing key or value, another type, an empty text and one that is too long all end here.
  ShowMessage(owner, kIdsError, kIdsNoInstallInfo);
  return 0;
}

int GetSpoolFolder(ui::Hwnd owner, std::u16string& out) {
  out.clear();
  std::u16string base;
  // ReadInstallPath shows its own message on failure; a missing LocalLow folder is passed on
  // silently.
  if (IsVistaOrLater() ? !GetLocalLowFolder(base) : !ReadInstallPath(owner, base)) return 0;
  std::u16string folder = JoinWide(base, platform::ToWide(spool::kFolderName));
  // The page capture library takes the folder only when its page files'
  // paths fit: the same test here tells the user before any print.
  std::string ansi;
  if (!platform::WideToAnsi(folder, ansi) || !spool::SpoolFolderFits(ansi)) {
    ShowMessageText(owner, kIdsError, PathUnusableText(folder));
    return 0;
  }
  platform::CreateDirectoryWide(folder);
  out = std::move(folder);
  return 1;
}

std::u16string ProgramFolder() {
  // The function's own address tells which module's folder is wanted.
  return platform::ToWide(platform::ToUtf8FromAnsi(
      platform::ModuleFolderOf(reinterpret_cast<const void*>(&ProgramFolder))));
}

}  // namespace dexmo
