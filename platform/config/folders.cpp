/*
 * Builds a few fixed folder paths under the machine root, making missing levels on the way, and
 * creates or deletes directories named by the caller. The public calls are thin: the ANSI and
 * UTF-16 forms turn their path into an OS path and meet in one shared helper for making and one
 * for deleting. Those two helpers set the last error on success too, so a caller can read it after
 * either outcome.
 */
#include "platform/config/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "platform/base/diag.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/kernel/error.h"
#include "platform/kernel/version.h"

namespace platform {
namespace {

bool IsVistaOrLater() {
  OsVersionInfo v;
  return (GetVersionEx(v, true) || GetVersionEx(v, false)) && v.major > 5;
}

bool MakeDir(const std::string& os_path) {
  if (os_path.empty()) {
    SetLastError(kErrorPathNotFound);
    return false;
  }
  if (::mkdir(os_path.c_str(), 0755) == 0) {
    SetLastError(kErrorSuccess);
    return true;
  }
  // errno is read before another call can change it; causes without a case of their own, such as a
  // full disk, end as kErrorAccessDenied.
  SetLastError(errno == EEXIST                       ? kErrorAlreadyExists
               : errno == ENOENT || errno == ENOTDIR ? kErrorPathNotFound
                                                     : kErrorAccessDenied);
  return false;
}

bool DeleteTree(const std::string& os_path) {
  namespace fs = std::filesystem;
  // With a trailing slash a link to a folder would resolve to its target, so "link/" becomes
  // "link" and the link itself is what gets removed.
  std::string trimmed = os_path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::error_code ec;
  fs::path p(trimmed);
  // Resolving dots and links first lets a spelling such as "/a/.." be recognised as the root and
  // refused.
  fs::path canon = fs::weakly_canonical(p, ec);
  if (trimmed.empty() || trimmed == "/" || ec || canon == canon.root_path()) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  // symlink_status looks at the link itself, so a dangling link still counts as present.
  if (!fs::exists(fs::symlink_status(p, ec))) {
    SetLastError(kErrorFileNotFound);
    return false;
  }
  fs::remove_all(p, ec);
  if (ec) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  SetLastError(kErrorSuccess);
  return true;
}

// A folder under the machine root, its levels made when missing, as UTF-16.
bool UserFolder(std::initializer_list<const char*> levels, std::u16string& out) {
  std::string path = MachineRoot();
  for (const char* level : levels) {
    path = JoinPath(path, level);
    ::mkdir(path.c_str(), 0755);
  }
  if (!Utf8ToWide(path, out)) {
    out.clear();
    SetLastError(kErrorPathNotFound);
    return false;
  }
  return true;
}

}  // namespace

bool GetKnownFolderPath(KnownFolder id, std::u16string& out) {
  out.clear();
  if (!IsVistaOrLater()) {
    SetLastError(kErrorProcNotFound);
    return false;
  }
  if (id != KnownFolder::kLocalAppDataLow) {
    SetLastError(kErrorFileNotFound);
    return false;
  }
  return UserFolder({"Users", "User", "AppData", "LocalLow"}, out);
}

bool GetMyDocumentsFolder(std::u16string& out) {
  out.clear();
  return UserFolder({"Users", "User", "Documents"}, out);
}

std::string SystemDirectoryAnsi() {
  std::string path = MachineRoot();
  for (const char* level : {"Windows", "System32"}) {
    path = JoinPath(path, level);
    ::mkdir(path.c_str(), 0755);
  }
  std::string ansi;
  return Utf8ToAnsi(path, ansi) ? ansi : std::string();
}

bool CreateDirectoryAnsi(std::string_view ansi_path) {
  return MakeDir(AnsiPathToOs(ansi_path));
}

bool CreateDirectoryWide(std::u16string_view path) {
  return MakeDir(WidePathToOs(path));
}

bool DeleteTreeSilently(std::string_view ansi_path) {
  return DeleteTree(AnsiPathToOs(ansi_path));
}

bool DeleteTreeSilentlyWide(std::u16string_view path) {
  return DeleteTree(WidePathToOs(path));
}

}  // namespace platform
