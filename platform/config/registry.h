// The registry of the stand-in machine: a file-backed store of keys and
// values under the machine root ("registry.dat"), shared by every process.
// Calls return the system's error codes (kErrorSuccess and so on) and follow
// its buffer-size rules: a null data pointer asks for the size, a buffer too
// small gets kErrorMoreData and the size needed. Key and value names are
// compared without regard to ASCII case.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

using HKey = intptr_t;
inline constexpr HKey kHkeyClassesRoot = static_cast<HKey>(0x80000000u);
inline constexpr HKey kHkeyCurrentUser = static_cast<HKey>(0x80000001u);
inline constexpr HKey kHkeyLocalMachine = static_cast<HKey>(0x80000002u);
inline constexpr HKey kHkeyUsers = static_cast<HKey>(0x80000003u);

enum : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
};

enum : uint32_t { kKeyRead = 0x20019, kKeyWrite = 0x20006, kKeyAllAccess = 0xF003F };

// Subkeys are ANSI (system code page) or UTF-16 paths with '\' between levels.
long RegOpenKeyEx(HKey parent, std::string_view subkey, uint32_t access, HKey* out);
long RegOpenKeyEx(HKey parent, std::u16string_view subkey, uint32_t access, HKey* out);
// Opens the key, making every missing level.
long RegCreateKeyEx(HKey parent, std::string_view subkey, HKey* out);
long RegCloseKey(HKey key);

// String values are kept as UTF-16 with their terminator, as the system keeps
// them; the ANSI calls convert to and from the system code page and count
// sizes in the converted bytes. `type` and `size` may be null where the
// system allows it.
long RegQueryValueExA(HKey key, std::string_view name, uint32_t* type, uint8_t* data,
                      uint32_t* size);
long RegQueryValueExW(HKey key, std::u16string_view name, uint32_t* type, uint8_t* data,
                      uint32_t* size);
long RegSetValueExA(HKey key, std::string_view name, uint32_t type, const uint8_t* data,
                    uint32_t size);
long RegSetValueExW(HKey key, std::u16string_view name, uint32_t type, const uint8_t* data,
                    uint32_t size);

// The name of subkey `index` (ANSI). `name_chars` holds the buffer's size in
// characters with its terminator and receives the length without it.
long RegEnumKeyExA(HKey key, uint32_t index, char* name, uint32_t* name_chars);

}  // namespace platform
