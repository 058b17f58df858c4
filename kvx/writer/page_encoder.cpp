/*
 * Turns the raster of the current spool page into page objects: two-colour images, layered palette
 * images and JPEG pictures. Trimmed output encodes one box around the ink and the higher qualities
 * encode the page whole, while the remaining case segments it: inked cells are labelled into
 * components, each is classified by its colours, like neighbours are merged, and each surviving
 * region is cut out and encoded. The byte order of the raster must be turned exactly once, before
 * any colour is read. The label map, the region set and the table of owners tie the segmentation
 * steps together, so those steps depend on their order.
 */
#include "kvx/writer/page_encoder.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "kvx/util/jpeg.h"
#include "kvx/writer/components.h"
#include "kvx/writer/page_objects_build.h"
#include "kvx/writer/spool_state.h"

namespace kvx {
namespace {

constexpr Colour3 kWhite = {255, 255, 255};
constexpr int kTwoColourTolerance = 11;
constexpr int kInkBelow = 250;          // a cell is inked below this in any channel
constexpr int kTrimInkBelow = 251;      // trimmed output
constexpr int kWhiteFrom = 250;         // white on white
constexpr int kTouchDistance = 10;      // boxes this close merge
constexpr int kMaxPaletteColours = 16;  // fewer counted colours may be layered
constexpr size_t kMaxLayers = 1000;
// Compared with twice the pixel count of the scaled picture when Trimmed picks a resolution.
constexpr int64_t kTrimmedPictureLimit = 174080;

bool AnyChannelBelow(const Colour3& c, int limit) {
  return c[0] < limit || c[1] < limit || c[2] < limit;
}

bool AllChannelsFrom(const Colour3& c, int limit) {
  return !AnyChannelBelow(c, limit);
}

void SortBrightestFirst(Colour3* colours, int n) {
  std::stable_sort(colours, colours + n, [](const Colour3& x, const Colour3& y) {
    return ChannelSum(x) > ChannelSum(y);
  });
}

// A packed picture (rows of width x 3 bytes).
struct Picture {
  int32_t width = 0, rows = 0;
  std::vector<uint8_t> px;
  size_t row_bytes() const { return static_cast<size_t>(width) * 3; }
};

}  // namespace

// Below 300 the cell is 2 pixels whatever the size of the page. At 600 a raster of 4960 x 7016
// gets 4, and one 12000 wide gets 6. BuildCells and Segment branch on these three values, so a new
// size needs a case in both.
int CellSize(int resolution, int32_t width, int32_t rows) {
  if (resolution < 300) return 2;
  return width > 10000 || rows > 10000 ? 6 : 4;
}

// ---- Colours ---------------------------------------------------------------

int Count_Colours(size_t row_bytes, int32_t width, int32_t rows, const uint8_t* pixels,
                  ColourTable& table) {
  if (!pixels || width <= 0 || rows <= 0) return 0;
  // The first pixel seeds the table. An entry keeps the first pixel seen of its group, not an
  // average, so the result depends on the scan order.
  int n = 1;
  std::memcpy(table[0].data(), pixels, 3);
  int last = 0;  // the entry the previous pixel matched, tried first
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* px = pixels + static_cast<size_t>(y) * row_bytes;
    for (int32_t x = 0; x < width; ++x, px += 3) {
      if (ColoursClose(px, table[last].data(), kCloseColour)) continue;
      int k = 0;
      while (k < n && !ColoursClose(px, table[k].data(), kCloseColour)) ++k;
      if (k < n) {
        last = k;
        continue;
      }
      std::memcpy(table[n].data(), px, 3);
      last = n++;
      // At the cap the scan stops early and the table stays in order of discovery, not sorted by
      // brightness.
      if (n == kMaxCountedColours) return n;
    }
  }
  // Callers rely on this order: entry 0 serves as the ground and the last entry as the ink.
  SortBrightestFirst(table.data(), n);
  return n;
}

// Takes the first pixel as one colour and the first pixel not close to it as the other; a pixel
// close to neither ends the test with 0 and leaves pair unset. The pair comes back in order of
// appearance, not of brightness. A picture of one colour passes, with both entries equal.
int Test_Two_Colours(const uint8_t* pixels, int32_t width, int32_t rows, Colour3 pair[2],
                     size_t row_bytes) {
  if (!pixels || width <= 0 || rows <= 0) return 0;
  Colour3 a, b;
  std::memcpy(a.data(), pixels, 3);
  b = a;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* px = pixels + static_cast<size_t>(y) * row_bytes;
    for (int32_t x = 0; x < width; ++x, px += 3) {
      if (ColoursClose(px, a.data(), kTwoColourTolerance) ||
          ColoursClose(px, b.data(), kTwoColourTolerance))
        continue;
      // While b still equals a, no second colour has been found. Once they differ, this pixel
      // would be a third.
      if (b != a) return 0;
      std::memcpy(b.data(), px, 3);
    }
  }
  pair[0] = a;
  pair[1] = b;
  return 1;
}

