// Pictures into documents as the converter's picture road takes them, split
// from one input (see roads.h): a TIFF file made a spool folder and
// converted page by page, or a TIFF or JPEG picture converted with a
// hidden-text file and a table of contents.
#include "fuzz/roads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvxfuzz::BeginInput();
  kvxfuzz::RunPictureInput({data, size});
  return 0;
}
