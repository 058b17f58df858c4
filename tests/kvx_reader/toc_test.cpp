/*
 * Tests how a table of contents is made from the text of a document, from the bottom up: patterns,
 * heading levels, dump lines and their boxes, and line gaps come first, then whole dumps through
 * Build_TocFile and document files through Set_Auto_Bookmark. Helpers compose the dumps and the
 * expected lists in code page 949, so the comparisons are of converted bytes and not of the UTF-8
 * in the source. The document tests share process-wide state, namely the environment, the linked
 * document and the reader slots, so their fixture sets it before a test and clears it afterwards.
 */
#include "kvx/reader/toc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kvx.h"
#include "kvx/format/header.h"
#include "kvx/format/html_wrapper.h"
#include "kvx/format/link_document.h"
#include "kvx/format/probes.h"
#include "kvx/reader/slot_reader.h"
#include "platform/base/diag.h"
#include "platform/base/text.h"
#include "tests/kvx_reader/text_fixture.h"
#include "tests/support/scratch.h"

using namespace kvx;
using texttest::Bytes;
using texttest::TextDocSpec;
using texttest::TextPage;

namespace {

// Text in code page 949.
std::string K(std::string_view utf8) {
  std::string out;
  EXPECT_TRUE(platform::Utf8ToAnsi(utf8, out, 949));
  return out;
}

// DumpPage writes 20 and 300 as the left and right edges of every line, because these tests vary
// only the vertical positions.
struct DumpLine {
  const char* text;  // UTF-8
  int32_t top;
  int32_t bottom;
};

// A page of the dump as the page text gives it, in code page 949.
std::string DumpPage(int page, const std::vector<DumpLine>& lines) {
  const std::string separator = std::string(77, '-') + "\r\n";
  std::string dump = separator + std::string(29, ' ') + std::to_string(page) + K(" 페이지") +
                     "\r\n" + separator + "<595>\r\n";
  // Breaks go between the lines and the return adds the last one, so a page ends in a single CR LF
  // and pages can be joined by plain concatenation.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) dump += "\r\n";
    dump += K(lines[i].text) + "|20|" + std::to_string(lines[i].top) + "|300|" +
            std::to_string(lines[i].bottom) + "|";
  }
  return dump + "\r\n";
}

// Lines 20 points apart below a heading that stands 40 points above them.
std::vector<DumpLine> Page(const char* heading, std::vector<const char*> body = {"본문 한 줄"}) {
  // The heading ends at 22 and the body starts at 60, a gap of 38, while body lines are 8 apart.
  // As the first line of its page the heading is given the largest gap, so it is a candidate with
  // nothing above it.
  std::vector<DumpLine> lines = {{heading, 10, 22}};
  int32_t top = 60;
  for (const char* b : body) {
    lines.push_back({b, top, top + 12});
    top += 20;
  }
  return lines;
}

std::string Toc(const std::string& dump) {
  std::string list;
  // The return of 1 is checked here, so a dump that the builder turns down, such as an empty one,
  // has to be tested by calling Build_TocFile directly.
  EXPECT_EQ(Build_TocFile(dump, list), 1);
  return list;
}

std::string Entry(int level, const char* title, int page) {
  return std::to_string(level) + "|" + K(title) + "|" + std::to_string(page) + "\r\n";
}

