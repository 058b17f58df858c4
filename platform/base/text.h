// System code page and language, and conversions between the system code page
// ("ANSI"), UTF-16 and UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Language of the stand-in machine: KVX_LANGID, else the locale (ko -> 1042,
// otherwise 1033).
int SystemLangId();
// Code page of the stand-in machine: KVX_CODEPAGE, else from the language
// (1042 -> 949, Thai -> 874, otherwise 1252).
int SystemCodePage();

constexpr int kLangEnglish = 1033;
constexpr int kLangKorean = 1042;
constexpr int kLangThai = 1054;

// iconv name of a Windows code page ("CP949", "UTF-8" for 65001).
std::string CodePageName(int codepage);

// Conversions. Each returns false when the input cannot be converted
// completely; the output then holds what was converted before the fault.
bool Convert(std::string_view from_charset, std::string_view to_charset, const void* in,
             size_t in_bytes, std::string& out);

bool AnsiToUtf8(std::string_view ansi, std::string& out, int codepage = SystemCodePage());
bool Utf8ToAnsi(std::string_view utf8, std::string& out, int codepage = SystemCodePage());
bool AnsiToWide(std::string_view ansi, std::u16string& out, int codepage = SystemCodePage());
bool WideToAnsi(std::u16string_view wide, std::string& out, int codepage = SystemCodePage());
bool Utf8ToWide(std::string_view utf8, std::u16string& out);
bool WideToUtf8(std::u16string_view wide, std::string& out);

// Converts a zero-terminated UTF-16 string into a caller's buffer: the buffer
// is zero-filled first and always left terminated. Returns false (buffer
// empty) when the text does not convert or does not fit with its terminator.
bool WideToAnsi(const char16_t* wide, char* buffer, size_t buffer_size);

// Length of a zero-terminated UTF-16 string.
size_t WideLength(const char16_t* s);

// Convenience forms that return an empty string on failure.
std::string ToUtf8FromAnsi(std::string_view ansi);
std::u16string ToWide(std::string_view utf8);
std::string ToUtf8(std::u16string_view wide);

// Equality without regard to the case of ASCII letters.
bool SameNoCase(std::string_view a, std::string_view b);
bool SameNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace platform
