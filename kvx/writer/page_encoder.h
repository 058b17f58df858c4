// The page encoder: turns the writer's page raster into the page's image
// objects and placements. Inked areas are found on a coarse grid of cells,
// connected groups of cells become regions, neighbouring regions of one kind
// merge, and each region becomes a two-colour object, a palette object or a
// picture. Trimmed output and the picture qualities take the page whole.
//
// Pixels are blue, green, red from the start of the encoding on, rows
// `row_bytes` apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kvx/format/page_objects.h"

namespace kvx {

struct BucketRange;

// Encodes the page raster of the writer state into objects of the current
// page, adding the shifts to every placement, and releases the raster. 1
// after a whole-page mode, 0 after segmentation.
int Encode_SpoolPage(int x_shift, int y_shift);

// Pixels per cell side at the document's resolution for a page of this size.
int CellSize(int resolution, int32_t width, int32_t rows);

constexpr int kMaxCountedColours = 20;
using ColourTable = std::array<Colour3, kMaxCountedColours>;

// Counts the colours of a picture (within 6), at most 20. Below 20 the
// table is sorted brightest first.
int Count_Colours(size_t row_bytes, int32_t width, int32_t rows, const uint8_t* pixels,
                  ColourTable& table);

// 1 when every pixel lies within 11 of one of at most two colours, with the
// pair (the first pixel's colour first).
int Test_Two_Colours(const uint8_t* pixels, int32_t width, int32_t rows, Colour3 pair[2],
                     size_t row_bytes);

// Layers of the middle colours of a region: one rectangle per connected
// area of each colour between the brightest and the darkest. Sorts the
// colours brightest first. 0 when the region cannot be layered.
int Find_Palette_Layers(size_t row_bytes, int32_t width, int32_t rows, const uint8_t* pixels,
                        Colour3* colours, int colour_count, std::vector<ObjectRegion>& layers);

// Region classes.
enum RegionClass : int { kClassPalette = 1, kClassTwoColour = 2 };

struct Region {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // page pixels, inclusive
  bool dropped = false;
  int cls = 0;  // 1 palette candidate, 2 two colours, 3 to 20 colours counted
  Colour3 a{};  // two colours: the brighter
  Colour3 b{};
};

// The regions of a page while they are ordered and merged.
struct RegionSet {
  std::vector<Region> regions;  // in label order
  std::vector<uint32_t> order;  // largest first
  // The region that took each region's cells over (itself while it stands).
  std::vector<uint32_t> owner;
  // Merges done, (kept, dropped), when a caller wants to follow them.
  std::vector<std::pair<uint32_t, uint32_t>>* log = nullptr;

  void Reset(std::vector<Region> r);
  // The standing region whose cells are those of region i.
  uint32_t Owner(uint32_t i) const;
};

// Whether two standing regions merge: both of picture kind, or both two
// colours alike, with boxes within 10 pixels of each other.
bool RegionsMayMerge(const Region& p, const Region& q);
// Merges region q into region p.
void MergeRegions(RegionSet& set, uint32_t p, uint32_t q);

// The pair scan over the size order. A merge changes only the region that
// grows, so the scan never starts over: it goes back only to earlier regions
// that now reach the grown one, and looks only at what the growth newly
// reaches, found through a grid of buckets. The merges and their order are
// those of a scan that starts from the beginning after every merge.
class RegionMergeScan {
 public:
  explicit RegionMergeScan(RegionSet& set);
  // Merges the next pair; false when no pair merges any more.
  bool Next();

 private:
  struct Rect {
    int32_t x1, y1, x2, y2;
  };
  Region& at(size_t pos) { return set_.regions[set_.order[pos]]; }
  BucketRange Buckets(const Rect& r) const;
  void Insert(uint32_t id, const Rect& box, const Rect* old_box);
  // Calls f(position) once for every region listed in the buckets over r.
  template <typename F>
  void Visit(const Rect& r, F&& f);
  void StartRow();
  // After the region at pos grew from old_box: the earliest earlier region
  // that now merges with it (none: -1), and, for the current row, the later
  // ones that newly do.
  int64_t Grew(size_t pos, const Rect& old_box, bool forward);

  RegionSet& set_;
  std::vector<uint32_t> pos_;  // position of each region in the order
  int32_t ox_ = 0, oy_ = 0, cols_ = 1, rows_ = 1, shift_ = 5;
  std::vector<std::vector<uint32_t>> buckets_;
  std::vector<uint32_t> seen_;
  uint32_t visit_ = 0;
  size_t row_ = 0;
  bool row_started_ = false;
  std::vector<size_t> heap_;  // positions after row_ that merge with it (min-heap)
  int64_t back_ = -1;         // position due to take the current row's region in
};

// Merges the first pair, in size order, that may merge. 1 when a pair
// merged.
int Merge_Region_Pair(RegionMergeScan& scan);

// Orders the regions by size, drops white-on-white ones and merges pairs
// until none merges.
void Order_And_Merge_Regions(RegionSet& set);

}  // namespace kvx
