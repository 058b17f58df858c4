/*
 * Exercises the page calls on edit documents: copying a page between documents or within one,
 * inserting, moving and deleting, plus releasing handles and attaching QTI data. Most documents
 * are made in memory, with pages that can be told apart by width and that share one object. After
 * a change the tests compare what pages show through Content, which ignores numbering, and check
 * separately how glyphs, objects and link targets were renumbered. Many then save and reload,
 * since stale numbers or object ranges would surface there.
 */
#include "kvx/format/edit_pages.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kvx/format/edit_document.h"
#include "tests/kvx_edit/edit_fixture.h"
#include "tests/support/scratch.h"

using namespace kvx;
using edittest::Content;
using edittest::EditFixture;
using edittest::Handle;
using testsupport::BuildDocument;

namespace {

// Releases the page handle alone; the document it came from has its own owner.
struct PageCloser {
  void operator()(EditPageHandle* p) const { Free_Page4Edit(p); }
};
using PageHandle = std::unique_ptr<EditPageHandle, PageCloser>;

// Holds nothing when the index is out of range. The tests declare it after the document's handle,
// so it is released first.
PageHandle Page(EditHandle* h, int index) {
  return PageHandle(Get_Page4Edit(h, index));
}

// Builds a glyph 3 wide and 2 high with one byte per pixel. The bitmap is the same for each of
// them, so they differ by code, face and style. The face must be short enough for its fixed field.
EditGlyph Glyph(uint16_t code, const char* face, uint8_t style) {
  EditGlyph g;
  g.code = code;
  std::memcpy(g.face.data(), face, std::strlen(face));
  g.style = style;
  g.width = 3;
  g.height = 2;
  g.pixels = {1, 0, 1, 0, 1, 0};
  return g;
}

// Builds an 8 by 2 mask of two bytes, the seed and its complement: 0x11 gives 0x11 and 0xEE.
// Different seeds therefore give objects that cannot be merged as equal.
ImageObject Mask(uint8_t seed, Colour3 foreground = {0, 0, 0}) {
  ImageObject o;
  o.type = kObjectTwoColourAlt;
  o.background = {255, 255, 255};
  o.foreground = foreground;
  o.width = 8;
  o.height = 2;
  o.data = {seed, static_cast<uint8_t>(~seed)};
  return o;
}

// A link without text, so the target page is its whole meaning.
HyperLink PageLink(uint16_t target) {
  HyperLink l;
  l.rect = {1, 2, 3, 4};
  l.target = target;
  return l;
}

// A link with text. Its target number is carried along unchanged by page operations, which the
// tests check by giving it one on purpose.
HyperLink TextLink(const char* text, uint16_t target = kNoTargetPage) {
  HyperLink l = PageLink(target);
  std::memcpy(l.text.data(), text, std::strlen(text));
  return l;
}

// A document made in memory: page i is 100 + i points wide, draws object 0
// (shared by every page) and its own mask, object i + 1, and carries one
// glyph; page i links to page (i + 1) mod n.
Handle MakeDocument(size_t n) {
  Handle h(NewEditHandle());
  EditDocument& d = h->doc;
  d.version = 24;
  d.dpi = 180;
  // Equal values mean that the pages need not carry a picture resolution of their own until one
  // with another value is copied in.
  d.picture_dpi = d.loaded_picture_dpi = 180;
  d.copy_paste = 3;
  d.html_export = 1;
  d.glyphs = {Glyph('B', "Serif", 4), Glyph('Z', "Mono", 0)};
  d.colours = {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}};
  d.objects.push_back(Mask(0x11));
  for (size_t i = 0; i < n; ++i) {
    // Seeds start at 0x20 and stay clear of the shared object's 0x11 as long as there are at most
    // 241 pages.
    d.objects.push_back(Mask(static_cast<uint8_t>(0x20 + i)));
    EditPage p;
    p.width = static_cast<uint16_t>(100 + i);
    p.height = 200;
    p.dpi = 180;
    p.picture_dpi = 180;
    p.placements = {{0, 0, 1, 1, 1, 1}, {uint32_t(i + 1), uint32_t(i + 1), 20, 30, 20, 30}};
    // One element is a whole run, so it carries both flags beside its x position 40.
    p.elements = {{static_cast<uint16_t>(kRunStart | kRunEnd | 40), 50, 3, 2,
                   static_cast<uint32_t>(i % 2), 2}};
    // The last page links back to page 0, and in a document of one page the page links to itself.
    p.links = {PageLink(static_cast<uint16_t>((i + 1) % n))};
    // Page 0 defines the shared object and its own mask. With three pages the ranges are {0, 1},
    // {2, 2} and {3, 3}.
    p.objects = i == 0 ? ObjectRange{0, 1} : ObjectRange{int32_t(i + 1), int32_t(i + 1)};
    d.pages.push_back(std::move(p));
  }
  return h;
}

