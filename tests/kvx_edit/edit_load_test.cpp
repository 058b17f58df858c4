/*
 * Checks the loader for editing against documents built byte by byte. A test takes the fixture's
 * DocSpec, changes it or the bytes built from it, and loads the result from a scratch file through
 * Load_KVX4Edit or straight from memory through LoadEditDocument. The file route gives a handle or
 * null; the memory route also counts damaged pages and skipped glyphs. Expected values repeat the
 * fixture's numbers, so both must change together. Later tests separate damage that costs one page
 * or glyph from damage that refuses the load, then bound memory use and try random damage.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <random>

#include "kvx/format/edit_document.h"
#include "kvx/format/edit_save.h"
#include "platform/base/bytes.h"
#include "kvx/util/jbig.h"
#include "tests/kvx_edit/edit_fixture.h"
#include "tests/support/memory_probe.h"
#include "tests/support/scratch.h"

using namespace kvx;
using edittest::EditFixture;
using edittest::FixtureOptions;
using testsupport::BuildDocument;
using testsupport::Bytes;
using testsupport::DocSpec;

namespace {

// Gives a test its own scratch directory, since gtest builds a new fixture object for every test.
// The file name passed to Put matters: a name ending in "exe" makes the loader look for a document
// behind a program.
class EditLoad : public testing::Test {
 protected:
  std::string Put(const std::string& name, const Bytes& bytes) {
    std::string path = dir_.file(name);
    testsupport::WriteFile(path, bytes);
    return path;
  }
  testsupport::ScratchDir dir_;
};

// Reads the face up to its first zero byte, so the padding of the fixed-size field does not take
// part in comparisons.
std::string Face(const EditGlyph& g) {
  return std::string(g.face.data());
}

// Makes n bytes of filler that begin with the "MZ" signature of a DOS or Windows executable. n
// must be at least 2 for the signature to fit. The filler cycles through 0x90 to 0x96, so a prefix
// cut a few bytes off would not compare equal.
Bytes ViewerProgram(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(0x90 + i % 7);
  b[0] = 'M';
  b[1] = 'Z';
  return b;
}

}  // namespace

TEST_F(EditLoad, ReadsTheWholeDocument) {
  auto h = edittest::Load(Put("doc.kvx", BuildDocument(EditFixture()).bytes));
  ASSERT_TRUE(h);
  const EditDocument& d = h->doc;
  EXPECT_EQ(h->prefix_length(), 0u);
  EXPECT_EQ(d.version, 24);
  EXPECT_EQ(d.dpi, 180u);
  EXPECT_EQ(d.flags, FlagBlock());  // only a save builds it

  // Glyphs: code table and bitmaps cut from the sheet.
  ASSERT_EQ(d.glyphs.size(), 3u);
  // Width and height of the three glyphs. The size is asserted before the pixel loops, because
  // those run to the glyph's own size.
  const int sizes[3][2] = {{4, 8}, {8, 16}, {1, 1}};
  for (int g = 0; g < 3; ++g) {
    const EditGlyph& glyph = d.glyphs[g];
    ASSERT_EQ(glyph.width, sizes[g][0]);
    ASSERT_EQ(glyph.height, sizes[g][1]);
    for (int y = 0; y < glyph.height; ++y)
      for (int x = 0; x < glyph.width; ++x)
        ASSERT_EQ(glyph.row(y)[x], edittest::GlyphInk(g, x, y) ? 1 : 0)
            << g << " " << x << "," << y;
  }
  EXPECT_EQ(d.glyphs[1].code, 'B');
  EXPECT_EQ(d.glyphs[1].style, 4);
  EXPECT_EQ(Face(d.glyphs[0]), "Serif");
  EXPECT_EQ(Face(d.glyphs[2]), "Sans");
  // Compared as a whole, so two widths read in the wrong order fail here.
  EXPECT_EQ(d.bit_widths, (ElementBitWidths{12, 12, 2, 2, 5, 5}));
  EXPECT_EQ(d.colours.size(), 3u);

  // Head and flag-block settings.
  EXPECT_EQ(d.picture_dpi, 200);
  EXPECT_EQ(d.loaded_picture_dpi, 200);
  EXPECT_EQ(d.copy_paste, 3);
  EXPECT_EQ(d.html_export, 1);
  EXPECT_EQ(d.writing_direction, 1);
  EXPECT_TRUE(d.has_hyperlinks && d.has_bookmarks && d.has_extension);
  EXPECT_FALSE(d.pages_carry_picture_dpi || d.pages_carry_dpi || d.has_watermark);

  // Objects, each filled from the page that defines it.
  ASSERT_EQ(d.objects.size(), 2u);
  // Both objects are defined by page 0, and the object table must hold them filled although page 1
  // draws from it too.
  EXPECT_EQ(d.objects[0].type, kObjectTwoColourAlt);
  EXPECT_EQ(d.objects[0].data, (std::vector<uint8_t>{0xF0, 0x0F}));
  EXPECT_EQ(d.objects[1].type, kObjectPicture);
  EXPECT_EQ(d.objects[1].width, 3);

  ASSERT_EQ(d.pages.size(), 2u);
  const EditPage& p0 = d.pages[0];
  const EditPage& p1 = d.pages[1];
  EXPECT_EQ(p1.width, 842);
  EXPECT_EQ(p0.dpi, 180);
  EXPECT_EQ(p0.picture_dpi, 200);
  // Object ranges include both ends: {0, 1} says that page 0 defines objects 0 and 1. Page 1 draws
  // object 0 but defines none, so its range is empty.
  EXPECT_EQ(p0.objects, (ObjectRange{0, 1}));
  EXPECT_TRUE(p1.objects.empty());
  ASSERT_EQ(p0.placements.size(), 2u);
  EXPECT_EQ(p0.placements[1], (ObjectPlacement{1, 1, 30, 40, 30, 40}));
  ASSERT_EQ(p1.placements.size(), 1u);
  // Object number and reference differ here, as do the two coordinate pairs, so fields read in the
  // wrong order show up.
  EXPECT_EQ(p1.placements[0], (ObjectPlacement{0, 1, 5, 6, 7, 8}));
  ASSERT_EQ(p0.elements.size(), 2u);
  // The run flags share a field with the x position: 100 with kRunStart opens the run and 120 with
  // kRunEnd closes it on the next element.
  EXPECT_EQ(p0.elements[0], (TextElement{100 | kRunStart, 50, 8, 8, 0, 2}));
  EXPECT_EQ(p0.elements[1], (TextElement{120 | kRunEnd, 50, 8, 16, 1, 2}));
  ASSERT_EQ(p1.elements.size(), 1u);
  EXPECT_EQ(p1.elements[0].glyph, 2u);

  // Sections onto their pages and into the document.
  EXPECT_TRUE(p0.links.empty());
  ASSERT_EQ(p1.links.size(), 1u);
  EXPECT_EQ(p1.links[0].target, 0);
  EXPECT_EQ(d.loaded_links, 1u);
  EXPECT_EQ(p0.bookmarks, (std::vector<BookmarkEntry>{{1, "Intro"}}));
  EXPECT_EQ(p1.bookmarks, (std::vector<BookmarkEntry>{{2, "Detail"}}));
  EXPECT_EQ(p0.hidden_text, (std::vector<HiddenTextEntry>{{'A', 100, 50, 8, 8}}));
  EXPECT_TRUE(p1.hidden_text.empty());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.owner.data())), "Owner Co");
  EXPECT_TRUE(d.HasOwner());
  ASSERT_EQ(d.meta_items.size(), 1u);
  EXPECT_EQ(d.meta_items[0].name, "title");
  EXPECT_EQ(d.meta_items[0].data, (std::vector<uint8_t>{'a', 'b', 'c'}));
  ASSERT_EQ(d.banners.size(), 1u);
  EXPECT_EQ(d.banners[0].link, "http://x");
  EXPECT_FALSE(d.qti.has_value());
  // The builder returns one offset more than the loader keeps, so the last is dropped before
  // comparing.
  const auto built = BuildDocument(EditFixture()).offsets;
  EXPECT_EQ(d.page_offsets, std::vector<uint32_t>(built.begin(), built.end() - 1));
}

// Version gates of the loader: which versions load, and what an old code
// part and 16-bit object numbers give.
TEST_F(EditLoad, VersionsItTakes) {
  // The accepted versions do not form one range: 28 and 29 are refused although 27 and 30 load.
  const struct {
    int version;
    bool loads;
  } cases[] = {{11, false}, {12, true},  {14, true}, {21, true}, {24, true},  {27, true},
               {28, false}, {29, false}, {30, true}, {31, true}, {32, false}, {33, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // The braces set the first member of FixtureOptions, the version, and leave the others at
    // their defaults.
    auto h = edittest::Load(Put("v.kvx", BuildDocument(EditFixture({c.version})).bytes));
    ASSERT_EQ(h != nullptr, c.loads);
    if (!h) continue;
    EXPECT_EQ(h->doc.version, c.version);
    EXPECT_EQ(h->doc.dpi, static_cast<uint32_t>(ResolutionForVersion(c.version)));
    // The placement must read the same in every version that loads, however wide its numbers are
    // stored.
    EXPECT_EQ(h->doc.pages[1].placements[0], (ObjectPlacement{0, 1, 5, 6, 7, 8}));
    EXPECT_EQ(h->doc.pages[0].elements.size(), 2u);
    // For the versions before 22 in the table the face and style stay empty, even though the
    // fixture gives its glyphs both.
    if (c.version < 22) {
      EXPECT_EQ(Face(h->doc.glyphs[2]), "");  // codes only
      EXPECT_EQ(h->doc.glyphs[1].style, 0);
    } else {
      EXPECT_EQ(Face(h->doc.glyphs[2]), "Sans");
    }
  }
}

TEST_F(EditLoad, KeepsQtiDataOfVersionThree) {
  // The braces fill version and qti by position, so reordering the members of FixtureOptions would
  // change this test.
  auto h = edittest::Load(Put("q.kvx", BuildDocument(EditFixture({31, true})).bytes));
  ASSERT_TRUE(h);
  ASSERT_TRUE(h->doc.qti.has_value());
  ASSERT_EQ(h->doc.qti->first.size(), 1u);
  EXPECT_EQ(h->doc.qti->first[0].rects, (std::vector<Rect16>{{5, 6, 7, 8}}));
  EXPECT_EQ(h->doc.qti->second[0].rect, (Rect16{9, 10, 11, 12}));
}

TEST_F(EditLoad, RefusesADocumentThatForbidsEditing) {
  // Two values show that the flag is not compared with 1 alone. The default of 0 is what the other
  // tests load.
  for (uint8_t forbidden : {1, 7}) {
    FixtureOptions o;
    o.edit_forbidden = forbidden;
    EXPECT_FALSE(edittest::Load(Put("f.kvx", BuildDocument(EditFixture(o)).bytes)));
  }
}

TEST_F(EditLoad, FindsTheDocumentBehindAViewerProgram) {
  DocSpec spec = EditFixture();
  spec.prefix = ViewerProgram(3000);
  const Bytes bytes = BuildDocument(spec).bytes;
  // The same document without a prefix serves as the reference for the loads below.
  auto plain = edittest::Load(Put("plain.kvx", BuildDocument(EditFixture()).bytes));
  ASSERT_TRUE(plain);
  // The ending is matched without regard to case.
  for (const char* name : {"view.exe", "VIEW.EXE", "view.ExE"}) {
    SCOPED_TRACE(name);
    auto h = edittest::Load(Put(name, bytes));
    ASSERT_TRUE(h);
    // The last four bytes of the built file hold the length the handle must report.
    EXPECT_EQ(h->prefix_length(), platform::LoadU32(bytes.data() + bytes.size() - 4));
    EXPECT_EQ(h->prefix, spec.prefix);
    EXPECT_EQ(h->doc.pages, plain->doc.pages);
    // Page offsets count from the start of the document, not of the file, so a prefix does not
    // shift them.
    EXPECT_EQ(h->doc.page_offsets, plain->doc.page_offsets);
  }
  // A plain document under a name ending in "exe" has no prefix to find.
  EXPECT_FALSE(edittest::Load(Put("plain.Exe", BuildDocument(EditFixture()).bytes)));
  // Nor does a viewer program with no document behind it.
  EXPECT_FALSE(edittest::Load(Put("bare.exe", ViewerProgram(3000))));
}

TEST_F(EditLoad, RefusesWhatIsNoDocument) {
  EXPECT_FALSE(Load_KVX4Edit(nullptr));
  EXPECT_FALSE(Load_KVX4Edit(""));
  EXPECT_FALSE(edittest::Load(dir_.file("missing.kvx")));
  EXPECT_FALSE(edittest::Load(Put("empty.kvx", {})));
  // The count word says 0 although the spec still holds its pages; the load is refused rather than
  // giving a document of no pages.
  DocSpec zero = EditFixture();
  zero.override_count = true;
  zero.count_word = 0;
  EXPECT_FALSE(edittest::Load(Put("zero.kvx", BuildDocument(zero).bytes)));
  // Releasing a null document handle counts as success, unlike releasing a null page handle, which
  // returns 0.
  EXPECT_EQ(Free_KVX4Edit(nullptr), 1);
}

// A read-only file loads: loading never writes to it.
TEST_F(EditLoad, LoadsAReadOnlyFile) {
  std::string path = Put("ro.kvx", BuildDocument(EditFixture()).bytes);
  // Mode 0444 takes away write permission, so a loader that opened the file for writing would fail
  // here, unless the test runs as root.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(edittest::Load(path));
}

// Damage confined to one item: the document loads without it.
TEST_F(EditLoad, DamagedItemsAreLeftOut) {
  // One kind of damage with the counts the loader must report for it. The lambdas capture nothing,
  // which lets them convert to plain function pointers.
  struct Case {
    const char* what;
    void (*damage)(DocSpec&);
    uint32_t damaged_pages;
    uint32_t skipped_glyphs;
  };
  const Case cases[] = {
      {"page blob that does not inflate",
       [](DocSpec& s) { s.pages[1] = {200, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4, 5}; }, 1, 0},
      {"page blob cut short", [](DocSpec& s) { s.pages[0].resize(s.pages[0].size() - 3); }, 1, 0},
      {"range beyond the object table",
       [](DocSpec& s) {
         // The table holds objects 0 and 1 and the range includes its end, so 2 is the first
         // number past it.
         s.object_ranges[0] = {0, 2};
       },
       1, 0},
      {"ill-formed range",
       [](DocSpec& s) {
         // First number above the last.
         s.object_ranges[0] = {1, 0};
       },
       1, 0},
      {"placement of an object the table lacks",
       [](DocSpec& s) {
         // Object 2 is one past the table's two entries. CustomPage writes in the fixture's bit
         // widths, so the blob itself decodes and the number alone is at fault.
         s.pages[1] = edittest::CustomPage({{2, 0, 0}}, {});
       },
       1, 0},
      {"glyph index beyond the code table",
       [](DocSpec& s) {
         // With three glyphs in the code table, index 3 is the first one past its end.
         s.pages[1] = edittest::CustomPage({}, {{true, true, 1, 1, 3, 0, 1, 1}});
       },
       1, 0},
      {"glyph box outside the sheet",
       [](DocSpec& s) {
         // the third box's y2 (last 6 bit widths, 4 boxes of 8 bytes back)
         const size_t y2 = s.font_raw.size() - 6 - 2;
         s.font_raw[y2] = 16;
       },
       0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocSpec spec = EditFixture();
    c.damage(spec);
    const Bytes bytes = BuildDocument(spec).bytes;
    EditDocument doc;
    // Loads from memory because the counts are in the result of LoadEditDocument. The result is ok
    // despite the damage.
    EditLoadResult r = LoadEditDocument(bytes, 0, doc);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.damaged_pages, c.damaged_pages);
    EXPECT_EQ(r.skipped_glyphs, c.skipped_glyphs);
    // What remains must index inside the tables, since code that draws or saves a page looks
    // objects and glyphs up by these numbers.
    for (const EditPage& p : doc.pages) {
      for (const auto& pl : p.placements) EXPECT_LT(pl.object, doc.objects.size());
      for (const auto& e : p.elements) EXPECT_LT(e.glyph, doc.glyphs.size());
    }
  }
}

// Damage to what the whole document needs refuses the load.
TEST_F(EditLoad, DamagedHeadsAreRefused) {
  struct Case {
    const char* what;
    void (*damage)(DocSpec&);
  };
  // In the sheet case 12 bytes of sheet head come before the coded image. The image's width is a
  // big-endian number in its bytes 4 to 7, so flipping the lowest bit of byte 6 changes the width
  // by 256.
  const Case cases[] = {
      {"object count beyond the data", [](DocSpec& s) { s.object_count = 0x7FFFFFFF; }},
      {"glyph sheet that does not decode",
       [](DocSpec& s) { s.font_raw[12 + 6] ^= 1; }},  // the image width it announces
      {"section running past the data",
       [](DocSpec& s) {
         // Both bytes are set, which makes the 16-bit count 65535.
         s.sections[0] = 0xFF;  // hyperlink count
         s.sections[1] = 0xFF;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocSpec spec = EditFixture();
    c.damage(spec);
    EXPECT_FALSE(edittest::Load(Put("bad.kvx", BuildDocument(spec).bytes)));
  }
}

// A document of a few hundred bytes whose one glyph lies in the sheet's top
// rows, but whose sheet claims 1,000,000 rows (250 MB): the JBIG header and
// the end of its one stripe are all it holds. No reader decodes more sheet
// than the boxes reach, so none spends more than a small part of that.
TEST_F(EditLoad, GlyphSheetIsBoundedByWhatTheBoxesReach) {
  const uint32_t rows = 1000000;
  // JBIG stores its header numbers with the high byte first: 2000 is written as 00 00 07 D0.
  auto be32 = [](testsupport::RawBytes& r, uint32_t v) {
    for (int i = 3; i >= 0; --i) r.u8(v >> (8 * i));
  };
  testsupport::RawBytes jbig;
  jbig.u8(0).u8(0).u8(1).u8(0);
  be32(jbig, 2000);
  be32(jbig, rows);
  be32(jbig, rows);  // one stripe
  jbig.u8(0).u8(0).u8(0).u8(8).u8(0xFF).u8(0x02);
  testsupport::RawBytes font;
  // A row of 2000 pixels takes 250 bytes, so the announced size is 250,000,000. The 16-bit height
  // in this head cannot hold 1,000,000 and stays 0.
  font.u16(2000).u16(0).u32(static_cast<uint32_t>(jbig.b.size())).u32(250 * rows).bytes(jbig.b);
  // The one box runs from (0, 0) to (7, 9), so ten rows of the sheet are enough.
  font.u16(0).u16(0).u16(0).u16(7).u16(9).bytes({12, 12, 1, 1, 4, 4});
  DocSpec spec;
  spec.code_raw = testsupport::CodePartRaw(24, {'A'}, {"Serif"}, {0});
  spec.font_raw = font.b;
  spec.pages = {testsupport::EmptyPageBlob()};
  const Bytes file = BuildDocument(spec).bytes;
  // Keeps the test honest: memory spent below comes from the claimed size, not from the file.
  ASSERT_LT(file.size(), 1000u);
  const std::string path = Put("tall.kvx", file);

  struct Case {
    const char* reader;
    std::function<int()> open;
  };
  const Case cases[] = {
      {"Load_KVX4Edit", [&] { return Load_KVX4Edit(path.c_str()) ? 1 : 0; }},
      {"Open_KVX_Link", [&] { return Open_KVX_Link(path.c_str()); }},
      {"Open_KVX", [&] { return Open_KVX(0, path.c_str(), 0); }},
  };
  for (const Case& c : cases) {
    const auto peak = testsupport::PeakMemoryGrowth(c.open);
    EXPECT_EQ(peak.result, 0) << c.reader;
    // A negative growth would slip through the upper bound below, so it is ruled out first.
    ASSERT_GE(peak.growth, 0) << c.reader;
    // 16 MiB is about a fifteenth of what the sheet claims.
    EXPECT_LT(peak.growth, 16 << 20) << c.reader;
  }

  // A real sheet a little taller than its boxes reach is still taken; one
  // of a thousand rows more is not.
  for (uint32_t height : {500u, 1011u}) {
    // These sheets are really encoded, so decoding is not what refuses the taller one. The box
    // still ends at row 9: 500 rows are taken, 1011 are 1001 more than needed and refused.
    std::vector<uint8_t> blank(size_t{250} * height, 0), coded;
    ASSERT_TRUE(Jbig_Encode_To_Memory(blank.data(), 2000, height, coded));
    testsupport::RawBytes part;
    part.u16(2000).u16(height).u32(static_cast<uint32_t>(coded.size())).u32(250 * height);
    part.bytes(coded).u16(height).u16(0).u16(0).u16(7).u16(9).bytes({12, 12, 1, 1, 4, 4});
    spec.font_raw = part.b;
    EXPECT_EQ(static_cast<bool>(edittest::Load(Put("sheet.kvx", BuildDocument(spec).bytes))),
              height == 500)
        << height;
  }
}

// Every truncation and a run of random byte changes: a handle or a refusal,
// and (under the sanitizers) no read outside the data. Whatever loads saves
// to a document that loads again.
TEST_F(EditLoad, SurvivesArbitraryDamage) {
  const Bytes good = BuildDocument(EditFixture()).bytes;
  // Tries every length from 0 to one byte short of the whole. The results are not checked, as a
  // shortened document may load or be refused.
  for (size_t n = 0; n < good.size(); ++n) {
    EditDocument doc;
    LoadEditDocument(std::span(good).first(n), 0, doc);
  }
  // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  int resaved = 0;
  for (int i = 0; i < 400; ++i) {
    Bytes bad = good;
    for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
    EditDocument doc;
    EditLoadResult r = LoadEditDocument(bad, 0, doc);
    // Refusing damaged bytes is a valid outcome.
    if (!r.ok()) continue;
    for (const EditPage& p : doc.pages) {
      // Asserted rather than expected, because saving below relies on these numbers.
      for (const auto& pl : p.placements) ASSERT_LT(pl.object, doc.objects.size());
      for (const auto& e : p.elements) ASSERT_LT(e.glyph, doc.glyphs.size());
      ASSERT_TRUE(p.objects.valid());
    }
    const EditSavePlan plan = PlanEditSave(doc);
    EditFile file;
    // A document that BuildEditFile declines is passed over; the check at the end makes sure that
    // some get through.
    if (!BuildEditFile(doc, plan, file)) continue;
    DocumentPieces pieces;
    pieces.header = file.header;
    for (const auto& page : file.pages) pieces.pages.emplace_back(page);
    std::vector<uint8_t> saved;
    ASSERT_TRUE(AssembleDocument(pieces, saved));
    EditDocument again;
    EXPECT_TRUE(LoadEditDocument(saved, 0, again).ok());
    // Damaged pages keep their place, so the page count must survive the round trip.
    EXPECT_EQ(again.pages.size(), doc.pages.size());
    ++resaved;
  }
  // Without this the test would pass even if no damaged document ever reached the save.
  EXPECT_GT(resaved, 0);
}
