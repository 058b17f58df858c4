#include "kvx/format/edit_pages.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kvx.h"
#include "kvx/util/mem_pool.h"
#include "platform/base/export_guard.h"

namespace kvx {
namespace {

constexpr int64_t kGone = -1;
constexpr Colour3 kBlack = {0, 0, 0};

// A hash of what SameObject compares, cheap whatever the size of the data:
// the sizes and a few spans of the data bytes. Equal records hash equal.
size_t ObjectHash(const ImageObject& o) {
  constexpr size_t kSpans = 8, kSpan = 8;
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(o.type);
  mix(uint64_t{o.width} << 16 | o.height);
  mix(o.data.size());
  mix(o.colours.size());
  mix(o.regions.size());
  const size_t n = o.data.size();
  for (size_t k = 0; k < kSpans && n > 0; ++k) {
    const size_t at = (n - 1) * k / (kSpans - 1);
    for (size_t i = at; i < at + kSpan && i < n; ++i) mix(o.data[i]);
  }
  return static_cast<size_t>(h);
}

// The object table a page operation builds: records taken over from the
// document's table (by number) or copied in from another document. Nothing
// changes in the document until Commit, which cannot fail once Prepare has
// returned.
class NewObjectTable {
 public:
  explicit NewObjectTable(std::vector<ImageObject>& old) : old_(old), map_(old.size(), kGone) {}

  // Takes over an old record without looking for an equal one.
  uint32_t Keep(uint32_t old_number) {
    if (map_[old_number] != kGone) return static_cast<uint32_t>(map_[old_number]);
    const uint32_t number = Add({false, old_number});
    map_[old_number] = number;
    return number;
  }
  // The number of a record equal to the old record, taken over when new.
  uint32_t FindOld(uint32_t old_number) {
    if (map_[old_number] != kGone) return static_cast<uint32_t>(map_[old_number]);
    const int64_t found = Find(old_[old_number]);
    if (found == kGone) return Keep(old_number);
    map_[old_number] = found;
    return static_cast<uint32_t>(found);
  }
  // The number of a record equal to `record`, a copy appended when new.
  uint32_t FindCopy(const ImageObject& record) {
    const int64_t found = Find(record);
    if (found != kGone) return static_cast<uint32_t>(found);
    copies_.push_back(record);
    return Add({true, static_cast<uint32_t>(copies_.size() - 1)});
  }

  void Prepare() { table_.reserve(entries_.size()); }
  void Commit() {
    for (const Entry& e : entries_)
      table_.push_back(std::move(e.copy ? copies_[e.index] : old_[e.index]));
    old_.swap(table_);
  }

 private:
  struct Entry {
    bool copy;
    uint32_t index;  // into copies_ or old_
  };

  const ImageObject& Record(const Entry& e) const {
    return e.copy ? copies_[e.index] : old_[e.index];
  }
  uint32_t Add(Entry e) {
    entries_.push_back(e);
    const auto number = static_cast<uint32_t>(entries_.size() - 1);
    by_hash_[ObjectHash(Record(e))].push_back(number);
    return number;
  }
  // The lowest number of an equal record, as a search in order finds it.
  int64_t Find(const ImageObject& record) const {
    auto it = by_hash_.find(ObjectHash(record));
    if (it == by_hash_.end()) return kGone;
    for (uint32_t i : it->second)
      if (SameObject(Record(entries_[i]), record)) return static_cast<int64_t>(i);
    return kGone;
  }

