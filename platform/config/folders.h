// Known folders, directory creation and the shell's silent folder delete on
// the stand-in machine.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class KnownFolder { kLocalAppDataLow };

// The known-folder lookup, present on Vista and later only (by the version
// query): on older systems it fails with kErrorProcNotFound. The folder lies
// under the machine root and is made when missing; the path is UTF-16.
bool GetKnownFolderPath(KnownFolder id, std::u16string& out);

// The user's special folders, present on every system version: the
// documents folder ("My Documents"), under the machine root. With `create`
// a missing folder is made. The path is UTF-16.
enum class SpecialFolder { kMyDocuments };
bool GetSpecialFolderPath(SpecialFolder id, std::u16string& out, bool create);
// The system folder of the stand-in machine (Windows\System32 under the
// machine root), made when missing, as an ANSI path.
std::string SystemDirectoryAnsi();

// Creates one directory level (the parent must exist). False with
// kErrorAlreadyExists when it is there already, kErrorPathNotFound when the
// parent is missing.
bool CreateDirectoryAnsi(std::string_view ansi_path);
bool CreateDirectoryWide(std::u16string_view path);

// Deletes a file or a folder with everything in it, asking nothing and
// showing nothing; symbolic links are removed, never followed. Refuses an
// empty path and a root. False when nothing was there or something stayed.
bool DeleteTreeSilently(std::string_view ansi_path);
bool DeleteTreeSilentlyWide(std::u16string_view path);

}  // namespace platform
