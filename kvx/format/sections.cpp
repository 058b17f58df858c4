/*
 * Reads and writes the optional sections that surround a document's page data. Sections carry no
 * tags, so their place follows from a fixed order and from the flag and extension blocks, and a
 * section that is not wanted must still be stepped over by its exact size. Reading runs in three
 * parts: flag sections, object ranges, extension sections. They share one DocumentSections: the
 * first part clears it, sizes its page list and loads the two blocks, and the later parts depend
 * on that. The writers follow the same order and write nothing for an absent section.
 */
#include "kvx/format/sections.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kvx {

namespace {

constexpr size_t kAreaListHead = 4;      // page, rectangle count
constexpr size_t kRectSize = 8;          // four 16-bit values
constexpr size_t kHiddenEntrySize = 10;  // five 16-bit values
constexpr size_t kBlackMarkSize = 10;    // page and four 16-bit values
constexpr size_t kAttachedFileMin = 16;  // word0, value, block lengths
constexpr size_t kQtiFirstMin = 14;      // type, value, rectangle, count
constexpr size_t kQtiSecondSize = 14;    // value, value, rectangle

bool Fits16(uint64_t v) {
  return v <= 0xFFFF;
}
bool Fits32(uint64_t v) {
  return v <= std::numeric_limits<uint32_t>::max();
}

// Its own inverse: 65 is stored as 190 and 255 - 190 gives 65 again. WriteComplemented does the
// same on the way out.
void Complement(std::span<uint8_t> bytes) {
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(255 - b);
}

// Stops at the first value that is missing. Callers that ignore the result have checked the size
// of the whole entry beforehand.
bool ReadRect(ByteReader& in, Rect16& r) {
  return in.u16(r.x1) && in.u16(r.y1) && in.u16(r.x2) && in.u16(r.y2);
}
void WriteRect(ByteWriter& out, const Rect16& r) {
  out.u16(r.x1).u16(r.y1).u16(r.x2).u16(r.y2);
}

// Parses a decimal number the way the bookmark lines carry it: leading
// blanks, an optional sign, digits up to the first other character.
int32_t LineNumber(std::string_view field) {
  size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
  int64_t v = 0;  // at most 9 characters, so no overflow
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) v = v * 10 + (field[i] - '0');
  // A field without digits gives 0, which ParseBookmarkText accepts as a level but rejects as a
  // page. " -12x" gives -12.
  return static_cast<int32_t>(negative ? -v : v);
}

// Walks the sections of one read, keeping or stepping over each.
class SectionReader {
 public:
  // Input and output are held by reference and must outlive the reader. A separate reader for a
  // later part picks up the page count and flags from `out`.
  SectionReader(ByteReader& in, DocumentSections& out, SectionSet keep)
      : in_(in), out_(out), keep_(keep) {}

  bool FlagSections(uint32_t pages);
  bool Ranges(int version);
  bool ExtensionSections();

  SectionReadResult result() const { return result_; }

 private:
  bool Fail(Section s, SectionError e) {
    // The first error is kept, so a caller may report a failure again on its way out without
    // hiding the section or the cause found deeper down.
    if (result_.ok()) {
      result_.error = e;
      result_.section = s;
    }
    in_.fail();
    return false;
  }
  // Confirms n more bytes (a 64-bit product of a count and a size) are present.
  bool Need(Section s, uint64_t n) {
    // The comparison is made in 64 bits and before anything is allocated, so a huge count from a
    // damaged file ends here and not in a resize.
    if (!in_.ok() || n > in_.remaining()) return Fail(s, SectionError::kTruncated);
    return true;
  }
  // Closes loops that ignore the results of their single reads.
  bool Check(Section s) { return in_.ok() ? true : Fail(s, SectionError::kTruncated); }
  // The cast loses nothing, since Need has shown that n is no more than the bytes remaining.
  bool Skip(Section s, uint64_t n) { return Need(s, n) && in_.skip(static_cast<size_t>(n)); }
  bool Block(Section s, std::vector<uint8_t>& raw, Packing packing = Packing::kBySize) {
    // The block head is 8 bytes and its second word is the stored length. Testing for both head
    // and body before unpacking separates a file that ends early from a block whose content does
    // not unpack. The sum is 64-bit, so a length of 0xFFFFFFFF does not wrap to 7.
    if (!in_.has(8)) return Fail(s, SectionError::kTruncated);
    uint32_t stored = platform::LoadU32(in_.cursor() + 4);
    if (!in_.has(8 + static_cast<uint64_t>(stored))) return Fail(s, SectionError::kTruncated);
    if (!UnpackBlock(in_, raw, packing)) return Fail(s, SectionError::kBadBlock);
    return true;
  }
  bool SkipBlock(Section s) {
    // The qualifier is needed because this method hides the free function of the same name.
    if (!kvx::SkipBlock(in_)) return Fail(s, SectionError::kTruncated);
    return true;
  }
  bool Keep(Section s) const { return keep_.contains(s); }
  // Looks at the blocks already loaded into `out`, so it has meaning only after FlagSections has
  // read them.
  bool Present(Section s) const { return out_.Has(s); }
  size_t pages() const { return out_.pages.size(); }

  bool PictureDpi();
  bool HyperLinks();
  bool AreaLists();
  bool Bookmarks();
  bool Watermark();
  bool PageMark();
  bool AttachedFiles();
  bool RangeMarking();
  bool PageDpi();
  bool HiddenText();
  bool RecordTables();
  bool OwnerBlock();
  bool TextFields();
  bool Qti();
  bool MetaItems();
  bool Banners();
  bool SourceName();
  // A length-prefixed text of a banner, cut to 255 bytes.
  bool BannerText(std::string& text, bool keep);

