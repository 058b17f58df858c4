// The option blocks at the end of the page head and the optional sections
// they switch on: the in-memory model every writer fills and every reader
// takes, one reader that keeps or steps over each section, and one writer per
// section.
//
// Stored order behind the head: the flag-block sections (picture resolutions,
// hyperlinks, area lists, bookmark text, watermark, page marking, attached
// files, range marking, page dpi, then the extension block with hidden text
// and the record table), the per-page object ranges, then the extension
// sections (owner block, text fields, QtiData, metadata items, admin password,
// banners, source name).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvx/format/container.h"
#include "kvx/format/page_objects.h"

namespace kvx {

// ---- Option blocks -------------------------------------------------------

struct FlagBlock {
  enum Byte : uint8_t {
    kPictureDpi = 0,         // 1: one picture resolution byte per page
    kHyperLinks = 1,         // non-zero: hyperlink records
    kCopyPaste = 2,          // permission 1, 2 or 3; 0 none
    kReserved = 3,           // kept as passed or loaded
    kSourceKind = 4,         // SourceKind; 2 also switches on the area lists
    kBookmarks = 5,          // 1: bookmark text
    kWatermark = 6,          // 1: watermark block
    kHtmlExport = 7,         // permission
    kPageMark = 8,           // 1: page marking block
    kAttachedFiles = 9,      // 1: attached files
    kWritingDirection = 10,  // 1 horizontal, 2 vertical
    kByte11 = 11,            // kept as passed or loaded
    kRangeMarking = 12,      // 1: range black marking
    kPageDpi = 13,           // 1: one dpi word per page
    kExtension = 14,         // 1: the extension block and its sections
  };

  std::array<uint8_t, kFlagBlockSize> bytes{};

  uint8_t& operator[](Byte b) { return bytes[b]; }
  uint8_t operator[](Byte b) const { return bytes[b]; }
  bool operator==(const FlagBlock&) const = default;
};

enum SourceKind : uint8_t {
  kSourceOther = 0,
  kSourcePresentation = 1,
  kSourceSpreadsheet = 2,
  kSourceWordProcessor = 3,
};

struct ExtensionBlock {
  enum Byte : uint8_t {
    kHiddenText = 0,     // 1: per-page hidden text
    kRecordTable = 1,    // 1: record table
    kOwnerBlock = 2,     // 1: owner block
    kTextFields = 3,     // 1: three text fields
    kQtiData = 4,        // 1: QtiData block
    kMetaItems = 5,      // 1: metadata items
    kAdminPassword = 6,  // 1: admin password word
    kBannerCount = 7,    // number of banner records (a count, not a switch)
    kSourceName = 8,     // 1: source name
    kEditForbidden = 9,  // non-zero: the edit loader refuses the document
  };

  std::array<uint8_t, kExtensionBlockSize> bytes{};

  uint8_t& operator[](Byte b) { return bytes[b]; }
  uint8_t operator[](Byte b) const { return bytes[b]; }
  bool operator==(const ExtensionBlock&) const = default;
};

// ---- Sections ------------------------------------------------------------

// Every section behind the head, in stored order.
enum class Section : uint8_t {
  kPictureDpi,
  kHyperLinks,
  kAreaLists,
  kBookmarks,
  kWatermark,
  kPageMark,
  kAttachedFiles,
  kRangeMarking,
  kPageDpi,
  kHiddenText,
  kRecordTable,
  kObjectRanges,
  kOwnerBlock,
  kTextFields,
  kQtiData,
  kMetaItems,
  kAdminPassword,
  kBanners,
  kSourceName,
  kCount
};

const char* SectionName(Section s);

// Whether the switches announce a section (the object ranges always follow).
bool SectionPresent(const FlagBlock& flags, const ExtensionBlock& extension, Section s);

// A set of sections: which ones a reader keeps.
class SectionSet {
 public:
  constexpr SectionSet() = default;
  constexpr SectionSet(std::initializer_list<Section> sections) {
    for (Section s : sections) bits_ |= Bit(s);
  }
  static constexpr SectionSet All() {
    SectionSet set;
    set.bits_ = Bit(Section::kCount) - 1;
    return set;
  }
  static constexpr SectionSet None() { return SectionSet(); }

