#include "kvx/format/edit_save.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kvx/format/edit_document.h"
#include "kvx/format/header.h"
#include "platform/base/bytes.h"
#include "tests/kvx_edit/edit_fixture.h"
#include "tests/support/scratch.h"

using namespace kvx;
using edittest::EditFixture;
using edittest::FixtureOptions;
using edittest::Handle;
using testsupport::BuildDocument;
using testsupport::Bytes;
using testsupport::DocSpec;

namespace {

class EditSave : public testing::Test {
 protected:
  std::string Put(const std::string& name, const Bytes& bytes) {
    std::string path = dir_.file(name);
    testsupport::WriteFile(path, bytes);
    return path;
  }
  Handle LoadFixture(const FixtureOptions& o = {}) {
    return edittest::Load(Put("in.kvx", BuildDocument(EditFixture(o)).bytes));
  }
  // Saves, reads the file back as a layout and loads it again.
  Handle SaveAndReload(EditHandle* h, const std::string& name = "out.kvx") {
    std::string path = dir_.file(name);
    EXPECT_EQ(Save_KVX4Edit(h, path.c_str()), 1);
    saved_ = testsupport::ReadFile(path);
    return edittest::Load(path);
  }
  DocumentLayout SavedLayout(size_t prefix = 0) {
    DocumentLayout layout;
    EXPECT_EQ(ReadDocumentLayout(saved_, prefix, layout), ReadError::kNone);
    return layout;
  }
  std::string SavedVersionLine(size_t prefix = 0) {
    uint32_t n = platform::LoadU32(saved_.data() + prefix);
    return std::string(saved_.begin() + prefix + 4 * n + 8, saved_.begin() + prefix + 4 * n + 16);
  }

  testsupport::ScratchDir dir_;
  Bytes saved_;
};

EditGlyph Glyph(uint16_t code, const char* face, uint16_t w = 2, uint16_t h = 2) {
  EditGlyph g;
  g.code = code;
  std::memcpy(g.face.data(), face, std::strlen(face));
  g.width = w;
  g.height = h;
  g.pixels.assign(size_t{w} * h, 1);
  return g;
}

}  // namespace

TEST_F(EditSave, SavedDocumentLoadsAsItWas) {
  Handle h = LoadFixture();
  ASSERT_TRUE(h);
  const EditDocument before = h->doc;
  Handle again = SaveAndReload(h.get());
  ASSERT_TRUE(again);
  EXPECT_EQ(SavedVersionLine(), "KVX V2.4");
  EXPECT_EQ(Checking_Virus(0, dir_.file("out.kvx").c_str()), 1);

  const EditDocument& d = again->doc;
  EXPECT_EQ(d.pages, before.pages);  // glyphs and colours were first used in table order
  EXPECT_EQ(d.glyphs, before.glyphs);
  EXPECT_EQ(d.colours, before.colours);
  EXPECT_EQ(d.objects, before.objects);
  EXPECT_EQ(d.owner, before.owner);
  EXPECT_EQ(d.meta_items, before.meta_items);
  EXPECT_EQ(d.banners, before.banners);
  EXPECT_EQ(d.copy_paste, 3);
  EXPECT_EQ(d.html_export, 1);
  EXPECT_EQ(d.writing_direction, 1);
  EXPECT_EQ(d.extension, h->doc.extension);
  EXPECT_FALSE(d.pages_carry_dpi);

  // The save changed only what a save changes.
  EXPECT_EQ(h->doc.pages, before.pages);
  EXPECT_EQ(h->doc.glyphs, before.glyphs);
  EXPECT_EQ(h->doc.flags[FlagBlock::kHyperLinks], 1);
  EXPECT_EQ(h->doc.flags[FlagBlock::kPictureDpi], 0);  // both pages have the head's

  // A second save writes the same bytes, and so does a save of the reload.
  const Bytes first = saved_;
  SaveAndReload(h.get(), "second.kvx");
  EXPECT_EQ(saved_, first);
  SaveAndReload(again.get(), "third.kvx");
  EXPECT_EQ(saved_, first);
}

TEST_F(EditSave, OwnerAndTextFieldsAreStoredComplementedAndKeptPlain) {
  Handle h = LoadFixture();
  ASSERT_TRUE(h);
  const auto plain = h->doc.owner;
  Handle again = SaveAndReload(h.get());
  EXPECT_EQ(h->doc.owner, plain);
  const Bytes needle(plain.begin(), plain.end());
  EXPECT_EQ(std::search(saved_.begin(), saved_.end(), needle.begin(), needle.end()), saved_.end());
  EXPECT_EQ(again->doc.owner, plain);
}

