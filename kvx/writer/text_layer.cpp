/*
 * Turns a page's recorded text lines into glyphs for the page: Import_TextLayer reads the records,
 * discards what is off the page or covered, moves the rest to non-negative coordinates, orders it
 * for word-processor sources and passes it to Place_Page_Glyphs. The order of the steps matters.
 * The ownership grid names a record by its position in the table plus one, so until the visibility
 * test is done records are only marked as dropped, not erased or moved. The orders and the seam
 * repair come afterwards. The page's shift and extent are left in the writer state for the page
 * size.
 */
#include "kvx/writer/text_layer.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>

#include "kvx/writer/glyph_sheet.h"
#include "kvx/writer/spool_state.h"
#include "platform/base/bytes.h"
#include "platform/base/diag.h"
#include "platform/base/files.h"
#include "spool/spool_files.h"

namespace kvx {
namespace {

// The writer's record of a line read back; glyph indices become the face's
// character codes.
TextRecord RecordOf(const spool::TextRun& run) {
  TextRecord rec;
  rec.x1 = run.x1;
  rec.y1 = run.y1;
  rec.x2 = run.x2;
  rec.y2 = run.y2;
  // The colour holds red in its lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
  rec.red = static_cast<uint8_t>(run.colour);
  rec.green = static_cast<uint8_t>(run.colour >> 8);
  rec.blue = static_cast<uint8_t>(run.colour >> 16);
  rec.style = static_cast<uint32_t>(run.style);
  rec.glyph_source = run.glyph_source;
  rec.face = MakeFaceName(run.face);
  rec.codes.assign(run.codes.begin(), run.codes.end());
  rec.boxes.resize(run.codes.size());
  // The run lists its boxes flat, four values to a glyph, so glyph 2 takes values 8 to 11.
  for (size_t i = 0; i < rec.boxes.size(); ++i)
    rec.boxes[i] = {run.boxes[4 * i], run.boxes[4 * i + 1], run.boxes[4 * i + 2],
                    run.boxes[4 * i + 3]};
  // Here the codes are glyph indices of the face and mean nothing as text until mapped. The face
  // must be set before this point, as the map is looked up by its name.
  if ((run.count_word & spool::kGlyphIndexBit) && !rec.codes.empty()) {
    const int map = Map_Glyph_Indices(rec.face_text());
    for (uint16_t& code : rec.codes) code = MappedGlyphCode(map, code);
  }
  return rec;
}

bool IsPunctuation(uint16_t code) {
  return code == '.' || code == ',';
}

// Any cell of rows cy1..cy2 and columns cx1..cx2 inside the grid that is the
// record's.
bool AnyCellOwned(std::span<const uint8_t> grid, size_t k, int32_t cx1, int32_t cx2, int32_t cy1,
                  int32_t cy2) {
  // Clipping to the grid keeps the reads inside it; a range wholly outside ends up empty and gives
  // false.
  cx1 = std::max(cx1, 0);
  cy1 = std::max(cy1, 0);
  cx2 = std::min(cx2, spool::kGridSide - 1);
  cy2 = std::min(cy2, spool::kGridSide - 1);
  for (int32_t r = cy1; r <= cy2; ++r)
    for (int32_t c = cx1; c <= cx2; ++c) {
      // Cells are 16-bit values stored row by row, hence the factor 2.
      const size_t at = (static_cast<size_t>(r) * spool::kGridSide + c) * 2;
      if (CellBelongs(platform::LoadU16(grid.data() + at), k)) return true;
    }
  return false;
}

// Overwrites the box with the mark, so its position is lost; RemoveHiddenGlyphs later takes the
// glyph out.
void HideGlyph(TextGlyphBox& b) {
  b = {kHiddenGlyph, kHiddenGlyph, kHiddenGlyph, kHiddenGlyph};
}

int64_t Width(const TextRecord& r) {
  return int64_t{r.x2} - r.x1;
}
int64_t Height(const TextRecord& r) {
  return int64_t{r.y2} - r.y1;
}

bool ReadOptionalFile(std::string_view ansi_path, std::vector<uint8_t>& out) {
  // Cleared first because Import_TextLayer reads two files into one buffer, and a failed second
  // read must not leave the first file's bytes.
  out.clear();
  return platform::ReadWholeFileAnsi(ansi_path, out);
}

// Looks only at the characters ahead of `before`, so passing an earlier result finds the separator
// preceding it.
size_t LastSeparator(std::string_view path, size_t before) {
  if (before == 0) return std::string_view::npos;
  return path.substr(0, before).find_last_of("\\/");
}

}  // namespace

FaceName MakeFaceName(std::string_view text) {
  FaceName face{};
  // At most kFaceNameSize - 1 bytes are copied into the zeroed array, so a long name is cut and
  // still ends in a zero.
  std::copy_n(text.begin(), std::min(text.size(), kFaceNameSize - 1), face.begin());
  return face;
}

// Appends to the table, so a second file continues the numbering of the first, and the limit holds
// for both together.
void ParseTextRecords(std::span<const uint8_t> bytes, TextRecords& table) {
  spool::ReadTextOutRecords(bytes, [&table](const spool::TextRun& run) {
    if (table.size() >= kMaxTextRecords) return false;
    table.push_back(RecordOf(run));
    return true;
  });
}

// A record must start on the page, but its far edge may pass it by up to 20 pixels: on a page 1000
// wide x1 may be 999 and x2 1020. Records are marked, not erased, to keep the positions the grid
// refers to.
void Drop_OffPage_Records(TextRecords& table, int32_t page_width, int32_t page_rows) {
  for (TextRecord& r : table) {
    const bool on_page =
        r.x1 >= 0 && r.y1 >= 0 && r.x2 >= 0 && r.y2 >= 0 &&
        int64_t{r.x1} <= int64_t{page_width} - 1 && int64_t{r.y1} <= int64_t{page_rows} - 1 &&
        int64_t{r.x2} <= int64_t{page_width} + 20 && int64_t{r.y2} <= int64_t{page_rows} + 20;
    if (!on_page) r.Drop();
  }
}

// A cell holds either a whole record number or two low bytes of record numbers. For k 258 the low
// byte is 2, so 258, 0x0502 and 0x0205 all match. Records 2 and 258 share that byte, so the test
// can find a glyph visible by mistake but does not hide one that owns a cell.
bool CellBelongs(uint16_t v, size_t k) {
  if (v == k) return true;
  // An empty cell has no owner. Without this line record 256, whose low byte is 0, would own all
  // of them.
  if (v == 0) return false;
  const unsigned low = k % 256;
  return (v & 0xFF) == low || (v >> 8) == low;
}

void TestGlyphVisibility(TextRecords& table, std::span<const uint8_t> grid, int cell) {
  // With a short grid or no cell size nothing can be tested, and every glyph stays.
  if (grid.size() < spool::kGridBytes || cell <= 0) return;
  for (size_t r = 0; r < table.size(); ++r) {
    TextRecord& rec = table[r];
    if (rec.dropped() || !rec.Tested()) continue;
    // Grid numbers start at 1, since 0 marks an empty cell.
    const size_t k = r + 1;
    bool any_visible = false;
    for (size_t g = 0; g < rec.count(); ++g) {
      const uint16_t code = rec.codes[g];
      if (code == ' ') continue;
      TextGlyphBox& b = rec.boxes[g];
      // First and last cell the box touches: with cells of 3 pixels, x 30 and width 12 cover
      // pixels 30 to 41 and so columns 10 to 13.
      const int32_t cx1 = b.x / cell, cx2 = (b.x + b.width - 1) / cell;
      const int32_t cy1 = b.y / cell, cy2 = (b.y + b.height - 1) / cell;
      // The grid says nothing about this area, so the glyph counts as visible.
      if (cx2 >= spool::kGridSide || cy2 >= spool::kGridSide) {
        any_visible = true;
        continue;
      }
      const bool owned = cy1 <= cy2 && AnyCellOwned(grid, k, cx1, cx2, cy1, cy2);
      if (owned)
        any_visible = true;
      else if (!IsPunctuation(code))
        HideGlyph(b);
    }
    // Spaces and punctuation go only when no glyph of the line was seen. A line of spaces alone is
    // therefore hidden as a whole.
    if (any_visible) continue;
    for (size_t g = 0; g < rec.count(); ++g)
      if (rec.codes[g] == ' ' || IsPunctuation(rec.codes[g])) HideGlyph(rec.boxes[g]);
  }
}

void RemoveHiddenGlyphs(TextRecords& table) {
  for (TextRecord& rec : table) {
    if (rec.dropped() || !rec.Tested()) continue;
    // Compacts codes and boxes in step, so that index g keeps meaning the same glyph in both.
    // `out` never passes g, so nothing unread is overwritten.
    size_t out = 0;
    for (size_t g = 0; g < rec.count(); ++g) {
      if (rec.boxes[g].hidden()) continue;
      rec.codes[out] = rec.codes[g];
      rec.boxes[out] = rec.boxes[g];
      ++out;
    }
    rec.codes.resize(out);
    rec.boxes.resize(out);
    // Also drops a tested record that had no glyphs to begin with.
    if (out == 0) rec.Drop();
  }
}

// Looks for the same line recorded on both sides of a seam and exchanges the two records' places
// in the table; their coordinates do not change.
void RepairBandSeams(TextRecords& table, std::span<const int32_t> seams, int32_t direction) {
  if (seams.empty() || (direction != kJoinBelow && direction != kJoinRight)) return;
  auto edge = [direction](const TextRecord& r) -> int64_t {
    return direction == kJoinBelow ? r.y1 : r.x1;
  };
  for (size_t i = 0; i < table.size(); ++i) {
    const int64_t at = edge(table[i]);
    bool found = false;
    int64_t p = 0;
    for (int32_t seam : seams)
      if (seam - 4 < at && at < seam) {
        found = true;
        p = seam;
      }
    if (!found) continue;
    for (size_t j = i + 1; j < table.size(); ++j) {
      const TextRecord& a = table[i];
      const TextRecord& b = table[j];
      const int64_t bj = edge(b);
      if (bj < p || bj >= p + 4) continue;
      // Only a partner with equal width, height and codes is taken for the same line.
      if (Width(a) != Width(b) || Height(a) != Height(b) || a.codes != b.codes) continue;
      Swap_Records(table, i, j);
    }
  }
}

TextPlacement ShiftTextLayer(TextRecords& table) {
  // The minimums start at 0, so text is moved right or down but not pulled towards the edge. A
  // leftmost glyph at -12 gives a shift of 12, and a right end of 500 becomes 512.
  int64_t min_x = 0, min_y = 0, right = 0, bottom = 0;
  for (const TextRecord& rec : table) {
    if (rec.dropped()) continue;
    for (const TextGlyphBox& b : rec.boxes) {
      if (b.hidden()) continue;
      min_x = std::min<int64_t>(min_x, b.x);
      min_y = std::min<int64_t>(min_y, b.y);
      right = std::max<int64_t>(right, int64_t{b.x} + b.width);
      bottom = std::max<int64_t>(bottom, int64_t{b.y} + b.height);
    }
  }
  // Glyph boxes are 16-bit values, so every sum here fits 32 bits.
  TextPlacement t;
  t.shift_x = static_cast<int32_t>(-min_x);
  t.shift_y = static_cast<int32_t>(-min_y);
  t.right = static_cast<int32_t>(right + t.shift_x);
  t.bottom = static_cast<int32_t>(bottom + t.shift_y);
  if (t.shift_x == 0 && t.shift_y == 0) return t;
  for (TextRecord& rec : table) {
    // A dropped record keeps its mark.
    if (rec.dropped()) continue;
    rec.x1 += t.shift_x;
    rec.x2 += t.shift_x;
    rec.y1 += t.shift_y;
    rec.y2 += t.shift_y;
    for (TextGlyphBox& b : rec.boxes) {
      if (b.hidden()) continue;  // keeps its mark
      b.x += t.shift_x;
      b.y += t.shift_y;
    }
  }
  return t;
}

// Replaces the table by one record per visible glyph, each with its line's colour, style and face.
// Dropped records vanish and positions change, so this must not run before the visibility test.
// Returns the new number of records.
size_t Split_Into_Characters(TextRecords& table) {
  TextRecords chars;
  for (const TextRecord& rec : table) {
    if (rec.dropped()) continue;
    for (size_t g = 0; g < rec.count(); ++g) {
      const TextGlyphBox& b = rec.boxes[g];
      if (b.hidden()) continue;
      TextRecord c;
      c.x1 = b.x;
      c.y1 = b.y;
      // Record edges are inclusive here: x 40 with width 10 ends at 49.
      c.x2 = b.x + b.width - 1;
      c.y2 = b.y + b.height - 1;
      c.red = rec.red;
      c.green = rec.green;
      c.blue = rec.blue;
      c.style = rec.style;
      c.glyph_source = rec.glyph_source;
      c.face = rec.face;
      c.codes = {rec.codes[g]};
      c.boxes = {b};
      chars.push_back(std::move(c));
    }
  }
  table = std::move(chars);
  return table.size();
}

namespace {

// What the orders look at of a record, kept small so that the pair scans
// stay in the cache.
struct OrderKey {
  int32_t x1, y1, x2, y2;
  size_t count;
  uint16_t first_code;
  bool skip;  // dropped, or keeping its place

