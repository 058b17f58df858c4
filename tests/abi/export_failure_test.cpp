// The libraries' exports when memory runs out: each one returns the failure
// result of its contract (-1 where a contract names one for it) and nothing
// is thrown across. Every allocation of the process fails while a call runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "kvx.h"
#include "pagetap.h"
#include "portaid.h"
#include "tests/support/doc_builder.h"
#include "tests/support/scratch.h"

namespace {

// One flag for the whole process, not one per thread, so allocations made on other threads during
// the call fail too.
std::atomic<bool> g_starved{false};

void* Allocate(size_t n) {
  if (g_starved.load(std::memory_order_relaxed)) throw std::bad_alloc();
  // malloc(0) may return null, but operator new has to return a usable pointer for size zero,
  // hence the one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t n) {
  return Allocate(n);
}
void* operator new[](size_t n) {
  return Allocate(n);
}
// The nothrow forms report failure as null. The exception has to be caught here, because leaving a
// noexcept function would end the process.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
// The delete operators ignore the flag, so cleanup and unwinding still work while allocations
// fail. They use free because Allocate takes its memory from malloc.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
// The language calls this form when a constructor throws inside a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

using testsupport::Bytes;

// The call's result with every allocation failing.
int64_t Starved(const std::function<int64_t()>& call) {
  // The flag is raised only around the call itself; `call` was built earlier, when its own storage
  // could still be allocated.
  g_starved = true;
  int64_t result = 0;
  try {
    result = call();
  } catch (...) {
    // Memory has to be available again before the exception travels on, since the test framework
    // allocates to report it.
    g_starved = false;
    throw;
  }
  g_starved = false;
  return result;
}

// Turns a returned handle into a number, so that null compares equal to a failure value of 0 in
// the table.
int64_t PointerResult(const void* p) {
  return p ? 1 : 0;
}

// `failure` is the exact value expected under starvation: 0 for most exports, -1 for those whose
// contract names it.
struct Case {
  const char* name;
  std::function<int64_t()> call;
  int64_t failure;
};

TEST(ExportFailure, MemoryRunningOutGivesEachContractsFailureResult) {
  testsupport::ScratchDir dir("export-failure");
  testsupport::DocSpec spec;
  spec.pages = {testsupport::EmptyPageBlob()};
  // At 29 characters the file name alone is too long for the inline buffer of the common
  // std::string implementations, so an export that copies the path into a string has to allocate.
  const std::string doc = dir.file("document-with-a-long-name.kvx");
  testsupport::WriteFile(doc, testsupport::BuildDocument(spec).bytes);
  const std::string out = dir.file("written-by-the-export.kvx");
  const std::string page = dir.file("written-by-the-export.htm");
  const std::string jpeg = dir.file("rendered-by-the-export.jpg");

  // The handles and the document in slot 3 are opened while memory is available. The calls below
  // then get valid arguments, and a failure result comes from the missing memory rather than from
  // a null handle or an empty slot.
  EditHandle* handle = Load_KVX4Edit(doc.c_str());
  ASSERT_NE(handle, nullptr);
  EditPageHandle* page_handle = Get_Page4Edit(handle, 0);
  ASSERT_NE(page_handle, nullptr);
  ASSERT_EQ(Open_KVX(3, doc.c_str(), 0), 1);
  const QtiRect rect{1, 2, 3, 4};
  const QtiFirstEntry first{1, 2, rect, 1, &rect, {}};
  const QtiSecondEntry second{1, 2, rect, {}};
  // The set holds pointers to `first` and `second`, and both entries point to or copy `rect`, so
  // these locals have to outlive the call that reads them.
  const QtiRecordSet records{1, &first, &second};
  const uint8_t meta[4] = {1, 2, 3, 4};
  char text[5000];
  char path_buffer[260];
  const std::u16string job = u"a print job with a name";

  // The lambdas capture by reference, so everything they use is declared above and lives until the
  // loop is over. The table itself allocates and is therefore complete before the first starved
  // call.
  const std::vector<Case> cases = {
      {"Get_KVX_Version", [&] { return Get_KVX_Version(doc.c_str()); }, 0},
      {"Get_KVX_PageNum", [&] { return Get_KVX_PageNum(0, doc.c_str(), 0); }, 0},
      {"Checking_Virus", [&] { return Checking_Virus(0, doc.c_str()); }, 0},
      {"ADD_Exe_Code_ZEB", [&] { return ADD_Exe_Code_ZEB(doc.c_str(), out.c_str()); }, 0},
      {"KVX_To_HTM", [&] { return KVX_To_HTM(0, doc.c_str(), page.c_str(), ""); }, 0},
      {"Load_KVX4Edit", [&] { return PointerResult(Load_KVX4Edit(doc.c_str())); }, 0},
      {"Save_KVX4Edit", [&] { return Save_KVX4Edit(handle, out.c_str()); }, 0},
      {"Save_KVX4WIPI", [&] { return Save_KVX4WIPI(handle, out.c_str(), 1); }, 0},
      {"Get_Page4Edit", [&] { return PointerResult(Get_Page4Edit(handle, 0)); }, 0},
      {"Add_Page4Edit", [&] { return Add_Page4Edit(handle, page_handle); }, 0},
      {"AddQti_KVX4Edit", [&] { return AddQti_KVX4Edit(handle, &records); }, -1},
      {"AddMetaData_KVX4Edit",
       [&] { return AddMetaData_KVX4Edit(handle, "a name", meta, sizeof meta); }, -1},
      {"Merge_KVX", [&] { return Merge_KVX(doc.c_str(), doc.c_str()); }, 0},
      {"Open_KVX_Link", [&] { return Open_KVX_Link(doc.c_str()); }, 0},
      {"Add_Page_BlackMarking", [&] { return Add_Page_BlackMarking(doc.c_str(), 1, "0"); }, 0},
      {"Open_KVX", [&] { return Open_KVX(4, doc.c_str(), 0); }, 0},
      {"Save_File", [&] { return Save_File(3, jpeg.c_str(), 0, 100, 0, 0); }, 0},
      {"Get_Hbitmap4Print",
       [&] { return PointerResult(Get_Hbitmap4Print(3, 0, nullptr, 100, 100)); }, 0},
      {"Get_Range_Text", [&] { return Get_Range_Text(3, 0, 0, 0, 500, 500, text); }, 0},
      {"Set_Auto_Bookmark", [&] { return Set_Auto_Bookmark(doc.c_str()); }, 0},
      {"Convert_KVX_File",
       [&] { return Convert_KVX_File(dir.path().c_str(), 0, 1, 1, 1, 1, 0, 1); }, 0},
      {"Write_KVX",
       [&] {
         return Write_KVX(out.c_str(), 1, 1, "", "", 0, -1, 1, 0, 0, nullptr, 0, nullptr, nullptr,
                          nullptr, nullptr);
       },
       0},
      {"Make_Spool_Folder", [&] { return Make_Spool_Folder(0, dir.path().c_str(), doc.c_str()); },
       0},
      {"startDocExit", [&] { return startDocExit(job.c_str(), 1); }, 0},
      {"IsExistPrinter", [&] { return IsExistPrinter("a printer with a long name"); }, 0},
      {"CheckOfficeRunning", [&] { return CheckOfficeRunning(); }, -1},
      {"GetOfficeVersion", [&] { return GetOfficeVersion(); }, -1},
      {"GetVistaLocalLowPath", [&] { return PointerResult(GetVistaLocalLowPath(path_buffer)); }, 0},
  };
  for (const Case& c : cases) {
    int64_t result = 0;
    // If the call throws, `result` keeps its 0 and the next check would pass for the exports that
    // fail with 0; this line is what catches that case. EXPECT rather than ASSERT lets the
    // remaining exports run.
    EXPECT_NO_THROW(result = Starved(c.call)) << c.name;
    EXPECT_EQ(result, c.failure) << c.name;
  }

  // The process goes on: what was held before is whole.
  EXPECT_EQ(Get_PageCount4Edit(handle), 1);
  // The same call gave 0 while starved, so 24 here shows that the document was readable all along.
  // The page count of 1 just above shows that the failed Add_Page4Edit added nothing.
  EXPECT_EQ(Get_KVX_Version(doc.c_str()), 24);
  EXPECT_EQ(Free_Page4Edit(page_handle), 1);
  EXPECT_EQ(Free_KVX4Edit(handle), 1);
  // Slot 3 still closes normally, so the starved Save_File, Get_Hbitmap4Print and Get_Range_Text
  // calls left its document open.
  EXPECT_EQ(Close_KVX(3), 1);
}

}  // namespace