  ByteReader& in_;
  DocumentSections& out_;
  SectionSet keep_;
  // Besides the first error it counts entries that were left out or cut; those do not make the
  // read fail.
  SectionReadResult result_;
};

bool SectionReader::FlagSections(uint32_t pages) {
  // Results of an earlier read are cleared before the page count is tested, so a refused count
  // leaves an empty structure.
  out_ = DocumentSections();
  if (pages == 0 || pages > kMaxPages) return Fail(Section::kCount, SectionError::kBadRecord);
  // The page list comes first because several sections have one entry per page and take their size
  // from pages().
  out_.pages.assign(pages, PageSections{});
  // The flags must be in place before the calls below, each of which asks them whether its section
  // exists.
  if (!in_.bytes(out_.flags.bytes.data(), kFlagBlockSize))
    return Fail(Section::kCount, SectionError::kTruncated);
  // The calls stand in stored order and stop at the first failure, since the start of the next
  // section is unknown after that.
  if (!PictureDpi() || !HyperLinks() || !AreaLists() || !Bookmarks() || !Watermark() ||
      !PageMark() || !AttachedFiles() || !RangeMarking() || !PageDpi())
    return false;
  // Any value but 1 means that no extension block follows, and the sections it announces are then
  // absent too.
  if (out_.flags[FlagBlock::kExtension] != 1) return true;
  if (!in_.bytes(out_.extension.bytes.data(), kExtensionBlockSize))
    return Fail(Section::kCount, SectionError::kTruncated);
  // These two sections lie directly behind the extension block, ahead of the object ranges, which
  // is why ExtensionSections does not read them.
  return HiddenText() && RecordTables();
}

bool SectionReader::PictureDpi() {
  constexpr Section s = Section::kPictureDpi;
  if (!Present(s)) return true;
  // One byte per page and no count of its own: 12 pages take 12 bytes.
  if (!Keep(s)) return Skip(s, pages());
  if (!Need(s, pages())) return false;
  for (auto& page : out_.pages) in_.u8(page.picture_dpi);
  return true;
}

bool SectionReader::HyperLinks() {
  constexpr Section s = Section::kHyperLinks;
  if (!Present(s)) return true;
  uint32_t count = 0;
  // The count is read even for an unwanted section, because the number of bytes to skip follows
  // from it.
  if (!in_.u32(count)) return Fail(s, SectionError::kTruncated);
  if (!Keep(s)) return Skip(s, uint64_t{count} * kHyperLinkSize);
  if (!Need(s, uint64_t{count} * kHyperLinkSize)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t page = 0;
    HyperLink link;
    in_.u16(page);
    ReadRect(in_, link.rect);
    in_.u16(link.target);
    in_.bytes(link.text.data(), link.text.size());
    // The entry has been read in full by now, so dropping one with a page outside the document
    // leaves the reader at the start of the next.
    if (page >= pages()) {
      ++result_.dropped;
      continue;
    }
    out_.pages[page].links.push_back(link);
  }
  return Check(s);
}

bool SectionReader::AreaLists() {
  constexpr Section s = Section::kAreaLists;
  if (!Present(s)) return true;
  if (!Keep(s)) return SkipBlock(s);
  std::vector<uint8_t> raw;
  if (!Block(s, raw)) return false;
  // The lists are parsed from the unpacked bytes with a reader of their own. A shortage in there
  // is a bad record, not a truncated file, because the whole block was present.
  ByteReader r(raw);
  uint16_t count = 0;
  // Each list needs at least its 4-byte head, so a count of 1000 with fewer than 4000 bytes left
  // is refused before the loop.
  if (!r.u16(count) || uint64_t{count} * kAreaListHead > r.remaining())
    return Fail(s, SectionError::kBadRecord);
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t page = 0, m = 0;
    // The rectangle count is checked against the bytes left before the resize, and the reads that
    // follow can then go unchecked.
    if (!r.u16(page) || !r.u16(m) || uint64_t{m} * kRectSize > r.remaining())
      return Fail(s, SectionError::kBadRecord);
    AreaList list;
    list.rects.resize(m);
    for (auto& rect : list.rects) ReadRect(r, rect);
    if (page >= pages()) {
      ++result_.dropped;
      continue;
    }
    out_.pages[page].areas.push_back(std::move(list));
  }
  return r.ok() ? true : Fail(s, SectionError::kBadRecord);
}

bool SectionReader::Bookmarks() {
  constexpr Section s = Section::kBookmarks;
  if (!Present(s)) return true;
  uint32_t length = 0;
  if (!in_.u32(length)) return Fail(s, SectionError::kTruncated);
  if (!Keep(s)) return Skip(s, length);
  std::span<const uint8_t> text;
  if (!Need(s, length) || !in_.take(length, text)) return Fail(s, SectionError::kTruncated);
  // The text is copied as it stands. Splitting it into entries is left to ParseBookmarkText, so
  // lines that function would skip survive a read and a write.
  out_.bookmark_text.assign(text.begin(), text.end());
  return true;
}

bool SectionReader::Watermark() {
  constexpr Section s = Section::kWatermark;
  if (!Present(s)) return true;
  if (!Keep(s)) return SkipBlock(s);
  std::vector<uint8_t> raw;
  if (!Block(s, raw)) return false;
  ByteReader r(raw);
  WatermarkBlock& w = out_.watermark;
  // The pixels, one byte each, must fill the rest of the block exactly: 200 by 100 needs 20000
  // bytes behind the four words.
  if (!r.u32(w.value) || !r.u32(w.kind) || !r.u32(w.width) || !r.u32(w.height) ||
      uint64_t{w.width} * w.height != r.remaining())
    return Fail(s, SectionError::kBadRecord);
  w.pixels.assign(r.cursor(), r.cursor() + r.remaining());
  return true;
}

