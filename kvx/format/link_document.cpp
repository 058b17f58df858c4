/*
 * Loads a document into an editable form in memory, holds it in one shared state between calls,
 * and writes it back as version 24 or 25. Reading checks the version line, then takes head and
 * sections, unpacks the glyph sheet, gathers links and black marks from the pages into flat lists,
 * and parses the page blobs. Writing goes the other way on copies: it sorts the lists back into
 * their pages, codes the sheet again and works out new bit widths for the header and every page.
 * The exports need an open before a save, and a successful save or a free ends the link.
 */
#include "kvx/format/link_document.h"

#include <algorithm>
#include <limits>

#include "kvx.h"
#include "kvx/format/probes.h"
#include "kvx/util/jbig.h"
#include "platform/base/diag.h"
#include "platform/base/export_guard.h"
#include "platform/base/files.h"
#include "platform/base/text.h"

namespace kvx {
namespace {

// Sheets of at most this many packed bytes are stored as raw rows.
constexpr uint32_t kRawSheetMax = 100;

// The code page the fixed Korean texts were written in.
constexpr int kKoreanCodePage = 949;

// Korean for "file read error", held as UTF-8 and converted by FixedText before it is shown.
constexpr const char* kReadErrorCaption = "파일 읽기 오류";

// A document without glyphs needs no sheet, whatever its font part holds.
bool ReadGlyphSheet(const DocumentHead& head, GlyphSheet& sheet) {
  sheet = GlyphSheet{};
  const FontPart& font = head.font;
  const uint32_t n = font.sheet_size;
  if (n == 0 || head.code.size() == 0) return true;
  // Up to 100 bytes the font part's data are the rows themselves and are copied as they are; only
  // larger sheets go through the JBIG decoder.
  if (n > kRawSheetMax) {
    if (!DecodeGlyphSheet(font, sheet.packed)) return false;
  } else {
    sheet.packed.assign(font.jbig.begin(),
                        font.jbig.begin() + std::min<size_t>(n, font.jbig.size()));
  }
  // Rounds up to whole rows: 600 bytes make 3 rows of 250, and the resize fills the missing 150
  // bytes with zeros.
  sheet.height = (n + kGlyphSheetRowBytes - 1) / kGlyphSheetRowBytes;
  sheet.packed.resize(size_t{kGlyphSheetRowBytes} * sheet.height, 0);
  return true;
}

// Dots per inch the pages' contents are held at when the document has no
// dpi word per page.
int ReadResolution(const LinkDocument& doc) {
  return ResolutionForVersion(doc.version);
}

// A resolution that neither version line carries moves into per-page dpi
// words, so that the pages keep their geometry.
bool NeedsPageDpiWords(const LinkDocument& doc) {
  int dpi = ReadResolution(doc);
  // 180 and 300 are what the written versions stand for by themselves, and a document whose flag
  // is already 1 keeps its own dpi words.
  return doc.sections.flags[FlagBlock::kPageDpi] != 1 && dpi != 180 && dpi != 300;
}

// Bits of the element fields by the writers' rule. Pages with a dpi of their
// own count at the larger of it and the document's.
ElementBitWidths ComputeBitWidths(const DocumentHead& head, const DocumentSections& s, int dpi,
                                  const std::vector<PageBlob>& pages) {
  const bool page_dpi = s.flags[FlagBlock::kPageDpi] == 1;
  ElementExtent extent;
  for (size_t i = 0; i < head.page_sizes.size(); ++i) {
    uint32_t d = static_cast<uint32_t>(dpi);
    // With a document at 300, a page at 200 still counts at 300, and one at 600 counts at 600. The
    // widths are shared by all pages, so the largest result decides.
    if (page_dpi && i < s.pages.size()) d = std::max<uint32_t>(d, s.pages[i].dpi);
    extent.AddPage(PointsToPixels(head.page_sizes[i].width, d),
                   PointsToPixels(head.page_sizes[i].height, d));
  }
  // Elements are counted besides the page sizes because they may lie beyond the page or use larger
  // values than it suggests.
  for (const auto& page : pages)
    for (const auto& e : page.elements) extent.AddElement(e);
  return extent.BitWidths(head.code.size(), head.palette.size());
}

// What a rewrite stores: the header and one packed block per page.
struct LinkPieces {
  std::vector<uint8_t> header;
  std::vector<std::vector<uint8_t>> pages;
  DocumentPieces pieces;
};

// Everything is prepared in copies and `doc` stays const, so a failed build leaves the linked
// document as it was.
bool BuildLinkPieces(const LinkDocument& doc, LinkPieces& out) {
  const uint32_t n = doc.page_count();
  if (n == 0 || n > kMaxPages || doc.head.page_sizes.size() != n || doc.sections.pages.size() != n)
    return false;
  const int version = LinkWriteVersion(doc);
  const int dpi = ResolutionForVersion(version);

  DocumentSections s = doc.sections;
  if (NeedsPageDpiWords(doc)) {
    s.flags[FlagBlock::kPageDpi] = 1;
    // Takes the resolution the document was read at, not `dpi` of the version being written; with
    // the latter the contents would change size.
    for (auto& page : s.pages) page.dpi = static_cast<uint16_t>(ReadResolution(doc));
  }
  // The flat lists are what counts. Each page's own lists are emptied first so that no entry is
  // written twice.
  for (auto& page : s.pages) {
    page.links.clear();
    page.black_marks.clear();
  }
  for (const auto& l : doc.links)
    if (l.page < n) s.pages[l.page].links.push_back(l.link);
  for (const auto& m : doc.black_marks)
    if (m.page < n) s.pages[m.page].black_marks.push_back(m.box);
  // One page with areas is enough to mark the whole document.
  if (std::any_of(s.pages.begin(), s.pages.end(), [](const auto& p) { return !p.areas.empty(); }))
    s.flags[FlagBlock::kSourceKind] = kSourceSpreadsheet;

  DocumentHead head;
  head.version = version;
  head.code = doc.head.code;
  head.palette = doc.head.palette;
  head.page_count = static_cast<uint16_t>(n);
  head.picture_dpi = doc.head.picture_dpi;
  head.open_password = doc.head.open_password;
  head.page_sizes = doc.head.page_sizes;
  head.object_count = doc.head.object_count;
  // Without glyphs the font part keeps its defaults, with no sheet, no boxes and all bit widths 0.
  if (head.code.size() > 0) {
    if (doc.sheet.width != kGlyphSheetWidth ||
        !EncodePackedGlyphSheet(doc.sheet.packed, doc.sheet.height, head.font))
      return false;
    head.font.boxes = doc.head.font.boxes;
    // Worked out anew, not taken from the file, because elements added since reading may need
    // wider fields.
    head.font.bit_widths = ComputeBitWidths(head, s, dpi, doc.pages);
  }

  if (!BuildDocumentHeader(head, s, out.header)) return false;
  out.pages.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    ByteWriter w;
    // Must use the same widths the header has just stored, or a reader would split the element
    // fields at the wrong bits.
    if (!WritePageBlob(w, doc.pages[i], version, head.font.bit_widths)) return false;
    out.pages[i] = w.take();
  }
  out.pieces.prefix = doc.prefix;
  out.pieces.header = out.header;
  for (const auto& p : out.pages) out.pieces.pages.emplace_back(p);
  return true;
}

}  // namespace

