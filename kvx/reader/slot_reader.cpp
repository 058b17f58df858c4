/*
 * Keeps opened documents in a fixed table of slots. Opening reads what precedes the page blobs,
 * notes where each blob lies and cuts the glyphs into run lists, with later steps using the
 * version, counts and flags set by earlier ones. A page's blob is unpacked when the page is
 * loaded, giving object definitions, placements and text elements; definitions it lacks are
 * fetched from earlier pages. A failed open puts the slot back to its default state, and a failed
 * page load drops the page data. The exported calls at the end work on caller slots, and some turn
 * to the engine's document first while one is open.
 */
#include "kvx/reader/slot_reader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kvx.h"
#include "kvx/format/container.h"
#include "kvx/format/glyph_dictionary.h"
#include "kvx/format/page_blob.h"
#include "kvx/reader/engine.h"
#include "kvx/reader/resample.h"
#include "kvx/reader/thai.h"
#include "kvx/util/jbig.h"
#include "platform/base/diag.h"
#include "platform/base/export_guard.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"

namespace kvx {
namespace {

constexpr size_t kVersionAndTitle = 25;  // version line and "[CODE PART]" CR LF
constexpr uint32_t kBlockHead = 8;       // raw and stored length of a packed block

// Built at the first call, so it does not depend on the initialisation order of other globals.
// kLibrarySlot itself is a valid index.
std::array<ReaderSlot, kLibrarySlot + 1>& Slots() {
  static std::array<ReaderSlot, kLibrarySlot + 1> slots;
  return slots;
}

// One character in the system code page; "?" for a code the code page does
// not hold, as the system's own conversion gives.
std::string AnsiChar(uint16_t code, int codepage) {
  const char16_t c = code;
  std::string out;
  // An empty result counts as a failure too, so the string returned has at least one byte;
  // HiddenAnsi relies on that when it reads s[0].
  if (!platform::WideToAnsi(std::u16string_view(&c, 1), out, codepage) || out.empty()) return "?";
  return out;
}

// Bytes not written stay 0, so a one-byte or two-byte character ends in a zero; a longer
// conversion is cut to three bytes.
std::array<char, 3> CodeEntry(int version, uint16_t code, int codepage) {
  std::array<char, 3> entry{};
  if (IsThaiVersion(version)) {
    // The converter gets a zero-terminated text of one character, and just the first byte of its
    // output is kept.
    const uint16_t text[2] = {code, 0};
    uint8_t out[2] = {};
    Convert_TextToThai(text, out, sizeof out);
    entry[0] = static_cast<char>(out[0]);
    return entry;
  }
  std::string s = AnsiChar(code, codepage);
  std::memcpy(entry.data(), s.data(), std::min(s.size(), entry.size()));
  return entry;
}

// Codes up to and including 0x80 are stored unconverted. A one-byte result leaves the second byte
// 0, and bytes past the second are dropped.
std::array<uint8_t, 2> HiddenAnsi(uint16_t code, int codepage) {
  std::array<uint8_t, 2> out{};
  if (code <= 0x80) {
    out[0] = static_cast<uint8_t>(code);
    return out;
  }
  std::string s = AnsiChar(code, codepage);
  out[0] = static_cast<uint8_t>(s[0]);
  if (s.size() > 1) out[1] = static_cast<uint8_t>(s[1]);
  return out;
}

// ---- Opening -------------------------------------------------------------

// The head as the format's reader took it: codes (faces and styles from
// version 22), the glyph sheet and boxes, palette and page head. The head's
// page count must be the table's: a document whose two counts disagree is
// refused.
bool TakeHead(DocumentHead& head, uint32_t pages, ReaderSlot& s) {
  if (head.page_count != pages) return false;
  s.codes = std::move(head.code.codes);
  if (HasFullCodePart(s.version)) {
    s.faces = std::move(head.code.faces);
    s.styles = std::move(head.code.styles);
  }
  const int codepage = platform::SystemCodePage();
  // Entries run parallel to the codes: the same index gives a character's code and its converted
  // bytes.
  s.code_entries.reserve(s.codes.size());
  for (uint16_t c : s.codes) s.code_entries.push_back(CodeEntry(s.version, c, codepage));

  FontPart& font = head.font;
  s.sheet_width = font.sheet_width;
  s.sheet_height = font.sheet_height;
  s.sheet_size = font.sheet_size;
  // Without JBIG data there are no glyphs, whatever the code part holds.
  if (!font.jbig.empty() && !s.codes.empty()) {
    if (!DecodeGlyphSheet(font, s.glyph_sheet)) return false;
    // Set only after the sheet has decoded. Where the count is 0, LoadPage steps over a page's
    // text stream without decoding it.
    s.glyph_count = static_cast<uint32_t>(s.codes.size());
    s.glyph_boxes = std::move(font.boxes);
    s.bit_widths = font.bit_widths;
  }

  s.palette = std::move(head.palette);
  s.picture_dpi = head.picture_dpi;
  s.open_password = head.open_password;
  s.page_sizes = std::move(head.page_sizes);
  s.object_count = head.object_count;
  return true;
}

bool ReadSlotSections(ByteReader& r, uint32_t pages, ReaderSlot& s) {
  if (!ReadFlagSections(r, pages, s.sections).ok()) return false;
  if (!ReadObjectRanges(r, s.version, s.sections).ok()) return false;
  // Only the owner block and the text fields are kept; a damaged section
  // behind them does not concern the reader.
  SectionReadResult ext =
      ReadExtensionSections(r, s.sections, {Section::kOwnerBlock, Section::kTextFields});
  return ext.ok() || (ext.section != Section::kOwnerBlock && ext.section != Section::kTextFields);
}

// Where every page blob lies, walking the blobs from the first one.
void WalkPageBlobs(ReaderSlot& s, uint64_t first) {
  // The walk stops at the first blob that does not fit, because the next one is found only through
  // this one's stored length. Pages from there on stay absent and fail to load, while the document
  // itself still opens.
  s.page_table.assign(s.page_count, PageSpan{});
  uint64_t at = first;
  for (auto& span : s.page_table) {
    uint8_t head[kBlockHead];
    if (at + kBlockHead > s.file_size || !s.file.ReadAt(at, head, sizeof head)) return;
    span.raw_length = platform::LoadU32(head);
    span.stored_length = platform::LoadU32(head + 4);
    span.position = at + kBlockHead;
    // Lengths and position are already filled in at this point even if the blob runs past the
    // file, so users of the table must test `present` first.
    if (span.position + span.stored_length > s.file_size) return;
    span.present = true;
    // A blob at 1000 with a stored length of 200 has its data at 1008, and the next blob begins at
    // 1208.
    at = span.position + span.stored_length;
  }
}

// Cuts every glyph's box out of the sheet as an exactly sized run list.
void CutGlyphs(ReaderSlot& s) {
  s.run_lists.assign(s.glyph_count, {});
  // Counted from the decoded bytes rather than from the stated sheet height, so the clipping below
  // keeps rows inside the buffer.
  const int64_t rows = static_cast<int64_t>(s.glyph_sheet.size() / kGlyphSheetRowBytes);
  // Glyphs whose clipped boxes are equal share one run list, so changing the bytes of one list
  // would change them for each glyph that uses it.
  std::map<std::array<int64_t, 4>, ReaderSlot::RunListAt> cut;
  for (uint32_t g = 0; g < s.glyph_count; ++g) {
    const GlyphBox& b = s.glyph_boxes[g];
    const int64_t x1 = b.x1, y1 = b.y1;
    // Box edges are inclusive. The width limit matters because columns are stored as single bytes
    // and 0xFF closes a row: no column offset may reach 0xFF.
    const int64_t x2 = std::min<int64_t>({b.x2, kGlyphSheetWidth - 1, x1 + kMaxRunListWidth - 1});
    const int64_t y2 = std::min<int64_t>(b.y2, rows - 1);
    if (x2 < x1 || y2 < y1) continue;
    const std::array<int64_t, 4> key = {x1, y1, x2, y2};
    if (auto it = cut.find(key); it != cut.end()) {
      s.run_lists[g] = it->second;
      continue;
    }
    // An offset is kept instead of a pointer, since run_bytes may move while it grows.
    ReaderSlot::RunListAt at{s.run_bytes.size(), 0};
    const int32_t from = static_cast<int32_t>(x1), end = static_cast<int32_t>(x2 + 1);
    for (int64_t y = y1; y <= y2; ++y) {
      const uint8_t* row = s.glyph_sheet.data() + static_cast<size_t>(y) * kGlyphSheetRowBytes;
      // Columns are stored relative to the box's left edge. With from = 10 and pixels 12 to 14
      // set, the pair is (2, 4) and the search goes on at 15. A run that reaches the edge ends at
      // x2, because NextRowBit returns `end` when no clear pixel is left.
      for (int32_t x = NextRowBit(row, from, end, true); x < end;
           x = NextRowBit(row, x, end, true)) {
        const int32_t last = NextRowBit(row, x, end, false) - 1;
        s.run_bytes.push_back(static_cast<uint8_t>(x - from));
        s.run_bytes.push_back(static_cast<uint8_t>(last - from));
        x = last + 1;
      }
      // Written for blank rows too, so a list holds one closing byte per row of the clipped box.
      s.run_bytes.push_back(0xFF);
    }
    at.length = s.run_bytes.size() - at.offset;
    s.run_lists[g] = at;
    cut.emplace(key, at);
  }
  s.run_bytes.shrink_to_fit();
}

bool ReadDocument(ReaderSlot& s) {
  const std::optional<uint64_t> size = s.file.Size();
  uint8_t start[8];
  if (!size || !s.file.ReadAt(0, start, sizeof start)) return false;
  s.file_size = *size;
  const uint32_t pages = platform::LoadU32(start);
  const uint64_t first = platform::LoadU32(start + 4);
  if (pages == 0 || pages > kMaxPages) return false;
  // Two 32-bit fields and four bytes per page come before the version line. With 10 pages it
  // starts at 48, so the first blob may not lie before 48 + 25 = 73; this also guarantees the
  // bytes that the version is read from.
  const uint64_t line_at = 4ull * pages + 8;
  if (first > s.file_size || first < line_at + kVersionAndTitle) return false;

  // Bounded by the file size through the check above, so a false offset cannot ask for more memory
  // than the file has bytes.
  std::vector<uint8_t> header(static_cast<size_t>(first));
  if (!s.file.ReadAt(0, header.data(), header.size())) return false;
  ByteReader r(header);
  r.seek(static_cast<size_t>(line_at));
  s.version = VersionFromLine(r.cursor());
  if (!SlotReadsVersion(s.version)) return false;
  s.dpi = static_cast<uint32_t>(ResolutionForVersion(s.version));
  s.page_count = static_cast<uint16_t>(pages);

  DocumentHead head;
  // The three steps share one reader and must keep this order, each going on where the last one
  // stopped. TakeHead and ReadSlotSections also need s.version, set above.
  if (!ReadDocumentHead(r, pages, head, FontPartReading::kGlyphsNeedJbig) ||
      !TakeHead(head, pages, s) || !ReadSlotSections(r, pages, s))
    return false;
  // The reader r looks into these bytes and must not be used from here on.
  header = {};

  // Every object is defined in some page blob: no more objects than bytes.
  if (s.object_count > s.file_size) return false;
  // The entries start as null pointers and are filled by DefineObjects as pages are loaded, so
  // code that draws has to expect a null.
  s.objects.resize(s.object_count);

  s.page_dpi.resize(pages);
  const bool page_dpi = s.sections.flags[FlagBlock::kPageDpi] == 1;
  for (uint32_t p = 0; p < pages; ++p) {
    const uint16_t d = s.sections.pages[p].dpi;
    // A page dpi of 0 would divide by zero in every renderer.
    s.page_dpi[p] = page_dpi && d != 0 ? d : static_cast<uint16_t>(s.dpi);
    // A page of 612 x 792 at 300 dpi gives 2550 x 3300, or 8,415,000 pixels. The largest such area
    // sets the limit for decoding masks in SlotMaskRows.
    const uint64_t w = uint64_t{s.page_sizes[p].width} * s.page_dpi[p] / 72;
    const uint64_t h = uint64_t{s.page_sizes[p].height} * s.page_dpi[p] / 72;
    s.largest_page_pixels = std::max(s.largest_page_pixels, w * h);
  }

  WalkPageBlobs(s, first);

  const int codepage = platform::SystemCodePage();
  s.hidden_text.resize(pages);
  for (uint32_t p = 0; p < pages; ++p) {
    auto& from = s.sections.pages[p].hidden_text;
    auto& to = s.hidden_text[p];
    to.reserve(from.size());
    for (const auto& e : from) to.push_back({HiddenAnsi(e.code, codepage), e});
    // The entries now live in s.hidden_text, each with its converted bytes beside it; the
    // section's own list is left empty.
    from = {};
  }

  CutGlyphs(s);
  return true;
}

// ---- Pages ---------------------------------------------------------------

bool ReadPageRaw(const ReaderSlot& s, uint32_t page, std::vector<uint8_t>& raw) {
  const PageSpan& span = s.page_table[page];
  if (!span.present) return false;
  // The position points past the block's head, but UnpackBlock reads the head as well, so the read
  // starts kBlockHead bytes earlier.
  std::vector<uint8_t> block(kBlockHead + static_cast<size_t>(span.stored_length));
  if (!s.file.ReadAt(span.position - kBlockHead, block.data(), block.size())) return false;
  ByteReader in(block);
  return UnpackBlock(in, raw);
}

// A page that defines no objects has an empty range, which is usable. Otherwise `last` is
// inclusive and must be an index of the object table.
bool RangeUsable(const ReaderSlot& s, const ObjectRange& range) {
  return range.valid() && (range.empty() || static_cast<uint32_t>(range.last) < s.object_count);
}

// Reads the definitions of a page's object range into the object table, as
// stored: a mask is decoded only while it is drawn.
bool DefineObjects(ReaderSlot& s, ByteReader& in, const ObjectRange& range) {
  if (!RangeUsable(s, range)) return false;
  if (range.empty()) return true;
  for (uint32_t i = static_cast<uint32_t>(range.first); i <= static_cast<uint32_t>(range.last);
       ++i) {
    // Read into a fresh object first, so a definition that fails leaves its table entry as it was;
    // those read before it stay in the table.
    auto o = std::make_unique<SlotObject>();
    if (!ReadObjectDefinition(in, o->object)) return false;
    s.objects[i] = std::move(o);
  }
  return true;
}

bool InRange(const ObjectRange& range, uint32_t i) {
  return !range.empty() && i >= static_cast<uint32_t>(range.first) &&
         i <= static_cast<uint32_t>(range.last);
}

// The lowest page before `page` whose range holds object i, or -1.
int32_t EarlierDefiningPage(const ReaderSlot& s, uint32_t page, uint32_t i) {
  for (uint32_t p = 0; p < page; ++p) {
    const ObjectRange& range = s.sections.pages[p].objects;
    if (RangeUsable(s, range) && InRange(range, i)) return static_cast<int32_t>(p);
  }
  return -1;
}

// An element naming a glyph or a colour the document does not have draws
// nothing (and a missing glyph gives no text); the page's other elements stay.
void SkipUnusableElements(const ReaderSlot& s, std::vector<TextElement>& elements) {
  for (auto& e : elements) {
    if (e.glyph >= s.glyph_count) e.width = 0;
    if (e.colour >= s.palette.size()) e.colour = kHiddenColour;
  }
}

bool LoadPage(ReaderSlot& s, uint32_t page) {
  // Cleared before anything is read and set again only at the end, so after a failure no page
  // counts as current.
  s.current_page = kNoCurrentPage;
  s.placements.clear();
  s.elements.clear();

  std::vector<uint8_t> raw;
  if (!ReadPageRaw(s, page, raw)) return false;
  ByteReader in(raw);
  const ObjectRange range = s.sections.pages[page].objects;
  if (!DefineObjects(s, in, range)) return false;

  uint16_t count = 0;
  // Smallest size of one placement. It checks the count before memory is reserved: 100 placements
  // with wide object numbers need at least 1200 bytes left in the page.
  const size_t placement_min = HasWideObjectNumbers(s.version) ? 12 : 8;
  if (!in.u16(count) || uint64_t{count} * placement_min > in.remaining()) return false;
  std::vector<ObjectPlacement> placements;
  placements.reserve(count);
  std::vector<uint32_t> earlier;  // pages to take definitions from, in order of need
  // One flag per lower page is enough, since EarlierDefiningPage returns only pages below this
  // one.
  std::vector<bool> listed(page, false);
  std::unordered_map<uint32_t, int32_t> defining;
  // Lists the earlier page that defines object i, each page once. Numbers beyond the table are
  // ignored, and objects in this page's own range have just been defined.
  auto need = [&](uint32_t i) {
    if (i >= s.object_count || InRange(range, i)) return;
    auto it = defining.find(i);
    // A result of -1 is remembered too, so an object used by many placements has the page ranges
    // searched once.
    if (it == defining.end()) it = defining.emplace(i, EarlierDefiningPage(s, page, i)).first;
    if (it->second >= 0 && !listed[it->second]) {
      listed[it->second] = true;
      earlier.push_back(static_cast<uint32_t>(it->second));
    }
  };
  for (uint16_t k = 0; k < count; ++k) {
    ObjectPlacement p;
    if (!ReadPlacement(in, s.version, p)) return false;
    need(p.object);
    // The referenced object has to be in the table as well, though it may be defined on a
    // different page from the placed one.
    need(p.reference);
    // A placement with an object number beyond the table is dropped, but its bytes have been
    // consumed, so the ones after it still read correctly.
    if (p.object < s.object_count) placements.push_back(p);
  }

  uint16_t glyphs = 0;
  std::vector<TextElement> elements;
  if (!in.u16(glyphs)) return false;
  if (glyphs != 0) {
    uint32_t length = 0;
    std::span<const uint8_t> stream;
    // Taken even when there are no glyphs, so a stream shorter than its stated length fails the
    // page in either case.
    if (!in.u32(length) || !in.take(length, stream)) return false;
    // Without glyphs the elements have nothing to draw and no widths to decode by.
    if (s.glyph_count != 0) {
      if (!DecodeTextElements(stream, glyphs, s.bit_widths, elements)) return false;
      SkipUnusableElements(s, elements);
    }
  }

  // Each listed page has its whole object range defined, not just the objects needed. A page that
  // cannot be read is passed over, and its objects may stay null without failing this page.
  for (uint32_t p : earlier) {
    std::vector<uint8_t> other;
    if (!ReadPageRaw(s, p, other)) continue;
    ByteReader defs(other);
    DefineObjects(s, defs, s.sections.pages[p].objects);
  }

  // Handed over only once the parsing has succeeded. On the failing returns above both lists stay
  // empty, but objects may already be defined; the callers then run FreePage.
  s.placements = std::move(placements);
  s.elements = std::move(elements);
  s.current_page = static_cast<uint16_t>(page);
  return true;
}

void FreePage(ReaderSlot& s) {
  s.placements.clear();
  s.elements.clear();
  // The pointers are released but the table keeps its size, so object numbers remain valid
  // indexes.
  for (auto& o : s.objects) o.reset();
}

}  // namespace

// False means a picture, or a mask that cannot be used; true with null rows means an empty mask
// with nothing to draw. Otherwise rows points into the object itself and is good only until that
// object is freed or replaced.
bool SlotMaskRows(const ReaderSlot& s, const SlotObject& o, const uint8_t*& rows) {
  const ImageObject& io = o.object;
  rows = nullptr;
  if (io.type == kObjectPicture) return false;
  if (io.data.empty() || io.width == 0 || io.height == 0) return true;
  if (MaskStoredAsJbig(io.type, io.width, io.height)) {
    const uint64_t pixels = uint64_t{io.width} * io.height;
    // decode_state is 0 before the first attempt, 1 once decoded and -1 once refused, so neither
    // outcome is worked out twice. With a largest page of 8,415,000 pixels the limit is
    // 33,660,000, or kAnyMaskPixels if that is greater.
    if (o.decode_state == 0 && pixels > std::max(kAnyMaskPixels, 4 * s.largest_page_pixels))
      o.decode_state = -1;
    if (o.decode_state == 0) o.decode_state = DecodeMask(io, o.decoded) ? 1 : -1;
    if (o.decode_state < 0) return false;
    rows = o.decoded.data();
    return true;
  }
  // Unpacked masks are handed out in place, so the data must cover the full height before a
  // pointer to it is given.
  if (io.data.size() < MaskBytes(io.width, io.height)) return false;
  rows = io.data.data();
  return true;
}

// Needs three things at once: the slot's own setting, which OpenSlot turns on at each open, the
// document's flag, and the mark of this page.
bool ReaderSlot::PageRestricted(uint32_t page) const {
  return restricted == 1 && sections.flags[FlagBlock::kPageMark] == 1 &&
         sections.page_mark.restricted(page);
}

ReaderSlot* SlotAt(uint32_t slot) {
  return slot <= kLibrarySlot ? &Slots()[slot] : nullptr;
}

// The narrower lookup used by the exported calls: numbers from kReaderSlotCount up give null even
// where SlotAt would accept them.
ReaderSlot* CallerSlot(uint32_t slot) {
  return slot < kReaderSlotCount ? SlotAt(slot) : nullptr;
}

// Returns the page count; 0 always means failure, since ReadDocument refuses a document without
// pages. A bad slot number or null path leaves the slot alone, but any later failure has already
// discarded the document it held.
int OpenSlot(uint32_t slot, const char* path) {
  ReaderSlot* s = SlotAt(slot);
  if (!s || !path) return 0;
  try {
    *s = ReaderSlot{};
    s->restricted = 1;
    ResetLanczosWeights();
    s->file = platform::FileReader::OpenAnsi(path);
    if (!s->file.ok()) {
      // Shown only when the file cannot be opened; a file with unacceptable contents fails without
      // a message.
      platform::ShowMessageBox(nullptr, path, "Can not Open KVX File", platform::kMbOk);
      *s = ReaderSlot{};
      return 0;
    }
    if (!ReadDocument(*s)) {
      *s = ReaderSlot{};
      return 0;
    }
    return s->page_count;
  } catch (...) {
    *s = ReaderSlot{};
    return 0;
  }
}

void CloseSlot(uint32_t slot) {
  if (ReaderSlot* s = SlotAt(slot)) *s = ReaderSlot{};
}

// Reads the page again even if it is current, and does not free first: objects defined by earlier
// loads stay in the table unless this load fails.
int Load_Page(uint32_t slot, uint32_t page) {
  ReaderSlot* s = SlotAt(slot);
  if (!s || page >= s->page_count) return 0;
  if (LoadPage(*s, page)) return 1;
  FreePage(*s);
  return 0;
}

int Free_Page(uint32_t slot) {
  ReaderSlot* s = SlotAt(slot);
  if (!s) return 0;
  FreePage(*s);
  return 1;
}

int Select_Page(uint32_t slot, uint32_t page) {
  ReaderSlot* s = SlotAt(slot);
  if (!s || page >= s->page_count) return 0;
  if (page == s->current_page) return 1;
  // Unlike Load_Page, this drops the old objects first, so the table ends up with just what the
  // new page and the earlier pages it draws on define.
  FreePage(*s);
  if (LoadPage(*s, page)) return 1;
  FreePage(*s);
  return 0;
}

// A restricted page is unreadable whatever the region. Black marks count only while range marking
// is on, and a page number outside the document then has none, which gives 1.
int Is_Region_Readable(uint32_t slot, int32_t page, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2) {
  const ReaderSlot* s = SlotAt(slot);
  if (!s) return 0;
  if (page >= 0 && s->PageRestricted(static_cast<uint32_t>(page))) return 0;
  if (s->sections.flags[FlagBlock::kRangeMarking] != 1) return 1;
  if (page < 0 || static_cast<uint32_t>(page) >= s->sections.pages.size()) return 1;
  // Edges are inclusive, so touching is enough: a mark over columns 10 to 20 blocks a region
  // starting at 20 but not one starting at 21, given that their rows meet.
  for (const Rect16& box : s->sections.pages[page].black_marks)
    if (box.x1 <= x2 && box.y1 <= y2 && box.x2 >= x1 && box.y2 >= y1) return 0;
  return 1;
}

// Of two overlapping elements the earlier one is hidden and the later one stays. The tolerance on
// both axes is a fifth of the earlier one's width: with two 20 x 20 elements on one line, t is 4,
// so a second one 15 to the right leaves the first visible, while one 14 to the right hides it.
void HideOverlappingElements(std::span<TextElement> e) {
  for (size_t i = 0; i < e.size(); ++i) {
    const int32_t x1 = e[i].position();
    const int32_t y1 = e[i].y;
    const int32_t x2 = x1 + e[i].width - 1;
    const int32_t y2 = y1 + e[i].height - 1;
    const int32_t t = e[i].width / 5;
    for (size_t j = i + 1; j < e.size(); ++j) {
      const int32_t xj = e[j].position(), yj = e[j].y, wj = e[j].width, hj = e[j].height;
      if (x1 < xj + wj - t - 1 && y1 < yj + hj - t - 1 && x2 > xj + t && y2 > yj + t) {
        e[i].colour = kHiddenColour;
        break;
      }
    }
  }
}

int Hide_Overlapping_Text(uint32_t slot) {
  ReaderSlot* s = SlotAt(slot);
  if (!s) return 0;
  // Changes the loaded elements themselves, so the hiding lasts until the page's elements are read
  // again.
  HideOverlappingElements(s->elements);
  return 1;
}

}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

