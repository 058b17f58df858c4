// Saving the editing model: a fresh glyph sheet and palette from what the
// pages use, the resolution and version line, the flag and extension bytes
// rebuilt from the document's contents, every section and page.
//
// The steps are open to the device writer, which writes its page head with
// Write_PagePartHead and its sections with the section writers of
// sections.h over the model BuildEditSections gives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "kvx/format/container.h"
#include "kvx/format/edit_document.h"
#include "kvx/format/header.h"
#include "kvx/format/sections.h"

namespace kvx {

// The glyph sheet of one save: glyphs packed shelf by shelf in order of first
// use on a canvas 2000 pixels wide, and the palette the pages use.
class GlyphAtlas {
 public:
  static constexpr uint32_t kWidth = kGlyphSheetWidth;
  static constexpr uint32_t kInitialRows = 1000;
  static constexpr uint32_t kShelfEnd = 1995;   // a glyph stays on its shelf while x + w < this
  static constexpr uint32_t kMaxRows = 0xFFFF;  // boxes are 16-bit

  struct Entry {
    GlyphBox box;  // inclusive, on the canvas
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t code = 0;
    std::array<char, kFaceNameSize> face{};
    uint8_t style = 0;
  };

  GlyphAtlas();

  // The atlas index of the same glyph (GlyphIdentity: code, style byte, face
  // name as a string and bitmap), packing the glyph when it is new. False
  // when its bitmap does not fit the canvas.
  bool FindGlyph(const EditGlyph& glyph, uint32_t& index);
  // The palette index of a colour, appended when new.
  uint32_t FindColour(const Colour3& colour);

  // Packs a bitmap on the shelves and gives its box.
  bool Pack(const EditGlyph& glyph, GlyphBox& box);

  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<Colour3>& palette() const { return palette_; }
  uint32_t used_height() const { return shelf_top_ + shelf_height_; }
  uint32_t rows() const { return static_cast<uint32_t>(canvas_.size() / kWidth); }
  uint8_t pixel(uint32_t x, uint32_t y) const { return canvas_[size_t{y} * kWidth + x]; }

  // The code part and font part of the atlas, the sheet encoded as JBIG.
  void FillCodeTable(CodeTable& code) const;
  bool FillFontPart(const ElementBitWidths& bits, FontPart& font) const;

 private:
  std::vector<uint8_t> canvas_;  // one byte per pixel
  uint32_t cursor_x_ = 0;
  uint32_t shelf_top_ = 0;
  uint32_t shelf_height_ = 0;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, uint32_t> index_;  // GlyphIdentity to entry
  std::vector<Colour3> palette_;
};

// What a save works out from the document before it writes anything.
struct EditSavePlan {
  uint32_t dpi = 0;          // the resolution saved at
  int version = 0;           // of the version line written
  uint16_t picture_dpi = 0;  // the head's default picture resolution
  FlagBlock flags;           // byte 14 included
  ExtensionBlock extension;
};

EditSavePlan PlanEditSave(const EditDocument& doc);
// What a save changes in the document: its dpi, default picture resolution,
// flag block copy and extension bytes.
void ApplyEditSave(EditDocument& doc, const EditSavePlan& plan);

// The section model of the document under a plan (flag block, extension
// block, per-page records, document records).
bool BuildEditSections(const EditDocument& doc, const EditSavePlan& plan, DocumentSections& out);

// The [PAGE PART] head without the object count: title, page count, default
// picture resolution, open-password word, page sizes, then the flag block.
bool Write_PagePartHead(ByteWriter& out, const EditDocument& doc, const EditSavePlan& plan);

// The document's header and page blobs as a save writes them. False when the
// model cannot be stored (an index outside its table, a count beyond its
// field, a glyph wider than the sheet).
struct EditFile {
  std::vector<uint8_t> header;
  std::vector<std::vector<uint8_t>> pages;
};
bool BuildEditFile(const EditDocument& doc, const EditSavePlan& plan, EditFile& out);

// The whole file a save under `plan` writes for the handle (prefix, table,
// header, pages, trailer), in memory; the document is not changed.
bool BuildEditDocument(const EditHandle& handle, const EditSavePlan& plan,
                       std::vector<uint8_t>& out);

}  // namespace kvx
