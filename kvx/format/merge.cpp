// Document merging: every page of one document appended to another, the
// result written over the first. Documents wrapped in an HTML page are taken
// out of it in memory, and a wrapped destination is wrapped again with the
// head text of its page.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kvx.h"
#include "kvx/format/edit_document.h"
#include "kvx/format/edit_pages.h"
#include "kvx/format/edit_save.h"
#include "kvx/format/html_wrapper.h"
#include "platform/base/export_guard.h"
#include "platform/base/files.h"

namespace kvx {
namespace {

using Handle = std::unique_ptr<EditHandle, EditHandleDeleter>;

bool IsHtmlPage(const char* path) {
  return platform::EndsWithNoCase(path, "htm");
}

// Loads a document as Load_KVX4Edit does, out of its page first when the path
// names an HTML page; `head` receives the page's head text.
Handle LoadForMerge(const char* path, std::string* head) {
  if (!IsHtmlPage(path)) return Handle(Load_KVX4Edit(path));
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFileAnsi(path, bytes)) return nullptr;
  std::string_view page(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<uint8_t> document;
  std::string page_head;
  if (UnwrapHtmlPage(page, document, page_head) != UnwrapResult::kOk) return nullptr;
  if (head) *head = std::move(page_head);
  return Handle(LoadEditHandle(document, false));
}

bool SaveWrapped(EditHandle& handle, const char* path, std::string_view head) {
  const std::string os_path = platform::AnsiPathToOs(path);
  if (os_path.empty()) return false;
  std::vector<uint8_t> document;
  std::string page;
  if (!BuildEditDocument(handle, PlanEditSave(handle.doc), document) ||
      !BuildHtmlPage(document, head, page))
    return false;
  return platform::WriteFileAtomic(os_path,
                                   {reinterpret_cast<const uint8_t*>(page.data()), page.size()});
}

int MergeDocuments(const char* destination, const char* source) {
  if (!destination || !*destination || !source || !*source) return 0;
  std::string head;
  Handle target = LoadForMerge(destination, &head);
  if (!target) return 0;
  Handle from = LoadForMerge(source, nullptr);
  if (!from) return 0;
  if (!SameOwner(target->doc, from->doc)) return -1;

  // Every page goes, or the merge fails with the destination as it was.
  for (size_t i = 0; i < from->doc.page_count(); ++i)
    if (!CopyPage(target->doc, from->doc, i, PageCopy::kAppend)) return 0;
  const bool saved = IsHtmlPage(destination) ? SaveWrapped(*target, destination, head)
                                             : Save_KVX4Edit(target.get(), destination) == 1;
  return saved ? 1 : 0;
}

}  // namespace
}  // namespace kvx

using platform::GuardExport;

KVX_API int Merge_KVX(const char* destination_path, const char* source_path) {
  return GuardExport(0, [&] { return kvx::MergeDocuments(destination_path, source_path); });
}
