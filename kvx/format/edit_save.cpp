/*
 * Turns an editing document into file bytes in stages: a plan fixes resolution, version and flag
 * bytes, a build encodes the header and one blob per page in memory, and then the pieces are
 * written or joined. The build first renumbers glyphs and colours over all pages through one
 * GlyphAtlas, because the header and the blobs share bit widths that depend on the largest
 * renumbered values. A refusal on the way returns false or 0 with the document unchanged. The
 * export updates the document last, through ApplyEditSave, once the file has been written.
 */
#include "kvx/format/edit_save.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "kvx.h"
#include "kvx/format/page_blob.h"
#include "kvx/util/jbig.h"
#include "platform/base/export_guard.h"
#include "platform/base/files.h"

namespace kvx {
namespace {

constexpr uint32_t kMaxByteDpi = 0xFF;  // the picture resolution section holds bytes

// The resolution a document is saved at.
uint32_t SaveResolution(const EditDocument& doc) {
  // Documents whose pages carry a dpi are saved at 300 whatever their version. A version outside
  // both lists gives its own dpi, of which PlanEditSave keeps only 300: a document at 120 ends up
  // at 180.
  if (doc.pages_carry_dpi) return 300;
  switch (doc.version) {
    case 13:
    case 20:
    case 22:
    case 24:
    case 26:
      return 180;
    case 21:
    case 23:
    case 25:
    case 27:
      return 300;
    default:
      return doc.dpi;
  }
}

bool AnyPage(const EditDocument& doc, bool (*test)(const EditPage&)) {
  return std::any_of(doc.pages.begin(), doc.pages.end(), test);
}

// Pages that share one picture resolution carry it in the head alone; only
// pages that differ need the byte per page (and the byte must hold it).
uint8_t PictureDpiSwitch(const EditDocument& doc, uint16_t& head_default) {
  // Set before the loop, so that pages that differ leave the document's own default in the head.
  // Pages at 96 and 96 give 0 with a head value of 96; 96 and 150 give 1 with doc.picture_dpi.
  head_default = doc.picture_dpi;
  if (doc.pages.empty()) return 0;
  const uint16_t first = doc.pages[0].picture_dpi;
  for (const EditPage& p : doc.pages)
    if (p.picture_dpi != first) return 1;
  head_default = first;
  return 0;
}

}  // namespace

// ---- Glyph atlas -----------------------------------------------------------

GlyphAtlas::GlyphAtlas()
    : canvas_(size_t{kWidth} * kInitialRows, 0), palette_{{0, 0, 0}, {255, 255, 255}} {}

// The key is looked up first, so a repeated glyph takes no second place on the sheet. Packing
// comes before both inserts: a glyph that is refused leaves neither a key nor an entry behind.
bool GlyphAtlas::FindGlyph(const EditGlyph& glyph, uint32_t& index) {
  std::string key = GlyphIdentity(glyph);
  if (auto it = index_.find(key); it != index_.end()) {
    index = it->second;
    return true;
  }
  Entry e;
  if (!Pack(glyph, e.box)) return false;
  index_.emplace(std::move(key), static_cast<uint32_t>(entries_.size()));
  e.width = glyph.width;
  e.height = glyph.height;
  e.code = glyph.code;
  e.face = glyph.face;
  e.style = glyph.style;
  index = static_cast<uint32_t>(entries_.size());
  entries_.push_back(e);
  return true;
}

// The palette starts with black at 0 and white at 1, so the first other colour gets 2. Indices
// stay valid, because colours are only appended.
uint32_t GlyphAtlas::FindColour(const Colour3& colour) {
  auto it = std::find(palette_.begin(), palette_.end(), colour);
  if (it != palette_.end()) return static_cast<uint32_t>(it - palette_.begin());
  palette_.push_back(colour);
  return static_cast<uint32_t>(palette_.size() - 1);
}

// Fills a shelf from left to right and opens the next one under the tallest glyph of the current
// shelf. With the cursor at 1980 a glyph 14 wide stays (1994 is below 1995), while one 15 wide
// starts a new shelf. A glyph of 1995 to 2000 columns fits only at column 0, and the one after it
// moves to another shelf.
bool GlyphAtlas::Pack(const EditGlyph& glyph, GlyphBox& box) {
  const uint32_t w = glyph.width, h = glyph.height;
  if (w > kWidth || glyph.pixels.size() != size_t{w} * h) return false;
  if (cursor_x_ + w < kShelfEnd) {
    shelf_height_ = std::max(shelf_height_, h);
  } else {
    shelf_top_ += shelf_height_;
    cursor_x_ = 0;
    shelf_height_ = h;
  }
  const uint32_t bottom = shelf_top_ + h;
  if (bottom > kMaxRows) return false;
  if (bottom > rows()) canvas_.resize(size_t{kWidth} * bottom, 0);
  for (uint32_t y = 0; y < h; ++y)
    std::memcpy(&canvas_[size_t{shelf_top_ + y} * kWidth + cursor_x_], glyph.row(y), w);
  // A glyph without a bitmap gets a box of no size (x2 below x1, or wrapped).
  box = {static_cast<uint16_t>(cursor_x_), static_cast<uint16_t>(shelf_top_),
         static_cast<uint16_t>(cursor_x_ + w - 1), static_cast<uint16_t>(shelf_top_ + h - 1)};
  cursor_x_ += w;
  return true;
}

void GlyphAtlas::FillCodeTable(CodeTable& code) const {
  code = CodeTable();
  for (const Entry& e : entries_) {
    code.codes.push_back(e.code);
    code.faces.push_back(e.face);
    code.styles.push_back(e.style);
  }
}

bool GlyphAtlas::FillFontPart(const ElementBitWidths& bits, FontPart& font) const {
  font = FontPart();
  if (entries_.empty()) return true;  // the short form without a sheet
  // Only the rows down to the foot of the last shelf are encoded, not the 1000 or more rows of the
  // canvas.
  if (!EncodeGlyphSheet(canvas_, used_height(), font)) return false;
  for (const Entry& e : entries_) font.boxes.push_back(e.box);
  font.bit_widths = bits;
  return true;
}

// ---- Plan ------------------------------------------------------------------

EditSavePlan PlanEditSave(const EditDocument& doc) {
  EditSavePlan plan;
  plan.dpi = SaveResolution(doc);

  ExtensionBlock& x = plan.extension;
  // Starts from the bytes the document already has. The mark helper only sets bytes to 1, so one
  // that was set stays set when its content is empty.
  x = doc.extension;
  bool extension = doc.has_extension;
  auto mark = [&](ExtensionBlock::Byte b, bool set) {
    if (!set) return;
    x[b] = 1;
    extension = true;
  };
  mark(ExtensionBlock::kHiddenText,
       AnyPage(doc, [](const EditPage& p) { return !p.hidden_text.empty(); }));
  mark(ExtensionBlock::kRecordTable, doc.record_table.has_value());
  mark(ExtensionBlock::kOwnerBlock, doc.owner[0] != 0);
  mark(ExtensionBlock::kTextFields, std::any_of(doc.text_fields.begin(), doc.text_fields.end(),
                                                [](const auto& field) { return field[0] != 0; }));
  mark(ExtensionBlock::kQtiData, doc.qti.has_value());
  mark(ExtensionBlock::kMetaItems, !doc.meta_items.empty());
  mark(ExtensionBlock::kAdminPassword, doc.admin_password != 0);
  // Unlike the marked bytes, the count is replaced each time, down to 0. A count above 255 is cut
  // here, and BuildEditSections then refuses the save.
  x[ExtensionBlock::kBannerCount] = static_cast<uint8_t>(doc.banners.size());
  if (!doc.banners.empty()) extension = true;
  mark(ExtensionBlock::kSourceName, doc.source_name[0] != 0);

  // Tested on the final extension bytes, so a byte carried over from the document chooses version
  // 30 or 31 just as present QTI data does.
  const bool qti = extension && x[ExtensionBlock::kQtiData] == 1;
  // Documents of 120 or 75 dots per inch (1.2, 1.4) are saved in the newer
  // layout at 180, their pages keeping their own dpi, so that pages copied in
  // from newer documents keep face names and styles.
  switch (plan.dpi) {
    case 300:
      plan.version = qti ? 31 : 25;
      break;
    default:
      plan.dpi = 180;
      plan.version = qti ? 30 : 24;
      break;
  }

  FlagBlock& f = plan.flags;
  f[FlagBlock::kPictureDpi] = PictureDpiSwitch(doc, plan.picture_dpi);
  f[FlagBlock::kHyperLinks] = AnyPage(doc, [](const EditPage& p) { return !p.links.empty(); });
  f[FlagBlock::kCopyPaste] = doc.copy_paste;
  f[FlagBlock::kReserved] = doc.reserved;
  f[FlagBlock::kSourceKind] = doc.source_kind;
  f[FlagBlock::kBookmarks] = AnyPage(doc, [](const EditPage& p) { return !p.bookmarks.empty(); });
  f[FlagBlock::kWatermark] = doc.watermark.has_value();
  f[FlagBlock::kHtmlExport] = doc.html_export;
  f[FlagBlock::kPageMark] = doc.page_mark.has_value();
  f[FlagBlock::kAttachedFiles] = !doc.files.empty();
  f[FlagBlock::kWritingDirection] = doc.writing_direction;
  f[FlagBlock::kByte11] = doc.byte11;
  f[FlagBlock::kRangeMarking] =
      AnyPage(doc, [](const EditPage& p) { return !p.range_boxes.empty(); });
  // Compared with the dpi the switch above settled on, so that must run first: a page at 120 in a
  // file saved at 180 sets the flag and keeps its own value.
  f[FlagBlock::kPageDpi] = std::any_of(doc.pages.begin(), doc.pages.end(),
                                       [&](const EditPage& p) { return p.dpi != plan.dpi; });
  f[FlagBlock::kExtension] = extension;
  return plan;
}

// The document's version is not updated. A later plan still reaches the same resolution, since the
// rule that chose it holds again or doc.dpi now has the value.
void ApplyEditSave(EditDocument& doc, const EditSavePlan& plan) {
  doc.dpi = plan.dpi;
  doc.picture_dpi = plan.picture_dpi;
  doc.flags = plan.flags;
  doc.extension = plan.extension;
  doc.has_extension = plan.flags[FlagBlock::kExtension] == 1;
}

// ---- Sections and head ---------------------------------------------------------

bool BuildEditSections(const EditDocument& doc, const EditSavePlan& plan, DocumentSections& s) {
  s = DocumentSections();
  s.flags = plan.flags;
  s.extension = plan.extension;
  s.pages.resize(doc.pages.size());
  std::vector<std::vector<BookmarkEntry>> bookmarks(doc.pages.size());
  for (size_t i = 0; i < doc.pages.size(); ++i) {
    const EditPage& page = doc.pages[i];
    PageSections& to = s.pages[i];
    // A resolution the page's byte cannot hold refuses the save.
    if (s.Has(Section::kPictureDpi) && page.picture_dpi > kMaxByteDpi) return false;
    // Without the per-page section the limit is not checked and the value may be cut here, 300 to
    // 44; the pages then share one resolution, which the head holds in 16 bits.
    to.picture_dpi = static_cast<uint8_t>(page.picture_dpi);
    to.dpi = page.dpi;
    to.links = page.links;
    to.areas = page.areas;
    to.black_marks = page.range_boxes;
    to.hidden_text = page.hidden_text;
    to.objects = page.objects;
    bookmarks[i] = page.bookmarks;
  }
  s.bookmark_text = FormatBookmarkText(bookmarks);
  if (doc.watermark) s.watermark = *doc.watermark;
  if (doc.page_mark) s.page_mark = *doc.page_mark;
  s.files = doc.files;
  s.range_password = doc.range_password;
  if (doc.record_table) s.record_table = *doc.record_table;
  s.owner = doc.owner;
  s.text_fields = doc.text_fields;
  if (doc.qti) s.qti = *doc.qti;
  s.meta_items = doc.meta_items;
  s.admin_password = doc.admin_password;
  s.banners = doc.banners;
  s.source_name = doc.source_name;
  // The banner count must fit its byte.
  return doc.banners.size() <= 0xFF;
}

// Follows the field order of WriteDocumentHead in header.cpp up to the page sizes, where that
// function puts the object count and this one the flag block. The page count is checked first
// because it is written in 16 bits.
bool Write_PagePartHead(ByteWriter& out, const EditDocument& doc, const EditSavePlan& plan) {
  if (doc.pages.empty() || doc.pages.size() > kMaxPages) return false;
  out.text(kPagePartTitle)
      .u16(static_cast<uint16_t>(doc.pages.size()))
      .u16(plan.picture_dpi)
      .u32(doc.open_password);
  for (const EditPage& p : doc.pages) out.u16(p.width).u16(p.height);
  return WriteFlagBlock(out, plan.flags);
}

// ---- Whole file ------------------------------------------------------------

bool BuildEditFile(const EditDocument& doc, const EditSavePlan& plan, EditFile& out) {
  out = EditFile();
  const size_t n = doc.pages.size();
  if (n == 0 || n > kMaxPages) return false;

  // Renumber glyphs and colours in order of first use.
  GlyphAtlas atlas;
  std::vector<std::vector<TextElement>> coded(n);
  std::vector<int64_t> atlas_index(doc.glyphs.size(), -1);  // each glyph looked up once
  ElementExtent extent;
  for (size_t i = 0; i < n; ++i) {
    coded[i] = doc.pages[i].elements;
    for (TextElement& e : coded[i]) {
      // An unknown glyph refuses the save, while an unknown colour becomes 0, which is black in
      // the atlas palette.
      if (e.glyph >= doc.glyphs.size()) return false;
      int64_t& to = atlas_index[e.glyph];
      if (to < 0) {
        uint32_t found = 0;
        if (!atlas.FindGlyph(doc.glyphs[e.glyph], found)) return false;
        to = found;
      }
      e.glyph = static_cast<uint32_t>(to);
      // Readers draw an index outside the palette in black.
      if (e.colour != kHiddenColour)
        e.colour = e.colour < doc.colours.size() ? atlas.FindColour(doc.colours[e.colour]) : 0;
      extent.AddElement(e);
    }
  }
  for (const EditPage& p : doc.pages)
    extent.AddPage(PointsToPixels(p.width, plan.dpi), PointsToPixels(p.height, plan.dpi));
  // Needs the elements and sizes of all pages first: the same widths go into the font part and
  // into each page's encoding, so they must suit the largest value anywhere. A hidden colour is
  // counted as it stands.
  const ElementBitWidths bits = extent.BitWidths(atlas.entries().size(), atlas.palette().size());

  DocumentHead head;
  head.version = plan.version;
  atlas.FillCodeTable(head.code);
  if (!atlas.FillFontPart(bits, head.font)) return false;
  head.palette = atlas.palette();
  head.page_count = static_cast<uint16_t>(n);
  head.picture_dpi = plan.picture_dpi;
  head.open_password = doc.open_password;
  for (const EditPage& p : doc.pages) head.page_sizes.push_back({p.width, p.height});
  if (doc.objects.size() > std::numeric_limits<uint32_t>::max()) return false;
  head.object_count = static_cast<uint32_t>(doc.objects.size());

  DocumentSections sections;
  if (!BuildEditSections(doc, plan, sections) || !BuildDocumentHeader(head, sections, out.header))
    return false;

  out.pages.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const EditPage& page = doc.pages[i];
    const ObjectRange r = page.objects;
    // An empty range is allowed and gives an empty span from the table's start. Placements may
    // name objects outside the page's own range, for instance ones an earlier page defined, so
    // they are checked against the whole table.
    if (!r.valid() || (!r.empty() && static_cast<uint32_t>(r.last) >= doc.objects.size()))
      return false;
    for (const ObjectPlacement& p : page.placements)
      if (p.object >= doc.objects.size()) return false;
    std::span<const ImageObject> defined(doc.objects.data() + (r.empty() ? 0 : r.first), r.size());
    std::vector<uint8_t> raw;
    ByteWriter blob;
    if (!EncodePageBlob(defined, page.placements, coded[i], plan.version, bits, raw) ||
        !PackBlock(blob, raw))
      return false;
    out.pages[i] = blob.take();
  }
  return true;
}

