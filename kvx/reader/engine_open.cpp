/*
 * Opens a paged document file and loads its pages on demand. Opening checks the page table and
 * header and fills an EngineDocument; loading a page then makes glyph and object records,
 * placements and text elements, while object data stays in the file until it is asked for. File
 * bytes pass through a bounded FileCursor, packed blocks are unpacked by ReadBlock, and a
 * ByteReader takes the fields apart. The entry points share g_live, the single live document, and
 * turn down other pointers. The helpers may throw, and the entry points that load turn this into
 * kEngineNoMemory.
 */
#include "kvx/reader/engine_open.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "kvx/format/container.h"
#include "kvx/format/page_blob.h"
#include "kvx/util/mem_file.h"

namespace kvx {

EngineDocument* CurrentEngineDocument = nullptr;

namespace {

constexpr size_t kTitleSize = 13;  // "[PAGE PART]" CR LF, not compared

// The one live engine document.
EngineDocument* g_live = nullptr;

void Report(const EngineDocument& d, int32_t value) {
  if (d.progress) d.progress(value);
}
// Just the value 1 cancels; a missing procedure or another answer lets the work go on.
bool Cancelled(const EngineDocument& d) {
  return d.cancel && d.cancel() == 1;
}

// The document was built with placement new in a pool block, so its destructor is called by hand
// before the block goes back. That destructor also closes the file.
void Destroy(EngineDocument* d) {
  if (g_live == d) g_live = nullptr;
  d->~EngineDocument();
  Mem_Free(EnginePool(), d);
}

// Ends every engine document and drops the engine's pool.
void ResetEngine(EngineDocument* d) {
  // `d` may be null or the live document itself, and the test keeps the latter from being
  // destroyed twice. Both destructors must run before the pool is dropped, because the documents
  // lie in it and their files would otherwise stay open.
  if (d && d != g_live) d->~EngineDocument();
  if (g_live) g_live->~EngineDocument();
  g_live = nullptr;
  Pool_Free_All(EnginePool());
}

// Swapping with an empty temporary gives the storage back, whereas clear() would keep a vector's
// capacity.
template <class V>
void Release(V& v) {
  V().swap(v);
}

// Sequential reads of the document file between two offsets; every read is
// checked against that end and the file's size.
class FileCursor {
 public:
  FileCursor(EngineDocument& d, uint64_t at, uint64_t end)
      : d_(d), pos_(at), end_(std::min<uint64_t>(end, d.file_size)) {}

  uint64_t pos() const { return pos_; }
  uint64_t left() const { return pos_ <= end_ ? end_ - pos_ : 0; }

  bool Read(void* dst, size_t n) {
    // The first failure sticks: later reads and skips fail too, so a caller may chain them and
    // test the outcome once. Comparing n with what is left avoids a sum that could overflow.
    if (!ok_ || n > left()) return Fail();
    if (n == 0) return true;
    // Each read seeks first, since several cursors share the one file handle and its position.
    if (File_Seek(d_.file, static_cast<long>(pos_), SEEK_SET) != 0 ||
        File_Read(dst, 1, n, d_.file) != n)
      return Fail();
    pos_ += n;
    return true;
  }
  bool U8(uint8_t& v) { return Read(&v, 1); }
  bool U32(uint32_t& v) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    v = platform::LoadU32(b);
    return true;
  }
  bool Skip(uint64_t n) {
    if (!ok_ || n > left()) return Fail();
    pos_ += n;
    return true;
  }

