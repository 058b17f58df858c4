// Named metadata items of a loaded document: added, deleted, counted, sized
// and read by name. Names are compared byte by byte over their whole length.
#include <cstring>
#include <string_view>

#include "kvx.h"
#include "kvx/format/edit_document.h"
#include "platform/base/export_guard.h"

namespace kvx {
namespace {

constexpr int kNameExists = -2;
constexpr int kNoSuchName = -2;
constexpr int kNoMemory = -1;

// The name a caller passes, read no further than the stored field can hold;
// one that does not fit (128 bytes or more) comes back whole-field long.
std::string_view CallerName(const char* name) {
  return std::string_view(name, strnlen(name, kMetaNameSize));
}

bool NameFits(std::string_view name) {
  return name.size() < kMetaNameSize;
}

MetaItem* FindItem(EditDocument& doc, std::string_view name) {
  for (MetaItem& item : doc.meta_items)
    if (item.name == name) return &item;
  return nullptr;
}

int Count(const EditDocument& doc) {
  return static_cast<int>(doc.meta_items.size());
}

}  // namespace
}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

KVX_API int AddMetaData_KVX4Edit(EditHandle* handle, const char* name, const void* data,
                                 int32_t size) {
  return GuardExport(0, kNoMemory, [&] {
    if (!handle || !name || !*name || !data || size < 0) return 0;
    const std::string_view key = CallerName(name);
    if (!NameFits(key)) return 0;  // the stored field could not hold it
    EditDocument& doc = handle->doc;
    if (FindItem(doc, key)) return kNameExists;
    MetaItem item;
    item.name = key;
    const auto* bytes = static_cast<const uint8_t*>(data);
    item.data.assign(bytes, bytes + size);
    doc.meta_items.push_back(std::move(item));
    doc.extension[ExtensionBlock::kMetaItems] = 1;
    doc.has_extension = true;
    return Count(doc);
  });
}

KVX_API int DeleteMetaData_KVX4Edit(EditHandle* handle, const char* name) {
  return GuardExport(0, kNoMemory, [&] {
    if (!handle || !name || !*name) return 0;
    EditDocument& doc = handle->doc;
    MetaItem* item = FindItem(doc, CallerName(name));
    if (!item) return kNoSuchName;
    doc.meta_items.erase(doc.meta_items.begin() + (item - doc.meta_items.data()));
    if (doc.meta_items.empty()) {
      doc.meta_items.shrink_to_fit();
      doc.extension[ExtensionBlock::kMetaItems] = 0;
    }
    return Count(doc);
  });
}

KVX_API int GetMetaCount_KVX4Edit(EditHandle* handle) {
  return GuardExport(0, kNoMemory, [&] { return handle ? Count(handle->doc) : 0; });
}

KVX_API int GetMetaDataSize_KVX4Edit(EditHandle* handle, const char* name) {
  return GuardExport(0, kNoMemory, [&] {
    if (!handle || !name || !*name) return 0;
    const MetaItem* item = FindItem(handle->doc, CallerName(name));
    return item ? static_cast<int>(item->data.size()) : kNoSuchName;
  });
}

KVX_API int GetMetaData_KVX4Edit(EditHandle* handle, const char* name, void* buffer) {
  return GuardExport(0, kNoMemory, [&] {
    if (!handle || !name || !*name || !buffer) return 0;
    const MetaItem* item = FindItem(handle->doc, CallerName(name));
    if (!item) return kNoSuchName;
    if (!item->data.empty()) std::memcpy(buffer, item->data.data(), item->data.size());
    return static_cast<int>(item->data.size());
  });
}