TEST(TocPatterns, MatchPattern) {
  // The rows fix what a star may pass. It skips blanks but no letters: "II. 본론" fails I*. on its
  // second I, and "차례 목차" fails because other text comes first. A pattern need not reach the end
  // of the text, so an empty one matches "x".
  struct Case {
    const char* text;
    const char* pattern;
    int match;
  } cases[] = {
      {"제 1 장 서론", "제*%d*장", 1},
      {"제1장", "제*%d*장", 1},
      {"제 12 절 방법", "제*%d*절", 1},
      {"10. Results", "%d*. ", 1},  // two digits skipped
      {"10.Results", "%d*. ", 0},
      {"1.1 개요", "%d*. ", 0},
      {"1.1 개요", "%d.%d ", 1},
      {"2.3. 범위", "%d.%d. ", 1},
      {"-3) 항목", "%d*)", 1},
      {"( 4 ) 항목", "(*%d*)", 1},
      {"II. 본론", "I*.", 0},
      {"II . 본론", "II*.", 1},
      {"Ⅳ 결론", "Ⅳ", 1},
      {"나. 항목", "나*.", 1},
      {"  목 차", "*목*차*", 1},
      {"차례 목차", "*목*차*", 0},
      {"x", "", 1},
      {"", "I*.", 0},
      {"제 장", "제*%d*장", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Match_Pattern(K(c.text), K(c.pattern)), c.match) << c.text << " / " << c.pattern;
  // The result is a zero-based index, with -1 for no match. "III. 끝" reaches entry 2 although it
  // also begins like the first two, since their stars do not pass the further I.
  const std::vector<std::string> list = {K("I*."), K("II*."), K("III*.")};
  EXPECT_EQ(Find_Pattern(K("III. 끝"), list), 2);
  EXPECT_EQ(Find_Pattern(K("IV. 끝"), list), -1);
}

TEST(TocPatterns, HeadingLevelsFollowTheOrderOfStyles) {
  struct Step {
    const char* text;
    int level;
  } steps[] = {
      {"제 1 장 서론", 1},
      {"1.1 개요", 2},
      {"(1) 범위", 3},
      {"가. 항목", 0},  // a fourth style
      {"1.2 배경", 2},
      {"제 2 장 본론", 1},
      {"1. a", 0},  // 4 bytes
      {"목차", kStopPattern},
      {"참고 문헌", kAbortPattern},
      {"[부록] 자료", 1},  // groups off from here
      {"제 3 장 끝", 0},
      {"(부록 2) 표", 1},
  };
  // One state runs through all the steps, so the order of the rows matters. The first three styles
  // take levels 1, 2 and 3 as they appear, a fourth gets 0, and "1.2 배경" returns to the 2 that
  // "1.1 개요" obtained. After the appendix row even the chapter style, level 1 before, gives 0.
  TocBuildState state;
  for (const Step& s : steps) EXPECT_EQ(Match_HeadingLevel(K(s.text), state), s.level) << s.text;
  EXPECT_EQ(Match_HeadingLevel(K("제 9 장 " + std::string(80, 'x')), state), 0);  // too long
  EXPECT_FALSE(state.groups_active);
}

TEST(TocDump, LinesAndClasses) {
  // The last bar may be followed by blanks and the line is still a text line. The page word alone,
  // without the indent and number before it, does not make a page header.
  struct Case {
    std::string line;
    int kind;
  } cases[] = {
      {"=====\n", kDumpEndsInEquals},
      {"<595>\n", kDumpEndsInAngle},
      {"a|1|2|3|4| \t\n", kDumpTextLine},
      {std::string(29, ' ') + "3" + K(" 페이지") + "\n", kDumpPageHeader},
      {K("페이지") + "\n", kDumpOther},
      {" \r\n", kDumpOther},
      {"-----\n", kDumpOther},
  };
  for (const Case& c : cases) EXPECT_EQ(Classify_DumpLine(c.line), c.kind) << c.line;

  const std::string dump = "one\ntwo\rthree" + std::string(1500, 'x') + "\nlast";
  // The position is carried from call to call, so the part of a line beyond the cut comes back as
  // the next line and no bytes are lost.
  size_t pos = 0;
  std::string line;
  std::vector<std::string> lines;
  while (Read_DumpLine(dump, pos, line) > 0) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "one\n");
  EXPECT_EQ(lines[1].size(), 1023u);  // runs past the CR to the next LF, then cut
  EXPECT_EQ(lines[1].substr(0, 9), "two\rthree");
  // The second line has 9 + 1500 characters and an LF, 1510 in all. The first 1023 went into the
  // previous entry, which leaves 486 x and the LF.
  EXPECT_EQ(lines[2], std::string(1500 + 9 - 1023, 'x') + "\n");
  EXPECT_EQ(lines[3], "last");
  // Text before the first number is skipped and reading ends after it, hence 42 and not 7. Text
  // without digits gives 0, the same as a written zero.
  EXPECT_EQ(Parse_Number("  abc 42 7"), 42);
  EXPECT_EQ(Parse_Number("none"), 0);
}

