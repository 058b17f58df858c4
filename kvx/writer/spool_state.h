// The spool writer's one record per process: everything collected between the
// first page of a document and the write, the quality presets and the output
// types.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kvx/format/page_objects.h"
#include "kvx/format/sections.h"

namespace kvx {

// Output types of the spool writer.
enum SpoolOutputType : int {
  kOutputPlain = 1,
  kOutputViewer = 2,        // 2, 3, 5 and 6: viewer program in front
  kOutputViewerDevice = 3,  // also forces its own presets
  kOutputHtml = 4,
  kOutputViewerMixed = 5,  // becomes 2 when pages of both orientations exist
  kOutputViewerAlt = 6,
  kOutputPlainPreset = 7,  // becomes 1 on the first page
  kOutputDevice = 8,
  kOutputTrimmed = 9,  // white margins cut, picture resolution per page
};

// Qualities 5 and above take pictures whole and import no text layer.
constexpr int kPictureQualityFirst = 5;

struct QualityPresets {
  int jpeg_quality = 0;
  int glyph_points = 0;  // glyph raster size
  int picture_dpi = 0;
};

// Presets of qualities 0 to 8; quality 4 has none of its own.
bool PresetsForQuality(int quality, QualityPresets& out);

// A box in page pixels; a new box holds nothing (left and top 10000).
struct PixelBox {
  static constexpr int32_t kEmptyStart = 10000;
  int32_t left = kEmptyStart, top = kEmptyStart, right = 0, bottom = 0;

  void Reset() { *this = PixelBox{}; }
  bool holds_anything() const { return bottom != 0; }
  void Widen(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x1 < left) left = x1;
    if (y1 < top) top = y1;
    if (x2 > right) right = x2;
    if (y2 > bottom) bottom = y2;
  }
};

// Join direction of the last band of a page.
enum BandJoin : int32_t { kJoinNone = 0, kJoinBelow = 1, kJoinRight = 2 };

// The current page's raster as loaded: rows top first, red, green, blue
// (the encoder turns it into blue, green, red), no padding.
struct PageRaster {
  int32_t width = 0;
  int32_t rows = 0;
  int32_t row_bytes = 0;        // width x 3
  std::vector<uint8_t> pixels;  // rows x row_bytes
  // Where the bands met: for each joined band the page width (joined to the
  // right) or rows (joined below) before it.
  std::vector<int32_t> seams;
  int32_t join_direction = kJoinNone;

  int32_t seam_count() const { return static_cast<int32_t>(seams.size()); }
  uint8_t* row(int32_t r) { return pixels.data() + static_cast<size_t>(r) * row_bytes; }
  const uint8_t* row(int32_t r) const { return pixels.data() + static_cast<size_t>(r) * row_bytes; }
  bool empty() const { return pixels.empty(); }
  void Release();
};

struct SpoolPageSize {
  uint16_t width = 0;  // points
  uint16_t height = 0;
};

struct AreaRect {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Cell rectangles of a spreadsheet region, page pixels.
struct SpoolAreaList {
  uint16_t page = 0;
  std::vector<AreaRect> rects;
};

// One glyph occurrence as the spool writer collects it.
struct SpoolGlyphElement {
  uint16_t x = 0;  // with the run bits kRunStart, kRunEnd
  uint16_t y = 0;
  uint16_t code_index = 0;
  uint16_t colour_index = 0;
  uint16_t width = 0;
  uint16_t height = 0;
};

// One distinct glyph: its rectangle in the glyph sheet and what it is.
struct GlyphCode {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  uint16_t code = 0;
  std::array<char, 32> face{};
  uint8_t style = 0;
};

// Character codes of a face's glyph indices: codes[g] is the code of glyph
// index g, 0 when unknown.
struct GlyphIndexMap {
  std::array<char, 32> face{};
  std::vector<uint16_t> codes;  // 65536 entries
};

constexpr size_t kBannerFieldSize = 256;

struct BannerSlot {
  std::array<char, kBannerFieldSize> text{};
  std::array<char, kBannerFieldSize> link{};
  std::array<char, kBannerFieldSize> image_path{};
};

constexpr size_t kOwnerWords = 32;

struct SpoolWriterState {
  // Job settings.
  int output_type = kOutputPlain;
  int quality = 0;
  int writing_direction = 1;
  uint32_t open_password = 0;
  uint8_t reserved_byte = 0;

  // Presets. They outlive a document: quality 4 keeps the previous job's.
  QualityPresets presets;
  bool presets_set = false;  // a job in this process has set them
  uint16_t default_picture_dpi = 0;

  // Folder of the writer's temporary files (OS path; empty: the system's).
  std::string temp_dir;

  int resolution = 180;  // of the document, decided on its first page

  // Pages.
  uint16_t page_count = 0;                // announced
  std::vector<SpoolPageSize> page_sizes;  // page_count entries
  int pages_added = 0;
  int page_counter = 0;                   // index of the page being added
  std::vector<uint8_t> page_picture_dpi;  // page_count entries (trimmed output)

  PageRaster raster;
  // Size in pixels of the page encoded last (the raster is released then).
  int32_t page_pixel_width = 0, page_pixel_rows = 0;

  // Page objects; placement_index[p] is page p's first placement
  // (page_count + 1 entries).
  std::vector<ImageObject> objects;
  std::vector<ObjectPlacement> placements;
  std::vector<uint32_t> placement_index;
  std::vector<SpoolAreaList> area_lists;
  PixelBox picture_box;

  // Text layer of the current page.
  int32_t text_shift_x = 0, text_shift_y = 0;
  int32_t text_right = 0, text_bottom = 0;

  // Glyphs; glyph_index[p] is page p's first element (page_count + 1 entries).
  std::vector<SpoolGlyphElement> glyphs;
  std::vector<uint32_t> glyph_index;
  std::vector<GlyphCode> codes;
  std::vector<Colour3> palette;      // red, green, blue
  std::vector<uint8_t> glyph_sheet;  // one byte per pixel
  int32_t glyph_sheet_rows = 0;
  int32_t shelf_x = 0, shelf_top = 0, shelf_height = 0;
  PixelBox glyph_box;
  std::vector<GlyphIndexMap> glyph_maps;  // by face, in the order made

  // Source.
  int source_kind = kSourceOther;  // SourceKind, from the job's name
  std::array<char, kSourceNameSize + 1> source_name{};

  // Option blocks being built.
  std::array<uint8_t, kFlagBlockSize> flags{};
  std::array<uint8_t, kExtensionBlockSize> extension{};

  // Extension values.
  uint32_t admin_password = 0;
  std::array<BannerSlot, kMaxBanners> banners{};
  int banner_count = 0;
  std::array<uint32_t, kOwnerWords> owner{};
  bool owner_present = false;
  bool diagonal_watermark = false;

  // Picture intake.
  std::string toc_text;
  bool toc_present = false;
  std::vector<std::vector<HiddenTextEntry>> hidden_text;  // per page

  bool collecting = false;  // between the first page and the write

  // The current page, when it lies inside the announced count.
  bool page_in_range(int page) const { return page >= 0 && page < page_count; }
};

// The process-wide record.
SpoolWriterState& SpoolWriter();

// Starts a document of n pages: clears the option blocks and every table,
// sizes the page tables for n pages.
void SpoolWriter_Init(int page_count);
// Releases every table of the document; the presets stay for the next job.
void SpoolWriter_Free();

// Sets the job's quality and output type and its presets from the tables,
// output-type overrides included. A quality without presets of its own keeps
// the previous job's, or takes quality 0's when there was none.
void ApplyQualityPresets(int quality, int output_type);

}  // namespace kvx