// Makes one layer of each connected patch of each colour between the brightest and the darkest:
// with four colours, entries 1 and 2 are layered. The result is all or nothing, as any failure
// empties the list and returns 0, and the caller then has to encode the picture another way.
int Find_Palette_Layers(size_t row_bytes, int32_t width, int32_t rows, const uint8_t* pixels,
                        Colour3* colours, int colour_count, std::vector<ObjectRegion>& layers) {
  layers.clear();
  if (!pixels || width < 3 || rows < 3) return 0;
  SortBrightestFirst(colours, colour_count);
  if (colour_count < 3) return 0;
  LabelMap map;
  // The brightest and the darkest entry get no layers, which is why fewer than three colours give
  // none.
  for (int c = 1; c <= colour_count - 2; ++c) {
    const uint8_t* colour = colours[c].data();
    map.Reset(width, rows);
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* px = pixels + static_cast<size_t>(y) * row_bytes;
      uint32_t* cells = map.cells.data() + static_cast<size_t>(y) * width;
      for (int32_t x = 0; x < width; ++x, px += 3)
        cells[x] = ColoursClose(px, colour, kCloseColour);
    }
    const uint32_t count = Label_Components(map, false);
    for (const ComponentBox& box : Component_Boxes(map, count)) {
      // Too many patches abandon the attempt, so a caller never sees a partial list.
      if (layers.size() == kMaxLayers) {
        layers.clear();
        return 0;
      }
      layers.push_back({static_cast<uint16_t>(c), static_cast<uint16_t>(box.x1),
                        static_cast<uint16_t>(box.y1), static_cast<uint16_t>(box.x2),
                        static_cast<uint16_t>(box.y2)});
      // Inside the layer's rectangle nothing brighter than its colour may
      // show: it would be painted over.
      for (int32_t y = box.y1 + 1; y < box.y2; ++y) {
        const uint8_t* px = pixels + static_cast<size_t>(y) * row_bytes + (box.x1 + 1) * 3ull;
        for (int32_t x = box.x1 + 1; x < box.x2; ++x, px += 3) {
          if (ColoursClose(px, colour, kCloseColour)) continue;
          // Entries before c are the brighter ones. With white, yellow, red and black, black
          // inside a yellow patch is accepted, while white inside it rejects the whole picture.
          // The outermost pixels of the box are not tested.
          for (int k = 0; k < c; ++k)
            if (ColoursClose(px, colours[k].data(), kCloseColour)) {
              layers.clear();
              return 0;
            }
        }
      }
    }
  }
  return static_cast<int>(layers.size());
}

// ---- Ordering and merging --------------------------------------------------

void RegionSet::Reset(std::vector<Region> r) {
  // Each region starts as its own owner, and the order stays empty until Order_And_Merge_Regions
  // fills it.
  regions = std::move(r);
  order.clear();
  owner.resize(regions.size());
  for (uint32_t i = 0; i < owner.size(); ++i) owner[i] = i;
}

// Follows the chain of merges to the region that still stands. If 2 went into 1 and 1 later into
// 0, the owner of 2 is 0.
uint32_t RegionSet::Owner(uint32_t i) const {
  while (owner[i] != i) i = owner[i];
  return i;
}

namespace {

// A light two-colour region counts as a two-colour kind; a two-colour region
// on a coloured ground as a picture kind.
int EffectiveClass(const Region& r) {
  return r.cls < 3 && AnyChannelBelow(r.a, kWhiteFrom) ? 3 : r.cls;
}

bool ColoursAlike(const Colour3& x, const Colour3& y) {
  return ColoursClose(x.data(), y.data(), kCloseColour);
}

// Two picture kinds always match, whatever their colours. Two-colour kinds match only if both the
// ground and the ink are close, because the merged region is drawn with a single pair.
bool RegionsAlike(const Region& p, const Region& q) {
  const int ep = EffectiveClass(p), eq = EffectiveClass(q);
  return (ep > 2 && eq > 2) ||
         (ep == 2 && eq == 2 && ColoursAlike(p.a, q.a) && ColoursAlike(p.b, q.b));
}

template <typename A, typename B>
bool BoxesTouch(const A& p, const B& q) {
  // Both axes must be within reach. A box ending at x = 100 touches one starting at 110 but not
  // one starting at 111.
  return p.x1 <= q.x2 + kTouchDistance && p.x2 >= q.x1 - kTouchDistance &&
         p.y1 <= q.y2 + kTouchDistance && p.y2 >= q.y1 - kTouchDistance;
}

}  // namespace

bool RegionsMayMerge(const Region& p, const Region& q) {
  return RegionsAlike(p, q) && BoxesTouch(p, q);
}

