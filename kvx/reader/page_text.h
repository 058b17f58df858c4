// Glyph drawing of the page-slot reader's renderers, into the page buffer
// the object pass (page_render.h) has drawn:
//   - Draw_Page_Glyphs (fast rendering): each glyph copied from the sheet by
//     nearest neighbour in a light tint of its colour;
//   - Draw_Page_Text (full rendering): glyphs grouped into text runs, each run
//     rasterised from the run lists at three or four times the output
//     resolution and reduced into the page, blended with the page under it;
//   - Draw_Print_Text (print bitmap): the same runs at output resolution,
//     painted in the run's colour.
// Nothing is drawn on a restricted page or a page without elements.
// Spreadsheet documents clip every run to the cell of the page's area lists
// that holds it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kvx/reader/page_render.h"
#include "kvx/reader/slot_reader.h"
#include "kvx/reader/text_runs.h"

namespace kvx {

// The runs of the elements: the larger of the start-mark and end-mark counts
// gives the boxes; each end mark closes one, elements behind the last end
// mark belong to no run.
std::vector<TextRunBox> FormTextRuns(std::span<const TextElement> elements);

// The colour of a run in pixel byte order: the palette entry of its first
// element, or of the first later element with a palette index when the first
// is hidden; black without one.
Colour3 TextRunColour(const ReaderSlot& s, const TextRunBox& run);

int Draw_Page_Glyphs(ReaderSlot& s);
// 1; 0 when the run tables cannot be made (nothing drawn).
int Draw_Page_Text(ReaderSlot& s);
int Draw_Print_Text(ReaderSlot& s);

// A run canvas of width x height sub-pixels, of which it holds the part
// that can reach the page: one byte per sub-pixel (1 set), rows
// part.width() bytes apart. An empty part stands for the whole canvas.
struct RunCanvas {
  std::vector<uint8_t> cells;
  int32_t width = 0;
  int32_t height = 0;
  TargetPart part;

  TargetPart held() const { return part.empty() ? TargetPart{0, 0, width, height} : part; }
};

// Reduces a canvas at f sub-pixels per output pixel (4 below zoom 116, else
// 3) into the page with its top-left output pixel at (x, y): an output pixel
// with n set sub-pixels takes table entry n - 1 (factor 3) or (n - 1) / 2
// (factor 4). 1.
int Reduce_Run_To_Page(ReaderSlot& s, const RunBlendTable& table, const RunCanvas& canvas,
                       int64_t x, int64_t y);
// Paints every set cell of a canvas at output resolution in the table's
// colour (entry 8). 1.
int Draw_Print_Run(ReaderSlot& s, const RunBlendTable& table, const RunCanvas& canvas, int64_t x,
                   int64_t y);

}  // namespace kvx
