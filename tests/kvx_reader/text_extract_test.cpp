#include "kvx/reader/text_extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "kvx.h"
#include "kvx/reader/thai.h"
#include "platform/base/text.h"
#include "tests/kvx_reader/text_fixture.h"
#include "tests/support/scratch.h"

using namespace kvx;
using texttest::Glyph;
using texttest::TextDocSpec;
using texttest::TextPage;

namespace {

constexpr uint32_t kSlot = 4;

class TextExtract : public testing::Test {
 protected:
  void SetUp() override { setenv("KVX_CODEPAGE", "1252", 1); }
  void TearDown() override {
    for (uint32_t i = 0; i < kReaderSlotCount; ++i) Close_KVX(i);
    unsetenv("KVX_CODEPAGE");
  }

  // Opens a document of the given pages in kSlot.
  void Open(const TextDocSpec& spec) {
    Close_KVX(kSlot);
    std::string path = dir_.file("doc" + std::to_string(++files_) + ".kvx");
    testsupport::WriteFile(path, texttest::BuildTextDocument(spec));
    ASSERT_EQ(Open_KVX(kSlot, path.c_str(), 0), static_cast<int>(spec.pages.size()));
  }
  void Open(const TextPage& page) {
    TextDocSpec spec;
    spec.pages = {page};
    Open(spec);
  }

  std::string RangeText(int32_t page = 0, int32_t x1 = 0, int32_t y1 = 0, int32_t x2 = 30000,
                        int32_t y2 = 30000, int* result = nullptr) {
    std::string buffer(kRangeTextSize, 'X');
    const int r = Get_Range_Text(kSlot, page, x1, y1, x2, y2, buffer.data());
    if (result) *result = r;
    return std::string(buffer.c_str());
  }

  std::string PageText(int32_t page = 0) {
    std::string text;
    const int length = Get_Page_Text_Boxes(kSlot, page, 0, 0, 30000, 30000, text);
    EXPECT_EQ(length, static_cast<int>(text.size()));
    return text;
  }

  std::vector<uint16_t> Order(int direction) {
    EXPECT_EQ(Select_Page(kSlot, 0), 1);
    std::vector<uint16_t> list;
    EXPECT_EQ(Order_Page_Runs(kSlot, list, direction), 1);
    return list;
  }

