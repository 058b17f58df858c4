/*
 * Checks the writer state on its own, without spool files: which presets a quality and output type
 * select, and what starting and releasing a document reset. The tests share the one process-wide
 * state that SpoolWriter returns, so each first sets the part it depends on. Presets pass from one
 * job to the next and survive a release, whereas the collected tables do not.
 */
#include "kvx/writer/spool_state.h"

#include <gtest/gtest.h>

using namespace kvx;

namespace {

// The first two fields are the input. The wanted quality and type are listed apart because the
// call can rewrite both: quality 1 with type 7 is stored as quality 0 with type 1.
struct PresetCase {
  int quality, output_type;
  int want_quality, want_type, jpeg, glyph, dpi;
};

// The previous job ran at quality 1 (85, 99, 90): qualities without presets of
// their own keep those.
constexpr PresetCase kPresetCases[] = {
    // Output type 1: the quality's own presets.
    {0, 1, 0, 1, 95, 99, 180},
    {1, 1, 1, 1, 85, 99, 90},
    {2, 1, 2, 1, 75, 81, 72},
    {3, 1, 3, 1, 35, 53, 60},
    {4, 1, 4, 1, 85, 99, 90},
    {5, 1, 5, 1, 90, 99, 180},
    {6, 1, 6, 1, 85, 99, 90},
    {7, 1, 7, 1, 75, 81, 72},
    {8, 1, 8, 1, 35, 49, 50},
    {9, 1, 9, 1, 85, 99, 90},
    {-1, 1, -1, 1, 85, 99, 90},
    // Output type 3 forces its presets.
    {0, 3, 0, 3, 55, 43, 72},
    {1, 3, 1, 3, 55, 43, 72},
    {2, 3, 2, 3, 55, 43, 72},
    {3, 3, 3, 3, 55, 43, 72},
    {4, 3, 4, 3, 55, 43, 72},
    {5, 3, 5, 3, 55, 43, 72},
    {6, 3, 6, 3, 55, 43, 72},
    {7, 3, 7, 3, 55, 43, 72},
    {8, 3, 8, 3, 55, 43, 72},
    {9, 3, 9, 3, 55, 43, 72},
    {-1, 3, -1, 3, 55, 43, 72},
    // Output type 7: its own presets below quality 5, and it becomes type 1.
    {0, 7, 0, 1, 85, 43, 72},
    {1, 7, 0, 1, 85, 43, 72},
    {2, 7, 0, 1, 85, 43, 72},
    {3, 7, 0, 1, 85, 43, 72},
    {4, 7, 0, 1, 85, 43, 72},
    {5, 7, 5, 1, 90, 99, 180},
    {6, 7, 6, 1, 85, 99, 90},
    {7, 7, 7, 1, 75, 81, 72},
    {8, 7, 8, 1, 35, 49, 50},
    {9, 7, 9, 1, 85, 99, 90},
    {-1, 7, 0, 1, 85, 43, 72},
    // Output type 9: its own presets below quality 5.
    {0, 9, 0, 9, 90, 39, 30},
    {1, 9, 0, 9, 90, 39, 30},
    {2, 9, 0, 9, 90, 39, 30},
    {3, 9, 0, 9, 90, 39, 30},
    {4, 9, 0, 9, 90, 39, 30},
    {5, 9, 5, 9, 90, 99, 180},
    {6, 9, 6, 9, 85, 99, 90},
    {7, 9, 7, 9, 75, 81, 72},
    {8, 9, 8, 9, 35, 49, 50},
    {9, 9, 9, 9, 85, 99, 90},
    {-1, 9, 0, 9, 90, 39, 30},
};

}  // namespace

TEST(SpoolPresets, EveryQualityWithOutputTypes) {
  SpoolWriterState& s = SpoolWriter();
  for (const PresetCase& c : kPresetCases) {
    // Puts the same earlier job before every row. Without it, quality 4 would keep what the row
    // for quality 3 left, 35, 53 and 60, instead of 85, 99 and 90.
    ApplyQualityPresets(1, 1);
    ApplyQualityPresets(c.quality, c.output_type);
    SCOPED_TRACE(testing::Message() << "quality " << c.quality << " type " << c.output_type);
    EXPECT_EQ(s.quality, c.want_quality);
    EXPECT_EQ(s.output_type, c.want_type);
    EXPECT_EQ(s.presets.jpeg_quality, c.jpeg);
    EXPECT_EQ(s.presets.glyph_points, c.glyph);
    EXPECT_EQ(s.presets.picture_dpi, c.dpi);
  }
}

