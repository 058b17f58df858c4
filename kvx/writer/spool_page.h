// Loading one page of the spool folder: its first band and the continuation
// bands joined into the writer's page raster, then handed to the encoder.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kvx {

// Takes the loaded page raster of the writer state with the placement shifts
// and returns the encoder's result. Empty: Encode_SpoolPage.
using PageEncoder = std::function<int(int x_shift, int y_shift)>;

// Largest page the writer takes, in pixels per side (placements are 16-bit).
constexpr int32_t kMaxPageSide = 0xFFFF;

// Loads the page whose first band is page_path ("...\kvx%04d.gra", ANSI),
// with the continuation bands .001 up to the first one missing. 1 when the
// page was loaded and encoded; 0 when its first band cannot be read or the
// page lies beyond the announced page count, leaving the raster untouched.
// The folder argument is not used.
int Load_SpoolPage(std::string_view page_path, std::string_view folder = {},
                   const PageEncoder& encoder = {});

// Joins band first_band (0: the page file itself) and the bands after it up
// to last_band into the page raster, decides the document's resolution on its
// first page and runs the encoder. -1 when the first band cannot be read.
int Join_SpoolBands(std::string_view page_path, int first_band, int last_band, int x_shift,
                    int y_shift, const PageEncoder& encoder = {});

// Dots per inch of a document whose first page has this size.
int ResolutionForFirstPage(int32_t width, int32_t rows);

}  // namespace kvx