 private:
  bool Fail() {
    ok_ = false;
    return false;
  }
  EngineDocument& d_;
  uint64_t pos_;
  uint64_t end_;
  bool ok_ = true;
};

enum class Block { kOk, kEmpty, kBad };

bool NotPositive(uint32_t v) {
  return static_cast<int32_t>(v) < 1;
}

// A packed block in memory. A length that is not positive leaves the block
// without content (its stored bytes, when any, are stepped over).
Block ReadBlock(ByteReader& in, std::vector<uint8_t>& raw) {
  // The start is kept because UnpackBlock wants the two length words again. With r = 0 and s = 12
  // the twelve stored bytes are skipped and the block is empty; an s with its top bit set gives no
  // distance to skip, so the block is bad.
  const size_t start = in.pos();
  uint32_t r = 0, s = 0;
  if (!in.u32(r) || !in.u32(s) || static_cast<int32_t>(s) < 0) return Block::kBad;
  if (NotPositive(r) || NotPositive(s)) return in.skip(s) ? Block::kEmpty : Block::kBad;
  in.seek(start);
  return UnpackBlock(in, raw) ? Block::kOk : Block::kBad;
}

// The same from the document file.
Block ReadBlock(FileCursor& in, std::vector<uint8_t>& raw) {
  uint8_t head[8];
  if (!in.Read(head, sizeof head)) return Block::kBad;
  const uint32_t r = platform::LoadU32(head), s = platform::LoadU32(head + 4);
  if (static_cast<int32_t>(s) < 0) return Block::kBad;
  if (NotPositive(r) || NotPositive(s)) return in.Skip(s) ? Block::kEmpty : Block::kBad;
  // Tested before the buffer is made, so a damaged length cannot ask for more memory than the rest
  // of the range holds.
  if (s > in.left()) return Block::kBad;
  std::vector<uint8_t> stored(sizeof head + size_t{s});
  std::memcpy(stored.data(), head, sizeof head);
  if (!in.Read(stored.data() + sizeof head, s)) return Block::kBad;
  ByteReader block(stored);
  return UnpackBlock(block, raw) ? Block::kOk : Block::kBad;
}

// Reads one inclusive first/last pair per page. A pair that is not empty must be in order and end
// below `count`; the page loaders rely on this when they index the glyph and object tables without
// a further test.
bool ReadRanges(ByteReader& in, uint32_t pages, uint32_t count, EngineVector<EngineRange>& out) {
  out.assign(pages, EngineRange());
  for (EngineRange& r : out) {
    if (!in.u32(r.first) || !in.u32(r.last)) return false;
    if (!r.empty() && (r.first > r.last || r.last >= count)) return false;
  }
  return true;
}

// Takes what the engine keeps of the sections.
void KeepSections(const DocumentSections& s, EngineDocument& d) {
  const uint32_t n = d.page_count;
  const FlagBlock& f = s.flags;
  d.flags = f;
  d.source_kind = f[FlagBlock::kSourceKind];
  // Pages start with the document's resolution, and the per-page values replace it further down
  // when their flag is set. picture_dpis has no such default and is filled just when its flag is
  // 1.
  d.page_dpis.assign(n, static_cast<uint16_t>(d.dpi));
  if (f[FlagBlock::kPictureDpi] == 1) d.picture_dpis.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const PageSections& p = s.pages[i];
    const auto page = static_cast<uint16_t>(i);
    if (f[FlagBlock::kPictureDpi] == 1) d.picture_dpis[i] = p.picture_dpi;
    if (f[FlagBlock::kPageDpi] == 1) d.page_dpis[i] = p.dpi;
    // Links, like areas and black marks, go from per-page lists into one list for the document, so
    // each entry carries its page index.
    for (const HyperLink& l : p.links) d.links.push_back({page, l});
    for (const AreaList& a : p.areas) {
      EngineAreaList list;
      list.page = page;
      list.rects.assign(a.rects.begin(), a.rects.end());
      d.areas.push_back(std::move(list));
    }
    for (const Rect16& b : p.black_marks) d.black_marks.push_back({page, b});
  }
  d.bookmark_text.assign(s.bookmark_text.begin(), s.bookmark_text.end());
  if (f[FlagBlock::kWatermark] == 1) {
    d.has_watermark = true;
    d.watermark_value = s.watermark.value;
    d.watermark_kind = s.watermark.kind;
    d.watermark_width = s.watermark.width;
    d.watermark_height = s.watermark.height;
    d.watermark.assign(s.watermark.pixels.begin(), s.watermark.pixels.end());
  }
  if (f[FlagBlock::kPageMark] == 1) {
    d.has_page_mark = true;
    d.page_mark_width = s.page_mark.width;
    d.page_mark_height = s.page_mark.height;
    d.page_mark.assign(s.page_mark.pixels.begin(), s.page_mark.pixels.end());
    d.page_mark_bytes.assign(s.page_mark.page_bytes.begin(), s.page_mark.page_bytes.end());
  }
  d.range_password = s.range_password;
  if (f[FlagBlock::kExtension] == 1) {
    d.extension = s.extension;
    if (s.extension[ExtensionBlock::kHiddenText] == 1) {
      d.hidden_text.resize(n);
      for (uint32_t i = 0; i < n; ++i)
        for (const HiddenTextEntry& e : s.pages[i].hidden_text) d.hidden_text[i].push_back({0, e});
    }
    if (s.extension[ExtensionBlock::kRecordTable] == 1) {
      d.record_size = s.record_table.record_size;
      d.record_count = s.record_table.record_count;
      d.record_value = s.record_table.value;
      d.records.assign(s.record_table.records.begin(), s.record_table.records.end());
    }
  }
}