// The width that names a page of MakeDocument.
int Id(const EditDocument& d, size_t page) {
  // The width moves with the page, so a page of width 102 is still page 2 wherever it ends up.
  // This does not work for pages from the fixture.
  return d.pages[page].width - 100;
}

// Loads fixtures and checks round trips. The counter gives each file a new name, so a test can
// hold several documents and a save does not overwrite what was loaded.
class EditPages : public testing::Test {
 protected:
  Handle LoadFixture(const edittest::FixtureOptions& o = {}) {
    std::string path = dir_.file("fixture" + std::to_string(files_++) + ".kvx");
    testsupport::WriteFile(path, BuildDocument(EditFixture(o)).bytes);
    return edittest::Load(path);
  }
  // Saves and loads again; every page must read back as it shows now.
  Handle SaveAndReload(EditHandle* h) {
    saved_ = dir_.file("saved" + std::to_string(files_++) + ".kvx");
    EXPECT_EQ(Save_KVX4Edit(h, saved_.c_str()), 1);
    Handle again = edittest::Load(saved_);
    EXPECT_TRUE(again);
    // Returns early because the comparison below needs a document.
    if (!again) return again;
    EXPECT_EQ(again->doc.page_count(), h->doc.page_count());
    // Bounded by both counts, so a wrong page count is reported above instead of reading past the
    // shorter document. Links are not part of Content and need their own checks.
    for (size_t i = 0; i < h->doc.page_count() && i < again->doc.page_count(); ++i)
      EXPECT_EQ(Content(again->doc, i), Content(h->doc, i)) << "page " << i;
    return again;
  }

  testsupport::ScratchDir dir_;
  int files_ = 0;
  std::string saved_;  // the last file SaveAndReload wrote
};

}  // namespace

TEST_F(EditPages, RefusesBadArguments) {
  Handle h = MakeDocument(3);
  Handle other = MakeDocument(2);
  PageHandle page = Page(other.get(), 1);
  ASSERT_TRUE(page);
  // Kept to show at the end that no refused call touched the pages.
  const std::vector<EditPage> before = h->doc.pages;

  EXPECT_EQ(Get_Page4Edit(nullptr, 0), nullptr);
  EXPECT_EQ(Get_Page4Edit(h.get(), -1), nullptr);
  // Three pages make 0 to 2 the valid indices.
  EXPECT_EQ(Get_Page4Edit(h.get(), 3), nullptr);
  EXPECT_EQ(Free_Page4Edit(nullptr), 0);
  EXPECT_EQ(Get_PageCount4Edit(nullptr), 0);
  EXPECT_EQ(Get_PageCount4Edit(h.get()), 3);
  EXPECT_EQ(Check_Owner4Edit(nullptr, h.get()), 0);
  EXPECT_EQ(Add_Page4Edit(nullptr, page.get()), 0);
  EXPECT_EQ(Add_Page4Edit(h.get(), nullptr), 0);
  EXPECT_EQ(Insert_Page4Edit(h.get(), 3, page.get()), 0);  // appending is Add_Page4Edit's
  EXPECT_EQ(Insert_Page4Edit(h.get(), -1, page.get()), 0);
  EXPECT_EQ(Insert_Page4Edit(nullptr, 0, page.get()), 0);
  // The destination must also be an existing page, so 3 is refused.
  EXPECT_EQ(Move_Page4Edit(h.get(), 0, 3), 0);
  EXPECT_EQ(Move_Page4Edit(h.get(), -1, 0), 0);
  EXPECT_EQ(Move_Page4Edit(nullptr, 0, 0), 0);
  EXPECT_EQ(Delete_Page4Edit(h.get(), 3), 0);
  EXPECT_EQ(Delete_Page4Edit(nullptr, 0), 0);

  // A page handle whose page went no longer names a page.
  EXPECT_EQ(Delete_Page4Edit(other.get(), 1), 1);
  EXPECT_EQ(Add_Page4Edit(h.get(), page.get()), 0);
  EXPECT_EQ(h->doc.pages, before);
}