// p takes q in: its box becomes the union and its class the higher of the two, while its own
// colours stay. For a pair that RegionsMayMerge accepts, this leaves p like the same regions as
// before, so only the growth of its box can bring new partners. Grew depends on that.
void MergeRegions(RegionSet& set, uint32_t p, uint32_t q) {
  Region& a = set.regions[p];
  Region& b = set.regions[q];
  a.x1 = std::min(a.x1, b.x1);
  a.y1 = std::min(a.y1, b.y1);
  a.x2 = std::max(a.x2, b.x2);
  a.y2 = std::max(a.y2, b.y2);
  a.cls = std::max(a.cls, b.cls);
  b.dropped = true;
  set.owner[q] = p;
  if (set.log) set.log->emplace_back(p, q);
}

// Needs the final order and the dropped marks in place, since it inverts the order into positions
// and files only live regions in the grid.
RegionMergeScan::RegionMergeScan(RegionSet& set) : set_(set) {
  pos_.resize(set.regions.size());
  for (size_t p = 0; p < set.order.size(); ++p) pos_[set.order[p]] = static_cast<uint32_t>(p);
  seen_.assign(set.regions.size(), 0);
  if (set.regions.empty()) return;
  int32_t x1 = set.regions[0].x1, y1 = set.regions[0].y1, x2 = x1, y2 = y1;
  for (const Region& r : set.regions) {
    x1 = std::min(x1, r.x1);
    y1 = std::min(y1, r.y1);
    x2 = std::max(x2, r.x2);
    y2 = std::max(y2, r.y2);
  }
  ox_ = x1;
  oy_ = y1;
  // Buckets double in size until the grid has at most 2^20 of them. For an extent of 5000 x 7000,
  // buckets of 4 would give 1250 x 1750 = 2,187,500, so it takes buckets of 8, giving 625 x 875 =
  // 546,875.
  const int64_t w = int64_t{x2} - x1 + 1, h = int64_t{y2} - y1 + 1;
  while ((((w - 1) >> shift_) + 1) * (((h - 1) >> shift_) + 1) > (1 << 20)) ++shift_;
  cols_ = static_cast<int32_t>(((w - 1) >> shift_) + 1);
  rows_ = static_cast<int32_t>(((h - 1) >> shift_) + 1);
  buckets_.resize(static_cast<size_t>(cols_) * rows_);
  for (uint32_t id = 0; id < set.regions.size(); ++id) {
    const Region& r = set.regions[id];
    if (!r.dropped) Insert(id, {r.x1, r.y1, r.x2, r.y2}, nullptr);
  }
}

// Buckets of the scan's grid over a rectangle.
struct BucketRange {
  // Both ends are inclusive, so a range whose first column exceeds its last is empty and contains
  // nothing.
  int32_t c1, r1, c2, r2;
  bool contains(int32_t c, int32_t r) const { return c >= c1 && c <= c2 && r >= r1 && r <= r2; }
};

namespace {

// The clamp is needed because a search rectangle reaches past the regions by the touch distance.
// With a shift of 3, a value 10 before the origin gives bucket -2, which becomes 0.
int32_t BucketOf(int32_t v, int32_t origin, int shift, int32_t count) {
  return std::clamp<int32_t>(static_cast<int32_t>((int64_t{v} - origin) >> shift), 0, count - 1);
}

}  // namespace

BucketRange RegionMergeScan::Buckets(const Rect& r) const {
  return {BucketOf(r.x1, ox_, shift_, cols_), BucketOf(r.y1, oy_, shift_, rows_),
          BucketOf(r.x2, ox_, shift_, cols_), BucketOf(r.y2, oy_, shift_, rows_)};
}

// Files the region in the buckets its box covers, leaving out those of the old box, which already
// hold it. Boxes only grow, so nothing has to be taken out; regions merged away stay filed and
// Visit passes over them.
void RegionMergeScan::Insert(uint32_t id, const Rect& box, const Rect* old_box) {
  const BucketRange now = Buckets(box);
  BucketRange before{1, 1, 0, 0};
  if (old_box) before = Buckets(*old_box);
  for (int32_t r = now.r1; r <= now.r2; ++r)
    for (int32_t c = now.c1; c <= now.c2; ++c)
      if (!before.contains(c, r)) buckets_[static_cast<size_t>(r) * cols_ + c].push_back(id);
}

// Hands f the position in the order, not the id, of each live region filed under the rectangle.
// Sharing a bucket does not mean touching, so f must test the boxes itself. The stamp in seen_
// reports a region once per visit number, even over several calls, so callers start with
// NextVisit.
template <typename F>
void RegionMergeScan::Visit(const Rect& rect, F&& f) {
  if (rect.x1 > rect.x2 || rect.y1 > rect.y2) return;
  const BucketRange range = Buckets(rect);
  for (int32_t r = range.r1; r <= range.r2; ++r)
    for (int32_t c = range.c1; c <= range.c2; ++c)
      for (uint32_t id : buckets_[static_cast<size_t>(r) * cols_ + c]) {
        if (seen_[id] == visit_) continue;
        seen_[id] = visit_;
        if (!set_.regions[id].dropped) f(static_cast<size_t>(pos_[id]));
      }
}

