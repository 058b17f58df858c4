/*
 * Saves edit documents in the device format, reads the file back with an independent
 * field-by-field parser and compares the result with the document that went in. ReadDevice follows
 * the file's own order, header, packed tables, sections, pages and trailer, and checks that each
 * packed block is used up exactly. The fixture's Write joins both halves: it saves through the
 * public call, loads the bytes and fills a DeviceLayout. An ASSERT inside ReadDevice ends only
 * that function, so a test has to check HasFailure() before it indexes into the layout.
 */
#include "kvx/writer/device_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvx.h"
#include "kvx/format/glyph_dictionary.h"
#include "kvx/format/page_blob.h"
#include "kvx/format/sections.h"
#include "kvx/reader/engine_render.h"
#include "platform/base/bytes.h"
#include "tests/support/device_fixture.h"
#include "tests/support/doc_builder.h"
#include "tests/support/scratch.h"

using namespace kvx;
using devicetest::DeviceFixture;
using devicetest::DeviceFixtureOptions;
using platform::ByteReader;
using testsupport::Bytes;

namespace {

// Stands in both ends of a range for a page that has no glyphs or no objects of its own.
constexpr uint32_t kNone = 0xFFFFFFFF;

// Both ends are inclusive, so {0, 1} covers two entries. A default Range is the empty one, which
// is why the expected lists below can write {} for a page without entries.
struct Range {
  uint32_t first = kNone, last = kNone;
  bool operator==(const Range&) const = default;
};

// The type byte decides how the content was stored: a picture has a 32-bit length and raw bytes,
// while every other type is a packed block.
struct StoredObject {
  uint8_t type = 0;
  Bytes content;  // JPEG bytes for a picture, the unpacked block otherwise
};

struct StoredGlyph {
  uint16_t width = 0, height = 0, code = 0;
  Bytes runs;
};

struct StoredPage {
  std::vector<StoredGlyph> glyphs;
  std::vector<StoredObject> objects;
  // Kept beside the unpacked form so that a test can tell an empty block from one that unpacks to
  // nothing.
  Bytes content_block;  // R, S and the stored bytes as they stand
  Bytes content;        // unpacked
};

// The device file read back field by field.
struct DeviceLayout {
  uint32_t count = 0;
  std::vector<uint32_t> offsets;
  std::string version_line;
  ElementBitWidths bits{};
  std::vector<PageSize> sizes;
  DocumentSections sections;
  uint32_t glyphs = 0;
  std::vector<Range> glyph_ranges;
  std::vector<Colour3> palette;
  uint32_t objects = 0;
  std::vector<Range> object_ranges;
  std::vector<PageSize> object_sizes;
  std::vector<StoredPage> pages;
  uint32_t trailer_sum = 0, trailer_prefix = 1;
};

// Moves the reader past one packed block, so the caller can go on with the field behind it. It
// returns a value and so can't use ASSERT; a block that fails is recorded and the parse continues.
Bytes Unpack(ByteReader& in) {
  std::vector<uint8_t> raw;
  EXPECT_TRUE(UnpackBlock(in, raw));
  return raw;
}

std::vector<Range> Ranges(ByteReader& in, uint32_t n) {
  std::vector<Range> out(n);
  // The comma operator fixes the order of the two reads, first before last, as it does in the
  // other multi-field reads of this parser.
  for (Range& r : out) in.u32(r.first), in.u32(r.last);
  return out;
}

// It returns void because the ASSERT macros need that, and hands its result back through out.
// After a fatal failure out is only partly filled.
void ReadDevice(const Bytes& file, DeviceLayout& out) {
  ByteReader in(file);
  ASSERT_TRUE(in.u32(out.count));
  // There is one offset more than there are pages. The extra one marks the end of the last page,
  // which is also where the trailer starts, so each page's size is the difference of two
  // neighbours.
  out.offsets.resize(out.count + 1);
  for (uint32_t& o : out.offsets) in.u32(o);
  // The line has a fixed size without a terminator: "KVX V2.8" is 8 bytes and the two line ends
  // are 4 more, 12 in all.
  out.version_line.resize(12);
  in.bytes(out.version_line.data(), 12);
  in.bytes(out.bits.data(), 6);
  ASSERT_TRUE(in.expect("[PAGE PART]\r\n"));
  uint16_t n = 0, picture_dpi = 0;
  uint32_t password = 0;
  in.u16(n), in.u16(picture_dpi), in.u32(password);
  // The page count is stored twice, as 32 bits at the start and as 16 bits here, and the two have
  // to agree before n sizes the tables.
  ASSERT_EQ(n, out.count);
  out.sizes.resize(n);
  for (PageSize& s : out.sizes) in.u16(s.width), in.u16(s.height);
  ASSERT_TRUE(ReadFlagSections(in, n, out.sections).ok());
  in.u32(out.glyphs);
  // A zero count is followed directly by the object count, with no packed block between them.
  // Unpacking here regardless would consume the wrong bytes.
  if (out.glyphs > 0) {
    Bytes raw = Unpack(in);
    ByteReader t(raw);
    out.glyph_ranges = Ranges(t, n);
    uint16_t k = 0;
    t.u16(k);
    out.palette.resize(k);
    for (Colour3& c : out.palette) t.bytes(c.data(), 3);
    // Together these show that the block was neither too short nor longer than its ranges and
    // palette.
    EXPECT_TRUE(t.ok() && t.at_end());
  }
  in.u32(out.objects);
  if (out.objects > 0) {
    Bytes raw = Unpack(in);
    ByteReader t(raw);
    // The object table opens with a range per page like the glyph table, but goes on with one size
    // per object instead of a palette.
    out.object_ranges = Ranges(t, n);
    out.object_sizes.resize(out.objects);
    for (PageSize& s : out.object_sizes) t.u16(s.width), t.u16(s.height);
    EXPECT_TRUE(t.ok() && t.at_end());
  }
  // These add to the structure that the flag sections began, so they must be read into the same
  // object and after it.
  ASSERT_TRUE(ReadExtensionSections(in, out.sections).ok());
  // The header ends where the first page begins.
  ASSERT_TRUE(in.ok());
  ASSERT_EQ(in.pos(), out.offsets[0]);

  for (uint32_t p = 0; p < n; ++p) {
    ByteReader page;
    // The sub-reader is limited to this page's bytes, so a wrong length inside the page shows up
    // as a failed read instead of running on into the next page.
    ASSERT_TRUE(in.seek(out.offsets[p]) && in.sub(out.offsets[p + 1] - out.offsets[p], page));
    StoredPage sp;
    // The kNone test is more than a shortcut. With both ends at 0xFFFFFFFF the inclusive loop
    // below would never end, because i wraps to 0 after its largest value.
    if (out.glyphs > 0 && out.glyph_ranges[p].first != kNone) {
      Bytes raw = Unpack(page);
      ByteReader g(raw);
      for (uint32_t i = out.glyph_ranges[p].first; i <= out.glyph_ranges[p].last; ++i) {
        StoredGlyph sg;
        uint16_t len = 0;
        // Each glyph has an 8-byte head of four 16-bit words, and the last gives the length of the
        // run bytes behind it.
        g.u16(sg.width), g.u16(sg.height), g.u16(sg.code), g.u16(len);
        sg.runs.resize(len);
        g.bytes(sg.runs.data(), len);
        sp.glyphs.push_back(sg);
      }
      EXPECT_TRUE(g.ok() && g.at_end());
    }
    // Unlike the glyphs, which share one block per page, each object is stored separately behind
    // its type byte.
    if (out.objects > 0 && out.object_ranges[p].first != kNone) {
      for (uint32_t i = out.object_ranges[p].first; i <= out.object_ranges[p].last; ++i) {
        StoredObject so;
        page.u8(so.type);
        if (so.type == kObjectPicture) {
          uint32_t size = 0;
          page.u32(size);
          so.content.resize(size);
          page.bytes(so.content.data(), size);
        } else {
          so.content = Unpack(page);
        }
        sp.objects.push_back(so);
      }
    }
    const size_t at = page.pos();
    // Whatever glyphs and objects leave over is the content block. It is copied before unpacking,
    // and the at_end check then proves that nothing trails it in the page.
    sp.content_block.assign(page.cursor(), page.cursor() + page.remaining());
    ByteReader block(sp.content_block);
    sp.content = Unpack(block);
    EXPECT_TRUE(block.at_end()) << "page " << p << " at " << at;
    out.pages.push_back(sp);
  }
  // The trailer is two 32-bit words from the last offset to the end of the file.
  ByteReader trailer(file.data() + out.offsets[n], file.size() - out.offsets[n]);
  ASSERT_EQ(trailer.size(), 8u);
  trailer.u32(out.trailer_sum), trailer.u32(out.trailer_prefix);
}

class DeviceWriter : public testing::Test {
 protected:
  // Writes the document and reads it back.
  Bytes Write(const EditDocument& doc, DeviceLayout& layout) {
    // The handle gets a copy of the document, so the caller's own stays available for comparison
    // after the handle is deleted.
    EditHandle* h = NewEditHandle();
    h->doc = doc;
    const std::string path = dir_.file("out.kvx");
    EXPECT_EQ(Save_KVX4WIPI(h, path.c_str(), 1), 1);
    DeleteEditHandle(h);
    Bytes file = testsupport::ReadFile(path);
    ReadDevice(file, layout);
    return file;
  }

