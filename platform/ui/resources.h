// The programs' resources: dialog templates, string tables, bitmaps and
// icons, each in one or more languages, and the rule that picks a language.
//
// A program enters its resources at start-up; look-ups follow the calling
// thread's locale: the resource of that language, else the English one,
// else any language it exists in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/text.h"  // the language ids and SystemLangId
#include "platform/gdi/gdi.h"
#include "platform/ui/ui.h"

namespace platform::ui {

constexpr int kLangNeutral = 0;

// The thread locale (language id); it starts as the system's language.
void SetThreadLocale(int lang_id);
int GetThreadLocale();
// The user-interface language the programs choose for a system language:
// Korean (1042) for 1042 and 2066, English (1033) otherwise.
int UiLanguageFor(int system_lang_id);

// Positions and sizes in dialog units.
struct DialogItemTemplate {
  std::u16string class_name;  // "Button", "Static", "Edit", ...
  std::u16string text;
  int id = 0;
  uint32_t style = 0;  // kWsChild is implied
  uint32_t ex_style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
};
struct DialogTemplate {
  uint32_t style = 0;
  uint32_t ex_style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::u16string title;
  std::u16string class_name;  // empty: the dialog class
  std::u16string font_face;   // empty: the default face
  uint16_t font_points = 9;
  std::vector<DialogItemTemplate> items;
};

// Pixels top-down, one colour reference (0x00BBGGRR) each.
struct BitmapResource {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<ColorRef> pixels;
};
struct IconResource {
  BitmapResource image;
  ColorRef transparent = 0;
};

void AddDialog(int id, int lang, DialogTemplate tmpl);
void AddStrings(int lang, std::vector<std::pair<int, std::u16string>> strings);
void AddBitmap(int id, int lang, BitmapResource bitmap);
void AddIcon(int id, int lang, IconResource icon);
// Drops every resource (tests).
void ClearResources();

const DialogTemplate* FindDialog(int id);
// False (and `out` empty) when the string is not in any table.
bool LoadString(int id, std::u16string& out);
std::u16string LoadString(int id);
bool LoadStringLang(int id, int lang, std::u16string& out);
// A new 32-bit bitmap of the resource, or null.
HBitmap LoadBitmap(int id);
HIcon LoadIcon(int id);

}  // namespace platform::ui