KVX_API int Open_KVX(uint32_t slot, const char* path, int32_t) {
  return GuardExport(0, [&] {
    if (!CallerSlot(slot) || !path) return 0;
    // The version decides who opens the file: device versions become the one current engine
    // document and leave the slot untouched, QTI versions are refused, and the rest go into the
    // slot.
    const int version = Get_KVX_Version(path);
    if (IsDeviceVersion(version))
      return Engine_OpenDocument(&CurrentEngineDocument, path, nullptr, nullptr, 0, 0);
    if (IsQtiVersion(version)) return 0;
    return OpenSlot(slot, path);
  });
}

KVX_API int Close_KVX(uint32_t slot) {
  return GuardExport(0, [&] {
    // An open engine document is closed first, whatever valid or invalid slot number is given.
    // Setting the pointer to null lets the next call reach the slots.
    if (CurrentEngineDocument) {
      Engine_CloseDocument(CurrentEngineDocument);
      CurrentEngineDocument = nullptr;
      return 1;
    }
    if (!CallerSlot(slot)) return 0;
    CloseSlot(slot);
    return 1;
  });
}

KVX_API int Get_Page_Size(uint32_t slot, int32_t page, int32_t* width, int32_t* height) {
  return GuardExport(0, [&] {
    if (CurrentEngineDocument)
      return Engine_GetPageSize(CurrentEngineDocument, page, 100, width, height);
    const ReaderSlot* s = CallerSlot(slot);
    if (!s || !width || !height || page < 0 || page >= s->page_count) return 0;
    // Both sides are rounded up to a multiple of 4: 595 x 842 is reported as 596 x 844.
    const PageSize& size = s->page_sizes[page];
    *width = (size.width + 3) / 4 * 4;
    *height = (size.height + 3) / 4 * 4;
    return 1;
  });
}

KVX_API int Free_Hbitmap(uint32_t, void* bitmap) {
  return GuardExport(0, [&] {
    if (bitmap) platform::DeleteObject(static_cast<platform::HBitmap>(bitmap));
    return 1;
  });
}

KVX_API int Admit_Copy_Paste(uint32_t slot) {
  return GuardExport(0, [&] {
    const ReaderSlot* s = CallerSlot(slot);
    if (!s) return 0;
    const uint8_t v = s->sections.flags[FlagBlock::kCopyPaste];
    // Values outside 1 to 3 are reported as 0, the same answer as for a bad slot.
    return v >= 1 && v <= 3 ? v : 0;
  });
}

KVX_API int Has_Ownerinfo(uint32_t slot) {
  return GuardExport(0, [&] {
    const ReaderSlot* s = CallerSlot(slot);
    if (!s) return 0;
    // The owner block's entry counts only when the document's extension flag is on as well.
    return s->sections.flags[FlagBlock::kExtension] == 1 &&
                   s->sections.extension[ExtensionBlock::kOwnerBlock] == 1
               ? 1
               : 0;
  });
}
