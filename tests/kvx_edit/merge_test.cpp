/*
 * Merges documents on disk with Merge_KVX, reloads the result and compares its pages with those of
 * one two-page fixture. The destination is a plain document, one wrapped in an HTML page or one
 * behind a viewer program, and has to keep that form. A merge returns 1 when done, -1 in the cases
 * where just one side has an owner, and 0 in the other failures tried here. After a failure the
 * destination must be the same byte for byte.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>

#include "kvx/format/edit_document.h"
#include "kvx/format/sections.h"
#include "tests/kvx_edit/edit_fixture.h"
#include "tests/support/scratch.h"

using namespace kvx;
using edittest::Content;
using edittest::EditFixture;
using edittest::Handle;
using testsupport::Bytes;
using testsupport::ReadFile;

namespace {

const char kObjectLine[] = "width=100% height=100% classid=\"clsid:0A1B2C3D\">";
// What is left of kObjectLine behind its width attribute; unwrapping a page gives back this part.
const char kHeadText[] = "height=100% classid=\"clsid:0A1B2C3D\">";

// Merges write to their destination, so the tests give them copies made by the helpers, and
// fixture_ stays usable as a source.
class Merge : public testing::Test {
 protected:
  void SetUp() override {
    fixture_ = dir_.file("fixture.kvx");
    testsupport::WriteFile(fixture_, testsupport::BuildDocument(EditFixture()).bytes);
    plain_ = edittest::Load(fixture_);
    ASSERT_TRUE(plain_);
  }
  // The two-page fixture (owner "Owner Co") under a name of its own.
  std::string Document(const std::string& name) {
    std::string path = dir_.file(name);
    testsupport::WriteFile(path, ReadFile(fixture_));
    return path;
  }
  // The owner is cleared in the loaded document and the result saved again, so the pages stay
  // those of the fixture.
  std::string WithoutOwner(const std::string& name) {
    Handle h = edittest::Load(fixture_);
    h->doc.owner = {};
    std::string path = dir_.file(name);
    EXPECT_EQ(Save_KVX4Edit(h.get(), path.c_str()), 1);
    return path;
  }
  std::string Page(const std::string& name, const char* object_line = kObjectLine) {
    std::string path = dir_.file(name);
    EXPECT_EQ(KVX_To_HTM(0, fixture_.c_str(), path.c_str(), object_line), 1);
    return path;
  }
  // The merged fixture: its two pages, then the two of the source.
  void ExpectFourPages(const Handle& h) {
    ASSERT_TRUE(h);
    ASSERT_EQ(h->doc.page_count(), 4u);
    // Pages 2 and 3 of the result are compared with pages 0 and 1 of the fixture.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Content(h->doc, i), Content(plain_->doc, i % 2));
  }

  testsupport::ScratchDir dir_;
  std::string fixture_;
  // Loaded before any merge and only read afterwards, as the reference for page contents.
  Handle plain_;
};

}  // namespace

TEST_F(Merge, AppendsEveryPageOfTheSource) {
  const std::string dest = Document("dest.kvx"), source = Document("source.kvx");
  const Bytes source_before = ReadFile(source);
  ASSERT_EQ(Merge_KVX(dest.c_str(), source.c_str()), 1);
  ExpectFourPages(edittest::Load(dest));
  EXPECT_EQ(Checking_Virus(0, dest.c_str()), 1);
  EXPECT_EQ(ReadFile(source), source_before);

  // Into itself: the source is read as a second document.
  const std::string self = Document("self.kvx");
  ASSERT_EQ(Merge_KVX(self.c_str(), self.c_str()), 1);
  ExpectFourPages(edittest::Load(self));
}

TEST_F(Merge, RefusedMergesLeaveBothFilesAsTheyWere) {
  const std::string garbage = dir_.file("garbage.kvx");
  testsupport::WriteFile(garbage, Bytes(64, 0x5A));
  // Building the table also creates the files, each case having its own, so no case sees what
  // another did.
  const struct {
    std::string dest, source;
    int result;
  } cases[] = {
      {Document("owner.kvx"), WithoutOwner("none.kvx"), -1},
      {WithoutOwner("none2.kvx"), Document("owner2.kvx"), -1},
      {Document("d1.kvx"), dir_.file("missing.kvx"), 0},
      {dir_.file("missing.kvx"), Document("s1.kvx"), 0},
      {garbage, Document("s2.kvx"), 0},
      {Document("d2.kvx"), garbage, 0},
      {Document("d3.htm"), Document("s3.kvx"), 0},  // no page around the document
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest + " + " + c.source);
    // A missing file reads as empty, so a refused merge that leaves content at a missing path is
    // caught too.
    auto read = [](const std::string& path) {
      return testsupport::Exists(path) ? ReadFile(path) : Bytes();
    };
    const Bytes dest_before = read(c.dest), source_before = read(c.source);
    EXPECT_EQ(Merge_KVX(c.dest.c_str(), c.source.c_str()), c.result);
    EXPECT_EQ(read(c.dest), dest_before);
    EXPECT_EQ(read(c.source), source_before);
  }
  EXPECT_EQ(Merge_KVX(nullptr, fixture_.c_str()), 0);
  EXPECT_EQ(Merge_KVX(fixture_.c_str(), ""), 0);
}

TEST_F(Merge, WrappedDestinationIsWrappedAgainWithItsHeadText) {
  // The ending is tried in several letter cases, with plain and wrapped sources. All but the first
  // row write source.htm anew.
  const struct {
    const char* dest;
    bool source_wrapped;
    const char* object_line;  // of both pages
    const char* head;
  } cases[] = {{"dest.htm", false, kObjectLine, kHeadText},
               {"DEST.HTM", true, kObjectLine, kHeadText},
               {"dest.Htm", true, kObjectLine, kHeadText},
               // the spool writer's page without an object line
               {"empty.htm", true, "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest);
    const std::string dest = Page(c.dest, c.object_line);
    const std::string source =
        c.source_wrapped ? Page("source.htm", c.object_line) : Document("source.kvx");
    ASSERT_EQ(Merge_KVX(dest.c_str(), source.c_str()), 1);
    const std::string out = dir_.file("out.kvx");
    // Filled beforehand so that the last row shows an empty head text being written, not a buffer
    // left alone.
    char head[256] = "untouched";
    ASSERT_EQ(HTM_TO_KVX(dest.c_str(), out.c_str(), head), 1);
    EXPECT_STREQ(head, c.head);
    ExpectFourPages(edittest::Load(out));
  }
}

TEST_F(Merge, SelfViewingDestinationKeepsItsViewer) {
  const std::string dest = dir_.file("dest.exe");
  ASSERT_EQ(ADD_Exe_Code_CE(fixture_.c_str(), dest.c_str()), 1);
  Handle before = edittest::Load(dest);
  ASSERT_TRUE(before);
  // Without a viewer in front, the comparison of prefixes at the end would prove nothing.
  ASSERT_GT(before->prefix_length(), 0u);
  ASSERT_EQ(Merge_KVX(dest.c_str(), fixture_.c_str()), 1);
  Handle after = edittest::Load(dest);
  ExpectFourPages(after);
  EXPECT_EQ(after->prefix, before->prefix);
}

// The two "A"s of a document before 2.2 differ in their bitmaps alone and
// stay apart through a merge.
TEST_F(Merge, GlyphsOfOneCodeKeepTheirBitmaps) {
  const std::string old = dir_.file("old.kvx");
  testsupport::WriteFile(old, testsupport::BuildDocument(EditFixture({21})).bytes);
  // Loaded before the merge overwrites the file; plain_ is no reference here, being built with the
  // default options.
  Handle source = edittest::Load(old);
  ASSERT_TRUE(source);
  ASSERT_EQ(Merge_KVX(old.c_str(), old.c_str()), 1);
  Handle merged = edittest::Load(old);
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->doc.page_count(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Content(merged->doc, i), Content(source->doc, i % 2));
}

// Pages that cannot all be appended fail the merge and leave the destination
// as it was: the head counts at most 65535 pages.
TEST_F(Merge, FullDestinationIsAFailure) {
  testsupport::DocSpec spec;
  // One place is left for a source of two pages, so the first would still fit and only the second
  // goes over. An append that stops halfway must not reach the file.
  spec.pages.assign(kMaxPages - 1, testsupport::EmptyPageBlob());
  const std::string dest = dir_.file("full.kvx");
  testsupport::WriteFile(dest, testsupport::BuildDocument(spec).bytes);
  const Bytes before = ReadFile(dest);
  // a two-page source, without an owner like the destination
  EXPECT_EQ(Merge_KVX(dest.c_str(), WithoutOwner("two.kvx").c_str()), 0);
  EXPECT_EQ(ReadFile(dest), before);
}

// A merge whose result cannot be written reports a failure and keeps the
// destination.
TEST_F(Merge, UnwrittenResultIsAFailure) {
  const std::string dest = Document("dest.kvx"), page = Page("dest.htm");
  const Bytes dest_before = ReadFile(dest), page_before = ReadFile(page);
  // Files may grow no larger than the destination is now.
  std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write beyond the limit fails with an error; by default the signal
  // would end the test process.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Holds the limit for the merge alone, so that the files can be read and written freely
  // afterwards. The checks inside are EXPECTs because an ASSERT would return early and leave the
  // limit in place.
  auto merge_limited = [&](const std::string& to, size_t limit) {
    rlimit small = old;
    // Only the soft limit is lowered; the hard one stays, which lets the process raise the soft
    // one again.
    small.rlim_cur = limit;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = Merge_KVX(to.c_str(), fixture_.c_str());
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    return result;
  };
  // Two more pages make the result larger than the destination, so a limit of its present size
  // cannot hold it. Both results are checked only after the signal's default action is back.
  const int plain = merge_limited(dest, dest_before.size());
  const int wrapped = merge_limited(page, page_before.size());
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(plain, 0);
  EXPECT_EQ(wrapped, 0);
  EXPECT_EQ(ReadFile(dest), dest_before);
  EXPECT_EQ(ReadFile(page), page_before);
}
