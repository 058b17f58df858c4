/*
 * Puts each stored viewer program in front of a small document, takes it off again and compares
 * whole files byte by byte. The expected bytes come from two places: BuildDocument makes the
 * document, and Inflated unpacks the stored viewer with zlib directly, so the exported functions
 * are not checked against their own output. A finished file is the viewer, the document body and
 * an eight-byte trailer, which is computed anew when a viewer goes on or comes off. The fixture is
 * made afresh for each test, so the tests depend on no order among themselves.
 */
#include "kvx/format/viewer_prefix.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include "kvx.h"
#include "kvx/format/probes.h"
#include "platform/base/bytes.h"
#include "tests/support/doc_builder.h"
#include "tests/support/scratch.h"

using testsupport::BuildDocument;
using testsupport::Bytes;
using testsupport::DocSpec;

namespace {

Bytes PlainDocument() {
  DocSpec spec;
  spec.palette.push_back({10, 20, 30});
  spec.pages = {testsupport::EmptyPageBlob(), testsupport::EmptyPageBlob()};
  return BuildDocument(spec).bytes;
}

// uncompress needs its whole output buffer up front, so that is sized to the largest program
// allowed. n goes in as this capacity and comes back as the real length, to which the buffer is
// then cut. The checks are non-fatal because a function that returns a value cannot use ASSERT; a
// caller carries on after a failure.
Bytes Inflated(int kind) {
  const uint8_t* payload = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(kvx::Get_ViewerPayload(kind, &payload, &size), 1);
  Bytes out(kvx::kMaxViewerProgram);
  uLongf n = out.size();
  EXPECT_EQ(uncompress(out.data(), &n, payload, size), Z_OK) << kind;
  out.resize(n);
  return out;
}

struct Adder {
  const char* name;
  int (*add)(const char*, const char*);
  int kind;
};

const Adder kAdders[] = {
    {"PPC", ADD_Exe_Code_PPC, kvx::kViewerHandheldPpc},
    {"CE", ADD_Exe_Code_CE, kvx::kViewerHandheldCe},
    {"ZEB", ADD_Exe_Code_ZEB, kvx::kViewerDesktop},
    {"EBOOK", ADD_Exe_Code_EBOOK, kvx::kViewerEbook},
};

class ViewerPrefix : public testing::Test {
 protected:
  std::string Put(const std::string& name, const Bytes& bytes) {
    std::string path = dir_.file(name);
    testsupport::WriteFile(path, bytes);
    return path;
  }
  testsupport::ScratchDir dir_;
};

}  // namespace

TEST_F(ViewerPrefix, PayloadTable) {
  for (const Adder& a : kAdders) {
    Bytes program = Inflated(a.kind);
    EXPECT_GT(program.size(), 10u) << a.name;
    // A viewer program never holds a version line of its own.
    std::string text(program.begin(), program.end());
    EXPECT_EQ(text.find("KVX V"), std::string::npos) << a.name;
  }
  // A kind without a viewer is still a successful call: the result is 1 and both outputs are
  // cleared. They start as address 1 and size 99, so a call that wrote nothing would fail here.
  // Load reports the same kinds with false.
  for (int kind : {0, 1, 4, 7, -1}) {
    const uint8_t* payload = reinterpret_cast<const uint8_t*>(1);
    uint32_t size = 99;
    EXPECT_EQ(kvx::Get_ViewerPayload(kind, &payload, &size), 1);
    EXPECT_EQ(payload, nullptr);
    EXPECT_EQ(size, 0u);
    kvx::ViewerProgram program;
    EXPECT_FALSE(program.Load(kind));
  }
  const uint8_t* payload = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(kvx::Get_ViewerPayload(2, nullptr, &size), -4);
  EXPECT_EQ(kvx::Get_ViewerPayload(2, &payload, nullptr), -4);
}

TEST_F(ViewerPrefix, EachExportPutsItsViewerInFront) {
  Bytes doc = PlainDocument();
  std::string in = Put("doc.kvx", doc);
  ASSERT_EQ(Checking_Virus(0, in.c_str()), 1);
  for (const Adder& a : kAdders) {
    SCOPED_TRACE(a.name);
    std::string out = dir_.file(std::string(a.name) + ".exe");
    ASSERT_EQ(a.add(in.c_str(), out.c_str()), 1);
    Bytes program = Inflated(a.kind);
    Bytes file = testsupport::ReadFile(out);
    // The old trailer is replaced, not kept beside a new one, so the sizes simply add up: a
    // 1000-byte viewer and a 200-byte document give 1200 bytes, with the trailer at 1192. The
    // check is fatal because the comparisons below step through file by these sizes.
    ASSERT_EQ(file.size(), program.size() + doc.size());
    EXPECT_TRUE(std::equal(program.begin(), program.end(), file.begin()));
    EXPECT_TRUE(std::equal(doc.begin(), doc.end() - 8, file.begin() + program.size()));
    // The trailer's sum covers the viewer program; its second word is P.
    const uint8_t* trailer = file.data() + file.size() - 8;
    EXPECT_EQ(platform::LoadU32(trailer), testsupport::TrailerSum(file.data(), file.size() - 8));
    EXPECT_EQ(platform::LoadU32(trailer + 4), program.size());
    EXPECT_EQ(kvx::Find_ViewerPrefix(out.c_str()), static_cast<int64_t>(program.size()));
    EXPECT_EQ(Checking_Virus(0, out.c_str()), 1);
  }
}

