/*
 * Stores finished regions as image objects in the shared writer state. The three Add functions
 * check the box, fill an ImageObject (the two mask kinds through BuildMask) and hand it to
 * AddObject, which appends object and placement together and updates the page index. That index
 * describes consecutive runs of placements, so pages have to be filled in ascending order.
 * Detect_AreaList adds no object; it records the boxes it finds between separator lines.
 * Merge_Duplicate_Objects renumbers the objects of the whole document, so an object index taken
 * before it may be stale afterwards.
 */
#include "kvx/writer/page_objects_build.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "kvx/util/jbig.h"
#include "kvx/util/lanczos.h"
#include "kvx/writer/components.h"
#include "kvx/writer/spool_state.h"

namespace kvx {
namespace {

constexpr int32_t kMaxObjectSide = 0xFFFF;

// Both corners belong to the box, so x1 = x2 = 10 gives a width of 1. The upper limit is what the
// 16-bit sides of an object can hold. w and h are written even when the result is false.
bool BoxSize(int x1, int y1, int x2, int y2, int32_t& w, int32_t& h) {
  w = x2 - x1 + 1;
  h = y2 - y1 + 1;
  return x1 >= 0 && y1 >= 0 && w > 0 && h > 0 && w <= kMaxObjectSide && h <= kMaxObjectSide;
}

// Keeps the low 16 bits. BoxSize looks at the box before any shift, so the shifted position has to
// lie within 0 to 65535 to be stored as given.
uint16_t Coord(int v) {
  return static_cast<uint16_t>(v);
}

// Appends the object and its placement and keeps the per-page index of
// first placements.
bool AddObject(ImageObject&& object, int page, int x, int y, int x0, int y0) {
  SpoolWriterState& s = SpoolWriter();
  // Both checks come before the first push, so a refused page leaves objects and placements
  // unchanged.
  if (!s.page_in_range(page) || s.placement_index.size() < s.page_count + 1u) return false;
  const bool first = s.objects.empty();
  const uint32_t index = static_cast<uint32_t>(s.objects.size());
  s.objects.push_back(std::move(object));
  s.placements.push_back({index, index, Coord(x), Coord(y), Coord(x0), Coord(y0)});
  if (first) s.placement_index[page] = 0;
  const uint32_t count = static_cast<uint32_t>(s.placements.size());
  // The placements of page p run from placement_index[p] up to, not including, placement_index[p +
  // 1]. Two placements on page 0 set the entries from 1 on to 2; a third on page 1 raises those
  // from 2 on to 3 and leaves entry 1 alone.
  for (size_t p = page + 1; p < s.placement_index.size(); ++p) s.placement_index[p] = count;
  return true;
}

// Packs the pixels for which is_ink holds into mask rows and stores them as
// the object's data: raw up to 100 bytes, JBIG above. False when coding fails.
template <typename IsInk>
bool BuildMask(const uint8_t* pixels, size_t row_bytes, int32_t w, int32_t h, IsInk is_ink,
               ImageObject& object, bool& raw) {
  const uint32_t mask_row = MaskRowBytes(w);
  std::vector<uint8_t> mask(static_cast<size_t>(mask_row) * h, 0);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* px = pixels + static_cast<size_t>(y) * row_bytes;
    uint8_t* out = mask.data() + static_cast<size_t>(y) * mask_row;
    // The leftmost pixel takes the highest bit: x = 10 sets 0x20 in byte 1. A set bit is ink, and
    // the unused bits at the row's end stay 0.
    for (int32_t x = 0; x < w; ++x, px += 3)
      if (is_ink(px)) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  raw = !MaskIsJbig(w, h);
  if (raw) {
    object.data = std::move(mask);
    return true;
  }
  // The coder gets the padded width, a whole number of bytes, so its rows line up with the mask's.
  return Jbig_Encode_To_Memory(mask.data(), mask_row * 8, h, object.data);
}

}  // namespace

bool Add_Photo_Object(std::span<const uint8_t> jpeg, int x1, int y1, int x2, int y2, int page,
                      int x_shift, int y_shift) {
  int32_t w, h;
  if (jpeg.empty() || !BoxSize(x1, y1, x2, y2, w, h)) return false;
  ImageObject object;
  object.type = kObjectPicture;
  object.width = static_cast<uint16_t>(w);
  object.height = static_cast<uint16_t>(h);
  object.data.assign(jpeg.begin(), jpeg.end());
  // A picture keeps the unshifted corner as its second position; the mask objects below store the
  // shifted corner in both.
  return AddObject(std::move(object), page, x1 + x_shift, y1 + y_shift, x1, y1);
}

bool Add_Two_Colour_Object(int x1, int y1, int x2, int y2, int page, const uint8_t* pixels,
                           const Colour3 pair[2], size_t row_bytes, int x_shift, int y_shift,
                           uint8_t type, int tolerance) {
  int32_t w, h;
  if (!pixels || !BoxSize(x1, y1, x2, y2, w, h)) return false;
  ImageObject object;
  object.background = pair[0];
  object.foreground = pair[1];
  // The stored background is always the brighter colour.
  const bool first_is_ink = ChannelSum(pair[0]) < ChannelSum(pair[1]);
  // With equal channel sums nothing is swapped, and the first colour stays the background.
  if (first_is_ink) std::swap(object.background, object.foreground);
  object.width = static_cast<uint16_t>(w);
  object.height = static_cast<uint16_t>(h);
  const Colour3 first = pair[0];
  // Only the first colour is compared, and the result is turned round when that colour is the
  // background. With black first, a mid-grey pixel is not close and becomes background; with white
  // first, the same pixel becomes ink.
  auto is_ink = [&](const uint8_t* px) {
    return ColoursClose(px, first.data(), tolerance) == first_is_ink;
  };
  bool raw = false;
  // pixels points at the region's upper left pixel, not the page's, while row_bytes is the
  // distance between rows of the surrounding raster.
  if (!BuildMask(pixels, row_bytes, w, h, is_ink, object, raw)) return false;
  object.type = raw ? static_cast<uint8_t>(kObjectTwoColourAlt) : type;
  return AddObject(std::move(object), page, x1 + x_shift, y1 + y_shift, x1 + x_shift, y1 + y_shift);
}

bool Add_Palette_Object(int x1, int y1, int x2, int y2, int page, const uint8_t* pixels,
                        const Colour3* colours, size_t row_bytes, int colour_count,
                        const ObjectRegion* layers, int layer_count, int x_shift, int y_shift) {
  int32_t w, h;
  if (!pixels || !colours || colour_count < 1 || !layers || layer_count < 1 ||
      !BoxSize(x1, y1, x2, y2, w, h))
    return false;
  ImageObject object;
  object.type = kObjectRegions;
  object.regions.assign(layers, layers + layer_count);
  object.colours.assign(colours, colours + colour_count);
  object.width = static_cast<uint16_t>(w);
  object.height = static_cast<uint16_t>(h);
  bool raw = false;
  // Relies on the colours being sorted brightest first. Pixels of the middle colours are left out
  // of the mask, as the layers carry those.
  const Colour3 darkest = colours[colour_count - 1];
  auto is_ink = [&](const uint8_t* px) { return ColoursClose(px, darkest.data(), kCloseColour); };
  // Unlike a two-colour object, the type stays the same for raw and JBIG data; MaskIsJbig decides
  // from the sides alone, so the choice can be repeated from width and height.
  if (!BuildMask(pixels, row_bytes, w, h, is_ink, object, raw)) return false;
  return AddObject(std::move(object), page, x1 + x_shift, y1 + y_shift, x1 + x_shift, y1 + y_shift);
}

// ---- Resampling ------------------------------------------------------------

std::vector<uint8_t> Resample_Page_Lanczos(int new_dpi, int old_dpi, const uint8_t* pixels,
                                           int32_t width, int32_t rows, size_t row_bytes,
                                           int32_t& out_width, int32_t& out_rows) {
  out_width = out_rows = 0;
  if (!pixels || width <= 0 || rows <= 0 || new_dpi <= 0 || old_dpi <= 0) return {};
  const double scale = static_cast<double>(new_dpi) / old_dpi;
  // The product is formed in 64 bits and rounded down: 1001 pixels from 300 to 180 dpi give 600.
  // The lower bound keeps a very small picture from vanishing.
  const int32_t nw = std::max<int64_t>(1, static_cast<int64_t>(width) * new_dpi / old_dpi);
  const int32_t nh = std::max<int64_t>(1, static_cast<int64_t>(rows) * new_dpi / old_dpi);

  std::vector<uint8_t> out =
      ResampleLanczosFloat(pixels, width, rows, row_bytes, nw, nh, scale, Lanczos3_Kernel);
  out_width = nw;
  out_rows = nh;
  return out;
}

// ---- Area lists ------------------------------------------------------------

int Detect_AreaList(size_t row_bytes, int32_t width, int32_t rows, const uint8_t* pixels,
                    const Colour3& separator, int x_offset, int y_offset) {
  constexpr size_t kMaxCells = 3000;
  constexpr int32_t kMinCell = 6;
  constexpr int32_t kEdgeReach = 15;
  SpoolWriterState& s = SpoolWriter();
  const int page = s.page_counter;
  if (!pixels || width <= 0 || rows <= 0 || !s.page_in_range(page)) return 0;

  // Separator pixels become 0 and all others 1, so the labelled components are the areas the lines
  // enclose.
  LabelMap map;
  map.Reset(width, rows);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* px = pixels + static_cast<size_t>(y) * row_bytes;
    for (int32_t x = 0; x < width; ++x, px += 3)
      map.at(x, y) = ColoursClose(px, separator.data(), kCloseColour) ? 0 : 1;
  }
  const uint32_t count = Label_Components(map, true);
  std::vector<ComponentBox> kept;
  for (const ComponentBox& b : Component_Boxes(map, count)) {
    if (kept.size() == kMaxCells) break;
    // Areas touching the region's border are not enclosed by lines and are left out, as are specks
    // under 6 pixels a side. In a region 200 wide a cell lies within x = 1 to 198.
    if (b.x1 >= 1 && b.y1 >= 1 && b.x2 < width - 1 && b.y2 < rows - 1 && b.width >= kMinCell &&
        b.height >= kMinCell)
      kept.push_back(b);
  }
  if (kept.size() < 2) return 0;
  // Cells of a grid cannot overlap. Boxes that share even one pixel, such as one area nested in
  // another, rule the region out.
  for (size_t i = 0; i < kept.size(); ++i)
    for (size_t j = i + 1; j < kept.size(); ++j) {
      const ComponentBox &a = kept[i], &b = kept[j];
      if (a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2) return 0;
    }
  int32_t min_x = width, min_y = rows, max_x = 0, max_y = 0;
  for (const ComponentBox& b : kept) {
    min_x = std::min(min_x, b.x1);
    min_y = std::min(min_y, b.y1);
    max_x = std::max(max_x, b.x2);
    max_y = std::max(max_y, b.y2);
  }
  // The cells together must come near all four edges. For a width of 200 the leftmost has to start
  // at 15 or less and the rightmost end at 185 or more.
  if (min_x > kEdgeReach || min_y > kEdgeReach || max_x < width - kEdgeReach ||
      max_y < rows - kEdgeReach)
    return 0;

