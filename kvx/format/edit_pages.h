// Page operations of the editing model: a page copied from one document into
// another, pages moved and deleted, and the per-page object ranges that every
// change rebuilds so that a save defines each object on the first page that
// draws it.
//
// Every operation checks its arguments and builds what it needs before it
// changes the document, so a refusal or a failed allocation leaves the
// document as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kvx/format/edit_document.h"

// A page of a loaded document, by index; it names whatever page stands at
// that index now.
struct EditPageHandle {
  EditHandle* handle = nullptr;
  uint32_t index = 0;
};

namespace kvx {
using ::EditPageHandle;

// Both owner blocks absent, or both present and equal in all their bytes.
bool SameOwner(const EditDocument& a, const EditDocument& b);

// Whether two image object records count as the same object. Colours are
// compared too: records that differ only in colour draw differently.
bool SameObject(const ImageObject& a, const ImageObject& b);

enum class PageCopy {
  kAppend,  // behind the last page; the target's object numbers stay
  kInsert,  // before a page; the target's objects are renumbered
};

// Copies page `page` of `source` into `target` (which may be the same
// document). False, with nothing changed, when the owners differ, an index is
// outside its document (`at` must name a page for kInsert), the target is
// full or the source page names records its document does not have.
bool CopyPage(EditDocument& target, const EditDocument& source, size_t page, PageCopy mode,
              size_t at = 0);

// Takes the page at `from` out and puts it in at `to`. False for an index
// outside the document.
bool MovePage(EditDocument& doc, size_t from, size_t to);

// Removes the page at `index` with the links that point to it and the objects
// only it drew. False for an index outside the document and for its only
// page.
bool DeletePage(EditDocument& doc, size_t index);

// Each page's range from its placements, in page order: a page defines the
// numbers above the highest defined so far up to its own highest.
void RebuildObjectRanges(EditDocument& doc);

}  // namespace kvx