// What opening keeps of the sections; the rest is stepped over.
SectionSet EngineSections() {
  return SectionSet::All()
      .without(Section::kAttachedFiles)
      .without(Section::kQtiData)
      .without(Section::kMetaItems)
      .without(Section::kBanners);
}

// Reads the head from the version line on. 1 read; otherwise the open's
// result (-1 damaged or no memory, -2 cancelled, -4 refused); `report` tells
// whether the failure is reported to the progress procedure.
int ReadHead(EngineDocument& d, std::span<const uint8_t> header, int32_t password_given,
             bool& report) {
  report = true;
  ByteReader in(header);
  uint8_t line[kVersionLineSize];
  if (!in.bytes(line, sizeof line)) return kEngineNoMemory;
  d.version = VersionFromLine(line);
  if (!IsDeviceVersion(d.version)) return kEngineRefused;
  if (!in.bytes(d.bit_widths.data(), d.bit_widths.size())) return kEngineNoMemory;
  // Even versions use 180 dots per inch and odd ones 300.
  d.dpi = d.version % 2 == 0 ? 180 : 300;
  Report(d, 60);

  uint16_t count = 0;
  if (!in.skip(kTitleSize) || !in.u16(count) || !in.u16(d.picture_dpi) || !in.u32(d.open_password))
    return kEngineNoMemory;
  // Every per-page table follows the table's count; a head that disagrees
  // with it is not a document of this format.
  if (count != d.page_count) return kEngineNoMemory;
  // Ten pages need 40 bytes here. Checking the whole table at once bounds the resize and lets the
  // loop ignore the results of its reads.
  if (!in.has(size_t{count} * 4)) return kEngineNoMemory;
  d.page_sizes.resize(count);
  for (PageSize& s : d.page_sizes) {
    in.u16(s.width);
    in.u16(s.height);
  }
  if (Cancelled(d)) return kEngineCancelled;

  DocumentSections sections;
  if (!ReadFlagSections(in, count, sections, EngineSections()).ok()) return kEngineNoMemory;
  KeepSections(sections, d);
  if (Cancelled(d)) return kEngineCancelled;

  std::vector<uint8_t> raw;
  uint32_t glyphs = 0;
  // With a count of zero no block follows and glyph_ranges stays empty, so code that indexes the
  // ranges must test the glyph count first. The object tables below work the same way.
  if (!in.u32(glyphs)) return kEngineNoMemory;
  if (glyphs > 0) {
    // Every glyph is stored in some page.
    if (glyphs > d.file_size || ReadBlock(in, raw) != Block::kOk) return kEngineNoMemory;
    ByteReader t(raw);
    uint16_t colours = 0;
    if (!ReadRanges(t, count, glyphs, d.glyph_ranges) || !t.u16(colours) ||
        !t.has(size_t{colours} * 3))
      return kEngineNoMemory;
    d.palette.resize(colours);
    for (Colour3& c : d.palette) t.bytes(c.data(), c.size());
    d.glyphs.resize(glyphs);
  }
  uint32_t objects = 0;
  if (!in.u32(objects)) return kEngineNoMemory;
  if (objects > 0) {
    // Every object is defined in some page by at least a type byte and a
    // 32-bit word.
    uint64_t page_data = 0;
    // This bounds the table before it is allocated: pages with 1000 bytes in all can define at
    // most 200 objects of five bytes.
    for (const EnginePageEntry& e : d.pages) page_data += e.length;
    if (objects > page_data / 5 || ReadBlock(in, raw) != Block::kOk) return kEngineNoMemory;
    ByteReader t(raw);
    if (!ReadRanges(t, count, objects, d.object_ranges) || !t.has(uint64_t{objects} * 4))
      return kEngineNoMemory;
    d.object_sizes.resize(objects);
    for (PageSize& s : d.object_sizes) {
      t.u16(s.width);
      t.u16(s.height);
    }
    d.objects.resize(objects);
  }

  // The result is examined last, so a refusal for a missing password takes precedence over damage
  // found in these sections.
  const SectionReadResult ext = ReadExtensionSections(in, sections, EngineSections());
  if (sections.flags[FlagBlock::kExtension] == 1) {
    // A third text field asks for a password.
    if (sections.extension[ExtensionBlock::kTextFields] == 1 && sections.text_fields[2][0] != 0 &&
        password_given == 0) {
      report = false;
      return kEngineRefused;
    }
    d.owner = sections.owner;
    d.text_fields = sections.text_fields;
    d.admin_password = sections.admin_password;
    d.source_name = sections.source_name;
  }
  return ext.ok() ? 1 : kEngineNoMemory;
}

