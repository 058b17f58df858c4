// The table of contents built from a document's own text: every page is
// dumped with the box of each line, lines that stand out by the space above
// them are matched against fixed numbering patterns (Korean chapter and
// section words, roman numerals, arabic and Hangul letter numbering), the
// numbering styles get heading levels 1 to 3 in the order they first appear,
// and the headings become the document's bookmark text; a document in which
// none is found keeps the bookmarks it has. The document is read in the
// library's own reader slot, so the callers' slots stay as they are.
//
// The dump and the heading list are held in memory. The dump reads as the
// page text arrives in a text-mode read: CR LF is a single LF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvx {

constexpr size_t kMaxPageLines = 512;
constexpr size_t kDumpLineSize = 1024;  // a longer line is cut to 1023 bytes
constexpr size_t kHeadingGroupCount = 9;

// A text line of the dump with its box (points).
struct PageLine {
  std::string text;  // without the box
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t gap = 0;  // space above the line
  uint8_t candidate = 0;
  uint8_t heading = 0;
  int32_t level = 0;
};

// One page of the dump: at most kMaxPageLines lines.
struct PageLineSet {
  int32_t page = 0;  // from 1, as the page header gives it
  std::vector<PageLine> lines;

  uint32_t count() const { return static_cast<uint32_t>(lines.size()); }
};

// What one table carries from page to page.
struct TocBuildState {
  int32_t level_counter = 0;                               // levels handed out, 0 to 3
  std::array<int32_t, kHeadingGroupCount> group_levels{};  // 0: none yet
  bool groups_active = true;                               // off after an appendix heading
};

// The heading patterns in code page 949.
struct HeadingPatterns {
  std::array<std::vector<std::string>, kHeadingGroupCount> groups;
  std::vector<std::string> appendix;
  std::vector<std::string> stop;
  std::vector<std::string> abort;
};
const HeadingPatterns& TocHeadingPatterns();

// Results of Match_HeadingLevel and Detect_Headings.
constexpr int kStopPattern = -8;
constexpr int kAbortPattern = -9;

// Dump line classes.
enum DumpLineClass : int {
  kDumpOther = 0,
  kDumpEndsInEquals = 1,
  kDumpEndsInAngle = 2,  // the "<width>" head among them
  kDumpPageHeader = 3,
  kDumpTextLine = 4,
};

// The page-text dump of the document open in reader slot `slot`.
std::string DumpPageText(uint32_t slot);

// The heading list ("level|title|page" lines ending in CR LF) from a dump.
// 1, or 0 for an empty dump.
int Build_TocFile(std::string_view dump, std::string& list);

// The next line from `pos`: up to and including the next LF (else the next
// CR, else the end), at most kDumpLineSize - 1 bytes. Its length; 0 at the
// end.
size_t Read_DumpLine(std::string_view dump, size_t& pos, std::string& line);
int Classify_DumpLine(std::string_view line);
// The first decimal number of the line; 0 when there is none.
int32_t Parse_Number(std::string_view line);

struct LineBox {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// Reads the box behind the fifth-last '|' of the line (the last five become
// spaces) and, with `cut`, cuts the line at that '|'. 1, or 0 when the line
// has fewer than five '|'.
int Split_LineBox(std::string& line, LineBox& box, bool cut);

// Reads one page from `pos` into `set`: the line count. The position moves
// past the page (a following page header stays unread).
uint32_t Fill_PageLineSet(std::string_view dump, size_t& pos, PageLineSet& set);
void Free_PageLineSet(PageLineSet& set);

// Sets every line's gap (its top less the bottom of the line above); the
// number of lines whose gap equals the largest.
int Measure_Line_Gaps(PageLineSet& set, int32_t& largest, int32_t& average);
void Mark_Candidates(PageLineSet& set, int32_t threshold, uint8_t value);
void Clear_Headings(PageLineSet& set, uint8_t value);
// 1, 0 for an empty page, kAbortPattern when an abort pattern was met.
int Detect_Headings(PageLineSet& set, TocBuildState& state);
// Level 1 to 3, 0 no heading, kStopPattern or kAbortPattern.
int Match_HeadingLevel(std::string_view text, TocBuildState& state);

// Index of the first pattern the text begins with, -1 for none.
int Find_Pattern(std::string_view text, std::span<const std::string> patterns);
// 1 when the text begins with what the pattern describes: "%d" a decimal
// number, '*' any run of spaces, every other byte itself.
int Match_Pattern(std::string_view text, std::string_view pattern);

}  // namespace kvx
