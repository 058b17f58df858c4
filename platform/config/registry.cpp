/*
 * Keeps a tree of keys and typed values in one text file and hands out numeric handles to it. A
 * handle stands for a path string in this process's table, not for loaded data: a query, set or
 * enumeration resolves the handle, takes the machine lock, parses the store again and looks the
 * path up. Changes are made to that parsed copy and saved whole before the lock is released. The
 * ANSI and UTF-16 entry points convert names to UTF-8 and meet in shared helpers, and string data
 * set through the ANSI call is widened to UTF-16 bytes first.
 */
#include "platform/config/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/diag.h"
#include "platform/base/file_lock.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/kernel/error.h"

namespace platform {
namespace {

struct Value {
  std::string name;  // UTF-8
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;
};

struct Key {
  std::string path;  // UTF-8, levels joined by '\', the root's name first
  std::vector<Value> values;
};

struct Store {
  std::vector<Key> keys;
};

// Folds ASCII letters alone; the bytes of multi-byte UTF-8 sequences pass unchanged, so accented
// letters still differ by case.
char Fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

const char* RootName(HKey k) {
  // The cast keeps the low 32 bits, so a root handle that was sign-extended to 64 bits matches as
  // well.
  switch (static_cast<uint32_t>(k)) {
    case 0x80000000u:
      return "HKEY_CLASSES_ROOT";
    case 0x80000001u:
      return "HKEY_CURRENT_USER";
    case 0x80000002u:
      return "HKEY_LOCAL_MACHINE";
    case 0x80000003u:
      return "HKEY_USERS";
    default:
      return nullptr;
  }
}

// ---- Open keys of this process --------------------------------------------

struct Handles {
  std::mutex mu;
  std::unordered_map<HKey, std::string> paths;
  // Values go up by 4 and are not reused, so a closed handle does not come to mean another key.
  HKey next = 0x1000;
};

Handles& H() {
  // Allocated once and not freed, so the table stays usable while other static objects are being
  // destroyed at exit.
  static auto* h = new Handles;
  return *h;
}

bool KeyPath(HKey k, std::string& out) {
  if (const char* root = RootName(k)) {
    out = root;
    return true;
  }
  Handles& h = H();
  std::lock_guard<std::mutex> lock(h.mu);
  auto it = h.paths.find(k);
  if (it == h.paths.end()) return false;
  out = it->second;
  return true;
}

HKey NewHandle(const std::string& path) {
  Handles& h = H();
  std::lock_guard<std::mutex> lock(h.mu);
  HKey k = h.next;
  h.next += 4;
  h.paths[k] = path;
  return k;
}

// ---- The store file ---------------------------------------------------------

std::string StorePath() {
  return JoinPath(MachineRoot(), "registry.dat");
}

// Serialises every call across processes (flock on a lock file).

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (true) {
    size_t tab = line.find('\t', at);
    // An empty last field is kept: a value with no data ends in a tab and must still give five
    // fields.
    out.push_back(
        line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
  return out;
}

Key* FindKey(Store& s, std::string_view path) {
  // The pointer leads into s.keys and is good until a key is added to that vector.
  for (Key& k : s.keys)
    if (SameName(k.path, path)) return &k;
  return nullptr;
}

// Lines: "K\t<path>" and "V\t<path>\t<name>\t<type>\t<hex bytes>". Lines that
// do not parse are skipped.
Store LoadStore() {
  Store s;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(StorePath(), bytes)) return s;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string_view line =
        text.substr(at, nl == std::string_view::npos ? text.size() - at : nl - at);
    at = nl == std::string_view::npos ? text.size() : nl + 1;
    auto f = SplitTabs(line);
    if (f.size() == 2 && f[0] == "K" && !f[1].empty()) {
      // The first line for a path wins; repeats that differ in ASCII case alone are the same key.
      if (!FindKey(s, f[1])) s.keys.push_back(Key{std::string(f[1]), {}});
    } else if (f.size() == 5 && f[0] == "V") {
      Key* k = FindKey(s, f[1]);
      // A value needs its key's line before it, the order in which SaveStore writes them.
      if (!k) continue;
      Value v;
      v.name = f[2];
      v.type = static_cast<uint32_t>(std::strtoul(std::string(f[3]).c_str(), nullptr, 10));
      if (f[4].size() % 2) continue;
      bool ok = true;
      for (size_t i = 0; i < f[4].size(); i += 2) {
        int hi = HexDigit(f[4][i]), lo = HexDigit(f[4][i + 1]);
        // One bad digit drops the whole value, not just its tail.
        if (hi < 0 || lo < 0) {
          ok = false;
          break;
        }
        v.data.push_back(static_cast<uint8_t>(hi * 16 + lo));
      }
      if (ok) k->values.push_back(std::move(v));
    }
  }
  return s;
}

bool SaveStore(const Store& s) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (const Key& k : s.keys) {
    // Tabs and line breaks are not escaped; CleanName keeps them out of names, and the data is
    // hex, so the fields split again on load.
    out += "K\t" + k.path + "\n";
    for (const Value& v : k.values) {
      out += "V\t" + k.path + "\t" + v.name + "\t" + std::to_string(v.type) + "\t";
      for (uint8_t b : v.data) {
        out += hex[b >> 4];
        out += hex[b & 15];
      }
      out += "\n";
    }
  }
  return WriteFileAtomic(
      StorePath(),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
}

bool CleanName(std::string_view s) {
  for (char c : s)
    if (c == '\t' || c == '\n' || c == '\r') return false;
  return true;
}

// Joins a parent path and a subkey given in UTF-8; empty levels are dropped.
bool ChildPath(const std::string& parent, std::string_view sub, std::string& out) {
  if (!CleanName(sub)) return false;
  out = parent;
  size_t at = 0;
  // at may equal the size, which is how an empty subkey or a trailing '\' ends with an empty
  // level. Under HKEY_CURRENT_USER, "Software\\App\" gives HKEY_CURRENT_USER\Software\App.
  while (at <= sub.size()) {
    size_t bs = sub.find('\\', at);
    std::string_view level =
        sub.substr(at, bs == std::string_view::npos ? std::string_view::npos : bs - at);
    if (!level.empty()) {
      if (level.size() > 255) return false;
      out += '\\';
      out += level;
    }
    if (bs == std::string_view::npos) break;
    at = bs + 1;
  }
  return true;
}

bool IsRootPath(std::string_view path) {
  return path.find('\\') == std::string_view::npos;
}

// Shared by open and create. KeyPath lets go of the table's mutex before the machine lock is
// awaited, so a slow wait in one thread does not block handle use in others.
long OpenUtf8(HKey parent, std::string_view sub_utf8, bool create, HKey* out) {
  if (!out) return kErrorInvalidParameter;
  *out = 0;
  std::string base, path;
  if (!KeyPath(parent, base)) return kErrorInvalidHandle;
  if (!ChildPath(base, sub_utf8, path)) return kErrorInvalidParameter;
  MachineLock lock("registry.lock", create);
  if (!lock.ok()) return kErrorAccessDenied;
  // Roots exist without a line in the store, so opening one skips the lookup.
  if (!IsRootPath(path)) {
    Store s = LoadStore();
    if (!FindKey(s, path)) {
      if (!create) return kErrorFileNotFound;
      // Every missing level along the way.
      size_t at = path.find('\\');
      // The scan starts after the root's name, so for HKEY_USERS\A\B the levels tried are
      // HKEY_USERS\A and then the full path, where next is npos and substr takes the rest.
      while (at != std::string::npos) {
        size_t next = path.find('\\', at + 1);
        std::string level = path.substr(0, next);
        if (!FindKey(s, level)) s.keys.push_back(Key{level, {}});
        at = next;
      }
      if (!SaveStore(s)) return kErrorAccessDenied;
    }
  }
  *out = NewHandle(path);
  return kErrorSuccess;
}

bool IsStringType(uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// Bytes of stored UTF-16 text as system-code-page bytes.
bool WideBytesToAnsi(const std::vector<uint8_t>& data, std::string& out) {
  // Units are stored low byte first; an odd last byte is left out by the halving.
  std::u16string wide(data.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return WideToAnsi(wide, out);
}

// Applies the buffer rules for both query forms. The type is given even when the buffer turns out
// too small, and a null data pointer succeeds whether or not size is given.
long CopyOut(const std::vector<uint8_t>& bytes, uint32_t stored_type, uint32_t* type, uint8_t* data,
             uint32_t* size) {
  if (type) *type = stored_type;
  if (!data) {
    if (size) *size = static_cast<uint32_t>(bytes.size());
    return kErrorSuccess;
  }
  if (!size) return kErrorInvalidParameter;
  if (*size < bytes.size()) {
    *size = static_cast<uint32_t>(bytes.size());
    return kErrorMoreData;
  }
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  *size = static_cast<uint32_t>(bytes.size());
  return kErrorSuccess;
}

long QueryUtf8(HKey key, std::string_view name, bool ansi, uint32_t* type, uint8_t* data,
               uint32_t* size) {
  std::string path;
  if (!KeyPath(key, path)) return kErrorInvalidHandle;
  MachineLock lock("registry.lock", false);
  if (!lock.ok()) return kErrorAccessDenied;
  Store s = LoadStore();
  Key* k = FindKey(s, path);
  if (!k) return kErrorFileNotFound;
  for (const Value& v : k->values) {
    if (!SameName(v.name, name)) continue;
    // Converting before CopyOut makes a size request and the later read count the same ANSI bytes;
    // the reported type is unchanged.
    if (ansi && IsStringType(v.type)) {
      std::string a;
      if (!WideBytesToAnsi(v.data, a)) return kErrorInvalidParameter;
      return CopyOut(std::vector<uint8_t>(a.begin(), a.end()), v.type, type, data, size);
    }
    return CopyOut(v.data, v.type, type, data, size);
  }
  return kErrorFileNotFound;
}

long SetUtf8(HKey key, std::string_view name, uint32_t type, std::vector<uint8_t> bytes) {
  std::string path;
  if (!KeyPath(key, path)) return kErrorInvalidHandle;
  // Roots have no Key entry to hold values, so setting one on a root is refused.
  if (IsRootPath(path) || !CleanName(name)) return kErrorInvalidParameter;
  MachineLock lock("registry.lock", true);
  if (!lock.ok()) return kErrorAccessDenied;
  Store s = LoadStore();
  Key* k = FindKey(s, path);
  if (!k) return kErrorFileNotFound;
  Value* slot = nullptr;
  for (Value& v : k->values)
    if (SameName(v.name, name)) slot = &v;
  if (!slot) {
    k->values.push_back(Value{std::string(name), type, {}});
    slot = &k->values.back();
  }
  slot->type = type;
  slot->data = std::move(bytes);
  return SaveStore(s) ? kErrorSuccess : kErrorAccessDenied;
}

}  // namespace

long RegOpenKeyEx(HKey parent, std::string_view subkey, uint32_t, HKey* out) {
  std::string utf8;
  if (!AnsiToUtf8(subkey, utf8)) return kErrorInvalidParameter;
  return OpenUtf8(parent, utf8, false, out);
}

long RegOpenKeyEx(HKey parent, std::u16string_view subkey, uint32_t, HKey* out) {
  std::string utf8;
  if (!WideToUtf8(subkey, utf8)) return kErrorInvalidParameter;
  return OpenUtf8(parent, utf8, false, out);
}

long RegCreateKeyEx(HKey parent, std::string_view subkey, HKey* out) {
  std::string utf8;
  if (!AnsiToUtf8(subkey, utf8)) return kErrorInvalidParameter;
  return OpenUtf8(parent, utf8, true, out);
}

long RegCloseKey(HKey key) {
  // Roots are not in the table, so closing one succeeds and changes nothing; closing another
  // handle twice gives kErrorInvalidHandle the second time.
  if (RootName(key)) return kErrorSuccess;
  Handles& h = H();
  std::lock_guard<std::mutex> lock(h.mu);
  return h.paths.erase(key) ? kErrorSuccess : kErrorInvalidHandle;
}

long RegQueryValueExA(HKey key, std::string_view name, uint32_t* type, uint8_t* data,
                      uint32_t* size) {
  std::string utf8;
  if (!AnsiToUtf8(name, utf8)) return kErrorFileNotFound;
  return QueryUtf8(key, utf8, true, type, data, size);
}

long RegQueryValueExW(HKey key, std::u16string_view name, uint32_t* type, uint8_t* data,
                      uint32_t* size) {
  std::string utf8;
  if (!WideToUtf8(name, utf8)) return kErrorFileNotFound;
  return QueryUtf8(key, utf8, false, type, data, size);
}

long RegSetValueExA(HKey key, std::string_view name, uint32_t type, const uint8_t* data,
                    uint32_t size) {
  std::string utf8;
  if (!AnsiToUtf8(name, utf8) || (!data && size)) return kErrorInvalidParameter;
  std::vector<uint8_t> bytes(data, data + size);
  if (IsStringType(type)) {
    std::u16string wide;
    if (!AnsiToWide(std::string_view(reinterpret_cast<const char*>(data), size), wide))
      return kErrorInvalidParameter;
    bytes.clear();
    // Each unit is split low byte first, as WideBytesToAnsi joins it: 0x20AC is stored as AC 20.
    for (char16_t c : wide) {
      bytes.push_back(static_cast<uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  return SetUtf8(key, utf8, type, std::move(bytes));
}

long RegSetValueExW(HKey key, std::u16string_view name, uint32_t type, const uint8_t* data,
                    uint32_t size) {
  std::string utf8;
  // A null pointer is accepted with size 0, which stores an empty value.
  if (!WideToUtf8(name, utf8) || (!data && size)) return kErrorInvalidParameter;
  return SetUtf8(key, utf8, type, std::vector<uint8_t>(data, data + size));
}

long RegEnumKeyExA(HKey key, uint32_t index, char* name, uint32_t* name_chars) {
  if (!name || !name_chars) return kErrorInvalidParameter;
  std::string path;
  if (!KeyPath(key, path)) return kErrorInvalidHandle;
  MachineLock lock("registry.lock", false);
  if (!lock.ok()) return kErrorAccessDenied;
  Store s = LoadStore();
  // A root with no stored keys is still valid and enumerates as empty.
  if (!IsRootPath(path) && !FindKey(s, path)) return kErrorFileNotFound;
  uint32_t seen = 0;
  for (const Key& k : s.keys) {
    // Accepts direct children alone. The length test comes first so that the index behind it is in
    // range. For parent HKEY_USERS\A, HKEY_USERS\ABC fails at the '\' test and HKEY_USERS\A\B\C at
    // the search for a further one.
    if (k.path.size() <= path.size() + 1 || !SameName(k.path.substr(0, path.size()), path) ||
        k.path[path.size()] != '\\' || k.path.find('\\', path.size() + 1) != std::string::npos)
      continue;
    // index counts matching children in store order. New keys go to the end, so the creation of
    // one does not shift earlier indexes.
    if (seen++ != index) continue;
    std::string ansi;
    if (!Utf8ToAnsi(k.path.substr(path.size() + 1), ansi)) return kErrorInvalidParameter;
    if (ansi.size() + 1 > *name_chars) return kErrorMoreData;
    std::memcpy(name, ansi.data(), ansi.size());
    name[ansi.size()] = '\0';
    *name_chars = static_cast<uint32_t>(ansi.size());
    return kErrorSuccess;
  }
  return kErrorNoMoreItems;
}

}  // namespace platform
