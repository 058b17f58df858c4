// Resources by language: dialog templates and strings.
#include <cstdlib>

#include "tests/platform/ui_fixture.h"

using namespace platform;
using namespace platform::ui;
using namespace uitest;

// Registers strings and dialog templates for English and Korean, then goes through four language
// ids and checks which version each lookup returns. Each case sets KVX_LANGID, derives the
// interface language from it and sets the thread locale, which the lookups after it are expected
// to follow. At the end the variable is removed and the locale set to English, so that later tests
// don't inherit the last case.
TEST_F(UiTest, DialogTemplatesAndStringsFollowTheSystemLanguage) {
  AddStrings(kLangEnglish,
             {{105, u"Please select target file for conversion!"}, {118, u"Information"}});
  AddStrings(kLangKorean, {{105, u"변환 대상 파일을 선택해 주십시오!"}});
  AddDialog(100, kLangEnglish, SmallDialog(u"About"));
  AddDialog(100, kLangKorean, SmallDialog(u"제품정보"));
  AddDialog(141, kLangKorean, SmallDialog(u"해상도"));  // exists in Korean only
  struct Case {
    const char* langid;
    int ui;
    std::u16string text, fallback, title;
  };
  const Case cases[] = {
      {"1033", kLangEnglish, u"Please select target file for conversion!", u"Information",
       u"About"},
      {"1042", kLangKorean, u"변환 대상 파일을 선택해 주십시오!", u"Information", u"제품정보"},
      {"2066", kLangKorean, u"변환 대상 파일을 선택해 주십시오!", u"Information", u"제품정보"},
      {"1054", kLangEnglish, u"Please select target file for conversion!", u"Information",
       u"About"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.langid);
    setenv("KVX_LANGID", c.langid, 1);
    const int ui = UiLanguageFor(SystemLangId());
    EXPECT_EQ(ui, c.ui);
    SetThreadLocale(ui);
    EXPECT_EQ(LoadString(105), c.text);
    EXPECT_EQ(LoadString(118), c.fallback);
    ASSERT_NE(FindDialog(100), nullptr);
    EXPECT_EQ(FindDialog(100)->title, c.title);
    ASSERT_NE(FindDialog(141), nullptr);
    EXPECT_EQ(FindDialog(141)->title, u"해상도");
  }
  // The string starts out non-empty, so the check after the failed lookup shows that LoadString
  // clears it.
  std::u16string missing = u"x";
  EXPECT_FALSE(LoadString(999, missing));
  EXPECT_TRUE(missing.empty());
  EXPECT_EQ(FindDialog(999), nullptr);
  unsetenv("KVX_LANGID");
  SetThreadLocale(kLangEnglish);
}