namespace {

void NextVisit(uint32_t& visit, std::vector<uint32_t>& seen) {
  // When the counter wraps, old stamps could match new visit numbers, so they are cleared. 0 is
  // kept for regions not yet seen.
  if (++visit == 0) {
    std::fill(seen.begin(), seen.end(), 0);
    visit = 1;
  }
}

}  // namespace

// Collects the later regions the current row can take in. The heap gives the lowest position
// first, which is the region that had the largest area when the order was made.
void RegionMergeScan::StartRow() {
  heap_.clear();
  const Region& p = at(row_);
  NextVisit(visit_, seen_);
  const int d = kTouchDistance;
  Visit({p.x1 - d, p.y1 - d, p.x2 + d, p.y2 + d}, [&](size_t q) {
    if (q > row_ && RegionsMayMerge(p, at(q))) heap_.push_back(q);
  });
  std::make_heap(heap_.begin(), heap_.end(), std::greater<>());
}

// Files the region at pos under its grown box and looks for partners the old box did not reach.
// Returns the lowest earlier position among them, or -1; later ones join the heap if forward is
// set. The backward step leaves it unset because its row starts afresh and rebuilds the heap.
int64_t RegionMergeScan::Grew(size_t pos, const Rect& old_box, bool forward) {
  const Region& p = at(pos);
  const Rect box{p.x1, p.y1, p.x2, p.y2};
  Insert(set_.order[pos], box, &old_box);
  const int d = kTouchDistance;
  const Rect now{box.x1 - d, box.y1 - d, box.x2 + d, box.y2 + d};
  const Rect was{old_box.x1 - d, old_box.y1 - d, old_box.x2 + d, old_box.y2 + d};
  // What the growth newly reaches: up to four strips around the old reach.
  const Rect strips[4] = {
      {now.x1, now.y1, now.x2, was.y1 - 1},
      {now.x1, was.y2 + 1, now.x2, now.y2},
      {now.x1, was.y1, was.x1 - 1, was.y2},
      {was.x2 + 1, was.y1, now.x2, was.y2},
  };
  int64_t back = -1;
  NextVisit(visit_, seen_);
  for (const Rect& strip : strips)
    Visit(strip, [&](size_t q) {
      if (q == pos) return;
      const Region& r = at(q);
      // Buckets are coarser than strips, so a region that the old box already touched can turn up
      // here. It is left out, as it would otherwise be queued twice.
      if (!RegionsAlike(p, r) || !BoxesTouch(p, r) || BoxesTouch(old_box, r)) return;
      if (q < pos) {
        if (back < 0 || static_cast<int64_t>(q) < back) back = static_cast<int64_t>(q);
      } else if (forward) {
        heap_.push_back(q);
        std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
      }
    });
  return back;
}

// Makes one merge per call and returns false when none is left. Between calls, rows before row_
// have no partner left, except that back_ names the first one that gained a partner through the
// last growth. That is why back_ is dealt with before the current row goes on.
bool RegionMergeScan::Next() {
  const size_t n = set_.order.size();
  for (;;) {
    if (back_ >= 0) {
      // The earlier region takes the current one in and grows in its turn.
      const size_t k = static_cast<size_t>(back_);
      const Region& r = at(k);
      const Rect old{r.x1, r.y1, r.x2, r.y2};
      MergeRegions(set_, set_.order[k], set_.order[row_]);
      back_ = Grew(k, old, false);
      // The current row no longer stands, so the scan resumes at the region that took it in, with
      // a new heap.
      row_ = k;
      row_started_ = false;
      return true;
    }
    if (row_ >= n) return false;
    if (!row_started_) {
      if (at(row_).dropped) {
        ++row_;
        continue;
      }
      StartRow();
      row_started_ = true;
    }
    while (!heap_.empty() && at(heap_.front()).dropped) {
      std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
      heap_.pop_back();
    }
    if (heap_.empty()) {
      ++row_;
      row_started_ = false;
      continue;
    }
    std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
    const size_t q = heap_.back();
    heap_.pop_back();
    const Region& p = at(row_);
    const Rect old{p.x1, p.y1, p.x2, p.y2};
    MergeRegions(set_, set_.order[row_], set_.order[q]);
    // The grown row may now touch an earlier region. If so, the next call merges the row into that
    // one and leaves the rest of this heap unused.
    back_ = Grew(row_, old, true);
    return true;
  }
}

int Merge_Region_Pair(RegionMergeScan& scan) {
  return scan.Next() ? 1 : 0;
}