  std::vector<ImageObject>& old_;
  std::vector<int64_t> map_;  // old number to new, kGone until seen
  std::vector<Entry> entries_;
  std::unordered_map<size_t, std::vector<uint32_t>> by_hash_;  // entry numbers in order
  std::vector<ImageObject> copies_;
  std::vector<ImageObject> table_;
};

ObjectPlacement Renumbered(ObjectPlacement p, uint32_t number) {
  p.object = p.reference = number;
  p.x0 = p.x;
  p.y0 = p.y;
  return p;
}

// Every placement names a record of the document's table.
bool PlacementsFit(const EditDocument& doc) {
  for (const EditPage& page : doc.pages)
    for (const ObjectPlacement& p : page.placements)
      if (p.object >= doc.objects.size()) return false;
  return true;
}

bool PageFits(const EditPage& page, const EditDocument& doc) {
  for (const TextElement& e : page.elements)
    if (e.glyph >= doc.glyphs.size()) return false;
  for (const ObjectPlacement& p : page.placements)
    if (p.object >= doc.objects.size()) return false;
  return true;
}

bool HasRangeBoxes(const EditDocument& doc) {
  return std::any_of(doc.pages.begin(), doc.pages.end(),
                     [](const EditPage& p) { return !p.range_boxes.empty(); });
}

bool EmptyText(const HyperLink& link) {
  return link.text[0] == 0;
}

// A link to a page: empty text and a target other than "no page".
bool LinksToPage(const HyperLink& link) {
  return EmptyText(link) && link.target != kNoTargetPage;
}

// Points the internal links of every page (but `skip`) at the new number of
// their target page: `new_index` maps the old page numbers, kGone for a page
// that went. Links to pages that went or never were are dropped; links with
// a text keep their stored target.
void RemapLinks(EditDocument& doc, const std::vector<int64_t>& new_index, size_t skip) {
  for (size_t i = 0; i < doc.pages.size(); ++i) {
    if (i == skip) continue;
    auto& links = doc.pages[i].links;
    size_t kept = 0;
    for (size_t k = 0; k < links.size(); ++k) {
      HyperLink& link = links[k];
      if (LinksToPage(link)) {
        if (link.target >= new_index.size() || new_index[link.target] == kGone) continue;
        link.target = static_cast<uint16_t>(new_index[link.target]);
      }
      if (kept != k) links[kept] = std::move(link);
      ++kept;
    }
    links.erase(links.begin() + static_cast<std::ptrdiff_t>(kept), links.end());
  }
}

// Finds the source's glyphs and colours in the target's tables, appending
// those it lacks; each source entry is looked up once.
class TableMatcher {
 public:
  TableMatcher(EditDocument& target, const EditDocument& source)
      : target_(target),
        source_(source),
        glyph_map_(source.glyphs.size(), kGone),
        colour_map_(source.colours.size() + 1, kGone) {}

  uint32_t Glyph(uint32_t source_index) {
    int64_t& to = glyph_map_[source_index];
    if (to != kGone) return static_cast<uint32_t>(to);
    if (!keys_built_) {
      for (size_t i = 0; i < target_.glyphs.size(); ++i)
        keys_.emplace(GlyphIdentity(target_.glyphs[i]), static_cast<uint32_t>(i));
      keys_built_ = true;
    }
    const EditGlyph& glyph = source_.glyphs[source_index];
    auto [it, added] =
        keys_.emplace(GlyphIdentity(glyph), static_cast<uint32_t>(target_.glyphs.size()));
    if (added) {
      // A copy first: the source may be the target itself.
      EditGlyph copy = glyph;
      target_.glyphs.push_back(std::move(copy));
    }
    to = it->second;
    return it->second;
  }

  // An index outside the source's palette draws in black, and so does its copy.
  uint32_t Colour(uint32_t source_index) {
    const size_t slot = std::min<size_t>(source_index, source_.colours.size());
    int64_t& to = colour_map_[slot];
    if (to != kGone) return static_cast<uint32_t>(to);
    const Colour3 colour = slot < source_.colours.size() ? source_.colours[slot] : kBlack;
    auto& palette = target_.colours;
    auto it = std::find(palette.begin(), palette.end(), colour);
    to = it - palette.begin();
    if (it == palette.end()) palette.push_back(colour);
    return static_cast<uint32_t>(to);
  }

