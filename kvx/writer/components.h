// Connected-component labelling of a map of cells, shared by the page
// encoder (cells of the page grid, pixels of a region) and the area-list
// detection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kvx {

// Cells: 0 empty, 1 set and not yet labelled, 2 and above the label of
// component (label - 2). Labels are 32-bit, so no page runs out of them.
struct LabelMap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> cells;  // row by row

  void Reset(int32_t w, int32_t h) {
    width = w > 0 ? w : 0;
    height = h > 0 ? h : 0;
    cells.assign(static_cast<size_t>(width) * height, 0);
  }
  uint32_t& at(int32_t x, int32_t y) { return cells[static_cast<size_t>(y) * width + x]; }
  uint32_t at(int32_t x, int32_t y) const { return cells[static_cast<size_t>(y) * width + x]; }
};

constexpr uint32_t kFirstLabel = 2;
constexpr uint32_t kNoLabelLimit = std::numeric_limits<uint32_t>::max();

// Box of one component, in cells, inclusive.
struct ComponentBox {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int32_t width = 0, height = 0;
};

// Labels the components of a map. Components are numbered in the order in
// which a scan column by column (x outer, y inner) meets their first cell.
class ComponentLabeller {
 public:
  ComponentLabeller(LabelMap& map, bool eight_connected);

  // Labels every group of connected set cells; stops when the label in use
  // reaches the limit. Returns the number of components.
  uint32_t Label_Components(uint32_t limit = kNoLabelLimit);

  // Gives the component holding (x, y) the current label.
  void Fill_Component(int32_t x, int32_t y);
  // Labels a set cell and queues it for its neighbours.
  void Push_Overflow(int32_t x, int32_t y);

 private:
  LabelMap& map_;
  bool eight_;
  uint32_t label_ = kFirstLabel;
  std::vector<std::pair<int32_t, int32_t>> overflow_;
};

inline uint32_t Label_Components(LabelMap& map, bool eight_connected,
                                 uint32_t limit = kNoLabelLimit) {
  return ComponentLabeller(map, eight_connected).Label_Components(limit);
}

// Boxes of components 0 to count - 1 of a labelled map.
std::vector<ComponentBox> Component_Boxes(const LabelMap& map, uint32_t count);

}  // namespace kvx
