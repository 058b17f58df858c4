/*
 * Connected groups of set cells get labels by flood fill, and their bounding boxes are then
 * gathered in one pass over the map. Label_Components starts a fill at each cell still holding 1,
 * and the fill uses an explicit stack, so a large component cannot exhaust the call stack.
 * Component_Boxes expects the labelled map and the count returned for it.
 */
#include "kvx/writer/components.h"

namespace kvx {

ComponentLabeller::ComponentLabeller(LabelMap& map, bool eight_connected)
    : map_(map), eight_(eight_connected) {}

uint32_t ComponentLabeller::Label_Components(uint32_t limit) {
  label_ = kFirstLabel;
  uint32_t count = 0;
  for (int32_t x = 0; x < map_.width; ++x) {
    for (int32_t y = 0; y < map_.height; ++y) {
      if (map_.at(x, y) != 1) continue;
      Fill_Component(x, y);
      ++count;
      // The label equal to the limit is still used: a limit of 5 allows labels 2 to 5, four
      // components, and later cells stay 1.
      if (label_ >= limit) return count;
      ++label_;
    }
  }
  return count;
}

void ComponentLabeller::Push_Overflow(int32_t x, int32_t y) {
  // Marking before queueing keeps a cell from being pushed twice, as neighbours are taken only
  // while they hold 1.
  map_.at(x, y) = label_;
  overflow_.emplace_back(x, y);
}

void ComponentLabeller::Fill_Component(int32_t x, int32_t y) {
  overflow_.clear();
  Push_Overflow(x, y);
  const int32_t w = map_.width, h = map_.height;
  while (!overflow_.empty()) {
    // The pair is copied, because the pops and pushes that follow would invalidate a reference.
    const auto [cx, cy] = overflow_.back();
    overflow_.pop_back();
    const bool left = cx > 0, right = cx + 1 < w, up = cy > 0, down = cy + 1 < h;
    const uint32_t* row = map_.cells.data() + static_cast<size_t>(cy) * w;
    if (left && row[cx - 1] == 1) Push_Overflow(cx - 1, cy);
    if (right && row[cx + 1] == 1) Push_Overflow(cx + 1, cy);
    if (up) {
      const uint32_t* above = row - w;
      if (above[cx] == 1) Push_Overflow(cx, cy - 1);
      if (eight_ && left && above[cx - 1] == 1) Push_Overflow(cx - 1, cy - 1);
      if (eight_ && right && above[cx + 1] == 1) Push_Overflow(cx + 1, cy - 1);
    }
    if (down) {
      const uint32_t* below = row + w;
      if (below[cx] == 1) Push_Overflow(cx, cy + 1);
      if (eight_ && left && below[cx - 1] == 1) Push_Overflow(cx - 1, cy + 1);
      if (eight_ && right && below[cx + 1] == 1) Push_Overflow(cx + 1, cy + 1);
    }
  }
}

std::vector<ComponentBox> Component_Boxes(const LabelMap& map, uint32_t count) {
  constexpr int32_t kStart = std::numeric_limits<int32_t>::max();
  std::vector<ComponentBox> boxes(count, ComponentBox{kStart, kStart, 0, 0, 0, 0});
  for (int32_t y = 0; y < map.height; ++y) {
    const uint32_t* row = map.cells.data() + static_cast<size_t>(y) * map.width;
    for (int32_t x = 0; x < map.width; ++x) {
      const uint32_t label = row[x];
      // Testing for small labels first keeps the unsigned subtraction from wrapping.
      if (label < kFirstLabel || label - kFirstLabel >= count) continue;
      ComponentBox& b = boxes[label - kFirstLabel];
      if (x < b.x1) b.x1 = x;
      if (y < b.y1) b.y1 = y;
      if (x > b.x2) b.x2 = x;
      if (y > b.y2) b.y2 = y;
    }
  }
  for (ComponentBox& b : boxes) {
    b.width = b.x2 - b.x1 + 1;
    b.height = b.y2 - b.y1 + 1;
  }
  return boxes;
}

}  // namespace kvx
