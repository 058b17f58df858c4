// The page encoder: turns the writer's page raster into the page's image
// objects and placements.
#pragma once

namespace kvx {

// Encodes the page raster of the writer state, adding the shifts to every
// placement, and releases the raster.
int Encode_SpoolPage(int x_shift, int y_shift);

}  // namespace kvx