bool SectionReader::PageMark() {
  constexpr Section s = Section::kPageMark;
  if (!Present(s)) return true;
  if (!Keep(s)) return SkipBlock(s);
  std::vector<uint8_t> raw;
  if (!Block(s, raw)) return false;
  ByteReader r(raw);
  PageMarkBlock& m = out_.page_mark;
  std::span<const uint8_t> pixels, page_bytes;
  uint32_t n = 0;
  // The order of the tests matters: the product is held against the bytes left before it is cast
  // to size_t, and the second length is read only once the pixels are passed. That length must
  // account for all the remaining bytes, so nothing may trail.
  if (!r.u32(m.width) || !r.u32(m.height) || uint64_t{m.width} * m.height > r.remaining() ||
      !r.take(static_cast<size_t>(uint64_t{m.width} * m.height), pixels) || !r.u32(n) ||
      n != r.remaining() || !r.take(n, page_bytes))
    return Fail(s, SectionError::kBadRecord);
  m.pixels.assign(pixels.begin(), pixels.end());
  m.page_bytes.assign(page_bytes.begin(), page_bytes.end());
  return true;
}

bool SectionReader::AttachedFiles() {
  constexpr Section s = Section::kAttachedFiles;
  if (!Present(s)) return true;
  uint32_t count = 0;
  // Two words and an 8-byte block head are the least a file can take. This bounds the reserve
  // below by the size of the input.
  if (!in_.u32(count) || !Need(s, uint64_t{count} * kAttachedFileMin))
    return Fail(s, SectionError::kTruncated);
  if (Keep(s)) out_.files.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    AttachedFile file;
    // Both words lie in front of the packed block, so they are read in either case and SkipBlock
    // then starts at the block head.
    if (!in_.u32(file.word0) || !in_.u32(file.value)) return Fail(s, SectionError::kTruncated);
    if (!Keep(s)) {
      if (!SkipBlock(s)) return false;
      continue;
    }
    std::vector<uint8_t> raw;
    if (!Block(s, raw)) return false;
    // The unpacked block is a name field of fixed size followed by the content. A block of exactly
    // the name's size is a file of no bytes.
    if (raw.size() < kFileNameSize) return Fail(s, SectionError::kBadRecord);
    std::copy_n(raw.begin(), kFileNameSize, file.name.begin());
    file.bytes.assign(raw.begin() + kFileNameSize, raw.end());
    out_.files.push_back(std::move(file));
  }
  return true;
}

bool SectionReader::RangeMarking() {
  constexpr Section s = Section::kRangeMarking;
  if (!Present(s)) return true;
  uint32_t count = 0, password = 0;
  // Count and password stand in front of the marks and are consumed before the skip, whose size
  // covers the marks alone.
  if (!in_.u32(count) || !in_.u32(password)) return Fail(s, SectionError::kTruncated);
  if (!Keep(s)) return Skip(s, uint64_t{count} * kBlackMarkSize);
  if (!Need(s, uint64_t{count} * kBlackMarkSize)) return false;
  // Stored only when the section is wanted and all its marks are present.
  out_.range_password = password;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t page = 0;
    Rect16 box;
    in_.u16(page);
    ReadRect(in_, box);
    if (page >= pages()) {
      ++result_.dropped;
      continue;
    }
    out_.pages[page].black_marks.push_back(box);
  }
  return Check(s);
}

bool SectionReader::PageDpi() {
  constexpr Section s = Section::kPageDpi;
  if (!Present(s)) return true;
  if (!Keep(s)) return Skip(s, 2ull * pages());
  if (!Need(s, 2ull * pages())) return false;
  for (auto& page : out_.pages) in_.u16(page.dpi);
  return true;
}

bool SectionReader::HiddenText() {
  constexpr Section s = Section::kHiddenText;
  if (!Present(s)) return true;
  for (auto& page : out_.pages) {
    // Each page's count stands right before its entries, so the section has no total and even a
    // skip goes page by page. A count of 3 is followed by 30 bytes.
    uint16_t m = 0;
    if (!in_.u16(m)) return Fail(s, SectionError::kTruncated);
    if (!Keep(s)) {
      if (!Skip(s, uint64_t{m} * kHiddenEntrySize)) return false;
      continue;
    }
    if (!Need(s, uint64_t{m} * kHiddenEntrySize)) return false;
    page.hidden_text.resize(m);
    for (auto& e : page.hidden_text) {
      in_.u16(e.code);
      in_.u16(e.x);
      in_.u16(e.y);
      in_.u16(e.width);
      in_.u16(e.height);
    }
  }
  return Check(s);
}

bool SectionReader::RecordTables() {
  constexpr Section s = Section::kRecordTable;
  if (!Present(s)) return true;
  RecordTable t;
  if (!in_.u32(t.record_size) || !in_.u32(t.record_count) || !in_.u32(t.value))
    return Fail(s, SectionError::kTruncated);
  // Both are 32-bit, so the product cannot overflow 64 bits.
  const uint64_t total = uint64_t{t.record_size} * t.record_count;
  if (!Keep(s)) return Skip(s, total);
  std::span<const uint8_t> records;
  if (!Need(s, total) || !in_.take(static_cast<size_t>(total), records)) return false;
  t.records.assign(records.begin(), records.end());
  // Moved over only when complete; a failure above leaves the table in `out` as it was.
  out_.record_table = std::move(t);
  return true;
}

