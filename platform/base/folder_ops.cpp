#include "platform/base/folder_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

EntryType TypeOf(mode_t mode) {
  if (S_ISLNK(mode)) return EntryType::kLink;
  if (S_ISREG(mode)) return EntryType::kFile;
  if (S_ISDIR(mode)) return EntryType::kFolder;
  return EntryType::kOther;
}

// The folder itself, opened for listing; -1 for a link or anything else.
int OpenFolder(const std::string& os_path) {
  if (os_path.empty()) return -1;
  return ::open(os_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Lists the open folder (taking over `fd`), each entry as lstat sees it.
bool ListOpen(int fd, std::vector<FolderEntry>& out) {
  out.clear();
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out.push_back(FolderEntry{name, TypeOf(st.st_mode)});
  }
  ::closedir(d);
  return true;
}

}  // namespace

std::optional<EntryType> EntryTypeAt(const std::string& os_path) {
  struct stat st {};
  if (os_path.empty() || ::lstat(os_path.c_str(), &st) != 0) return std::nullopt;
  return TypeOf(st.st_mode);
}

bool FolderExists(const std::string& os_path) {
  return EntryTypeAt(os_path) == EntryType::kFolder;
}

bool ListFolder(const std::string& os_path, std::vector<FolderEntry>& out) {
  out.clear();
  const int fd = OpenFolder(os_path);
  return fd >= 0 && ListOpen(fd, out);
}

bool EmptyFolder(const std::string& os_path) {
  const int fd = OpenFolder(os_path);
  if (fd < 0) return false;
  // Deletes go through the folder's own descriptor, so a folder swapped for
  // a link after it was opened is not the one emptied.
  const int del = ::dup(fd);
  std::vector<FolderEntry> entries;
  if (del < 0 || !ListOpen(fd, entries)) {
    if (del >= 0) ::close(del);
    return false;
  }
  bool ok = true;
  for (const FolderEntry& e : entries) {
    if (e.type != EntryType::kFile && e.type != EntryType::kLink) continue;
    if (::unlinkat(del, e.name.c_str(), 0) != 0 && errno != ENOENT) ok = false;
  }
  ::close(del);
  return ok;
}

bool RemoveFolder(const std::string& os_path) {
  const std::optional<EntryType> type = EntryTypeAt(os_path);
  if (!type) return true;
  if (*type == EntryType::kFolder) {
    EmptyFolder(os_path);
    // A folder swapped for a link meanwhile is not removed: rmdir refuses it.
    return ::rmdir(os_path.c_str()) == 0 || errno == ENOENT;
  }
  return ::unlink(os_path.c_str()) == 0 || errno == ENOENT;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace platform
