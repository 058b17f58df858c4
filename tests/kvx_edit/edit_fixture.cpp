/*
 * Builds small documents in memory for the edit tests, byte by byte, and reduces parsed pages to a
 * form that can be compared. EditFixture is the entry point: it joins the font part, the sections
 * and two packed pages into one specification. The field widths and the glyph boxes are shared by
 * the font part and the page streams, so a change to either reaches both.
 */
#include "tests/kvx_edit/edit_fixture.h"

#include <array>

#include "kvx/util/jbig.h"

namespace edittest {
namespace {

using testsupport::AbsoluteElement;
using testsupport::BitBytes;
using testsupport::RawBytes;

// Stored at the end of the font part and also used to pack each element, so that a reader of the
// font part knows how to split the streams.
constexpr std::array<uint8_t, 6> kBits = {12, 12, 2, 2, 5, 5};
constexpr uint16_t kSheetRows = 16;

// Both corners belong to the box: 0, 0, 3, 7 is 4 wide and 8 high, and equal corners make a single
// pixel.
struct Box {
  uint16_t x1, y1, x2, y2;
};
constexpr std::array<Box, 3> kBoxes = {{{0, 0, 3, 7}, {4, 0, 11, 15}, {12, 0, 12, 0}}};

Bytes FontPart() {
  // 250 bytes are one row of 2000 one-bit pixels.
  Bytes sheet(250 * kSheetRows, 0);
  for (int g = 0; g < 3; ++g) {
    const Box& b = kBoxes[g];
    for (int y = b.y1; y <= b.y2; ++y)
      for (int x = b.x1; x <= b.x2; ++x)
        if (GlyphInk(g, x - b.x1, y - b.y1)) sheet[y * 250 + x / 8] |= 0x80 >> (x % 8);
  }
  std::vector<uint8_t> jbig;
  kvx::Jbig_Encode_To_Memory(sheet.data(), 2000, kSheetRows, jbig);
  RawBytes font;
  // The coded length stands before the data, so the sheet has to be encoded first.
  font.u16(2000).u16(kSheetRows).u32(static_cast<uint32_t>(jbig.size())).u32(250 * kSheetRows);
  font.bytes(jbig).u16(kSheetRows);
  for (const Box& b : kBoxes) font.u16(b.x1).u16(b.y1).u16(b.x2).u16(b.y2);
  font.bytes(Bytes(kBits.begin(), kBits.end()));
  return font.b;
}

void Placement(RawBytes& r, int version, uint32_t object, uint32_t reference, uint16_t x,
               uint16_t y) {
  // From version 22 on both indices take four bytes, before that two, so a placement has 12 bytes
  // or 8.
  if (version >= 22)
    r.u32(object).u32(reference);
  else
    r.u16(object).u16(reference);
  r.u16(x).u16(y);
}

Bytes Stream(const std::vector<testsupport::ElementBits>& elements) {
  BitBytes bits;
  for (const auto& e : elements) AbsoluteElement(bits, kBits, e);
  return bits.b;
}

}  // namespace

// Fixes each glyph's pixels by formula, so an expected shape can be computed without reading the
// sheet.
bool GlyphInk(int g, int x, int y) {
  switch (g) {
    case 0:
      return (x + y) % 2 == 0;
    case 1:
      return (3 * x + y) % 5 == 0;
    default:
      return true;
  }
}

Bytes FixturePage(int page, int version) {
  RawBytes r;
  // The first page carries both objects. The second brings none and places object 0 of the first,
  // so it tests sharing across pages.
  if (page == 0) {
    // object 0: two-colour mask 8 x 2, raw rows
    r.u8(2).bytes({255, 255, 255, 0, 0, 0}).u16(8).u16(2).u32(2).bytes({0xF0, 0x0F});
    // object 1: a picture, kept as stored
    const std::string jpeg = "\xFF\xD8picture\xFF\xD9";
    // Only the start and end markers are those of a JPEG; the 11 bytes are to be kept as they are,
    // not decoded.
    r.u8(1).u16(3).u16(3).u32(static_cast<uint32_t>(jpeg.size())).text(jpeg);
    r.u16(2);
    Placement(r, version, 0, 0, 10, 20);
    Placement(r, version, 1, 1, 30, 40);
    Bytes s = Stream({{true, false, 100, 50, 0, 2, 8, 8}, {false, true, 120, 50, 1, 2, 8, 16}});
    r.u16(2).u32(static_cast<uint32_t>(s.size())).bytes(s);
  } else {
    r.u16(1);
    Placement(r, version, 0, 1, 5, 6);  // a reference of its own: x0, y0 follow
    r.u16(7).u16(8);
    Bytes s = Stream({{true, true, 200, 300, 2, 0, 1, 1}});
    r.u16(1).u32(static_cast<uint32_t>(s.size())).bytes(s);
  }
  return testsupport::PackedBlock(r.b);
}

Bytes CustomPage(const std::vector<PlacementSpec>& placements,
                 const std::vector<testsupport::ElementBits>& elements) {
  RawBytes r;
  r.u16(static_cast<uint32_t>(placements.size()));
  // Object and reference are equal, so no x0 and y0 follow. The layout is that of version 24, with
  // four-byte indices.
  for (const auto& p : placements) Placement(r, 24, p.object, p.object, p.x, p.y);
  Bytes s = Stream(elements);
  r.u16(static_cast<uint32_t>(elements.size())).u32(static_cast<uint32_t>(s.size())).bytes(s);
  return testsupport::PackedBlock(r.b);
}

PageContent Content(const kvx::EditDocument& doc, size_t page) {
  // Replaces indices by what they point to, so two documents that number their glyphs, colours or
  // objects differently still compare equal when the pages look the same.
  PageContent c;
  c.page = doc.pages.at(page);
  c.page.objects = {};
  c.page.links.clear();
  for (kvx::TextElement& e : c.page.elements) {
    c.glyphs.push_back(doc.glyphs.at(e.glyph));
    // The hidden colour has no palette entry; an empty one keeps the colours in step with the
    // glyphs.
    if (e.colour == kvx::kHiddenColour)
      c.colours.emplace_back();
    else
      c.colours.push_back(doc.colours.at(e.colour));
    // Cleared once resolved, or the old numbering would still make equal pages differ.
    e.glyph = e.colour = 0;
  }
  for (kvx::ObjectPlacement& p : c.page.placements) {
    c.objects.push_back(doc.objects.at(p.object));
    p.object = p.reference = 0;
    p.x0 = p.y0 = 0;
  }
  return c;
}

DocSpec EditFixture(const FixtureOptions& o) {
  DocSpec spec;
  spec.version = o.version;
  spec.code_raw =
      testsupport::CodePartRaw(o.version, {'A', 'B', 'A'}, {"Serif", "Serif", "Sans"}, {0, 4, 0});
  spec.font_raw = FontPart();
  spec.palette = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}};
  spec.picture_dpi = 200;
  spec.page_sizes = {{595, 842}, {842, 595}};
  spec.object_count = 2;
  // The first page owns objects 0 to 1; the pair of -1 marks a page without any of its own.
  spec.object_ranges = {{0, 1}, {-1, -1}};
  spec.flags[1] = 1;   // hyperlinks
  spec.flags[2] = 3;   // copy and paste
  spec.flags[5] = 1;   // bookmarks
  spec.flags[7] = 1;   // HTML export
  spec.flags[10] = 1;  // horizontal
  spec.flags[14] = 1;  // extension

  RawBytes s;
  s.u32(1).u16(1).u16(1).u16(2).u16(3).u16(4).u16(0).fill(100, 0);  // page 1 links to page 0
  const std::string marks = "1|Intro|1\r\n2|Detail|2\r\n";
  s.u32(static_cast<uint32_t>(marks.size())).text(marks);
  Bytes ext(100, 0);
  ext[0] = 1;  // hidden text
  ext[2] = 1;  // owner
  // Must agree with the block appended further down under the same option.
  ext[4] = o.qti ? 1 : 0;
  ext[5] = 1;  // metadata
  ext[7] = 1;  // one banner
  ext[9] = o.edit_forbidden;
  s.bytes(ext);
  s.u16(1).u16('A').u16(100).u16(50).u16(8).u16(8);  // hidden text of page 0
  s.u16(0);                                          // and of page 1
  spec.sections = s.b;

  RawBytes after;
  // The parts follow in the order of their marks in ext: owner, the optional block, metadata,
  // banner.
  after.complemented(RawBytes().field("Owner Co", 128).b);
  if (o.qti) {
    RawBytes q;
    q.u32(1).u8(7).u32(9).u16(1).u16(2).u16(3).u16(4).u8(1).u16(5).u16(6).u16(7).u16(8);
    q.u16(3).u32(4).u16(9).u16(10).u16(11).u16(12);
    after.block(q.b);
  }
  after.u32(1).block(RawBytes().u32(3).field("title", 128).text("abc").b, true);
  after.u32(4).text("News").u32(8).text("http://x").u32(2).bytes({1, 2});
  spec.after_ranges = after.b;

  spec.pages = {FixturePage(0, o.version), FixturePage(1, o.version)};
  return spec;
}

}  // namespace edittest
