// The device-format engine's document: what it reads once when it opens a
// device document (versions 2.8, 2.9, 3.2 and 3.3), and the page it loads
// from the open file for drawing.
//
// Every record, table and buffer the engine keeps comes from its own pool
// (EnginePool); closing the document, and every failure after the file is
// open, ends with a reset of that pool. At most one engine document is live
// at a time: opening another closes it once the new one has opened, and an
// open that fails leaves it as it was.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "kvx/format/header.h"
#include "kvx/format/page_objects.h"
#include "kvx/format/sections.h"
#include "kvx/reader/engine.h"
#include "kvx/reader/page_text.h"
#include "kvx/util/mem_pool.h"

namespace kvx {

// ---- Pool-backed storage -------------------------------------------------

// An allocator over the engine's pool; a block that cannot be had throws
// std::bad_alloc, which the operations turn into their "no memory" result.
template <class T>
struct EngineAllocator {
  using value_type = T;
  EngineAllocator() = default;
  template <class U>
  EngineAllocator(const EngineAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = Mem_Calloc(EnginePool(), n, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { Mem_Free(EnginePool(), p); }
  template <class U>
  bool operator==(const EngineAllocator<U>&) const {
    return true;
  }
};

template <class T>
using EngineVector = std::vector<T, EngineAllocator<T>>;

template <class T>
struct EngineDeleter {
  void operator()(T* p) const {
    p->~T();
    Mem_Free(EnginePool(), p);
  }
};
template <class T>
using EnginePtr = std::unique_ptr<T, EngineDeleter<T>>;

// ---- Records ---------------------------------------------------------------

constexpr uint32_t kEngineNone = 0xFFFFFFFF;  // a range that names nothing
constexpr uint16_t kEngineNoPage = 0xFFFF;
constexpr uint8_t kObjectReleased = 0xFF;  // type of an object whose data was released

// Kinds of Engine_LoadObjectData.
constexpr int kLoadMasks = 0;     // every type but the picture
constexpr int kLoadPictures = 1;  // pictures only

// The glyphs or objects a page defines, first to last.
struct EngineRange {
  uint32_t first = kEngineNone;
  uint32_t last = kEngineNone;

  bool empty() const { return first == kEngineNone && last == kEngineNone; }
  bool contains(uint32_t i) const { return !empty() && i >= first && i <= last; }
};

struct EngineGlyph {
  uint16_t width = 0;  // pixels
  uint16_t height = 0;
  uint16_t code = 0;           // the entry's third field, kept
  EngineVector<uint8_t> runs;  // the run list
};

// An image object of the engine, made when a page first meets it; its data
// is loaded only while it is drawn.
struct EngineImageObject {
  uint8_t type = 0;    // as stored; kObjectReleased once the data went
  uint16_t width = 0;  // pixels, from the object size table
  uint16_t height = 0;
  uint32_t file_offset = 0;  // of the object's type byte in the document file
  uint32_t file_end = 0;     // end of the page data that holds it
  bool loaded = false;
  EngineVector<ObjectRegion> regions;  // type 3
  EngineVector<Colour3> colours;       // types 3 and 4; other masks: background, foreground
  // Type 1: the picture (JPEG, or the 16-bit memory image of versions 32 and
  // 33); masks: rows of (width + 7) / 8 bytes, most significant bit first,
  // at least height rows.
  EngineVector<uint8_t> data;
  EngineVector<const uint8_t*> rows;  // row pointers into data, made while drawing
};

struct EnginePlacement {
  uint32_t object = 0;
  uint16_t x = 0;  // page pixels, top-left of the object
  uint16_t y = 0;
};

struct EnginePageEntry {
  uint32_t offset = 0;  // from the start of the file
  uint32_t length = 0;
};

struct EngineAreaList {
  uint16_t page = 0;
  EngineVector<Rect16> rects;  // points
};

struct EngineHyperLink {
  uint16_t page = 0;
  HyperLink link;
};

struct EngineBlackMark {
  uint16_t page = 0;
  Rect16 box;  // points
};

struct EngineHiddenEntry {
  uint16_t reserved = 0;  // 0
  HiddenTextEntry entry;
};

// An inclusive rectangle of view pixels.
struct EngineRect {
  int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  bool operator==(const EngineRect&) const = default;
};

// The view state of the renderer: set while a page is drawn.
struct EngineView {
  int32_t zoom = 0;
  int32_t width = 0;  // the page at the zoom
  int32_t height = 0;
  int32_t stride = 0;
  EngineRect view;  // left, top, right, bottom
  EngineRect clip;  // equal to the view
  int32_t view_width = 0;
  int32_t view_height = 0;
  uint32_t dpi = 0;  // of the current page
};

struct EngineDocument {
  EngineDocument() = default;
  EngineDocument(const EngineDocument&) = delete;
  EngineDocument& operator=(const EngineDocument&) = delete;
  ~EngineDocument();

  int version = 0;   // 28, 29, 32 or 33
  uint32_t dpi = 0;  // 180 for the even versions, 300 for the odd ones
  uint16_t page_count = 0;
  uint16_t current_page = kEngineNoPage;
  uint16_t picture_dpi = 0;  // the head's default
  uint32_t open_password = 0;
  bool renderable = false;  // no open password
  uint32_t rotation = 0;    // never rotated
  uint8_t reflow = 0;
  uint32_t attached_files = 0;  // attached files are stepped over
  ElementBitWidths bit_widths{};
  FlagBlock flags;
  ExtensionBlock extension;
  uint8_t source_kind = 0;  // flag byte 4

  FILE* file = nullptr;
  uint64_t file_size = 0;
  EngineVector<EnginePageEntry> pages;
  EngineVector<PageSize> page_sizes;        // points
  EngineVector<uint8_t> picture_dpis;       // one per page when flag byte 0 is 1
  EngineVector<uint16_t> page_dpis;         // one per page
  EngineVector<EngineRange> glyph_ranges;   // one per page when G > 0
  EngineVector<EngineRange> object_ranges;  // one per page when M > 0

  // Glyphs: G slots, a record while the current page needs it.
  EngineVector<EnginePtr<EngineGlyph>> glyphs;
  EngineVector<Colour3> palette;  // as stored
  // Objects: M slots, a record once a page met the object; sizes in pixels.
  EngineVector<EnginePtr<EngineImageObject>> objects;
  EngineVector<PageSize> object_sizes;

  // The current page. A placement may name an object at or past the object
  // count, an element a glyph at or past the glyph count: neither is drawn.
  EngineVector<EnginePlacement> placements;
  EngineVector<TextElement> elements;  // kHiddenColour marks a hidden one

  // Sections.
  EngineVector<EngineAreaList> areas;
  EngineVector<EngineHyperLink> links;
  EngineVector<uint8_t> bookmark_text;
  bool has_watermark = false;
  uint32_t watermark_value = 0;  // the scale word
  uint32_t watermark_kind = 0;
  uint32_t watermark_width = 0;
  uint32_t watermark_height = 0;
  EngineVector<uint8_t> watermark;  // one byte per pixel, 1 = ink
  bool has_page_mark = false;
  uint32_t page_mark_width = 0;
  uint32_t page_mark_height = 0;
  EngineVector<uint8_t> page_mark;        // one byte per pixel, 1 = ink
  EngineVector<uint8_t> page_mark_bytes;  // one per page; '0' restricted
  EngineVector<EngineBlackMark> black_marks;
  uint32_t range_password = 0;
  EngineVector<EngineVector<EngineHiddenEntry>> hidden_text;  // one list per page
  uint32_t record_size = 0;
  uint32_t record_count = 0;
  uint32_t record_value = 0;
  EngineVector<uint8_t> records;                 // record_count records of record_size bytes
  std::array<uint8_t, kOwnerBlockSize> owner{};  // plain
  std::array<std::array<uint8_t, kTextFieldSize>, kTextFieldCount> text_fields{};  // plain
  uint32_t admin_password = 0;
  std::array<uint8_t, kSourceNameSize> source_name{};

  EngineProgressProc progress = nullptr;
  EngineCancelProc cancel = nullptr;

  EngineView view;
  int32_t text_allowed = 0;
  // The text runs of the last render, and their blend tables while drawing.
  EngineVector<TextRunBox> runs;
  EngineVector<RunBlendTable> blends;

  uint32_t glyph_count() const { return static_cast<uint32_t>(glyphs.size()); }
  uint32_t object_count() const { return static_cast<uint32_t>(objects.size()); }
};

// Whether a pointer is the live engine document (the handle test).
bool EngineIsLive(const EngineDocument* document);

// Ends the document after an operation failed or was cancelled: its file is
// closed and the engine's pool reset. CurrentEngineDocument keeps the
// pointer, which no longer passes the handle test; Close_KVX clears it.
void EngineAbandon(EngineDocument* document);

// Makes a page current: 1; 0 for a dead document, no open file, a page
// outside the document or page data that does not read; -1 no memory; -2
// cancelled. A failure leaves no page current.
int Engine_SelectPage(EngineDocument* document, int32_t page);
// Loads a page (Engine_SelectPage frees the last one first): 1; 0, -1 and -2
// as above.
int Engine_LoadPage(EngineDocument* document, int32_t page);
// Releases the current page's placements, elements, glyphs and object data;
// the object records stay. 1; 0 for a dead document.
int Engine_FreePage(EngineDocument* document);

// Loads an object's data of the given kind (kLoadPictures or kLoadMasks): 1
// when it is there or there is nothing to load; 0 refused (no such record,
// the other kind, or data that does not read); -1 no memory.
int Engine_LoadObjectData(EngineDocument* document, int32_t object, int kind);
// Releases an object's data; the record stays. 1; 0 for an index outside the
// table.
int Engine_FreeObjectData(EngineDocument* document, int32_t object);

// Make the records of earlier pages' objects (or glyphs) that page p needs,
// one flag byte per index. 1; 0 for a dead document, short flags or an
// earlier page whose data does not read; -1 no memory.
int Engine_LoadEarlierObjects(EngineDocument* document, int32_t page,
                              const std::vector<uint8_t>& needed);
int Engine_LoadEarlierGlyphs(EngineDocument* document, int32_t page,
                             const std::vector<uint8_t>& used);

}  // namespace kvx
