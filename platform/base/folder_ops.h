// Folders named by OS paths, handled without ever following a symbolic link:
// a link is reported and removed as a link and never entered, so a link
// planted in a folder that low-rights programs can write never turns a
// delete towards files elsewhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class EntryType { kFile, kFolder, kLink, kOther };

struct FolderEntry {
  std::string name;
  EntryType type = EntryType::kOther;
};

// What stands at the path itself (a link is kLink whatever it points to);
// nothing when nothing does.
std::optional<EntryType> EntryTypeAt(const std::string& os_path);
// True when a folder itself, not a link to one, stands at the path.
bool FolderExists(const std::string& os_path);

// The entries directly inside a folder, "." and ".." left out, in no
// particular order. False when no folder itself stands at the path.
bool ListFolder(const std::string& os_path, std::vector<FolderEntry>& out);

// Deletes the regular files and the links (as links) directly inside a
// folder; subfolders and other entries stay. False when no folder stands at
// the path or one of those could not be deleted.
bool EmptyFolder(const std::string& os_path);

// Removes what stands at the path: a link or a file itself; a folder once
// EmptyFolder has emptied it, unless something else is left in it. True when
// nothing stands at the path afterwards.
bool RemoveFolder(const std::string& os_path);

// Renames a file or folder within one file system; false when something
// stands at the new path already.
bool RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace platform
