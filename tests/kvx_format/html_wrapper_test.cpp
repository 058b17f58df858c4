#include "kvx/format/html_wrapper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kvx.h"
#include "tests/support/scratch.h"

using Bytes = std::vector<uint8_t>;

namespace {

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return b;
}

std::string Text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// Lines 2 to 17 and 19 to 26 of every page, as the viewer control expects
// them.
const char kTop[] =
    "<html>\r\n"
    "<head>\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n"
    "<title>\r\n"
    "KVX Web Component\r\n"
    "</title>\r\n"
    "<script language=\"VBScript\">\r\n"
    "<!--\r\n"
    "private Sub open(fname)\r\n"
    "vexView1.LoadKVXImage(fname)\r\n"
    "end Sub\r\n"
    "-->\r\n"
    "</script>\r\n"
    "</head>\r\n"
    "<body leftmargin=\"0\" topmargin=\"0\" marginheight=\"0\" marginwidth=\"0\" "
    "bgcolor=\"white\" onload=\"open(document.location)\">\r\n"
    "<object id=vexView1 style=\"LEFT: 0px; WIDTH: 100%; TOP: 0px; HEIGHT: 100%\"\r\n";
const char kBottom[] =
    "<param NAME=\"_Version\" VALUE=\"65536\">\r\n"
    "<param NAME=\"_ExtentX\" VALUE=\"18045\">\r\n"
    "<param NAME=\"_ExtentY\" VALUE=\"13838\">\r\n"
    "<param NAME=\"_StockProps\" VALUE=\"0\">\r\n"
    "</object>\r\n"
    "</body>\r\n"
    "</html>\r\n"
    "<script language=\"KVXdocument\">\r\n";

const char kObjectLine[] = "width=100% height=100% classid=\"clsid:0A1B2C3D\">";

class HtmlWrapper : public testing::Test {
 protected:
  std::string Put(const std::string& name, const Bytes& bytes) {
    std::string path = dir_.file(name);
    testsupport::WriteFile(path, bytes);
    return path;
  }
  std::string Put(const std::string& name, const std::string& text) {
    return Put(name, Bytes(text.begin(), text.end()));
  }
  testsupport::ScratchDir dir_;
};

}  // namespace

TEST_F(HtmlWrapper, PageLayout) {
  std::string doc = Put("doc.kvx", Bytes{'M', 'a', 'n', 'M'});
  std::string page = dir_.file("doc.htm");
  ASSERT_EQ(KVX_To_HTM(0, doc.c_str(), page.c_str(), kObjectLine), 1);
  std::string text = Text(testsupport::ReadFile(page));

  // Line 1: the saved-from comment with the URL's length in four digits.
  size_t eol = text.find("\r\n");
  ASSERT_NE(eol, std::string::npos);
  std::string first = text.substr(0, eol);
  const std::string head = "<!-- saved from url=(";
  ASSERT_EQ(first.compare(0, head.size(), head), 0) << first;
  ASSERT_GT(first.size(), head.size() + 5 + 4);
  ASSERT_EQ(first.compare(first.size() - 4, 4, " -->"), 0);
  ASSERT_EQ(first[head.size() + 4], ')');
  std::string url = first.substr(head.size() + 5, first.size() - 4 - head.size() - 5);
  EXPECT_EQ(std::stoi(first.substr(head.size(), 4)), static_cast<int>(url.size()));

  std::string expected =
      std::string(kTop) + kObjectLine + "\r\n" + kBottom + "<!--KVXTWFuTQ==KVX--></script>\r\n\r\n";
  EXPECT_EQ(text.substr(eol + 2), expected);
}

TEST_F(HtmlWrapper, Base64BreaksAndPadding) {
  struct Case {
    size_t bytes;
    size_t breaks;
    const char* tail;  // how the text ends
  } cases[] = {
      {0, 0, ""},     {1, 0, "=="},  {2, 0, "="},     {750, 0, ""},
      {751, 1, "=="}, {1500, 1, ""}, {1501, 2, "=="}, {3001, 4, "=="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Bytes data = Pattern(c.bytes);
    std::string text = kvx::EncodePageBase64(data);
    const std::string brk(kvx::kBase64Break);
    size_t breaks = 0, at = 0;
    std::vector<size_t> pieces;
    for (size_t found; (found = text.find(brk, at)) != std::string::npos; at = found + brk.size()) {
      pieces.push_back(found - at);
      ++breaks;
    }
    pieces.push_back(text.size() - at);
    EXPECT_EQ(breaks, c.breaks);
    // The first piece holds 1001 characters, the others 1000.
    for (size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i], i == 0 ? 1001u : 1000u);
    EXPECT_EQ(text.size() - breaks * brk.size(), (c.bytes + 2) / 3 * 4);
    std::string tail(c.tail);
    if (!tail.empty()) {
      EXPECT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0);
      EXPECT_NE(text[text.size() - tail.size() - 1], '=');
    }
    Bytes back;
    ASSERT_TRUE(kvx::DecodePageBase64(text, back));
    EXPECT_EQ(back, data);
  }
  EXPECT_EQ(kvx::EncodePageBase64(Bytes{'M', 'a'}), "TWE=");
  EXPECT_EQ(kvx::EncodePageBase64(Bytes{0xFB, 0xFF}), "+/8=");
}