TEST(TocDump, SplitLineBox) {
  struct Case {
    std::string line;
    int result;
    std::string text;
    LineBox box;
  } cases[] = {
      {"title|1|2|3|4|\n", 1, "title", {1, 2, 3, 4}},
      {"a|b|c|10|20|30|40|", 1, "a|b|c", {10, 20, 30, 40}},  // its own bars stay
      {"|5|6|7|8|", 1, "", {5, 6, 7, 8}},
      {"x|1|2|y|4|", 1, "x", {1, 2, 0, 0}},  // fields stop at the first that does not read
      {"1|2|3|4|", 0, "1|2|3|4|", {}},
  };
  for (const Case& c : cases) {
    // The split shortens the line in place, so it works on a copy. Five bars are needed, with the
    // box taken from the right: "a|b|c|10|20|30|40|" keeps "a|b|c", while "1|2|3|4|" has four
    // bars, gives 0 and stays whole. A result of 1 does not promise four numbers, as the row with
    // "y" shows.
    std::string line = c.line;
    LineBox box;
    EXPECT_EQ(Split_LineBox(line, box, true), c.result) << c.line;
    EXPECT_EQ(line, c.text) << c.line;
    EXPECT_EQ((std::vector{box.left, box.top, box.right, box.bottom}),
              (std::vector{c.box.left, c.box.top, c.box.right, c.box.bottom}))
        << c.line;
  }
}

TEST(TocDump, LineGaps) {
  // A gap is a line's top less the bottom of the line before, as in 60 - 22 = 38. In these rows
  // the count is the number of lines at the largest gap: 2 for gaps 0, 8, 8, but 0 when that gap
  // is beyond the histogram. The average is no plain mean over the lines: 0, 38, 8, 8 give 15, not
  // 54 / 4 = 13.
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> lines;  // top, bottom
    int32_t largest, average;
    int count;
  } cases[] = {
      {{{10, 22}}, 0, 0, 1},
      {{{10, 22}, {60, 72}, {80, 92}, {100, 112}}, 38, 15, 1},             // gaps 0, 38, 8, 8
      {{{10, 22}, {30, 42}, {50, 62}}, 8, 4, 2},                           // gaps 0, 8, 8
      {{{10, 22}, {15, 27}, {20, 32}}, 0, 0, 1},                           // overlapping lines
      {{{10, 22}, {2000, 2012}, {2020, 2032}}, 1978, 4, 0},                // beyond the histogram
      {{{0, 0}, {40, 40}, {41, 41}, {100, 100}, {200, 200}}, 100, 20, 1},  // 0, 40, 1, 59, 100
  };
  for (const Case& c : cases) {
    PageLineSet set;
    for (auto [top, bottom] : c.lines) {
      PageLine l;
      l.top = top;
      l.bottom = bottom;
      set.lines.push_back(l);
    }
    // Starting at -1 shows that both outputs are written even where the expected value is 0.
    int32_t largest = -1, average = -1;
    EXPECT_EQ(Measure_Line_Gaps(set, largest, average), c.count) << c.lines.size();
    EXPECT_EQ(largest, c.largest);
    EXPECT_EQ(average, c.average);
    EXPECT_EQ(set.lines[0].gap, c.largest);  // the first line always stands out
  }
}

TEST(TocBuild, HeadingsByPageAndLevel) {
  // Levels are handed out across the whole dump and not anew on each page: the chapter style takes
  // 1 on page 1, the section style 2 on page 2, and the numbered style 3 on page 4, which page 5
  // then shares.
  std::string dump = DumpPage(1, Page("제 1 장 서론", {"본문 첫 줄", "본문 둘째 줄"}));
  dump += DumpPage(2, Page("1.1 개요"));
  dump += DumpPage(3, Page("본문이 이어짐", {"본문"}));
  dump += DumpPage(4, Page("10. Results"));
  dump += DumpPage(5, Page("11. Discussion"));
  dump += DumpPage(6, Page("(1) 넷째 양식"));  // a fourth style gets no level
  EXPECT_EQ(Toc(dump), Entry(1, "제 1 장 서론", 1) + Entry(2, "1.1 개요", 2) +
                           Entry(3, "10. Results", 4) + Entry(3, "11. Discussion", 5));
}

