/*
 * Checks the sections between a document's page sizes and its first page blob, in both directions.
 * A model with its switches on is written, wrapped into a document by Header and Assemble, found
 * again by Locate and read back for comparison. Other tests lay the bytes by hand, skip chosen
 * sections, cut or alter the data, or spoil a model before writing it. The switches in the flag
 * and extension blocks decide which sections follow, so model, switches and byte order must agree.
 * A successful read has to stop exactly at the first page offset, even when sections were not
 * kept.
 */
#include "kvx/format/sections.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "kvx/format/container.h"
#include "kvx/format/page_blob.h"
#include "tests/support/doc_builder.h"

using namespace kvx;
using testsupport::Bytes;
using testsupport::RawBytes;

namespace {

using F = FlagBlock;
using E = ExtensionBlock;

// Gives repeatable data, with a different seed for each payload so that mixed-up sections fail the
// comparison. The shifted term keeps one 256-byte stretch from equalling the next.
Bytes Pattern(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 37 + seed * 11) ^ (i >> 3));
  return b;
}

template <size_t N>
std::array<uint8_t, N> Field(const std::string& text) {
  // Starts from zeros so that bytes behind a short text have a known value when whole fields are
  // compared.
  std::array<uint8_t, N> f{};
  SetFieldText(f, text);
  return f;
}

// A model with every switch on and something in every section.
DocumentSections EverySwitch() {
  DocumentSections s;
  // Pages must exist before the per-page lists are filled. The lists are uneven on purpose: a page
  // without links, marks or hidden text sits between pages that have them.
  s.pages.resize(3);
  F& f = s.flags;
  f[F::kPictureDpi] = 1;
  // Has to be 1 for the round trip: the writer stores a 2 here as 1, so the model read back would
  // differ.
  f[F::kHyperLinks] = 1;
  // Values such as 3, 7, 2 and 9 show that these bytes are kept as numbers and not reduced to on
  // or off.
  f[F::kCopyPaste] = 3;
  f[F::kReserved] = 7;
  // This source kind is what brings the area lists into the header.
  f[F::kSourceKind] = kSourceSpreadsheet;
  f[F::kBookmarks] = 1;
  f[F::kWatermark] = 1;
  f[F::kHtmlExport] = 1;
  f[F::kPageMark] = 1;
  f[F::kAttachedFiles] = 1;
  f[F::kWritingDirection] = 2;
  f[F::kByte11] = 9;
  f[F::kRangeMarking] = 1;
  f[F::kPageDpi] = 1;
  f[F::kExtension] = 1;
  E& e = s.extension;
  for (auto b : {E::kHiddenText, E::kRecordTable, E::kOwnerBlock, E::kTextFields, E::kQtiData,
                 E::kMetaItems, E::kAdminPassword, E::kSourceName})
    e[b] = 1;
  // This byte is a count, not a switch. It must equal the number of banners below, or
  // WriteSections refuses the model.
  e[E::kBannerCount] = 3;

  const uint8_t picture[] = {150, 200, 255};
  // 300 does not fit a byte, so a page resolution stored in 8 bits would fail, while 255 above is
  // the largest picture resolution a byte can hold.
  const uint16_t dpi[] = {180, 300, 72};
  for (size_t p = 0; p < 3; ++p) {
    s.pages[p].picture_dpi = picture[p];
    s.pages[p].dpi = dpi[p];
  }
  s.pages[0].links.push_back(
      {{10, 20, 300, 40}, kNoTargetPage, Field<100>("http://example.invalid/a")});
  // 100 characters for a field of 100 bytes: the text is as long as the field itself.
  s.pages[2].links.push_back({{1, 2, 3, 4}, kNoTargetPage, Field<100>(std::string(100, 'L'))});
  s.pages[2].links.push_back({{5, 6, 7, 8}, 1, {}});
  s.pages[1].areas = {AreaList{{{0, 0, 99, 19}, {100, 0, 199, 19}}}, AreaList{{{0, 20, 99, 39}}}};
  // One list without rectangles, which has to come back as an empty list and not as no list, the
  // state of page 0.
  s.pages[2].areas = {AreaList{}};
  s.bookmark_text = FormatBookmarkText({{{1, "Start"}}, {}, {{2, "A|B"}, {3, "\xC7\xD1"}}});
  // 16 + 35 = 51 raw bytes: the first size that is deflated.
  s.watermark = {90, kWatermarkDiagonal, 7, 5, Pattern(35, 1)};
  // 4 by 3 needs the 12 pixel bytes given here; with one more, the writer refuses the model.
  s.page_mark = {4, 3, Pattern(12, 2), {'1', '0', '1'}};
  s.files.push_back({0, 5, Field<100>("a.txt"), {'h', 'e', 'l', 'l', 'o'}});
  s.files.push_back({1, 6, Field<100>("big.bin"), Pattern(3000, 3)});
  s.range_password = 0xDEADBEEF;
  s.pages[0].black_marks = {{1, 2, 30, 40}};
  s.pages[2].black_marks = {{5, 5, 6, 6}, {7, 7, 8, 8}};
  s.pages[0].hidden_text = {{0xD55C, 10, 10, 20, 20}, {'A', 30, 10, 12, 20}};
  s.pages[2].hidden_text = {{'z', 1, 2, 3, 4}};
  // Record size 5 times record count 3 gives the 15 bytes of data. With a count of 4 the product
  // is 20 and the writer refuses the table.
  s.record_table = {5, 3, 77, Pattern(15, 4)};
  s.owner = Field<128>("Q owner");
  s.text_fields[0] = Field<256>("one \xB0\xA1");
  s.text_fields[2] = Field<256>("three");
  // The first and second lists must have the same length, here two. The second entry has no
  // rectangles, and the values 70000 and 80000 below need more than 16 bits.
  s.qti.first = {{1, 100, {1, 2, 3, 4}, {{5, 6, 7, 8}, {9, 10, 11, 12}}},
                 {2, 200, {0, 0, 1, 1}, {}}};
  s.qti.second = {{7, 70000, {2, 3, 4, 5}}, {8, 80000, {6, 7, 8, 9}}};
  s.meta_items = {{"Title", Pattern(20, 5)}, {"Empty", {}}};
  s.admin_password = 0x12345678;
  // The banners cover a normal one, one with empty link and image, and one whose texts have 255
  // characters, the longest that the reader keeps uncut.
  s.banners = {{"Banner one", "http://example.invalid/1", Pattern(70, 6)},
               {"Two", "", {}},
               {std::string(255, 'T'), std::string(255, 'K'), Pattern(3, 7)}};
  s.source_name = Field<80>("report.hwp");
  // Ranges include both ends and must match Pages(): page 0 defines objects 0 and 1, page 2 only
  // object 2. Page 1 keeps its default, which stands for no definitions.
  s.pages[0].objects = {0, 1};
  s.pages[2].objects = {2, 2};
  return s;
}

