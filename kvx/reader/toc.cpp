/*
 * Derives bookmarks from a document's text and writes them back into it. AutoBookmark opens the
 * document in the library slot, DumpPageText writes all pages into one string, and Build_TocFile
 * takes that string apart again page by page: Fill_PageLineSet parses the lines, Detect_Headings
 * picks headings by gap and pattern. One TocBuildState goes through the pages in document order,
 * because the level of a numbering style depends on which styles came before it. The header
 * written by DumpPageText and the tests in Classify_DumpLine must change together.
 */
#include "kvx/reader/toc.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

#include "kvx.h"
#include "kvx/format/html_wrapper.h"
#include "kvx/format/link_document.h"
#include "kvx/format/viewer_prefix.h"
#include "kvx/reader/engine.h"
#include "kvx/reader/slot_reader.h"
#include "kvx/reader/text_extract.h"
#include "platform/base/export_guard.h"
#include "platform/base/files.h"
#include "platform/base/text.h"

namespace kvx {
namespace {

constexpr int kPatternCodePage = 949;
constexpr size_t kSeparatorLength = 77;
constexpr size_t kHeaderIndent = 29;
constexpr int32_t kDumpExtent = 30000;
constexpr size_t kGapHistogram = 1024;
// Upper limit of the average gap, so a few very large gaps cannot lift the threshold out of reach:
// distinct gaps 0, 6 and 300 average 102 and count as 20.
constexpr int32_t kAverageGapMax = 20;
// Lengths in bytes of code page 949, where a Hangul syllable takes two.
constexpr size_t kTitleMin = 5, kTitleMax = 80;
// A page with this many headings or more contributes none of them.
constexpr uint32_t kTooManyHeadings = 6;
constexpr uint32_t kTocSlot = kLibrarySlot;  // the callers' slots stay as they are

std::string To949(std::string_view utf8) {
  std::string out;
  platform::Utf8ToAnsi(utf8, out, kPatternCodePage);
  return out;
}

std::vector<std::string> List949(std::initializer_list<std::string_view> utf8) {
  std::vector<std::string> out;
  for (std::string_view p : utf8) out.push_back(To949(p));
  return out;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Whitespace as a formatted read skips it.
bool IsReadSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// A saturating decimal number of digits from `i`; `i` moves past them.
int64_t Digits(std::string_view s, size_t& i) {
  // The cap leaves room for one more step: ten times INT64_MAX / 20 plus 9 still fits, so a digit
  // string of any length cannot overflow. Clamp32 then narrows the result.
  int64_t v = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i)
    v = std::min<int64_t>(v * 10 + (s[i] - '0'), INT64_MAX / 20);
  return v;
}

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A formatted read of an integer from `i`: leading whitespace and a sign,
// then at least one digit; `i` moves past it. False when there is no number.
bool ReadInteger(std::string_view s, size_t& i, int32_t& value) {
  // Works on a copy, so a failed read leaves the caller's position where it was.
  size_t j = i;
  while (j < s.size() && IsReadSpace(s[j])) ++j;
  bool negative = false;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) negative = s[j++] == '-';
  if (j >= s.size() || !IsDigit(s[j])) return false;
  const int64_t v = Digits(s, j);
  value = Clamp32(negative ? -v : v);
  i = j;
  return true;
}

// The page-text dump as read back in text mode: CR LF becomes LF.
std::string TextModeRead(std::string_view written) {
  std::string out;
  out.reserve(written.size());
  for (size_t i = 0; i < written.size(); ++i)
    if (!(written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n'))
      out += written[i];
  return out;
}

// The library's slot is emptied on every path.
struct TocSlotCloser {
  ~TocSlotCloser() { CloseSlot(kTocSlot); }
};

// The document of `path` as a file the slot reader can open: the path itself,
// or a temporary file holding the document taken out of an HTML page or a
// self-viewing file. False when there is no document.
bool PlainSource(const char* path, std::optional<platform::TempFile>& temp_file,
                 std::string& source) {
  const bool page = platform::EndsWithNoCase(path, "htm");
  if (!page && !platform::EndsWithNoCase(path, "exe")) {
    source = path;
    return true;
  }
  // The caller owns the optional, so the temporary file outlives this function for as long as
  // `source` names it.
  platform::TempFile& temp = temp_file.emplace();
  if (!temp.ok() || !platform::Utf8ToAnsi(temp.path(), source)) return false;
  // The handle is closed first, because RemoveViewerFromFile gets the file by name.
  if (!page) return temp.Close() && RemoveViewerFromFile(path, source.c_str());

  std::vector<uint8_t> bytes, document;
  std::string head;
  if (!platform::ReadWholeFileAnsi(path, bytes)) return false;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (UnwrapHtmlPage(text, document, head) != UnwrapResult::kOk) return false;
  return temp.Write(document) && temp.Close();
}

int AutoBookmark(const char* path) {
  if (!path || !*path) return 0;
  std::string list;
  {
    // Declared before the slot closer and therefore destroyed after it: the slot is closed before
    // the temporary file object goes. Both are gone when the block ends, before `path` is
    // rewritten.
    std::optional<platform::TempFile> temp;
    std::string source;
    if (!PlainSource(path, temp, source)) return 0;
    // Handheld documents have no slot text.
    const int version = Get_KVX_Version(source.c_str());
    if (version <= 0 || IsDeviceVersion(version)) return 0;
    TocSlotCloser closer;
    if (OpenSlot(kTocSlot, source.c_str()) <= 0) return 0;
    if (!Build_TocFile(DumpPageText(kTocSlot), list)) return 0;
  }
  // Without a heading the document keeps the bookmarks it has.
  if (list.empty()) return 1;
  // The rewrite goes to `path` itself, not to the temporary copy that was read. The list and its
  // flag are set in the same step.
  return RewriteDocumentFile(path, [&](LinkDocument& doc) {
    doc.sections.bookmark_text = list;
    doc.flags()[FlagBlock::kBookmarks] = 1;
    return true;
  });
}

}  // namespace

const HeadingPatterns& TocHeadingPatterns() {
  // Converted once, on the first call, and shared from then on. A group's index only identifies a
  // numbering style; its level is assigned in Match_HeadingLevel.
  static const HeadingPatterns patterns = [] {
    HeadingPatterns p;
    p.groups[0] = List949({"제*%d*장"});
    p.groups[1] = List949({"제*%d*절"});
    p.groups[2] =
        List949({"I*.", "II*.", "III*.", "IV*.", "V*.", "VI*.", "VII*.", "VIII*.", "IX*.", "X*."});
    p.groups[3] = List949({"Ⅰ", "Ⅱ", "Ⅲ", "Ⅳ", "Ⅴ", "Ⅵ", "Ⅶ", "Ⅷ", "Ⅸ", "Ⅹ"});
    // The space after the dot keeps this style apart from the next one: in "1.2 Scope" the dot is
    // followed by 2, so this pattern fails and "%d.%d " matches.
    p.groups[4] = List949({"%d*. "});
    p.groups[5] = List949({"%d.%d ", "%d.%d. "});
    p.groups[6] = List949({"%d*)"});
    p.groups[7] = List949({"(*%d*)"});
    p.groups[8] = List949({"가*.", "나*.", "다*.", "라*.", "마*.", "바*.", "사*.", "아*.", "자*.",
                           "차*.", "카*.", "타*.", "파*.", "하*."});
    p.appendix = List949({"[*부*록", "(*부*록"});
    p.stop = List949({"*목*차*"});
    p.abort = List949({"부*칙", "[*부*칙", "(*부*칙", "[*서*식", "(*서*식", "참*고*문*헌"});
    return p;
  }();
  return patterns;
}

std::string DumpPageText(uint32_t slot) {
  const ReaderSlot* s = SlotAt(slot);
  if (!s) return {};
  const std::string separator = std::string(kSeparatorLength, '-') + "\r\n";
  const std::string page_word = To949(" 페이지");
  std::string dump, text;
  for (uint32_t page = 0; page < s->page_count; ++page) {
    dump += separator;
    // Numbering starts at 1 because Classify_DumpLine accepts a header only with a number of at
    // least 1.
    dump += std::string(kHeaderIndent, ' ') + std::to_string(page + 1) + page_word + "\r\n";
    dump += separator;
    // The result is not needed: a page without readable text adds nothing, but its header still
    // keeps the page count right.
    Get_Page_Text_Boxes(slot, static_cast<int32_t>(page), 0, 0, kDumpExtent, kDumpExtent, text);
    dump += text;
    dump += "\r\n";
  }
  return dump;
}

int Build_TocFile(std::string_view written, std::string& list) {
  list.clear();
  const std::string dump = TextModeRead(written);
  if (dump.empty()) return 0;
  TocBuildState state;
  PageLineSet set;
  size_t pos = 0;
  for (;;) {
    // Each call consumes at least one line unless the dump is at its end, so an unchanged position
    // is the end condition.
    const size_t before = pos;
    Fill_PageLineSet(dump, pos, set);
    if (pos == before) break;
    const int found = Detect_Headings(set, state);
    for (const PageLine& line : set.lines) {
      // A title "1. Intro" of level 2 on page 3 becomes "2|1. Intro|3".
      if (line.text.empty() || !line.candidate || !line.heading) continue;
      list +=
          std::to_string(line.level) + "|" + line.text + "|" + std::to_string(set.page) + "\r\n";
    }
    Free_PageLineSet(set);
    // Tested after the lines are listed, so the aborting line itself still becomes the last part
    // of the table.
    if (found == kAbortPattern) break;
  }
  return 1;
}

size_t Read_DumpLine(std::string_view dump, size_t& pos, std::string& line) {
  line.clear();
  if (pos >= dump.size()) return 0;
  std::string_view rest = dump.substr(pos);
  size_t end = rest.find('\n');
  if (end == std::string_view::npos) end = rest.find('\r');
  size_t length = end == std::string_view::npos ? rest.size() : end + 1;
  // Only the bytes handed out are consumed, so the rest of a long line comes back as the next
  // line: 1500 bytes arrive as 1023 and then 477.
  length = std::min(length, kDumpLineSize - 1);
  line.assign(rest.substr(0, length));
  pos += length;
  return length;
}

int Classify_DumpLine(std::string_view line) {
  size_t end = line.size();
  while (end > 0 && IsBlank(line[end - 1])) --end;
  if (end == 0) return kDumpOther;
  // The cast matters where char is signed: 0xF6 would be negative there and miss its case.
  switch (static_cast<uint8_t>(line[end - 1])) {
    case '=':
      return kDumpEndsInEquals;
    case '>':
      return kDumpEndsInAngle;
    case '|':
      return kDumpTextLine;
    case 0xF6:  // last byte of the page header's word
      // Other words can end in this byte too, so a number is required as well.
      return Parse_Number(line) >= 1 ? kDumpPageHeader : kDumpOther;
    default:
      return kDumpOther;
  }
}

int32_t Parse_Number(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && !IsDigit(line[i])) ++i;
  return Clamp32(Digits(line, i));
}

int Split_LineBox(std::string& line, LineBox& box, bool cut) {
  size_t bars[5];
  size_t found = 0;
  // Scanning from the end keeps bars that belong to the title: in "A|B|10|20|30|40|" the
  // fifth-last bar is the one after B, so the text is "A|B" and the box 10, 20, 30, 40.
  for (size_t i = line.size(); i > 0 && found < 5; --i)
    if (line[i - 1] == '|') bars[found++] = i - 1;
  if (found < 5) return 0;
  // ReadInteger skips spaces but would stop at a bar.
  for (size_t b : bars) line[b] = ' ';
  const size_t at = bars[4];
  // "%d %d %d %d" behind the fifth-last bar; fields that do not read stay 0.
  size_t i = at;
  for (int32_t* field : {&box.left, &box.top, &box.right, &box.bottom})
    if (!ReadInteger(line, i, *field)) break;
  if (cut) line.resize(at);
  return 1;
}

uint32_t Fill_PageLineSet(std::string_view dump, size_t& pos, PageLineSet& set) {
  Free_PageLineSet(set);
  set.page = 0;
  bool started = false;
  std::string line;
  for (;;) {
    const size_t at = pos;
    if (Read_DumpLine(dump, pos, line) == 0) break;
    const int kind = Classify_DumpLine(line);
    if (kind == kDumpPageHeader) {
      if (started) {
        pos = at;  // the next page's header
        break;
      }
      started = true;
      set.page = Parse_Number(line);
      continue;
    }
    // Lines before the first header are passed over. Lines beyond the limit are dropped but still
    // read, so the position reaches the next page.
    if (!started || kind != kDumpTextLine || set.lines.size() >= kMaxPageLines) continue;
    PageLine entry;
    entry.text = line;
    LineBox box;
    // Ends this page early. The next call starts without a header and skips what is left of the
    // page until it finds one.
    if (!Split_LineBox(entry.text, box, true)) break;
    entry.left = box.left;
    entry.top = box.top;
    entry.right = box.right;
    entry.bottom = box.bottom;
    set.lines.push_back(std::move(entry));
  }
  return set.count();
}

void Free_PageLineSet(PageLineSet& set) {
  set.lines.clear();
}

int Measure_Line_Gaps(PageLineSet& set, int32_t& largest, int32_t& average) {
  std::vector<uint32_t> histogram(kGapHistogram, 0);
  largest = 0;
  for (size_t k = 0; k < set.lines.size(); ++k) {
    PageLine& line = set.lines[k];
    line.gap = k == 0 ? 0 : line.top - set.lines[k - 1].bottom;
    largest = std::max(largest, line.gap);
    // Negative gaps, from a line that starts above the previous one's bottom, and gaps of 1024 or
    // more are not counted.
    if (line.gap >= 0 && static_cast<size_t>(line.gap) < kGapHistogram) ++histogram[line.gap];
  }
  // Nothing lies above the first line, so it gets the largest gap and can be a candidate. This
  // must follow the loop, which counted it as 0.
  if (!set.lines.empty()) set.lines[0].gap = largest;

  int64_t sum = 0, values = 0;
  // Averages the distinct gap values, not the lines: gaps 0, 4, 4, 4 and 20 give 24 / 3 = 8, so
  // the usual line spacing does not dominate.
  for (size_t g = 0; g < kGapHistogram; ++g)
    if (histogram[g]) {
      sum += static_cast<int64_t>(g);
      ++values;
    }
  average = values ? static_cast<int32_t>(std::min<int64_t>(sum / values, kAverageGapMax)) : 0;
  return static_cast<size_t>(largest) < kGapHistogram ? static_cast<int>(histogram[largest]) : 0;
}

void Mark_Candidates(PageLineSet& set, int32_t threshold, uint8_t value) {
  for (PageLine& line : set.lines)
    if (line.gap >= threshold) {
      // Level 1 is provisional; a matching pattern sets the final level.
      line.candidate = value;
      line.level = 1;
    }
}

void Clear_Headings(PageLineSet& set, uint8_t value) {
  for (PageLine& line : set.lines) line.heading = value;
}

int Detect_Headings(PageLineSet& set, TocBuildState& state) {
  if (set.lines.empty()) return 0;
  int32_t largest = 0, average = 0;
  const int count = Measure_Line_Gaps(set, largest, average);
  // Compares in whole numbers, widened against overflow: with largest 30 and average 8, 3000 is
  // not below 960, so lines with a gap of 8 or more become candidates.
  const bool near = static_cast<int64_t>(largest) * 100 < static_cast<int64_t>(average) * 120;
  if (!(near && set.lines.size() > 1 && count != 1))
    Mark_Candidates(set, near ? largest : average, 1);

  // Kept so that a page whose headings are dropped does not use up levels or leave the groups
  // switched off. A counter put back to 0 also makes Match_HeadingLevel clear the group levels.
  const TocBuildState before = state;
  auto restore = [&] {
    state.level_counter = before.level_counter;
    state.groups_active = before.groups_active;
  };
  uint32_t headings = 0;
  for (PageLine& line : set.lines) {
    if (!line.candidate) continue;
    const int level = Match_HeadingLevel(line.text, state);
    if (level > 0) {
      line.heading = 1;
      line.level = level;
      ++headings;
    } else if (level == kStopPattern) {
      // Lines below the stop line are not examined; headings already marked above it stay.
      restore();
      break;
    } else if (level == kAbortPattern) {
      line.heading = 1;
      line.level = 1;
      // Returns before the heading count is checked, so the headings of this page are kept.
      return kAbortPattern;
    }
  }
  if (headings >= kTooManyHeadings) {
    Clear_Headings(set, 0);
    restore();
  }
  return 1;
}

int Match_HeadingLevel(std::string_view text, TocBuildState& state) {
  const HeadingPatterns& p = TocHeadingPatterns();
  // Stop and abort patterns come before the length check, since the Hangul word for contents has
  // only 4 bytes, below kTitleMin.
  if (Find_Pattern(text, p.stop) >= 0) return kStopPattern;
  if (Find_Pattern(text, p.abort) >= 0) return kAbortPattern;
  if (text.size() < kTitleMin || text.size() > kTitleMax) return 0;
  if (state.level_counter == 0) state.group_levels.fill(0);
  if (state.groups_active) {
    for (size_t g = 0; g < kHeadingGroupCount; ++g) {
      if (Find_Pattern(text, p.groups[g]) < 0) continue;
      // The first matching group decides. If chapter words, "1. " and "1)" appear in that order,
      // they get levels 1, 2 and 3; a fourth style such as "(1)" then gives 0, while the first
      // three keep their levels.
      if (state.group_levels[g]) return state.group_levels[g];
      if (state.level_counter >= 3) return 0;
      state.group_levels[g] = ++state.level_counter;
      return state.group_levels[g];
    }
  }
  if (Find_Pattern(text, p.appendix) >= 0) {
    // From here on numbered lines are no headings; appendix, stop and abort patterns still work.
    state.groups_active = false;
    return 1;
  }
  return 0;
}

int Find_Pattern(std::string_view text, std::span<const std::string> patterns) {
  for (size_t i = 0; i < patterns.size(); ++i)
    if (Match_Pattern(text, patterns[i])) return static_cast<int>(i);
  return -1;
}

int Match_Pattern(std::string_view text, std::string_view pattern) {
  size_t t = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Comparing byte by byte is sound in code page 949: neither '%' nor '*' occurs as the second
    // byte of a character.
    const char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
      ++i;
      int32_t number = 0;
      // For "12) A" and "%d*)" the number 12 moves the text by 2, '*' finds no space, and ')'
      // matches.
      size_t read = t;
      if (!ReadInteger(text, read, number)) return 0;
      // The text moves on by the number's rendering, not by what was read.
      t = std::min(text.size(), t + std::to_string(number).size());
    } else if (c == '*') {
      while (t < text.size() && text[t] == ' ') ++t;
    } else {
      if (t >= text.size() || text[t] != c) return 0;
      ++t;
    }
  }
  // Text behind the pattern is ignored, so this is a prefix match.
  return 1;
}

}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

KVX_API int Set_Auto_Bookmark(const char* path) {
  return GuardExport(0, [&] { return AutoBookmark(path); });
}
