// A document loaded for editing, then saved as a document and in the device
// format.
#include "fuzz/fuzz_machine.h"
#include "kvx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvxfuzz::BeginInput();
  const std::string path = kvxfuzz::Put("document.kvx", {data, size});
  EditHandle* handle = Load_KVX4Edit(path.c_str());
  if (!handle) return 0;
  Get_PageCount4Edit(handle);
  GetMetaCount_KVX4Edit(handle);
  Save_KVX4Edit(handle, kvxfuzz::Path("saved.kvx").c_str());
  Save_KVX4WIPI(handle, kvxfuzz::Path("device.kvx").c_str(), 1);
  Free_KVX4Edit(handle);
  return 0;
}