  explicit OrderKey(const TextRecord& r)
      : x1(r.x1),
        y1(r.y1),
        x2(r.x2),
        y2(r.y2),
        count(r.count()),
        first_code(r.count() ? r.codes[0] : 0),
        skip(r.dropped()) {}
  int64_t width() const { return int64_t{x2} - x1; }
  int64_t height() const { return int64_t{y2} - y1; }
};

// Two records look alike when they agree in glyph count, size and first code and the centre of b
// lies strictly inside a. Later codes are not compared. Since the centre is taken from b only, the
// order of the arguments can matter.
bool LookAlike(const OrderKey& a, const OrderKey& b) {
  if (a.count != b.count || a.width() != b.width() || a.height() != b.height()) return false;
  const int64_t cy = (int64_t{b.y1} + b.y2) / 2;
  const int64_t cx = (int64_t{b.x1} + b.x2) / 2;
  if (!(a.y1 < cy && cy < a.y2) || !(a.x1 < cx && cx < a.x2)) return false;
  return a.first_code == b.first_code;
}

// True when b has to come before a, despite the name: b ends above a's top, or the two overlap in
// height and b starts further left. Records that look alike are left as they stand.
bool BeforeHorizontal(const OrderKey& a, const OrderKey& b) {
  if (LookAlike(a, b)) return false;
  if (a.y1 > b.y2) return true;
  if (a.y2 < b.y1) return false;
  return b.x1 < a.x1;
}

bool BeforeVertical(const OrderKey& a, const OrderKey& b) {
  if (LookAlike(a, b)) return false;
  // A record lying wholly to the right goes first, so columns run from right to left; within
  // overlapping columns the upper record leads.
  if (a.x2 < b.x1) return true;
  if (a.x1 > b.x2) return false;
  return b.y1 < a.y1;
}

std::vector<OrderKey> OrderKeys(const TextRecords& table) {
  std::vector<OrderKey> keys;
  keys.reserve(table.size());
  for (const TextRecord& r : table) keys.emplace_back(r);
  return keys;
}

// Marks the records that look alike with some other record (dropped ones
// included) as keeping their places. Only records of the same count, box
// size and first code can, so each such group is compared within itself.
void MarkRecordsWithDuplicates(std::vector<OrderKey>& keys) {
  // LookAlike demands equality in all four parts, so no pair from different groups can be missed.
  auto key = [&keys](uint32_t r) {
    const OrderKey& k = keys[r];
    return std::make_tuple(k.count, k.width(), k.height(), k.first_code);
  };
  std::vector<uint32_t> order(keys.size());
  for (uint32_t r = 0; r < order.size(); ++r) order[r] = r;
  std::stable_sort(order.begin(), order.end(),
                   [&key](uint32_t a, uint32_t b) { return key(a) < key(b); });
  std::vector<uint8_t> has(keys.size(), 0);
  for (size_t start = 0; start < order.size();) {
    size_t end = start + 1;
    while (end < order.size() && key(order[end]) == key(order[start])) ++end;
    for (size_t p = start; p < end; ++p)
      for (size_t q = start; q < end && !has[order[p]]; ++q)
        if (p != q && LookAlike(keys[order[p]], keys[order[q]])) has[order[p]] = 1;
    start = end;
  }
  // A record marked here takes part in no exchange and stays at its position.
  for (size_t r = 0; r < keys.size(); ++r)
    if (has[r]) keys[r].skip = true;
}

// The exchange sort of the two orders: for each position i and each later
// position j, the records there change places when j must come before i.
// Positions are sorted as indices and the records moved once at the end.
template <typename Before>
void ExchangeSort(TextRecords& table, const std::vector<OrderKey>& keys, Before before) {
  std::vector<uint32_t> at(table.size());
  for (uint32_t r = 0; r < at.size(); ++r) at[r] = r;
  for (size_t i = 0; i < at.size(); ++i) {
    for (size_t j = i + 1; j < at.size(); ++j) {
      // Looked up anew on each turn, because an exchange puts another record at position i.
      const OrderKey& a = keys[at[i]];
      const OrderKey& b = keys[at[j]];
      if (a.skip || b.skip || !before(a, b)) continue;
      std::swap(at[i], at[j]);
    }
  }
  TextRecords sorted;
  sorted.reserve(table.size());
  // `at` holds each index once, so no record is moved from twice.
  for (uint32_t r : at) sorted.push_back(std::move(table[r]));
  table = std::move(sorted);
}

}  // namespace

bool RecordsLookAlike(const TextRecord& a, const TextRecord& b) {
  return LookAlike(OrderKey(a), OrderKey(b));
}

// Returns the position of the first other record that looks like r, or -1.
int Find_Duplicate_Record(const TextRecords& table, size_t r) {
  for (size_t o = 0; o < table.size(); ++o)
    if (o != r && RecordsLookAlike(table[r], table[o])) return static_cast<int>(o);
  return -1;
}

// Returns 1 when record j has to come ahead of record i, the same sense that the sort uses.
int Comes_Before_Horizontal(const TextRecords& table, size_t i, size_t j) {
  return BeforeHorizontal(OrderKey(table[i]), OrderKey(table[j])) ? 1 : 0;
}

int Comes_Before_Vertical(const TextRecords& table, size_t i, size_t j) {
  return BeforeVertical(OrderKey(table[i]), OrderKey(table[j])) ? 1 : 0;
}

void Swap_Records(TextRecords& table, size_t i, size_t j) {
  std::swap(table[i], table[j]);
}

void Sort_Reading_Order(TextRecords& table) {
  // Whether a record has a duplicate depends on the records present, not on
  // their order, so it is found once and travels with the record.
  std::vector<OrderKey> keys = OrderKeys(table);
  MarkRecordsWithDuplicates(keys);
  ExchangeSort(table, keys, BeforeHorizontal);
}

// Unlike the reading order this marks no duplicates up front; a look-alike pair is not exchanged
// directly, but either record may still move against others.
void Sort_Column_Order(TextRecords& table) {
  std::vector<OrderKey> keys = OrderKeys(table);
  ExchangeSort(table, keys, BeforeVertical);
}

int Import_TextLayer(std::string_view text_path, std::string_view grid_path,
                     std::string_view words_text_path) {
  SpoolWriterState& s = SpoolWriter();
  // The shift and extent describe this page only, also when it has no text.
  s.text_shift_x = s.text_shift_y = 0;
  s.text_right = s.text_bottom = 0;

  std::vector<uint8_t> grid_file;
  // The grid file is required for all sources: without it the page gets no text, and that still
  // counts as success.
  if (!ReadOptionalFile(grid_path, grid_file)) return 1;

  TextRecords table;
  std::vector<uint8_t> bytes;
  if (ReadOptionalFile(text_path, bytes)) ParseTextRecords(bytes, table);
  if (!words_text_path.empty() && ReadOptionalFile(words_text_path, bytes)) {
    ParseTextRecords(bytes, table);
    // The second text file is removed once it has been read.
    platform::RemoveFile(platform::AnsiPathToOs(words_text_path));
  }

  // Pixels to a grid cell, by the page's resolution.
  const int cell = s.resolution < 300 ? 3 : 5;
  Drop_OffPage_Records(table, s.page_pixel_width, s.page_pixel_rows);

  if (s.source_kind == kSourcePresentation) {
    std::vector<uint8_t> grid;
    if (spool::DecodeOwnershipGrid(grid_file, grid))
      TestGlyphVisibility(table, grid, cell);
    else
      platform::DebugOutput("text layer: the ownership grid does not inflate; no glyph hidden\n");
  }
  std::vector<uint8_t>().swap(grid_file);

  // Runs before the seam repair, which compares the codes that are left.
  RemoveHiddenGlyphs(table);

  if (s.raster.seam_count() > 0) RepairBandSeams(table, s.raster.seams, s.raster.join_direction);

  // Done before the glyphs are placed, so these already have their final positions; AddSpoolPage
  // applies the same shift to the page's other objects.
  const TextPlacement t = ShiftTextLayer(table);
  s.text_shift_x = t.shift_x;
  s.text_shift_y = t.shift_y;
  s.text_right = t.right;
  s.text_bottom = t.bottom;

  if (s.source_kind == kSourceWordProcessor) {
    if (s.writing_direction == 1) {
      // Split first, so that the order is found for single characters and not for whole lines.
      Split_Into_Characters(table);
      Sort_Reading_Order(table);
    } else {
      Sort_Column_Order(table);
    }
  }

  const size_t cut = LastSeparator(words_text_path, words_text_path.size());
  // The folder of the second text file, or empty when its path has no separator.
  const std::string_view sibling =
      cut == std::string_view::npos ? std::string_view{} : words_text_path.substr(0, cut);
  Place_Page_Glyphs(table, sibling);
  return 1;
}

// Overwrites up to three leading letters of the last folder's name with "hnc":
// "c:\tmp\kvx\hwp0003.txt" becomes "c:\tmp\hnc\hwp0003.txt", while a folder "spool" becomes
// "hncol". A path without a separator comes back unchanged.
std::string SiblingFolderPath(std::string_view file_path) {
  std::string out(file_path);
  const size_t last = LastSeparator(file_path, file_path.size());
  if (last == std::string_view::npos) return out;
  const size_t prev = LastSeparator(file_path, last);
  const size_t start = prev == std::string_view::npos ? 0 : prev + 1;
  // Only letters of the folder's own name are replaced.
  const char* hnc = "hnc";
  // The bound at `last` protects the separator and the file name when the folder's name is shorter
  // than three letters.
  for (size_t i = 0; i < 3 && start + i < last; ++i) out[start + i] = hnc[i];
  return out;
}

// Page 7 gives kvx0007.txt and kvx0007.grd in the folder and hwp0007.txt in its sibling. The
// folder must come without a trailing separator, or its name would be taken as empty and the
// sibling not found.
TextLayerPaths PageTextLayerPaths(std::string_view folder, int page) {
  char name[32];
  TextLayerPaths p;
  std::snprintf(name, sizeof name, "\\kvx%04d.txt", page);
  p.text = std::string(folder) + name;
  std::snprintf(name, sizeof name, "\\kvx%04d.grd", page);
  p.grid = std::string(folder) + name;
  std::snprintf(name, sizeof name, "\\hwp%04d.txt", page);
  p.words = SiblingFolderPath(std::string(folder) + name);
  return p;
}

int ImportPageTextLayer(std::string_view folder, int page) {
  const TextLayerPaths p = PageTextLayerPaths(folder, page);
  return Import_TextLayer(p.text, p.grid, p.words);
}

}  // namespace kvx
