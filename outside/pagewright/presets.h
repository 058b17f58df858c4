// The JPEG quality of the document's pictures, from the writer's picture
// presets (kept apart: the spool writer's header does not mix with the
// format headers).
#pragma once

namespace pagewright {

// Quality 0 (best) to 3 (for the device); 0 for any other.
int PictureJpegQuality(int quality);

}  // namespace pagewright