bool SectionReader::Ranges(int version) {
  constexpr Section s = Section::kObjectRanges;
  // The version decides the entry size, 8 or 4 bytes per page. A wrong version would shift
  // everything read behind this section. No flag is asked, because the ranges are present in every
  // document.
  const bool wide = HasWideObjectRanges(version);
  const uint64_t size = uint64_t{wide ? 8u : 4u} * pages();
  if (!Keep(s)) return Skip(s, size);
  if (!Need(s, size)) return false;
  for (auto& page : out_.pages) {
    if (wide) {
      in_.i32(page.objects.first);
      in_.i32(page.objects.last);
    } else {
      // Signed values let the stored 0xFFFF come back as -1, which marks a page that defines no
      // objects.
      int16_t first = 0, last = 0;
      in_.i16(first);
      in_.i16(last);
      page.objects = {first, last};
    }
  }
  return Check(s);
}

bool SectionReader::ExtensionSections() {
  // Uses the flags left by the first part. Without the extension nothing is consumed and the read
  // succeeds.
  if (out_.flags[FlagBlock::kExtension] != 1) return true;
  if (!OwnerBlock() || !TextFields() || !Qti() || !MetaItems()) return false;
  if (Present(Section::kAdminPassword)) {
    uint32_t word = 0;
    // The word is consumed whether it is wanted or not, because the banners start right behind it.
    if (!in_.u32(word)) return Fail(Section::kAdminPassword, SectionError::kTruncated);
    if (Keep(Section::kAdminPassword)) out_.admin_password = word;
  }
  return Banners() && SourceName();
}

bool SectionReader::OwnerBlock() {
  constexpr Section s = Section::kOwnerBlock;
  if (!Present(s)) return true;
  if (!Keep(s)) return Skip(s, kOwnerBlockSize);
  if (!in_.bytes(out_.owner.data(), kOwnerBlockSize)) return Fail(s, SectionError::kTruncated);
  // The bytes are stored complemented; they are turned back once, here, so the rest of the program
  // sees plain ones.
  Complement(out_.owner);
  return true;
}

bool SectionReader::TextFields() {
  constexpr Section s = Section::kTextFields;
  if (!Present(s)) return true;
  if (!Keep(s)) return Skip(s, kTextFieldSize * kTextFieldCount);
  if (!Need(s, kTextFieldSize * kTextFieldCount)) return false;
  for (auto& field : out_.text_fields) {
    in_.bytes(field.data(), field.size());
    // Each field is restored over its full length, padding included: a stored 255 becomes the 0
    // that ends the text.
    Complement(field);
  }
  return true;
}

bool SectionReader::Qti() {
  constexpr Section s = Section::kQtiData;
  if (!Present(s)) return true;
  if (!Keep(s)) return SkipBlock(s);
  std::vector<uint8_t> raw;
  if (!Block(s, raw)) return false;
  ByteReader r(raw);
  uint32_t n = 0;
  // One count serves both lists, so each entry needs at least 14 + 14 bytes: a count of 2 needs
  // 56. The resizes below are bounded by that.
  if (!r.u32(n) || uint64_t{n} * (kQtiFirstMin + kQtiSecondSize) > r.remaining())
    return Fail(s, SectionError::kBadRecord);
  QtiData qti;
  qti.first.resize(n);
  qti.second.resize(n);
  // All entries of the first list come before the second list begins. They vary in length, as each
  // ends with a one-byte count and that many rectangles.
  for (auto& f : qti.first) {
    uint8_t m = 0;
    if (!r.u8(f.type) || !r.u32(f.value) || !ReadRect(r, f.rect) || !r.u8(m) ||
        uint64_t{m} * kRectSize > r.remaining())
      return Fail(s, SectionError::kBadRecord);
    f.rects.resize(m);
    for (auto& rect : f.rects) ReadRect(r, rect);
  }
  for (auto& sec : qti.second)
    if (!r.u16(sec.value) || !r.u32(sec.value2) || !ReadRect(r, sec.rect))
      return Fail(s, SectionError::kBadRecord);
  if (!r.ok()) return Fail(s, SectionError::kBadRecord);
  // Both lists go out together, after the last entry was read, so a bad record never leaves one
  // list without the other.
  out_.qti = std::move(qti);
  return true;
}

bool SectionReader::MetaItems() {
  constexpr Section s = Section::kMetaItems;
  if (!Present(s)) return true;
  uint32_t count = 0;
  // Each item is a packed block with a head of 8 bytes, which limits how much the count can
  // reserve.
  if (!in_.u32(count) || !Need(s, uint64_t{count} * 8)) return Fail(s, SectionError::kTruncated);
  if (Keep(s)) out_.meta_items.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!Keep(s)) {
      if (!SkipBlock(s)) return false;
      continue;
    }
    std::vector<uint8_t> raw;
    // The packing mode must be the one Write_MetaItems uses; the other packed sections keep the
    // default.
    if (!Block(s, raw, Packing::kAlways)) return false;
    ByteReader r(raw);
    uint32_t size = 0;
    // The name's size is tested first, so the subtraction cannot wrap below zero. The size word
    // counts the data alone, without itself or the name.
    if (!r.u32(size) || r.remaining() < kMetaNameSize ||
        uint64_t{size} != r.remaining() - kMetaNameSize)
      return Fail(s, SectionError::kBadRecord);
    MetaItem item;
    std::span<const uint8_t> name(r.cursor(), kMetaNameSize);
    item.name = FieldText(name);
    // A name that fills its field has no ending zero. It loses its last byte here, which is also
    // all Write_MetaItems could store, and the cut is counted.
    if (item.name.size() >= kMetaNameSize) {
      item.name.resize(kMetaNameSize - 1);
      ++result_.dropped;
    }
    r.skip(kMetaNameSize);
    item.data.assign(r.cursor(), r.cursor() + size);
    out_.meta_items.push_back(std::move(item));
  }
  return true;
}