// Reads the page table and the header; see ReadHead for the results.
int ReadDocument(EngineDocument& d, int32_t password_given, bool& report) {
  // The file starts with a word whose low 16 bits are the page count n, followed by n + 1 offsets,
  // the last of which ends the last page. For n = 3 the offsets fill bytes 4 to 19 and the header
  // starts at 4 * 3 + 8 = 20.
  report = true;
  FileCursor table(d, 0, d.file_size);
  uint32_t word = 0;
  if (!table.U32(word)) return kEngineNoMemory;
  const uint32_t n = word & 0xFFFF;
  if (n == 0) return kEngineNoMemory;
  d.page_count = static_cast<uint16_t>(n);
  std::vector<uint8_t> offsets(4 * (size_t{n} + 1));
  if (!table.Read(offsets.data(), offsets.size())) return kEngineNoMemory;
  const uint64_t header_at = 4ull * n + 8;
  d.pages.resize(n);
  uint32_t last = 0;
  for (uint32_t i = 0; i <= n; ++i) {
    const uint32_t at = platform::LoadU32(&offsets[4 * size_t{i}]);
    // Offsets may repeat but not fall, and the first may not lie inside the table. Offsets 500,
    // 900, 900 and 1500 give pages of 400, 0 and 600 bytes. The subtraction for the header size
    // below depends on this check.
    if (at < (i == 0 ? header_at : last) || at > d.file_size) return kEngineNoMemory;
    if (i > 0) d.pages[i - 1] = {last, at - last};
    last = at;
  }

  // The header lies between the table and the first page.
  const uint64_t header_size = d.pages[0].offset - header_at;
  if (header_size < 1) return kEngineNoMemory;
  EngineVector<uint8_t> header(header_size);
  FileCursor head(d, header_at, d.pages[0].offset);
  if (!head.Read(header.data(), header.size())) return kEngineNoMemory;
  d.current_page = kEngineNoPage;
  Report(d, 20);
  if (Cancelled(d)) return kEngineCancelled;
  return ReadHead(d, header, password_given, report);
}

// Drops the data but keeps the record with its size and file position, so LoadObjectData can fetch
// it again. The type is overwritten here and comes back from the file on the next load.
void FreeData(EngineImageObject& o) {
  Release(o.regions);
  Release(o.colours);
  Release(o.data);
  Release(o.rows);
  o.type = kObjectReleased;
  o.loaded = false;
}

// One glyph entry; makes a record when asked and the slot has none.
bool ReadGlyphEntry(ByteReader& in, EnginePtr<EngineGlyph>& slot, bool make) {
  // The fields are read even when no record is wanted, because entries vary in length and the
  // reader must end up at the next one.
  uint16_t w = 0, h = 0, code = 0, len = 0;
  std::span<const uint8_t> runs;
  if (!in.u16(w) || !in.u16(h) || !in.u16(code) || !in.u16(len) || !in.take(len, runs))
    return false;
  if (!make || slot) return true;
  void* block = Mem_Calloc(EnginePool(), 1, sizeof(EngineGlyph));
  if (!block) throw std::bad_alloc();
  slot.reset(new (block) EngineGlyph());
  slot->width = w;
  slot->height = h;
  slot->code = code;
  slot->runs.assign(runs.begin(), runs.end());
  return true;
}

