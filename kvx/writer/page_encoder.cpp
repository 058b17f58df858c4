#include "kvx/writer/page_encoder.h"

#include "kvx/writer/spool_state.h"

namespace kvx {

int Encode_SpoolPage(int /*x_shift*/, int /*y_shift*/) {
  // Regions are not encoded yet; the page keeps no object.
  SpoolWriter().raster.Release();
  return 0;
}

}  // namespace kvx