// Sorts by area, largest first, so that the larger region of a pair takes in the smaller. The
// order is fixed here and does not change as boxes grow.
void Order_And_Merge_Regions(RegionSet& set) {
  const size_t n = set.regions.size();
  set.order.resize(n);
  for (uint32_t i = 0; i < n; ++i) set.order[i] = i;
  auto area = [&](uint32_t i) {
    const Region& r = set.regions[i];
    return static_cast<int64_t>(r.x2 - r.x1) * (r.y2 - r.y1);
  };
  std::stable_sort(set.order.begin(), set.order.end(),
                   [&](uint32_t x, uint32_t y) { return area(x) > area(y); });
  // A region that is white on white shows nothing. It must be dropped before the scan is built, or
  // it would be filed and could stretch another region's box.
  for (Region& r : set.regions)
    if (r.cls == kClassTwoColour && AllChannelsFrom(r.a, kWhiteFrom) &&
        AllChannelsFrom(r.b, kWhiteFrom))
      r.dropped = true;
  RegionMergeScan scan(set);
  while (Merge_Region_Pair(scan)) {
  }
}

// ---- The page --------------------------------------------------------------

namespace {

// Swaps the first and third byte of the row's pixels, and lowers darkest[c]
// to the smallest byte of the c-th cell of `cell` pixels for the first
// `cells` cells.
void SwapRedBlueCells(uint8_t* px, int32_t width, int32_t cell, int32_t cells, uint8_t* darkest) {
  int32_t x = 0;
  for (int32_t c = 0; c < cells; ++c) {
    uint8_t m = darkest[c];
    for (int32_t k = 0; k < cell; ++k, ++x, px += 3) {
      m = std::min({m, px[0], px[1], px[2]});
      std::swap(px[0], px[2]);
    }
    darkest[c] = m;
  }
  // Pixels beyond the measured cells are swapped too. With no cells, darkest is not touched and
  // may be null.
  for (; x < width; ++x, px += 3) std::swap(px[0], px[2]);
}

// Encodes one page and lives only for that call. Trimmed and WholePage expect the raster already
// turned to blue, green, red, while Segment turns it itself through BuildCells.
class PageEncoding {
 public:
  PageEncoding(SpoolWriterState& s, int x_shift, int y_shift)
      : s_(s), r_(s.raster), page_(s.page_counter), xs_(x_shift), ys_(y_shift) {}

  void Trimmed();
  void WholePage();
  void Segment();

 private:
  void BuildCells();
  void Cut(uint32_t region, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Picture& out) const;
  void Classify(uint32_t index, Region& region);
  void EncodeRegion(uint32_t index, Region region);
  // The mask takes the pixels counted as the pair's ink at the tolerance
  // the pair was found with.
  void TwoColour(const Region& box, const Picture& cut, const Colour3 pair[2], int tolerance);
  // JPEG data of the pixels scaled to dpi, at the preset quality; empty when
  // the encoding fails.
  std::vector<uint8_t> Jpeg(const uint8_t* px, int32_t width, int32_t rows, size_t row_bytes,
                            int dpi) const;
  std::vector<uint8_t> Jpeg(const Picture& pic, int dpi) const {
    return Jpeg(pic.px.data(), pic.width, pic.rows, pic.row_bytes(), dpi);
  }