// A second release of a handle is refused without reading it, as the
// allocator refuses a second release of a block.
TEST_F(EditPages, SecondReleaseIsRefused) {
  Handle h = MakeDocument(2);
  EditPageHandle* page = Get_Page4Edit(h.get(), 1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Free_Page4Edit(page), 1);
  EXPECT_EQ(Free_Page4Edit(page), 0);
  // Takes the handle away from its owner, which would otherwise release it once more at the end of
  // the test.
  EditHandle* doc = h.release();
  EXPECT_EQ(Free_KVX4Edit(doc), 1);
  EXPECT_EQ(Free_KVX4Edit(doc), 0);
  EXPECT_EQ(Free_KVX4Edit(nullptr), 1);
  // Pointers the library never gave out are refused alike.
  EditHandle* stranger = reinterpret_cast<EditHandle*>(page);
  EXPECT_EQ(Free_KVX4Edit(stranger), 0);
  // The address of a local variable, which is certainly no handle.
  EXPECT_EQ(Free_Page4Edit(reinterpret_cast<EditPageHandle*>(&page)), 0);
}

TEST_F(EditPages, CopiesOnlyBetweenDocumentsOfTheSameOwner) {
  // Fills the rest of the block with zeros. The text must not be longer than the block.
  auto owner = [](const std::string& text) {
    std::array<uint8_t, kOwnerBlockSize> o{};
    std::memcpy(o.data(), text.data(), text.size());
    return o;
  };
  // Differs in the very last byte, behind the end of the text, so the whole block has to be
  // compared and not just the string in it.
  auto last_differs = owner("Owner");
  last_differs[kOwnerBlockSize - 1] = 1;
  const struct {
    std::array<uint8_t, kOwnerBlockSize> target, source;
    int same;
  } cases[] = {
      {owner(""), owner(""), 1},
      {owner("Owner"), owner("Owner"), 1},
      {owner("Owner"), owner(""), 0},
      {owner(""), owner("Owner"), 0},
      {owner("Owner"), owner("Other"), 0},
      {owner("Owner"), last_differs, 0},
      // An owner block counts as absent when its first byte is 0.
      {owner(std::string("\0x", 2)), owner(""), 1},
  };
  for (const auto& c : cases) {
    Handle target = MakeDocument(2);
    Handle source = MakeDocument(1);
    target->doc.owner = c.target;
    source->doc.owner = c.source;
    const EditDocument before = target->doc;
    // The check and both copying calls must agree on each pair.
    EXPECT_EQ(Check_Owner4Edit(target.get(), source.get()), c.same);
    PageHandle page = Page(source.get(), 0);
    EXPECT_EQ(Add_Page4Edit(target.get(), page.get()), c.same);
    EXPECT_EQ(Insert_Page4Edit(target.get(), 0, page.get()), c.same);
    // Copying brings objects and glyphs along, so a refusal must come before either table grows.
    if (!c.same) {
      EXPECT_EQ(target->doc.pages, before.pages);
      EXPECT_EQ(target->doc.objects, before.objects);
      EXPECT_EQ(target->doc.glyphs, before.glyphs);
    }
  }
}

TEST_F(EditPages, DifferingPermissionsBecomeZero) {
  const struct {
    // The rule is not to take the smaller value: 1 and 2 give 0, in either order. Equal values
    // stay.
    uint8_t target, source, expected;
  } cases[] = {{1, 2, 0}, {2, 1, 0}, {2, 2, 2}, {0, 3, 0}, {3, 3, 3}};
  for (const auto& c : cases) {
    Handle target = MakeDocument(1);
    Handle source = MakeDocument(1);
    target->doc.copy_paste = c.target;
    source->doc.copy_paste = c.source;
    target->doc.html_export = c.target;
    source->doc.html_export = c.source;
    PageHandle page = Page(source.get(), 0);
    ASSERT_EQ(Add_Page4Edit(target.get(), page.get()), 1);
    EXPECT_EQ(target->doc.copy_paste, c.expected);
    EXPECT_EQ(target->doc.html_export, c.expected);
  }
}