  testsupport::ScratchDir dir_{"text"};
  int files_ = 0;
};

TEST_F(TextExtract, HorizontalReadingOrder) {
  // A title on the right above two words stored right word first.
  TextPage page;
  page.Run("Title", 300, 10).Run("world", 100, 50).Run("Hello", 20, 50);
  Open(page);
  EXPECT_EQ(Order(kHorizontalWriting),
            (std::vector<uint16_t>{0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 5, 6, 7, 8, 9}));
  EXPECT_EQ(RangeText(), "Title\r\nHello world");
  EXPECT_EQ(PageText(), "<595>\r\nTitle|300|10|350|22|\r\nHello world|20|50|150|62|");
}

TEST_F(TextExtract, RaisedRunTakesTheUnionOfBothLines) {
  // "up" starts above the bottom of "low", stored before it: the two runs
  // share a line and read left to right, though "up" lies wholly above
  // "low" on its own.
  TextPage page;
  page.Run("low", 20, 100).Run("up", 200, 80, 10, 11);
  Open(page);
  EXPECT_EQ(RangeText(), "low up");
}

TEST_F(TextExtract, VerticalWritingReadsColumnsRightToLeft) {
  TextPage page;
  page.Run("CD", 100, 20, 10, 12, 14, true)
      .Run("EF", 300, 100, 10, 12, 14, true)
      .Run("AB", 300, 20, 10, 12, 14, true);
  TextDocSpec spec;
  spec.direction = 2;
  spec.pages = {page};
  Open(spec);
  EXPECT_EQ(Order(kVerticalWriting), (std::vector<uint16_t>{4, 5, 2, 3, 0, 1}));
  EXPECT_EQ(RangeText(), "AB EF\r\nCD");
}

// Boxes of ink, as a printer driver gives them: lines and spaces are
// decided between runs, on the runs' boxes, never inside a run.
TEST_F(TextExtract, LinesAndSpacesComeBetweenRuns) {
  // A word whose underscore's ink lies below the letters' ink.
  TextPage word;
  word.Run("ASN1", 20, 50).Run("_", 60, 64, 10, 2).Run("OK", 70, 50);
  for (Glyph& g : word.glyphs) g.start = g.end = false;
  word.glyphs.front().start = word.glyphs.back().end = true;
  // The same as a word processor's runs, one character each, and a line
  // below.
  TextPage chars;
  chars.Run("A", 20, 50).Run("1", 30, 50).Run("_", 40, 64, 10, 2).Run("B", 50, 50).Run("x", 20, 80);
  // A word printed with the blank after it (the blank's cell is taller than
  // the ink and reaches into the next line), a lower word beside it, the
  // next line below.
  TextPage blanks;
  blanks.Run("The", 20, 50);
  blanks.glyphs.push_back({u' ', 50, 46, 8, 30, false, true});
  blanks.glyphs[2].end = false;
  blanks.Run("ace", 58, 54, 10, 8).Run("Next", 20, 70);
  struct Case {
    const char* what;
    const TextPage* page;
    const char* range;
    const char* page_text;
  } cases[] = {
      {"one run", &word, "ASN1_OK", "<595>\r\nASN1_OK|20|50|90|66|"},
      {"runs of one character", &chars, "A1_B\r\nx",
       "<595>\r\nA1_B|20|50|60|66|\r\nx|20|80|30|92|"},
      {"a run ending in a blank", &blanks, "The ace\r\nNext",
       "<595>\r\nThe ace|20|46|88|76|\r\nNext|20|70|60|82|"},
  };
  for (const Case& c : cases) {
    Open(*c.page);
    EXPECT_EQ(RangeText(), c.range) << c.what;
    EXPECT_EQ(PageText(), c.page_text) << c.what;
  }
}

TEST_F(TextExtract, MalformedRunBits) {
  // An element before any run start belongs to no run; a run without its end
  // mark runs up to the next start (and so gives no space before it); a
  // stray end mark changes nothing.
  TextPage page;
  page.glyphs = {{'x', 5, 5, 10, 12, false, true},
                 {'a', 20, 50, 10, 12, true, false},
                 {'b', 30, 50, 10, 12, false, false},
                 {'c', 60, 50, 10, 12, true, true},
                 {'y', 90, 50, 10, 12, false, true}};
  Open(page);
  EXPECT_EQ(Order(kHorizontalWriting), (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(RangeText(), "abc");
}

TEST_F(TextExtract, ZeroWidthGlyphNeverBreaksAndIsNotPrev) {
  // "z" has no width and stands on the second line before "c". The range
  // text measures "c" against "b" and breaks; the page text measures it
  // against "z" and does not.
  TextPage page;
  page.Run("ab", 20, 50).Run("zc", 20, 100);
  page.glyphs[2].width = 0;
  Open(page);
  EXPECT_EQ(RangeText(), "abz\r\nc");
  EXPECT_EQ(PageText(), "<595>\r\nabzc|20|50|40|112|");
}

TEST_F(TextExtract, DuplicateWordsLeaveThePageText) {
  struct Case {
    const char* what;
    const char* second;
    uint16_t dx, dy, width;
    bool duplicate;
  } cases[] = {
      {"two pixels right", "same", 2, 0, 10, true},
      {"three pixels right and down", "same", 3, 3, 10, true},
      {"four pixels down", "same", 0, 4, 10, false},
      {"four pixels right", "same", 4, 0, 10, false},
      {"other last glyph", "samo", 1, 0, 10, false},
      {"other box width", "same", 1, 0, 11, false},
      {"other length", "sae", 1, 0, 10, false},
  };
  for (const Case& c : cases) {
    TextPage page;
    page.Run("same", 20, 50).Run(c.second, 20 + c.dx, 50 + c.dy, c.width);
    Open(page);
    ASSERT_EQ(Select_Page(kSlot, 0), 1);
    std::vector<uint8_t> marks;
    ASSERT_EQ(Mark_Duplicate_Words(kSlot, marks), 1);
    const uint8_t first = c.duplicate ? 1 : 0;
    std::vector<uint8_t> expected(4, first);
    expected.resize(page.glyphs.size(), 0);
    EXPECT_EQ(marks, expected) << c.what;
    // Only the page text leaves the first run out: the second run starts a
    // line of its own after the first.
    const std::string text = PageText();
    const size_t lines = std::count(text.begin(), text.end(), '\n');
    EXPECT_EQ(lines, c.duplicate ? 1u : 2u) << c.what << ": " << text;
    EXPECT_EQ(RangeText().size(), page.glyphs.size() + 2) << c.what;
  }
}

TEST_F(TextExtract, RectangleEdges) {
  // A glyph of 10 x 12 at (100, 50), a hidden character of the same box at
  // (200, 50): at 72 dpi the glyph is (100, 50)-(110, 62) and the hidden
  // box (200, 50)-(209, 61); at 180 dpi they are (40, 20)-(44, 24) and
  // (80, 20)-(83, 24).
  struct Case {
    uint16_t dpi;
    int32_t x1, y1, x2, y2;
    const char* text;
  } cases[] = {
      {72, 100, 50, 110, 62, "g"},  // the glyph's box exactly
      {72, 101, 50, 110, 62, ""},   // cuts its left edge
      {72, 100, 50, 110, 61, ""},   // cuts its bottom
      {72, 199, 49, 210, 62, "h"},  // around the hidden box
      {72, 200, 49, 210, 62, ""},   // touches its left edge
      {72, 199, 49, 209, 62, ""},   // touches its right edge
      {72, 99, 49, 211, 63, "hg"},  // both: the hidden layer comes first
      {0, 40, 20, 44, 24, "g"},     // at the document's 180 dpi
      {0, 40, 20, 43, 24, ""},     {0, 79, 19, 84, 25, "h"}, {0, 79, 19, 83, 25, ""},
  };
  TextPage page;
  page.Run("g", 100, 50).Hidden("h", 200, 50);
  for (const Case& c : cases) {
    TextDocSpec spec;
    spec.page_dpi = c.dpi;
    spec.pages = {page};
    Open(spec);
    EXPECT_EQ(RangeText(0, c.x1, c.y1, c.x2, c.y2), c.text)
        << c.dpi << ": " << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
  }
}

TEST_F(TextExtract, HiddenTextSpacesAndLines) {
  // Two words on one line, a third below; a character left of the one before
  // on the same line adds nothing between them.
  TextPage page;
  page.Hidden("AB", 20, 50).Hidden("CD", 60, 50).Hidden("EF", 20, 80).Hidden("G", 5, 80);
  Open(page);
  EXPECT_EQ(RangeText(), "AB CD\r\nEFG");
  // The page text reads the glyph elements only.
  EXPECT_EQ(PageText(), "<595>\r\n");
}

TEST_F(TextExtract, CodePages) {
  struct Case {
    const char* codepage;
    int version;
    const char* utf8;
    std::string bytes;
  } cases[] = {
      {"949", 24, "한글 ab", "\xC7\xD1\xB1\xDB ab"},
      {"1252", 24, "café", "caf\xE9"},
      {"1252", 24, "한", "?"},
      {"949", 26, "\xE0\xB8\x81\xE0\xB8\x82", "\xA1\xA2"},  // Thai ko kai, kho khai
      {"1252", 27, "\xE0\xB8\x81", "\xA1"},
  };
  for (const Case& c : cases) {
    setenv("KVX_CODEPAGE", c.codepage, 1);
    // The text as glyphs (one run a word) and as hidden text below it.
    TextPage page;
    const std::string text = c.utf8;
    const size_t space = text.find(' ');
    page.Run(text.substr(0, space), 20, 50);
    if (space != std::string::npos) page.Run(text.substr(space + 1), 200, 50);
    uint16_t x = 20;
    for (char16_t ch : platform::ToWide(text))
      if (ch != u' ') {
        page.hidden.push_back({ch, x, 300, 10, 12});
        x += 10;
      }
    TextDocSpec spec;
    spec.version = c.version;
    spec.pages = {page};
    Open(spec);
    EXPECT_EQ(RangeText(0, 0, 0, 30000, 200), c.bytes) << c.codepage << " " << c.utf8;
    std::string hidden = c.bytes;
    std::erase(hidden, ' ');
    // Hidden text is converted through the code page in every version.
    if (c.version < 26) {
      EXPECT_EQ(RangeText(0, 0, 200, 30000, 30000), hidden) << c.codepage << " " << c.utf8;
    }
  }
}

TEST_F(TextExtract, LongPagesAreCutAtTheBufferSize) {
  TextPage glyphs, hidden;
  constexpr int kLines = 90;
  for (uint16_t line = 0; line < kLines; ++line) {
    glyphs.Run(std::string(100, 'a'), 10, 10 + 14 * line);
    hidden.Hidden(std::string(100, 'b'), 10, 10 + 14 * line);
  }
  std::string full;
  for (int line = 0; line < kLines; ++line) full += (line ? "\r\n" : "") + std::string(100, 'a');

  Open(glyphs);
  // The line break and the character that reach 4998 bytes are still added.
  EXPECT_EQ(RangeText(), full.substr(0, 4999));
  Open(hidden);
  std::string text = RangeText();
  EXPECT_EQ(text.size(), 4999u);
  EXPECT_EQ(text.substr(0, 104), std::string(100, 'b') + "\r\nbb");
  // The page text stops once it holds 9900 bytes.
  Open(glyphs);
  std::string page = PageText();
  EXPECT_GE(page.size(), kPageTextStop);
  EXPECT_LT(page.size(), kPageTextStop + 60);
  EXPECT_EQ(page.substr(0, 7 + 100), "<595>\r\n" + std::string(100, 'a'));
}

// The cut falls before a double-byte character it would split: 51 lines of
// 48 syllables end at byte 4996, and the next line's first syllable would
// take bytes 4998 and 4999.
TEST_F(TextExtract, TheCutKeepsDoubleByteCharactersWhole) {
  setenv("KVX_CODEPAGE", "949", 1);
  std::string syllables, line;
  for (int i = 0; i < 48; ++i) syllables += "가", line += "\xB0\xA1";
  TextPage glyphs, hidden;
  std::string full;
  for (uint16_t n = 0; n < 52; ++n) {
    glyphs.Run(syllables, 10, 10 + 14 * n);
    hidden.Hidden(syllables, 10, 10 + 14 * n);
    full += (n ? "\r\n" : "") + line;
  }
  Open(glyphs);
  EXPECT_EQ(RangeText(), full.substr(0, 4998));
  Open(hidden);
  EXPECT_EQ(RangeText(), full.substr(0, 4998));
}

TEST_F(TextExtract, UnreadableRegionsAndBadArguments) {
  TextPage page;
  page.Run("word", 20, 50);
  page.black_marks = {{300, 300, 320, 320}};
  TextDocSpec spec;
  spec.pages = {page, page};
  spec.page_marks = "10";  // the second page is restricted
  Open(spec);
  int result = -1;
  EXPECT_EQ(RangeText(0, 0, 0, 299, 299, &result), "word");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(RangeText(0, 0, 0, 300, 300, &result), "");  // touches the box
  EXPECT_EQ(result, 1);
  EXPECT_EQ(RangeText(1, 0, 0, 299, 299, &result), "");  // restricted
  EXPECT_EQ(result, 1);
  std::string text = "old";
  EXPECT_EQ(Get_Page_Text_Boxes(kSlot, 0, 0, 0, 30000, 30000, text), 0);
  EXPECT_EQ(text, "");

  EXPECT_EQ(RangeText(2, 0, 0, 299, 299, &result), "");  // beyond the document
  EXPECT_EQ(result, 0);
  EXPECT_EQ(RangeText(-1, 0, 0, 299, 299, &result), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Get_Range_Text(kSlot, 0, 0, 0, 10, 10, nullptr), 0);
  Close_KVX(kSlot);
  EXPECT_EQ(RangeText(0, 0, 0, 299, 299, &result), "");  // nothing open
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Get_Range_Text(kReaderSlotCount, 0, 0, 0, 10, 10, text.data()), 0);
}

}  // namespace
