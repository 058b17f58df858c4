#include "outside/pagewright/presets.h"

#include "kvx/writer/spool_state.h"

namespace pagewright {

int PictureJpegQuality(int quality) {
  kvx::QualityPresets presets;
  if (quality < 0 || quality > 3 ||
      !kvx::PresetsForQuality(kvx::kPictureQualityFirst + quality, presets))
    return 0;
  return presets.jpeg_quality;
}

}  // namespace pagewright
