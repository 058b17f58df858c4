/*
 * Carries a whole binary document inside an HTML page as Base64 text and takes it out again.
 * Building runs in one pass: fixed page lines, the caller's object line between them, then the
 * encoded document between a start and an end marker. Unwrapping first looks for the start marker,
 * searches the text in front of it for the head text, and only then decodes what lies between the
 * markers. Both directions work on complete buffers in memory; the file forms and the exports at
 * the end only add reading, writing and argument checks.
 */
#include "kvx/format/html_wrapper.h"

#include <cstdio>
#include <cstring>

#include "kvx.h"
#include "platform/base/export_guard.h"
#include "platform/base/files.h"

namespace kvx {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kSavedFromUrl = "about:internet";
// The encoded text cannot imitate either marker: Base64 has no "<", "!" or "-", and where a break
// follows the letters KVX the text reads "KVX----<br>", which does not match "KVX-->".
constexpr std::string_view kTextStart = "<!--KVX";
constexpr std::string_view kTextEnd = "KVX-->";
constexpr std::string_view kTextClose = "KVX--></script>";
// The break without its CR LF, because the decoder drops those two bytes separately.
constexpr std::string_view kBreakMark = "----<br>";
constexpr size_t kHeadSearchFrom = 120;
constexpr size_t kTextSearchFrom = 10;

// Lines 2 to 17 of the page, and 19 to 26; the object line goes between.
constexpr std::string_view kPageTop[] = {
    "<html>",
    "<head>",
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">",
    "<title>",
    "KVX Web Component",
    "</title>",
    "<script language=\"VBScript\">",
    "<!--",
    "private Sub open(fname)",
    "vexView1.LoadKVXImage(fname)",
    "end Sub",
    "-->",
    "</script>",
    "</head>",
    "<body leftmargin=\"0\" topmargin=\"0\" marginheight=\"0\" marginwidth=\"0\" "
    "bgcolor=\"white\" onload=\"open(document.location)\">",
    "<object id=vexView1 style=\"LEFT: 0px; WIDTH: 100%; TOP: 0px; HEIGHT: 100%\"",
};
constexpr std::string_view kPageBottom[] = {
    "<param NAME=\"_Version\" VALUE=\"65536\">",
    "<param NAME=\"_ExtentX\" VALUE=\"18045\">",
    "<param NAME=\"_ExtentY\" VALUE=\"13838\">",
    "<param NAME=\"_StockProps\" VALUE=\"0\">",
    "</object>",
    "</body>",
    "</html>",
    "<script language=\"KVXdocument\">",
};

// The inverse of kAlphabet. "=" also gives -1, so the decoder has to test for padding before it
// calls this.
int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

void AppendLine(std::string& page, std::string_view line) {
  page += line;
  page += kCrLf;
}

// The number in brackets is the length of the address in four digits: "about:internet" has 14
// characters, so the line holds "(0014)about:internet".
std::string SavedFromLine() {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(kSavedFromUrl.size()));
  std::string line = "<!-- saved from url=(";
  line += digits;
  line += ")";
  line += kSavedFromUrl;
  line += " -->";
  return line;
}

}  // namespace

std::string EncodePageBase64(std::span<const uint8_t> data) {
  std::string out;
  const size_t chars = (data.size() + 2) / 3 * 4;
  // An upper bound for the breaks: 2000 characters reserve room for two, though only the one after
  // position 1000 is written.
  out.reserve(chars + chars / kBase64Piece * kBase64Break.size());
  size_t pos = 0;
  auto put = [&](char c) {
    out += c;
    // Without the test for position 0 a break would follow the very first character. The first
    // piece is therefore 1001 characters long and later ones 1000.
    if (pos != 0 && pos % kBase64Piece == 0) out += kBase64Break;
    ++pos;
  };
  for (size_t i = 0; i < data.size(); i += 3) {
    const size_t n = data.size() - i < 3 ? data.size() - i : 3;
    uint32_t group = static_cast<uint32_t>(data[i]) << 16;
    if (n > 1) group |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (n > 2) group |= data[i + 2];
    put(kAlphabet[(group >> 18) & 63]);
    put(kAlphabet[(group >> 12) & 63]);
    // A short last group is padded: the single byte 0x4D gives "TQ==", two bytes give three
    // characters and one "=".
    put(n > 1 ? kAlphabet[(group >> 6) & 63] : '=');
    put(n > 2 ? kAlphabet[group & 63] : '=');
  }
  return out;
}