// EncodeMask picks the stored form from type and size. 41 by 20 makes 6 bytes a row and 120 in
// total, which is stored as JBIG, while 16 by 4 makes 8 bytes and stays raw; the two masks in
// Pages() thus cover both forms.
ImageObject MaskObject(uint8_t type, uint16_t w, uint16_t h, unsigned seed) {
  ImageObject o;
  o.type = type;
  o.width = w;
  o.height = h;
  if (type != kObjectRegions && type != kObjectPalette) {  // these carry colour lists instead
    o.background = {255, 255, 255};
    o.foreground = {10, 20, 30};
  }
  // EXPECT is used because a fatal assertion needs a function returning void. A failed encoding is
  // reported, but the object is still returned.
  EXPECT_TRUE(EncodeMask(type, Pattern(MaskBytes(w, h), seed), w, h, o.data));
  return o;
}

// Pages that define objects 0 and 1 on page 0 and object 2 on page 2.
std::vector<PageBlob> Pages() {
  std::vector<PageBlob> pages(3);
  ImageObject picture;
  picture.type = kObjectPicture;
  picture.width = 640;
  picture.height = 480;
  picture.data = Pattern(300, 8);
  ImageObject regions = MaskObject(kObjectRegions, 16, 4, 9);
  regions.regions = {{0, 0, 0, 7, 3}, {1, 8, 0, 15, 3}};
  regions.colours = {{1, 2, 3}, {4, 5, 6}};
  pages[0].objects = {MaskObject(kObjectTwoColour, 41, 20, 10), picture};
  // Both placements repeat the object number and the position, which allows the short form. The
  // one on page 1 has differing pairs and needs the long form, so both sizes occur in the
  // documents.
  pages[0].placements = {{0, 0, 5, 6, 5, 6}, {1, 1, 100, 200, 100, 200}};
  // Page 1 defines nothing and places objects that came with page 0.
  pages[1].placements = {{1, 0, 7, 8, 9, 10}};
  pages[2].objects = {regions};
  pages[2].placements = {{2, 2, 0, 0, 0, 0}};
  return pages;
}

// The header from the version line to the last section, as a writer lays it out.
Bytes Header(const DocumentSections& s, int version, uint32_t objects) {
  // The order of parts here must match the steps in Locate exactly; a part added to one has to be
  // added to the other.
  ByteWriter w;
  auto line = MakeVersionLine(version);
  w.bytes(line.data(), line.size()).text(kCodePartTitle);
  Bytes code(4, 0);
  EXPECT_TRUE(PackBlock(w, code, Packing::kAlways));
  w.text(kPartEnd).text(kFontPartTitle);
  EXPECT_TRUE(PackBlock(w, Bytes(16, 0), Packing::kAlways));
  // The count of 2 announces two colours of three bytes, black and white. Locate skips 3 times the
  // count.
  w.text(kPartEnd).text(kPallPartTitle).u16(2).bytes(Bytes{0, 0, 0, 255, 255, 255});
  w.text(kPartEnd).text(kPagePartTitle);
  w.u16(static_cast<uint16_t>(s.pages.size())).u16(200).u32(0);
  // Two 16-bit sizes for each page, the 4 bytes per page that Locate steps over.
  for (size_t i = 0; i < s.pages.size(); ++i) w.u16(595).u16(842);
  // The width of the object count depends on the version. Locate decides with the same function,
  // using the version it reads from the version line.
  if (HasWideObjectNumbers(version))
    w.u32(objects);
  else
    w.u16(static_cast<uint16_t>(objects));
  EXPECT_TRUE(WriteSections(w, s, version));
  return w.take();
}

struct Assembled {
  Bytes bytes;
  std::vector<Bytes> blobs;
};

