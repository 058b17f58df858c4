#include "kvx/reader/text_extract.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kvx.h"
#include "platform/base/export_guard.h"

namespace kvx {
namespace {

// A box in points.
struct PointBox {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

uint32_t PageDpi(const ReaderSlot& s, uint32_t page) {
  uint32_t d = page < s.page_dpi.size() ? s.page_dpi[page] : 0;
  if (d == 0) d = s.dpi;
  return d == 0 ? 72 : d;
}

int32_t ToPoints(int32_t pixels, int32_t dpi) {
  return pixels * 72 / dpi;
}

PointBox ElementPoints(const TextElement& e, int32_t dpi) {
  const int32_t x = e.position(), y = e.y;
  return {ToPoints(x, dpi), ToPoints(y, dpi), ToPoints(x + e.width, dpi),
          ToPoints(y + e.height, dpi)};
}

PointBox HiddenPoints(const HiddenTextEntry& e, int32_t dpi) {
  const int32_t x = e.x, y = e.y;
  return {ToPoints(x, dpi), ToPoints(y, dpi), ((x + e.width) * 72 - 72) / dpi,
          ((y + e.height) * 72 - 72) / dpi};
}

// Cuts the text to `size` bytes, before the character that begins at
// `last` when the cut would fall inside it.
void CutText(std::string& text, size_t size, size_t last) {
  if (text.size() > size) text.resize(std::min(last, size));
}

// A character's bytes: the first, and the second of a two-byte character. A
// character without a code adds nothing, so the text is never cut short.
void AppendChar(std::string& text, uint8_t first, uint8_t second) {
  if (first == 0) return;
  text += static_cast<char>(first);
  if (first >= 0x80 && second != 0) text += static_cast<char>(second);
}

uint8_t CodeByte(const ReaderSlot& s, uint32_t glyph, size_t i) {
  return glyph < s.code_entries.size() ? static_cast<uint8_t>(s.code_entries[glyph][i]) : 0;
}

bool RunEnds(const TextElement& e) {
  return (e.x & kRunEnd) != 0;
}

// A run of the page: its box over its ink (its blanks' cells left out, so
// that a blank's cell reaching into the next line joins no lines), and the
// same with the union of the y ranges that reading order gives it.
struct PageRun {
  TextRunBox own;
  TextRunBox joined;
};

PointBox RunPoints(const TextRunBox& b, int32_t dpi) {
  return {ToPoints(b.x1, dpi), ToPoints(b.y1, dpi), ToPoints(b.x2 + 1, dpi),
          ToPoints(b.y2 + 1, dpi)};
}

// The runs that the element and prev belong to, in points, and their
// sizes in pixels: the element's run's, and the larger of it and prev's
// line (prev's run in vertical writing).
struct RunPair {
  PointBox own, prev_own, prev_joined;
  int32_t width_px = 0, height_px = 0;
};

// Whether the element, the first of its run, starts a new line after prev
// (the last of the run before): it starts left of prev, or its run lies
// below prev's line by more than a quarter of that line's height, so that
// a low character (an underscore) stays on its line.
bool LineBreak(int direction, const PointBox& p, const PointBox& prev, const RunPair& runs) {
  if (direction == kVerticalWriting)
    return p.y1 < prev.y1 ||
           runs.own.x2 < runs.prev_own.x1 - (runs.prev_own.x2 - runs.prev_own.x1) / 4;
  const PointBox& line = runs.prev_joined;
  return p.x1 < prev.x1 || runs.own.y1 > line.y2 + (line.y2 - line.y1) / 4;
}

// Whether the gap behind prev is wide enough for a space: at least a
// quarter of the runs' height in pixels and of prev's run's height in
// points (widths in vertical writing), and more than 2 points. Inside a
// word printed one character a run the gaps between the characters' ink
// stay below it.
bool SpaceGap(int direction, const PointBox& p, const PointBox& prev, const RunPair& runs) {
  if (direction == kVerticalWriting) {
    const int32_t gap = p.y1 - prev.y2;
    return gap >= runs.width_px / 4 && gap >= (runs.prev_own.x2 - runs.prev_own.x1) / 4 && gap > 2;
  }
  const int32_t gap = p.x1 - prev.x2;
  return gap >= runs.height_px / 4 && gap >= (runs.prev_own.y2 - runs.prev_own.y1) / 4 && gap > 2;
}

// j reads before i.
bool ComesFirst(int direction, const TextRunBox& j, const TextRunBox& i) {
  if (direction == kVerticalWriting)
    return j.x1 > i.x2 || (j.x1 < i.x2 && j.x2 > i.x1 && j.y1 < i.y1);
  return j.y2 < i.y1 || (j.y2 >= i.y1 && j.y1 < i.y2 && (j.x1 + j.x2) / 2 < (i.x1 + i.x2) / 2);
}

std::vector<PageRun> BuildRuns(const ReaderSlot& s);

// The page's runs in reading order, and the listed elements with the index
// of their run in that order.
struct ReadingOrder {
  std::vector<PageRun> runs;
  std::vector<uint16_t> list;
  std::vector<uint32_t> run_of;
};

ReadingOrder OrderRuns(const ReaderSlot& s, int direction) {
  ReadingOrder o;
  if (s.elements.empty()) return o;
  o.runs = BuildRuns(s);
  // An exchange sort: box i meets every later box in turn, and whatever box
  // stands at i after an exchange meets the rest.
  for (size_t i = 0; i < o.runs.size(); ++i)
    for (size_t j = i + 1; j < o.runs.size(); ++j)
      if (ComesFirst(direction, o.runs[j].joined, o.runs[i].joined))
        std::swap(o.runs[i], o.runs[j]);
  for (size_t r = 0; r < o.runs.size(); ++r)
    for (int32_t k = o.runs[r].own.first; k <= o.runs[r].own.last; ++k) {
      o.list.push_back(static_cast<uint16_t>(k));
      o.run_of.push_back(static_cast<uint32_t>(r));
    }
  return o;
}

void MarkDuplicates(const ReaderSlot& s, uint32_t page, std::vector<uint8_t>& marks) {
  marks.assign(s.elements.size(), 0);
  const std::vector<TextRunBox> boxes = BuildRunBoxes(s, false);
  const int32_t t = static_cast<int32_t>(PageDpi(s, page) / 20);
  const auto& e = s.elements;
  for (size_t a = 0; a < boxes.size(); ++a) {
    const TextRunBox& ra = boxes[a];
    for (size_t b = a + 1; b < boxes.size(); ++b) {
      const TextRunBox& rb = boxes[b];
      if (ra.last - ra.first == rb.last - rb.first && ra.x2 - ra.x1 == rb.x2 - rb.x1 &&
          ra.y2 - ra.y1 == rb.y2 - rb.y1 && std::abs(ra.x1 - rb.x1) <= t &&
          std::abs(ra.y1 - rb.y1) <= t && e[ra.first].glyph == e[rb.first].glyph &&
          e[ra.last].glyph == e[rb.last].glyph) {
        std::fill(marks.begin() + ra.first, marks.begin() + ra.last + 1, 1);
        break;
      }
    }
  }
}

// The slot and page for a text call: null for a slot that is not open or a
// page outside its document.
ReaderSlot* TextSlot(uint32_t slot, int32_t page) {
  ReaderSlot* s = SlotAt(slot);
  if (!s || !s->is_open() || page < 0 || page >= s->page_count) return nullptr;
  return s;
}

// Hidden text layer into `text`; true once the text is full.
bool HiddenTextPass(const ReaderSlot& s, uint32_t page, const PointBox& r, std::string& text) {
  if (s.flags()[FlagBlock::kExtension] != 1 || s.extension()[ExtensionBlock::kHiddenText] != 1 ||
      page >= s.hidden_text.size())
    return false;
  const int32_t dpi = static_cast<int32_t>(PageDpi(s, page));
  bool have_prev = false;
  PointBox prev;
  for (const SlotHiddenText& h : s.hidden_text[page]) {
    const PointBox p = HiddenPoints(h.entry, dpi);
    if (!(p.x1 > r.x1 && p.y1 > r.y1 && p.x2 < r.x2 && p.y2 < r.y2)) continue;
    if (have_prev) {
      if (p.x1 > prev.x1 && p.y1 < prev.y2 && p.y2 > prev.y1) {
        const int32_t gap = p.x1 - prev.x2;
        if (gap > (prev.y2 - prev.y1 + 1) / 4 && gap > (p.y2 - p.y1 + 1) / 4 && gap > 2)
          text += ' ';
      } else if (p.y1 > prev.y2) {
        text += "\r\n";
      }
    }
    const size_t at = text.size();
    AppendChar(text, h.ansi[0], h.ansi[1]);
    prev = p;
    have_prev = true;
    if (text.size() >= kRangeTextSize) {
      CutText(text, kRangeTextSize - 1, at);
      return true;
    }
  }
  return false;
}

// The runs of the element at k and of prev, in points.
RunPair RunsOf(const ReadingOrder& o, size_t k, uint32_t prev_run, int32_t dpi) {
  const TextRunBox& own = o.runs[o.run_of[k]].own;
  const TextRunBox& prev_own = o.runs[prev_run].own;
  const TextRunBox& line = o.runs[prev_run].joined;
  return {RunPoints(own, dpi), RunPoints(prev_own, dpi), RunPoints(line, dpi),
          std::max(own.x2 - own.x1, prev_own.x2 - prev_own.x1) + 1,
          std::max(own.y2 - own.y1, line.y2 - line.y1) + 1};
}

void GlyphPass(const ReaderSlot& s, uint32_t page, const PointBox& r, std::string& text) {
  const int direction = SlotWritingDirection(s);
  const int32_t dpi = static_cast<int32_t>(PageDpi(s, page));
  const ReadingOrder o = OrderRuns(s, direction);
  bool have_prev = false;
  PointBox prev;
  uint32_t prev_run = 0;
  for (size_t k = 0; k < o.list.size(); ++k) {
    const TextElement& e = s.elements[o.list[k]];
    const PointBox p = ElementPoints(e, dpi);
    if (!(p.x1 >= r.x1 && p.y1 >= r.y1 && p.x2 <= r.x2 && p.y2 <= r.y2)) continue;
    const uint8_t c = CodeByte(s, e.glyph, 0);
    // Lines and spaces come between runs, never inside one.
    if (e.width != 0 && c != ' ' && have_prev && o.run_of[k] != prev_run) {
      const RunPair runs = RunsOf(o, k, prev_run, dpi);
      if (LineBreak(direction, p, prev, runs))
        text += "\r\n";
      else if (k > 0 && RunEnds(s.elements[o.list[k - 1]]) && !text.empty() && text.back() != ' ' &&
               SpaceGap(direction, p, prev, runs))
        text += ' ';
    }
    const size_t at = text.size();
    AppendChar(text, c, CodeByte(s, e.glyph, 1));
    if (e.width != 0) {
      prev = p;
      prev_run = o.run_of[k];
      have_prev = true;
    }
    if (text.size() >= kRangeTextSize - 2) {
      CutText(text, kRangeTextSize - 1, at);
      return;
    }
  }
}

void AppendBox(std::string& text, const PointBox& b) {
  char field[64];
  std::snprintf(field, sizeof field, "|%d|%d|%d|%d|", b.x1, b.y1, b.x2, b.y2);
  text += field;
}

}  // namespace

namespace {

bool IsBlank(const ReaderSlot& s, const TextElement& e) {
  return CodeByte(s, e.glyph, 0) == ' ';
}

std::vector<PageRun> BuildRuns(const ReaderSlot& s) {
  std::vector<PageRun> runs;
  bool open = false;
  bool inked = false;  // the open run has an element that is not a blank
  const auto& e = s.elements;
  auto widen = [](TextRunBox& b, const TextElement& el) {
    const int32_t x = el.position(), y = el.y;
    b.x1 = std::min(b.x1, x);
    b.y1 = std::min(b.y1, y);
    b.x2 = std::max(b.x2, x + el.width - 1);
    b.y2 = std::max(b.y2, y + el.height - 1);
  };
  auto close = [&](int32_t last) {
    PageRun& run = runs.back();
    run.own.last = last;
    open = false;
    if (!inked)  // only blanks: their cells
      for (int32_t k = run.own.first; k <= last; ++k) widen(run.own, e[k]);
    run.joined = run.own;
    if (runs.size() > 1) {
      const TextRunBox& before = runs[runs.size() - 2].joined;
      if (before.y2 > run.joined.y1) {
        run.joined.y1 = std::min(run.joined.y1, before.y1);
        run.joined.y2 = std::max(run.joined.y2, before.y2);
      }
    }
  };
  for (size_t i = 0; i < e.size(); ++i) {
    const int32_t index = static_cast<int32_t>(i);
    if (e[i].x & kRunStart) {
      if (open) close(index - 1);
      runs.emplace_back();
      runs.back().own.first = index;
      open = true;
      inked = false;
    }
    if (!open) continue;
    if (!IsBlank(s, e[i])) {
      widen(runs.back().own, e[i]);
      inked = true;
    }
    if (e[i].x & kRunEnd) close(index);
  }
  if (open) close(static_cast<int32_t>(e.size()) - 1);
  return runs;
}

}  // namespace

std::vector<TextRunBox> BuildRunBoxes(const ReaderSlot& s, bool join_overlap) {
  std::vector<TextRunBox> boxes;
  for (const PageRun& r : BuildRuns(s)) boxes.push_back(join_overlap ? r.joined : r.own);
  return boxes;
}

int SlotWritingDirection(const ReaderSlot& s) {
  return s.flags()[FlagBlock::kWritingDirection] == 2 ? kVerticalWriting : kHorizontalWriting;
}

int Order_Page_Runs(uint32_t slot, std::vector<uint16_t>& list, int direction) {
  const ReaderSlot* s = SlotAt(slot);
  if (!s) return 0;
  list = OrderRuns(*s, direction).list;
  return 1;
}

int Mark_Duplicate_Words(uint32_t slot, std::vector<uint8_t>& marks) {
  const ReaderSlot* s = SlotAt(slot);
  if (!s) return 0;
  MarkDuplicates(*s, s->current_page, marks);
  return 1;
}

int ExtractRangeText(uint32_t slot, int32_t page, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     std::string& text) {
  text.clear();
  ReaderSlot* s = TextSlot(slot, page);
  if (!s) return 0;
  if (!Is_Region_Readable(slot, page, x1, y1, x2, y2)) return 1;
  const uint32_t p = static_cast<uint32_t>(page);
  // A page that does not decode is current but empty; its hidden text is
  // still read.
  Select_Page(slot, p);
  const PointBox r{x1, y1, x2, y2};
  if (HiddenTextPass(*s, p, r, text)) return 1;
  GlyphPass(*s, p, r, text);
  return 1;
}

int Get_Page_Text_Boxes(uint32_t slot, int32_t page, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        std::string& text) {
  text.clear();
  ReaderSlot* s = TextSlot(slot, page);
  if (!s) return 0;
  if (!Is_Region_Readable(slot, page, x1, y1, x2, y2)) return 0;
  const uint32_t p = static_cast<uint32_t>(page);
  Select_Page(slot, p);
  text = "<" + std::to_string(s->page_sizes[p].width) + ">\r\n";

  const int direction = SlotWritingDirection(*s);
  const int32_t dpi = static_cast<int32_t>(PageDpi(*s, p));
  std::vector<uint8_t> marks;
  MarkDuplicates(*s, p, marks);
  const ReadingOrder o = OrderRuns(*s, direction);

  bool have_prev = false, line_open = false;
  PointBox prev, line;
  uint32_t prev_run = 0;
  for (size_t k = 0; k < o.list.size() && text.size() < kPageTextStop; ++k) {
    const TextElement& e = s->elements[o.list[k]];
    if (marks[o.list[k]]) continue;
    const PointBox pt = ElementPoints(e, dpi);
    const uint8_t c = CodeByte(*s, e.glyph, 0);
    if (e.width != 0 && c != ' ' && have_prev && o.run_of[k] != prev_run) {
      const RunPair runs = RunsOf(o, k, prev_run, dpi);
      if (LineBreak(direction, pt, prev, runs)) {
        if (line_open) AppendBox(text, line);
        text += "\r\n";
        line_open = false;
      } else if (k > 0 && RunEnds(s->elements[o.list[k - 1]]) && text.back() != ' ' &&
                 SpaceGap(direction, pt, prev, runs)) {
        text += ' ';
      }
    }
    AppendChar(text, c, CodeByte(*s, e.glyph, 1));
    if (!line_open) {
      line = pt;
      line_open = true;
    } else {
      line = {std::min(line.x1, pt.x1), std::min(line.y1, pt.y1), std::max(line.x2, pt.x2),
              std::max(line.y2, pt.y2)};
    }
    prev = pt;
    prev_run = o.run_of[k];
    have_prev = true;
  }
  if (line_open) AppendBox(text, line);
  return static_cast<int>(text.size());
}

}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

KVX_API int Get_Range_Text(uint32_t slot, int32_t page, int32_t x1, int32_t y1, int32_t x2,
                           int32_t y2, char* text) {
  return GuardExport(0, [&] {
    if (!text) return 0;
    text[0] = 0;
    if (!CallerSlot(slot)) return 0;
    std::string out;
    const int result = ExtractRangeText(slot, page, x1, y1, x2, y2, out);
    const size_t n = std::min(out.size(), kRangeTextSize - 1);
    std::memcpy(text, out.data(), n);
    text[n] = 0;
    return result;
  });
}