 private:
  EditDocument& target_;
  const EditDocument& source_;
  std::vector<int64_t> glyph_map_;
  std::vector<int64_t> colour_map_;  // the last slot: indices outside the palette
  std::unordered_map<std::string, uint32_t> keys_;
  bool keys_built_ = false;
};

}  // namespace

bool SameOwner(const EditDocument& a, const EditDocument& b) {
  if (!a.HasOwner() || !b.HasOwner()) return a.HasOwner() == b.HasOwner();
  return a.owner == b.owner;
}

bool SameObject(const ImageObject& a, const ImageObject& b) {
  return a == b;
}

void RebuildObjectRanges(EditDocument& doc) {
  int64_t highest = -1;
  for (EditPage& page : doc.pages) {
    page.objects = ObjectRange();
    if (page.placements.empty()) continue;
    uint32_t top = 0;
    for (const ObjectPlacement& p : page.placements) top = std::max(top, p.object);
    if (int64_t{top} <= highest) continue;
    page.objects = {static_cast<int32_t>(highest + 1), static_cast<int32_t>(top)};
    highest = top;
  }
}

bool CopyPage(EditDocument& t, const EditDocument& s, size_t page, PageCopy mode, size_t at) {
  const size_t n = t.pages.size();
  if (page >= s.pages.size() || n >= kMaxPages) return false;
  if (mode == PageCopy::kAppend) at = n;
  if (at >= n && mode == PageCopy::kInsert) return false;
  if (!SameOwner(t, s) || !PageFits(s.pages[page], s)) return false;
  if (mode == PageCopy::kInsert && !PlacementsFit(t)) return false;

  // Everything the source gives is read now: when the source is the target,
  // the page moves once the copy goes in.
  EditPage copy = s.pages[page];
  const bool had_links = !copy.links.empty();
  const uint8_t copy_paste = s.copy_paste;
  const uint8_t html_export = s.html_export;
  const bool takes_range_password =
      !copy.range_boxes.empty() && !HasRangeBoxes(t) && HasRangeBoxes(s);
  const uint32_t range_password = s.range_password;

  const size_t glyphs_before = t.glyphs.size();
  const size_t colours_before = t.colours.size();
  NewObjectTable table(t.objects);
  std::vector<std::vector<ObjectPlacement>> placements;  // the target's pages, renumbered
  std::vector<int64_t> new_index;
  try {
    TableMatcher match(t, s);
    for (TextElement& e : copy.elements) {
      e.glyph = match.Glyph(e.glyph);
      if (e.colour != kHiddenColour) e.colour = match.Colour(e.colour);
    }
    // A link to a page of the source means nothing in the target.
    std::erase_if(copy.links, LinksToPage);

    if (mode == PageCopy::kAppend) {
      for (uint32_t k = 0; k < t.objects.size(); ++k) table.Keep(k);
      for (ObjectPlacement& p : copy.placements)
        p = Renumbered(p, table.FindCopy(s.objects[p.object]));
    } else {
      placements.resize(n);
      // The pages before keep the records they define, in order.
      for (size_t i = 0; i < at; ++i) {
        const ObjectRange r = t.pages[i].objects;
        if (r.valid() && !r.empty())
          for (int64_t k = r.first; k <= r.last && k < int64_t(t.objects.size()); ++k)
            table.Keep(static_cast<uint32_t>(k));
        for (const ObjectPlacement& p : t.pages[i].placements) {
          const uint32_t number = table.FindOld(p.object);
          placements[i].push_back(number == p.object ? p : Renumbered(p, number));
        }
      }
      for (ObjectPlacement& p : copy.placements)
        p = Renumbered(p, table.FindCopy(s.objects[p.object]));
      for (size_t i = at; i < n; ++i)
        for (const ObjectPlacement& p : t.pages[i].placements)
          placements[i].push_back(Renumbered(p, table.FindOld(p.object)));
      new_index.resize(n);
      for (size_t i = 0; i < n; ++i) new_index[i] = static_cast<int64_t>(i < at ? i : i + 1);
    }
    table.Prepare();
    t.pages.reserve(n + 1);
  } catch (...) {
    t.glyphs.erase(t.glyphs.begin() + static_cast<std::ptrdiff_t>(glyphs_before), t.glyphs.end());
    t.colours.erase(t.colours.begin() + static_cast<std::ptrdiff_t>(colours_before),
                    t.colours.end());
    throw;
  }

  // From here on nothing can fail.
  table.Commit();
  for (size_t i = 0; i < placements.size(); ++i) t.pages[i].placements = std::move(placements[i]);
  if (t.copy_paste != copy_paste) t.copy_paste = 0;
  if (t.html_export != html_export) t.html_export = 0;
  if (had_links) t.has_hyperlinks = true;
  if (takes_range_password) t.range_password = range_password;
  if (!copy.hidden_text.empty()) {
    t.extension[ExtensionBlock::kHiddenText] = 1;
    t.has_extension = true;
  }
  if (mode == PageCopy::kInsert || copy.picture_dpi != t.loaded_picture_dpi)
    t.pages_carry_picture_dpi = true;
  t.pages.insert(t.pages.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
  if (mode == PageCopy::kInsert) RemapLinks(t, new_index, at);
  RebuildObjectRanges(t);
  return true;
}

bool MovePage(EditDocument& doc, size_t from, size_t to) {
  const size_t n = doc.pages.size();
  if (from >= n || to >= n || !PlacementsFit(doc)) return false;

  // The old page numbers in their new order.
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  order.erase(order.begin() + static_cast<std::ptrdiff_t>(from));
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), from);
  std::vector<int64_t> new_index(n);
  for (size_t i = 0; i < n; ++i) new_index[order[i]] = static_cast<int64_t>(i);

