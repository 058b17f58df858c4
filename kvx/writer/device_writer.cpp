/*
 * An edit document is turned into a device-format header and one data block per page, all in
 * memory, and then written to disk. BuildDeviceFile drives the work: it checks the model's
 * references, renumbers glyphs and colours through a dictionary, and derives from the new numbers
 * the glyph ranges and the bit widths of the element fields. The header carries those widths and
 * ranges, and the page blocks are encoded with the same ones, so the two have to come from one
 * run. Save_KVX4WIPI does this for an open handle, WriteDeviceFromPlain for a file on disk.
 */
#include "kvx/writer/device_writer.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "kvx.h"
#include "kvx/format/edit_save.h"
#include "kvx/format/page_blob.h"
#include "kvx/format/sections.h"
#include "platform/base/export_guard.h"
#include "platform/base/files.h"

namespace kvx {
namespace {

// Colour given to the dictionary for hidden elements and for colour indices outside the palette.
constexpr Colour3 kBlack{0, 0, 0};

// Frees the dictionary on each of the early returns of BuildDeviceFile.
struct DictCloser {
  void operator()(GlyphDictionary* d) const { GlyphDict_Free(d); }
};

// Both ends are inclusive, so a single item n is written as n, n; an empty range needs the marker,
// since 0, 0 would mean item 0.
void WriteRange(ByteWriter& out, const ObjectRange& r) {
  if (r.empty()) {
    out.u32(kNoDeviceIndex).u32(kNoDeviceIndex);
  } else {
    out.u32(static_cast<uint32_t>(r.first)).u32(static_cast<uint32_t>(r.last));
  }
}

// Items 6 to 9: glyph count and table, object count and table.
bool WriteDeviceTables(ByteWriter& out, const EditDocument& doc, const GlyphDictionary& dict,
                       std::span<const ObjectRange> glyph_ranges) {
  const size_t glyphs = dict.glyphs.size();
  if (glyphs > std::numeric_limits<uint32_t>::max()) return false;
  out.u32(static_cast<uint32_t>(glyphs));
  // Without glyphs the count stands alone: neither page ranges nor colours follow.
  if (glyphs > 0) {
    // The colour count is stored in 16 bits.
    if (dict.colours.size() > 0xFFFF) return false;
    ByteWriter table;
    for (const ObjectRange& r : glyph_ranges) WriteRange(table, r);
    table.u16(static_cast<uint16_t>(dict.colours.size()));
    for (const Colour3& c : dict.colours) table.bytes(c.data(), c.size());
    if (!PackBlock(out, table.buffer())) return false;
  }

  const size_t objects = doc.objects.size();
  if (objects > std::numeric_limits<uint32_t>::max()) return false;
  out.u32(static_cast<uint32_t>(objects));
  if (objects > 0) {
    ByteWriter table;
    // Ranges come first, one per page, then the sizes in object order. Objects keep the numbering
    // of the model, unlike glyphs, so the ranges and placements are written unchanged.
    for (const EditPage& p : doc.pages) WriteRange(table, p.objects);
    for (const ImageObject& o : doc.objects) table.u16(o.width).u16(o.height);
    if (!PackBlock(out, table.buffer())) return false;
  }
  return true;
}

// Items 4 and 5: the page head with the flag block, then the flag sections.
// The object ranges of the PC format do not follow.
bool WriteDeviceHead(ByteWriter& out, const EditDocument& doc, const EditSavePlan& plan,
                     const DocumentSections& s) {
  // The order of the calls is the order of the sections in the file. The chain stops at the first
  // failure, leaving a partial head that the caller has to discard.
  return Write_PagePartHead(out, doc, plan) && Write_PictureDpiBytes(out, s) &&
         Write_HyperLinks(out, s) && Write_PageAreas(out, s) && Write_BookMarkLines(out, s) &&
         Write_WaterMarkBlock(out, s) && Write_PageMarkBlock(out, s) &&
         Write_AttachedFiles(out, s) && Write_RangeBlackMarking(out, s) &&
         Write_PageDpiWords(out, s) && Write_ExtensionBlock(out, s);
}

// Puts the glyphs of a non-empty range into one packed block. A glyph takes 8 bytes for its four
// 16-bit fields plus its runs, so 20 bytes of runs make a record of 28.
bool WriteGlyphBlock(ByteWriter& out, const GlyphDictionary& dict, const ObjectRange& r) {
  ByteWriter raw;
  // The 64-bit counter can step past a last index of INT32_MAX without overflowing.
  for (int64_t g = r.first; g <= r.last; ++g) {
    const GlyphDictEntry& e = dict.glyphs[static_cast<size_t>(g)];
    if (e.runs.size() > kMaxRunListBytes) return false;
    raw.u16(e.width).u16(e.height).u16(e.code).u16(static_cast<uint16_t>(e.runs.size()));
    raw.bytes(e.runs);
  }
  return PackBlock(out, raw.buffer());
}

bool WriteObjectDefinitions(ByteWriter& out, const EditDocument& doc, const ObjectRange& r) {
  for (int64_t i = r.first; i <= r.last; ++i) {
    const ImageObject& o = doc.objects[static_cast<size_t>(i)];
    // Pictures go out as they are, behind a type byte and a 32-bit length: 1000 bytes of data take
    // 1005. Other types are packed one by one by Write_DeviceObject.
    if (o.type == kObjectPicture) {
      if (o.data.size() > std::numeric_limits<uint32_t>::max()) return false;
      out.u8(o.type).u32(static_cast<uint32_t>(o.data.size())).bytes(o.data);
    } else if (!Write_DeviceObject(out, o)) {
      return false;
    }
  }
  return true;
}

bool WritePageContent(ByteWriter& out, const EditPage& page, std::span<const TextElement> elements,
                      const ElementBitWidths& bits) {
  if (page.placements.empty() && elements.empty()) {
    out.u32(0).u32(0);  // an empty block
    return true;
  }
  // Both counts are stored in 16 bits, so a page with more than 65535 of either fails the save
  // instead of losing some.
  if (page.placements.size() > 0xFFFF || elements.size() > 0xFFFF) return false;
  ByteWriter raw;
  raw.u16(static_cast<uint16_t>(page.placements.size()));
  // A placement takes 8 bytes, so three of them with their count fill 26.
  for (const ObjectPlacement& p : page.placements) raw.u32(p.object).u16(p.x).u16(p.y);
  raw.u16(static_cast<uint16_t>(elements.size()));
  if (elements.empty()) {
    // With placements but no elements, a zero stream length still follows the zero count, which
    // keeps the layout the same.
    raw.u32(0);
  } else {
    std::vector<uint8_t> stream;
    // These must be the widths written in the version line, or the bit fields could not be split
    // again.
    if (!EncodeTextElements(elements, bits, stream) ||
        stream.size() > std::numeric_limits<uint32_t>::max())
      return false;
    raw.u32(static_cast<uint32_t>(stream.size())).bytes(stream);
  }
  return PackBlock(out, raw.buffer());
}

// The references of the model: element glyphs, page ranges and placements.
bool ModelHolds(const EditDocument& doc) {
  // The builder indexes glyphs and objects without further checks, so a bad reference has to be
  // refused here. Colour indices are not tested, because the renumbering falls back to black for
  // them.
  for (const EditPage& page : doc.pages) {
    const ObjectRange r = page.objects;
    if (!r.valid() || (!r.empty() && static_cast<uint64_t>(r.last) >= doc.objects.size()))
      return false;
    for (const ObjectPlacement& p : page.placements)
      if (p.object >= doc.objects.size()) return false;
    for (const TextElement& e : page.elements)
      if (e.glyph >= doc.glyphs.size()) return false;
  }
  return true;
}

}  // namespace

int DeviceVersionFor(uint32_t dpi) {
  // Any resolution but 300 takes the 180 version, so 120 does too; BuildDeviceFile depends on this
  // when it decides whether to add page resolutions.
  return dpi == 300 ? kDeviceVersion300 : kDeviceVersion180;
}

void Write_DeviceVersionLine(ByteWriter& out, int version, const ElementBitWidths& bits) {
  const VersionLine line = MakeVersionLine(version);
  // The widths follow the version line directly as raw bytes.
  out.bytes(line.data(), line.size()).bytes(bits.data(), bits.size());
}

// Gives for each page the glyphs it must define. Numbers are handed out by first use, so the new
// glyphs of a page are the ones above the highest index so far. Pages using 0 to 4, 2 to 3 and 1
// to 7 get 0 to 4, an empty range and 5 to 7. Without that numbering, a page could skip over
// glyphs nobody defines.
std::vector<ObjectRange> Compute_PageGlyphRanges(
    std::span<const std::vector<TextElement>> elements) {
  std::vector<ObjectRange> ranges(elements.size());
  int64_t highest = -1;  // the largest index of the pages so far
  for (size_t p = 0; p < elements.size(); ++p) {
    if (elements[p].empty()) continue;
    int64_t low = std::numeric_limits<int64_t>::max(), high = -1;
    for (const TextElement& e : elements[p]) {
      low = std::min<int64_t>(low, e.glyph);
      high = std::max<int64_t>(high, e.glyph);
    }
    if (p == 0) {
      ranges[p] = {static_cast<int32_t>(low), static_cast<int32_t>(high)};
    } else if (high > highest) {
      ranges[p] = {static_cast<int32_t>(highest + 1), static_cast<int32_t>(high)};
    }
    // A page that reuses old glyphs has a lower maximum, which must not pull the mark back, or
    // glyphs would be defined twice.
    highest = std::max(highest, high);
  }
  return ranges;
}

// Packs one object that is not a picture: colour data by type, then the mask rows behind their
// length. Two regions and one 3-byte colour take 4 + 20 + 3 bytes before the mask length.
bool Write_DeviceObject(ByteWriter& out, const ImageObject& o) {
  ByteWriter raw;
  if (o.type == kObjectRegions) {
    if (o.regions.size() > 0xFFFF || o.colours.size() > 0xFFFF) return false;
    raw.u16(static_cast<uint16_t>(o.regions.size())).u16(static_cast<uint16_t>(o.colours.size()));
    for (const ObjectRegion& r : o.regions)
      raw.u16(r.colour).u16(r.x1).u16(r.y1).u16(r.x2).u16(r.y2);
    for (const Colour3& c : o.colours) raw.bytes(c.data(), c.size());
  } else if (o.type == kObjectPalette) {
    if (o.colours.size() > 0xFFFF) return false;
    raw.u16(static_cast<uint16_t>(o.colours.size()));
    for (const Colour3& c : o.colours) raw.bytes(c.data(), c.size());
  } else {
    raw.bytes(o.background.data(), o.background.size());
    raw.bytes(o.foreground.data(), o.foreground.size());
  }
  // Large masks are held as JBIG data; the device takes plain rows.
  std::vector<uint8_t> rows;
  if (!DecodeMask(o, rows) || rows.size() > std::numeric_limits<uint32_t>::max()) return false;
  raw.u32(static_cast<uint32_t>(rows.size())).bytes(rows);
  // The type byte stays outside the packed block. Nothing reaches out before this point, so a
  // failed count or mask check leaves it unchanged.
  out.u8(o.type);
  return PackBlock(out, raw.buffer());
}

bool BuildDeviceFile(const EditDocument& doc, DeviceFile& out) {
  // Old content is dropped first; after a false return the result may be partly filled and must
  // not be used.
  out = DeviceFile();
  const size_t n = doc.pages.size();
  if (n == 0 || n > kMaxPages || !ModelHolds(doc)) return false;

  EditSavePlan plan = PlanEditSave(doc);
  out.version = DeviceVersionFor(plan.dpi);
  // The device versions stand for 180 and 300 dpi; a document of another
  // resolution (120 or 75 dpi, versions 1.2 and 1.4) carries every page's
  // own in the page dpi section, so that nothing is drawn at 180.
  if (plan.dpi != 180 && plan.dpi != 300) plan.flags[FlagBlock::kPageDpi] = 1;

  // Renumber glyphs and colours in order of first use, page by page.
  std::unique_ptr<GlyphDictionary, DictCloser> dict(GlyphDict_Create());
  if (!dict) return false;
  // The document is const, so the renumbering works on copies of the elements, and the later steps
  // read these copies instead of the pages' own.
  std::vector<std::vector<TextElement>> coded(n);
  for (size_t i = 0; i < n; ++i) {
    coded[i] = doc.pages[i].elements;
    for (TextElement& e : coded[i]) {
      // Noted before the lookup, which replaces the element's colour with a dictionary index; the
      // hidden mark is put back afterwards.
      const bool hidden = e.colour == kHiddenColour;
      // Readers draw an index outside the palette in black.
      const Colour3& colour =
          !hidden && e.colour < doc.colours.size() ? doc.colours[e.colour] : kBlack;
      if (!GlyphDict_Lookup(*dict, doc.glyphs[e.glyph], e, colour)) return false;
      if (hidden) e.colour = kHiddenColour;
    }
  }
  const std::vector<ObjectRange> glyph_ranges = Compute_PageGlyphRanges(coded);
  // Widths must hold the largest value of any page, so all elements and page sizes are collected
  // first. This follows the renumbering, as the new indices are what gets encoded.
  ElementExtent extent;
  for (const auto& page : coded)
    for (const TextElement& e : page) extent.AddElement(e);
  for (const EditPage& p : doc.pages)
    extent.AddPage(PointsToPixels(p.width, plan.dpi), PointsToPixels(p.height, plan.dpi));
  const ElementBitWidths bits = extent.BitWidths(dict->glyphs.size(), dict->colours.size());

  DocumentSections sections;
  // Comes after the page dpi flag is set, since the sections are built from the plan.
  if (!BuildEditSections(doc, plan, sections)) return false;
  if (plan.dpi != 180 && plan.dpi != 300)
    for (PageSections& p : sections.pages)
      if (p.dpi == 0) p.dpi = static_cast<uint16_t>(plan.dpi);

  ByteWriter head;
  Write_DeviceVersionLine(head, out.version, bits);
  if (!WriteDeviceHead(head, doc, plan, sections) ||
      !WriteDeviceTables(head, doc, *dict, glyph_ranges) || !WriteExtensionSections(head, sections))
    return false;
  out.header = head.take();

  out.pages.resize(n);
  // A page block holds new glyphs, then object definitions, then content. The first two are left
  // out when their range is empty, which the header tables show, while content is written even for
  // a blank page. Later pages may use glyphs defined in earlier blocks.
  for (size_t i = 0; i < n; ++i) {
    const EditPage& page = doc.pages[i];
    ByteWriter data;
    if (!glyph_ranges[i].empty() && !WriteGlyphBlock(data, *dict, glyph_ranges[i])) return false;
    if (!page.objects.empty() && !WriteObjectDefinitions(data, doc, page.objects)) return false;
    if (!WritePageContent(data, page, coded[i], bits)) return false;
    out.pages[i] = data.take();
  }
  return true;
}

// The caller owns the handle and frees it with Free_KVX4Edit. Exceptions end here as null, the
// same answer as for an unreadable file.
EditHandle* LoadPlainForDevice(const char* plain_path) {
  if (!plain_path || !*plain_path) return nullptr;
  try {
    std::vector<uint8_t> file;
    if (!platform::ReadWholeFileAnsi(plain_path, file)) return nullptr;
    return LoadEditHandle(file, false, EditAccess::kOwnConversion);
  } catch (...) {
    return nullptr;
  }
}

int WriteDeviceFromPlain(const char* plain_path, const char* device_path) {
  EditHandle* handle = LoadPlainForDevice(plain_path);
  if (!handle) return 0;
  // The result is kept so that the handle can be freed whether or not the save worked; a null or
  // empty device path is refused inside the call.
  const int result = Save_KVX4WIPI(handle, device_path, kDeviceFormat);
  Free_KVX4Edit(handle);
  return result;
}

}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

KVX_API int Save_KVX4WIPI(EditHandle* handle, const char* path, int format) {
  return GuardExport(0, [&] {
    if (!handle || !path || !*path || format != kDeviceFormat) return 0;
    const std::string os_path = platform::AnsiPathToOs(path);
    if (os_path.empty()) return 0;
    DeviceFile file;
    // The whole file is built before the output is opened, so a document that cannot be converted
    // leaves an existing file at the path untouched.
    if (!BuildDeviceFile(handle->doc, file)) return 0;
    DocumentPieces pieces;
    pieces.header = file.header;
    for (const auto& page : file.pages) pieces.pages.emplace_back(page);
    return WriteDocumentFile(os_path, pieces) ? 1 : 0;
  });
}