  constexpr bool contains(Section s) const { return (bits_ & Bit(s)) != 0; }
  constexpr SectionSet with(Section s) const { return FromBits(bits_ | Bit(s)); }
  constexpr SectionSet without(Section s) const { return FromBits(bits_ & ~Bit(s)); }
  constexpr bool operator==(const SectionSet&) const = default;

 private:
  static constexpr uint32_t Bit(Section s) { return 1u << static_cast<unsigned>(s); }
  static constexpr SectionSet FromBits(uint32_t bits) {
    SectionSet set;
    set.bits_ = bits;
    return set;
  }
  uint32_t bits_ = 0;
};

// ---- Records -------------------------------------------------------------

// An inclusive rectangle of four 16-bit values.
struct Rect16 {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const Rect16&) const = default;
};

constexpr size_t kHyperLinkSize = 112;
constexpr size_t kLinkTextSize = 100;
constexpr uint16_t kNoTargetPage = 0xFFFF;

// A hyperlink of a page (the page is the index of the page that holds it).
struct HyperLink {
  Rect16 rect;
  uint16_t target = kNoTargetPage;
  // Zero-filled; a text of 100 bytes fills the field without a terminator.
  std::array<uint8_t, kLinkTextSize> text{};
  bool operator==(const HyperLink&) const = default;
};

// One list of rectangles of a page (the page is its holder's index).
struct AreaList {
  std::vector<Rect16> rects;
  bool operator==(const AreaList&) const = default;
};

// A bookmark of a page as the bookmark text's lines carry it.
constexpr size_t kBookmarkTitleMax = 255;
constexpr size_t kBookmarkNumberMax = 9;  // characters of the level and page fields

struct BookmarkEntry {
  int32_t level = 0;
  std::string title;  // at most 255 bytes
  bool operator==(const BookmarkEntry&) const = default;
};

constexpr uint32_t kWatermarkDiagonal = 3;

struct WatermarkBlock {
  uint32_t value = 0;
  uint32_t kind = 0;  // 3: diagonal
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width x height, one byte per pixel
  bool operator==(const WatermarkBlock&) const = default;
};

struct PageMarkBlock {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;      // width x height: the rendered message
  std::vector<uint8_t> page_bytes;  // one per page; '0' marks a restricted page

  bool restricted(size_t page) const { return page < page_bytes.size() && page_bytes[page] == '0'; }
  bool operator==(const PageMarkBlock&) const = default;
};

constexpr size_t kFileNameSize = 100;

struct AttachedFile {
  uint32_t word0 = 0;  // 0 added by hand, 1 written by the spool writer
  uint32_t value = 0;
  std::array<uint8_t, kFileNameSize> name{};  // zero-filled
  std::vector<uint8_t> bytes;
  bool operator==(const AttachedFile&) const = default;
};

struct RecordTable {
  uint32_t record_size = 0;
  uint32_t record_count = 0;
  uint32_t value = 0;
  std::vector<uint8_t> records;  // record_count records of record_size bytes

  std::span<const uint8_t> record(size_t i) const {
    return std::span<const uint8_t>(records).subspan(i * record_size, record_size);
  }
  bool operator==(const RecordTable&) const = default;
};

constexpr size_t kOwnerBlockSize = 128;
constexpr size_t kTextFieldSize = 256;
constexpr size_t kTextFieldCount = 3;
constexpr size_t kSourceNameSize = 80;
constexpr size_t kMetaNameSize = 128;
constexpr size_t kBannerTextMax = 255;
constexpr size_t kMaxBanners = 10;

