#include "platform/config/profile.h"

#include <cstdlib>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/text.h"

namespace platform {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> ReadLines(const std::string& os_path) {
  std::vector<uint8_t> bytes;
  std::vector<std::string> lines;
  if (os_path.empty() || !ReadWholeFile(os_path, bytes)) return lines;
  std::string text(bytes.begin(), bytes.end());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The section a line heads, when it is a head.
bool SectionHead(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return false;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(line.substr(1, close - 1));
  return true;
}

// The key of a "key=value" line.
bool KeyOf(std::string_view line, std::string_view& key, std::string_view& value) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return true;
}

bool FindValue(const std::vector<std::string>& lines, std::string_view section,
               std::string_view key, std::string& value) {
  bool inside = false;
  for (const std::string& line : lines) {
    std::string_view name, k, v;
    if (SectionHead(line, name)) {
      inside = SameNoCase(name, section);
    } else if (inside && KeyOf(line, k, v) && SameNoCase(k, key)) {
      value.assign(v);
      return true;
    }
  }
  return false;
}

bool ToAnsi(std::u16string_view s, std::string& out) {
  return WideToAnsi(s, out) && out.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

size_t GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                               std::u16string_view fallback, std::u16string& out, size_t max_units,
                               std::u16string_view file) {
  out.assign(fallback);
  std::string s, k, value;
  if (ToAnsi(section, s) && ToAnsi(key, k) &&
      FindValue(ReadLines(WidePathToOs(file)), s, k, value)) {
    std::u16string wide;
    if (AnsiToWide(value, wide)) out = wide;
  }
  if (max_units == 0)
    out.clear();
  else if (out.size() > max_units - 1)
    out.resize(max_units - 1);
  return out.size();
}

int GetPrivateProfileInt(std::u16string_view section, std::u16string_view key, int fallback,
                         std::u16string_view file) {
  std::string s, k, value;
  if (!ToAnsi(section, s) || !ToAnsi(key, k) ||
      !FindValue(ReadLines(WidePathToOs(file)), s, k, value))
    return fallback;
  return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
}

bool WritePrivateProfileString(std::u16string_view section, std::u16string_view key,
                               std::u16string_view value, std::u16string_view file) {
  std::string s, k, v;
  const std::string os_path = WidePathToOs(file);
  if (os_path.empty() || !ToAnsi(section, s) || !ToAnsi(key, k) || !ToAnsi(value, v) || s.empty() ||
      k.empty())
    return false;
  std::vector<std::string> lines = ReadLines(os_path);
  const std::string entry = k + "=" + v;
  bool inside = false, done = false;
  size_t last_of_section = 0;
  bool section_found = false;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    std::string_view name, lk, lv;
    if (SectionHead(lines[i], name)) {
      inside = SameNoCase(name, s);
      if (inside) {
        section_found = true;
        last_of_section = i;
      }
    } else if (inside) {
      if (KeyOf(lines[i], lk, lv) && SameNoCase(lk, k)) {
        lines[i] = entry;
        done = true;
      } else if (!Trim(lines[i]).empty()) {
        last_of_section = i;
      }
    }
  }
  if (!done) {
    if (section_found) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_of_section) + 1, entry);
    } else {
      lines.push_back("[" + s + "]");
      lines.push_back(entry);
    }
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return WriteFileAtomic(os_path, std::span<const uint8_t>(
                                      reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace platform
