/*
 * Writes generated or damaged byte strings into a scratch folder and passes their paths to the
 * exported probes for version, page count and integrity, and to the viewer prefix search.
 * Documents start as a DocSpec, BuildDocument turns it into bytes and offsets, and the tests
 * compare the probes' answers with those. A file that does not open and a file with bad contents
 * must stay distinguishable, by return value or by the recorded message boxes. That record is
 * shared state, so box counts depend on which calls ran before.
 */
#include "kvx/format/probes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kvx.h"
#include "platform/base/bytes.h"
#include "platform/base/diag.h"
#include "tests/support/doc_builder.h"
#include "tests/support/scratch.h"

using testsupport::BuildDocument;
using testsupport::Bytes;
using testsupport::DocSpec;

namespace {

DocSpec TwoPages(int version = 24) {
  DocSpec spec;
  spec.version = version;
  spec.pages = {testsupport::EmptyPageBlob(), testsupport::EmptyPageBlob()};
  return spec;
}

// The filler cycles through 0x90 to 0x94, so it holds no text and no zero bytes that could pass
// for a version line or a small page count. n must be at least 2, because the two signature bytes
// are written unconditionally.
Bytes ViewerProgram(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(0x90 + i % 5);
  b[0] = 'M';
  b[1] = 'Z';
  return b;
}

class Probes : public testing::Test {
 protected:
  // Tests reuse names such as "bad.kvx" in loops, so a later write has to replace the earlier
  // contents completely.
  std::string Put(const std::string& name, const Bytes& bytes) {
    std::string path = dir_.file(name);
    testsupport::WriteFile(path, bytes);
    return path;
  }
  testsupport::ScratchDir dir_;
};

}  // namespace

TEST_F(Probes, VersionAndPageCount) {
  for (int version : {12, 21, 24, 25, 31}) {
    std::string path = Put("v.kvx", BuildDocument(TwoPages(version)).bytes);
    EXPECT_EQ(Get_KVX_Version(path.c_str()), version);
    EXPECT_EQ(Get_KVX_PageNum(0, path.c_str(), 0), 2u);
    EXPECT_EQ(Get_KVX_PageNum(0, path.c_str(), -5), 2u);
    // The last argument acts as a byte position once it is positive. With two pages the table
    // holds the count at 0, page offsets at 4 and 8 and the end offset at 12, so 4 yields the
    // first page offset, while 0 and -5 both yield the count.
    EXPECT_EQ(Get_KVX_PageNum(0, path.c_str(), 4), BuildDocument(TwoPages(version)).offsets[0]);
  }
  EXPECT_TRUE(platform::MessageBoxes().empty());
}

TEST_F(Probes, BadFilesGiveTheirResults) {
  EXPECT_EQ(Get_KVX_Version(Put("zero.kvx", {0, 0, 0, 0, 1, 2, 3}).c_str()), -1);
  EXPECT_EQ(Get_KVX_Version(Put("neg.kvx", {0xFF, 0xFF, 0xFF, 0xFF}).c_str()), -1);
  // Short reads never yield a version made of bytes not read.
  EXPECT_EQ(Get_KVX_Version(Put("short.kvx", {1, 0, 0, 0, 0, 0}).c_str()), -1);
  EXPECT_EQ(Get_KVX_Version(Put("empty.kvx", {}).c_str()), -1);
  // A count of 0x7FFFFFFF would put the version line about 8 GB in, since the table takes four
  // bytes per page; that position does not fit 32 bits.
  EXPECT_EQ(Get_KVX_Version(Put("huge.kvx", {0xFF, 0xFF, 0xFF, 0x7F, 0}).c_str()), -1);
  EXPECT_EQ(Get_KVX_PageNum(0, Put("tiny.kvx", {7, 0}).c_str(), 0), 0u);
  // Position 2 leaves two of the four bytes, and a partial word must give 0.
  EXPECT_EQ(Get_KVX_PageNum(0, Put("four.kvx", {7, 0, 0, 0}).c_str(), 2), 0u);
  EXPECT_TRUE(platform::MessageBoxes().empty());

  std::string missing = dir_.file("missing.kvx");
  // A missing file gives version 0, whereas a readable file with bad contents gave -1 above. The
  // page count is 0 in both situations, so there the message box tells them apart.
  EXPECT_EQ(Get_KVX_Version(missing.c_str()), 0);
  EXPECT_EQ(Get_KVX_PageNum(0, missing.c_str(), 0), 0u);
  auto boxes = platform::MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, missing);
  EXPECT_EQ(boxes[0].caption, "Can not Open KVX File");
  EXPECT_EQ(boxes[0].style, platform::kMbOk);
  EXPECT_FALSE(boxes[0].has_owner);
}

