#include "kvx/writer/spool_state.h"

namespace kvx {
namespace {

// JPEG quality, glyph raster points, picture dpi per quality; quality 4 has
// no row of its own.
constexpr std::array<QualityPresets, 9> kPresets = {{
    {95, 99, 180},  // 0 best
    {85, 99, 90},   // 1 high
    {75, 81, 72},   // 2 standard
    {35, 53, 60},   // 3 for the device
    {0, 0, 0},      // 4 keeps the previous job's
    {90, 99, 180},  // 5 pictures, best
    {85, 99, 90},   // 6 pictures, high
    {75, 81, 72},   // 7 pictures, standard
    {35, 49, 50},   // 8 pictures, for the device
}};
constexpr int kKeepPrevious = 4;

template <typename T>
void ReleaseVector(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

}  // namespace

void PageRaster::Release() {
  ReleaseVector(pixels);
  width = rows = row_bytes = 0;
}

bool PresetsForQuality(int quality, QualityPresets& out) {
  if (quality < 0 || quality >= static_cast<int>(kPresets.size()) || quality == kKeepPrevious)
    return false;
  out = kPresets[quality];
  return true;
}

SpoolWriterState& SpoolWriter() {
  static SpoolWriterState state;
  return state;
}

void SpoolWriter_Init(int page_count) {
  SpoolWriterState& s = SpoolWriter();
  SpoolWriter_Free();
  s.flags.fill(0);
  s.extension.fill(0);
  const uint16_t n =
      page_count > 0 ? static_cast<uint16_t>(page_count > 0xFFFF ? 0xFFFF : page_count) : 0;
  s.page_count = n;
  s.page_sizes.assign(n, SpoolPageSize{});
  s.page_picture_dpi.assign(n, 0);
  s.placement_index.assign(n + 1u, 0);
  s.glyph_index.assign(n + 1u, 0);
  s.hidden_text.clear();
  s.text_shift_x = s.text_shift_y = 0;
  s.text_right = s.text_bottom = 0;
  s.collecting = true;
}

void SpoolWriter_Free() {
  SpoolWriterState& s = SpoolWriter();
  s.raster.Release();
  ReleaseVector(s.raster.seams);
  s.raster.join_direction = kJoinNone;
  ReleaseVector(s.page_sizes);
  ReleaseVector(s.page_picture_dpi);
  ReleaseVector(s.objects);
  ReleaseVector(s.placements);
  ReleaseVector(s.placement_index);
  ReleaseVector(s.area_lists);
  ReleaseVector(s.glyphs);
  ReleaseVector(s.glyph_index);
  ReleaseVector(s.codes);
  ReleaseVector(s.palette);
  ReleaseVector(s.glyph_sheet);
  s.glyph_sheet_rows = 0;
  s.shelf_x = s.shelf_top = s.shelf_height = 0;
  ReleaseVector(s.glyph_maps);
  // The table of contents and the hidden-text lists go whatever the flags say.
  std::string().swap(s.toc_text);
  s.toc_present = false;
  ReleaseVector(s.hidden_text);
  s.page_count = 0;
  s.collecting = false;
}

void ApplyQualityPresets(int quality, int output_type) {
  SpoolWriterState& s = SpoolWriter();
  QualityPresets p;
  if (PresetsForQuality(quality, p)) {
    s.presets = p;
  } else if (!s.presets_set) {
    // No earlier job to keep values from: zeros would later divide by zero.
    PresetsForQuality(0, s.presets);
  }
  s.presets_set = true;

  if (output_type == kOutputViewerDevice) {
    s.presets = {55, 43, 72};
  } else if (quality < kPictureQualityFirst && output_type == kOutputPlainPreset) {
    quality = 0;
    s.presets = {85, 43, 72};
    output_type = kOutputPlain;
  } else if (quality < kPictureQualityFirst && output_type == kOutputTrimmed) {
    quality = 0;
    s.presets = {90, 39, 30};
  } else if (output_type == kOutputPlainPreset) {
    output_type = kOutputPlain;
  }
  s.quality = quality;
  s.output_type = output_type;
}

}  // namespace kvx
