// The spool folder's location, name.txt and the choice of page numbers.
#include <cstdio>

#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/config/folders.h"
#include "platform/config/registry.h"
#include "platform/kernel/error.h"
#include "platform/kernel/version.h"
#include "spool/spool_files.h"

namespace spool {
namespace {

// Room kept behind the folder's path for "\kvx0000.gra" and its terminator.
constexpr size_t kFileNameRoom = 16;

// Each step that can fail has its own status: a key that does not open gives kNoRegistryKey, a
// value that is absent, not a string, empty or too long gives kNoInstallPath. `out` is written
// only on success.
FolderStatus InstallFolder(std::string& out) {
  platform::HKey key = 0;
  if (platform::RegOpenKeyEx(platform::kHkeyLocalMachine, kSettingsKey, platform::kKeyRead, &key) !=
      platform::kErrorSuccess)
    return FolderStatus::kNoRegistryKey;
  uint8_t buf[kMaxPathBytes] = {};
  uint32_t size = sizeof buf, type = 0;
  long r = platform::RegQueryValueExA(key, kInstallPathValue, &type, buf, &size);
  platform::RegCloseKey(key);
  if (r != platform::kErrorSuccess || (type != platform::kRegSz && type != platform::kRegExpandSz))
    return FolderStatus::kNoInstallPath;
  // A registry string may be stored without its terminator, so the length stops at the first zero
  // byte or at `size`, whichever comes first.
  size_t len = 0;
  while (len < size && buf[len]) ++len;
  // A value that fills the buffer without a terminator did not fit.
  if (len == 0 || len >= sizeof buf) return FolderStatus::kNoInstallPath;
  out.assign(reinterpret_cast<const char*>(buf), len);
  return FolderStatus::kOk;
}

FolderStatus LocalLowFolder(std::string& out) {
  std::u16string wide;
  if (!platform::GetKnownFolderPath(platform::KnownFolder::kLocalAppDataLow, wide) ||
      wide.empty() || !platform::WideToAnsi(wide, out) || out.empty())
    return FolderStatus::kNoKnownFolder;
  out = SpoolPath(out, kVistaFolderName);
  // The final spool folder is measured here, before its parent is created, so a path that is too
  // long leaves no new folder behind.
  if (!SpoolFolderFits(SpoolPath(out, kFolderName))) return FolderStatus::kTooLong;
  platform::CreateDirectoryAnsi(out);
  return FolderStatus::kOk;
}

}  // namespace

bool IsVistaOrLater() {
  platform::OsVersionInfo v;
  if (!platform::GetVersionEx(v, true) && !platform::GetVersionEx(v, false)) return false;
  // Windows XP reports 5.1 and gives false, Vista reports 6.0 and gives true. When both queries
  // fail the answer is also false, which sends ResolveSpoolFolder to the install folder.
  return v.major > 5;
}

// The path is cleared first and filled last, so a caller sees an empty string with any status but
// kOk.
FolderStatus ResolveSpoolFolder(std::string& ansi_path) {
  ansi_path.clear();
  std::string base;
  FolderStatus st = IsVistaOrLater() ? LocalLowFolder(base) : InstallFolder(base);
  if (st != FolderStatus::kOk) return st;
  std::string folder = SpoolPath(base, kFolderName);
  if (!SpoolFolderFits(folder)) return FolderStatus::kTooLong;
  platform::CreateDirectoryAnsi(folder);
  ansi_path = std::move(folder);
  return FolderStatus::kOk;
}

bool SpoolFolderFits(std::string_view ansi_folder) {
  // With a limit of 260 bytes, a folder of 244 still fits (244 + 16 = 260) and one of 245 does
  // not.
  return ansi_folder.size() + kFileNameRoom <= kMaxPathBytes;
}

std::string SpoolPath(std::string_view folder, std::string_view file) {
  std::string out(folder);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  out += file;
  return out;
}

std::string NameToAnsi(std::u16string_view name, size_t max_bytes) {
  std::string whole;
  if (platform::WideToAnsi(name, whole) && whole.size() <= max_bytes) return whole;
  // Character by character: unknown ones become '?', and the cut falls
  // between characters.
  std::string out;
  for (size_t i = 0; i < name.size();) {
    size_t n = 1;
    // A surrogate pair is converted as one character; split, its halves would be two invalid ones.
    // A lone surrogate goes through as a single unit.
    if (name[i] >= 0xD800 && name[i] < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
        name[i + 1] < 0xE000)
      n = 2;
    std::string one;
    if (!platform::WideToAnsi(name.substr(i, n), one) || one.empty()) one = "?";
    // Stopping here keeps the result a prefix of the name: three two-byte characters with room for
    // 5 bytes give 4.
    if (out.size() + one.size() > max_bytes) break;
    out += one;
    i += n;
  }
  return out;
}

bool WriteNameFile(std::string_view folder, std::string_view name_ansi) {
  FILE* f = platform::OpenFileAnsi(SpoolPath(folder, kNameFile), "wb");
  if (!f) return false;
  bool ok = name_ansi.empty() ||
            std::fwrite(name_ansi.data(), 1, name_ansi.size(), f) == name_ansi.size();
  // Buffered bytes may reach the disk only at the close, so its failure counts as a failed write.
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

int FindFreePageNumber(std::string_view folder, std::span<const std::string_view> exts) {
  for (int i = 0; i <= kMaxPageNumber; ++i) {
    bool taken = false;
    for (std::string_view ext : exts) {
      // Mode "r+b" opens existing files only, so probing creates nothing. One extension found is
      // enough to make the number taken.
      if (FILE* f = platform::OpenFileAnsi(SpoolPath(folder, PageFileName(i, ext)), "r+b")) {
        std::fclose(f);
        taken = true;
        break;
      }
    }
    if (!taken) return i;
  }
  return -1;
}

}  // namespace spool