// Works in two passes, since a break may fall inside a group of four and the groups only line up
// once all breaks are gone. Empty text decodes to an empty document. On failure `out` may hold the
// groups decoded so far.
bool DecodePageBase64(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  std::string chars;
  chars.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\r' || text[i] == '\n') {
      ++i;
    } else if (text.substr(i, kBreakMark.size()) == kBreakMark) {
      i += kBreakMark.size();
    } else {
      // An incomplete break is kept as ordinary characters, and its "-" then fails in Sextet.
      chars += text[i++];
    }
  }
  if (chars.size() % 4 != 0) return false;
  out.reserve(chars.size() / 4 * 3);
  for (size_t g = 0; g < chars.size(); g += 4) {
    const char* c = chars.data() + g;
    int a = Sextet(c[0]), b = Sextet(c[1]);
    if (a < 0 || b < 0) return false;
    // -2 stands for padding and -1 for a bad character. "=" in third place demands "=" in fourth,
    // so "TQ=A" is refused while "TQ==" gives one byte.
    int d3 = c[2] == '=' ? -2 : Sextet(c[2]);
    int d4 = c[3] == '=' ? -2 : Sextet(c[3]);
    if (d3 == -1 || d4 == -1 || (d3 == -2 && d4 != -2)) return false;
    uint32_t group = static_cast<uint32_t>(a) << 18 | static_cast<uint32_t>(b) << 12;
    if (d3 >= 0) group |= static_cast<uint32_t>(d3) << 6;
    if (d4 >= 0) group |= static_cast<uint32_t>(d4);
    out.push_back(static_cast<uint8_t>(group >> 16));
    if (d3 >= 0) out.push_back(static_cast<uint8_t>(group >> 8));
    if (d4 >= 0) out.push_back(static_cast<uint8_t>(group));
  }
  return true;
}

// A line break would split the object line, and a start marker in it would be found by
// UnwrapHtmlPage before the real one. An empty line fits.
bool ObjectLineFits(std::string_view object_line) {
  return object_line.size() <= kMaxObjectLine &&
         object_line.find_first_of(kCrLf) == std::string_view::npos &&
         object_line.find(kTextStart) == std::string_view::npos &&
         object_line.find(kTextEnd) == std::string_view::npos;
}

bool BuildHtmlPage(std::span<const uint8_t> document, std::string_view object_line,
                   std::string& page) {
  page.clear();
  if (!ObjectLineFits(object_line)) return false;
  std::string text = EncodePageBase64(document);
  page.reserve(text.size() + 2048);
  AppendLine(page, SavedFromLine());
  for (std::string_view line : kPageTop) AppendLine(page, line);
  AppendLine(page, object_line);
  for (std::string_view line : kPageBottom) AppendLine(page, line);
  // The text starts right behind the marker, and kTextClose begins with kTextEnd, so the decoder's
  // range ends exactly at the last Base64 character.
  page += kTextStart;
  page += text;
  AppendLine(page, kTextClose);
  page += kCrLf;
  return true;
}

// `head` becomes a view into `page`, so it must be copied before the page's bytes go away. It is
// left alone when nothing is found.
bool FindHeadText(std::string_view page, std::string_view& head) {
  constexpr std::string_view kHeight = "height=";
  size_t at = kHeadSearchFrom;
  while (true) {
    at = page.find(kHeight, at);
    if (at == std::string_view::npos) return false;
    size_t next = at + kHeight.size();
    // Passes over quoted values such as marginheight="0" in the body tag, which also contains
    // "height=". A "height=" at the very end of the page counts as found.
    if (next >= page.size() || page[next] != '"') break;
    at = next;
  }
  // The head text is passed again as an object line, so it stays on its line.
  const std::string_view line = page.substr(at, page.find_first_of(kCrLf, at) - at);
  // In height=100 id="a"> the quote before the a is passed over, and the one after it, followed by
  // ">", ends the head text.
  for (size_t q = line.find('"', kHeight.size()); q != std::string_view::npos;
       q = line.find('"', q + 1)) {
    if (q + 1 < line.size() && line[q + 1] == '>') {
      // The ">" goes with it, so the head text given back as the object line
      // closes the tag again and a second round trip yields the same text.
      head = line.substr(0, q + 2);
      return true;
    }
  }
  head = line;
  return true;
}

