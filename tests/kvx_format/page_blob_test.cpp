#include "kvx/format/page_blob.h"

#include <gtest/gtest.h>

#include <string>

#include "kvx/util/jbig.h"
#include "tests/support/doc_builder.h"

using namespace kvx;
using testsupport::Bytes;
using testsupport::RawBytes;

namespace {

// Packs a string of '0' and '1' (other characters ignored) into bytes, most
// significant bit first, the last byte filled with zeros.
Bytes Bits(const std::string& s) {
  Bytes out;
  size_t n = 0;
  for (char c : s) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

TextElement El(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t glyph, uint32_t colour) {
  return TextElement{x, y, w, h, glyph, colour};
}

Bytes Rows(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 29 + seed);
  return b;
}

}  // namespace

TEST(ElementStream, BitExactForAHandComputedTable) {
  // Widths of x, y, glyph, colour, width and height.
  const ElementBitWidths bits = {10, 9, 6, 3, 5, 5};
  const std::vector<TextElement> elements = {
      // First element: every field absolute.
      El(100 | kRunStart, 50, 12, 14, 5, 2),
      // 3 pixels right of the previous end on the same line: dx 8, dy 8;
      // next glyph, same colour, width +1, same height.
      El(115, 50, 13, 14, 6, 2),
      // 27 pixels right of the previous end and 9 above: absolute position;
      // unrelated glyph and colour; width +7 is beyond the delta, height -4 is not.
      El(155 | kRunEnd, 41, 20, 10, 20, 1),
      // Overlapping the previous end by 5 and 8 above: dx 0, dy 0; width +3.
      El(170, 33, 23, 6, 21, 1),
  };
  // Element 0: run 1 0, absolute; x 100 and y 50 lowest bit first; glyph 5
  // (6 bits), colour 2 (3 bits), width 12 and height 14 (5 bits), lowest first.
  const std::string e0 = "1 0 0 0010011000 010011000 0 101000 0 010 0 00110 0 01110";
  // Element 1: run 0 0, near: dx 8 (5 bits) and dy 8 (4 bits) highest first;
  // glyph +1, same colour, width delta 5 and height delta 4 (3 bits, highest first).
  const std::string e1 = "0 0 1 01000 1000 1 1 1 101 1 100";
  // Element 2: run 0 1, absolute x 155 and y 41; glyph 20, colour 1, width 20
  // absolute, height delta 0.
  const std::string e2 = "0 1 0 1101100100 100101000 0 001010 0 100 0 00101 1 000";
  // Element 3: run 0 0, near dx 0 dy 0; glyph +1, same colour, width delta 7,
  // height delta 0.
  const std::string e3 = "0 0 1 00000 0000 1 1 1 111 1 000";
  const std::string expected = e0 + e1 + e2 + e3;
  std::vector<uint8_t> stream;
  ASSERT_TRUE(EncodeTextElements(elements, bits, stream));
  EXPECT_EQ(stream, Bits(expected));
  EXPECT_EQ(stream.size(), (45u + 22u + 43u + 22u + 7u) / 8u);

  std::vector<TextElement> back;
  ASSERT_TRUE(DecodeTextElements(stream, elements.size(), bits, back));
  EXPECT_EQ(back, elements);

  // One element alone: 2 + 1 + b0 + b1 + 1 + b2 + 1 + b3 + 1 + b4 + 1 + b5 bits.
  ASSERT_TRUE(EncodeTextElements(std::span(elements).first(1), bits, stream));
  EXPECT_EQ(stream, Bits(e0));
  // With no glyph widths (a document without glyphs) an element takes 7 bits.
  ASSERT_TRUE(
      EncodeTextElements(std::vector<TextElement>{El(0, 0, 0, 0, 0, 0)}, kNoElementBits, stream));
  EXPECT_EQ(stream, Bits("0000000"));
}