// One state for the whole process, created at first use and shared by the three exports.
LinkState& Link() {
  static LinkState state;
  return state;
}

// Everything is kept, since a section stepped over on reading would be missing from the rewritten
// document.
SectionSet LinkedSections() {
  return SectionSet::All();
}

// `line` must reach at least to byte 7; VersionLineOf hands out only lines that lie whole within
// the data.
bool LinkReadsVersionLine(const uint8_t* line) {
  auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  return digit(line[5]) && digit(line[7]) && LinkReadsVersion(VersionFromLine(line));
}

// Tries the default code page, then the Korean one, and falls back to the UTF-8 bytes, so there is
// always some text to show.
std::string FixedText(std::string_view utf8) {
  std::string text;
  if (platform::Utf8ToAnsi(utf8, text) || platform::Utf8ToAnsi(utf8, text, kKoreanCodePage))
    return text;
  return std::string(utf8);
}

void ShowLinkMessage(std::string_view ansi_text, std::string_view caption_utf8) {
  platform::ShowMessageBox(nullptr, ansi_text, FixedText(caption_utf8), platform::kMbOk);
}

namespace {

const uint8_t* VersionLineOf(std::span<const uint8_t> document) {
  ByteReader r(document);
  int32_t n = 0;
  if (!r.i32(n) || n <= 0) return nullptr;
  // The version line follows the page table: for 3 pages it starts at byte 4 * 3 + 8 = 20. The sum
  // is 64-bit because a damaged count near the 32-bit limit would wrap around and pass the next
  // test.
  const uint64_t at = 4ull * static_cast<uint32_t>(n) + 8;
  if (at + kVersionLineSize > document.size()) return nullptr;
  return document.data() + at;
}

}  // namespace