// Which version line and resolution a save writes.
TEST_F(EditSave, VersionLineFollowsResolutionAndQtiData) {
  const struct {
    int loaded;
    bool qti;
    bool page_dpi;  // the pages carried their own dpi
    const char* line;
    uint32_t dpi;
  } cases[] = {
      {24, false, false, "KVX V2.4", 180}, {25, false, false, "KVX V2.5", 300},
      {21, false, false, "KVX V2.5", 300}, {13, false, false, "KVX V2.4", 180},
      {30, true, false, "KVX V3.0", 180},  {31, true, false, "KVX V3.1", 300},
      {24, true, false, "KVX V3.0", 180},  {24, false, true, "KVX V2.5", 300},
      {24, true, true, "KVX V3.1", 300},
      // The newer layout, the pages keeping their own dpi.
      {12, false, false, "KVX V2.4", 180}, {14, false, false, "KVX V2.4", 180},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.loaded << " " << c.line);
    Handle h = LoadFixture({c.loaded});
    ASSERT_TRUE(h);
    if (c.qti && !h->doc.qti) h->doc.qti = QtiData{{{1, 2, {}, {}}}, {{3, 4, {}}}};
    if (c.page_dpi) {
      h->doc.pages_carry_dpi = true;
      h->doc.pages[1].dpi = 600;
    }
    Handle again = SaveAndReload(h.get());
    ASSERT_TRUE(again);
    EXPECT_EQ(SavedVersionLine(), c.line);
    EXPECT_EQ(h->doc.dpi, c.dpi);
    EXPECT_EQ(again->doc.dpi, c.dpi);
    EXPECT_EQ(again->doc.qti.has_value(), c.qti);
    EXPECT_EQ(again->doc.pages[0].elements, h->doc.pages[0].elements);
    if (c.page_dpi) {
      EXPECT_TRUE(again->doc.pages_carry_dpi);
      EXPECT_EQ(again->doc.pages[0].dpi, ResolutionForVersion(c.loaded));
      EXPECT_EQ(again->doc.pages[1].dpi, 600);
    }
    if (c.loaded == 12 || c.loaded == 14) {
      EXPECT_TRUE(again->doc.pages_carry_dpi);
      for (const EditPage& p : again->doc.pages) EXPECT_EQ(p.dpi, ResolutionForVersion(c.loaded));
    }
  }
}

// Pages of a 1.2 document that came from a newer one keep face names and
// styles through a save.
TEST_F(EditSave, OldDocumentKeepsTheFacesOfPagesCopiedIn) {
  Handle old = LoadFixture({12});
  Handle newer = LoadFixture();
  ASSERT_TRUE(old && newer);
  EditPageHandle* page = Get_Page4Edit(newer.get(), 0);
  ASSERT_EQ(Add_Page4Edit(old.get(), page), 1);
  Free_Page4Edit(page);
  Handle again = SaveAndReload(old.get());
  ASSERT_TRUE(again);
  ASSERT_EQ(again->doc.page_count(), 3u);
  EXPECT_EQ(edittest::Content(again->doc, 2), edittest::Content(newer->doc, 0));
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(edittest::Content(again->doc, i), edittest::Content(old->doc, i)) << i;
}

// Documents before 2.2 store codes alone: the fixture's two "A"s (Serif and
// Sans) differ in their bitmaps only, and stay two glyphs.
TEST_F(EditSave, GlyphsOfOneCodeKeepTheirBitmaps) {
  Handle h = LoadFixture({21});
  ASSERT_TRUE(h);
  ASSERT_EQ(h->doc.glyphs[0].code, h->doc.glyphs[2].code);
  ASSERT_NE(h->doc.glyphs[0].pixels, h->doc.glyphs[2].pixels);
  Handle again = SaveAndReload(h.get());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->doc.glyphs.size(), 3u);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(edittest::Content(again->doc, i), edittest::Content(h->doc, i)) << i;
}

