// The page-slot reader: up to ten PC-version documents open at once in
// caller-numbered slots. Opening reads the whole header into the slot (codes,
// glyph sheet cut into run lists, palette, page sizes, sections) and notes
// where each page blob lies; the file stays open and one page at a time is
// decoded into the slot. Documents of the handheld versions go to the
// device-format engine instead (engine.h).
//
// The renderers, the text extraction and the table of contents read a slot's
// tables and its current page directly. What they may rely on once a slot is
// open:
//   - page_sizes, page_table, page_dpi, hidden_text and sections.pages hold
//     one entry per page;
//   - codes, code_entries (and faces, styles from version 22) hold one entry
//     per code; glyph_boxes and run_lists hold glyph_count entries, which is
//     the code count or 0; a box reaching past the sheet or wider than a run
//     list holds (255 pixels) is cut to what fits, from its top-left corner;
//   - a current element that names a glyph at or past glyph_count has width
//     0, and one whose colour lies past the palette is kHiddenColour: such
//     an element draws nothing and gives no text;
//   - every current placement names an object below object_count; Object()
//     gives null for an object that is not loaded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kvx/format/header.h"
#include "kvx/format/page_objects.h"
#include "kvx/format/sections.h"
#include "platform/base/files.h"

namespace kvx {

constexpr uint32_t kReaderSlotCount = 10;  // the callers' slots, 0 to 9
// A slot of the library's own beyond the callers', for work that must leave
// their documents alone (the table of contents). No export reaches it.
constexpr uint32_t kLibrarySlot = kReaderSlotCount;
constexpr uint16_t kNoCurrentPage = 0xFFFF;

// Mask of pixel x within its byte of a one-bit row: entry x mod 8.
inline constexpr std::array<uint8_t, 8> kPixelMasks = {0x80, 0x40, 0x20, 0x10,
                                                       0x08, 0x04, 0x02, 0x01};

// Where a page blob lies in the file.
struct PageSpan {
  uint32_t raw_length = 0;
  uint32_t stored_length = 0;
  uint64_t position = 0;  // of the stored bytes, behind the two lengths
  bool present = false;   // false when the file ends before the blob does
};

struct ReaderSlot;

// An image object of the document once a page has defined it, as stored:
// the JPEG file of a picture, the raw or JBIG-coded rows of a mask. A JBIG
// mask is decoded when it is first drawn and kept, packed, while its page is
// current (SlotMaskRows).
struct SlotObject {
  ImageObject object;
  // The decoded rows of a JBIG mask, once drawn.
  mutable std::vector<uint8_t> decoded;
  mutable int8_t decode_state = 0;  // 0 not tried, 1 decoded, -1 does not decode
};

// The rows of an object's mask: one bit per pixel, most significant bit
// first, (width + 7) / 8 bytes a row. Raw rows are used where they lie; JBIG
// data are decoded into the object's own copy the first time. `rows` is null
// for an object without data; false when the stored rows do not decode, or
// for a JBIG mask larger than four of the document's largest pages (and
// than kAnyMaskPixels): a few JBIG bytes can claim a gigabyte of rows, and
// no page could show more than a corner of them.
bool SlotMaskRows(const ReaderSlot& slot, const SlotObject& object, const uint8_t*& rows);
constexpr uint64_t kAnyMaskPixels = 1ull << 24;

// A character of the hidden text layer with its code in the system code
// page (the second byte 0 for a one-byte character).
struct SlotHiddenText {
  std::array<uint8_t, 2> ansi{};
  HiddenTextEntry entry;  // Unicode code and box, page pixels
};

// What a rendering call of the slot works with (page_render.h). Set by
// Save_File and Get_Hbitmap4Print before drawing and left set afterwards,
// except the buffer, which lives only during the call.
struct SlotRender {
  int32_t zoom = 0;   // percent; at 100 one output pixel covers one point
  int32_t width = 0;  // output pixels
  int32_t height = 0;
  int32_t stride = 0;  // bytes per buffer row
  size_t buffer_size = 0;
  uint8_t* buffer = nullptr;  // blue, green, red; rows bottom-up
  uint16_t page = kNoCurrentPage;
  uint16_t picture_dpi = 0;  // the page's picture resolution
  int32_t text_allowed = 1;  // 0 on a restricted page
};

struct ReaderSlot {
  // ---- Document ----
  int32_t version = 0;  // 10 x major + minor
  uint32_t dpi = 0;     // document resolution
  uint16_t page_count = 0;
  uint16_t picture_dpi = 0;  // default picture resolution of the page head
  uint32_t open_password = 0;
  std::vector<PageSize> page_sizes;  // points
  std::vector<PageSpan> page_table;
  std::vector<uint16_t> page_dpi;  // the page dpi section, else the document dpi
  uint64_t largest_page_pixels = 0;  // of the pages at their dpi
  platform::FileReader file;
  uint64_t file_size = 0;
  int32_t restricted = 0;  // 1 while open: page restrictions and black marks apply