int VersionOfDocument(std::span<const uint8_t> document) {
  const uint8_t* line = VersionLineOf(document);
  return line ? VersionFromLine(line) : -1;
}

// Returns the page count, or 0 on failure. `doc` is emptied at once and filled only at the very
// end, so a failure never leaves half a document in it.
uint32_t ReadLinkDocumentBytes(std::span<const uint8_t> file, LinkDocument& doc) {
  doc = LinkDocument{};
  const uint8_t* line = VersionLineOf(file);
  if (!line) return 0;
  // A refused version fails silently, while one that is merely not recognised shows a message.
  if (LinkRefusesVersion(VersionFromLine(line))) return 0;
  if (!LinkReadsVersionLine(line)) {
    ShowLinkMessage("Invalid version of source file", "message");
    return 0;
  }

  DocumentLayout layout;
  if (ReadDocumentLayout(file, 0, layout, LinkedSections()) != ReadError::kNone) return 0;
  const uint32_t n = layout.page_count();
  if (n == 0 || n > kMaxPages) return 0;

  LinkDocument d;
  d.version = layout.version();
  d.head = std::move(layout.head);
  if (!ReadGlyphSheet(d.head, d.sheet)) return 0;
  // The unpacked sheet replaces the JBIG data, and saving codes it afresh.
  d.head.font.jbig.clear();
  d.head.font.jbig.shrink_to_fit();
  d.sections = std::move(layout.sections);
  for (uint32_t p = 0; p < n; ++p) {
    auto& page = d.sections.pages[p];
    for (const auto& l : page.links) d.links.push_back({static_cast<uint16_t>(p), l});
    for (const auto& m : page.black_marks) d.black_marks.push_back({static_cast<uint16_t>(p), m});
    page.links.clear();
    page.black_marks.clear();
  }

  // The page blobs follow one another from the end of the header.
  ByteReader r(layout.document);
  if (!r.seek(layout.pages_at)) return 0;
  d.pages.resize(n);
  d.page_table.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    // A copy of the reader looks ahead at the two length words; `r` itself stays in front of them
    // because ReadPageBlob starts at the same place. A blob at 1000 gets the offset 1008, behind
    // both words.
    ByteReader lengths = r;
    StoredPage& stored = d.page_table[i];
    stored.offset = r.pos() + 8;
    if (!lengths.u32(stored.raw_length) || !lengths.u32(stored.stored_length)) return 0;
    if (!ReadPageBlob(r, d.version, d.sections.pages[i].objects, d.head.font.bit_widths,
                      d.pages[i]))
      return 0;
  }
  doc = std::move(d);
  return n;
}

uint32_t Read_LinkDocument(const char* path, LinkDocument& doc) {
  std::vector<uint8_t> file;
  if (!path || !*path || !platform::ReadWholeFileAnsi(path, file)) {
    ShowLinkMessage(path ? path : "", kReadErrorCaption);
    doc = LinkDocument{};
    return 0;
  }
  return ReadLinkDocumentBytes(file, doc);
}

// Page dpi words call for 25 whatever the version was, so a version 22 document normally becomes
// 24 but 25 when its flag is set. In the default case only 180 or 300 can be left, as
// NeedsPageDpiWords has caught the rest.
int LinkWriteVersion(const LinkDocument& doc) {
  if (doc.sections.flags[FlagBlock::kPageDpi] == 1 || NeedsPageDpiWords(doc)) return 25;
  switch (doc.version) {
    case 13:
    case 20:
    case 22:
    case 24:
    case 26:
      return 24;
    case 21:
    case 23:
    case 25:
    case 27:
      return 25;
    default:
      return ReadResolution(doc) == 300 ? 25 : 24;
  }
}