  NewObjectTable table(doc.objects);
  std::vector<std::vector<ObjectPlacement>> placements(n);
  for (size_t i = 0; i < n; ++i)
    for (const ObjectPlacement& p : doc.pages[order[i]].placements)
      placements[order[i]].push_back(Renumbered(p, table.FindOld(p.object)));
  table.Prepare();

  table.Commit();
  for (size_t i = 0; i < n; ++i) doc.pages[i].placements = std::move(placements[i]);
  auto first = doc.pages.begin();
  if (from < to)
    std::rotate(first + from, first + from + 1, first + to + 1);
  else if (to < from)
    std::rotate(first + to, first + from, first + from + 1);
  RemapLinks(doc, new_index, n);
  RebuildObjectRanges(doc);
  return true;
}

bool DeletePage(EditDocument& doc, size_t index) {
  const size_t n = doc.pages.size();
  // A document keeps at least one page: one of none can be neither saved
  // nor loaded.
  if (index >= n || n < 2 || !PlacementsFit(doc)) return false;

  std::vector<int64_t> new_index(n);
  for (size_t i = 0; i < n; ++i)
    new_index[i] = i < index ? int64_t(i) : i == index ? kGone : int64_t(i) - 1;

  NewObjectTable table(doc.objects);
  std::vector<std::vector<ObjectPlacement>> placements(n);
  for (size_t i = 0; i < n; ++i) {
    if (i == index) continue;
    for (const ObjectPlacement& p : doc.pages[i].placements)
      placements[i].push_back(Renumbered(p, table.FindOld(p.object)));
  }
  table.Prepare();

  table.Commit();
  for (size_t i = 0; i < n; ++i) doc.pages[i].placements = std::move(placements[i]);
  doc.pages.erase(doc.pages.begin() + static_cast<std::ptrdiff_t>(index));
  RemapLinks(doc, new_index, n);
  RebuildObjectRanges(doc);
  return true;
}

namespace {

bool CopyQtiRecords(const QtiRecordSet& set, QtiData& out) {
  if (set.count > 0 && (!set.first || !set.second)) return false;
  for (uint32_t i = 0; i < set.count; ++i)
    if (set.first[i].rect_count > 0 && !set.first[i].rects) return false;
  auto rect = [](const QtiRect& r) { return Rect16{r.x1, r.y1, r.x2, r.y2}; };
  out = QtiData();
  out.first.resize(set.count);
  out.second.resize(set.count);
  for (uint32_t i = 0; i < set.count; ++i) {
    const QtiFirstEntry& from = set.first[i];
    QtiFirstRecord& to = out.first[i];
    to.type = from.type;
    to.value = from.value;
    to.rect = rect(from.rect);
    to.rects.reserve(from.rect_count);
    for (uint32_t k = 0; k < from.rect_count; ++k) to.rects.push_back(rect(from.rects[k]));
    const QtiSecondEntry& second = set.second[i];
    out.second[i] = {second.value, second.value2, rect(second.rect)};
  }
  return true;
}

}  // namespace
}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