// Walks a page's own object entries from the cursor, keeping each type
// byte's offset; makes the records `needed` asks for (all when null).
bool WalkObjects(EngineDocument& d, FileCursor& in, uint32_t page_end, const EngineRange& r,
                 const std::vector<uint8_t>* needed) {
  for (uint64_t i = r.first; i <= r.last; ++i) {
    const uint64_t at = in.pos();
    uint8_t type = 0;
    if (!in.U8(type)) return false;
    EnginePtr<EngineImageObject>& slot = d.objects[i];
    // An existing record is left as it is, together with any data loaded into it.
    if (!slot && (!needed || (*needed)[i])) {
      void* block = Mem_Calloc(EnginePool(), 1, sizeof(EngineImageObject));
      if (!block) throw std::bad_alloc();
      slot.reset(new (block) EngineImageObject());
      slot->type = type;
      slot->width = d.object_sizes[i].width;
      slot->height = d.object_sizes[i].height;
      slot->file_offset = static_cast<uint32_t>(at);
      slot->file_end = page_end;
    }
    uint32_t size = 0, stored = 0;
    // Both layouts must leave the cursor on the next type byte. With 100 bytes of data, a picture
    // in a JPEG version takes 1 + 4 + 100 = 105 bytes, and other entries take 1 + 8 + 100 = 109.
    if (type == kObjectPicture && IsJpegDeviceVersion(d.version)) {
      if (!in.U32(size) || !in.Skip(size)) return false;
    } else if (!in.U32(size) || !in.U32(stored) || !in.Skip(stored)) {
      return false;
    }
  }
  return true;
}

bool AnyFlagged(const std::vector<uint8_t>& flags, const EngineRange& r) {
  if (r.empty()) return false;
  for (uint64_t i = r.first; i <= r.last; ++i)
    if (flags[i]) return true;
  return false;
}

// The cursor ends with the page, so a wrong length inside it cannot lead into the next page.
FileCursor PageCursor(EngineDocument& d, uint32_t page) {
  const EnginePageEntry& e = d.pages[page];
  return FileCursor(d, e.offset, uint64_t{e.offset} + e.length);
}

// Fetches glyphs that this page uses but earlier pages define. A page is unpacked just when its
// range holds a flagged glyph.
int LoadEarlierGlyphs(EngineDocument& d, uint32_t page, const std::vector<uint8_t>& used) {
  if (d.glyph_count() == 0) return 1;
  std::vector<uint8_t> raw;
  for (uint32_t q = 0; q < page; ++q) {
    const EngineRange r = d.glyph_ranges[q];
    if (!AnyFlagged(used, r)) continue;
    FileCursor in = PageCursor(d, q);
    const Block b = ReadBlock(in, raw);
    if (b == Block::kBad) return 0;
    if (b == Block::kEmpty) continue;
    ByteReader entries(raw);
    for (uint64_t g = r.first; g <= r.last; ++g) {
      if (!ReadGlyphEntry(entries, d.glyphs[g], used[g] != 0)) return 0;
      // An unflagged glyph of an unpacked page loses its record here, even if it had one before
      // the call.
      if (!used[g]) d.glyphs[g].reset();
    }
  }
  return 1;
}

int LoadEarlierObjects(EngineDocument& d, uint32_t page, const std::vector<uint8_t>& needed) {
  if (d.object_count() == 0) return 1;
  std::vector<uint8_t> raw;
  for (uint32_t q = 0; q < page; ++q) {
    const EngineRange r = d.object_ranges[q];
    if (!AnyFlagged(needed, r)) continue;
    FileCursor in = PageCursor(d, q);
    // The glyph block comes before the object entries and has no use here, but reading it moves
    // the cursor to the first object.
    if (d.glyph_count() > 0 && !d.glyph_ranges[q].empty() && ReadBlock(in, raw) == Block::kBad)
      return 0;
    const EnginePageEntry& e = d.pages[q];
    if (!WalkObjects(d, in, e.offset + e.length, r, &needed)) return 0;
  }
  return 1;
}