  SpoolAreaList list;
  list.page = static_cast<uint16_t>(page);
  for (const ComponentBox& b : kept)
    list.rects.push_back({Coord(b.x1 + x_offset), Coord(b.y1 + y_offset), Coord(b.x2 + x_offset),
                          Coord(b.y2 + y_offset)});
  s.area_lists.push_back(std::move(list));
  return 1;
}

// ---- Duplicate merge -------------------------------------------------------

namespace {

// Objects are one object only when everything the document stores of them
// is the same: a near match of compressed data or colours can draw other
// pixels, and a palette object's layers are its fills.
bool SameStoredObject(const ImageObject& a, const ImageObject& b) {
  if (a.type != b.type || a.width != b.width || a.height != b.height || a.data != b.data)
    return false;
  switch (a.type) {
    case kObjectPicture:
      return true;
    case kObjectRegions:
      return a.regions == b.regions && a.colours == b.colours;
    case kObjectPalette:
      return a.colours == b.colours;
    default:
      return a.background == b.background && a.foreground == b.foreground;
  }
}

// Leaves out colours and layers, so objects differing only in those share a bucket and
// SameStoredObject tells them apart. A field may be added here only if that function compares it
// for every type; otherwise equal objects could land in different buckets.
uint64_t StoredObjectHash(const ImageObject& o) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  auto add = [&h](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  const uint16_t sides[2] = {o.width, o.height};
  add(&o.type, 1);
  add(reinterpret_cast<const uint8_t*>(sides), sizeof sides);
  add(o.data.data(), o.data.size());
  return h;
}

}  // namespace