TEST_F(EditPages, AppendedPageShowsWhatItShowedInItsDocument) {
  Handle source = LoadFixture();
  ASSERT_TRUE(source);
  Handle target = MakeDocument(2);
  // Without the same owner block the copy would be refused.
  target->doc.owner = source->doc.owner;
  target->doc.loaded_picture_dpi = 180;  // the fixture's pictures are at 200
  // The fixture's glyph 1 (B, Serif, style 4) and its picture are known to
  // the target; its mask differs from the target's only in colour.
  target->doc.glyphs[0] = source->doc.glyphs[1];
  target->doc.objects.push_back(source->doc.objects[1]);
  ImageObject mask = source->doc.objects[0];
  mask.foreground = {1, 2, 3};
  target->doc.objects.push_back(mask);
  const EditDocument source_before = source->doc;
  // Five at this point: the shared object and two masks of MakeDocument, then the picture at 3 and
  // the recoloured mask at 4.
  const size_t objects_before = target->doc.objects.size();

  for (int page : {0, 1}) {
    PageHandle p = Page(source.get(), page);
    ASSERT_EQ(Add_Page4Edit(target.get(), p.get()), 1);
  }
  const EditDocument& d = target->doc;
  ASSERT_EQ(d.page_count(), 4u);
  EXPECT_EQ(Content(d, 2), Content(source->doc, 0));
  EXPECT_EQ(Content(d, 3), Content(source->doc, 1));
  EXPECT_EQ(source->doc.pages, source_before.pages);
  EXPECT_EQ(source->doc.objects, source_before.objects);
  EXPECT_EQ(source->doc.glyphs, source_before.glyphs);

  // The target began with two glyphs, one of them replaced by the fixture's B. That one is found,
  // so two are added.
  EXPECT_EQ(d.glyphs.size(), 4u);                   // A/Serif and A/Sans were new
  EXPECT_EQ(d.objects.size(), objects_before + 1);  // the mask was, whatever its colour
  // Five less two is 3, the place where the picture was put above.
  EXPECT_EQ(d.pages[2].placements[1].object, objects_before - 2);  // the picture was not
  // Appending leaves the object numbers of the existing pages alone.
  EXPECT_EQ(d.pages[0].placements, MakeDocument(2)->doc.pages[0].placements);
  EXPECT_EQ(d.extension[ExtensionBlock::kHiddenText], 1);
  EXPECT_TRUE(d.has_extension);
  // The fixture's pictures are at 200 and the target was loaded at 180, so one value for the whole
  // document no longer does.
  EXPECT_TRUE(d.pages_carry_picture_dpi);

  // The same page again shares the objects the first copy brought.
  PageHandle again = Page(source.get(), 0);
  ASSERT_EQ(Add_Page4Edit(target.get(), again.get()), 1);
  EXPECT_EQ(d.objects.size(), objects_before + 1);
  // Same numbers as the first copy, so the objects were looked up and not added again.
  EXPECT_EQ(d.pages[4].placements, d.pages[2].placements);

  Handle reloaded = SaveAndReload(target.get());
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(Checking_Virus(0, saved_.c_str()), 1);
}

// In documents before 2.2 two glyphs of one code differ in their bitmaps
// alone: a copied page keeps its own.
TEST_F(EditPages, CopiedGlyphsOfOneCodeKeepTheirBitmaps) {
  // At version 21 the code table has no faces or styles, so the fixture's glyphs 0 and 2 are both
  // just "A", one 4 by 8 and the other 1 by 1.
  Handle target = LoadFixture({21});
  Handle source = LoadFixture({21});
  ASSERT_TRUE(target && source);
  // Page 1 draws the second "A"; the target's first "A" must not stand in.
  PageHandle page = Page(source.get(), 1);
  ASSERT_EQ(Add_Page4Edit(target.get(), page.get()), 1);
  EXPECT_EQ(Content(target->doc, 2), Content(source->doc, 1));
  EXPECT_EQ(target->doc.glyphs.size(), 3u);  // found, not appended
  // A glyph of that code with a bitmap the target lacks is appended.
  source->doc.glyphs[2].pixels.assign(source->doc.glyphs[2].pixels.size(), 0);
  ASSERT_EQ(Add_Page4Edit(target.get(), page.get()), 1);
  EXPECT_EQ(Content(target->doc, 3), Content(source->doc, 1));
  EXPECT_EQ(target->doc.glyphs.size(), 4u);
  SaveAndReload(target.get());
}