TEST(TocBuild, OnlyLinesWithSpaceAboveAreCandidates) {
  // "1. 항목" follows its line closely and is no candidate; "2. 항목"
  // stands 37 points below the line before it.
  std::string dump = DumpPage(1, {{"본문 첫 줄", 10, 22},
                                  {"1. 첫째 항목", 25, 37},
                                  {"본문 둘째 줄", 40, 52},
                                  {"2. 둘째 항목", 90, 102}});
  // The gaps are 25 - 22 = 3, 40 - 37 = 3 and 90 - 52 = 38. Both items have the same style, so
  // spacing alone decides between them.
  EXPECT_EQ(Toc(dump), Entry(1, "2. 둘째 항목", 1));
}

TEST(TocBuild, ListPagesStopsAbortsAndAppendix) {
  // A page of six headings is taken for a list and adds none; the levels it
  // handed out are given back.
  auto list_page = [](int page) {
    const std::string separator = std::string(77, '-') + "\r\n";
    std::string d = separator + std::string(29, ' ') + std::to_string(page) + K(" 페이지") +
                    "\r\n" + separator + "<595>\r\n";
    // The lines are 12 high and 40 apart, so each gap is 28 and none is smaller than another. All
    // six items therefore qualify by spacing, and it is their number that rules the page out.
    for (int i = 1; i <= 6; ++i)
      d += K("1." + std::to_string(i) + " 항목") + "|20|" + std::to_string(40 * i) + "|300|" +
           std::to_string(40 * i + 12) + "|" + (i < 6 ? "\r\n" : "");
    return d + "\r\n";
  };
  std::string dump = DumpPage(1, Page("제 1 장 서론"));
  dump += list_page(2);
  // This heading gets level 2, the level the items of the list page would otherwise have kept for
  // their style.
  dump += DumpPage(3, Page("(1) 범위"));
  // A stop pattern ends the page's examination; headings before it stay.
  dump += DumpPage(4, {{"제 2 장 본론", 10, 22}, {"목차", 60, 72}, {"제 3 장 결론", 120, 132}});
  dump += DumpPage(5, Page("[부록] 자료"));
  // The appendix heading on page 5 has switched the ordinary styles off, so this chapter adds no
  // entry, while the appendix heading on page 7 still does.
  dump += DumpPage(6, Page("제 4 장 끝"));
  dump += DumpPage(7, Page("(부록 2) 표"));
  // An abort pattern becomes a heading and ends the table after its page.
  dump += DumpPage(8, {{"참고 문헌", 10, 22}, {"(부록 3) 그림", 60, 72}});
  dump += DumpPage(9, Page("(부록 4) 끝"));
  // The line with the abort pattern is entered at level 1, although Match_HeadingLevel reports it
  // with a special code. Neither the appendix line below it nor page 9 follows.
  EXPECT_EQ(Toc(dump), Entry(1, "제 1 장 서론", 1) + Entry(2, "(1) 범위", 3) +
                           Entry(1, "제 2 장 본론", 4) + Entry(1, "[부록] 자료", 5) +
                           Entry(1, "(부록 2) 표", 7) + Entry(1, "참고 문헌", 8));
}