TEST(ElementStream, RefusesWhatTheFieldsCannotHold) {
  uint16_t x = 0;
  EXPECT_TRUE(MakeElementX(16383, true, true, x));
  EXPECT_EQ(x, 0xFFFF);
  EXPECT_FALSE(MakeElementX(16384, false, false, x));

  const ElementBitWidths bits = {10, 9, 6, 3, 5, 5};
  std::vector<uint8_t> stream;
  struct Case {
    const char* name;
    TextElement e;
    ElementBitWidths bits;
  } cases[] = {
      {"x beyond its width", El(1024, 0, 1, 1, 0, 0), bits},
      {"glyph beyond its width", El(0, 0, 1, 1, 64, 0), bits},
      {"hidden colour in 3 bits", El(0, 0, 1, 1, 0, kHiddenColour), bits},
      {"height beyond its width", El(0, 0, 1, 32, 0, 0), bits},
      {"a width of 17 bits", El(0, 0, 1, 1, 0, 0), {17, 9, 6, 3, 5, 5}},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(EncodeTextElements(std::vector<TextElement>{c.e}, c.bits, stream)) << c.name;
  // A later element whose values no near form reaches is refused the same way.
  EXPECT_FALSE(
      EncodeTextElements(std::vector{El(0, 0, 1, 1, 0, 0), El(900, 0, 1, 1, 0, 9)}, bits, stream));
}

TEST(ElementStream, DecoderMasksPositionsAndStaysInsideTheStream) {
  // An absolute x of 16383 and width 31, then a near step of dx 31: the sum
  // passes 14 bits and is kept to them, leaving the run bits alone.
  const ElementBitWidths bits = {14, 1, 1, 1, 5, 1};
  BitWriter w;
  w.Bit(false), w.Bit(false), w.Bit(false), w.LsbFirst(16383, 14), w.LsbFirst(0, 1);
  w.Bit(false), w.LsbFirst(0, 1), w.Bit(false), w.LsbFirst(0, 1);
  w.Bit(false), w.LsbFirst(31, 5), w.Bit(false), w.LsbFirst(1, 1);
  w.Bit(true), w.Bit(false), w.Bit(true), w.MsbFirst(31, 5), w.MsbFirst(8, 4);
  w.Bit(true), w.Bit(true), w.Bit(true), w.MsbFirst(4, 3), w.Bit(true), w.MsbFirst(4, 3);
  const Bytes stream = w.take();
  std::vector<TextElement> out;
  ASSERT_TRUE(DecodeTextElements(stream, 2, bits, out));
  EXPECT_EQ(out[1].position(), (16383 + 31 + 31 - 5) & kPositionMask);
  EXPECT_EQ(out[1].x & ~kPositionMask, kRunStart);

  // Asking for more elements than the bytes hold, or cutting the stream,
  // fails without reading past it.
  EXPECT_FALSE(DecodeTextElements(stream, 3, bits, out));
  for (size_t cut = 0; cut < stream.size(); ++cut) {
    Bytes part(stream.begin(), stream.begin() + cut);
    EXPECT_FALSE(DecodeTextElements(part, 2, bits, out)) << cut;
  }
  EXPECT_FALSE(DecodeTextElements(stream, 1, {1, 1, 1, 1, 1, 40}, out));
  EXPECT_FALSE(DecodeTextElements({}, 65535, bits, out));
}

TEST(Placement, BothSizesInBothVersionRanges) {
  struct Case {
    int version;
    ObjectPlacement p;
    size_t size;
  } cases[] = {
      {21, {7, 7, 10, 20, 10, 20}, 8},
      {21, {7, 3, 10, 20, 1, 2}, 12},
      {22, {7, 7, 10, 20, 10, 20}, 12},
      {24, {70000, 3, 10, 20, 1, 2}, 16},
  };
  for (const auto& c : cases) {
    ByteWriter w;
    ASSERT_TRUE(WritePlacement(w, c.p, c.version)) << c.version;
    EXPECT_EQ(w.size(), c.size) << c.version;
    ByteReader r(w.buffer());
    ObjectPlacement back;
    ASSERT_TRUE(ReadPlacement(r, c.version, back));
    EXPECT_EQ(back, c.p);
    EXPECT_TRUE(r.at_end());
  }
  ByteWriter w;
  EXPECT_FALSE(WritePlacement(w, {70000, 70000, 0, 0, 0, 0}, 21));
  // The same four 16-bit words read as a 16-bit placement fill x0 and y0 in.
  Bytes raw = RawBytes().u16(4).u16(4).u16(9).u16(8).b;
  ByteReader r(raw);
  ObjectPlacement p;
  ASSERT_TRUE(ReadPlacement(r, 21, p));
  EXPECT_EQ(p, (ObjectPlacement{4, 4, 9, 8, 9, 8}));
}

TEST(Mask, RawUpToTheThresholdAndJbigAbove) {
  struct Case {
    uint8_t type;
    uint16_t width, height;
    bool jbig;
  } cases[] = {
      {kObjectTwoColour, 40, 20, false},  // 100 bytes of rows
      {kObjectTwoColour, 41, 20, true},   // 120 bytes
      {kObjectTwoColourAlt, 41, 20, true},
      {kObjectRegions, 41, 20, true},
      {kObjectPalette, 801, 1, true},
      {kObjectPalette, 800, 0, false},
      {7, 41, 20, false},  // other types carry raw rows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.width << "x" << c.height);
    ImageObject o;
    o.type = c.type;
    o.width = c.width;
    o.height = c.height;
    const Bytes rows = Rows(MaskBytes(c.width, c.height), c.width);
    ASSERT_TRUE(EncodeMask(c.type, rows, c.width, c.height, o.data));
    EXPECT_EQ(MaskStoredAsJbig(c.type, c.width, c.height), c.jbig);
    if (c.jbig) {
      std::vector<uint8_t> plane;
      ASSERT_TRUE(Jbig_Decode_From_Memory(o.data, rows.size(), plane));
      EXPECT_EQ(plane, rows);
    } else {
      EXPECT_EQ(o.data, rows);
    }
    std::vector<uint8_t> back;
    ASSERT_TRUE(DecodeMask(o, back));
    EXPECT_EQ(back, rows);
  }
  ImageObject o;
  o.type = kObjectTwoColour;
  o.width = 40;
  o.height = 20;
  EXPECT_FALSE(EncodeMask(kObjectPicture, Rows(100, 0), 40, 20, o.data));
  EXPECT_FALSE(EncodeMask(kObjectTwoColour, Rows(99, 0), 40, 20, o.data));
  o.data = Rows(99, 0);  // raw rows shorter than the object
  std::vector<uint8_t> back;
  EXPECT_FALSE(DecodeMask(o, back));
  o.width = 41;  // JBIG expected, raw bytes found
  o.data = Rows(120, 0);
  EXPECT_FALSE(DecodeMask(o, back));
}

TEST(PageBlob, RoundTripsObjectsPlacementsAndElements) {
  PageBlob page;
  ImageObject regions;
  regions.type = kObjectRegions;
  regions.width = 16;
  regions.height = 4;
  regions.regions = {{0, 0, 0, 7, 3}, {1, 8, 0, 15, 3}};
  regions.colours = {{1, 2, 3}, {4, 5, 6}};
  regions.data = Rows(8, 1);
  ImageObject palette;
  palette.type = kObjectPalette;
  palette.width = 8;
  palette.height = 2;
  palette.colours = {{9, 9, 9}};
  palette.data = Rows(2, 2);
  ImageObject picture;
  picture.type = kObjectPicture;
  picture.width = 320;
  picture.height = 200;
  picture.data = Rows(500, 3);
  ImageObject mask;
  mask.type = kObjectTwoColour;
  mask.width = 8;
  mask.height = 1;
  mask.background = {255, 255, 255};
  mask.foreground = {1, 2, 3};
  mask.data = {0xAA};
  page.objects = {regions, palette, picture, mask};
  page.placements = {{4, 4, 1, 2, 1, 2}, {5, 2, 3, 4, 5, 6}};
  page.elements = {El(100 | kRunStart, 50, 12, 14, 5, 2), El(115 | kRunEnd, 50, 13, 14, 6, 2)};
  const ElementBitWidths bits = {10, 9, 6, 3, 5, 5};

  for (int version : {21, 24}) {
    ByteWriter w;
    ASSERT_TRUE(WritePageBlob(w, page, version, bits));
    ByteReader r(w.buffer());
    PageBlob back;
    ASSERT_TRUE(ReadPageBlob(r, version, {4, 7}, bits, back)) << version;
    EXPECT_EQ(back.objects, page.objects);
    EXPECT_EQ(back.placements, page.placements);
    EXPECT_EQ(back.elements, page.elements);
    EXPECT_TRUE(r.at_end());
  }

  // A page with nothing: no definitions, placement count 0, glyph count 0 and length 0.
  std::vector<uint8_t> raw;
  ASSERT_TRUE(EncodePageBlob(PageBlob(), 24, kNoElementBits, raw));
  EXPECT_EQ(raw, Bytes(8, 0));
}

TEST(PageBlob, DamagedPagesAreRefused) {
  PageBlob page;
  ImageObject mask;
  mask.type = kObjectTwoColourAlt;
  mask.width = 8;
  mask.height = 3;
  mask.data = Rows(3, 0);
  page.objects = {mask, mask};
  page.placements = {{0, 1, 5, 5, 6, 6}};
  page.elements = {El(3, 4, 5, 6, 1, 1), El(14, 4, 5, 6, 2, 1)};
  const ElementBitWidths bits = {8, 8, 4, 4, 4, 4};
  std::vector<uint8_t> raw;
  ASSERT_TRUE(EncodePageBlob(page, 24, bits, raw));
  PageBlob back;
  ASSERT_TRUE(DecodePageBlob(raw, 24, {0, 1}, bits, back));
  for (size_t cut = 0; cut < raw.size(); ++cut)
    EXPECT_FALSE(DecodePageBlob(std::span(raw).first(cut), 24, {0, 1}, bits, back)) << cut;
  for (ObjectRange bad :
       {ObjectRange{1, 0}, ObjectRange{-1, 3}, ObjectRange{-2, -2}, ObjectRange{0, 0x7FFFFFFE}})
    EXPECT_FALSE(DecodePageBlob(raw, 24, bad, bits, back)) << bad.first << "," << bad.last;
  // An object whose data size runs past the page.
  Bytes huge = RawBytes().u8(kObjectPicture).u16(1).u16(1).u32(0xFFFFFFF0).u16(0).b;
  EXPECT_FALSE(DecodePageBlob(huge, 24, {0, 0}, bits, back));
  // A region object whose counts run past the page.
  Bytes regions = RawBytes().u8(kObjectRegions).u16(0xFFFF).u16(0xFFFF).fill(20, 0).b;
  EXPECT_FALSE(DecodePageBlob(regions, 24, {0, 0}, bits, back));
  // A glyph count the stream cannot hold.
  Bytes glyphs = RawBytes().u16(0).u16(900).u32(2).u8(0).u8(0).b;
  EXPECT_FALSE(DecodePageBlob(glyphs, 24, {-1, -1}, bits, back));
}