TEST_F(EditPages, CopiedPageKeepsOnlyLinksThatMeanSomethingInTheTarget) {
  Handle source = MakeDocument(4);
  // Four kinds: a page number alone, text alone, neither, and text with a page number. The first
  // is dropped, as page 3 of the source means nothing in the target.
  source->doc.pages[0].links = {PageLink(3), TextLink("http://a"), PageLink(kNoTargetPage),
                                TextLink("http://b", 2)};
  Handle target = MakeDocument(2);
  target->doc.pages[0].links.clear();
  target->doc.pages[1].links.clear();
  // Cleared together with the links, so that the flag can come back through the copy alone.
  target->doc.has_hyperlinks = false;
  PageHandle page = Page(source.get(), 0);
  ASSERT_EQ(Add_Page4Edit(target.get(), page.get()), 1);
  EXPECT_EQ(target->doc.pages[2].links,
            (std::vector<HyperLink>{TextLink("http://a"), PageLink(kNoTargetPage),
                                    TextLink("http://b", 2)}));
  EXPECT_TRUE(target->doc.has_hyperlinks);
}

TEST_F(EditPages, RangePasswordComesWithTheFirstRangeBoxes) {
  const struct {
    bool target_has_boxes;
    // A target with boxes keeps its own password 5, because those boxes already depend on it. One
    // without boxes takes over 77.
    uint32_t expected;
  } cases[] = {{false, 77}, {true, 5}};
  for (const auto& c : cases) {
    Handle source = MakeDocument(1);
    source->doc.pages[0].range_boxes = {{1, 1, 9, 9}};
    source->doc.range_password = 77;
    Handle target = MakeDocument(1);
    target->doc.range_password = 5;
    if (c.target_has_boxes) target->doc.pages[0].range_boxes = {{2, 2, 3, 3}};
    PageHandle page = Page(source.get(), 0);
    ASSERT_EQ(Add_Page4Edit(target.get(), page.get()), 1);
    EXPECT_EQ(target->doc.range_password, c.expected);
  }
}

TEST_F(EditPages, PageCopiedIntoItsOwnDocument) {
  Handle h = MakeDocument(2);
  // Content returns a copy, which stays valid while the page list grows.
  const auto page0 = Content(h->doc, 0);
  const size_t objects = h->doc.objects.size();
  PageHandle first = Page(h.get(), 0);
  ASSERT_EQ(Add_Page4Edit(h.get(), first.get()), 1);
  // The handle still names the original page after the list has grown. The order is now copy, page
  // 0, page 1, copy, which is why indices 0, 1 and 3 are compared.
  ASSERT_EQ(Insert_Page4Edit(h.get(), 0, first.get()), 1);
  ASSERT_EQ(h->doc.page_count(), 4u);
  EXPECT_EQ(Content(h->doc, 0), page0);
  EXPECT_EQ(Content(h->doc, 1), page0);
  EXPECT_EQ(Content(h->doc, 3), page0);
  // Source and target are the same, so every object is found and none added.
  EXPECT_EQ(h->doc.objects.size(), objects);
  SaveAndReload(h.get());
}