struct QtiFirstRecord {
  uint8_t type = 0;
  uint32_t value = 0;
  Rect16 rect;
  std::vector<Rect16> rects;  // at most 255
  bool operator==(const QtiFirstRecord&) const = default;
};

struct QtiSecondRecord {
  uint16_t value = 0;
  uint32_t value2 = 0;
  Rect16 rect;
  bool operator==(const QtiSecondRecord&) const = default;
};

// Kept and given back, never interpreted; both lists have the same length.
struct QtiData {
  std::vector<QtiFirstRecord> first;
  std::vector<QtiSecondRecord> second;
  bool operator==(const QtiData&) const = default;
};

struct MetaItem {
  std::string name;  // at most 127 bytes
  std::vector<uint8_t> data;
  bool operator==(const MetaItem&) const = default;
};

struct BannerEntry {
  std::string text;  // at most 255 bytes each
  std::string link;
  std::vector<uint8_t> image;  // an image file's bytes
  bool operator==(const BannerEntry&) const = default;
};

// What the sections hold for one page.
struct PageSections {
  uint8_t picture_dpi = 0;  // picture resolution section
  uint16_t dpi = 0;         // page dpi section
  std::vector<HyperLink> links;
  std::vector<AreaList> areas;
  std::vector<Rect16> black_marks;  // range marking boxes, points
  std::vector<HiddenTextEntry> hidden_text;
  ObjectRange objects;  // image objects this page's blob defines
  bool operator==(const PageSections&) const = default;
};

// Everything behind the page head up to the first page blob. A section is
// written exactly when its switch is on, whatever the lists hold.
struct DocumentSections {
  FlagBlock flags;
  ExtensionBlock extension;
  std::vector<PageSections> pages;  // one per page

  std::string bookmark_text;  // lines "level|title|page" CR LF, as stored
  WatermarkBlock watermark;
  PageMarkBlock page_mark;
  std::vector<AttachedFile> files;
  uint32_t range_password = 0;
  RecordTable record_table;

  std::array<uint8_t, kOwnerBlockSize> owner{};                                    // plain
  std::array<std::array<uint8_t, kTextFieldSize>, kTextFieldCount> text_fields{};  // plain
  QtiData qti;
  std::vector<MetaItem> meta_items;
  uint32_t admin_password = 0;
  std::vector<BannerEntry> banners;
  std::array<uint8_t, kSourceNameSize> source_name{};

  bool Has(Section s) const { return SectionPresent(flags, extension, s); }
  // An owner block counts only when its first byte is set.
  bool HasOwner() const { return Has(Section::kOwnerBlock) && owner[0] != 0; }
  bool operator==(const DocumentSections&) const = default;
};

// Page counts the head's 16-bit field can carry.
constexpr uint32_t kMaxPages = 0xFFFF;

// ---- Fixed text fields and bookmark text ---------------------------------

// The bytes of a zero-filled field up to its first zero, never past the field.
std::string FieldText(std::span<const uint8_t> field);
// Zero-fills the field and copies at most its size of the text into it.
void SetFieldText(std::span<uint8_t> field, std::string_view text);

// Splits bookmark text into per-page lists. A line is level, title and page
// counted from 1: the level runs to the first "|", the page follows the last
// "|", the title lies between (cut to 255 bytes). Lines with fewer than three
// fields, a level or page field over 9 characters, or a page outside 1..pages
// add nothing.
std::vector<std::vector<BookmarkEntry>> ParseBookmarkText(std::string_view text, uint32_t pages);
// One line "level|title|page" CR LF per entry, pages in order.
std::string FormatBookmarkText(const std::vector<std::vector<BookmarkEntry>>& pages);

// ---- Reader --------------------------------------------------------------

enum class SectionError : uint8_t {
  kNone,
  kTruncated,  // the section runs past the data
  kBadBlock,   // a packed block that does not expand
  kBadRecord,  // sizes inside a section that disagree
};