namespace {

// Serves both the file on disk and the one in memory, so the two are put together from the same
// pieces.
DocumentPieces EditPieces(const EditHandle& handle, const EditFile& file) {
  DocumentPieces pieces;
  pieces.prefix = handle.prefix;
  pieces.header = file.header;
  for (const auto& page : file.pages) pieces.pages.emplace_back(page);
  return pieces;
}

}  // namespace

bool BuildEditDocument(const EditHandle& handle, const EditSavePlan& plan,
                       std::vector<uint8_t>& out) {
  out.clear();
  EditFile file;
  return BuildEditFile(handle.doc, plan, file) && AssembleDocument(EditPieces(handle, file), out);
}

}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

KVX_API int Save_KVX4Edit(EditHandle* handle, const char* path) {
  return GuardExport(0, [&] {
    if (!handle || !path || !*path) return 0;
    const std::string os_path = platform::AnsiPathToOs(path);
    if (os_path.empty()) return 0;
    EditDocument& doc = handle->doc;
    const EditSavePlan plan = PlanEditSave(doc);
    EditFile file;
    if (!BuildEditFile(doc, plan, file)) return 0;
    if (!WriteDocumentFile(os_path, EditPieces(*handle, file))) return 0;
    ApplyEditSave(doc, plan);
    return 1;
  });
}