Assembled Assemble(const DocumentSections& s, const std::vector<PageBlob>& pages, int version) {
  Assembled doc;
  // The 3 is the number of objects that Pages() defines, so a change there has to be repeated
  // here.
  Bytes header = Header(s, version, 3);
  DocumentPieces pieces;
  pieces.header = header;
  for (const auto& page : pages) {
    ByteWriter w;
    // These pages hold no text elements, so element widths of zero are enough. The later
    // ReadPageBlob calls must pass the same widths.
    EXPECT_TRUE(WritePageBlob(w, page, version, kNoElementBits));
    doc.blobs.push_back(w.take());
  }
  // Runs after the blobs are complete, so the list they live in no longer grows and moves them
  // while pieces are being collected.
  for (const auto& blob : doc.blobs) pieces.pages.push_back(blob);
  EXPECT_TRUE(AssembleDocument(pieces, doc.bytes));
  return doc;
}

// Puts a reader over the document (from its table) on the flag block.
struct Located {
  // Built from a pointer into the caller's bytes, so the document must stay alive and unchanged in
  // size while this reader is used.
  ByteReader in;
  PageTable table;
  int version = 0;
  size_t flag_block_at = 0;
};

// Walks the fixed parts in front of the flag block and leaves the reader there, ready for
// ReadSections. Positions count from table_at, so offsets from the table can be used with this
// reader directly.
Located Locate(const Bytes& doc, size_t table_at = 0) {
  Located at;
  ByteReader& in = at.in;
  in = ByteReader(doc.data() + table_at, doc.size() - table_at);
  EXPECT_TRUE(ReadPageTable(in, at.table));
  in.seek(at.table.version_line_offset());
  std::span<const uint8_t> line;
  EXPECT_TRUE(in.take(kVersionLineSize, line));
  at.version = VersionFromLine(line.data());
  uint16_t colours = 0, pages = 0, dpi = 0;
  uint32_t password = 0;
  // The results of these steps are not checked singly. A step that fails leaves the reader in a
  // failed state, which the single ok() check at the end reports.
  in.expect(kCodePartTitle);
  SkipBlock(in);
  in.expect(kPartEnd);
  in.expect(kFontPartTitle);
  SkipBlock(in);
  in.expect(kPartEnd);
  in.expect(kPallPartTitle);
  in.u16(colours);
  in.skip(3u * colours);
  in.expect(kPartEnd);
  in.expect(kPagePartTitle);
  in.u16(pages);
  in.u16(dpi);
  in.u32(password);
  in.skip(4u * pages);
  in.skip(HasWideObjectNumbers(at.version) ? 4 : 2);
  EXPECT_TRUE(in.ok());
  at.flag_block_at = in.pos();
  return at;
}

}  // namespace

TEST(Sections, EverySwitchRoundTripsThroughADocument) {
  const DocumentSections model = EverySwitch();
  const auto pages = Pages();
  // Version 23 stores object ranges in 16 bits and 24 in 32 bits, so the same model passes through
  // both layouts.
  for (int version : {21, 23, 24, 30}) {
    SCOPED_TRACE(version);
    Assembled doc = Assemble(model, pages, version);
    Located at = Locate(doc.bytes);
    ASSERT_EQ(at.version, version);

    DocumentSections read;
    SectionReadResult r = ReadSections(at.in, at.table.count, version, read);
    ASSERT_TRUE(r.ok()) << SectionName(r.section);
    EXPECT_EQ(r.dropped, 0u);
    // A failure here says only that the models differ; the three comparisons that follow print the
    // values of the parts they cover.
    EXPECT_TRUE(read == model);
    EXPECT_EQ(read.owner, model.owner);
    EXPECT_EQ(read.banners, model.banners);
    EXPECT_EQ(read.pages, model.pages);
    // The sections end exactly where the first page begins.
    EXPECT_EQ(at.in.pos(), at.table.offsets[0]);

    // The ranges behind the sections say which definitions each blob holds.
    for (size_t p = 0; p < pages.size(); ++p) {
      ByteReader in(doc.bytes);
      ASSERT_TRUE(in.seek(at.table.offsets[p]));
      PageBlob blob;
      // A blob does not say how many objects it defines. The count comes from the range just read,
      // so a wrong range would shift the placements and the final position too.
      ASSERT_TRUE(ReadPageBlob(in, version, read.pages[p].objects, kNoElementBits, blob)) << p;
      EXPECT_EQ(blob.objects, pages[p].objects) << p;
      EXPECT_EQ(blob.placements, pages[p].placements) << p;
      // The table has one more offset than pages, so the last page is checked against the end
      // offset.
      EXPECT_EQ(in.pos(), at.table.offsets[p + 1]);
    }
    EXPECT_TRUE(ParseBookmarkText(read.bookmark_text, 3)[2] ==
                (std::vector<BookmarkEntry>{{2, "A|B"}, {3, "\xC7\xD1"}}));
  }
}