  // ---- Glyphs ----
  std::vector<uint16_t> codes;                         // Unicode, one per glyph
  std::vector<std::array<char, kFaceNameSize>> faces;  // versions above 21
  std::vector<uint8_t> styles;                         // versions above 21
  std::vector<std::array<char, 3>> code_entries;       // system code page (Thai from 2.6)
  uint32_t glyph_count = 0;
  std::vector<GlyphBox> glyph_boxes;            // on the sheet, inclusive
  // Every glyph's run list, cut from the sheet; glyphs with the same box
  // share one. RunList(g) is empty for a glyph whose box holds no pixel.
  std::vector<uint8_t> run_bytes;
  struct RunListAt {
    size_t offset = 0;
    size_t length = 0;
  };
  std::vector<RunListAt> run_lists;  // glyph_count entries
  ElementBitWidths bit_widths{};
  uint16_t sheet_width = 0;  // as stored
  uint16_t sheet_height = 0;
  uint32_t sheet_size = 0;
  std::vector<uint8_t> glyph_sheet;  // rows of 250 bytes, bit 7 the leftmost pixel

  std::vector<Colour3> palette;  // red, green, blue as stored

  // ---- Objects ----
  uint32_t object_count = 0;
  std::vector<std::unique_ptr<SlotObject>> objects;  // object_count entries, null when not loaded

  // ---- Sections ----
  // Flag block, extension block, per-page records (picture resolution, dpi,
  // hyperlinks, area lists, black-mark boxes in points, object ranges),
  // bookmark text, watermark, page marking, attached files, range password,
  // record table, owner block and text fields (complement undone). The hidden
  // text is kept in hidden_text instead.
  DocumentSections sections;
  std::vector<std::vector<SlotHiddenText>> hidden_text;  // per page

  // ---- Current page ----
  uint16_t current_page = kNoCurrentPage;  // only a page that decoded
  std::vector<ObjectPlacement> placements;
  std::vector<TextElement> elements;

  // ---- Rendering ----
  SlotRender render;

  bool is_open() const { return file.ok(); }
  std::span<const uint8_t> RunList(uint32_t glyph) const {
    if (glyph >= run_lists.size()) return {};
    return std::span<const uint8_t>(run_bytes).subspan(run_lists[glyph].offset,
                                                       run_lists[glyph].length);
  }
  const FlagBlock& flags() const { return sections.flags; }
  const ExtensionBlock& extension() const { return sections.extension; }
  // A loaded object, or null.
  const SlotObject* Object(uint32_t i) const {
    return i < objects.size() ? objects[i].get() : nullptr;
  }
  // The page's entry of the page marking block is '0' (and marking is on).
  bool PageRestricted(uint32_t page) const;
};

// The slot of a number, the library's own included; null beyond it.
ReaderSlot* SlotAt(uint32_t slot);
// A caller's slot (0 to 9), or null: what the exports take.
ReaderSlot* CallerSlot(uint32_t slot);

// Opens a document of a PC version into a slot (Open_KVX without the
// version probe and the device engine): the page count, or 0 with the slot
// left empty.
int OpenSlot(uint32_t slot, const char* path);
// Empties a slot, closing its document.
void CloseSlot(uint32_t slot);

// Makes the page current, decoding it unless it already is: 1, or 0 when
// the page lies beyond the document or did not decode (no page is then
// current and the slot holds nothing of it; the next call tries again).
int Select_Page(uint32_t slot, uint32_t page);
// Decodes the page into the slot: its own object definitions, placements and
// elements, then the definitions of the earlier pages it draws objects from.
// 1, or 0 when the page's blob is missing or damaged (the page is left empty
// and not current).
int Load_Page(uint32_t slot, uint32_t page);
// Releases the current page's placements and elements and every loaded
// object; the current page number stays. 1.
int Free_Page(uint32_t slot);
// 0 when the page is restricted or the rectangle (points) touches one of the
// page's black-mark boxes, else 1.
int Is_Region_Readable(uint32_t slot, int32_t page, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Hides each element of the current page that a later element covers. 1.
int Hide_Overlapping_Text(uint32_t slot);
// The same over any page's elements: element i gets kHiddenColour when a
// later element overlaps its box by more than a fifth of its width.
void HideOverlappingElements(std::span<TextElement> elements);

}  // namespace kvx