TEST(TocBuild, PageLineLimitAndBrokenLines) {
  std::vector<DumpLine> lines;
  for (int i = 0; i < 600; ++i) lines.push_back({"본문", 10 + 20 * i, 22 + 20 * i});
  std::string dump = DumpPage(1, lines) + DumpPage(2, Page("제 1 장 다음"));
  size_t pos = 0;
  PageLineSet set;
  EXPECT_EQ(Fill_PageLineSet(dump, pos, set), kMaxPageLines);
  EXPECT_EQ(set.page, 1);
  // The second call starts at page 2: lines of page 1 past the limit are dropped and do not turn
  // up as a page of their own.
  EXPECT_EQ(Fill_PageLineSet(dump, pos, set), 2u);
  EXPECT_EQ(set.page, 2);
  EXPECT_EQ(set.lines[0].text, K("제 1 장 다음"));
  EXPECT_EQ(set.lines[1].top, 60);
  EXPECT_EQ(Fill_PageLineSet(dump, pos, set), 0u);
  EXPECT_EQ(pos, dump.size());

  // A text line without its box ends its page there.
  std::string broken = DumpPage(1, {{"본문", 10, 22}}) + "1|2|\r\n" + K("제 1 장 뒤") +
                       "|20|60|300|72|\r\n" + DumpPage(2, Page("제 2 장 다음"));
  // The chapter line after the broken one is well formed but still lost with the rest of page 1.
  // Page 2 is read normally, and its heading is the first to take a level.
  EXPECT_EQ(Toc(broken), Entry(1, "제 2 장 다음", 2));
  std::string list;
  EXPECT_EQ(Build_TocFile("", list), 0);
}

// ---- Set_Auto_Bookmark on document files --------------------------------

class AutoBookmark : public testing::Test {
 protected:
  void SetUp() override {
    setenv("KVX_CODEPAGE", "949", 1);
    const char* tmp = std::getenv("TMPDIR");
    // The value is copied at once, because the setenv below may invalidate the pointer that getenv
    // returned.
    if (tmp) old_tmp_ = tmp;
    // Temporary files are sent to a folder of the test's own, so that TearDown can tell by its
    // being empty whether one was left.
    setenv("TMPDIR", tmp_.path().c_str(), 1);
    Link() = LinkState{};
  }
  void TearDown() override {
    // A failed ASSERT leaves the test body early, so slots and the link may still be in use here.
    // Closing them keeps one test from affecting the next.
    for (uint32_t i = 0; i < kReaderSlotCount; ++i) Close_KVX(i);
    Link() = LinkState{};
    unsetenv("KVX_CODEPAGE");
    if (old_tmp_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", old_tmp_.c_str(), 1);
    // No temporary document is left behind, whatever the call gave.
    EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));
  }

  std::string Put(const std::string& name, const Bytes& bytes) {
    std::string path = dir_.file(name);
    testsupport::WriteFile(path, bytes);
    return path;
  }

  // The prefix is the number of bytes standing before the document in the file, such as the 3000
  // of a viewer program; a bare document has 0.
  static std::string BookmarkText(const Bytes& file, size_t prefix = 0) {
    DocumentLayout layout;
    EXPECT_EQ(ReadDocumentLayout(file, prefix, layout), ReadError::kNone);
    EXPECT_EQ(layout.sections.flags[FlagBlock::kBookmarks], 1);
    return layout.sections.bookmark_text;
  }

  // Three pages: a chapter, a section, and plain text.
  static TextDocSpec Korean() {
    TextDocSpec spec;
    spec.pages.resize(3);
    spec.pages[0].Line("제 1 장 서론", 20, 20).Line("본문 첫 줄", 20, 60).Line("본문 둘째", 20, 80);
    spec.pages[1].Line("1.1 개요", 20, 20).Line("본문 셋째", 20, 60);
    spec.pages[2].Line("본문 넷째", 20, 20).Line("본문 끝", 20, 40);
    // An old entry makes both outcomes visible: it is gone after a successful build and still
    // there when the file was left alone.
    spec.bookmarks = "1|old|1\r\n";
    return spec;
  }

  testsupport::ScratchDir dir_{"toc"};
  testsupport::ScratchDir tmp_{"toctmp"};
  std::string old_tmp_;
};