bool SectionReader::BannerText(std::string& text, bool keep) {
  constexpr Section s = Section::kBanners;
  uint32_t length = 0;
  std::span<const uint8_t> bytes;
  // The full stored length is consumed even when the text is cut or not wanted; otherwise the next
  // length would be read from the middle of this text.
  if (!in_.u32(length) || !Need(s, length) || !in_.take(length, bytes))
    return Fail(s, SectionError::kTruncated);
  if (!keep) return true;
  // A text of 300 bytes keeps its first 255 and adds one to the dropped count.
  if (bytes.size() > kBannerTextMax) {
    bytes = bytes.first(kBannerTextMax);
    ++result_.dropped;
  }
  text.assign(bytes.begin(), bytes.end());
  return true;
}

bool SectionReader::Banners() {
  constexpr Section s = Section::kBanners;
  // The extension byte is the number of banners itself, so no separate presence test is needed: 0
  // runs no round.
  const unsigned count = out_.extension[ExtensionBlock::kBannerCount];
  for (unsigned i = 0; i < count; ++i) {
    BannerEntry banner;
    if (!BannerText(banner.text, Keep(s)) || !BannerText(banner.link, Keep(s))) return false;
    uint32_t size = 0;
    std::span<const uint8_t> image;
    if (!in_.u32(size) || !Need(s, size) || !in_.take(size, image))
      return Fail(s, SectionError::kTruncated);
    // The decision falls only after both texts and the image have been passed, since the banner
    // has no overall length to skip by.
    if (!Keep(s)) continue;
    banner.image.assign(image.begin(), image.end());
    out_.banners.push_back(std::move(banner));
  }
  return true;
}

bool SectionReader::SourceName() {
  constexpr Section s = Section::kSourceName;
  if (!Present(s)) return true;
  // Read into a local array first, which also serves to step over the field when it is not wanted.
  std::array<uint8_t, kSourceNameSize> name{};
  if (!in_.bytes(name.data(), name.size())) return Fail(s, SectionError::kTruncated);
  if (Keep(s)) out_.source_name = name;
  return true;
}

// ---- Writing helpers ------------------------------------------------------

bool ExtensionOn(const DocumentSections& s) {
  return s.flags[FlagBlock::kExtension] == 1;
}

// The same limits FlagSections applies, so a page list accepted here has a size the reader
// accepts.
bool PagesFit(const DocumentSections& s) {
  return !s.pages.empty() && s.pages.size() <= kMaxPages;
}

void WriteHiddenEntry(ByteWriter& out, const HiddenTextEntry& e) {
  out.u16(e.code).u16(e.x).u16(e.y).u16(e.width).u16(e.height);
}

void WriteComplemented(ByteWriter& out, std::span<const uint8_t> plain) {
  // Writes byte by byte, leaving the caller's plain copy unchanged.
  for (uint8_t b : plain) out.u8(static_cast<uint8_t>(255 - b));
}

bool WriteCutText(ByteWriter& out, std::string_view text) {
  // A long text is cut and not refused. The length written is that of the cut text, so reading it
  // back drops nothing.
  text = text.substr(0, kBannerTextMax);
  out.u32(static_cast<uint32_t>(text.size())).text(text);
  return true;
}

}  // namespace

// ---- Names and switches ---------------------------------------------------

const char* SectionName(Section s) {
  switch (s) {
    case Section::kPictureDpi:
      return "picture resolutions";
    case Section::kHyperLinks:
      return "hyperlinks";
    case Section::kAreaLists:
      return "area lists";
    case Section::kBookmarks:
      return "bookmark text";
    case Section::kWatermark:
      return "watermark";
    case Section::kPageMark:
      return "page marking";
    case Section::kAttachedFiles:
      return "attached files";
    case Section::kRangeMarking:
      return "range marking";
    case Section::kPageDpi:
      return "page dpi";
    case Section::kHiddenText:
      return "hidden text";
    case Section::kRecordTable:
      return "record table";
    case Section::kObjectRanges:
      return "object ranges";
    case Section::kOwnerBlock:
      return "owner block";
    case Section::kTextFields:
      return "text fields";
    case Section::kQtiData:
      return "QtiData";
    case Section::kMetaItems:
      return "metadata items";
    case Section::kAdminPassword:
      return "admin password";
    case Section::kBanners:
      return "banners";
    case Section::kSourceName:
      return "source name";
    case Section::kCount:
      break;
  }
  // FlagSections reports kCount when the page count, the flag block or the extension block fails,
  // as these belong to no single section.
  return "option blocks";
}

bool SectionPresent(const FlagBlock& f, const ExtensionBlock& e, Section s) {
  // Sections announced by the extension block need this flag as well; without it the bytes of that
  // block are not consulted.
  const bool ext = f[FlagBlock::kExtension] == 1;
  switch (s) {
    case Section::kPictureDpi:
      return f[FlagBlock::kPictureDpi] == 1;
    case Section::kHyperLinks:
      // Any nonzero value counts when reading, while WriteFlagBlock stores 1.
      return f[FlagBlock::kHyperLinks] != 0;
    case Section::kAreaLists:
      // Area lists have no switch of their own. The kind of source decides, so changing that byte
      // also adds or removes a section.
      return f[FlagBlock::kSourceKind] == kSourceSpreadsheet;
    case Section::kBookmarks:
      return f[FlagBlock::kBookmarks] == 1;
    case Section::kWatermark:
      return f[FlagBlock::kWatermark] == 1;
    case Section::kPageMark:
      return f[FlagBlock::kPageMark] == 1;
    case Section::kAttachedFiles:
      return f[FlagBlock::kAttachedFiles] == 1;
    case Section::kRangeMarking:
      return f[FlagBlock::kRangeMarking] == 1;
    case Section::kPageDpi:
      return f[FlagBlock::kPageDpi] == 1;
    case Section::kHiddenText:
      return ext && e[ExtensionBlock::kHiddenText] == 1;
    case Section::kRecordTable:
      return ext && e[ExtensionBlock::kRecordTable] == 1;
    case Section::kObjectRanges:
      return true;
    case Section::kOwnerBlock:
      return ext && e[ExtensionBlock::kOwnerBlock] == 1;
    case Section::kTextFields:
      return ext && e[ExtensionBlock::kTextFields] == 1;
    case Section::kQtiData:
      return ext && e[ExtensionBlock::kQtiData] == 1;
    case Section::kMetaItems:
      return ext && e[ExtensionBlock::kMetaItems] == 1;
    case Section::kAdminPassword:
      return ext && e[ExtensionBlock::kAdminPassword] == 1;
    case Section::kBanners:
      // A count, not a switch: any value from 1 to 255 means the section is there.
      return ext && e[ExtensionBlock::kBannerCount] != 0;
    case Section::kSourceName:
      return ext && e[ExtensionBlock::kSourceName] == 1;
    case Section::kCount:
      break;
  }
  return false;
}

