/*
 * Drives the reading engine from opening a device document through page selection and object
 * loading to closing, including cancelled, refused and damaged input. Documents are written to a
 * scratch directory, by the library's device writer or by hand, and opened through the fixture,
 * whose callbacks log progress and decide when to cancel. Opening reads the head; selecting a page
 * then brings in its glyphs, elements and object records, and object data is loaded last, on
 * request. The engine keeps one live document at a time in a pool of its own, so the tests compare
 * pool and file descriptor counts to find anything left behind.
 */
#include "kvx/reader/engine_open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kvx.h"
#include "kvx/format/glyph_dictionary.h"
#include "kvx/util/mem_pool.h"
#include "platform/base/bytes.h"
#include "tests/support/device_fixture.h"
#include "tests/support/doc_builder.h"
#include "tests/support/scratch.h"

using namespace kvx;
using devicetest::DeviceFixture;
using devicetest::DeviceFixtureOptions;
using testsupport::Bytes;
using testsupport::RawBytes;

namespace {

// These are globals because the engine's callbacks are plain functions without a context argument.
// SetUp resets them, and a test that opens several times clears them itself before it compares.
std::vector<int32_t> g_progress;
int g_cancel_after = -1;  // calls answered 0 before the first 1; -1 never
int g_cancel_calls = 0;

void RecordProgress(int32_t v) {
  g_progress.push_back(v);
}
int CancelLater() {
  ++g_cancel_calls;
  // With g_cancel_after at 2, calls 1 and 2 answer 0 and call 3 answers 1, as does every later
  // call until the counter or limit is changed.
  return g_cancel_after >= 0 && g_cancel_calls > g_cancel_after ? 1 : 0;
}

// Counts this process's open descriptors through the Linux /proc directory. The listing's own
// descriptor is in each count, so only differences between two counts mean anything.
size_t OpenFiles() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class Engine : public testing::Test {
 protected:
  void SetUp() override {
    g_progress.clear();
    g_cancel_after = -1;
    g_cancel_calls = 0;
  }
  void TearDown() override {
    // doc_ may still be null, or point to a document the test has closed, so it is closed only
    // while live. The pool must then be empty whatever the test did.
    if (EngineIsLive(doc_)) Engine_CloseDocument(doc_);
    EXPECT_EQ(EnginePool().pool_count(), 0);
  }

  // Writes the four-page device fixture and returns its path. The default name is the same for
  // each call, so a test that needs a second file beside an open one must pass another name.
  std::string WriteDevice(const DeviceFixtureOptions& o = {}, const std::string& name = "d.kvx") {
    EditHandle* h = NewEditHandle();
    h->doc = DeviceFixture(o);
    const std::string path = dir_.file(name);
    EXPECT_EQ(Save_KVX4WIPI(h, path.c_str(), 1), 1);
    DeleteEditHandle(h);
    return path;
  }
  std::string Put(const Bytes& bytes, const std::string& name = "x.kvx") {
    const std::string path = dir_.file(name);
    testsupport::WriteFile(path, bytes);
    return path;
  }
  int Open(const std::string& path, int32_t password = 0) {
    return Engine_OpenDocument(&doc_, path.c_str(), RecordProgress, CancelLater, 0, password);
  }

  testsupport::ScratchDir dir_;
  EngineDocument* doc_ = nullptr;
};

TEST_F(Engine, OpensTheHeadAndClosesWithThePool) {
  // Taken before the device file is written, so that a descriptor left open by the writer would
  // show up as well.
  const size_t files = OpenFiles();
  ASSERT_EQ(Open(WriteDevice()), 4);
  EXPECT_EQ(g_progress, (std::vector<int32_t>{0, 20, 60, 100}));
  const EngineDocument& d = *doc_;
  EXPECT_EQ(d.version, 28);
  EXPECT_EQ(d.dpi, 180u);
  EXPECT_EQ(d.current_page, kEngineNoPage);
  EXPECT_TRUE(d.renderable);
  EXPECT_EQ(d.picture_dpi, 150);
  EXPECT_EQ(d.page_sizes[3], (PageSize{200, 100}));
  EXPECT_EQ(d.page_dpis, (EngineVector<uint16_t>(4, 180)));
  EXPECT_EQ(d.glyph_count(), 4u);
  // Ranges give the first and last index a page defines. Page 2 starts at glyph 2 because page 0
  // defines 0 and 1, and page 1 defines none.
  EXPECT_EQ(d.glyph_ranges[2].first, 2u);
  EXPECT_TRUE(d.glyph_ranges[1].empty());
  EXPECT_EQ(d.palette.size(), 3u);
  EXPECT_EQ(d.object_count(), 5u);
  EXPECT_EQ(d.object_ranges[2].last, 4u);
  EXPECT_EQ(d.object_sizes[1], (PageSize{16, 50}));
  EXPECT_EQ(d.flags[FlagBlock::kCopyPaste], 1);

  // Sections kept as read, the owner block plain.
  ASSERT_EQ(d.links.size(), 1u);
  EXPECT_EQ(d.links[0].link.target, 2);
  EXPECT_EQ(std::string(d.bookmark_text.begin(), d.bookmark_text.end()), "1|Third|3\r\n");
  ASSERT_EQ(d.hidden_text.size(), 4u);
  ASSERT_EQ(d.hidden_text[0].size(), 1u);
  EXPECT_EQ(d.hidden_text[0][0].entry.code, 'A');
  EXPECT_EQ(FieldText(d.owner), "Owner");
  EXPECT_EQ(FieldText(d.source_name), "source.doc");

  int32_t w = 0, h = 0;
  EXPECT_EQ(Engine_GetPageSize(doc_, 0, 150, &w, &h), 1);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 150);
  // The four pages are numbered 0 to 3, so 4 is the first index to be refused.
  EXPECT_EQ(Engine_GetPageSize(doc_, 4, 100, &w, &h), 0);