struct SectionReadResult {
  SectionError error = SectionError::kNone;
  Section section = Section::kCount;  // the section refused
  uint32_t dropped = 0;               // records dropped and fields cut on the way

  bool ok() const { return error == SectionError::kNone; }
};

// The reader starts at the flag block and keeps the sections in `keep`,
// stepping over the others; the option blocks are always kept. Records that
// name a page at or past `pages` are dropped and over-long texts cut, always
// stepping over their stored length. A section that runs past the data or
// whose sizes disagree refuses the read: the byte reader is failed and the
// model holds what came before.
//
// The flag block and the sections up to the record table. Refuses page counts
// of 0 and above kMaxPages.
SectionReadResult ReadFlagSections(ByteReader& in, uint32_t pages, DocumentSections& out,
                                   SectionSet keep = SectionSet::All());
// The per-page object ranges: 32-bit pairs from version 24, signed 16-bit
// pairs before. `out.pages` must already hold the pages.
SectionReadResult ReadObjectRanges(ByteReader& in, int version, DocumentSections& out,
                                   SectionSet keep = SectionSet::All());
// The extension sections behind the object ranges (nothing unless the flag
// block's extension byte is set).
SectionReadResult ReadExtensionSections(ByteReader& in, DocumentSections& out,
                                        SectionSet keep = SectionSet::All());
// All three in order, as a PC document stores them.
SectionReadResult ReadSections(ByteReader& in, uint32_t pages, int version, DocumentSections& out,
                               SectionSet keep = SectionSet::All());

// ---- Writers -------------------------------------------------------------
//
// Each writer appends its section when its switch is on and nothing
// otherwise; the page count is the number of pages in the model. False when
// the model cannot be stored: a count or size beyond its field, a pixel or
// record buffer that disagrees with its width x height or size x count, a
// banner count other than the extension block's, or a packing failure.

bool WriteFlagBlock(ByteWriter& out, const FlagBlock& flags);
bool Write_PictureDpiBytes(ByteWriter& out, const DocumentSections& s);
bool Write_HyperLinks(ByteWriter& out, const DocumentSections& s);
bool Write_PageAreas(ByteWriter& out, const DocumentSections& s);
bool Write_BookMarkLines(ByteWriter& out, const DocumentSections& s);
bool Write_WaterMarkBlock(ByteWriter& out, const DocumentSections& s);
bool Write_PageMarkBlock(ByteWriter& out, const DocumentSections& s);
bool Write_AttachedFiles(ByteWriter& out, const DocumentSections& s);
bool Write_RangeBlackMarking(ByteWriter& out, const DocumentSections& s);
bool Write_PageDpiWords(ByteWriter& out, const DocumentSections& s);
// The 100 bytes, then the hidden text and the record table.
bool Write_ExtensionBlock(ByteWriter& out, const DocumentSections& s);
// Always written; 16-bit pairs up to version 23 (values must fit).
bool WriteObjectRanges(ByteWriter& out, const DocumentSections& s, int version);
bool Write_OwnerBlock(ByteWriter& out, const DocumentSections& s);
bool Write_TextBlocks(ByteWriter& out, const DocumentSections& s);
bool Write_QtiData(ByteWriter& out, const DocumentSections& s);
bool Write_MetaItems(ByteWriter& out, const DocumentSections& s);
bool Write_AdminPasswordWord(ByteWriter& out, const DocumentSections& s);
bool Write_BannerEntries(ByteWriter& out, const DocumentSections& s);
bool Write_SourceName(ByteWriter& out, const DocumentSections& s);

// The flag block and the sections up to the record table.
bool WriteFlagSections(ByteWriter& out, const DocumentSections& s);
// The extension sections behind the object ranges.
bool WriteExtensionSections(ByteWriter& out, const DocumentSections& s);
// Flag block, flag sections, object ranges and extension sections.
bool WriteSections(ByteWriter& out, const DocumentSections& s, int version);

}  // namespace kvx
