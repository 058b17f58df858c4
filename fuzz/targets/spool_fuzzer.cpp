// A spool folder, split from one input (see roads.h), converted page by page
// and written as the converter does.
#include "fuzz/roads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvxfuzz::BeginInput();
  kvxfuzz::RunSpoolInput({data, size});
  return 0;
}
