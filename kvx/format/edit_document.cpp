/*
 * Builds the editing model of a document from its bytes and manages the handles that carry it.
 * LoadEditDocument checks the version, lets ReadDocumentLayout parse the structure, then fills
 * glyphs, the object table, sections and finally page contents. That order matters, because
 * LoadPage relies on the bit widths, table sizes and object ranges set before it. A bad glyph box
 * or page is counted in the result and left without its content, while a bad head, section or
 * glyph sheet fails the load. Handles live in Mem_Alloc memory and are registered in LiveHandles
 * until released.
 */
#include "kvx/format/edit_document.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>

#include "kvx.h"
#include "kvx/format/probes.h"
#include "kvx/util/jbig.h"
#include "kvx/util/mem_pool.h"
#include "platform/base/export_guard.h"
#include "platform/base/files.h"

namespace kvx {
namespace {

// Takes the glyph bitmaps out of the decoded sheet. Pixel (x, y) of a box is
// bit x mod 8, most significant first, of sheet byte y x 250 + x / 8.
void CutGlyphs(const DocumentHead& head, const std::vector<uint8_t>& sheet, EditDocument& doc,
               EditLoadResult& result) {
  // Boxes on a sheet do not overlap, so together they cover at most the
  // sheet; a table that claims more is damaged and keeps no more bitmaps.
  uint64_t budget = uint64_t{8} * sheet.size();
  // Whole rows only: a trailing partial row is not counted, so an accepted y has all its bytes. A
  // sheet of ten full rows allows y2 up to 9.
  const uint64_t rows = sheet.size() / kGlyphSheetRowBytes;
  for (size_t i = 0; i < doc.glyphs.size(); ++i) {
    const GlyphBox& b = head.font.boxes[i];
    const int64_t w = int64_t{b.x2} - b.x1 + 1;
    const int64_t h = int64_t{b.y2} - b.y1 + 1;
    // An empty box is not counted as skipped; the glyph keeps its code, face and style with no
    // pixels.
    if (w <= 0 || h <= 0) continue;  // no bitmap
    const uint64_t area = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // Width and height are positive here, so testing the far corner bounds the near one too.
    // Testing the area against the budget also keeps the subtraction below from wrapping.
    if (b.x2 >= kGlyphSheetWidth || b.y2 >= rows || area > budget) {
      ++result.skipped_glyphs;
      continue;
    }
    budget -= area;
    EditGlyph& g = doc.glyphs[i];
    g.width = static_cast<uint16_t>(w);
    g.height = static_cast<uint16_t>(h);
    g.pixels.resize(area);
    uint8_t* p = g.pixels.data();
    for (uint32_t y = b.y1; y <= b.y2; ++y) {
      const uint8_t* line = sheet.data() + size_t{y} * kGlyphSheetRowBytes;
      // Pixels are unpacked to one byte each, 0 or 1. For x = 10 this reads byte 1 of the row and
      // shifts by 5.
      for (uint32_t x = b.x1; x <= b.x2; ++x) *p++ = (line[x / 8] >> (7 - x % 8)) & 1;
    }
  }
}

// Glyph i takes its code from entry i of the code table and its bitmap from box i of the font
// part, so the order must be kept. Page elements refer to glyphs by this same index.
bool LoadGlyphs(const DocumentHead& head, EditDocument& doc, EditLoadResult& result) {
  const CodeTable& code = head.code;
  doc.glyphs.resize(code.size());
  for (size_t i = 0; i < code.size(); ++i) {
    EditGlyph& g = doc.glyphs[i];
    g.code = code.codes[i];
    g.face = code.faces[i];
    g.style = code.styles[i];
  }
  if (head.font.jbig.empty() || code.size() == 0) {
    // The bit widths must be set on this path too, as LoadPage passes them to ReadPageBlob for
    // every page it reads.
    doc.bit_widths = kNoElementBits;  // a document without a sheet
    return true;
  }
  doc.bit_widths = head.font.bit_widths;
  std::vector<uint8_t> sheet;
  if (!DecodeGlyphSheet(head.font, sheet)) return false;
  CutGlyphs(head, sheet, doc, result);
  return true;
}

// Expects doc.pages to be sized and to hold the document-wide resolutions already; a page's own
// values replace them only when the matching section is present.
void LoadSections(const DocumentSections& s, EditDocument& doc) {
  const FlagBlock& f = s.flags;
  doc.copy_paste = f[FlagBlock::kCopyPaste];
  doc.reserved = f[FlagBlock::kReserved];
  doc.source_kind = f[FlagBlock::kSourceKind];
  doc.html_export = f[FlagBlock::kHtmlExport];
  doc.writing_direction = f[FlagBlock::kWritingDirection];
  doc.byte11 = f[FlagBlock::kByte11];
  doc.pages_carry_picture_dpi = s.Has(Section::kPictureDpi);
  doc.has_hyperlinks = s.Has(Section::kHyperLinks);
  doc.has_bookmarks = s.Has(Section::kBookmarks);
  doc.has_watermark = s.Has(Section::kWatermark);
  doc.has_page_mark = s.Has(Section::kPageMark);
  doc.has_attached_files = s.Has(Section::kAttachedFiles);
  doc.has_range_marking = s.Has(Section::kRangeMarking);
  doc.pages_carry_dpi = s.Has(Section::kPageDpi);
  doc.has_extension = f[FlagBlock::kExtension] == 1;
  doc.extension = s.extension;

  auto bookmarks = ParseBookmarkText(s.bookmark_text, static_cast<uint32_t>(s.pages.size()));
  for (size_t i = 0; i < doc.pages.size(); ++i) {
    const PageSections& from = s.pages[i];
    EditPage& page = doc.pages[i];
    if (doc.pages_carry_picture_dpi) page.picture_dpi = from.picture_dpi;
    if (doc.pages_carry_dpi) page.dpi = from.dpi;
    page.links = from.links;
    page.areas = from.areas;
    page.range_boxes = from.black_marks;
    page.hidden_text = from.hidden_text;
    // Copied unchecked; LoadPage tests the range against the object table and clears it if it does
    // not fit.
    page.objects = from.objects;
    page.bookmarks = std::move(bookmarks[i]);
    doc.loaded_links += static_cast<uint32_t>(page.links.size());
    doc.loaded_area_lists += static_cast<uint32_t>(page.areas.size());
    doc.loaded_range_boxes += static_cast<uint32_t>(page.range_boxes.size());
  }

  if (doc.has_watermark) doc.watermark = s.watermark;
  if (doc.has_page_mark) doc.page_mark = s.page_mark;
  doc.files = s.files;
  doc.range_password = s.range_password;
  if (s.Has(Section::kRecordTable)) doc.record_table = s.record_table;
  doc.owner = s.owner;
  doc.text_fields = s.text_fields;
  if (s.Has(Section::kQtiData)) doc.qti = s.qti;
  doc.meta_items = s.meta_items;
  doc.admin_password = s.admin_password;
  doc.banners = s.banners;
  doc.source_name = s.source_name;
}

// True when the blob's records all name what the document holds.
bool PageFits(const PageBlob& blob, const EditDocument& doc) {
  // One index past the end of its table refuses the whole blob: with 10 objects, 9 is the highest
  // accepted.
  for (const auto& p : blob.placements)
    if (p.object >= doc.objects.size()) return false;
  for (const auto& e : blob.elements)
    if (e.glyph >= doc.glyphs.size()) return false;
  return true;
}

// Everything is read into a local blob and checked before the page or the object table is changed.
// A damaged page therefore keeps its size, links and other section data but has no placements or
// elements.
void LoadPage(const DocumentLayout& layout, uint32_t i, EditDocument& doc, EditLoadResult& result) {
  EditPage& page = doc.pages[i];
  const ObjectRange range = page.objects;
  const bool range_fits =
      range.valid() && (range.empty() || static_cast<uint32_t>(range.last) < doc.objects.size());
  ByteReader in;
  PageBlob blob;
  // The page must not go on naming objects beyond the table. When the range fits but the blob is
  // bad, the range stays and its objects may remain unfilled.
  if (!range_fits) page.objects = ObjectRange();
  if (!range_fits || !layout.PageReader(i, in) ||
      !ReadPageBlob(in, doc.version, range, doc.bit_widths, blob) || !PageFits(blob, doc)) {
    ++result.damaged_pages;
    return;
  }
  for (uint32_t k = 0; k < range.size(); ++k) {
    ImageObject& record = doc.objects[range.first + k];
    // Entry k of the blob belongs to object first + k: with first = 4, the third entry fills
    // object 6. If ranges of two pages overlap, the record loaded first is kept.
    if (record.type == kObjectUnfilled) record = std::move(blob.objects[k]);
  }
  page.placements = std::move(blob.placements);
  page.elements = std::move(blob.elements);
}

}  // namespace

EditLoadResult LoadEditDocument(std::span<const uint8_t> file, size_t prefix, EditDocument& out,
                                EditAccess access) {
  EditLoadResult result;
  // Cleared at the start and again on failure, so the caller gets either a loaded document or an
  // empty one, never a mixture or leftovers from an earlier load.
  out = EditDocument();
  auto fail = [&](EditLoadError e) {
    out = EditDocument();
    result.error = e;
    return result;
  };

  // The version decides before anything else is read.
  if (prefix > file.size()) return fail(EditLoadError::kNoDocument);
  ByteReader peek(file.subspan(prefix));
  PageTable table;
  // The version line sits right behind the table. With three pages, the count and four offsets
  // take 20 bytes, which is 4N + 8.
  if (!ReadPageTable(peek, table) || !peek.seek(static_cast<size_t>(table.version_line_offset())) ||
      !peek.has(kVersionLineSize))
    return fail(EditLoadError::kNoDocument);
  if (!EditLoadsVersion(VersionFromLine(peek.cursor()))) return fail(EditLoadError::kVersion);

  DocumentLayout layout;
  switch (ReadDocumentLayout(file, prefix, layout)) {
    case ReadError::kNone:
      break;
    case ReadError::kNoTable:
      return fail(EditLoadError::kNoDocument);
    case ReadError::kNoHead:
    case ReadError::kSections:
      return fail(EditLoadError::kDamaged);
  }
  const DocumentHead& head = layout.head;
  const DocumentSections& sections = layout.sections;
  // Only editor access honours the edit ban, and the ban byte counts only when the extension flag
  // is exactly 1.
  if (access == EditAccess::kEditor && sections.flags[FlagBlock::kExtension] == 1 &&
      sections.extension[ExtensionBlock::kEditForbidden] != 0)
    return fail(EditLoadError::kEditForbidden);

  out.version = head.version;
  out.dpi = static_cast<uint32_t>(layout.resolution());
  if (!LoadGlyphs(head, out, result)) return fail(EditLoadError::kDamaged);
  out.colours = head.palette;
  out.picture_dpi = out.loaded_picture_dpi = head.picture_dpi;
  out.open_password = head.open_password;

  // Every object is defined in some page blob; a count beyond one object per
  // byte of the document cannot be real.
  if (head.object_count > layout.document.size()) return fail(EditLoadError::kDamaged);
  // This type marks a record no page has supplied yet. LoadPage fills only such records, and those
  // of damaged pages keep the mark.
  ImageObject unfilled;
  unfilled.type = kObjectUnfilled;
  out.objects.assign(head.object_count, unfilled);

  const uint32_t n = layout.page_count();
  out.pages.resize(n);
  // The table has one entry more than there are pages; the last, the end offset, is left out.
  out.page_offsets.assign(layout.table.offsets.begin(), layout.table.offsets.begin() + n);
  for (uint32_t i = 0; i < n; ++i) {
    EditPage& page = out.pages[i];
    page.width = head.page_sizes[i].width;
    page.height = head.page_sizes[i].height;
    // Defaults for the page, set before LoadSections so that it can override them.
    page.dpi = static_cast<uint16_t>(out.dpi);
    page.picture_dpi = head.picture_dpi;
  }
  LoadSections(sections, out);
  for (uint32_t i = 0; i < n; ++i) LoadPage(layout, i, out, result);
  return result;
}

namespace {

// The handles handed out and not yet released, so that a second release is
// refused before it reads the handle.
std::unordered_set<const EditHandle*>& LiveHandles() {
  // Never destroyed, so a handle can still be released while the program's static objects are
  // being torn down.
  static auto* live = new std::unordered_set<const EditHandle*>;
  return *live;
}

}  // namespace

// Makes a byte key that is equal for glyphs with the same code, style, face, size and pixels. The
// face length and the dimensions come before the data they describe, so neighbouring fields cannot
// run together. The fixed fields take 8 bytes: a 16 x 16 glyph with a three-letter face gives 8 +
// 3 + 256 = 267.
std::string GlyphIdentity(const EditGlyph& g) {
  // Bounded, because a face name that fills its whole array has no terminating zero.
  const size_t face = strnlen(g.face.data(), g.face.size());
  std::string key;
  key.reserve(8 + face + g.pixels.size());
  auto put16 = [&](uint16_t v) {
    key += static_cast<char>(v & 0xFF);
    key += static_cast<char>(v >> 8);
  };
  put16(g.code);
  key += static_cast<char>(g.style);
  key += static_cast<char>(face);
  key.append(g.face.data(), face);
  put16(g.width);
  put16(g.height);
  key.append(reinterpret_cast<const char*>(g.pixels.data()), g.pixels.size());
  return key;
}

EditHandle* NewEditHandle() {
  void* block = Mem_Alloc(static_cast<int32_t>(sizeof(EditHandle)));
  if (!block) return nullptr;
  auto* handle = new (block) EditHandle();
  try {
    // Registering can throw when memory is short. An unregistered handle would be refused by
    // DeleteEditHandle, so it is destroyed and freed on the spot.
    LiveHandles().insert(handle);
  } catch (...) {
    handle->~EditHandle();
    Mem_Free(handle);
    return nullptr;
  }
  return handle;
}

bool IsLiveEditHandle(const EditHandle* handle) {
  return handle && LiveHandles().count(handle) != 0;
}

bool DeleteEditHandle(EditHandle* handle) {
  if (!IsLiveEditHandle(handle)) return false;
  // Taken off the list before the block is freed, since a later handle may be given the same
  // address.
  LiveHandles().erase(handle);
  // The handle was built in place in pool memory, so its destructor is called by hand and the
  // block goes back through Mem_Free, not delete.
  handle->~EditHandle();
  Mem_Free(handle);
  return true;
}

EditHandle* LoadEditHandle(std::span<const uint8_t> file, bool self_viewing, EditAccess access) {
  int64_t prefix = 0;
  if (self_viewing) {
    prefix = FindViewerPrefixIn(file);
    if (prefix < 0) return nullptr;
  }
  std::unique_ptr<EditHandle, EditHandleDeleter> handle(NewEditHandle());
  if (!handle) return nullptr;
  if (!LoadEditDocument(file, static_cast<size_t>(prefix), handle->doc, access).ok())
    return nullptr;
  // The viewer program's bytes are copied, so the handle does not depend on the file buffer, which
  // Load_KVX4Edit drops on return. A plain document leaves this empty.
  handle->prefix.assign(file.begin(), file.begin() + prefix);
  return handle.release();
}

}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

KVX_API EditHandle* Load_KVX4Edit(const char* path) {
  return GuardExport(nullptr, [&]() -> EditHandle* {
    if (!path || !*path) return nullptr;
    std::vector<uint8_t> file;
    if (!platform::ReadWholeFileAnsi(path, file)) return nullptr;
    // The name alone decides whether a viewer prefix is looked for: any path ending in "exe", in
    // either case, is taken as self-viewing.
    return LoadEditHandle(file, platform::EndsWithNoCase(path, "exe"));
  });
}

// 1 also for a null handle; a handle released before is refused with 0
// without being read.
KVX_API int Free_KVX4Edit(EditHandle* handle) {
  return GuardExport(0, [&] {
    if (!handle) return 1;
    return DeleteEditHandle(handle) ? 1 : 0;
  });
}