TEST_F(Probes, IntegrityTestCatchesAnySingleByteChange) {
  DocSpec spec = TwoPages();
  spec.palette.push_back({10, 20, 30});
  Bytes doc = BuildDocument(spec).bytes;
  ASSERT_EQ(Checking_Virus(0, Put("ok.kvx", doc).c_str()), 1);
  // Stops before the last eight bytes; the first of those is altered separately after the loop.
  // Flipping the lowest bit guarantees that the byte really differs from the original.
  for (size_t i = 0; i + 8 < doc.size(); ++i) {
    Bytes bad = doc;
    bad[i] ^= 0x01;
    std::string path = Put("bad.kvx", bad);
    EXPECT_EQ(Checking_Virus(0, path.c_str()), 0) << "byte " << i;
  }
  Bytes bad_sum = doc;
  bad_sum[doc.size() - 8] ^= 0x80;
  EXPECT_EQ(Checking_Virus(0, Put("badsum.kvx", bad_sum).c_str()), 0);
}

TEST_F(Probes, IntegrityTestRefusesDamagedFiles) {
  Bytes doc = BuildDocument(TwoPages()).bytes;
  // The cuts fall before the count, inside it, inside the 16-byte table, in the middle, within the
  // last eight bytes and just before them.
  for (size_t cut :
       {size_t{0}, size_t{3}, size_t{10}, doc.size() / 2, doc.size() - 5, doc.size() - 8})
    EXPECT_EQ(Checking_Virus(0, Put("cut.kvx", Bytes(doc.begin(), doc.begin() + cut)).c_str()), 0)
        << cut;
  DocSpec many = TwoPages();
  // Replaces the count word while two pages are still laid out, so the table contradicts the
  // document.
  many.override_count = true;
  many.count_word = 10001;
  EXPECT_EQ(Checking_Virus(0, Put("many.kvx", BuildDocument(many).bytes).c_str()), 0);
  DocSpec none = TwoPages();
  none.override_count = true;
  none.count_word = 0;
  EXPECT_EQ(Checking_Virus(0, Put("none.kvx", BuildDocument(none).bytes).c_str()), 0);
  Bytes end_far = doc;  // the end offset points far beyond the file
  platform::StoreU32(end_far.data() + 12, 0x7FFFFFF0u);
  EXPECT_EQ(Checking_Virus(0, Put("far.kvx", end_far).c_str()), 0);
  EXPECT_EQ(Checking_Virus(0, nullptr), 0);
  EXPECT_EQ(Checking_Virus(0, ""), 0);
  EXPECT_EQ(Checking_Virus(0, dir_.file("missing.kvx").c_str()), 0);
}

TEST_F(Probes, HtmlWrappersAreNotTestedButMustExist) {
  // The ending is matched without regard to case, and even an empty file passes; it merely has to
  // open.
  EXPECT_EQ(Checking_Virus(0, Put("page.HTM", {'x'}).c_str()), 1);
  EXPECT_EQ(Checking_Virus(0, Put("page.htm", {}).c_str()), 1);
  EXPECT_EQ(Checking_Virus(0, dir_.file("absent.htm").c_str()), 0);
  // Only the last three characters count: ".html" is tested as a document.
  EXPECT_EQ(Checking_Virus(0, Put("page.html", {'x'}).c_str()), 0);
  EXPECT_EQ(Checking_Virus(0, Put("doc.html", BuildDocument(TwoPages()).bytes).c_str()), 1);
}