int Merge_Duplicate_Objects() {
  SpoolWriterState& s = SpoolWriter();
  const size_t n = s.objects.size();
  // Each object is kept as the first one stored like it.
  std::unordered_map<uint64_t, std::vector<uint32_t>> kept_by_hash;
  std::vector<uint32_t> kept_as(n);
  for (uint32_t i = 0; i < n; ++i) {
    kept_as[i] = i;
    std::vector<uint32_t>& kept = kept_by_hash[StoredObjectHash(s.objects[i])];
    // Comparing with the kept objects is enough, since a dropped one equals one of them.
    for (uint32_t k : kept)
      if (SameStoredObject(s.objects[k], s.objects[i])) {
        kept_as[i] = k;
        break;
      }
    if (kept_as[i] == i) kept.push_back(i);
  }
  std::vector<uint32_t> new_index(n);
  size_t out = 0;
  // Compacting waits until all comparisons are done, because moving an object empties its data.
  // out never exceeds i, so no object still to be visited is overwritten.
  for (uint32_t i = 0; i < n; ++i) {
    if (kept_as[i] != i) continue;
    new_index[i] = static_cast<uint32_t>(out);
    if (out != i) s.objects[out] = std::move(s.objects[i]);
    ++out;
  }
  if (out == n) return 1;
  s.objects.resize(out);
  // For objects A, B, A, C kept_as is 0, 1, 0, 3 and C moves to 2: a placement of object 2 now
  // names 0, one of object 3 names 2. The number of placements is unchanged, so the page index
  // stays valid.
  for (ObjectPlacement& p : s.placements) {
    if (p.object < n) p.object = new_index[kept_as[p.object]];
    if (p.reference < n) p.reference = new_index[kept_as[p.reference]];
  }
  return 1;
}

}  // namespace kvx