TEST_F(EditPages, InsertedPageGoesBeforeTheIndexAndLinksFollowTheirPages) {
  Handle source = LoadFixture();
  ASSERT_TRUE(source);
  Handle target = MakeDocument(3);
  target->doc.owner = source->doc.owner;
  target->doc.glyphs[0] = source->doc.glyphs[1];
  target->doc.pages[2].links.push_back(TextLink("http://c", 1));
  // Inserting drops this link, as the expected links of the last page show.
  target->doc.pages[2].links.push_back(PageLink(9));  // to no page of the document
  PageHandle page = Page(source.get(), 0);
  // The old pages 1 and 2 become 2 and 3.
  ASSERT_EQ(Insert_Page4Edit(target.get(), 1, page.get()), 1);

  const EditDocument& d = target->doc;
  ASSERT_EQ(d.page_count(), 4u);
  EXPECT_EQ(Content(d, 1), Content(source->doc, 0));
  EXPECT_EQ(Id(d, 0), 0);
  EXPECT_EQ(Id(d, 2), 1);
  EXPECT_EQ(Id(d, 3), 2);
  // It pointed to page 1, which now stands at index 2.
  EXPECT_EQ(d.pages[0].links, std::vector<HyperLink>{PageLink(2)});
  EXPECT_EQ(d.pages[2].links, std::vector<HyperLink>{PageLink(3)});
  // The link to page 0 stays, since that page did not move, and the text link keeps its target 1
  // although the old page 1 did.
  EXPECT_EQ(d.pages[3].links, (std::vector<HyperLink>{PageLink(0), TextLink("http://c", 1)}));
  EXPECT_TRUE(d.pages_carry_picture_dpi);
  // Objects are numbered in order of first use.
  EXPECT_EQ(d.pages[1].objects, (ObjectRange{2, 3}));
  EXPECT_EQ(d.pages[2].objects, (ObjectRange{4, 4}));
  SaveAndReload(target.get());
}

