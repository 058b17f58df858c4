// The editing model: a whole document held in memory, every glyph cut from
// the sheet, every page blob decoded and every section kept, so that pages can
// be copied, moved and deleted and the result saved again (edit_save.h).
//
// Indices inside the model: a TextElement's glyph and colour index the
// document's `glyphs` and `colours`; a placement's object indexes `objects`;
// each page's `objects` range names the records its blob defines. The loader
// guarantees these for every page it fills; code that edits the model keeps
// them, and the saver refuses a model that breaks them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvx/format/header.h"
#include "kvx/format/page_objects.h"
#include "kvx/format/sections.h"

namespace kvx {

// Type byte of an object record that no page blob has filled.
constexpr uint8_t kObjectUnfilled = 246;

// One glyph of the code table with its bitmap.
struct EditGlyph {
  uint16_t width = 0;  // 0 x 0 when the glyph has no bitmap
  uint16_t height = 0;
  std::vector<uint8_t> pixels;  // height rows of width bytes, 1 = ink
  uint16_t code = 0;
  std::array<char, kFaceNameSize> face{};  // zero-filled
  uint8_t style = 0;

  const uint8_t* row(size_t y) const { return pixels.data() + y * width; }
  bool operator==(const EditGlyph&) const = default;
};

// What makes two glyphs the same: code, style byte, face name as a string
// and the bitmap. Documents before 2.2 store codes only, so a bold and a
// plain glyph of one code differ in their bitmaps alone.
std::string GlyphIdentity(const EditGlyph& glyph);

struct EditPage {
  uint16_t width = 0;  // points
  uint16_t height = 0;
  uint16_t dpi = 0;          // the document's, or the page's own dpi word
  uint16_t picture_dpi = 0;  // the head's default, or the page's own byte
  std::vector<TextElement> elements;
  std::vector<HiddenTextEntry> hidden_text;
  std::vector<HyperLink> links;
  std::vector<Rect16> range_boxes;  // range black marking, points
  std::vector<ObjectPlacement> placements;
  std::vector<BookmarkEntry> bookmarks;
  std::vector<AreaList> areas;
  ObjectRange objects;  // the image objects this page's blob defines

  bool operator==(const EditPage&) const = default;
};

struct EditDocument {
  int version = 0;   // of the version line read
  uint32_t dpi = 0;  // document resolution; a save replaces it
  FlagBlock flags;   // the flag block the last save built; zero after loading

  uint16_t picture_dpi = 0;         // the head's default; a save may change it
  uint16_t loaded_picture_dpi = 0;  // the head's value as read
  uint32_t open_password = 0;       // password words (hashes), 0 for none
  uint32_t admin_password = 0;

  // Flag block settings, kept as read and written back.
  uint8_t copy_paste = 0;         // byte 2
  uint8_t reserved = 0;           // byte 3
  uint8_t source_kind = 0;        // byte 4
  uint8_t html_export = 0;        // byte 7
  uint8_t writing_direction = 0;  // byte 10
  uint8_t byte11 = 0;             // byte 11

  // Switches. Bytes 5, 6, 8, 9 and 12 as read; a save derives them afresh.
  bool pages_carry_picture_dpi = false;  // byte 0 was set, or a page copy made it so
  bool has_hyperlinks = false;           // byte 1 was set, or links were added
  bool has_bookmarks = false;
  bool has_watermark = false;
  bool has_page_mark = false;
  bool has_attached_files = false;
  bool has_range_marking = false;
  bool pages_carry_dpi = false;  // byte 13 as read: the save resolution becomes 300
  bool has_extension = false;    // byte 14 was set, or a change or a save marked it
  ExtensionBlock extension;      // as read; bytes are set by changes and saves

  std::vector<EditGlyph> glyphs;  // the code table
  ElementBitWidths bit_widths{};  // as read; a save computes its own
  std::vector<ImageObject> objects;
  std::vector<Colour3> colours;  // the palette, as stored

  std::optional<WatermarkBlock> watermark;
  std::optional<PageMarkBlock> page_mark;
  std::optional<RecordTable> record_table;
  std::vector<AttachedFile> files;
  std::array<uint8_t, kOwnerBlockSize> owner{};  // plain; all 0 when absent
  std::array<std::array<uint8_t, kTextFieldSize>, kTextFieldCount> text_fields{};  // plain
  std::optional<QtiData> qti;
  std::vector<MetaItem> meta_items;
  std::array<uint8_t, kSourceNameSize> source_name{};
  std::vector<BannerEntry> banners;

  // Counts of the records as loaded.
  uint32_t loaded_links = 0;
  uint32_t loaded_area_lists = 0;
  uint32_t loaded_range_boxes = 0;
  uint32_t range_password = 0;

  std::vector<uint32_t> page_offsets;  // as read, one per page
  std::vector<EditPage> pages;

  size_t page_count() const { return pages.size(); }
  // An owner block counts only when its first byte is set.
  bool HasOwner() const { return owner[0] != 0; }
};

enum class EditLoadError {
  kNone,
  kNoDocument,     // no page table, or a version line that does not read
  kVersion,        // below 1.2, or a device version
  kDamaged,        // the head, the glyph sheet or a section does not read
  kEditForbidden,  // the extension block forbids editing
};

struct EditLoadResult {
  EditLoadError error = EditLoadError::kNone;
  uint32_t damaged_pages = 0;   // pages loaded without placements and elements
  uint32_t skipped_glyphs = 0;  // glyphs whose box lies outside the sheet

  bool ok() const { return error == EditLoadError::kNone; }
};

// Who loads a document: an editor is refused one that forbids editing; the
// library's own conversion of a document it wrote itself (the device format
// of Write_KVX) reads it, and the permission goes on with the document.
enum class EditAccess { kEditor, kOwnConversion };

// Loads the document that begins `prefix` bytes into the file. A page whose
// blob does not read, or whose range, placements or elements name records
// the document does not have, is loaded without placements and elements; a
// glyph whose box leaves the sheet has no bitmap.
EditLoadResult LoadEditDocument(std::span<const uint8_t> file, size_t prefix, EditDocument& out,
                                EditAccess access = EditAccess::kEditor);

}  // namespace kvx

// The handle the editing exports hand out: the viewer program in front of
// the document (empty for a plain document) and the document itself.
struct EditHandle {
  std::vector<uint8_t> prefix;
  kvx::EditDocument doc;

  uint32_t prefix_length() const { return static_cast<uint32_t>(prefix.size()); }
};

namespace kvx {
using ::EditHandle;

// A handle from the shared pool holding a loaded document, or null.
EditHandle* NewEditHandle();
// Releases a handle NewEditHandle gave; false, touching nothing, for any
// other pointer (one released before included).
bool DeleteEditHandle(EditHandle* handle);
// Whether the pointer is a handle NewEditHandle gave and nobody released.
bool IsLiveEditHandle(const EditHandle* handle);

// Loads a document from a file held in memory, looking for a viewer program
// in front when `self_viewing`. Null where Load_KVX4Edit gives 0.
EditHandle* LoadEditHandle(std::span<const uint8_t> file, bool self_viewing,
                           EditAccess access = EditAccess::kEditor);

struct EditHandleDeleter {
  void operator()(EditHandle* handle) const { DeleteEditHandle(handle); }
};
}  // namespace kvx
