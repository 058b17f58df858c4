// Text of a reader slot's pages: the characters inside a rectangle for copy
// and paste, and a whole page with the box of every line for the table of
// contents. Both read the glyph elements in reading order; the range text
// also reads the hidden text layer. Text comes out in the system code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kvx/reader/slot_reader.h"
#include "kvx/reader/text_runs.h"

namespace kvx {

// Size of the caller's buffer of Get_Range_Text, terminating zero included.
constexpr size_t kRangeTextSize = 5000;
// Get_Page_Text_Boxes stops adding characters once the text holds this many
// bytes.
constexpr size_t kPageTextStop = 9900;

enum WritingDirection : int {
  kHorizontalWriting = 1,
  kVerticalWriting = 2,  // columns right to left
};

// A run whose end mark is missing ends before the next run starts or with
// the page.
// The runs of the current page in stored order. With `join_overlap`, a run
// whose top lies above the previous run's bottom takes the union of both y
// ranges. Elements outside every run belong to none.
std::vector<TextRunBox> BuildRunBoxes(const ReaderSlot& s, bool join_overlap);

// Kvx's writing direction of the open document (flag block byte 10).
int SlotWritingDirection(const ReaderSlot& s);

// The element indices of the current page's runs in reading order. 1, or 0
// for a slot number outside the table.
int Order_Page_Runs(uint32_t slot, std::vector<uint16_t>& list, int direction);

// One mark per element of the current page: 1 for the elements of a run that
// a later run repeats at a small offset (same glyphs at both ends, same box
// size). 1, or 0 for a slot number outside the table.
int Mark_Duplicate_Words(uint32_t slot, std::vector<uint8_t>& marks);

// The text inside the rectangle (points): the hidden text layer first, then
// the glyph elements, at most kRangeTextSize - 1 bytes. 1, empty text too
// when the region is not readable; 0 (empty) for a slot that is not open or a
// page outside the document.
int ExtractRangeText(uint32_t slot, int32_t page, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     std::string& text);

// The whole page: "<width>" CR LF, then the lines, each followed by its box
// "|left|top|right|bottom|" (points), lines joined by CR LF. Repeated runs are
// left out. The rectangle decides only whether the region is readable (an
// unreadable one gives an empty text). The result is the text's length; 0
// for a slot that is not open or a page outside the document.
int Get_Page_Text_Boxes(uint32_t slot, int32_t page, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        std::string& text);

}  // namespace kvx