TEST_F(EditPages, MovedPagesKeepTheirLinksAndObjects) {
  const struct {
    int from, to;
    // The destination is the page's index after the move: moving 0 to 3 puts it last, with the
    // others closing up.
    std::vector<int> order;  // page ids afterwards
  } cases[] = {
      {0, 3, {1, 2, 3, 0}},
      {3, 0, {3, 0, 1, 2}},
      {1, 2, {0, 2, 1, 3}},
      {2, 2, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    Handle h = MakeDocument(4);
    // Has a target number besides its text; the check below expects it to stay 3 in every case.
    h->doc.pages[1].links.push_back(TextLink("http://d", 3));
    std::vector<edittest::PageContent> content;
    for (size_t i = 0; i < 4; ++i) content.push_back(Content(h->doc, i));
    ASSERT_EQ(Move_Page4Edit(h.get(), c.from, c.to), 1);

    const EditDocument& d = h->doc;
    for (size_t i = 0; i < 4; ++i) {
      ASSERT_EQ(Id(d, i), c.order[i]);
      EXPECT_EQ(Content(d, i), content[c.order[i]]);
      // Every page still links to the page that followed it.
      const HyperLink& link = d.pages[i].links.at(0);
      // After moving 0 to 3, index 2 holds page 3, and its link must lead to page 0 at index 3.
      EXPECT_EQ(Id(d, link.target), (c.order[i] + 1) % 4);
    }
    // Finds where page 1 now stands, the one that got the text link.
    const size_t moved_1 = std::find(c.order.begin(), c.order.end(), 1) - c.order.begin();
    EXPECT_EQ(d.pages[moved_1].links.at(1), TextLink("http://d", 3));
    // Whichever page comes first defines the shared object and its own mask, so objects are
    // renumbered after a move as well.
    EXPECT_EQ(d.pages[0].objects, (ObjectRange{0, 1}));
    SaveAndReload(h.get());
  }
}

TEST_F(EditPages, DeletedPageTakesItsObjectsAndTheLinksToIt) {
  Handle h = MakeDocument(4);
  h->doc.pages[3].links.push_back(PageLink(1));
  h->doc.pages[3].links.push_back(TextLink("http://e", 1));
  const auto page3 = Content(h->doc, 3);
  // Returns the number of pages left.
  ASSERT_EQ(Delete_Page4Edit(h.get(), 1), 3);

  const EditDocument& d = h->doc;
  EXPECT_EQ(Id(d, 1), 2);
  EXPECT_EQ(Content(d, 2), page3);
  EXPECT_TRUE(d.pages[0].links.empty());  // it pointed to the deleted page
  // The old page 2 linked to page 3, which has moved up to index 2.
  EXPECT_EQ(d.pages[1].links, std::vector<HyperLink>{PageLink(2)});
  // The plain link to the deleted page is gone; the one with text stays, target number and all.
  EXPECT_EQ(d.pages[2].links, (std::vector<HyperLink>{PageLink(0), TextLink("http://e", 1)}));
  // Five objects before, less the deleted page's own mask.
  EXPECT_EQ(d.objects.size(), 4u);  // the shared one and three masks
  SaveAndReload(h.get());

  // The last page stays: a document of no pages could not be saved.
  Handle one = MakeDocument(1);
  const auto only = Content(one->doc, 0);
  EXPECT_EQ(Delete_Page4Edit(one.get(), 0), 0);
  ASSERT_EQ(one->doc.page_count(), 1u);
  EXPECT_EQ(Content(one->doc, 0), only);
  EXPECT_EQ(Save_KVX4Edit(one.get(), dir_.file("one.kvx").c_str()), 1);
}

TEST(ObjectRanges, EachObjectIsDefinedOnTheFirstPageThatDrawsIt) {
  // In the first row page 1 draws object 1, already defined by page 0, so its range is {-1, -1},
  // meaning none; page 3 draws 3 and 2 and gets {2, 3}. In the second row nothing draws object 1,
  // yet the range {1, 2} takes it in, so the ranges follow on without a gap.
  const struct {
    std::vector<std::vector<uint32_t>> placed;  // object numbers per page
    std::vector<ObjectRange> ranges;
  } cases[] = {
      {{{0, 1}, {1}, {}, {3, 2}, {0}}, {{0, 1}, {-1, -1}, {-1, -1}, {2, 3}, {-1, -1}}},
      {{{}, {0}, {2}}, {{-1, -1}, {0, 0}, {1, 2}}},
      // Numbers below the first page's lowest are defined with it.
      {{{2}, {0, 1}}, {{0, 2}, {-1, -1}}},
  };
  for (const auto& c : cases) {
    EditDocument d;
    for (const auto& numbers : c.placed) {
      EditPage p;
      // The object table stays empty, so the ranges are worked out from placement numbers alone.
      for (uint32_t n : numbers) p.placements.push_back({n, n, 0, 0, 0, 0});
      d.pages.push_back(p);
    }
    RebuildObjectRanges(d);
    for (size_t i = 0; i < c.ranges.size(); ++i) EXPECT_EQ(d.pages[i].objects, c.ranges[i]);
  }
}

TEST_F(EditPages, QtiDataIsCopiedAndSavedAsVersion30) {
  Handle h = MakeDocument(1);
  const QtiRect rects[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  // The rectangles come as a count and a pointer. The expected data holds them as a list of its
  // own, and the trailing triples have no counterpart there.
  const QtiFirstEntry first = {7, 900, {9, 10, 11, 12}, 2, rects, {1, 1, 1}};
  const QtiSecondEntry second = {3, 400, {13, 14, 15, 16}, {2, 2, 2}};
  const QtiRecordSet set = {1, &first, &second};
  ASSERT_EQ(AddQti_KVX4Edit(h.get(), &set), 1);
  QtiData expected;
  expected.first = {{7, 900, {9, 10, 11, 12}, {{1, 2, 3, 4}, {5, 6, 7, 8}}}};
  expected.second = {{3, 400, {13, 14, 15, 16}}};
  ASSERT_TRUE(h->doc.qti);
  EXPECT_EQ(*h->doc.qti, expected);

  const std::string path = dir_.file("qti.kvx");
  ASSERT_EQ(Save_KVX4Edit(h.get(), path.c_str()), 1);
  // MakeDocument sets version 24; holding QTI data is what makes the save write 30.
  EXPECT_EQ(Get_KVX_Version(path.c_str()), 30);
  Handle again = edittest::Load(path);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->doc.qti);
  EXPECT_EQ(*again->doc.qti, expected);

  // Missing record lists are refused and leave the records held.
  const QtiFirstEntry no_rects = {7, 900, {}, 1, nullptr, {}};
  const QtiRecordSet bad[] = {{1, nullptr, &second}, {1, &first, nullptr}, {1, &no_rects, &second}};
  for (const auto& b : bad) EXPECT_EQ(AddQti_KVX4Edit(h.get(), &b), 0);
  EXPECT_EQ(AddQti_KVX4Edit(h.get(), nullptr), 0);
  EXPECT_EQ(AddQti_KVX4Edit(nullptr, &set), 0);
  // The refused sets must not have replaced or cleared the earlier records.
  EXPECT_EQ(*h->doc.qti, expected);
}