namespace {

// The page handles handed out and not yet released.
std::unordered_set<const EditPageHandle*>& LivePages() {
  static auto* live = new std::unordered_set<const EditPageHandle*>;
  return *live;
}

}  // namespace

KVX_API EditPageHandle* Get_Page4Edit(EditHandle* handle, int32_t index) {
  return GuardExport(nullptr, [&]() -> EditPageHandle* {
    if (!handle || index < 0 || static_cast<size_t>(index) >= handle->doc.page_count())
      return nullptr;
    // The block goes back unless the page is handed out.
    struct Block {
      void* at;
      ~Block() {
        if (at) Mem_Free(at);
      }
    } block{Mem_Alloc(static_cast<int32_t>(sizeof(EditPageHandle)))};
    if (!block.at) return nullptr;
    auto* page = new (block.at) EditPageHandle{handle, static_cast<uint32_t>(index)};
    LivePages().insert(page);
    block.at = nullptr;
    return page;
  });
}

// 0 for null and for a handle released before, which is not read.
KVX_API int Free_Page4Edit(EditPageHandle* page) {
  return GuardExport(0, [&] {
    if (!page || LivePages().erase(page) == 0) return 0;
    Mem_Free(page);
    return 1;
  });
}

KVX_API int Check_Owner4Edit(EditHandle* first, EditHandle* second) {
  return GuardExport(0, [&] {
    if (!first || !second) return 0;
    return SameOwner(first->doc, second->doc) ? 1 : 0;
  });
}

KVX_API int Get_PageCount4Edit(EditHandle* handle) {
  return GuardExport(0, [&] { return handle ? static_cast<int>(handle->doc.page_count()) : 0; });
}

KVX_API int Add_Page4Edit(EditHandle* target, EditPageHandle* page) {
  return GuardExport(0, [&] {
    if (!target || !page || !page->handle) return 0;
    return CopyPage(target->doc, page->handle->doc, page->index, PageCopy::kAppend) ? 1 : 0;
  });
}

KVX_API int Insert_Page4Edit(EditHandle* target, int32_t index, EditPageHandle* page) {
  return GuardExport(0, [&] {
    if (!target || !page || !page->handle || index < 0) return 0;
    return CopyPage(target->doc, page->handle->doc, page->index, PageCopy::kInsert,
                    static_cast<size_t>(index))
               ? 1
               : 0;
  });
}

KVX_API int Move_Page4Edit(EditHandle* handle, int32_t from, int32_t to) {
  return GuardExport(0, [&] {
    if (!handle || from < 0 || to < 0) return 0;
    return MovePage(handle->doc, static_cast<size_t>(from), static_cast<size_t>(to)) ? 1 : 0;
  });
}

KVX_API int Delete_Page4Edit(EditHandle* handle, int32_t index) {
  return GuardExport(0, [&] {
    if (!handle || index < 0) return 0;
    if (!DeletePage(handle->doc, static_cast<size_t>(index))) return 0;
    return static_cast<int>(handle->doc.page_count());
  });
}

KVX_API int AddQti_KVX4Edit(EditHandle* handle, const QtiRecordSet* records) {
  return GuardExport(0, -1, [&] {
    if (!handle || !records) return 0;
    QtiData qti;
    if (!CopyQtiRecords(*records, qti)) return 0;
    EditDocument& doc = handle->doc;
    doc.qti = std::move(qti);
    doc.extension[ExtensionBlock::kQtiData] = 1;
    doc.has_extension = true;
    return 1;
  });
}