// ---- Fixed text fields and bookmark text ------------------------------------

std::string FieldText(std::span<const uint8_t> field) {
  // Without a zero the whole field is the text, so the result can be as long as the field.
  auto end = std::find(field.begin(), field.end(), uint8_t{0});
  return std::string(field.begin(), end);
}

void SetFieldText(std::span<uint8_t> field, std::string_view text) {
  // Clearing the whole field first leaves no remains of an older text behind a shorter one.
  std::fill(field.begin(), field.end(), 0);
  // A text as long as the field leaves no ending zero. A caller that needs one passes a span one
  // byte shorter, as Write_MetaItems does.
  const size_t n = std::min(field.size(), text.size());
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n) std::memcpy(field.data(), text.data(), n);
}

std::vector<std::vector<BookmarkEntry>> ParseBookmarkText(std::string_view text, uint32_t pages) {
  // One list per page, empty ones included, so index 0 stands for page 1.
  std::vector<std::vector<BookmarkEntry>> out(pages);
  while (!text.empty()) {
    size_t eol = text.find("\r\n");
    // With no line end left, substr takes all the rest, so a last line without "\r\n" still
    // counts, and the next statement ends the loop.
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 2);

    const size_t first = line.find('|');
    // Splitting at the first and the last bar lets the title contain bars: "2|A|B|7" is level 2,
    // title "A|B" and page 7, stored in out[6].
    const size_t last = line.rfind('|');
    if (first == std::string_view::npos || first == last) continue;  // fewer than three fields
    std::string_view level = line.substr(0, first);
    std::string_view title = line.substr(first + 1, last - first - 1);
    std::string_view page = line.substr(last + 1);
    // This limit on length is what keeps LineNumber from overflowing; it must hold before either
    // number is parsed.
    if (level.size() > kBookmarkNumberMax || page.size() > kBookmarkNumberMax) continue;
    const int32_t number = LineNumber(page);
    // Testing for less than 1 first makes the cast to unsigned exact and number - 1 a valid index.
    if (number < 1 || static_cast<uint32_t>(number) > pages) continue;
    out[number - 1].push_back({LineNumber(level), std::string(title.substr(0, kBookmarkTitleMax))});
  }
  return out;
}

std::string FormatBookmarkText(const std::vector<std::vector<BookmarkEntry>>& pages) {
  std::string text;
  // Entries come out grouped by page, in their order within it; the order of lines across pages in
  // an earlier text is not kept. Level 2, title "Intro" at index 6 becomes "2|Intro|7" and a line
  // end.
  for (size_t p = 0; p < pages.size(); ++p)
    for (const auto& e : pages[p]) {
      text += std::to_string(e.level);
      text += '|';
      text.append(e.title, 0, kBookmarkTitleMax);
      text += '|';
      text += std::to_string(p + 1);
      text += "\r\n";
    }
  return text;
}

// ---- Reading ----------------------------------------------------------------

SectionReadResult ReadFlagSections(ByteReader& in, uint32_t pages, DocumentSections& out,
                                   SectionSet keep) {
  // This part starts afresh: `out` is cleared, so it has to run before the two parts below.
  SectionReader r(in, out, keep);
  r.FlagSections(pages);
  return r.result();
}

SectionReadResult ReadObjectRanges(ByteReader& in, int version, DocumentSections& out,
                                   SectionSet keep) {
  // Takes the number of ranges from the pages in `out`, as ReadFlagSections left them.
  SectionReader r(in, out, keep);
  r.Ranges(version);
  return r.result();
}

// Needs the flag and extension blocks in `out`, and the input standing right behind the object
// ranges.
SectionReadResult ReadExtensionSections(ByteReader& in, DocumentSections& out, SectionSet keep) {
  SectionReader r(in, out, keep);
  r.ExtensionSections();
  return r.result();
}

SectionReadResult ReadSections(ByteReader& in, uint32_t pages, int version, DocumentSections& out,
                               SectionSet keep) {
  SectionReader r(in, out, keep);
  // The chain is used for its short circuit: a part runs only when the one before it succeeded.
  // The outcome is taken from the result, not from the expression.
  r.FlagSections(pages) && r.Ranges(version) && r.ExtensionSections();
  return r.result();
}

// ---- Writers ----------------------------------------------------------------

bool WriteFlagBlock(ByteWriter& out, const FlagBlock& flags) {
  // Works on a copy, so the caller's flags keep their value while the stored hyperlink byte
  // becomes 1.
  FlagBlock f = flags;
  if (f[FlagBlock::kHyperLinks] != 0) f[FlagBlock::kHyperLinks] = 1;
  out.bytes(f.bytes.data(), f.bytes.size());
  return true;
}

bool Write_PictureDpiBytes(ByteWriter& out, const DocumentSections& s) {
  if (!s.Has(Section::kPictureDpi)) return true;
  for (const auto& page : s.pages) out.u8(page.picture_dpi);
  return true;
}