// The glyph table holds each glyph once, matched by code, style and face
// name as a string.
TEST_F(EditSave, GlyphsAreStoredOncePerCodeStyleAndFace) {
  Handle h = LoadFixture();
  ASSERT_TRUE(h);
  EditDocument& d = h->doc;
  // glyph 3: glyph 0 again, its face equal as a string but not in the bytes
  // behind the terminator; glyph 4: glyph 0 in another face.
  d.glyphs.push_back(d.glyphs[0]);
  d.glyphs[3].face[20] = 'x';
  d.glyphs.push_back(d.glyphs[0]);
  d.glyphs[4].face[0] = 'T';
  for (EditPage& p : d.pages)
    for (uint32_t g : {0u, 3u, 4u, 0u}) p.elements.push_back({10, 10, 4, 8, g, 1});
  Handle again = SaveAndReload(h.get());
  ASSERT_TRUE(again);
  // In order of first use: A, B and A Terif on page 0, A Sans on page 1.
  ASSERT_EQ(again->doc.glyphs.size(), 4u);
  EXPECT_EQ(std::string(again->doc.glyphs[2].face.data()), "Terif");
  EXPECT_EQ(std::string(again->doc.glyphs[3].face.data()), "Sans");
  EXPECT_EQ(again->doc.pages[1].elements[0].glyph, 3u);
  for (const EditPage& p : again->doc.pages) {
    const size_t n = p.elements.size();
    EXPECT_EQ(p.elements[n - 4].glyph, 0u);
    EXPECT_EQ(p.elements[n - 3].glyph, 0u);
    EXPECT_EQ(p.elements[n - 2].glyph, 2u);
  }
}

// Glyphs and colours no page uses are not written; hidden elements stay
// hidden and an index outside the palette becomes black.
TEST_F(EditSave, OnlyUsedGlyphsAndColoursAreWritten) {
  Handle h = LoadFixture();
  ASSERT_TRUE(h);
  EditDocument& d = h->doc;
  d.pages[1].elements.clear();     // the only user of glyph 2
  d.colours.push_back({9, 9, 9});  // unused
  d.pages[0].elements[0].colour = kHiddenColour;
  d.pages[0].elements[1].colour = 77;
  Handle again = SaveAndReload(h.get());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->doc.glyphs.size(), 2u);
  EXPECT_EQ(again->doc.colours, (std::vector<Colour3>{{0, 0, 0}, {255, 255, 255}}));
  EXPECT_EQ(again->doc.pages[0].elements[0].colour, kHiddenColour);
  EXPECT_EQ(again->doc.pages[0].elements[1].colour, 0u);
  EXPECT_EQ(again->doc.bit_widths[kFieldColour], 16);
}

TEST_F(EditSave, FlagBlockFollowsTheContents) {
  Handle h = LoadFixture();
  ASSERT_TRUE(h);
  EditDocument& d = h->doc;
  d.pages[0].links.clear();
  d.pages[1].links.clear();
  d.pages[0].bookmarks.clear();
  d.pages[1].bookmarks.clear();
  d.pages[1].range_boxes.push_back({1, 2, 3, 4});
  d.range_password = 0x1234;
  d.watermark = WatermarkBlock{5, 3, 2, 1, {7, 8}};
  d.files.push_back(AttachedFile{0, 1, {'a'}, {1, 2, 3}});
  d.source_kind = kSourceSpreadsheet;
  d.pages[0].areas.push_back(AreaList{{{0, 0, 9, 9}}});
  d.banners.assign(3, BannerEntry{"t", "l", {4}});
  d.admin_password = 99;
  SetFieldText(d.text_fields[2], "secret");
  d.source_name[0] = 's';
  Handle again = SaveAndReload(h.get());
  ASSERT_TRUE(again);

  const FlagBlock f = SavedLayout().sections.flags;
  EXPECT_EQ(f[FlagBlock::kHyperLinks], 0);
  EXPECT_EQ(f[FlagBlock::kBookmarks], 0);
  EXPECT_EQ(f[FlagBlock::kRangeMarking], 1);
  EXPECT_EQ(f[FlagBlock::kWatermark], 1);
  EXPECT_EQ(f[FlagBlock::kAttachedFiles], 1);
  EXPECT_EQ(f[FlagBlock::kPageMark], 0);
  EXPECT_EQ(f, h->doc.flags);
  const ExtensionBlock x = SavedLayout().sections.extension;
  EXPECT_EQ(x[ExtensionBlock::kBannerCount], 3);
  EXPECT_EQ(x[ExtensionBlock::kAdminPassword], 1);
  EXPECT_EQ(x[ExtensionBlock::kTextFields], 1);
  EXPECT_EQ(x[ExtensionBlock::kSourceName], 1);
  EXPECT_EQ(x[ExtensionBlock::kRecordTable], 0);

  const EditDocument& r = again->doc;
  EXPECT_TRUE(r.pages[1].links.empty());
  EXPECT_EQ(r.pages[1].range_boxes, (std::vector<Rect16>{{1, 2, 3, 4}}));
  EXPECT_EQ(r.range_password, 0x1234u);
  EXPECT_EQ(r.watermark, d.watermark);
  EXPECT_EQ(r.files, d.files);
  EXPECT_EQ(r.pages[0].areas, d.pages[0].areas);
  EXPECT_EQ(r.banners, d.banners);
  EXPECT_EQ(r.admin_password, 99u);
  EXPECT_EQ(FieldText(r.text_fields[2]), "secret");
  EXPECT_EQ(r.source_name[0], 's');
}