  SpoolWriterState& s_;
  const PageRaster& r_;
  const int page_;
  const int xs_, ys_;
  int cell_ = 2;
  LabelMap cells_;
  RegionSet set_;
  std::vector<uint32_t> root_;  // standing owner of each region's cells
};

std::vector<uint8_t> PageEncoding::Jpeg(const uint8_t* px, int32_t width, int32_t rows,
                                        size_t row_bytes, int dpi) const {
  std::vector<uint8_t> jpeg;
  bool ok;
  if (dpi != s_.resolution) {
    Picture scaled;
    scaled.px = Resample_Page_Lanczos(dpi, s_.resolution, px, width, rows, row_bytes, scaled.width,
                                      scaled.rows);
    ok = !scaled.px.empty() && EncodeJpegMemory(scaled.px.data(), scaled.width, scaled.rows,
                                                scaled.row_bytes(), s_.presets.jpeg_quality, jpeg);
  } else {
    ok = EncodeJpegMemory(px, width, rows, row_bytes, s_.presets.jpeg_quality, jpeg);
  }
  // Discards anything a failed encoding may have written, because callers take empty data as the
  // sign to add no object.
  if (!ok) jpeg.clear();
  return jpeg;
}

void PageEncoding::Trimmed() {
  int32_t left = r_.width, top = r_.rows, right = -1, bottom = -1;
  for (int32_t y = 0; y < r_.rows; ++y) {
    const uint8_t* px = r_.row(y);
    for (int32_t x = 0; x < r_.width; ++x, px += 3) {
      // The test is per channel: (251, 251, 251) is paper, while (255, 255, 250) is ink.
      if (px[0] >= kTrimInkBelow && px[1] >= kTrimInkBelow && px[2] >= kTrimInkBelow) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = y;
    }
  }
  auto set_page_dpi = [&](int dpi) {
    // The resolution is stored in one byte, hence the clamp to 255.
    if (s_.page_in_range(page_) && static_cast<size_t>(page_) < s_.page_picture_dpi.size())
      s_.page_picture_dpi[page_] = static_cast<uint8_t>(std::clamp(dpi, 0, 255));
  };
  // A blank page adds no object but still records a resolution.
  if (right < 0) {
    set_page_dpi(s_.presets.picture_dpi);
    return;
  }
  Picture box;
  box.width = right - left + 1;
  box.rows = bottom - top + 1;
  box.px.resize(box.row_bytes() * box.rows);
  for (int32_t y = 0; y < box.rows; ++y)
    std::memcpy(box.px.data() + y * box.row_bytes(), r_.row(top + y) + left * 3ull,
                box.row_bytes());
  ColourTable colours;
  const int n = Count_Colours(box.row_bytes(), box.width, box.rows, box.px.data(), colours);
  if (n > 2) {
    const int64_t w = box.width, h = box.rows, res = s_.resolution;
    int dpi = 72;
    if (2 * w * h >= kTrimmedPictureLimit) {
      dpi = s_.presets.picture_dpi;
      // Takes the highest resolution from 72 down to 30 whose scaled picture stays under the
      // limit. A box of 3000 x 3000 at 600 scales to 300 x 300 at 60, or 180,000, which is too
      // much; at 59 it is 295 x 295, or 174,050, which fits. If none fits, the preset stays; a box
      // already under the limit unscaled uses 72.
      for (int r = 72; r >= 30; --r)
        if (2 * (w * r / res) * (h * r / res) < kTrimmedPictureLimit) {
          dpi = r;
          break;
        }
    }
    set_page_dpi(dpi);
    const std::vector<uint8_t> jpeg = Jpeg(box, dpi);
    if (!jpeg.empty()) Add_Photo_Object(jpeg, left, top, right, bottom, page_, 0, 0);
    return;
  }
  set_page_dpi(s_.presets.picture_dpi);
  // A single colour is taken as ink on a white ground.
  const Colour3 pair[2] = {n == 2 ? colours[0] : kWhite, n == 2 ? colours[1] : colours[0]};
  Add_Two_Colour_Object(left, top, right, bottom, page_, box.px.data(), pair, box.row_bytes(), 0, 0,
                        kObjectTwoColour);
}

void PageEncoding::WholePage() {
  ColourTable colours;
  // The same choice as for trimmed output, but over the full raster, at the preset resolution and
  // with the page shifts applied.
  const int n = Count_Colours(r_.row_bytes, r_.width, r_.rows, r_.pixels.data(), colours);
  if (n > 2) {
    const std::vector<uint8_t> jpeg =
        Jpeg(r_.pixels.data(), r_.width, r_.rows, r_.row_bytes, s_.presets.picture_dpi);
    if (!jpeg.empty()) Add_Photo_Object(jpeg, 0, 0, r_.width - 1, r_.rows - 1, page_, xs_, ys_);
    return;
  }
  const Colour3 pair[2] = {n == 2 ? colours[0] : kWhite, n == 2 ? colours[1] : colours[0]};
  Add_Two_Colour_Object(0, 0, r_.width - 1, r_.rows - 1, page_, r_.pixels.data(), pair,
                        r_.row_bytes, xs_, ys_, kObjectTwoColour);
}

// Marks a cell 1 if any byte in it is dark enough, and turns the whole raster on the way.
// Label_Components later replaces the marks with labels.
void PageEncoding::BuildCells() {
  const int s = cell_;
  int32_t gw, gh, margin;
  if (s == 2) {
    gw = (r_.width - 1) / 2, gh = (r_.rows - 1) / 2, margin = 2;
  } else if (s == 4) {
    gw = (r_.width - 3) / 4, gh = (r_.rows - 3) / 4, margin = 4;
  } else {
    gw = r_.width / 6, gh = r_.rows / 6, margin = 6;
  }
  cells_.Reset(gw, gh);
  // The last cells of each side stay white.
  const int32_t cols = std::max(gw - margin, 0), rows = cols > 0 ? std::max(gh - margin, 0) : 0;
  // The raster turns blue, green, red in the same pass: the darkest byte of
  // a cell does not depend on the order of the bytes.
  PageRaster& raster = s_.raster;
  std::vector<uint8_t> darkest(cols);
  for (int32_t cy = 0; cy < rows; ++cy) {
    // The darkest values only go down while the rows of a cell are read, so each row of cells
    // starts again from white.
    std::fill(darkest.begin(), darkest.end(), 255);
    for (int32_t y = cy * s; y < cy * s + s; ++y)
      SwapRedBlueCells(raster.row(y), raster.width, s, cols, darkest.data());
    for (int32_t cx = 0; cx < cols; ++cx)
      if (darkest[cx] < kInkBelow) cells_.at(cx, cy) = 1;
  }
  // Rows below the measured cells still need their bytes swapped, or the raster would be left in
  // two different orders.
  for (int32_t y = rows * s; y < raster.rows; ++y)
    SwapRedBlueCells(raster.row(y), raster.width, s, 0, nullptr);
}

// Copies only the pixels whose cell belongs to the region and leaves the others white, so a
// neighbour whose box overlaps this one does not show up in the cut.
void PageEncoding::Cut(uint32_t region, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       Picture& out) const {
  out.width = x2 - x1 + 1;
  out.rows = y2 - y1 + 1;
  out.px.assign(out.row_bytes() * out.rows, 0xFF);
  for (int32_t y = y1; y <= y2; ++y) {
    const int32_t cy = y / cell_;
    if (cy >= cells_.height) continue;
    const uint8_t* src = r_.row(y);
    uint8_t* dst = out.px.data() + static_cast<size_t>(y - y1) * out.row_bytes();
    // A run of pixels per cell.
    for (int32_t x = x1; x <= x2;) {
      const int32_t cx = x / cell_;
      if (cx >= cells_.width) break;
      // The run ends at the cell's edge or at x2. With cells of 4 and x1 = 6, the first run is
      // pixels 6 and 7 and the next starts at 8.
      const int32_t end = std::min(x2, cx * cell_ + cell_ - 1);
      const uint32_t l = cells_.at(cx, cy);
      // Labels count up from kFirstLabel, so the difference is the component's index. Lower values
      // are cells without a component.
      if (l >= kFirstLabel && root_[l - kFirstLabel] == region)
        std::memcpy(dst + static_cast<size_t>(x - x1) * 3, src + static_cast<size_t>(x) * 3,
                    static_cast<size_t>(end - x + 1) * 3);
      x = end + 1;
    }
  }
}

// Works on the component alone, before any merging. The pair it stores is what RegionsAlike
// compares later, with the brighter colour as the ground.
void PageEncoding::Classify(uint32_t index, Region& region) {
  Picture cut;
  Cut(index, region.x1, region.y1, region.x2, region.y2, cut);
  ColourTable colours;
  const int n = Count_Colours(cut.row_bytes(), cut.width, cut.rows, cut.px.data(), colours);
  if (n == 2) {
    region.cls = kClassTwoColour;
    region.a = colours[0];
    region.b = colours[1];
  } else if (n < 2) {
    region.cls = kClassTwoColour;
    region.a = kWhite;
    region.b = colours[0];
  } else if (n < kMaxPaletteColours) {
    std::vector<ObjectRegion> layers;
    region.cls = Find_Palette_Layers(cut.row_bytes(), cut.width, cut.rows, cut.px.data(),
                                     colours.data(), n, layers) > 0
                     ? kClassPalette
                     : n;
  } else {
    // The colour count itself serves as the class. It is above 2 here, so the region ranks among
    // the picture kinds when regions are compared.
    region.cls = n;
  }
}

// The alternative object type is considered only for spreadsheets, and then depends on what
// Detect_AreaList finds in the cut.
void PageEncoding::TwoColour(const Region& box, const Picture& cut, const Colour3 pair[2],
                             int tolerance) {
  uint8_t type = kObjectTwoColour;
  if (s_.source_kind == kSourceSpreadsheet &&
      Detect_AreaList(cut.row_bytes(), cut.width, cut.rows, cut.px.data(), pair[1], box.x1, box.y1))
    type = kObjectTwoColourAlt;
  Add_Two_Colour_Object(box.x1, box.y1, box.x2, box.y2, page_, cut.px.data(), pair, cut.row_bytes(),
                        xs_, ys_, type, tolerance);
}

// Tries the forms in turn: two colours, palette layers, then JPEG. It takes the region by value,
// so changes to the box do not reach the set.
void PageEncoding::EncodeRegion(uint32_t index, Region region) {
  s_.picture_box.Widen(region.x1, region.y1, region.x2, region.y2);
  if (region.y1 == region.y2) {
    if (region.y1 > 0) --region.y1;
    if (region.y2 < r_.rows - 1) ++region.y2;
  }
  Picture cut;
  Cut(index, region.x1, region.y1, region.x2, region.y2, cut);
  const size_t rb = cut.row_bytes();
  ColourTable colours;
  Colour3 pair[2];
  if (region.cls == kClassTwoColour) {
    // Colours are counted again because the cut now also holds the components merged into this
    // region. With more than two, the brightest and the darkest form the pair.
    const int n = Count_Colours(rb, cut.width, cut.rows, cut.px.data(), colours);
    pair[0] = n < 2 ? kWhite : colours[0];
    pair[1] = n < 2 ? colours[0] : colours[n - 1];
    TwoColour(region, cut, pair, kCloseColour);
    return;
  }
  // A region that counted as more than two colours may still pass as two at this other tolerance,
  // which must then be handed on so that the mask selects the same pixels.
  if (Test_Two_Colours(cut.px.data(), cut.width, cut.rows, pair, rb)) {
    TwoColour(region, cut, pair, kTwoColourTolerance);
    return;
  }
  // Regions of other classes get a number above the palette limit, which sends them straight to
  // JPEG.
  const int m = region.cls == kClassPalette
                    ? Count_Colours(rb, cut.width, cut.rows, cut.px.data(), colours)
                    : 50;
  if (m < kMaxPaletteColours) {
    std::vector<ObjectRegion> layers;
    const int found =
        Find_Palette_Layers(rb, cut.width, cut.rows, cut.px.data(), colours.data(), m, layers);
    if (s_.source_kind == kSourceSpreadsheet)
      Detect_AreaList(rb, cut.width, cut.rows, cut.px.data(), colours[m - 1], region.x1, region.y1);
    // Merging may have spoiled the layering found by Classify. With no layers the region falls
    // through to JPEG.
    if (found > 0) {
      Add_Palette_Object(region.x1, region.y1, region.x2, region.y2, page_, cut.px.data(),
                         colours.data(), rb, m, layers.data(), found, xs_, ys_);
      return;
    }
  }
  const std::vector<uint8_t> jpeg = Jpeg(cut, s_.presets.picture_dpi);
  if (!jpeg.empty())
    Add_Photo_Object(jpeg, region.x1, region.y1, region.x2, region.y2, page_, xs_, ys_);
}

void PageEncoding::Segment() {
  cell_ = CellSize(s_.resolution, r_.width, r_.rows);
  BuildCells();
  const uint32_t count = Label_Components(cells_, true);
  const int s = cell_;
  // Makes the right and bottom edges inclusive in pixels: with cells of 4, a box ending at cell 10
  // ends at pixel 43.
  const int e = s == 2 ? 1 : s == 4 ? 3 : 7;
  std::vector<Region> regions;
  regions.reserve(count);
  // Regions are kept in the order of the component boxes, because Cut finds a region's index by
  // subtracting kFirstLabel from a label.
  for (const ComponentBox& b : Component_Boxes(cells_, count)) {
    Region r;
    r.x1 = s * b.x1;
    r.y1 = s * b.y1;
    r.x2 = s * b.x2 + e;
    r.y2 = s * b.y2 + e;
    regions.push_back(r);
  }
  set_.Reset(std::move(regions));
  // At this point each component owns itself, so Classify cuts it out without its neighbours.
  root_ = set_.owner;
  for (uint32_t i = 0; i < count; ++i) Classify(i, set_.regions[i]);
  Order_And_Merge_Regions(set_);
  // After merging, each component points to the region that finally took it in, so a cut gathers
  // all its merged parts. This must come before any region is encoded.
  for (uint32_t i = 0; i < count; ++i) root_[i] = set_.Owner(i);
  for (uint32_t i = 0; i < count; ++i)
    if (!set_.regions[i].dropped) EncodeRegion(i, set_.regions[i]);
}

}  // namespace