TEST_F(AutoBookmark, KoreanHeadingsBecomeTheBookmarkText) {
  const std::string path = Put("doc.kvx", texttest::BuildTextDocument(Korean()));
  ASSERT_EQ(Set_Auto_Bookmark(path.c_str()), 1);
  EXPECT_EQ(BookmarkText(testsupport::ReadFile(path)),
            Entry(1, "제 1 장 서론", 1) + Entry(2, "1.1 개요", 2));
  // The bookmarks read back through the linked document.
  ASSERT_EQ(Open_KVX_Link(path.c_str()), 3);
  const std::string copy = dir_.file("copy.txt");
  ASSERT_EQ(Get_BookMark_Link(copy.c_str()), 1);
  const Bytes text = testsupport::ReadFile(copy);
  EXPECT_EQ(std::string(text.begin(), text.end()),
            Entry(1, "제 1 장 서론", 1) + Entry(2, "1.1 개요", 2));
  EXPECT_EQ(Free_KVX_Link(), 1);
  // The builder's own slot must be free again after the call, or the next build would find it in
  // use.
  EXPECT_FALSE(SlotAt(kLibrarySlot)->is_open());
}

TEST_F(AutoBookmark, OtherCodePagesAndRestrictedPages) {
  setenv("KVX_CODEPAGE", "1252", 1);
  TextDocSpec spec;
  spec.pages.resize(3);
  spec.pages[0].Line("I. Introduction", 20, 20).Line("Body text", 20, 60);
  spec.pages[1].Line("II. Methods", 20, 20).Line("Body text", 20, 60);
  spec.pages[2].Line("III. Hidden", 20, 20).Line("Body text", 20, 60);
  // The third page is marked 0, and its heading is missing from the expected text although it has
  // the same form as the other two.
  spec.page_marks = "110";
  spec.bookmarks = "1|old|1\r\n";
  const std::string path = Put("doc.kvx", texttest::BuildTextDocument(spec));
  ASSERT_EQ(Set_Auto_Bookmark(path.c_str()), 1);
  EXPECT_EQ(BookmarkText(testsupport::ReadFile(path)),
            "1|I. Introduction|1\r\n1|II. Methods|2\r\n");

  // No heading at all: the document keeps its bookmarks, untouched.
  spec.pages = {TextPage().Line("plain", 20, 20)};
  spec.page_marks.clear();
  const Bytes plain_bytes = texttest::BuildTextDocument(spec);
  const std::string plain = Put("plain.kvx", plain_bytes);
  // A return of 1 does not mean that bookmarks were written: a document without headings also
  // gives 1, and its file stays the same byte for byte.
  ASSERT_EQ(Set_Auto_Bookmark(plain.c_str()), 1);
  EXPECT_EQ(testsupport::ReadFile(plain), plain_bytes);
  EXPECT_EQ(BookmarkText(plain_bytes), "1|old|1\r\n");
}

