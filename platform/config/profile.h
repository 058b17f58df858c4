// Private profile (ini) files of the stand-in machine: "[section]" heads and
// "key=value" lines, the file's text in the system code page. Section and key
// names are compared without regard to ASCII case. The file is named by a
// UTF-16 path ('\' or '/' between levels).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The value of the key, else `fallback`; at most `max_units` - 1 units are
// kept (the system's buffer rule). Returns the length of `out`.
size_t GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                               std::u16string_view fallback, std::u16string& out, size_t max_units,
                               std::u16string_view file);
// The value read as a decimal integer (leading blanks and a sign taken;
// reading stops at the first non-digit), else `fallback` when the key is
// missing.
int GetPrivateProfileInt(std::u16string_view section, std::u16string_view key, int fallback,
                         std::u16string_view file);
// Enters or replaces the key's value, making the section and the file when
// missing; the file is rewritten atomically. False when it cannot be
// written or a name holds a line break.
bool WritePrivateProfileString(std::u16string_view section, std::u16string_view key,
                               std::u16string_view value, std::u16string_view file);

}  // namespace platform
