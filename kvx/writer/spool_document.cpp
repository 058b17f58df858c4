/*
 * Turns the process-wide writer state and the caller's options into the finished document,
 * changing nothing in that state. The bit widths are worked out first, because the font part and
 * every page blob are packed with the same set. Head and sections are filled next, then each page
 * is encoded in order, and that loop also records in the sections which objects the page defines.
 * The header therefore has to be built last. Assembling puts the viewer program, header and pages
 * together in memory, and writing hands the result to the file layer in one piece.
 */
#include "kvx/writer/spool_document.h"

#include <algorithm>
#include <cstring>

#include "kvx/format/header.h"
#include "kvx/format/sections.h"
#include "kvx/format/viewer_prefix.h"
#include "kvx/util/text_raster.h"
#include "kvx/writer/spool_state.h"
#include "platform/base/files.h"

namespace kvx {
namespace {

constexpr int kVersion180 = 24;
constexpr int kVersion300 = 25;

// The version goes both into the head and into every page blob's encoder, so the two cannot
// disagree. A resolution of 180 gives 24, and 300 or more gives 25.
int DocumentVersion(const SpoolWriterState& s) {
  return s.resolution >= 300 ? kVersion300 : kVersion180;
}

bool HasViewer(int output_type) {
  return output_type == kViewerDesktop || output_type == kViewerHandheldPpc ||
         output_type == kViewerEbook || output_type == kViewerHandheldCe;
}

// Pages of the document: those added.
uint32_t DocumentPages(const SpoolWriterState& s) {
  // A negative count becomes 0 and a count above the announced pages is cut to it. As page_count
  // is 16 bits wide, the result also fits the head's 16-bit page count.
  return static_cast<uint32_t>(std::clamp<int>(s.pages_added, 0, s.page_count));
}

// [first, end) of page p in a per-page index, kept inside the table.
std::pair<size_t, size_t> IndexRange(const std::vector<uint32_t>& index, size_t p, size_t size) {
  // Page p needs entry p + 1 as its end, so a table too short for that gives an empty range.
  if (p + 1 >= index.size()) return {size, size};
  const size_t first = std::min<size_t>(index[p], size);
  const size_t end = std::min<size_t>(index[p + 1], size);
  // An index that runs backwards gives an empty range, so the caller's end minus first cannot
  // wrap. With entries 5 then 3 and a large enough table, the result is {5, 5}.
  return {first, std::max(first, end)};
}

TextElement ToElement(const SpoolGlyphElement& g) {
  TextElement e;
  e.x = g.x;
  e.y = g.y;
  e.width = g.width;
  e.height = g.height;
  e.glyph = g.code_index;
  e.colour = g.colour_index;
  return e;
}

// The sheet as the shared coder stores it; the spool writer leaves the value
// readers skip at 0.
bool FillFontPart(const SpoolWriterState& s, const ElementBitWidths& bits, FontPart& font) {
  font = FontPart();
  // A document without glyphs is valid: the part stays empty and no sheet is encoded.
  if (s.codes.empty()) return true;
  const uint32_t rows = static_cast<uint32_t>(std::max(s.glyph_sheet_rows, 0));
  if (!EncodeGlyphSheet(s.glyph_sheet, rows, font)) return false;
  font.skipped = 0;
  font.boxes.reserve(s.codes.size());
  // The boxes follow the order of the codes table, because an element names its glyph by position
  // in that table.
  for (const GlyphCode& c : s.codes) font.boxes.push_back({c.x1, c.y1, c.x2, c.y2});
  font.bit_widths = bits;
  return true;
}

// Fills parallel lists, where position i in each describes the same glyph as box i of the font
// part.
void FillCodeTable(const SpoolWriterState& s, CodeTable& code) {
  code = CodeTable();
  for (const GlyphCode& c : s.codes) {
    code.codes.push_back(c.code);
    code.faces.push_back(c.face);
    code.styles.push_back(c.style);
  }
}

// A file's bytes, none when it cannot be read.
std::vector<uint8_t> FileBytesOrNone(std::string_view ansi_path) {
  std::vector<uint8_t> bytes;
  // Clearing after a failed read keeps partial data out of the document.
  if (ansi_path.empty() || !platform::ReadWholeFileAnsi(ansi_path, bytes)) bytes.clear();
  return bytes;
}

std::string SlotText(const std::array<char, kBannerFieldSize>& field) {
  return FieldText(std::span(reinterpret_cast<const uint8_t*>(field.data()), field.size()));
}

void FillSections(const SpoolWriterState& s, const SpoolWriteOptions& o, uint32_t pages,
                  DocumentSections& out) {
  out = DocumentSections();
  out.pages.resize(pages);
  FlagBlock& f = out.flags;
  f[FlagBlock::kPictureDpi] = s.output_type == kOutputTrimmed ? 1 : 0;
  f[FlagBlock::kCopyPaste] = o.copy_paste;
  f[FlagBlock::kReserved] = s.reserved_byte;
  f[FlagBlock::kSourceKind] = static_cast<uint8_t>(s.source_kind);
  f[FlagBlock::kBookmarks] = s.toc_present ? 1 : 0;
  f[FlagBlock::kWatermark] = o.watermark_text.empty() ? 0 : 1;
  f[FlagBlock::kHtmlExport] = o.html_permission == 1 ? 1 : 0;
  f[FlagBlock::kAttachedFiles] = o.attached_paths.empty() ? 0 : 1;
  f[FlagBlock::kWritingDirection] = static_cast<uint8_t>(o.writing_direction);
  f[FlagBlock::kByte11] = o.byte11;
  f[FlagBlock::kExtension] = s.flags[FlagBlock::kExtension] == 1 ? 1 : 0;
  // The whole block is copied here, so the banner count has to be set after this point or it would
  // be overwritten.
  std::copy(s.extension.begin(), s.extension.end(), out.extension.bytes.begin());

  for (uint32_t p = 0; p < pages; ++p) {
    PageSections& page = out.pages[p];
    if (p < s.page_picture_dpi.size()) page.picture_dpi = s.page_picture_dpi[p];
    // The hidden-text table starts empty and may be shorter than the page count; pages beyond it
    // keep an empty list.
    if (p < s.hidden_text.size()) page.hidden_text = s.hidden_text[p];
  }
  for (const SpoolAreaList& list : s.area_lists) {
    if (list.page >= pages) continue;
    AreaList stored;
    for (const AreaRect& r : list.rects) stored.rects.push_back({r.x1, r.y1, r.x2, r.y2});
    out.pages[list.page].areas.push_back(std::move(stored));
  }
  if (s.toc_present) out.bookmark_text = s.toc_text;

  if (!o.watermark_text.empty()) {
    WatermarkBlock& w = out.watermark;
    int32_t width = 0, height = 0;
    // Rendering also sets width and height, so it must come before they are stored. The turn
    // follows the state's flag, not the watermark kind in the options.
    w.pixels = Render_Text_Bitmap(o.watermark_text.c_str(), width, height, kWatermarkPoints,
                                  s.diagonal_watermark ? 1 : 0);
    w.value = o.watermark_value;
    w.kind = o.watermark_kind;
    w.width = static_cast<uint32_t>(width);
    w.height = static_cast<uint32_t>(height);
  }

  for (const std::string& path : o.attached_paths) {
    AttachedFile file;
    file.word0 = 1;
    file.value = o.attached_word;
    SetFieldText(std::span(file.name).first(kFileNameSize - 1), platform::FileNamePart(path));
    // An attachment that cannot be read still gets its entry, with its name and no bytes.
    file.bytes = FileBytesOrNone(path);
    out.files.push_back(std::move(file));
  }

  static_assert(sizeof(s.owner) == kOwnerBlockSize);
  std::memcpy(out.owner.data(), s.owner.data(), kOwnerBlockSize);
  for (size_t i = 0; i < kTextFieldCount; ++i)
    SetFieldText(std::span(out.text_fields[i]).first(kTextFieldSize - 1), o.text_fields[i]);
  out.admin_password = s.admin_password;
  // The clamp keeps the loop inside the fixed slot array, and the same clamped number is stored as
  // the banner count.
  const int banners = std::clamp<int>(s.banner_count, 0, static_cast<int>(kMaxBanners));
  for (int i = 0; i < banners; ++i) {
    const BannerSlot& slot = s.banners[i];
    BannerEntry b;
    b.text = SlotText(slot.text);
    b.link = SlotText(slot.link);
    b.image = FileBytesOrNone(SlotText(slot.image_path));
    out.banners.push_back(std::move(b));
  }
  out.extension[ExtensionBlock::kBannerCount] = static_cast<uint8_t>(banners);
  std::copy_n(s.source_name.begin(), kSourceNameSize, out.source_name.begin());
}

}  // namespace

ElementBitWidths SpoolBitWidths() {
  const SpoolWriterState& s = SpoolWriter();
  const uint32_t pages = DocumentPages(s);
  const uint32_t dpi = static_cast<uint32_t>(std::max(s.resolution, 0));
  ElementExtent extent;
  for (uint32_t p = 0; p < pages && p < s.page_sizes.size(); ++p)
    extent.AddPage(PointsToPixels(s.page_sizes[p].width, dpi),
                   PointsToPixels(s.page_sizes[p].height, dpi));
  for (const SpoolGlyphElement& g : s.glyphs) extent.AddElement(ToElement(g));
  return extent.BitWidths(s.codes.size(), s.palette.size());
}

bool BuildSpoolDocument(const SpoolWriteOptions& options, SpoolDocumentBytes& out) {
  const SpoolWriterState& s = SpoolWriter();
  out = SpoolDocumentBytes();
  const uint32_t pages = DocumentPages(s);
  // The size table is read below for each page without a further check, so it must cover them all.
  if (pages == 0 || s.page_sizes.size() < pages) return false;

  const ElementBitWidths bits = SpoolBitWidths();
  DocumentHead head;
  head.version = DocumentVersion(s);
  FillCodeTable(s, head.code);
  if (!FillFontPart(s, bits, head.font)) return false;
  head.palette = s.palette;
  head.page_count = static_cast<uint16_t>(pages);
  head.picture_dpi = s.default_picture_dpi;
  head.open_password = s.open_password;
  for (uint32_t p = 0; p < pages; ++p)
    head.page_sizes.push_back({s.page_sizes[p].width, s.page_sizes[p].height});
  head.object_count = static_cast<uint32_t>(s.objects.size());

  DocumentSections sections;
  FillSections(s, options, pages, sections);

  // Each page defines the objects from the highest number the pages before
  // it used + 1 up to the highest it uses.
  int64_t defined = -1;
  std::vector<TextElement> elements;
  out.pages.reserve(pages);
  for (uint32_t p = 0; p < pages; ++p) {
    const auto [pf, pe] = IndexRange(s.placement_index, p, s.placements.size());
    const std::span<const ObjectPlacement> placements(s.placements.data() + pf, pe - pf);
    int64_t highest = -1;
    // Both the object and its reference count as used. A page without placements keeps -1 and so
    // defines nothing.
    for (const ObjectPlacement& pl : placements)
      highest = std::max<int64_t>({highest, pl.object, pl.reference});
    // This must come before the subspan, which has no defined result beyond the table.
    if (highest >= static_cast<int64_t>(s.objects.size())) return false;
    std::span<const ImageObject> objects;
    if (highest > defined) {
      // If page 0 uses objects up to 2, it defines 0 to 2. If page 1 then uses 1 and 4, it defines
      // 3 and 4, including 3 although it does not use it. A later page using only 3 defines
      // nothing.
      objects = std::span(s.objects).subspan(static_cast<size_t>(defined + 1),
                                             static_cast<size_t>(highest - defined));
      sections.pages[p].objects = {static_cast<int32_t>(defined + 1),
                                   static_cast<int32_t>(highest)};
      defined = highest;
    }

    const auto [gf, ge] = IndexRange(s.glyph_index, p, s.glyphs.size());
    elements.clear();
    for (size_t g = gf; g < ge; ++g) {
      const SpoolGlyphElement& e = s.glyphs[g];
      // An index equal to the table size is already refused, since valid ones end at size - 1.
      if (e.code_index >= s.codes.size() || e.colour_index >= s.palette.size()) return false;
      elements.push_back(ToElement(e));
    }

    std::vector<uint8_t> raw;
    ByteWriter blob;
    // A failure here leaves the earlier pages in the output, so the caller must drop it when the
    // result is false.
    if (!EncodePageBlob(objects, placements, elements, head.version, bits, raw) ||
        !PackBlock(blob, raw))
      return false;
    out.pages.push_back(blob.take());
  }
  return BuildDocumentHeader(head, sections, out.header);
}

bool AssembleSpoolDocument(const SpoolWriteOptions& options, std::vector<uint8_t>& out) {
  SpoolDocumentBytes doc;
  if (!BuildSpoolDocument(options, doc)) return false;
  const int type = SpoolWriter().output_type;
  ViewerProgram viewer;
  // Load runs only for output types that carry a viewer; for the others its failure cannot stop
  // the document.
  if (HasViewer(type) && !viewer.Load(type)) return false;
  DocumentPieces pieces;
  pieces.prefix = viewer.bytes();
  pieces.header = doc.header;
  for (const auto& page : doc.pages) pieces.pages.emplace_back(page);
  return AssembleDocument(pieces, out);
}

int Write_SpoolDocument(const char* destination, const SpoolWriteOptions& options) {
  if (!destination || !*destination) return 0;
  const std::string os_path = platform::AnsiPathToOs(destination);
  std::vector<uint8_t> file;
  // The path is checked first, so one that does not convert costs no assembly. Each kind of
  // failure gives the same 0.
  if (os_path.empty() || !AssembleSpoolDocument(options, file)) return 0;
  return platform::WriteFileAtomic(os_path, file) ? 1 : 0;
}

}  // namespace kvx