TEST_F(AutoBookmark, WrappedDocumentsKeepTheirForm) {
  const Bytes document = texttest::BuildTextDocument(Korean());
  const std::string expected = Entry(1, "제 1 장 서론", 1) + Entry(2, "1.1 개요", 2);

  // A self-viewing file keeps its viewer program.
  TextDocSpec with_viewer = Korean();
  with_viewer.prefix.assign(3000, 0x5A);
  with_viewer.prefix[0] = 'M';
  const std::string exe = Put("doc.EXE", texttest::BuildTextDocument(with_viewer));
  ASSERT_EQ(Set_Auto_Bookmark(exe.c_str()), 1);
  const Bytes after = testsupport::ReadFile(exe);
  // The document now starts after the same 3000 bytes, so the new bookmark text has not shifted or
  // replaced the program in front of it.
  ASSERT_EQ(FindViewerPrefixIn(after), 3000);
  EXPECT_TRUE(std::equal(with_viewer.prefix.begin(), with_viewer.prefix.end(), after.begin()));
  EXPECT_EQ(BookmarkText(after, 3000), expected);

  // An HTML page is wrapped again with its head text.
  const std::string object_line = "width=300 height=200 classid=\"clsid:0A1B2C3D\">";
  std::string page_text;
  ASSERT_TRUE(BuildHtmlPage(document, object_line, page_text));
  const std::string htm = Put("doc.htm", Bytes(page_text.begin(), page_text.end()));
  ASSERT_EQ(Set_Auto_Bookmark(htm.c_str()), 1);
  const Bytes wrapped = testsupport::ReadFile(htm);
  Bytes inner;
  std::string head;
  ASSERT_EQ(
      UnwrapHtmlPage({reinterpret_cast<const char*>(wrapped.data()), wrapped.size()}, inner, head),
      UnwrapResult::kOk);
  std::string_view expected_head;
  // expected_head is a view and owns no text, so it has to be compared before page_text is built
  // anew further down.
  ASSERT_TRUE(FindHeadText(page_text, expected_head));
  EXPECT_EQ(head, expected_head);
  EXPECT_EQ(BookmarkText(inner), expected);
  // So is a page written without an object line (the spool writer's own).
  ASSERT_TRUE(BuildHtmlPage(document, "", page_text));
  testsupport::WriteFile(htm, Bytes(page_text.begin(), page_text.end()));
  ASSERT_EQ(Set_Auto_Bookmark(htm.c_str()), 1);
  const Bytes bare = testsupport::ReadFile(htm);
  ASSERT_EQ(UnwrapHtmlPage({reinterpret_cast<const char*>(bare.data()), bare.size()}, inner, head),
            UnwrapResult::kOk);
  EXPECT_EQ(head, "");
  EXPECT_EQ(BookmarkText(inner), expected);

  // Nothing but the two documents in their folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST_F(AutoBookmark, RefusalsChangeNothing) {
  const std::string linked = Put("linked.kvx", texttest::BuildTextDocument(Korean()));
  ASSERT_EQ(Open_KVX_Link(linked.c_str()), 3);
  // This change exists only in the linked document in memory. The count of 1 checked at the end
  // shows that building bookmarks for the same file did not reload or drop it.
  ASSERT_EQ(ADD_HyperText(0, 0, 1, 1, 2, 2, 0, "mine"), 1);
  // A caller's document in slot 0 stays open: the builder reads in a slot
  // of its own.
  ASSERT_EQ(Open_KVX(0, linked.c_str(), 0), 3);
  ASSERT_EQ(Select_Page(0, 2), 1);

  TextDocSpec device = Korean();
  device.version = 32;
  const std::string v32 = Put("v32.kvx", texttest::BuildTextDocument(device));
  const std::string junk = Put("junk.htm", Bytes{'<', 'h', 't', 'm', 'l', '>'});
  const std::string missing = dir_.file("missing.kvx");
  for (const std::string& path : {v32, junk, missing}) {
    // The missing path goes through the same loop: a refused call must not create the file either,
    // so its existence is compared before and after.
    const bool exists = testsupport::Exists(path);
    const Bytes before = exists ? testsupport::ReadFile(path) : Bytes{};
    EXPECT_EQ(Set_Auto_Bookmark(path.c_str()), 0) << path;
    EXPECT_EQ(testsupport::Exists(path), exists);
    if (exists) {
      EXPECT_EQ(testsupport::ReadFile(path), before) << path;
    }
  }
  EXPECT_EQ(Set_Auto_Bookmark(nullptr), 0);
  EXPECT_EQ(Set_Auto_Bookmark(""), 0);

  // The linked document stays as it was, changes included.
  ASSERT_EQ(Set_Auto_Bookmark(linked.c_str()), 1);
  EXPECT_TRUE(Link().linked);
  EXPECT_EQ(Get_HyperText_Num(), 1);
  // The call succeeded on the file itself, yet the linked copy still holds the old entry: it is
  // not refreshed from disk.
  EXPECT_EQ(Link().doc.sections.bookmark_text, "1|old|1\r\n");
  const ReaderSlot& caller = *SlotAt(0);
  EXPECT_TRUE(caller.is_open());
  EXPECT_EQ(caller.current_page, 2);
  EXPECT_FALSE(SlotAt(kLibrarySlot)->is_open());
  char text[5000];
  EXPECT_EQ(Get_Range_Text(0, 0, 0, 0, 30000, 30000, text), 1);
  EXPECT_NE(std::string(text), "");
  // The library's slot is no caller's.
  EXPECT_EQ(Open_KVX(kLibrarySlot, linked.c_str(), 0), 0);
  EXPECT_EQ(Get_Range_Text(kLibrarySlot, 0, 0, 0, 10, 10, text), 0);
}

}  // namespace