bool Write_HyperLinks(ByteWriter& out, const DocumentSections& s) {
  if (!s.Has(Section::kHyperLinks)) return true;
  uint64_t total = 0;
  // The total stands in front of the entries, so the links of all pages are counted before the
  // first is written.
  for (const auto& page : s.pages) total += page.links.size();
  if (!Fits32(total) || !PagesFit(s)) return false;
  out.u32(static_cast<uint32_t>(total));
  for (size_t p = 0; p < s.pages.size(); ++p)
    for (const auto& link : s.pages[p].links) {
      // The page index is stored from 0, unlike the page numbers of the bookmark text, which start
      // at 1.
      out.u16(static_cast<uint16_t>(p));
      WriteRect(out, link.rect);
      out.u16(link.target).bytes(link.text.data(), link.text.size());
    }
  return true;
}

bool Write_PageAreas(ByteWriter& out, const DocumentSections& s) {
  if (!s.Has(Section::kAreaLists)) return true;
  uint64_t total = 0;
  for (const auto& page : s.pages) total += page.areas.size();
  // The number of lists is a 16-bit field here, where hyperlinks and marks have 32 bits. More than
  // 65535 lists are refused.
  if (!Fits16(total) || !PagesFit(s)) return false;
  // The section is built apart because it is stored as one packed block; a refusal before
  // PackBlock adds nothing to `out`.
  ByteWriter raw;
  raw.u16(static_cast<uint16_t>(total));
  for (size_t p = 0; p < s.pages.size(); ++p)
    for (const auto& list : s.pages[p].areas) {
      if (!Fits16(list.rects.size())) return false;
      raw.u16(static_cast<uint16_t>(p)).u16(static_cast<uint16_t>(list.rects.size()));
      for (const auto& rect : list.rects) WriteRect(raw, rect);
    }
  return PackBlock(out, raw.buffer());
}

bool Write_BookMarkLines(ByteWriter& out, const DocumentSections& s) {
  if (!s.Has(Section::kBookmarks)) return true;
  if (!Fits32(s.bookmark_text.size())) return false;
  out.u32(static_cast<uint32_t>(s.bookmark_text.size())).text(s.bookmark_text);
  return true;
}

bool Write_WaterMarkBlock(ByteWriter& out, const DocumentSections& s) {
  if (!s.Has(Section::kWatermark)) return true;
  const WatermarkBlock& w = s.watermark;
  // The reader demands the same equality, so a block with mismatched pixels is refused here and
  // not found out on loading.
  if (uint64_t{w.width} * w.height != w.pixels.size()) return false;
  ByteWriter raw;
  raw.u32(w.value).u32(w.kind).u32(w.width).u32(w.height).bytes(w.pixels);
  return PackBlock(out, raw.buffer());
}

bool Write_PageMarkBlock(ByteWriter& out, const DocumentSections& s) {
  if (!s.Has(Section::kPageMark)) return true;
  const PageMarkBlock& m = s.page_mark;
  if (uint64_t{m.width} * m.height != m.pixels.size() || !Fits32(m.page_bytes.size())) return false;
  ByteWriter raw;
  raw.u32(m.width).u32(m.height).bytes(m.pixels);
  raw.u32(static_cast<uint32_t>(m.page_bytes.size())).bytes(m.page_bytes);
  return PackBlock(out, raw.buffer());
}

bool Write_AttachedFiles(ByteWriter& out, const DocumentSections& s) {
  if (!s.Has(Section::kAttachedFiles)) return true;
  if (!Fits32(s.files.size())) return false;
  out.u32(static_cast<uint32_t>(s.files.size()));
  for (const auto& file : s.files) {
    out.u32(file.word0).u32(file.value);
    // Name and content are joined and packed as one block, the name field at its full size so that
    // the reader can split them again.
    std::vector<uint8_t> raw(file.name.begin(), file.name.end());
    raw.insert(raw.end(), file.bytes.begin(), file.bytes.end());
    if (!PackBlock(out, raw)) return false;
  }
  return true;
}

bool Write_RangeBlackMarking(ByteWriter& out, const DocumentSections& s) {
  if (!s.Has(Section::kRangeMarking)) return true;
  uint64_t total = 0;
  for (const auto& page : s.pages) total += page.black_marks.size();
  if (!Fits32(total) || !PagesFit(s)) return false;
  // The password word follows the count even when there are no marks.
  out.u32(static_cast<uint32_t>(total)).u32(s.range_password);
  for (size_t p = 0; p < s.pages.size(); ++p)
    for (const auto& box : s.pages[p].black_marks) {
      out.u16(static_cast<uint16_t>(p));
      WriteRect(out, box);
    }
  return true;
}

bool Write_PageDpiWords(ByteWriter& out, const DocumentSections& s) {
  if (!s.Has(Section::kPageDpi)) return true;
  for (const auto& page : s.pages) out.u16(page.dpi);
  return true;
}

bool Write_ExtensionBlock(ByteWriter& out, const DocumentSections& s) {
  // Without the flag even the block itself is left out, matching the early return in FlagSections.
  if (!ExtensionOn(s)) return true;
  out.bytes(s.extension.bytes.data(), s.extension.bytes.size());
  if (s.Has(Section::kHiddenText)) {
    for (const auto& page : s.pages) {
      if (!Fits16(page.hidden_text.size())) return false;
      // A page without hidden text still writes a count of 0; leaving it out would shift the
      // counts of all later pages.
      out.u16(static_cast<uint16_t>(page.hidden_text.size()));
      for (const auto& e : page.hidden_text) WriteHiddenEntry(out, e);
    }
  }
  if (s.Has(Section::kRecordTable)) {
    const RecordTable& t = s.record_table;
    if (uint64_t{t.record_size} * t.record_count != t.records.size()) return false;
    out.u32(t.record_size).u32(t.record_count).u32(t.value).bytes(t.records);
  }
  return true;
}