// A folder answers as a file that does not open, to the probes and to every
// reader, whatever its name says.
TEST_F(Probes, FoldersAnswerAsFilesThatDoNotOpen) {
  // The names reach the separate branches for documents, "htm" wrappers and "exe" viewers, so a
  // folder cannot slip through the one that accepts files untested.
  std::string doc = dir_.file("doc.kvx"), page = dir_.file("x.htm"), viewer = dir_.file("x.exe");
  for (const std::string& folder : {doc, page, viewer}) ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string good = Put("good.kvx", BuildDocument(TwoPages()).bytes);

  // Starts the record empty so that the two boxes counted below belong to the two probe calls.
  platform::ClearMessageBoxes();
  EXPECT_EQ(Get_KVX_Version(doc.c_str()), 0);
  EXPECT_EQ(Get_KVX_PageNum(0, doc.c_str(), 0), 0u);
  auto boxes = platform::MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Can not Open KVX File");
  for (const std::string& folder : {doc, page, viewer}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(Checking_Virus(0, folder.c_str()), 0);
    EXPECT_EQ(Load_KVX4Edit(folder.c_str()), nullptr);
    EXPECT_EQ(Open_KVX_Link(folder.c_str()), 0);
    EXPECT_EQ(Free_KVX_Link(), -1);
    EXPECT_EQ(Open_KVX(0, folder.c_str(), 0), 0);
    EXPECT_EQ(Merge_KVX(folder.c_str(), good.c_str()), 0);
    EXPECT_EQ(Merge_KVX(good.c_str(), folder.c_str()), 0);
    EXPECT_EQ(KVX_To_HTM(0, folder.c_str(), dir_.file("out.htm").c_str(), ""), 0);
    char head[300];
    EXPECT_EQ(HTM_TO_KVX(folder.c_str(), dir_.file("out.kvx").c_str(), head), 0);
  }
  // The file served on both sides of refused merges, so this also shows that they left it intact.
  EXPECT_EQ(Checking_Virus(0, good.c_str()), 1);
}

TEST_F(Probes, SelfViewingDocumentsPassEitherPass) {
  for (bool covers_prefix : {true, false}) {
    DocSpec spec = TwoPages();
    spec.prefix = ViewerProgram(777);
    spec.sum_covers_prefix = covers_prefix;
    testsupport::BuiltDocument built = BuildDocument(spec);
    std::string path = Put("viewer.EXE", built.bytes);
    EXPECT_EQ(kvx::Find_ViewerPrefix(path.c_str()), 777);
    EXPECT_EQ(Checking_Virus(0, path.c_str()), 1) << covers_prefix;
    // Same offsets as without the prefix.
    DocSpec plain = TwoPages();
    // Offsets count from the start of the document, not of the file, so 777 bytes in front do not
    // move them.
    EXPECT_EQ(built.offsets, BuildDocument(plain).offsets);
    // A change inside the prefix fails a sum that covers it, not one that does not.
    Bytes changed = built.bytes;
    changed[100] ^= 1;
    EXPECT_EQ(Checking_Virus(0, Put("changed.exe", changed).c_str()), covers_prefix ? 0 : 1);
  }
}

TEST_F(Probes, ViewerPrefixSearch) {
  EXPECT_EQ(kvx::Find_ViewerPrefix(Put("plain.kvx", BuildDocument(TwoPages()).bytes).c_str()), 0);
  EXPECT_EQ(kvx::Find_ViewerPrefix(dir_.file("missing.exe").c_str()), -1);
  // A document without prefix named ".exe": its count is not more than 10 bytes in.
  std::string plain_exe = Put("plain.exe", BuildDocument(TwoPages()).bytes);
  EXPECT_EQ(kvx::Find_ViewerPrefix(plain_exe.c_str()), -1);
  EXPECT_EQ(Checking_Virus(0, plain_exe.c_str()), 0);
  // A version line less than 50 bytes before the end is not found.
  Bytes near_end = ViewerProgram(40);
  const char line[] = "KVX V2.4\r\n\r\n";
  // A count of 1 at byte 28 needs 4 bytes for itself, 4 for one page offset and 4 for the end
  // offset, which puts the version line at 40, exactly where it is inserted.
  platform::StoreU32(near_end.data() + 28, 1);
  near_end.insert(near_end.end(), line, line + 12);
  // The file is now 82 bytes with the line at 40, leaving 42 behind its start. Another 30 bytes
  // raise that to 72, enough for the search to accept it.
  near_end.resize(near_end.size() + 30);
  std::string p = Put("near.exe", near_end);
  EXPECT_EQ(kvx::Find_ViewerPrefix(p.c_str()), -1);
  EXPECT_EQ(Checking_Virus(0, p.c_str()), 0);
  // Enough room behind it: found.
  near_end.resize(near_end.size() + 30);
  EXPECT_EQ(kvx::Find_ViewerPrefix(Put("room.exe", near_end).c_str()), 28);
  // A version line with no matching page count in front.
  Bytes no_count = ViewerProgram(200);
  // The bytes in front of this line are filler from 0x90 to 0x94, so no word there is a count
  // whose table would end at 60.
  std::copy(line, line + 12, no_count.begin() + 60);
  EXPECT_EQ(kvx::Find_ViewerPrefix(Put("nocount.exe", no_count).c_str()), -1);
  EXPECT_EQ(kvx::FindViewerPrefixIn({}), -1);
}