TEST_F(HtmlWrapper, DecodeRefusesBadText) {
  Bytes out;
  for (const char* bad : {"TWE", "TW=u", "=WFu", "TWF-", "TWE=TW", "TQ=x",
                          "T\x80"
                          "Fu"})
    EXPECT_FALSE(kvx::DecodePageBase64(bad, out)) << bad;
  // Padding may end any group; breaks and line ends anywhere are dropped.
  ASSERT_TRUE(kvx::DecodePageBase64("TQ==TWE=\r\n----<br>TWFu", out));
  EXPECT_EQ(Text(out), "MMaMan");
  // A break mark cut short by the end of the text is not a break.
  EXPECT_FALSE(kvx::DecodePageBase64("TWFu----<br", out));
}

TEST_F(HtmlWrapper, RoundTripWithHeadText) {
  Bytes data = Pattern(2500);
  std::string doc = Put("doc.kvx", data);
  std::string page = dir_.file("doc.htm");
  ASSERT_EQ(KVX_To_HTM(0, doc.c_str(), page.c_str(), kObjectLine), 1);

  std::string out = dir_.file("out.kvx");
  char head[500];
  ASSERT_EQ(HTM_TO_KVX(page.c_str(), out.c_str(), head), 1);
  EXPECT_EQ(testsupport::ReadFile(out), data);
  // From the object line's "height=" up to the quote and ">" that close it.
  EXPECT_STREQ(head, "height=100% classid=\"clsid:0A1B2C3D\">");

  // Wrapping again with the head text puts it in as the object line.
  std::string again = dir_.file("again.htm");
  ASSERT_EQ(KVX_To_HTM(0, out.c_str(), again.c_str(), head), 1);
  std::string text = Text(testsupport::ReadFile(again));
  EXPECT_NE(text.find(std::string("HEIGHT: 100%\"\r\n") + head + "\r\n<param"), std::string::npos);
  char head2[500];
  ASSERT_EQ(HTM_TO_KVX(again.c_str(), out.c_str(), head2), 1);
  EXPECT_STREQ(head2, head);
  EXPECT_EQ(testsupport::ReadFile(out), data);
}

