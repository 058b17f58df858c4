/*
 * Reads and writes ini-style settings by scanning the file afresh at each call; nothing is cached
 * between calls. The getters share Lookup, which converts the names to UTF-8, loads the lines
 * under the lock and lets Find locate the key; the text or integer form is made afterwards.
 * Writing uses the same Find, edits the line list and replaces the whole file, holding the lock
 * from the read through the write so that no other holder changes it in between.
 */
#include "platform/config/profile.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/base/file_lock.h"
#include "platform/base/files.h"
#include "platform/base/text.h"

namespace platform {
namespace {

constexpr std::string_view kLockName = "profile.lock";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // '\r' goes at the end too, since lines are split at '\n' alone and files are written with CRLF.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::vector<std::string> ReadLines(const std::string& os_path) {
  std::vector<uint8_t> bytes;
  std::vector<std::string> lines;
  if (!ReadWholeFile(os_path, bytes)) return lines;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A final '\n' adds no empty line: "a\nb\n" gives "a" and "b".
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// "[name]" gives the name; other lines nothing.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

// "key=value" gives the key and the value.
bool KeyOf(std::string_view line, std::string_view& key, std::string_view& value) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return !key.empty();
}

// Index of the key's line in the section, and the index just past the
// section's last line (npos when the section is missing).
struct Place {
  size_t key_line = std::string::npos;
  size_t section_end = std::string::npos;
};

Place Find(const std::vector<std::string>& lines, std::string_view section, std::string_view key) {
  Place p;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionOf(lines[i])) {
      // A second section of the same name is not searched: the first match ends at the next head.
      if (inside) break;
      inside = SameNoCase(*name, section);
      if (inside) p.section_end = i + 1;
      continue;
    }
    if (!inside) continue;
    std::string_view k, v;
    if (KeyOf(lines[i], k, v)) {
      // Of duplicate keys the first one counts.
      if (p.key_line == std::string::npos && SameNoCase(k, key)) p.key_line = i;
      p.section_end = i + 1;
    } else if (!Trim(lines[i]).empty()) {
      // Blank lines do not move the end, so a new key lands before the gap: for "[A]", "x=1", "",
      // "[B]" the end is 2.
      p.section_end = i + 1;
    }
  }
  return p;
}

std::optional<std::string> Lookup(std::u16string_view section, std::u16string_view key,
                                  std::u16string_view path) {
  std::string s, k;
  const std::string os = WidePathToOs(path);
  if (os.empty() || !WideToUtf8(section, s) || !WideToUtf8(key, k)) return std::nullopt;
  std::vector<std::string> lines;
  {
    MachineLock lock(kLockName, false);
    lines = ReadLines(os);
  }
  const Place p = Find(lines, s, k);
  if (p.key_line == std::string::npos) return std::nullopt;
  std::string_view name, value;
  KeyOf(lines[p.key_line], name, value);
  // One pair of enclosing quotes is dropped; the size test keeps a lone quote from counting as
  // both ends.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

bool Printable(std::string_view s) {
  return s.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

std::u16string GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view fallback, std::u16string_view path) {
  const std::optional<std::string> value = Lookup(section, key, path);
  std::u16string out;
  if (!value || !Utf8ToWide(*value, out)) return std::u16string(fallback);
  return out;
}

int GetPrivateProfileInt(std::u16string_view section, std::u16string_view key, int fallback,
                         std::u16string_view path) {
  const std::optional<std::string> value = Lookup(section, key, path);
  if (!value) return fallback;
  const char* p = value->c_str();
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  long long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // Clamping after each digit keeps n * 10 + 9 well inside long long, so "99999999999" reads as
    // 2147483647. A value with no leading digit reads as 0, not as the fallback.
    if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
  }
  return static_cast<int>(negative ? -n : n);
}

bool WritePrivateProfileString(std::u16string_view section, std::u16string_view key,
                               std::u16string_view value, std::u16string_view path) {
  std::string s, k, v;
  const std::string os = WidePathToOs(path);
  // A line break would split the entry into extra lines, '=' in a key would move the split point
  // and ']' would end the section name early. The value may hold '=', because KeyOf splits at the
  // first one.
  if (os.empty() || !WideToUtf8(section, s) || !WideToUtf8(key, k) || !WideToUtf8(value, v) ||
      Trim(s).empty() || Trim(k).empty() || !Printable(s) || !Printable(k) || !Printable(v) ||
      k.find('=') != std::string::npos || s.find(']') != std::string::npos)
    return false;
  MachineLock lock(kLockName, true);
  std::vector<std::string> lines = ReadLines(os);
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  const Place p = Find(lines, s, k);
  const std::string entry = k + "=" + v;
  if (p.key_line != std::string::npos) {
    lines[p.key_line] = entry;
  } else if (p.section_end != std::string::npos) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(p.section_end), entry);
  } else {
    lines.push_back("[" + s + "]");
    lines.push_back(entry);
  }
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    // Lines read from a CRLF file still carry their '\r', while new entries and lines from LF
    // files do not; the test adds it where it is missing.
    if (text.empty() || text.back() != '\r') text += '\r';
    text += '\n';
  }
  return WriteFileAtomic(
      os, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace platform