TEST_F(ViewerPrefix, RemovingTheViewerGivesThePlainDocumentBack) {
  Bytes doc = PlainDocument();
  std::string in = Put("doc.kvx", doc);
  // The upper-case extension matters: the search for a viewer depends on the path's extension, and
  // it has to accept this spelling too.
  std::string exe = dir_.file("doc.EXE");
  ASSERT_EQ(ADD_Exe_Code_ZEB(in.c_str(), exe.c_str()), 1);
  std::string out = dir_.file("back.kvx");
  ASSERT_EQ(Remove_EXE_Code(exe.c_str(), out.c_str()), 1);
  // The document part with a trailer of its own: the same bytes as before.
  EXPECT_EQ(testsupport::ReadFile(out), doc);
  EXPECT_EQ(Checking_Virus(0, out.c_str()), 1);

  // In place: the file itself becomes the plain document.
  ASSERT_EQ(Remove_EXE_Code(exe.c_str(), exe.c_str()), 1);
  EXPECT_EQ(testsupport::ReadFile(exe), doc);
}

TEST_F(ViewerPrefix, AddingInPlaceReplacesTheDocument) {
  Bytes doc = PlainDocument();
  std::string path = Put("doc.exe", doc);
  // Input and output are one path, so the document must have been read before its file is
  // replaced.
  ASSERT_EQ(ADD_Exe_Code_EBOOK(path.c_str(), path.c_str()), 1);
  EXPECT_EQ(testsupport::ReadFile(path).size(), Inflated(kvx::kViewerEbook).size() + doc.size());
  EXPECT_EQ(Checking_Virus(0, path.c_str()), 1);
}

TEST_F(ViewerPrefix, OnlyExePathsAreSearched) {
  // A self-viewing file under another name is copied whole, as it is.
  std::string exe = dir_.file("v.exe");
  ASSERT_EQ(ADD_Exe_Code_CE(Put("doc.kvx", PlainDocument()).c_str(), exe.c_str()), 1);
  Bytes whole = testsupport::ReadFile(exe);
  std::string renamed = Put("v.kvx", whole);
  std::string out = dir_.file("copy.kvx");
  // Copying counts as success here, although nothing was taken off. Under an exe name, a file
  // without a viewer gives 0 instead.
  ASSERT_EQ(Remove_EXE_Code(renamed.c_str(), out.c_str()), 1);
  EXPECT_EQ(testsupport::ReadFile(out), whole);
}

TEST_F(ViewerPrefix, FailuresLeaveNoOutput) {
  std::string doc = Put("doc.kvx", PlainDocument());
  std::string out = dir_.file("out.exe");
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"missing document", dir_.file("missing.kvx"), out},
      {"shorter than a trailer", Put("short.kvx", {1, 2, 3}), out},
      {"no folder for the output", doc, dir_.file("nowhere/out.exe")},
      {"empty output path", doc, ""},
  };
  // The cases spoil one path at a time. The existence check looks at the shared out path, which no
  // case may create, even where the output asked for is a different one.
  for (const Case& c : cases) {
    EXPECT_EQ(ADD_Exe_Code_PPC(c.in.c_str(), c.out.c_str()), 0) << c.what;
    EXPECT_FALSE(testsupport::Exists(out)) << c.what;
  }
  EXPECT_EQ(ADD_Exe_Code_PPC(nullptr, out.c_str()), 0);
  EXPECT_EQ(ADD_Exe_Code_PPC(doc.c_str(), nullptr), 0);

  // Nothing found behind a prefix: no output, and an existing one stays.
  Put("out.kvx", {7, 7, 7});
  EXPECT_EQ(
      Remove_EXE_Code(Put("plain.exe", PlainDocument()).c_str(), dir_.file("out.kvx").c_str()), 0);
  EXPECT_EQ(Remove_EXE_Code(dir_.file("missing.exe").c_str(), dir_.file("out.kvx").c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(dir_.file("out.kvx")), (Bytes{7, 7, 7}));
}

TEST_F(ViewerPrefix, MemoryFormForTheSpoolWriter) {
  Bytes doc = PlainDocument();
  kvx::ViewerProgram program;
  ASSERT_TRUE(program.Load(kvx::kViewerHandheldPpc));
  kvx::VectorSink sink;
  ASSERT_TRUE(kvx::PlaceViewerPrefix(program.bytes(), doc, sink));
  EXPECT_EQ(kvx::FindViewerPrefixIn(sink.bytes), static_cast<int64_t>(program.bytes().size()));
  std::string path = Put("mem.exe", sink.bytes);
  EXPECT_EQ(Checking_Virus(0, path.c_str()), 1);
  kvx::VectorSink none;
  // Five bytes cannot hold the eight-byte trailer that has to be replaced, so the document is
  // refused.
  EXPECT_FALSE(kvx::PlaceViewerPrefix(program.bytes(), Bytes(5), none));
}

TEST_F(ViewerPrefix, TheViewerFindsItsDocument) {
  std::string exe = dir_.file("run.exe");
  ASSERT_EQ(ADD_Exe_Code_ZEB(Put("doc.kvx", PlainDocument()).c_str(), exe.c_str()), 1);
  const size_t prefix = Inflated(kvx::kViewerDesktop).size();
  // The desktop viewer is run as a shell script straight from the combined file, so the shell must
  // finish before it reaches the document bytes. The quotes keep a path with spaces in one piece.
  std::string command = "/bin/sh '" + exe + "'";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  EXPECT_EQ(pclose(p), 0);
  // The line break in the expected text pins the whole number: with a prefix of 50, an answer of
  // 500 would otherwise match as well.
  std::string expected = "bytes at " + std::to_string(prefix) + "\n";
  EXPECT_NE(std::string(line).find(expected), std::string::npos) << line;
}