  testsupport::ScratchDir dir_;
};

TEST_F(DeviceWriter, LaysOutGlyphsObjectsAndPages) {
  const EditDocument doc = DeviceFixture();
  DeviceLayout d;
  const Bytes file = Write(doc, d);
  // Stops here if the read broke off, since the lines below index pages and sizes that may not
  // exist then.
  ASSERT_FALSE(HasFailure());

  EXPECT_EQ(d.count, 4u);
  EXPECT_EQ(d.version_line, "KVX V2.8\r\n\r\n");
  EXPECT_EQ(d.sizes[0], (PageSize{200, 100}));

  // Glyphs in order of first use; 'A' in another face is a glyph of its own;
  // page 1 only reuses page 0's glyph and page 3 has none.
  EXPECT_EQ(d.glyphs, 4u);
  EXPECT_EQ(d.glyph_ranges, (std::vector<Range>{{0, 1}, {}, {2, 3}, {}}));
  EXPECT_EQ(d.palette, (std::vector<Colour3>{{0, 0, 0}, {255, 255, 255}, {0, 0, 255}}));
  ASSERT_EQ(d.pages[0].glyphs.size(), 2u);
  EXPECT_TRUE(d.pages[1].glyphs.empty());
  const StoredGlyph& b = d.pages[0].glyphs[1];
  EXPECT_EQ(b.code, 'B');
  EXPECT_EQ(b.width, 5);
  EXPECT_EQ(b.height, 4);
  std::vector<uint8_t> runs;
  ASSERT_TRUE(Encode_GlyphRuns(doc.glyphs[1].pixels, 5, 4, runs));
  // The stored runs are compared with a fresh encoding of the source pixels, so this checks what
  // the writer passes on and not the encoding itself.
  EXPECT_EQ(b.runs, runs);
  EXPECT_EQ(d.pages[2].glyphs[1].code, 'A');

  // Widths: x and y from the page at 180 dpi, 4 glyphs, the hidden mark.
  EXPECT_EQ(d.bits, (ElementBitWidths{9, 8, 2, 16, 3, 3}));

  EXPECT_EQ(d.objects, 5u);
  // Objects are numbered through the whole document: page 0 holds 0 and 1, page 2 holds 2 to 4,
  // which makes the five counted above.
  EXPECT_EQ(d.object_ranges, (std::vector<Range>{{0, 1}, {}, {2, 4}, {}}));
  EXPECT_EQ(d.object_sizes[2], (PageSize{16, 51}));

  // Page 2's elements decode to the renumbered indexes; the hidden mark stays.
  ByteReader c(d.pages[2].content);
  uint16_t placements = 0, elements = 0;
  c.u16(placements);
  ASSERT_EQ(placements, 4);
  uint32_t object = 0;
  uint16_t x = 0, y = 0;
  c.u32(object), c.u16(x), c.u16(y);
  EXPECT_EQ(object, 2u);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  // One of the four placements has been read, so three of 8 bytes each remain before the element
  // count.
  c.skip(3 * 8);
  c.u16(elements);
  uint32_t length = 0;
  c.u32(length);
  std::span<const uint8_t> stream;
  ASSERT_TRUE(c.take(length, stream) && c.at_end());
  std::vector<TextElement> decoded;
  // The stream carries no widths of its own; it can only be decoded with the bit widths from the
  // file header.
  ASSERT_TRUE(DecodeTextElements(stream, elements, d.bits, decoded));
  ASSERT_EQ(decoded.size(), 3u);
  EXPECT_EQ(decoded[0].glyph, 2u);
  EXPECT_EQ(decoded[1].glyph, 3u);
  EXPECT_EQ(decoded[1].colour, 2u);
  EXPECT_EQ(decoded[2].glyph, 1u);
  EXPECT_EQ(decoded[2].colour, kHiddenColour);
  // The run flag shares the word with the coordinate: this element lies at x = 15 and closes its
  // run.
  EXPECT_EQ(decoded[2].x, 15 | kRunEnd);

  // A page with neither placements nor elements is an empty block.
  EXPECT_EQ(d.pages[3].content_block, Bytes(8, 0));

  // Sections come through: the link, the bookmark, hidden text, owner.
  EXPECT_EQ(d.sections.pages[0].links.size(), 1u);
  EXPECT_EQ(d.sections.bookmark_text, "1|Third|3\r\n");
  EXPECT_EQ(d.sections.pages[0].hidden_text.size(), 1u);
  EXPECT_EQ(FieldText(d.sections.owner), "Owner");
  EXPECT_EQ(FieldText(d.sections.source_name), "source.doc");

  EXPECT_EQ(d.trailer_prefix, 0u);
  // The sum covers everything in front of the 8-byte trailer, the header included.
  EXPECT_EQ(d.trailer_sum, testsupport::TrailerSum(file.data(), file.size() - 8));
}

TEST_F(DeviceWriter, StoresMasksAsPlainRows) {
  const EditDocument doc = DeviceFixture();
  DeviceLayout d;
  Write(doc, d);
  ASSERT_FALSE(HasFailure());

  const StoredObject& picture = d.pages[0].objects[0];
  EXPECT_EQ(picture.type, kObjectPicture);
  EXPECT_EQ(std::string(picture.content.begin(), picture.content.end()), devicetest::kPictureBytes);

  // Six colour bytes, the mask size and the rows: 16 x 50 is copied as it
  // is held, 16 x 51 (held as JBIG) is decoded.
  struct Case {
    int page, index;
    uint16_t width, height;
  };
  // The index counts within the page. Page 0 starts at object 0, so {0, 1} is object 1; page 2
  // starts at object 2, so {2, 0} is object 2.
  for (const Case& k : {Case{0, 1, 16, 50}, Case{2, 0, 16, 51}}) {
    const StoredObject& o = d.pages[k.page].objects[k.index];
    EXPECT_EQ(o.type, kObjectTwoColourAlt);
    ByteReader t(o.content);
    Bytes colours(6);
    uint32_t size = 0;
    t.bytes(colours.data(), 6), t.u32(size);
    EXPECT_EQ(colours, (Bytes{255, 255, 255, 10, 20, 30}));
    const Bytes rows = devicetest::MaskRows(k.width, k.height);
    ASSERT_EQ(size, rows.size());
    EXPECT_EQ(Bytes(t.cursor(), t.cursor() + t.remaining()), rows) << k.height;
  }
  // Confirms the premise of the loop above: the fixture holds the 50-row mask as plain rows and
  // the 51-row mask in another form, so both ways of writing are exercised.
  EXPECT_EQ(doc.objects[1].data, devicetest::MaskRows(16, 50));
  EXPECT_NE(doc.objects[2].data, devicetest::MaskRows(16, 51));

  // Region and palette masks lead with their tables.
  const Bytes expected_regions = testsupport::RawBytes()
                                     .u16(2)
                                     .u16(2)
                                     .u16(0)
                                     .u16(0)
                                     .u16(0)
                                     .u16(3)
                                     .u16(1)
                                     .u16(1)
                                     .u16(4)
                                     .u16(0)
                                     .u16(7)
                                     .u16(1)
                                     .bytes({1, 2, 3, 4, 5, 6})
                                     .u32(2)
                                     .bytes(devicetest::MaskRows(8, 2))
                                     .b;
  EXPECT_EQ(d.pages[2].objects[1].content, expected_regions);
  const Bytes expected_palette =
      testsupport::RawBytes().u16(1).bytes({7, 8, 9}).u32(1).bytes(devicetest::MaskRows(8, 1)).b;
  // The 32-bit word before the rows is their size in bytes: a mask 8 pixels wide takes one byte a
  // row, so one row gives 1 here and two rows gave 2 above.
  EXPECT_EQ(d.pages[2].objects[2].content, expected_palette);
}

TEST_F(DeviceWriter, VersionFollowsResolutionAndGlyphlessDocumentsHaveNoGlyphTable) {
  DeviceFixtureOptions o;
  o.dpi300 = true;
  o.glyphs = false;
  DeviceLayout d;
  Write(DeviceFixture(o), d);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(d.version_line, "KVX V2.9\r\n\r\n");
  EXPECT_EQ(d.glyphs, 0u);
  EXPECT_EQ(d.bits, kNoElementBits);
  for (const StoredPage& p : d.pages) EXPECT_TRUE(p.glyphs.empty());
  // Page 1 keeps its placement with no elements: E = 0 and a zero length.
  EXPECT_EQ(d.pages[1].content,
            testsupport::RawBytes().u16(1).u32(0).u16(50).u16(60).u16(0).u32(0).b);
}

// The device versions name 180 or 300 dpi: a document of 120 or 75 dpi
// keeps its resolution in the page dpi words, and the engine draws every
// object where it lies, an inch from the page's left edge.
TEST_F(DeviceWriter, OtherResolutionsKeepTheirPageDpi) {
  for (uint16_t dpi : {uint16_t{120}, uint16_t{75}}) {
    SCOPED_TRACE(dpi);
    EditDocument doc;
    doc.version = dpi == 120 ? 12 : 14;
    doc.dpi = dpi;
    doc.picture_dpi = dpi;
    doc.colours = {{0, 0, 0}};
    ImageObject mask;
    mask.type = kObjectTwoColour;
    mask.width = mask.height = 16;
    mask.background = mask.foreground = {0, 0, 0};
    // A 16-pixel row is 2 bytes, so 32 bytes of 0xFF make a mask that is ink all over.
    ASSERT_TRUE(EncodeMask(mask.type, Bytes(2 * 16, 0xFF), 16, 16, mask.data));
    doc.objects = {mask};
    EditPage page;
    page.width = 200;
    page.height = 100;
    page.dpi = page.picture_dpi = dpi;
    page.objects = {0, 0};
    // One inch across and half an inch down in the page's own dots: (120, 60) at 120 dpi and (75,
    // 37) at 75 dpi.
    page.placements = {{0, 0, dpi, static_cast<uint16_t>(dpi / 2), 0, 0}};
    doc.pages = {page};

    DeviceLayout d;
    Write(doc, d);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(d.version_line, "KVX V2.8\r\n\r\n");
    EXPECT_EQ(d.sections.flags[FlagBlock::kPageDpi], 1);
    EXPECT_EQ(d.sections.pages[0].dpi, dpi);

    EngineDocument* engine = nullptr;
    ASSERT_EQ(Engine_OpenDocument(&engine, dir_.file("out.kvx").c_str(), nullptr, nullptr, 0, 0), 1);
    const EngineRender* r = Engine_RenderPage(engine, 0, 100, 200, 100, 0, 0);
    ASSERT_NE(r, nullptr);
    // A pixel is 3 bytes and the mask is black, so a zero first byte means ink.
    auto ink = [&](int x, int y) { return r->pixels[y * r->stride + x * 3] == 0; };
    EXPECT_TRUE(ink(73, 37));
    EXPECT_FALSE(ink(71, 37));
    // This is where the mask would show if the engine took the positions as 180 dpi: (48, 24) for
    // 120 dpi and (30, 15) for 75 dpi.
    EXPECT_FALSE(ink(73 * dpi / 180, 37 * dpi / 180));
    Engine_CloseDocument(engine);
  }
}

TEST_F(DeviceWriter, RefusesWhatItCannotWrite) {
  const std::string path = dir_.file("out.kvx");
  EditHandle* h = NewEditHandle();
  h->doc = DeviceFixture();
  EXPECT_EQ(Save_KVX4WIPI(nullptr, path.c_str(), 1), 0);
  EXPECT_EQ(Save_KVX4WIPI(h, nullptr, 1), 0);
  EXPECT_EQ(Save_KVX4WIPI(h, path.c_str(), 2), 0);
  EXPECT_EQ(Save_KVX4WIPI(h, dir_.file("missing/out.kvx").c_str(), 1), 0);
  // A glyph whose pixels do not match its size, and an element naming no glyph.
  h->doc.glyphs[1].width = 256;
  h->doc.glyphs[1].pixels.assign(10, 1);
  EXPECT_EQ(Save_KVX4WIPI(h, path.c_str(), 1), 0);
  // Restores the good document, so that the bad element is the only reason left to refuse.
  h->doc = DeviceFixture();
  h->doc.pages[0].elements[0].glyph = 9;
  EXPECT_EQ(Save_KVX4WIPI(h, path.c_str(), 1), 0);
  // No save to this path has succeeded in this test, so a file here could only have been left by a
  // refused one.
  EXPECT_FALSE(testsupport::Exists(path));
  DeleteEditHandle(h);
}

TEST_F(DeviceWriter, WritesFromAPlainDocument) {
  EditHandle* h = NewEditHandle();
  h->doc = DeviceFixture();
  const std::string plain = dir_.file("plain.kvx");
  ASSERT_EQ(Save_KVX4Edit(h, plain.c_str()), 1);
  // The handle goes before the conversion, which leaves the plain file as the only source of the
  // device file.
  DeleteEditHandle(h);

  const std::string device = dir_.file("device.kvx");
  ASSERT_EQ(WriteDeviceFromPlain(plain.c_str(), device.c_str()), 1);
  DeviceLayout d;
  ReadDevice(testsupport::ReadFile(device), d);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(d.count, 4u);
  // The same ranges as when the fixture is saved directly, so the detour through the plain file
  // loses no glyph order.
  EXPECT_EQ(d.glyph_ranges, (std::vector<Range>{{0, 1}, {}, {2, 3}, {}}));
  EXPECT_EQ(d.pages[2].objects.size(), 3u);

  EXPECT_EQ(WriteDeviceFromPlain(dir_.file("none.kvx").c_str(), device.c_str()), 0);
}

}  // namespace