TEST(SpoolPresets, KeptQualityWithoutEarlierJobTakesBestPresets) {
  SpoolWriterState& s = SpoolWriter();
  for (int quality : {4, 12, -3}) {
    s.presets = {};
    // Other tests in this process may have set presets, so both the values and the flag are
    // cleared to look like a first job. The result then equals that of quality 0 with type 1.
    s.presets_set = false;
    ApplyQualityPresets(quality, 1);
    EXPECT_EQ(s.presets.jpeg_quality, 95) << quality;
    EXPECT_EQ(s.presets.glyph_points, 99);
    EXPECT_EQ(s.presets.picture_dpi, 180);
  }
  // Later jobs keep what the one before set.
  ApplyQualityPresets(8, 1);
  // Quality 8 set 35, 49 and 50; quality 4 has no presets of its own and keeps them.
  ApplyQualityPresets(4, 1);
  EXPECT_EQ(s.presets.picture_dpi, 50);
  // Releasing a document does not lose them.
  SpoolWriter_Init(2);
  SpoolWriter_Free();
  ApplyQualityPresets(4, 1);
  // Still the 35 from quality 8, carried through both Init and Free.
  EXPECT_EQ(s.presets.jpeg_quality, 35);
}

TEST(SpoolWriterState, InitSizesTablesAndFreeReleasesEverything) {
  SpoolWriterState& s = SpoolWriter();
  SpoolWriter_Init(5);
  // Everything is filled with values unlike the initial ones, so a member that the next Init skips
  // shows up below.
  s.flags.fill(1);
  s.extension.fill(1);
  s.objects.resize(3);
  s.placements.resize(3);
  s.glyphs.resize(4);
  s.codes.resize(2);
  s.palette.resize(2);
  s.glyph_sheet.resize(2000);
  s.area_lists.resize(1);
  s.text_right = 40;
  // Hidden-text lists and the table of contents go even without their flags.
  s.hidden_text.resize(5, std::vector<HiddenTextEntry>(3));
  s.toc_text = "1|Title|3\r\n";

  // A first page while collecting starts over.
  SpoolWriter_Init(3);
  EXPECT_EQ(s.page_count, 3);
  EXPECT_EQ(s.page_sizes.size(), 3u);
  // The index tables have one entry more than there are pages, 4 for 3, and start at zero.
  EXPECT_EQ(s.placement_index, std::vector<uint32_t>(4, 0));
  EXPECT_EQ(s.glyph_index, std::vector<uint32_t>(4, 0));
  for (uint8_t b : s.flags) EXPECT_EQ(b, 0);
  for (uint8_t b : s.extension) EXPECT_EQ(b, 0);
  EXPECT_TRUE(s.objects.empty() && s.placements.empty() && s.glyphs.empty() && s.codes.empty() &&
              s.palette.empty() && s.glyph_sheet.empty() && s.area_lists.empty() &&
              s.hidden_text.empty() && s.toc_text.empty());
  EXPECT_EQ(s.text_right, 0);
  EXPECT_TRUE(s.collecting);

  // Init has just emptied these, so they are filled again; otherwise the checks after Free would
  // pass with nothing to release.
  s.hidden_text.resize(3, std::vector<HiddenTextEntry>(2));
  s.raster.pixels.resize(30);
  SpoolWriter_Free();
  EXPECT_TRUE(s.hidden_text.empty() && s.raster.empty() && s.page_sizes.empty() &&
              s.placement_index.empty());
  EXPECT_EQ(s.page_count, 0);
  EXPECT_FALSE(s.collecting);
  // With a page count of 0, even page 0 is out of range.
  EXPECT_FALSE(s.page_in_range(0));
}