// Reads a page in its stored order: glyph block if it defines glyphs, object entries if it defines
// objects, then the block of placements and elements. Each part starts where the one before ended,
// so none can be left out. Glyphs from earlier pages come last, once the elements show which ones
// are used.
int LoadPage(EngineDocument& d, uint32_t p) {
  if (Cancelled(d)) return kEngineCancelled;
  if (!d.file || p >= d.page_count) return 0;
  d.current_page = static_cast<uint16_t>(p);
  const uint32_t glyphs = d.glyph_count(), objects = d.object_count();
  const bool last_page = p + 1 == d.page_count;
  FileCursor in = PageCursor(d, p);
  const EnginePageEntry& entry = d.pages[p];
  std::vector<uint8_t> raw;

  // The glyphs this page defines.
  if (glyphs > 0 && !d.glyph_ranges[p].empty()) {
    const EngineRange r = d.glyph_ranges[p];
    const Block b = ReadBlock(in, raw);
    if (b == Block::kBad) return 0;
    // If the page defines glyphs 40 to 59 of 100, records 60 to 99 are dropped, as they belong to
    // later pages. Objects beyond its own range lose just their data below.
    if (!last_page)
      for (uint64_t g = uint64_t{r.last} + 1; g < glyphs; ++g) d.glyphs[g].reset();
    if (b == Block::kOk) {
      ByteReader entries(raw);
      for (uint64_t g = r.first; g <= r.last; ++g)
        if (!ReadGlyphEntry(entries, d.glyphs[g], true)) return 0;
    }
  }

  // The objects it defines: records only, their data stays in the file.
  const EngineRange own = objects > 0 ? d.object_ranges[p] : EngineRange();
  if (!own.empty()) {
    if (!last_page)
      for (uint64_t i = uint64_t{own.last} + 1; i < objects; ++i)
        if (d.objects[i]) FreeData(*d.objects[i]);
    if (!WalkObjects(d, in, entry.offset + entry.length, own, nullptr)) return 0;
  }

  // Placements and elements.
  const Block b = ReadBlock(in, raw);
  if (b == Block::kBad) return 0;
  if (b == Block::kEmpty) return 1;
  ByteReader content(raw);
  uint16_t count = 0;
  // A placement takes eight bytes, a 32-bit object index and two 16-bit coordinates, so the loop
  // needs no checks of its own.
  if (!content.u16(count) || !content.has(size_t{count} * 8)) return 0;
  std::vector<uint8_t> needed(objects, 0);
  bool any_needed = false;
  d.placements.resize(count);
  for (EnginePlacement& pl : d.placements) {
    content.u32(pl.object);
    content.u16(pl.x);
    content.u16(pl.y);
    // An index beyond the table is never drawn.
    if (pl.object < objects && !own.contains(pl.object) && !d.objects[pl.object]) {
      needed[pl.object] = 1;
      any_needed = true;
    }
  }

  std::vector<uint8_t> used(glyphs, 0);
  uint16_t elements = 0;
  if (!content.u16(elements)) return 0;
  if (elements > 0) {
    if (Cancelled(d)) return kEngineCancelled;
    uint32_t length = 0;
    std::span<const uint8_t> stream;
    std::vector<TextElement> decoded;
    if (!content.u32(length) || !content.take(length, stream) ||
        !DecodeTextElements(stream, elements, d.bit_widths, decoded))
      return 0;
    // Elements are appended, so the previous page must be freed before this one is loaded, as
    // Engine_SelectPage does.
    d.elements.reserve(elements);
    for (const TextElement& e : decoded) {
      if (Cancelled(d)) return kEngineCancelled;
      d.elements.push_back(e);
      if (e.glyph < glyphs) used[e.glyph] = 1;
    }
  }

  const int earlier = LoadEarlierGlyphs(d, p, used);
  if (earlier != 1) return earlier;
  if (objects > 0 && count > 0 && any_needed) LoadEarlierObjects(d, p, needed);
  return 1;
}

// Glyph records go completely, while object records stay without their data. A later page that
// places such an object therefore does not have to walk its defining page again.
int FreePage(EngineDocument& d) {
  Release(d.placements);
  Release(d.elements);
  for (auto& o : d.objects)
    if (o) FreeData(*o);
  for (auto& g : d.glyphs) g.reset();
  return 1;
}

