/*
 * Derives the machine's language and code page from the environment and converts text between code
 * page, UTF-16 and UTF-8 through iconv. The named conversions all end in Convert, which knows only
 * bytes; BytesToWide and WideToBytes carry UTF-16 across that boundary, low byte first. The
 * default code page is worked out again on each call that relies on it, so a changed variable
 * takes effect at once.
 */
#include "platform/base/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  // The whole value must be a decimal number from 1 to 65535; "949x", "0" and "70000" all give the
  // fallback.
  if (end == v || *end != '\0' || n <= 0 || n > 0xFFFF) return fallback;
  return static_cast<int>(n);
}

std::string LocaleName() {
  // The first variable that is set and not empty wins, so LC_ALL overrides LANG.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

}  // namespace

int SystemLangId() {
  // rfind at position 0 tests the prefix only: "ko_KR.UTF-8" gives 1042.
  int fallback = LocaleName().rfind("ko", 0) == 0 ? kLangKorean : kLangEnglish;
  return EnvInt("KVX_LANGID", fallback);
}

int SystemCodePage() {
  int lang = SystemLangId();
  int fallback = 1252;
  // Korean is matched by its full id, Thai by the low ten bits alone: 1054 & 0x3FF is 30, so every
  // id with 30 there gives 874.
  if (lang == kLangKorean)
    fallback = 949;
  else if ((lang & 0x3FF) == (kLangThai & 0x3FF))
    fallback = 874;
  return EnvInt("KVX_CODEPAGE", fallback);
}

std::string CodePageName(int codepage) {
  if (codepage == 65001) return "UTF-8";
  if (codepage == 1200) return "UTF-16LE";
  return "CP" + std::to_string(codepage);
}

bool Convert(std::string_view from_charset, std::string_view to_charset, const void* in,
             size_t in_bytes, std::string& out) {
  out.clear();
  // Empty input succeeds before the charset names are looked at, so even an unknown one passes
  // here.
  if (in_bytes == 0) return true;
  iconv_t cd = iconv_open(std::string(to_charset).c_str(), std::string(from_charset).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Closed on every way out, memory running out included.
  struct Closer {
    iconv_t cd;
    ~Closer() { iconv_close(cd); }
  } closer{cd};
  char* src = const_cast<char*>(static_cast<const char*>(in));
  size_t src_left = in_bytes;
  // Four output bytes per input byte plus a little spare lets most conversions finish in one pass;
  // the loop handles the rest.
  std::vector<char> chunk(4 * in_bytes + 16);
  bool ok = true;
  while (src_left > 0) {
    char* dst = chunk.data();
    size_t dst_left = chunk.size();
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    // Appended before the result is checked, so the part converted ahead of a fault reaches the
    // caller.
    out.append(chunk.data(), chunk.size() - dst_left);
    if (r == static_cast<size_t>(-1)) {
      // A full chunk is no fault: iconv has moved src past what it consumed, and the next pass
      // goes on from there with the chunk empty again.
      if (errno == E2BIG) continue;
      ok = false;  // invalid or incomplete sequence
      break;
    }
  }
  if (ok) {
    char* dst = chunk.data();
    size_t dst_left = chunk.size();
    // A call without input makes iconv write out whatever it still holds back, such as a closing
    // shift sequence in a stateful charset.
    if (iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1)) ok = false;
    out.append(chunk.data(), chunk.size() - dst_left);
  }
  return ok;
}

bool AnsiToUtf8(std::string_view ansi, std::string& out, int codepage) {
  return Convert(CodePageName(codepage), "UTF-8", ansi.data(), ansi.size(), out);
}

bool Utf8ToAnsi(std::string_view utf8, std::string& out, int codepage) {
  return Convert("UTF-8", CodePageName(codepage), utf8.data(), utf8.size(), out);
}

namespace {
bool BytesToWide(const std::string& bytes, std::u16string& out) {
  // Two bytes make one unit; an odd last byte is dropped.
  out.resize(bytes.size() / 2);
  // The casts to uint8_t matter where char is signed: a byte such as 0x80 would otherwise extend
  // its sign over the high half.
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                   (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return true;
}
std::string WideToBytes(std::u16string_view wide) {
  std::string bytes(wide.size() * 2, '\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    bytes[2 * i] = static_cast<char>(wide[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(wide[i] >> 8);
  }
  return bytes;
}
}  // namespace

bool AnsiToWide(std::string_view ansi, std::u16string& out, int codepage) {
  std::string bytes;
  bool ok = Convert(CodePageName(codepage), "UTF-16LE", ansi.data(), ansi.size(), bytes);
  // Runs after a failed conversion too, so out holds the text before the fault.
  BytesToWide(bytes, out);
  return ok;
}

bool WideToAnsi(std::u16string_view wide, std::string& out, int codepage) {
  std::string bytes = WideToBytes(wide);
  return Convert("UTF-16LE", CodePageName(codepage), bytes.data(), bytes.size(), out);
}

bool Utf8ToWide(std::string_view utf8, std::u16string& out) {
  std::string bytes;
  bool ok = Convert("UTF-8", "UTF-16LE", utf8.data(), utf8.size(), bytes);
  BytesToWide(bytes, out);
  return ok;
}

bool WideToUtf8(std::u16string_view wide, std::string& out) {
  std::string bytes = WideToBytes(wide);
  return Convert("UTF-16LE", "UTF-8", bytes.data(), bytes.size(), out);
}

size_t WideLength(const char16_t* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

bool WideToAnsi(const char16_t* wide, char* buffer, size_t buffer_size) {
  if (!buffer || buffer_size == 0) return false;
  std::memset(buffer, 0, buffer_size);
  if (!wide) return true;
  std::string ansi;
  if (!WideToAnsi(std::u16string_view(wide, WideLength(wide)), ansi)) return false;
  // The terminator needs its own byte: five bytes of text fit a buffer of six, not of five. The
  // zero fill above has already placed it, and on failure leaves the buffer an empty string.
  if (ansi.size() + 1 > buffer_size) return false;
  std::memcpy(buffer, ansi.data(), ansi.size());
  return true;
}

std::string ToUtf8FromAnsi(std::string_view ansi) {
  std::string out;
  return AnsiToUtf8(ansi, out) ? out : std::string();
}

std::u16string ToWide(std::string_view utf8) {
  std::u16string out;
  return Utf8ToWide(utf8, out) ? out : std::u16string();
}

std::string ToUtf8(std::u16string_view wide) {
  std::string out;
  return WideToUtf8(wide, out) ? out : std::string();
}

namespace {

template <typename Char>
bool SameNoCaseOf(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  // Folds only 'A' to 'Z', whatever the locale; other characters must match exactly.
  auto fold = [](Char c) { return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace

bool SameNoCase(std::string_view a, std::string_view b) {
  return SameNoCaseOf(a, b);
}

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  return SameNoCaseOf(a, b);
}

}  // namespace platform