// Returns 1 when the page was encoded as one trimmed or whole picture, and 0 when it was segmented
// or there was nothing to encode. The raster is released on each path, so a page can be encoded
// only once.
int Encode_SpoolPage(int x_shift, int y_shift) {
  SpoolWriterState& s = SpoolWriter();
  PageRaster& raster = s.raster;
  // The size is recorded even for a page that is then turned away.
  s.page_pixel_width = raster.width;
  s.page_pixel_rows = raster.rows;
  if (raster.empty() || raster.width <= 0 || raster.rows <= 0 || !s.page_in_range(s.page_counter)) {
    raster.Release();
    return 0;
  }
  // Blue, green, red from here on; the segmentation turns the raster as it
  // makes its cell map.
  auto swap_all = [&] {
    for (int32_t y = 0; y < raster.rows; ++y)
      SwapRedBlueCells(raster.row(y), raster.width, 1, 0, nullptr);
  };
  int result = 0;
  PageEncoding page(s, x_shift, y_shift);
  // Trimmed output takes precedence over the quality setting.
  if (s.output_type == kOutputTrimmed) {
    swap_all();
    page.Trimmed();
    result = 1;
  } else if (s.quality >= kPictureQualityFirst) {
    swap_all();
    page.WholePage();
    result = 1;
  } else {
    page.Segment();
  }
  raster.Release();
  return result;
}

}  // namespace kvx