// Loads the data of an object whose record exists, starting from its type byte. `kind` must agree
// with that type: asking for pictures on a mask, or the reverse, gives 0. A result of 1 can also
// mean an empty block, so `loaded` tells whether there is data.
int LoadObjectData(EngineDocument& d, uint32_t i, int kind) {
  if (i >= d.object_count() || !d.objects[i] || !d.file) return 0;
  EngineImageObject& o = *d.objects[i];
  FileCursor in(d, o.file_offset, o.file_end);
  if (!in.U8(o.type)) return 0;
  const bool picture = o.type == kObjectPicture;
  if ((kind == kLoadPictures) != picture) return 0;
  if (o.loaded) return 1;

  if (picture && IsJpegDeviceVersion(d.version)) {
    uint32_t size = 0;
    if (!in.U32(size) || size > in.left()) return 0;
    o.data.resize(size);
    if (!in.Read(o.data.data(), size)) {
      FreeData(o);
      o.type = kObjectPicture;
      return 0;
    }
    o.loaded = true;
    return 1;
  }

  std::vector<uint8_t> raw;
  const Block b = ReadBlock(in, raw);
  if (b == Block::kBad) return 0;
  if (b == Block::kEmpty) return 1;  // no data: not drawn
  if (picture) {
    o.data.assign(raw.begin(), raw.end());
    o.loaded = true;
    return 1;
  }

  ByteReader t(raw);
  // A type that stores no colour count has two colours and no regions.
  uint16_t regions = 0, colours = 2;
  if (o.type == kObjectRegions && !(t.u16(regions) && t.u16(colours))) return 0;
  if (o.type == kObjectPalette && !t.u16(colours)) return 0;
  // A region is five 16-bit fields and a colour three bytes, so 2 regions and 4 colours need 32
  // bytes. The loops below rely on this single check.
  if (!t.has(size_t{regions} * 10 + size_t{colours} * 3)) return 0;
  o.regions.resize(regions);
  for (ObjectRegion& r : o.regions) {
    t.u16(r.colour);
    t.u16(r.x1);
    t.u16(r.y1);
    t.u16(r.x2);
    t.u16(r.y2);
  }
  o.colours.resize(colours);
  for (Colour3& c : o.colours) t.bytes(c.data(), c.size());
  uint32_t size = 0;
  std::span<const uint8_t> mask;
  // The drawing walks height rows of the mask.
  if (!t.u32(size) || !t.take(size, mask) || size < MaskBytes(o.width, o.height)) {
    // Regions and colours are already filled at this point, so they are released too; the type is
    // kept aside because FreeData overwrites it.
    const uint8_t type = o.type;
    FreeData(o);
    o.type = type;
    return 0;
  }
  o.data.assign(mask.begin(), mask.end());
  o.loaded = true;
  return 1;
}

// C++ division rounds toward zero, so a negative quotient with a remainder is lowered by one: -7 /
// 2 gives -4 here. `b` must not be zero.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

EngineDocument::~EngineDocument() {
  if (file) File_Close(file);
}

// Compares the pointer before anything else and reads no member through it, so entry points can
// call this with a document that has already ended.
bool EngineIsLive(const EngineDocument* d) {
  return d && d == g_live && Mem_Block_Size(EnginePool(), d) != 0;
}

// Returns the page count, which is at least 1, or one of the failure codes. `*out` is read when an
// open fails, so it must hold null or an earlier document on entry.
int Engine_OpenDocument(EngineDocument** out, const char* path, EngineProgressProc progress,
                        EngineCancelProc cancel, int32_t /*reserved*/, int32_t password_given) {
  if (!out) return kEngineNotOpened;
  void* block = Mem_Calloc(EnginePool(), 1, sizeof(EngineDocument));
  if (!block) return kEngineNoMemory;
  EngineDocument* d = new (block) EngineDocument();
  d->progress = progress;
  d->cancel = cancel;

  // A failed open ends only its own document: one open before stays, and
  // so does the caller's pointer to it.
  auto fail = [&](int result, bool report) {
    if (report) Report(*d, result);
    // With another document live, just the new one may go, since dropping the pool would take the
    // live one along.
    if (g_live && g_live != d) {
      Destroy(d);
    } else {
      ResetEngine(d);
    }
    if (*out != g_live) *out = nullptr;
    return result;
  };

  Report(*d, 0);
  if (Cancelled(*d)) return fail(kEngineCancelled, true);
  d->file = path ? File_Open(path, "rb") : nullptr;
  if (!d->file) {
    Report(*d, kEngineNotOpened);
    Destroy(d);
    return kEngineNotOpened;
  }
  int result = kEngineNoMemory;
  bool report = true;
  try {
    long size = -1;
    if (File_Seek(d->file, 0, SEEK_END) == 0) size = std::ftell(d->file);
    if (size < 0) return fail(kEngineNoMemory, true);
    d->file_size = static_cast<uint64_t>(size);
    result = ReadDocument(*d, password_given, report);
  } catch (...) {
    result = kEngineNoMemory;
    report = true;
  }
  if (result != 1) return fail(result, report);

  // One engine document per process: the one open before ends here.
  if (g_live) Destroy(g_live);
  g_live = d;
  *out = d;
  File_Seek(d->file, static_cast<long>(d->pages[0].offset), SEEK_SET);
  Report(*d, 100);
  d->renderable = d->open_password == 0;
  return d->page_count;
}

