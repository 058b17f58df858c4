// The document probes and the integrity test on any bytes, given as a plain
// document, as a self-viewing program and as an HTML page.
#include "fuzz/fuzz_machine.h"
#include "kvx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvxfuzz::BeginInput();
  const kvxfuzz::Bytes input(data, size);
  for (const char* name : {"document.kvx", "document.exe", "document.htm"}) {
    const std::string path = kvxfuzz::Put(name, input);
    Get_KVX_Version(path.c_str());
    Get_KVX_PageNum(0, path.c_str(), 0);
    Get_KVX_PageNum(0, path.c_str(), static_cast<int32_t>(size / 2));
    Checking_Virus(0, path.c_str());
  }
  return 0;
}
