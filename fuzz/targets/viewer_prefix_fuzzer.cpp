// Self-viewing documents: the viewer program taken off any bytes given as a
// program, and a viewer program put in front of any bytes given as a
// document.
#include "fuzz/fuzz_machine.h"
#include "kvx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvxfuzz::BeginInput();
  const kvxfuzz::Bytes input(data, size);
  const std::string program = kvxfuzz::Put("document.exe", input);
  Remove_EXE_Code(program.c_str(), kvxfuzz::Path("removed.kvx").c_str());
  const std::string document = kvxfuzz::Put("document.kvx", input);
  using Wrap = int (*)(const char*, const char*);
  const Wrap wraps[] = {ADD_Exe_Code_PPC, ADD_Exe_Code_CE, ADD_Exe_Code_ZEB, ADD_Exe_Code_EBOOK};
  wraps[size % 4](document.c_str(), kvxfuzz::Path("wrapped.exe").c_str());
  return 0;
}