TEST_F(HtmlWrapper, HeadTextSearch) {
  Bytes data = Pattern(40);
  std::string doc = Put("doc.kvx", data);
  struct Case {
    const char* object_line;
    const char* head;
  } cases[] = {
      // No "height=" of its own: the page's own text offers none either, and
      // the document still comes out (the spool writer's default line).
      {"", ""},
      {"classid=\"clsid:1\">", ""},
      // "height=" followed by a quote is passed over for a later one.
      {"height=\"9\" x height=4 id=\"v\">", "height=4 id=\"v\">"},
      // Without a closing quote and ">" on its line, the rest of the line.
      {"height=7", "height=7"},
      {"x height=7 id=\"v\"", "height=7 id=\"v\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object_line);
    std::string page = dir_.file("p.htm"), out = dir_.file("out.kvx");
    ASSERT_EQ(KVX_To_HTM(0, doc.c_str(), page.c_str(), c.object_line), 1);
    char head[500] = "untouched";
    ASSERT_EQ(HTM_TO_KVX(page.c_str(), out.c_str(), head), 1);
    EXPECT_STREQ(head, c.head);
    EXPECT_EQ(testsupport::ReadFile(out), data);
    // The head text wraps the document again and comes back the same.
    std::string again = dir_.file("again.htm");
    ASSERT_EQ(KVX_To_HTM(0, out.c_str(), again.c_str(), head), 1);
    char head2[500] = "untouched";
    ASSERT_EQ(HTM_TO_KVX(again.c_str(), out.c_str(), head2), 1);
    EXPECT_STREQ(head2, c.head);
    std::remove(out.c_str());
  }
}

// A page must give back what it was written with: an object line that holds
// a line break or the markers of the document's text is refused.
TEST_F(HtmlWrapper, ObjectLinesThatCouldNotBeReadBackAreRefused) {
  std::string doc = Put("doc.kvx", Pattern(40));
  std::string page = Put("page.htm", std::string("old"));
  for (const char* line : {"height=1\r\n\">", "height=1\n", "a\rb", "<!--KVX height=1\">",
                           "KVX--> height=1\">"}) {
    EXPECT_EQ(KVX_To_HTM(0, doc.c_str(), page.c_str(), line), 0) << line;
    EXPECT_EQ(Text(testsupport::ReadFile(page)), "old") << line;
  }
  EXPECT_EQ(KVX_To_HTM(0, doc.c_str(), page.c_str(), "height=1 <!--KV"), 1);
}

TEST_F(HtmlWrapper, DamagedPagesWriteNoDocument) {
  std::string good_page = dir_.file("good.htm");
  ASSERT_EQ(KVX_To_HTM(0, Put("doc.kvx", Pattern(30)).c_str(), good_page.c_str(), kObjectLine), 1);
  const std::string good = Text(testsupport::ReadFile(good_page));
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    size_t at = s.rfind(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  struct Case {
    const char* what;
    std::string page;
  } cases[] = {
      {"no start marker", replaced("<!--KVX", "<!--XVK")},
      {"no end marker", replaced("KVX-->", "KVX->")},
      {"bad character", replaced("<!--KVX", "<!--KVX*")},
      {"incomplete group", replaced("KVX--></script>", "QKVX--></script>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = dir_.file("out.kvx");
    char head[500] = {};
    EXPECT_EQ(HTM_TO_KVX(Put("bad.htm", c.page).c_str(), out.c_str(), head), 0);
    EXPECT_FALSE(testsupport::Exists(out));
    // The head text was found before the document failed.
    EXPECT_STREQ(head, "height=100% classid=\"clsid:0A1B2C3D\">");
  }
  char head[500];
  EXPECT_EQ(HTM_TO_KVX(dir_.file("missing.htm").c_str(), dir_.file("o.kvx").c_str(), head), 0);
  EXPECT_EQ(
      HTM_TO_KVX(Put("tiny.htm", std::string("<!--KVX")).c_str(), dir_.file("o.kvx").c_str(), head),
      0);
}

TEST_F(HtmlWrapper, PageMayReplaceItsDocument) {
  Bytes data = Pattern(100);
  std::string path = Put("doc.htm", data);
  ASSERT_EQ(KVX_To_HTM(0, path.c_str(), path.c_str(), kObjectLine), 1);
  std::string out = dir_.file("out.kvx");
  char head[500];
  ASSERT_EQ(HTM_TO_KVX(path.c_str(), out.c_str(), head), 1);
  EXPECT_EQ(testsupport::ReadFile(out), data);
}

TEST_F(HtmlWrapper, LongObjectLinesAndFailuresKeepTheTarget) {
  std::string doc = Put("doc.kvx", Pattern(10));
  std::string page = Put("page.htm", std::string("old"));
  std::string longest = "height=1 \"" + std::string(kvx::kMaxObjectLine - 12, 'x') + "\">";
  ASSERT_EQ(longest.size(), kvx::kMaxObjectLine);
  EXPECT_EQ(KVX_To_HTM(0, doc.c_str(), page.c_str(), (longest + "y").c_str()), 0);
  EXPECT_EQ(Text(testsupport::ReadFile(page)), "old");
  EXPECT_EQ(KVX_To_HTM(0, dir_.file("missing.kvx").c_str(), page.c_str(), ""), 0);
  EXPECT_EQ(Text(testsupport::ReadFile(page)), "old");

  // The longest object line still goes through whole and comes back as head text.
  ASSERT_EQ(KVX_To_HTM(0, doc.c_str(), page.c_str(), longest.c_str()), 1);
  char head[kvx::kMaxObjectLine + 1];
  ASSERT_EQ(HTM_TO_KVX(page.c_str(), dir_.file("out.kvx").c_str(), head), 1);
  EXPECT_EQ(std::string(head), longest);
  EXPECT_EQ(KVX_To_HTM(0, doc.c_str(), page.c_str(), nullptr), 1);
}

TEST_F(HtmlWrapper, HeadTextLongerThanAnObjectLineIsRefused) {
  std::string doc = Put("doc.kvx", Pattern(10));
  std::string page = dir_.file("page.htm");
  ASSERT_EQ(KVX_To_HTM(0, doc.c_str(), page.c_str(), kObjectLine), 1);
  // A page of another writer whose object line is longer than any the
  // wrapper writes.
  std::string text = Text(testsupport::ReadFile(page));
  const std::string line = "height=" + std::string(kvx::kMaxObjectLine, 'x');
  text.replace(text.find(kObjectLine), std::string(kObjectLine).size(), line);
  char head[600] = "untouched";
  EXPECT_EQ(HTM_TO_KVX(Put("long.htm", text).c_str(), dir_.file("out.kvx").c_str(), head), 0);
  EXPECT_STREQ(head, "untouched");
}