  // An open that fails, at any step, leaves the open document and the
  // caller's pointer to it.
  Bytes cut = testsupport::ReadFile(WriteDevice({}, "c.kvx"));
  // 60 bytes hold the 24-byte page table and the page count at byte 55, then break off inside the
  // head.
  cut.resize(60);
  const std::string damaged = Put(cut);
  for (const std::string& path : {damaged, dir_.file("missing.kvx"), Put({1, 0, 0, 0}, "t.kvx")}) {
    // The call gets a copy of the pointer, so an overwritten pointer shows as a difference while
    // doc_ still leads to the open document.
    EngineDocument* held = doc_;
    EXPECT_LT(Engine_OpenDocument(&held, path.c_str(), nullptr, nullptr, 0, 0), 0) << path;
    EXPECT_EQ(held, doc_);
    ASSERT_TRUE(EngineIsLive(doc_)) << path;
    EXPECT_EQ(Engine_SelectPage(doc_, 2), 1);
    EngineDocument* other = nullptr;
    EXPECT_LT(Engine_OpenDocument(&other, path.c_str(), nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(other, nullptr);
    EXPECT_TRUE(EngineIsLive(doc_));
  }
  // The live document holds one descriptor, and the six failed opens have left none.
  EXPECT_EQ(OpenFiles(), files + 1);

  // Opening another document ends the first.
  EngineDocument* first = doc_;
  EngineDocument* second = nullptr;
  ASSERT_EQ(Engine_OpenDocument(&second, WriteDevice({}, "e.kvx").c_str(), nullptr, nullptr, 0, 0),
            4);
  // The engine ends the first document although the second was opened through a different pointer
  // variable. Calls given the old pointer answer 0.
  EXPECT_FALSE(EngineIsLive(first));
  EXPECT_EQ(Engine_SelectPage(first, 0), 0);
  // TearDown closes what doc_ points to, so it has to follow the live document.
  doc_ = second;
  EXPECT_EQ(OpenFiles(), files + 1);

  EXPECT_EQ(Engine_CloseDocument(doc_), 1);
  EXPECT_EQ(EnginePool().pool_count(), 0);
  EXPECT_EQ(OpenFiles(), files);
  EXPECT_EQ(Engine_CloseDocument(doc_), 0);
  EXPECT_EQ(Engine_CloseDocument(nullptr), 0);
}

TEST_F(Engine, PagesHoldWhatTheyUse) {
  const std::string path = WriteDevice();
  // The same fixture in memory, used as the reference for what the engine reads from the file.
  const EditDocument source = DeviceFixture();
  ASSERT_EQ(Open(path), 4);
  // Lists the glyphs present in ascending order and wants exactly the expected set, so a glyph
  // left over from an earlier page fails as surely as a missing one.
  auto loaded = [&](std::initializer_list<int> expect_glyphs) {
    std::vector<int> have;
    for (uint32_t g = 0; g < doc_->glyph_count(); ++g)
      if (doc_->glyphs[g]) have.push_back(static_cast<int>(g));
    return have == std::vector<int>(expect_glyphs);
  };

  ASSERT_EQ(Engine_SelectPage(doc_, 0), 1);
  EXPECT_EQ(doc_->current_page, 0);
  ASSERT_EQ(doc_->placements.size(), 2u);
  EXPECT_EQ(doc_->placements[1].object, 1u);
  EXPECT_EQ(doc_->placements[1].x, 30);
  ASSERT_EQ(doc_->elements.size(), 2u);
  EXPECT_EQ(doc_->elements[1].glyph, 1u);
  EXPECT_EQ(doc_->elements[1].colour, 2u);
  EXPECT_TRUE(loaded({0, 1}));
  std::vector<uint8_t> runs;
  // The engine keeps glyphs as runs, so the 4 x 3 source pixels are encoded the same way before
  // comparing.
  ASSERT_TRUE(Encode_GlyphRuns(source.glyphs[0].pixels, 4, 3, runs));
  EXPECT_EQ(std::vector<uint8_t>(doc_->glyphs[0]->runs.begin(), doc_->glyphs[0]->runs.end()), runs);
  EXPECT_EQ(doc_->glyphs[0]->code, 'A');
  // Copied out as a number because the record goes when the document is closed below.
  const uint32_t picture_at = doc_->objects[0]->file_offset;

  // Page 2 defines glyphs 2 and 3 and takes glyph 1 (its hidden 'B') from
  // page 0; its placement of object 1 finds the record page 0 made.
  ASSERT_EQ(Engine_SelectPage(doc_, 2), 1);
  EXPECT_TRUE(loaded({1, 2, 3}));
  EXPECT_EQ(doc_->elements[2].colour, kHiddenColour);
  // Object records add up over the pages visited, whereas glyphs are exchanged with each page: 0
  // and 1 are still here from page 0.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(doc_->objects[i]) << i;

  // A page with nothing on it.
  ASSERT_EQ(Engine_SelectPage(doc_, 3), 1);
  EXPECT_TRUE(doc_->placements.empty());
  EXPECT_TRUE(doc_->elements.empty());
  EXPECT_TRUE(loaded({}));
  Engine_CloseDocument(doc_);

  // Opened afresh, page 1 makes the record of page 0's picture by walking
  // page 0: the same offset, and there stands its type byte.
  ASSERT_EQ(Open(path), 4);
  ASSERT_EQ(Engine_SelectPage(doc_, 1), 1);
  EXPECT_TRUE(loaded({0}));
  ASSERT_TRUE(doc_->objects[0]);
  // Walking page 0 for its picture makes no record of the other object there, which page 1 does
  // not place.
  EXPECT_FALSE(doc_->objects[1]);
  EXPECT_EQ(doc_->objects[0]->file_offset, picture_at);
  EXPECT_EQ(testsupport::ReadFile(path)[picture_at], kObjectPicture);
  EXPECT_EQ(Engine_SelectPage(doc_, 4), 0);
  EXPECT_EQ(Engine_SelectPage(doc_, -1), 0);
}

// Uses the cancel callback as a probe: if it is not called, no load was begun. The move to page 1
// at the end shows that the probe does react to a real load.
TEST_F(Engine, SelectingTheCurrentPageReadsNothing) {
  ASSERT_EQ(Open(WriteDevice()), 4);
  ASSERT_EQ(Engine_SelectPage(doc_, 0), 1);
  // Every load begins with a cancel check.
  g_cancel_calls = 0;
  EXPECT_EQ(Engine_SelectPage(doc_, 0), 1);
  EXPECT_EQ(g_cancel_calls, 0);
  EXPECT_EQ(doc_->elements.size(), 2u);
  EXPECT_EQ(Engine_SelectPage(doc_, 1), 1);
  EXPECT_GT(g_cancel_calls, 0);
}

TEST_F(Engine, LoadsObjectDataOfOneKindAtATime) {
  ASSERT_EQ(Open(WriteDevice()), 4);
  EXPECT_EQ(Engine_LoadObjectData(doc_, 0, kLoadPictures), 0);  // no record yet
  ASSERT_EQ(Engine_SelectPage(doc_, 0), 1);
  ASSERT_EQ(Engine_SelectPage(doc_, 2), 1);  // the records of page 0 stay

  struct Case {
    int object, kind, result;
    size_t bytes;  // of data
  };
  // A load succeeds only if the kind asked for fits the object: 0 is a picture, 1 to 4 are masks,
  // 5 and -1 do not exist. Mask rows are whole bytes, so 16 x 50 pixels take 2 x 50 = 100 bytes
  // and 16 x 51 take 102.
  const Case cases[] = {
      {0, kLoadPictures, 1, devicetest::kPictureBytes.size()},
      {0, kLoadMasks, 0, 0},
      {1, kLoadMasks, 1, 100},
      {1, kLoadPictures, 0, 0},
      {2, kLoadMasks, 1, 102},
      {3, kLoadMasks, 1, 2},
      {4, kLoadMasks, 1, 1},
      {5, kLoadMasks, 0, 0},
      {-1, kLoadPictures, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Engine_LoadObjectData(doc_, c.object, c.kind), c.result) << c.object;
    // Refused cases stop here, because -1 and 5 have no entry in objects to look into.
    if (c.result != 1) continue;
    EXPECT_EQ(doc_->objects[c.object]->data.size(), c.bytes) << c.object;
  }
  const EngineImageObject& big = *doc_->objects[2];
  EXPECT_EQ(std::vector<uint8_t>(big.data.begin(), big.data.end()), devicetest::MaskRows(16, 51));
  EXPECT_EQ(big.colours.size(), 2u);
  EXPECT_EQ(big.colours[1], (Colour3{10, 20, 30}));
  const EngineImageObject& regions = *doc_->objects[3];
  ASSERT_EQ(regions.regions.size(), 2u);
  // A region is a colour index followed by left, top, right and bottom, edges included: colour 1
  // over columns 4 to 7 of rows 0 and 1.
  EXPECT_EQ(regions.regions[1], (ObjectRegion{1, 4, 0, 7, 1}));
  EXPECT_EQ(regions.colours[0], (Colour3{1, 2, 3}));
  EXPECT_EQ(doc_->objects[4]->colours.size(), 1u);

  // Released data goes, the record stays and loads again.
  EXPECT_EQ(Engine_FreeObjectData(doc_, 0), 1);
  // The type no longer says picture after a release, yet the next load must still accept the
  // object as one.
  EXPECT_EQ(doc_->objects[0]->type, kObjectReleased);
  EXPECT_TRUE(doc_->objects[0]->data.empty());
  EXPECT_EQ(Engine_LoadObjectData(doc_, 0, kLoadPictures), 1);
  EXPECT_EQ(std::string(doc_->objects[0]->data.begin(), doc_->objects[0]->data.end()),
            devicetest::kPictureBytes);
  EXPECT_EQ(Engine_FreeObjectData(doc_, 5), 0);
}

TEST_F(Engine, RefusesForeignVersionsAndPasswordRequests) {
  const size_t files = OpenFiles();
  testsupport::DocSpec pc;
  // Version 27 is refused, while the device fixture's 28 and the hand-laid 32 open.
  pc.version = 27;
  pc.pages = {testsupport::EmptyPageBlob()};
  EXPECT_EQ(Open(Put(testsupport::BuildDocument(pc).bytes)), kEngineRefused);
  // A reported failure ends the progress with a negative code in place of 100.
  EXPECT_EQ(g_progress, (std::vector<int32_t>{0, 20, -4}));
  EXPECT_EQ(OpenFiles(), files);
  EXPECT_EQ(doc_, nullptr);

  // A third text field asks for a password; that refusal is not reported.
  DeviceFixtureOptions o;
  o.password_field = true;
  const std::string guarded = WriteDevice(o);
  g_progress.clear();
  EXPECT_EQ(Open(guarded), kEngineRefused);
  EXPECT_EQ(g_progress, (std::vector<int32_t>{0, 20, 60}));
  EXPECT_EQ(OpenFiles(), files);
  EXPECT_EQ(Open(guarded, 1), 4);
  Engine_CloseDocument(doc_);

  // An open password: the document opens but nothing of it is sized.
  o = {};
  o.open_password = 1234;
  ASSERT_EQ(Open(WriteDevice(o)), 4);
  EXPECT_FALSE(doc_->renderable);
  int32_t w = 0, h = 0;
  EXPECT_EQ(Engine_GetPageSize(doc_, 0, 100, &w, &h), 0);
  Engine_CloseDocument(doc_);

  // Cancelled before the file is opened, and a file that is not there.
  g_progress.clear();
  // With a limit of 0 the first call already cancels, whatever the counter holds. The missing file
  // then gives kEngineCancelled, which shows that the cancel callback is asked before the file is
  // opened.
  g_cancel_after = 0;
  EXPECT_EQ(Open(dir_.file("none.kvx")), kEngineCancelled);
  EXPECT_EQ(g_progress, (std::vector<int32_t>{0, -2}));
  g_progress.clear();
  g_cancel_after = -1;
  EXPECT_EQ(Open(dir_.file("none.kvx")), kEngineNotOpened);
  EXPECT_EQ(g_progress, (std::vector<int32_t>{0, -3}));
  EXPECT_EQ(OpenFiles(), files);
}

TEST_F(Engine, CancelsPageLoadingAndLeavesNoPageCurrent) {
  ASSERT_EQ(Open(WriteDevice()), 4);
  // Opening has called the callback too, so the count restarts here for the limit to refer to the
  // page load alone.
  g_cancel_calls = 0;
  g_cancel_after = 2;  // the load check and the element check pass, the first element stops
  EXPECT_EQ(Engine_SelectPage(doc_, 0), kEngineCancelled);
  EXPECT_EQ(doc_->current_page, kEngineNoPage);
  g_cancel_after = -1;
  // This works because the cancelled load left no page current. Were page 0 still current,
  // selecting it would return at once with the elements incomplete.
  EXPECT_EQ(Engine_SelectPage(doc_, 0), 1);
  EXPECT_EQ(doc_->elements.size(), 2u);
}

// A document of version 3.2 laid out by hand: a packed 16-bit picture, three
// banner entries before the source name, and a page whose block is empty.
Bytes Version32Document() {
  std::array<uint8_t, 15> flags{};
  // Flag byte 14 announces the 100-byte extension block that follows the flags; a head with 0
  // there goes straight on to the glyph count.
  flags[14] = 1;
  Bytes extension(100, 0);
  extension[7] = 3;  // banners: a count
  extension[8] = 1;  // source name
  RawBytes head;
  head.text("KVX V3.2\r\n\r\n").fill(6, 0);
  // Two pages, then 96, four zero bytes and the page sizes 100 x 50 and 120 x 60. Despite the 96,
  // the test expects the opened document to have a dpi of 180.
  head.text("[PAGE PART]\r\n").u16(2).u16(96).u32(0).u16(100).u16(50).u16(120).u16(60);
  head.bytes(Bytes(flags.begin(), flags.end())).bytes(extension);
  head.u32(0);  // no glyphs
  // One object. The block gives each page's first and last object, 0 to 0 for page 0 and
  // 0xFFFFFFFF twice for page 1, which has none, and then the object's size of 2 x 1.
  head.u32(1).block(RawBytes().u32(0).u32(0).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u16(2).u16(1).b);
  // Each banner is three texts with a length before each. A reader that took the 3 as a plain
  // switch would skip one banner and find the second where it expects the source name.
  for (int i = 0; i < 3; ++i) head.u32(2).text("ab").u32(1).text("c").u32(3).text("img");
  head.field("named", 80);

  RawBytes page0;
  page0.u8(1).block({0x1F, 0x00, 0xE0, 0x07});
  // One placement, of object 0 at (3, 4), followed by a count of zero elements.
  page0.block(RawBytes().u16(1).u32(0).u16(3).u16(4).u16(0).b);
  const Bytes page1 = RawBytes().u32(0).u32(0).b;

  // The table takes 4 * 2 + 8 = 16 bytes: the page count, two page offsets and the end of the page
  // data. Page 0 starts after it and the head.
  const uint32_t at = 4 * 2 + 8 + static_cast<uint32_t>(head.b.size());
  RawBytes file;
  file.u32(2).u32(at).u32(at + static_cast<uint32_t>(page0.b.size()));
  file.u32(at + static_cast<uint32_t>(page0.b.size() + page1.size()));
  file.bytes(head.b).bytes(page0.b).bytes(page1).u32(0).u32(0);
  return file.b;
}

TEST_F(Engine, ReadsAHandLaidVersion32Document) {
  ASSERT_EQ(Open(Put(Version32Document())), 2);
  EXPECT_EQ(doc_->version, 32);
  EXPECT_EQ(doc_->dpi, 180u);
  EXPECT_EQ(FieldText(doc_->source_name), "named");
  EXPECT_EQ(doc_->page_sizes[1], (PageSize{120, 60}));

  ASSERT_EQ(Engine_SelectPage(doc_, 0), 1);
  ASSERT_EQ(doc_->placements.size(), 1u);
  EXPECT_EQ(doc_->placements[0].y, 4);
  ASSERT_EQ(Engine_LoadObjectData(doc_, 0, kLoadPictures), 1);
  // Opening and loading leave the 16-bit pixels as stored: two pixels, four bytes.
  EXPECT_EQ(std::vector<uint8_t>(doc_->objects[0]->data.begin(), doc_->objects[0]->data.end()),
            (std::vector<uint8_t>{0x1F, 0x00, 0xE0, 0x07}));

  // Page 1's block has a zero raw length.
  ASSERT_EQ(Engine_SelectPage(doc_, 1), 1);
  EXPECT_TRUE(doc_->placements.empty());
  EXPECT_TRUE(doc_->elements.empty());
}

// Opens a document and touches every page and object of it.
int Exercise(EngineDocument*& doc, const std::string& path) {
  const int n = Engine_OpenDocument(&doc, path.c_str(), nullptr, nullptr, 0, 0);
  if (n <= 0) return n;
  for (int p = 0; p < n; ++p) {
    // A page that fails to load is passed over, so one damaged page does not keep the others from
    // being tried.
    if (Engine_SelectPage(doc, p) != 1) continue;
    // Runs over all objects of the document, not just those of this page, and asks for both kinds.
    // Calls for objects without a record or of the other kind must be refused without harm.
    for (uint32_t i = 0; i < doc->object_count(); ++i) {
      Engine_LoadObjectData(doc, static_cast<int32_t>(i), kLoadPictures);
      Engine_LoadObjectData(doc, static_cast<int32_t>(i), kLoadMasks);
      Engine_FreeObjectData(doc, static_cast<int32_t>(i));
    }
  }
  Engine_CloseDocument(doc);
  return n;
}

TEST_F(Engine, DamagedDocumentsAreRefusedOrReadWithinBounds) {
  const Bytes good = testsupport::ReadFile(WriteDevice());
  // The table holds the page count, four page offsets and then the end, which makes the end its
  // sixth word, at byte 20.
  const uint32_t end = platform::LoadU32(good.data() + 4 * 5);  // end of the page data
  const std::string path = dir_.file("bad.kvx");

  // Cut anywhere before the end of the page data: refused.
  for (size_t len = 0; len < end; ++len) {
    testsupport::WriteFile(path, Bytes(good.begin(), good.begin() + len));
    EXPECT_LT(Exercise(doc_, path), 0) << len;
  }
  // A head whose page count disagrees with the table's.
  Bytes bad = good;
  // 24 bytes of table, 12 of version line, 6 of filling and 13 of section marker put the page
  // count at byte 55.
  const size_t head_count = 4 * 4 + 8 + 12 + 6 + 13;
  // Guards the sum above: if the layout moved, the store below would damage some other field and
  // the test would prove nothing.
  ASSERT_EQ(platform::LoadU16(bad.data() + head_count), 4);
  platform::StoreU16(bad.data() + head_count, 3);
  testsupport::WriteFile(path, bad);
  EXPECT_EQ(Exercise(doc_, path), kEngineNoMemory);

  // A page whose block runs past its data does not load, and leaves no page.
  bad = good;
  // Byte 8 of the table holds page 1's offset, and 4 bytes into the page lies the second length
  // word of its block. 0x7FFFFFF0 is so near the signed 32-bit limit that adding 16 would already
  // overflow.
  platform::StoreU32(bad.data() + platform::LoadU32(bad.data() + 8) + 4, 0x7FFFFFF0);
  testsupport::WriteFile(path, bad);
  // The open still succeeds because page blocks are read only when a page is selected.
  ASSERT_EQ(Open(path), 4);
  // Makes page 0 current first, so that the failed selection has a page and elements to clear.
  ASSERT_EQ(Engine_SelectPage(doc_, 0), 1);
  EXPECT_EQ(Engine_SelectPage(doc_, 1), 0);
  EXPECT_EQ(doc_->current_page, kEngineNoPage);
  EXPECT_TRUE(doc_->elements.empty());
  EXPECT_EQ(Engine_SelectPage(doc_, 2), 1);
  Engine_CloseDocument(doc_);

  // Any byte changed: refused or read without stepping outside the data.
  for (size_t at = 0; at < good.size(); ++at) {
    // The second value flips two bits and so differs from the original for sure, which 0xFF does
    // not where the byte is 0xFF already.
    for (uint8_t value : {uint8_t{0xFF}, uint8_t(good[at] ^ 0x41)}) {
      bad = good;
      bad[at] = value;
      testsupport::WriteFile(path, bad);
      // The result is not compared, since a changed byte may still leave a readable document. A
      // stray access shows as a crash or through a memory checker.
      Exercise(doc_, path);
    }
  }
  EXPECT_EQ(EnginePool().pool_count(), 0);
}

TEST_F(Engine, KeepsToItsOwnPool) {
  EditHandle* h = NewEditHandle();
  h->doc = DeviceFixture();
  // Counted with the editing document h already in the shared pool. WriteDevice makes and deletes
  // another handle after this, so the later comparison also needs that handle's blocks to be given
  // back.
  const int shared = SharedPool().pool_count();
  ASSERT_EQ(Open(WriteDevice()), 4);
  ASSERT_EQ(Engine_SelectPage(doc_, 2), 1);
  EXPECT_GT(EnginePool().pool_count(), 0);
  EXPECT_EQ(Engine_CloseDocument(doc_), 1);
  // The editing document on the shared pool is still whole.
  EXPECT_EQ(SharedPool().pool_count(), shared);
  // An equal block count does not prove the contents intact, so the document is also written out
  // once more.
  EXPECT_EQ(Save_KVX4WIPI(h, dir_.file("again.kvx").c_str(), 1), 1);
  DeleteEditHandle(h);
}

}  // namespace