// Pages that share one picture resolution carry it in the head alone, also
// one the page byte cannot hold (the picture road's 300).
TEST_F(EditSave, SharedPictureResolutionGoesInTheHead) {
  const struct {
    size_t pages;
    uint16_t page_dpi;
  } cases[] = {{1, 96}, {1, 255}, {1, 300}, {2, 300}, {2, 72}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pages << " x " << c.page_dpi);
    Handle h = LoadFixture();
    ASSERT_TRUE(h);
    h->doc.pages.resize(c.pages);
    for (EditPage& p : h->doc.pages) {
      p.picture_dpi = c.page_dpi;
      p.links.clear();
    }
    h->doc.picture_dpi = 90;  // the head's default no longer the pages'
    h->doc.pages_carry_picture_dpi = true;
    Handle again = SaveAndReload(h.get());
    ASSERT_TRUE(again);
    const DocumentLayout layout = SavedLayout();
    EXPECT_EQ(layout.sections.flags[FlagBlock::kPictureDpi], 0);
    EXPECT_EQ(layout.head.picture_dpi, c.page_dpi);
    EXPECT_EQ(h->doc.picture_dpi, c.page_dpi);
    for (const EditPage& p : again->doc.pages) EXPECT_EQ(p.picture_dpi, c.page_dpi);
  }
}

