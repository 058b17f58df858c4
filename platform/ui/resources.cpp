// The resource tables and the language rule.
#include "platform/ui/resources.h"

#include "platform/base/text.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {

using namespace detail;

namespace {

// Marks a thread that has set no locale; 0 would not do, since it is kLangNeutral.
constexpr int kLangUnset = -1;

int& ThreadLocaleSlot() {
  static thread_local int locale = kLangUnset;
  return locale;
}

// The language order of a look-up: the thread's, English, then any.
template <typename Map>
const typename Map::mapped_type* Pick(const Map& map, int id) {
  // The caller holds S().mu, because the result points into the map itself.
  const int lang = GetThreadLocale();
  for (int want : {lang, kLangEnglish, kLangNeutral}) {
    auto it = map.find({id, want});
    if (it != map.end()) return &it->second;
  }
  // No preferred language exists, so take the lowest language id stored for this resource. With id
  // 7 in 1036 and 1041 only, this lands on {7, 1036}. An absent id lands on a later id or the end,
  // hence the check.
  auto it = map.lower_bound({id, INT32_MIN});
  if (it != map.end() && it->first.first == id) return &it->second;
  return nullptr;
}

HBitmap MakeBitmap(const BitmapResource& r) {
  // Signs are tested before the casts, so a negative size cannot wrap to a huge one. A 2 by 3
  // image must have exactly 6 pixels, giving CreateBitmap 24 bytes.
  if (r.width <= 0 || r.height <= 0 ||
      r.pixels.size() != static_cast<size_t>(r.width) * static_cast<size_t>(r.height))
    return nullptr;
  std::vector<uint8_t> rows(r.pixels.size() * 4);
  for (size_t i = 0; i < r.pixels.size(); ++i) {
    // Bytes go blue first: 0x00102030 becomes 10 20 30 and the fourth byte keeps its initial zero.
    rows[i * 4 + 0] = BlueOf(r.pixels[i]);
    rows[i * 4 + 1] = GreenOf(r.pixels[i]);
    rows[i * 4 + 2] = RedOf(r.pixels[i]);
  }
  return CreateBitmap(r.width, r.height, 1, 32, rows.data());
}

}  // namespace

void SetThreadLocale(int lang_id) {
  ThreadLocaleSlot() = lang_id;
}

int GetThreadLocale() {
  int v = ThreadLocaleSlot();
  // The system language is looked up on each call and not stored in the slot.
  return v == kLangUnset ? SystemLangId() : v;
}

int UiLanguageFor(int system_lang_id) {
  return system_lang_id == kLangKorean || system_lang_id == 2066 ? kLangKorean : kLangEnglish;
}

void AddDialog(int id, int lang, DialogTemplate tmpl) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().resources.dialogs[{id, lang}] = std::move(tmpl);
}

void AddStrings(int lang, std::vector<std::pair<int, std::u16string>> strings) {
  std::lock_guard<std::mutex> lock(S().mu);
  // A repeated id in the same language replaces the earlier text.
  for (auto& [id, text] : strings) S().resources.strings[{id, lang}] = std::move(text);
}

void AddBitmap(int id, int lang, BitmapResource bitmap) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().resources.bitmaps[{id, lang}] = std::move(bitmap);
}

void AddIcon(int id, int lang, IconResource icon) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().resources.icons[{id, lang}] = std::move(icon);
}

void ClearResources() {
  std::lock_guard<std::mutex> lock(S().mu);
  S().resources = ResourceStore{};
}

// The result is the stored template, not a copy: ClearResources destroys it, and AddDialog with
// the same id and language overwrites it.
const DialogTemplate* FindDialog(int id) {
  std::lock_guard<std::mutex> lock(S().mu);
  return Pick(S().resources.dialogs, id);
}

bool LoadString(int id, std::u16string& out) {
  std::lock_guard<std::mutex> lock(S().mu);
  const std::u16string* s = Pick(S().resources.strings, id);
  out = s ? *s : std::u16string();
  return s != nullptr;
}

// A missing string and a stored empty one look alike here; the overload returning bool tells them
// apart.
std::u16string LoadString(int id) {
  std::u16string out;
  LoadString(id, out);
  return out;
}

// Exact language only, with no fallback.
bool LoadStringLang(int id, int lang, std::u16string& out) {
  std::lock_guard<std::mutex> lock(S().mu);
  auto it = S().resources.strings.find({id, lang});
  out = it != S().resources.strings.end() ? it->second : std::u16string();
  return it != S().resources.strings.end();
}

HBitmap LoadBitmap(int id) {
  BitmapResource copy;
  {
    // The lock covers only the look-up and copy; the bitmap is built after its release.
    std::lock_guard<std::mutex> lock(S().mu);
    const BitmapResource* r = Pick(S().resources.bitmaps, id);
    if (!r) return nullptr;
    copy = *r;
  }
  return MakeBitmap(copy);
}

HIcon LoadIcon(int id) {
  IconResource copy;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    const IconResource* r = Pick(S().resources.icons, id);
    if (!r) return nullptr;
    copy = *r;
  }
  HBitmap b = MakeBitmap(copy.image);
  if (!b) return nullptr;
  HIcon icon = CreateIconFromBitmap(b, copy.transparent);
  // The intermediate bitmap is deleted even when no icon was made.
  DeleteObject(b);
  return icon;
}

}  // namespace platform::ui