TEST(Sections, StoredBytesFollowTheLayout) {
  DocumentSections s = EverySwitch();
  s.flags[F::kHyperLinks] = 2;  // stored as 1
  ByteWriter w;
  ASSERT_TRUE(WriteSections(w, s, 24));
  const Bytes& b = w.buffer();
  // Flag block with byte 1 as 1, then one picture resolution byte per page.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 15), (Bytes{1, 1, 3, 7, 2, 1, 1, 1, 1, 1, 2, 9, 1, 1, 1}));
  EXPECT_EQ(Bytes(b.begin() + 15, b.begin() + 18), (Bytes{150, 200, 255}));
  // Hyperlinks: the total, then page 0's link, then page 2's two.
  EXPECT_EQ(platform::LoadU32(&b[18]), 3u);
  // The records start at 22: 15 flag bytes, 3 resolution bytes and a 4-byte total. A record takes
  // 112 bytes, namely 2 for the page, 8 for the rectangle, 2 for the target and 100 for the text.
  // The last one therefore starts at 246, with its target at 256.
  EXPECT_EQ(platform::LoadU16(&b[22]), 0u);
  EXPECT_EQ(platform::LoadU16(&b[22 + 112]), 2u);
  EXPECT_EQ(platform::LoadU16(&b[22 + 224 + 10]), 1u);  // target page of the last link

  // The owner block and text fields are stored complemented, the model stays plain.
  DocumentSections owner_only;
  owner_only.pages.resize(1);
  owner_only.flags[F::kExtension] = 1;
  owner_only.extension[E::kOwnerBlock] = 1;
  owner_only.owner = Field<128>("Q");
  ByteWriter o;
  ASSERT_TRUE(WriteExtensionSections(o, owner_only));
  ASSERT_EQ(o.size(), kOwnerBlockSize);
  // 'Q' is 81 and is stored as 174, and the zeros behind it become 255. The model is checked again
  // below because writing must not complement it in place.
  EXPECT_EQ(o.buffer()[0], 255 - 'Q');
  EXPECT_EQ(o.buffer()[1], 255);
  EXPECT_EQ(owner_only.owner[0], 'Q');

  // The extension block without sections: its 100 bytes and the ranges only.
  DocumentSections bare;
  bare.pages.resize(2);
  bare.flags[F::kExtension] = 1;
  ByteWriter x;
  ASSERT_TRUE(WriteSections(x, bare, 24));
  EXPECT_EQ(x.size(), 15u + 100u + 2u * 8u);
  ByteWriter y;
  ASSERT_TRUE(WriteSections(y, bare, 23));
  EXPECT_EQ(y.size(), 15u + 100u + 2u * 4u);
  // Two pages with default ranges of -1 to -1 give four 16-bit words of 0xFFFF, the stored sign
  // for a page that defines no objects.
  EXPECT_EQ(Bytes(y.buffer().end() - 8, y.buffer().end()), Bytes(8, 0xFF));
}