// Pages of different picture resolutions carry one byte each; a save that
// would need a byte for 256 or more is refused and writes nothing, rather
// than store 255 (drawing such pictures 1.18 times too large).
TEST_F(EditSave, PageResolutionBytesHoldTheirValueOrTheSaveIsRefused) {
  Handle h = LoadFixture();
  ASSERT_TRUE(h);
  ASSERT_EQ(h->doc.pages.size(), 2u);
  h->doc.pages[0].picture_dpi = 255;
  h->doc.pages[1].picture_dpi = 180;
  Handle again = SaveAndReload(h.get());
  ASSERT_TRUE(again);
  EXPECT_EQ(SavedLayout().sections.flags[FlagBlock::kPictureDpi], 1);
  EXPECT_EQ(again->doc.pages[0].picture_dpi, 255);
  EXPECT_EQ(again->doc.pages[1].picture_dpi, 180);

  const std::string target = dir_.file("out.kvx");
  const Bytes before = testsupport::ReadFile(target);
  h->doc.pages[0].picture_dpi = 300;
  EXPECT_EQ(Save_KVX4Edit(h.get(), target.c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(target), before);
}

TEST_F(EditSave, ViewerProgramStaysInFront) {
  DocSpec spec = EditFixture();
  spec.prefix = Bytes(2048, 0x90);
  spec.prefix[0] = 'M';
  Handle h = edittest::Load(Put("in.exe", BuildDocument(spec).bytes));
  ASSERT_TRUE(h);
  Handle again = SaveAndReload(h.get(), "out.exe");
  ASSERT_TRUE(again);
  EXPECT_TRUE(std::equal(spec.prefix.begin(), spec.prefix.end(), saved_.begin()));
  EXPECT_EQ(platform::LoadU32(saved_.data() + saved_.size() - 4), 2048u);
  EXPECT_EQ(again->prefix, spec.prefix);
  EXPECT_EQ(again->doc.pages, h->doc.pages);
  EXPECT_EQ(Checking_Virus(0, dir_.file("out.exe").c_str()), 1);
  // The offsets are those of the same document without its prefix.
  Handle plain = LoadFixture();
  Handle plain_saved = SaveAndReload(plain.get(), "plain.kvx");
  EXPECT_EQ(again->doc.page_offsets, plain_saved->doc.page_offsets);
}

// A save that cannot be completed leaves the target as it was.
TEST_F(EditSave, FailedSaveKeepsTheTarget) {
  Handle h = LoadFixture();
  ASSERT_TRUE(h);
  const std::string target = Put("target.kvx", {1, 2, 3});
  EXPECT_EQ(Save_KVX4Edit(nullptr, target.c_str()), 0);
  EXPECT_EQ(Save_KVX4Edit(h.get(), nullptr), 0);
  EXPECT_EQ(Save_KVX4Edit(h.get(), ""), 0);
  EXPECT_EQ(Save_KVX4Edit(h.get(), dir_.file("no/such/folder.kvx").c_str()), 0);

  struct Case {
    const char* what;
    void (*breakit)(EditDocument&);
  };
  const Case cases[] = {
      {"element naming no glyph", [](EditDocument& d) { d.pages[0].elements[0].glyph = 9; }},
      {"placement naming no object", [](EditDocument& d) { d.pages[1].placements[0].object = 2; }},
      {"range beyond the objects", [](EditDocument& d) { d.pages[0].objects.last = 2; }},
      {"glyph wider than the sheet",
       [](EditDocument& d) {
         d.glyphs[0].width = 2001;
         d.glyphs[0].pixels.assign(2001u * d.glyphs[0].height, 0);
       }},
      {"no pages", [](EditDocument& d) { d.pages.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Handle broken = LoadFixture();
    c.breakit(broken->doc);
    const EditDocument before = broken->doc;
    EXPECT_EQ(Save_KVX4Edit(broken.get(), target.c_str()), 0);
    EXPECT_EQ(testsupport::ReadFile(target), (Bytes{1, 2, 3}));
    EXPECT_EQ(broken->doc.flags, before.flags);  // nothing of the save was kept
    EXPECT_EQ(broken->doc.dpi, before.dpi);
  }
  EXPECT_EQ(Save_KVX4Edit(h.get(), target.c_str()), 1);
  EXPECT_TRUE(edittest::Load(target));
}

// The device writer's page head is the saved head less the object count.
TEST_F(EditSave, PagePartHeadMatchesTheSavedHead) {
  Handle h = LoadFixture();
  ASSERT_TRUE(h);
  const EditSavePlan plan = PlanEditSave(h->doc);
  ByteWriter w;
  ASSERT_TRUE(Write_PagePartHead(w, h->doc, plan));
  const Bytes head = w.take();
  SaveAndReload(h.get());
  const std::string title = "[PAGE PART]\r\n";
  auto at = std::search(saved_.begin(), saved_.end(), title.begin(), title.end());
  ASSERT_NE(at, saved_.end());
  const size_t object_count_at = title.size() + 2 + 2 + 4 + 4 * h->doc.pages.size();
  EXPECT_TRUE(std::equal(head.begin(), head.begin() + object_count_at, at));
  EXPECT_TRUE(std::equal(head.begin() + object_count_at, head.end(), at + object_count_at + 4));
}

// Shelf packing: glyphs touch on a shelf until x + w reaches 1995, a new
// shelf starts below the tallest glyph of the last, and the canvas grows.
TEST(GlyphAtlasTest, PacksGlyphsOnShelves) {
  const struct {
    uint16_t w, h;
    GlyphBox box;
  } steps[] = {
      {10, 5, {0, 0, 9, 4}},
      {1984, 7, {10, 0, 1993, 6}},
      {1, 3, {0, 7, 0, 9}},  // 1994 + 1 is not below 1995
      {1993, 2, {1, 7, 1993, 8}},
      {2000, 1200, {0, 10, 1999, 1209}},
      {0, 0, {0, 1210, 0xFFFF, 1209}},  // no bitmap: a box of no size
  };
  GlyphAtlas atlas;
  EXPECT_EQ(atlas.rows(), 1000u);
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    GlyphBox box;
    ASSERT_TRUE(atlas.Pack(Glyph('a', "", steps[i].w, steps[i].h), box));
    EXPECT_EQ(box, steps[i].box);
  }
  EXPECT_EQ(atlas.used_height(), 1210u);
  EXPECT_EQ(atlas.rows(), 1210u);
  EXPECT_EQ(atlas.pixel(1999, 1209), 1);
  EXPECT_EQ(atlas.pixel(1994, 0), 0);

  GlyphBox box;
  EXPECT_FALSE(atlas.Pack(Glyph('a', "", 2001, 1), box));
  EXPECT_FALSE(atlas.Pack(Glyph('a', "", 10, 0xFFFF), box));  // beyond 16-bit rows
}

TEST(GlyphAtlasTest, PaletteStartsWithBlackAndWhite) {
  GlyphAtlas atlas;
  EXPECT_EQ(atlas.FindColour({255, 255, 255}), 1u);
  EXPECT_EQ(atlas.FindColour({1, 2, 3}), 2u);
  EXPECT_EQ(atlas.FindColour({0, 0, 0}), 0u);
  EXPECT_EQ(atlas.FindColour({1, 2, 3}), 2u);
  EXPECT_EQ(atlas.palette().size(), 3u);
}