void EngineAbandon(EngineDocument* d) {
  if (EngineIsLive(d)) ResetEngine(d);
}

int Engine_CloseDocument(EngineDocument* d) {
  if (!EngineIsLive(d)) return 0;
  // Cleared before the reset, while the pointer still refers to an existing document.
  if (CurrentEngineDocument == d) CurrentEngineDocument = nullptr;
  ResetEngine(d);
  return 1;
}

// Makes a page current by freeing the old one and loading the new one. Choosing the current page
// again returns 1 and reads nothing.
int Engine_SelectPage(EngineDocument* d, int32_t page) {
  if (!EngineIsLive(d)) return 0;
  if (page < 0 || page >= d->page_count) return 0;
  if (page == d->current_page) return 1;
  Engine_FreePage(d);
  const int result = Engine_LoadPage(d, page);
  if (result > 0) return 1;
  // Nothing of a page that did not load stays, and no page is current.
  Engine_FreePage(d);
  // LoadPage sets current_page before it has succeeded. Without this line a second try at the same
  // page would match above and report success for an empty page.
  d->current_page = kEngineNoPage;
  return result;
}

int Engine_LoadPage(EngineDocument* d, int32_t page) {
  if (!EngineIsLive(d)) return 0;
  if (page < 0) return 0;
  try {
    return LoadPage(*d, static_cast<uint32_t>(page));
  } catch (...) {
    return kEngineNoMemory;
  }
}

int Engine_FreePage(EngineDocument* d) {
  if (!EngineIsLive(d)) return 0;
  return FreePage(*d);
}

int Engine_LoadObjectData(EngineDocument* d, int32_t object, int kind) {
  if (!EngineIsLive(d) || object < 0) return 0;
  try {
    return LoadObjectData(*d, static_cast<uint32_t>(object), kind);
  } catch (...) {
    return kEngineNoMemory;
  }
}

int Engine_FreeObjectData(EngineDocument* d, int32_t object) {
  if (!EngineIsLive(d) || object < 0 || static_cast<uint32_t>(object) >= d->object_count())
    return 0;
  if (d->objects[object]) FreeData(*d->objects[object]);
  return 1;
}

// The flags are indexed by object number, so the vector must cover the whole object table, not
// just the objects of one page.
int Engine_LoadEarlierObjects(EngineDocument* d, int32_t page, const std::vector<uint8_t>& needed) {
  if (!EngineIsLive(d) || page < 0 || page >= d->page_count || needed.size() < d->object_count())
    return 0;
  try {
    return LoadEarlierObjects(*d, static_cast<uint32_t>(page), needed);
  } catch (...) {
    return kEngineNoMemory;
  }
}

int Engine_LoadEarlierGlyphs(EngineDocument* d, int32_t page, const std::vector<uint8_t>& used) {
  if (!EngineIsLive(d) || page < 0 || page >= d->page_count || used.size() < d->glyph_count())
    return 0;
  try {
    return LoadEarlierGlyphs(*d, static_cast<uint32_t>(page), used);
  } catch (...) {
    return kEngineNoMemory;
  }
}

int Engine_GetPageSize(EngineDocument* d, int32_t page, int32_t zoom, int32_t* width,
                       int32_t* height) {
  if (!EngineIsLive(d) || !d->renderable || page < 0 || page >= d->page_count || !width || !height)
    return 0;
  // `zoom` is a percentage and fractions are rounded down: a width of 1001 at 50 gives 500. The
  // product is formed in 64 bits because a large zoom could overflow 32.
  const PageSize& s = d->page_sizes[page];
  *width = static_cast<int32_t>(FloorDiv(int64_t{s.width} * zoom, 100));
  *height = static_cast<int32_t>(FloorDiv(int64_t{s.height} * zoom, 100));
  return 1;
}

}  // namespace kvx
