// A document linked for its features: every list and setting read back,
// then the document saved.
#include <memory>

#include "fuzz/fuzz_machine.h"
#include "kvx.h"

namespace {

constexpr int kListItemsTried = 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvxfuzz::BeginInput();
  const std::string path = kvxfuzz::Put("document.kvx", {data, size});
  if (Open_KVX_Link(path.c_str()) > 0) {
    // Buffers as large as the longest text each call writes.
    std::unique_ptr<char[]> link(new char[160]), name(new char[100]), mark(new char[32]);
    const int links = Get_HyperText_Num();
    for (int i = 0; i < links && i < kListItemsTried; ++i) Get_HyperText(i, link.get());
    const int files = Get_Add_File_Num();
    for (int i = 0; i < files && i < kListItemsTried; ++i) Get_Add_File_Name(i, name.get());
    const int marks = IS_Range_BlackMarking();
    for (int i = 0; i < marks && i < kListItemsTried; ++i) Get_Range_BlackMarking(i, mark.get());
    Get_BookMark_Link(kvxfuzz::Path("bookmarks.txt").c_str());
    IS_PASSWORD();
    Q4MKVXEdit_HasAdminPassword();
    Q4MKVXEdit_GetPermissionCopyPaste();
    Q4MKVXEdit_GetPremissionHTM();
    Q4MKVXEdit_GetPermissionEdit();
    Save_KVX(kvxfuzz::Path("saved.kvx").c_str());
  }
  Free_KVX_Link();
  return 0;
}