UnwrapResult UnwrapHtmlPage(std::string_view page, std::vector<uint8_t>& document,
                            std::string& head) {
  document.clear();
  head.clear();
  size_t start = page.size() > kTextSearchFrom ? page.find(kTextStart, kTextSearchFrom)
                                               : std::string_view::npos;
  // The head text lies in front of the document's text; a page without one
  // (an empty object line) has an empty head text.
  std::string_view found;
  // Without a start marker `start` is npos and the whole page is searched, so the head text is
  // still handed back along with kNoDocument.
  if (FindHeadText(page.substr(0, start), found)) {
    // Checked before anything is copied to `head`; UnwrapPageFile relies on this limit when it
    // fills its caller's buffer.
    if (found.size() > kMaxObjectLine) return UnwrapResult::kNoHeadText;
    head = found;
  }
  if (start == std::string_view::npos) return UnwrapResult::kNoDocument;
  start += kTextStart.size();
  size_t end = page.find(kTextEnd, start);
  if (end == std::string_view::npos) return UnwrapResult::kNoDocument;
  if (!DecodePageBase64(page.substr(start, end - start), document)) return UnwrapResult::kBadText;
  return UnwrapResult::kOk;
}

namespace {

bool WriteWhole(const char* ansi_path, std::span<const uint8_t> bytes) {
  if (!ansi_path || !*ansi_path) return false;
  std::string os_path = platform::AnsiPathToOs(ansi_path);
  return !os_path.empty() && platform::WriteFileAtomic(os_path, bytes);
}

// A view, not a copy: the string must outlive the span.
std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

bool WrapFileInPage(const char* document_path, const char* page_path,
                    std::string_view object_line) {
  std::vector<uint8_t> document;
  if (!document_path || !*document_path || !platform::ReadWholeFileAnsi(document_path, document))
    return false;
  std::string page;
  return BuildHtmlPage(document, object_line, page) && WriteWhole(page_path, AsBytes(page));
}

bool UnwrapPageFile(const char* page_path, const char* output_path, char* head_buffer) {
  std::vector<uint8_t> bytes;
  if (!page_path || !*page_path || !platform::ReadWholeFileAnsi(page_path, bytes)) return false;
  std::string_view page(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<uint8_t> document;
  std::string head;
  UnwrapResult r = UnwrapHtmlPage(page, document, head);
  // The buffer's size is not passed in, so the caller must provide kMaxObjectLine + 1 bytes, 254.
  // The copy comes before the result is judged, so a page with a damaged document still gives its
  // head text; an overlong one leaves the buffer untouched.
  if (head_buffer && r != UnwrapResult::kNoHeadText) {
    std::memcpy(head_buffer, head.data(), head.size());
    head_buffer[head.size()] = '\0';
  }
  return r == UnwrapResult::kOk && WriteWhole(output_path, document);
}

}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

// The first argument is ignored, and a null object line counts as an empty one. Returns 1 on
// success and 0 otherwise.
KVX_API int KVX_To_HTM(int, const char* document_path, const char* page_path,
                       const char* object_line) {
  return GuardExport(0, [&] {
    return WrapFileInPage(document_path, page_path, object_line ? object_line : "") ? 1 : 0;
  });
}

KVX_API int HTM_TO_KVX(const char* page_path, const char* output_path, char* head_buffer) {
  return GuardExport(0,
                     [&] { return UnwrapPageFile(page_path, output_path, head_buffer) ? 1 : 0; });
}