bool BuildLinkDocumentBytes(const LinkDocument& doc, std::vector<uint8_t>& out) {
  LinkPieces pieces;
  return BuildLinkPieces(doc, pieces) && AssembleDocument(pieces.pieces, out);
}

int Write_LinkDocument(const char* path, LinkDocument& doc) {
  if (!path || !*path) return 0;
  std::string os_path = platform::AnsiPathToOs(path);
  if (os_path.empty()) return 0;
  LinkPieces pieces;
  if (!BuildLinkPieces(doc, pieces) || !WriteDocumentFile(os_path, pieces.pieces)) return 0;
  // Dropped only after a successful write; a second write of the same object would come out
  // without the viewer program in front.
  doc.prefix.clear();
  doc.prefix.shrink_to_fit();
  return 1;
}

void Free_LinkDocument(LinkDocument& doc) {
  doc = LinkDocument{};
}

LinkOpen OpenLinkDocumentBytes(std::span<const uint8_t> document, LinkDocument& doc,
                               uint32_t& pages) {
  pages = 0;
  const int version = VersionOfDocument(document);
  // A device version is reported as locked before anything is read, leaving `doc` untouched and
  // `pages` at 0.
  if (IsDeviceVersion(version)) return LinkOpen::kLocked;
  if (IsQtiVersion(version)) return LinkOpen::kFailed;
  pages = ReadLinkDocumentBytes(document, doc);
  return pages != 0 ? LinkOpen::kLinked : LinkOpen::kFailed;
}

LinkOpen OpenLinkDocument(const char* path, LinkDocument& doc, uint32_t& pages) {
  pages = 0;
  std::vector<uint8_t> file;
  if (!path || !*path || !platform::ReadWholeFileAnsi(path, file)) return LinkOpen::kFailed;
  size_t prefix = 0;
  // In a program file the document starts behind the viewer, so the reader is given only the bytes
  // from there on.
  if (platform::EndsWithNoCase(path, "exe")) {
    int64_t p = FindViewerPrefixIn(file);
    if (p < 0) return LinkOpen::kFailed;
    prefix = static_cast<size_t>(p);
  }
  LinkOpen r = OpenLinkDocumentBytes(std::span<const uint8_t>(file).subspan(prefix), doc, pages);
  // Has to come after the read, which resets the whole of `doc` and would wipe the prefix.
  if (r == LinkOpen::kLinked) doc.prefix.assign(file.begin(), file.begin() + prefix);
  return r;
}

}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

// Returns the page count, 0 for a failed or locked document, and -1 when one is already linked;
// that one must be saved or freed first.
KVX_API int Open_KVX_Link(const char* path) {
  return GuardExport(0, [&] {
    LinkState& link = Link();
    if (link.linked) return -1;
    uint32_t pages = 0;
    switch (OpenLinkDocument(path, link.doc, pages)) {
      case LinkOpen::kLinked:
        link.linked = true;
        return static_cast<int>(pages);
      case LinkOpen::kLocked:
        link.locked = true;
        return 0;
      case LinkOpen::kFailed:
        break;
    }
    Free_LinkDocument(link.doc);
    return 0;
  });
}

KVX_API int Save_KVX(const char* path) {
  return GuardExport(0, [&] {
    LinkState& link = Link();
    // The lock is tested first, so a locked document gives 0 and not the -1 that means nothing is
    // linked.
    if (link.locked) return 0;
    if (!link.linked) return -1;
    // A document that could not be written stays linked, so nothing is lost.
    if (!Write_LinkDocument(path, link.doc)) return 0;
    Free_LinkDocument(link.doc);
    link.linked = false;
    return 1;
  });
}

KVX_API int Free_KVX_Link() {
  return GuardExport(0, [&] {
    LinkState& link = Link();
    // Opening a locked document read nothing into memory, so only the mark has to be cleared.
    if (link.locked) {
      link.locked = false;
      return 1;
    }
    if (!link.linked) return -1;
    Free_LinkDocument(link.doc);
    link.linked = false;
    return 1;
  });
}