bool WriteObjectRanges(ByteWriter& out, const DocumentSections& s, int version) {
  const bool wide = HasWideObjectRanges(version);
  for (const auto& page : s.pages) {
    const ObjectRange& r = page.objects;
    if (wide) {
      out.i32(r.first).i32(r.last);
      continue;
    }
    // In the narrow form a number must lie from -1 to 32767. Object 40000 is refused, as the cast
    // would turn it into -25536.
    auto fits = [](int32_t v) { return v >= -1 && v <= std::numeric_limits<int16_t>::max(); };
    if (!fits(r.first) || !fits(r.last)) return false;
    out.i16(static_cast<int16_t>(r.first)).i16(static_cast<int16_t>(r.last));
  }
  return true;
}

bool Write_OwnerBlock(ByteWriter& out, const DocumentSections& s) {
  if (!s.Has(Section::kOwnerBlock)) return true;
  WriteComplemented(out, s.owner);
  return true;
}

bool Write_TextBlocks(ByteWriter& out, const DocumentSections& s) {
  if (!s.Has(Section::kTextFields)) return true;
  for (const auto& field : s.text_fields) WriteComplemented(out, field);
  return true;
}

bool Write_QtiData(ByteWriter& out, const DocumentSections& s) {
  if (!s.Has(Section::kQtiData)) return true;
  const QtiData& q = s.qti;
  // A single count is stored for both lists, so lists of different length cannot be written.
  if (q.first.size() != q.second.size() || !Fits32(q.first.size())) return false;
  ByteWriter raw;
  raw.u32(static_cast<uint32_t>(q.first.size()));
  for (const auto& f : q.first) {
    // The rectangle count is one byte, so 256 rectangles would be stored as 0.
    if (f.rects.size() > 0xFF) return false;
    raw.u8(f.type).u32(f.value);
    WriteRect(raw, f.rect);
    raw.u8(static_cast<uint8_t>(f.rects.size()));
    for (const auto& rect : f.rects) WriteRect(raw, rect);
  }
  for (const auto& sec : q.second) {
    raw.u16(sec.value).u32(sec.value2);
    WriteRect(raw, sec.rect);
  }
  return PackBlock(out, raw.buffer());
}

bool Write_MetaItems(ByteWriter& out, const DocumentSections& s) {
  if (!s.Has(Section::kMetaItems)) return true;
  if (!Fits32(s.meta_items.size())) return false;
  out.u32(static_cast<uint32_t>(s.meta_items.size()));
  for (const auto& item : s.meta_items) {
    if (!Fits32(item.data.size())) return false;
    std::array<uint8_t, kMetaNameSize> name{};
    // The last byte of the field is kept out of reach and stays zero, so a long name is cut and
    // still ends properly.
    SetFieldText(std::span(name).first(kMetaNameSize - 1), item.name);
    ByteWriter raw;
    raw.u32(static_cast<uint32_t>(item.data.size()))
        .bytes(name.data(), name.size())
        .bytes(item.data);
    if (!PackBlock(out, raw.buffer(), Packing::kAlways)) return false;
  }
  return true;
}

bool Write_AdminPasswordWord(ByteWriter& out, const DocumentSections& s) {
  if (!s.Has(Section::kAdminPassword)) return true;
  out.u32(s.admin_password);
  return true;
}

bool Write_BannerEntries(ByteWriter& out, const DocumentSections& s) {
  // Asks for the extension flag and not for the section, so banners held alongside a count of 0
  // reach the comparison below and are refused.
  if (!ExtensionOn(s)) return true;
  if (s.banners.size() != s.extension[ExtensionBlock::kBannerCount]) return false;
  for (const auto& banner : s.banners) {
    if (!Fits32(banner.image.size())) return false;
    WriteCutText(out, banner.text);
    WriteCutText(out, banner.link);
    out.u32(static_cast<uint32_t>(banner.image.size())).bytes(banner.image);
  }
  return true;
}

bool Write_SourceName(ByteWriter& out, const DocumentSections& s) {
  if (!s.Has(Section::kSourceName)) return true;
  out.bytes(s.source_name.data(), s.source_name.size());
  return true;
}

bool WriteFlagSections(ByteWriter& out, const DocumentSections& s) {
  // Page limits are tested before the first byte is written. From there the order must match
  // FlagSections call for call.
  return PagesFit(s) && WriteFlagBlock(out, s.flags) && Write_PictureDpiBytes(out, s) &&
         Write_HyperLinks(out, s) && Write_PageAreas(out, s) && Write_BookMarkLines(out, s) &&
         Write_WaterMarkBlock(out, s) && Write_PageMarkBlock(out, s) &&
         Write_AttachedFiles(out, s) && Write_RangeBlackMarking(out, s) &&
         Write_PageDpiWords(out, s) && Write_ExtensionBlock(out, s);
}

bool WriteExtensionSections(ByteWriter& out, const DocumentSections& s) {
  // The order must match ExtensionSections, with the password word between the metadata items and
  // the banners.
  return Write_OwnerBlock(out, s) && Write_TextBlocks(out, s) && Write_QtiData(out, s) &&
         Write_MetaItems(out, s) && Write_AdminPasswordWord(out, s) &&
         Write_BannerEntries(out, s) && Write_SourceName(out, s);
}

bool WriteSections(ByteWriter& out, const DocumentSections& s, int version) {
  // A failure stops the chain with the earlier sections already in `out`, so the caller must
  // discard that output.
  return WriteFlagSections(out, s) && WriteObjectRanges(out, s, version) &&
         WriteExtensionSections(out, s);
}

}  // namespace kvx