TEST(Sections, ReadsAHandLaidFixture) {
  // The bytes are laid by hand and not by WriteSections, so a mistake made alike in writer and
  // reader cannot cancel itself out.
  testsupport::DocSpec layout;
  layout.version = 23;  // 32-bit object numbers, 16-bit object ranges
  layout.object_count = 1;
  layout.flags[F::kHyperLinks] = 2;  // any non-zero value announces hyperlinks
  layout.flags[F::kSourceKind] = kSourceSpreadsheet;
  layout.flags[F::kBookmarks] = 1;
  layout.flags[F::kWatermark] = 1;
  layout.flags[F::kAttachedFiles] = 1;
  layout.flags[F::kRangeMarking] = 1;
  layout.flags[F::kExtension] = 1;
  Bytes ext(100, 0);
  ext[E::kHiddenText] = 1;
  ext[E::kOwnerBlock] = 1;
  ext[E::kAdminPassword] = 1;
  ext[E::kBannerCount] = 3;  // a count: three records follow
  ext[E::kSourceName] = 1;
  // This switch has no section of its own: nothing is laid for it below, and it must merely
  // survive the read.
  ext[E::kEditForbidden] = 1;
  RawBytes sec;
  sec.u32(2);
  // The link for page 1 comes before the one for page 0, so the reader must go by the page number
  // in the record and not by its order. 0xFFFF stands for no target page.
  sec.u16(1).u16(1).u16(2).u16(3).u16(4).u16(0xFFFF).field("http://x.invalid", 100);
  sec.u16(0).u16(5).u16(6).u16(7).u16(8).u16(1).field("", 100);
  // One list, for page 0, with one rectangle: 9, 8, 7, 6.
  sec.block(RawBytes().u16(1).u16(0).u16(1).u16(9).u16(8).u16(7).u16(6).b);
  const std::string marks = "1|Cover|1\r\n2|Body|2";
  // The length counts the text alone. Its last line has no line end and still has to give a
  // bookmark.
  sec.u32(static_cast<uint32_t>(marks.size())).text(marks);
  sec.block(RawBytes().u32(90).u32(3).u32(2).u32(2).fill(4, 1).b);
  // The name takes the first 100 bytes of the block, so the file's own contents are the three
  // bytes behind it.
  sec.u32(1).u32(0).u32(42).block(RawBytes().field("note.txt", 100).text("abc").b);
  sec.u32(1).u32(0xCAFE).u16(1).u16(10).u16(11).u16(12).u16(13);
  sec.bytes(ext);
  // Hidden text has no page numbers. It is a count for each page in turn: one entry for page 0,
  // then 0 for page 1.
  sec.u16(1).u16(0xAC00).u16(1).u16(2).u16(3).u16(4).u16(0);
  layout.sections = sec.b;
  // The ranges lie between the two groups of sections. What was laid so far comes before them;
  // owner, password, banners and source name come after.
  layout.object_ranges = {{0, 0}, {-1, -1}};
  Bytes owner(128, 0);
  owner[1] = 'x';  // set bytes behind a zero first byte do not make an owner
  RawBytes after;
  after.complemented(owner).u32(0x01020304);
  // Banner i has an image of i bytes, so the first has none and the third has two. A wrong step
  // over any part would misread the next length.
  for (int i = 0; i < 3; ++i)
    after.u32(2).text("b" + std::to_string(i)).u32(1).text("l").u32(i).fill(i, 0xEE);
  after.field("source.doc", 80);
  layout.after_ranges = after.b;
  // Page 0 defines object 0, an 8 x 2 mask, and places it; page 1 places it again.
  RawBytes page0;
  // A width of 8 makes one byte a row, so two rows give the data size of 2. Page 1 names object 0
  // again without defining it.
  page0.u8(kObjectTwoColourAlt).fill(3, 255).fill(3, 0).u16(8).u16(2).u32(2).u8(0xF0).u8(0x0F);
  page0.u16(1).u32(0).u32(0).u16(10).u16(20);  // one placement
  page0.u16(0).u32(0);                         // no glyphs
  RawBytes page1;
  page1.u16(1).u32(0).u32(0).u16(30).u16(40).u16(0).u32(0);
  layout.pages = {testsupport::PackedBlock(page0.b), testsupport::PackedBlock(page1.b)};
  auto doc = testsupport::BuildDocument(layout);

  Located at = Locate(doc.bytes);
  DocumentSections s;
  SectionReadResult r = ReadSections(at.in, 2, 23, s);
  ASSERT_TRUE(r.ok()) << SectionName(r.section);
  EXPECT_EQ(at.in.pos(), doc.offsets[0]);
  EXPECT_EQ(s.pages[0].links.size(), 1u);
  ASSERT_EQ(s.pages[1].links.size(), 1u);
  EXPECT_EQ(FieldText(s.pages[1].links[0].text), "http://x.invalid");
  EXPECT_EQ(s.pages[1].links[0].rect, (Rect16{1, 2, 3, 4}));
  EXPECT_EQ(s.pages[0].links[0].target, 1);
  ASSERT_EQ(s.pages[0].areas.size(), 1u);
  EXPECT_EQ(s.pages[0].areas[0].rects, (std::vector<Rect16>{{9, 8, 7, 6}}));
  auto bookmarks = ParseBookmarkText(s.bookmark_text, 2);
  EXPECT_EQ(bookmarks[1], (std::vector<BookmarkEntry>{{2, "Body"}}));
  EXPECT_EQ(s.watermark.pixels, Bytes(4, 1));
  ASSERT_EQ(s.files.size(), 1u);
  EXPECT_EQ(FieldText(s.files[0].name), "note.txt");
  EXPECT_EQ(s.files[0].value, 42u);
  EXPECT_EQ(s.files[0].bytes, (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(s.range_password, 0xCAFEu);
  EXPECT_EQ(s.pages[1].black_marks, (std::vector<Rect16>{{10, 11, 12, 13}}));
  EXPECT_EQ(s.pages[0].hidden_text, (std::vector<HiddenTextEntry>{{0xAC00, 1, 2, 3, 4}}));
  EXPECT_EQ(s.pages[0].objects, (ObjectRange{0, 0}));
  EXPECT_EQ(s.pages[1].objects, (ObjectRange{-1, -1}));
  EXPECT_EQ(s.owner[1], 'x');
  // The stored bytes are kept, yet the owner counts as absent because the first byte is zero.
  EXPECT_FALSE(s.HasOwner());
  EXPECT_EQ(s.admin_password, 0x01020304u);
  ASSERT_EQ(s.banners.size(), 3u);
  EXPECT_EQ(s.banners[2].text, "b2");
  EXPECT_EQ(s.banners[2].image, Bytes(2, 0xEE));
  EXPECT_EQ(FieldText(s.source_name), "source.doc");
  EXPECT_EQ(s.extension[E::kEditForbidden], 1);

  ByteReader page(doc.bytes);
  page.seek(doc.offsets[0]);
  PageBlob blob;
  ASSERT_TRUE(ReadPageBlob(page, 23, s.pages[0].objects, kNoElementBits, blob));
  ASSERT_EQ(blob.objects.size(), 1u);
  EXPECT_EQ(blob.objects[0].data, (Bytes{0xF0, 0x0F}));
  EXPECT_EQ(blob.placements[0].x0, 10);
}

TEST(Sections, KeepsChosenSectionsAndStepsOverTheRest) {
  const DocumentSections model = EverySwitch();
  Assembled doc = Assemble(model, Pages(), 24);
  const size_t end = Locate(doc.bytes).table.offsets[0];

  // Stepping over any one section, or all of them, ends in the same place.
  for (int i = 0; i < static_cast<int>(Section::kCount); ++i) {
    Section skipped = static_cast<Section>(i);
    Located at = Locate(doc.bytes);
    DocumentSections s;
    ASSERT_TRUE(ReadSections(at.in, 3, 24, s, SectionSet::All().without(skipped)).ok())
        << SectionName(skipped);
    EXPECT_EQ(at.in.pos(), end) << SectionName(skipped);
  }
  Located at = Locate(doc.bytes);
  DocumentSections none;
  // Flags and extension block are still read when nothing is kept, because they tell which
  // sections have to be stepped over. The page list also gets its three entries, left at their
  // defaults.
  ASSERT_TRUE(ReadSections(at.in, 3, 24, none, SectionSet::None()).ok());
  EXPECT_EQ(at.in.pos(), end);
  EXPECT_EQ(none.flags, model.flags);
  EXPECT_EQ(none.extension, model.extension);
  EXPECT_EQ(none.pages, std::vector<PageSections>(3));
  EXPECT_TRUE(none.banners.empty());

  // What a viewer keeps: no attached files, QtiData, metadata or banners.
  const SectionSet viewer = SectionSet::All()
                                .without(Section::kAttachedFiles)
                                .without(Section::kQtiData)
                                .without(Section::kMetaItems)
                                .without(Section::kBanners);
  Located v = Locate(doc.bytes);
  DocumentSections kept;
  ASSERT_TRUE(ReadSections(v.in, 3, 24, kept, viewer).ok());
  // The switches stay as stored even for sections that were not kept: the banner byte still says 3
  // while the banner list is empty.
  DocumentSections expected = model;
  expected.files.clear();
  expected.qti = {};
  expected.meta_items.clear();
  expected.banners.clear();
  EXPECT_TRUE(kept == expected);
}

TEST(Sections, DamagedSectionsAreRefusedOrTheirRecordsDropped) {
  // A case expects either an error in a named section, or none with Section::kCount as the section
  // and a number of dropped records. The check function runs only in the second situation and may
  // be null.
  struct Case {
    const char* name;
    std::function<void(testsupport::DocSpec&)> lay;
    SectionError error;
    Section section;
    uint32_t dropped;
    std::function<void(const DocumentSections&)> check;
  };
  auto ext_with = [](std::initializer_list<std::pair<E::Byte, uint8_t>> bytes) {
    Bytes ext(100, 0);
    for (auto [b, v] : bytes) ext[b] = v;
    return ext;
  };
  const Case cases[] = {
      {"hyperlink on a page past the end",
       [](auto& d) {
         d.flags[F::kHyperLinks] = 1;
         // With two pages, numbers 0 and 1 are valid, so the first link is dropped and the second
         // kept. The fill of 110 is the rest of a 112-byte record; the dropped one must be passed
         // over in full.
         d.sections = RawBytes().u32(2).u16(2).fill(110, 0).u16(1).fill(110, 0).b;
       },
       SectionError::kNone, Section::kCount, 1,
       [](const DocumentSections& s) { EXPECT_EQ(s.pages[1].links.size(), 1u); }},
      {"range box and area list on pages past the end",
       [](auto& d) {
         d.flags[F::kSourceKind] = kSourceSpreadsheet;
         d.flags[F::kRangeMarking] = 1;
         // An area list for page 9 and a range box for page 2 are both dropped. They belong to
         // different sections, so the expected 2 shows that drops are added up over the whole
         // read.
         d.sections = RawBytes()
                          .block(RawBytes().u16(2).u16(9).u16(0).u16(0).u16(0).b)
                          .u32(2)
                          .u32(0)
                          .u16(2)
                          .fill(8, 0)
                          .u16(0)
                          .fill(8, 3)
                          .b;
       },
       SectionError::kNone, Section::kCount, 2,
       [](const DocumentSections& s) {
         EXPECT_EQ(s.pages[0].areas.size(), 1u);
         EXPECT_EQ(s.pages[0].black_marks, (std::vector<Rect16>{{0x303, 0x303, 0x303, 0x303}}));
       }},
      {"hyperlink count beyond the data",
       [](auto& d) {
         d.flags[F::kHyperLinks] = 1;
         // At 112 bytes a link this count needs about 30 billion bytes, more than 32 bits can
         // express, so the test for enough data must not wrap around.
         d.sections = RawBytes().u32(0x0FFFFFFF).b;
       },
       SectionError::kTruncated, Section::kHyperLinks, 0, nullptr},
      {"bookmark length beyond the data",
       [](auto& d) {
         d.flags[F::kBookmarks] = 1;
         d.sections = RawBytes().u32(5000).text("1|a|1").b;
       },
       SectionError::kTruncated, Section::kBookmarks, 0, nullptr},
      {"watermark size disagrees with its block",
       [](auto& d) {
         d.flags[F::kWatermark] = 1;
         // The block itself reads well, but 3 by 3 needs 9 pixels and holds 4. That makes it a bad
         // record, not a bad block.
         d.sections = RawBytes().block(RawBytes().u32(1).u32(3).u32(3).u32(3).fill(4, 1).b).b;
       },
       SectionError::kBadRecord, Section::kWatermark, 0, nullptr},
      {"watermark block that does not inflate",
       [](auto& d) {
         d.flags[F::kWatermark] = 1;
         // A raw size of 200 lies above the limit for plain storage, so the 10 bytes are taken as
         // compressed data, which they are not.
         d.sections = RawBytes().u32(200).u32(10).fill(10, 0x5A).b;
       },
       SectionError::kBadBlock, Section::kWatermark, 0, nullptr},
      {"page marking whose page bytes disagree with its block",
       [](auto& d) {
         d.flags[F::kPageMark] = 1;
         // One pixel is followed by a length of 9, but just two bytes remain in the block.
         d.sections = RawBytes().block(RawBytes().u32(1).u32(1).u8(1).u32(9).text("00").b).b;
       },
       SectionError::kBadRecord, Section::kPageMark, 0, nullptr},
      {"attached file shorter than its name",
       [](auto& d) {
         d.flags[F::kAttachedFiles] = 1;
         d.sections = RawBytes().u32(1).u32(0).u32(0).block(Bytes(60, 'n')).b;
       },
       SectionError::kBadRecord, Section::kAttachedFiles, 0, nullptr},
      {"record table whose size times count passes 32 bits",
       [&](auto& d) {
         d.flags[F::kExtension] = 1;
         // 0x10000 times 0x10001 is 0x100010000, one bit too wide for 32 bits, and only 16 bytes
         // follow.
         d.sections = RawBytes()
                          .bytes(ext_with({{E::kRecordTable, 1}}))
                          .u32(0x10000)
                          .u32(0x10001)
                          .u32(0)
                          .fill(16, 1)
                          .b;
       },
       SectionError::kTruncated, Section::kRecordTable, 0, nullptr},
      {"hidden text count beyond the data",
       [&](auto& d) {
         d.flags[F::kExtension] = 1;
         // The first count, for page 0, is valid. The 900 entries of page 1 would need 9000 bytes,
         // so the failure comes from a later page.
         d.sections = RawBytes().bytes(ext_with({{E::kHiddenText, 1}})).u16(0).u16(900).b;
       },
       SectionError::kTruncated, Section::kHiddenText, 0, nullptr},
      {"QtiData count beyond its block",
       [&](auto& d) {
         d.flags[F::kExtension] = 1;
         d.sections = ext_with({{E::kQtiData, 1}});
         // This section is stored behind the object ranges, so it goes into after_ranges. The
         // count claims 1000 entries where 40 bytes follow.
         d.after_ranges = RawBytes().block(RawBytes().u32(1000).fill(40, 0).b).b;
       },
       SectionError::kBadRecord, Section::kQtiData, 0, nullptr},
      {"metadata size disagrees with its block",
       [&](auto& d) {
         d.flags[F::kExtension] = 1;
         d.sections = ext_with({{E::kMetaItems, 1}});
         d.after_ranges =
             RawBytes().u32(1).block(RawBytes().u32(10).field("n", 128).fill(4, 0).b, true).b;
       },
       SectionError::kBadRecord, Section::kMetaItems, 0, nullptr},
      {"metadata name without a terminator is cut",
       [&](auto& d) {
         d.flags[F::kExtension] = 1;
         d.sections = ext_with({{E::kMetaItems, 1}});
         // The name fills its 128 bytes with no zero. It is cut to 127 characters and counted as
         // one drop, while the item and its data byte are kept.
         d.after_ranges = RawBytes().u32(1).block(RawBytes().u32(1).fill(128, 'm').u8(7).b, true).b;
       },
       SectionError::kNone, Section::kCount, 1,
       [](const DocumentSections& s) {
         ASSERT_EQ(s.meta_items.size(), 1u);
         EXPECT_EQ(s.meta_items[0].name, std::string(127, 'm'));
         EXPECT_EQ(s.meta_items[0].data, Bytes{7});
       }},
      {"over-long banner texts are cut and the next banner still reads",
       [&](auto& d) {
         d.flags[F::kExtension] = 1;
         d.sections = ext_with({{E::kBannerCount, 2}, {E::kSourceName, 1}});
         // 300 and 256 characters are both cut to 255, giving two drops. The reader must still
         // advance by the stored lengths, or the image size, the second banner and the source name
         // would be read from the wrong place.
         d.after_ranges = RawBytes()
                              .u32(300)
                              .fill(300, 'a')
                              .u32(256)
                              .fill(256, 'b')
                              .u32(1)
                              .u8(9)
                              .u32(2)
                              .text("ok")
                              .u32(0)
                              .u32(0)
                              .field("src", 80)
                              .b;
       },
       SectionError::kNone, Section::kCount, 2,
       [](const DocumentSections& s) {
         ASSERT_EQ(s.banners.size(), 2u);
         EXPECT_EQ(s.banners[0].text, std::string(255, 'a'));
         EXPECT_EQ(s.banners[0].link, std::string(255, 'b'));
         EXPECT_EQ(s.banners[0].image, Bytes{9});
         EXPECT_EQ(s.banners[1].text, "ok");
         EXPECT_EQ(FieldText(s.source_name), "src");
       }},
      {"banner image beyond the data",
       [&](auto& d) {
         d.flags[F::kExtension] = 1;
         d.sections = ext_with({{E::kBannerCount, 1}});
         d.after_ranges = RawBytes().u32(0).u32(0).u32(0x7FFFFFFF).b;
       },
       SectionError::kTruncated, Section::kBanners, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::DocSpec layout;
    // Set before the case lays its data, so that a case changes just what it needs and page
    // numbers 0 and 1 are the valid ones.
    layout.pages = {testsupport::EmptyPageBlob(), testsupport::EmptyPageBlob()};
    c.lay(layout);
    auto doc = testsupport::BuildDocument(layout);
    Located at = Locate(doc.bytes);
    DocumentSections s;
    SectionReadResult r = ReadSections(at.in, 2, layout.version, s);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.section, c.section) << SectionName(r.section);
    EXPECT_EQ(r.dropped, c.dropped);
    if (c.error == SectionError::kNone) {
      EXPECT_EQ(at.in.pos(), doc.offsets[0]);
      if (c.check) c.check(s);
    } else {
      // After an error the reader itself must be in a failed state, so a caller who goes on
      // reading with it gets no plausible values.
      EXPECT_FALSE(at.in.ok());
    }
  }

  DocumentSections s;
  // Fifteen zero bytes are a complete flag block with no sections, so the refusal comes from the
  // page count of 0 alone.
  Bytes flags(15, 0);
  ByteReader zero_pages(flags);
  EXPECT_EQ(ReadSections(zero_pages, 0, 24, s).error, SectionError::kBadRecord);
}

TEST(Sections, CutOrCorruptedHeadersNeverReadOutOfBounds) {
  Assembled doc = Assemble(EverySwitch(), Pages(), 24);
  Located at = Locate(doc.bytes);
  const size_t from = at.flag_block_at, to = at.table.offsets[0];
  for (size_t cut = from; cut < to; ++cut) {
    // The reader ends at the cut while the bytes behind it still exist, so a read beyond its limit
    // would find plausible data and wrongly succeed. Every length short of the first page must
    // fail.
    ByteReader in(doc.bytes.data(), cut);
    in.seek(from);
    DocumentSections s;
    EXPECT_FALSE(ReadSections(in, 3, 24, s).ok()) << cut;
  }
  // The fixed seed makes the rounds repeatable, so a failing one can be run again.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    Bytes bad = doc.bytes;
    // Changes up to four bytes between the flag block and the first page. Some rounds hit pixels
    // or text and still read well, others hit counts or sizes, so no result is expected.
    for (int k = 0; k < 4; ++k) bad[from + rng() % (to - from)] = static_cast<uint8_t>(rng());
    ByteReader in(bad);
    in.seek(from);
    DocumentSections s;
    ReadSections(in, 3, 24, s);  // any result, but within the data
    EXPECT_LE(in.pos(), bad.size());
  }
}

TEST(Sections, WritersRefuseModelsTheyCannotStore) {
  struct Case {
    const char* name;
    std::function<void(DocumentSections&)> spoil;
    // Needed because the width of an object range depends on the version.
    int version;
  };
  // The sizes chosen lie just past a limit: 256 rectangles in one entry and 0x10000 hidden texts
  // on one page. Others break an agreement between a count and its data by one element.
  const Case cases[] = {
      {"watermark pixels", [](auto& s) { s.watermark.pixels.pop_back(); }, 24},
      {"page mark pixels", [](auto& s) { s.page_mark.pixels.push_back(0); }, 24},
      {"record table size", [](auto& s) { s.record_table.record_count = 4; }, 24},
      {"banner count", [](auto& s) { s.banners.pop_back(); }, 24},
      {"QtiData lists", [](auto& s) { s.qti.second.pop_back(); }, 24},
      {"QtiData rectangles", [](auto& s) { s.qti.first[0].rects.resize(256); }, 24},
      {"hidden text count", [](auto& s) { s.pages[1].hidden_text.resize(0x10000); }, 24},
      {"16-bit object range",
       [](auto& s) {
         // 40000 exceeds 32767, the largest signed 16-bit value. Read back as signed it would turn
         // negative, like the -1 that marks a page without definitions.
         s.pages[2].objects = {40000, 40001};
       },
       23},
      {"no pages", [](auto& s) { s.pages.clear(); }, 24},
  };
  for (const Case& c : cases) {
    DocumentSections s = EverySwitch();
    ByteWriter ok;
    // The untouched model must be accepted first, which shows that the refusal below comes from
    // the spoiled part.
    ASSERT_TRUE(WriteSections(ok, s, c.version)) << c.name;
    c.spoil(s);
    ByteWriter w;
    EXPECT_FALSE(WriteSections(w, s, c.version)) << c.name;
  }
}

TEST(BookmarkText, LinesBecomePageEntries) {
  struct Case {
    std::string text;
    std::vector<std::vector<BookmarkEntry>> pages;  // of three
  };
  const std::string long_title(300, 't');
  // A line is level, title and page, split at its first and last bar, so bars may occur in a
  // title. Pages count from 1 in the text and from 0 in the result: page 3 lands in entry 2, and
  // 0, 4 or -1 is dropped for three pages. An empty level gives 0. Numbers of nine digits are
  // accepted, while ten digits drop the line even when the value is 1. A title of 300 characters
  // is cut to 255.
  const Case cases[] = {
      {"1|Intro|1\r\n2|Part|3\r\n", {{{1, "Intro"}}, {}, {{2, "Part"}}}},
      {"1|Zero|0\r\n1|Past|4\r\n1|Neg|-1\r\n", {{}, {}, {}}},
      {"3|Last without end|2", {{}, {{3, "Last without end"}}, {}}},
      {"1|Two fields\r\nno bars\r\n\r\n", {{}, {}, {}}},
      {"4|a|b|c|2\r\n", {{}, {{4, "a|b|c"}}, {}}},  // bars in the title
      {"||1\r\n-2|minus| 3\r\n", {{{0, ""}}, {}, {{-2, "minus"}}}},
      {"1234567890|long level|1\r\n1|long page|0000000001\r\n1|nine|000000001\r\n",
       {{{1, "nine"}}, {}, {}}},
      {"1|" + long_title + "|1", {{{1, long_title.substr(0, 255)}}, {}, {}}},
      {"1|a|1\r\n2|b|1\r\n1|c|1\r\n", {{{1, "a"}, {2, "b"}, {1, "c"}}, {}, {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseBookmarkText(c.text, 3), c.pages) << c.text;

  // Well-formed text survives a parse and a format unchanged.
  const std::string text = "1|Start|1\r\n2|A|B|2\r\n1|End|3\r\n";
  // The equality needs lines already in page order and a line end after the last one, because the
  // entries are grouped by page in between.
  EXPECT_EQ(FormatBookmarkText(ParseBookmarkText(text, 3)), text);
}
