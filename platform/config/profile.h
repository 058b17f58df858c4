// Private profile (ini) files: "[section]" lines and "key=value" lines
// below them. Section and key names are compared without regard to ASCII
// case; values lose the blanks around them and one pair of enclosing
// double quotes. Files are kept in UTF-8 and named by UTF-16 paths ('\'
// stands for the native separator). A missing or unreadable file reads as
// empty.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The key's value, or `fallback` when the file, the section or the key is
// missing.
std::u16string GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view fallback, std::u16string_view path);

// The key's value read as a decimal integer (an optional sign, then digits;
// 0 when it starts with neither), or `fallback` when the key is missing.
int GetPrivateProfileInt(std::u16string_view section, std::u16string_view key, int fallback,
                         std::u16string_view path);

// Sets the key (adding the section and the key where they are missing),
// keeping every other line; the file is replaced only when it was written
// whole. False when the file cannot be written or a name is empty or holds
// a line break.
bool WritePrivateProfileString(std::u16string_view section, std::u16string_view key,
                               std::u16string_view value, std::u16string_view path);

}  // namespace platform
