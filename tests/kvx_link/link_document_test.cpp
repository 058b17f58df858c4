/*
 * Opens documents into one shared link state, edits some of them, saves them and parses the result
 * again to see what survived. Open_KVX_Link returns the page count, and a successful Save_KVX also
 * ends the link, while a failed one leaves it for another try. Beside the link there is a separate
 * lock, set by certain refused versions, which blocks saving until Free_KVX_Link releases it.
 * Because Link() outlives a single call, loops that may leave a link or a lock behind assign a
 * fresh LinkState between rounds.
 */
#include <algorithm>
#include <functional>
#include <string>

#include "kvx.h"
#include "kvx/format/password.h"
#include "kvx/format/probes.h"
#include "kvx/util/jbig.h"
#include "platform/base/diag.h"
#include "platform/base/text.h"
#include "tests/kvx_link/link_fixtures.h"
#include "tests/support/doc_builder.h"

using namespace kvx;
using namespace linktest;

namespace {

// prefix is the number of viewer bytes in front of the document, 0 for a plain one. A read error
// fails the test without stopping it, so the caller may go on with a partly filled layout.
DocumentLayout ReadBack(const Bytes& file, size_t prefix = 0) {
  DocumentLayout layout;
  EXPECT_EQ(ReadDocumentLayout(file, prefix, layout), ReadError::kNone);
  return layout;
}

// Page data cannot be read by itself: the version, the page's object range and the bit widths all
// have to come from the same document's layout.
std::vector<PageBlob> PagesOf(const DocumentLayout& layout) {
  std::vector<PageBlob> pages(layout.page_count());
  for (uint32_t i = 0; i < layout.page_count(); ++i) {
    ByteReader r;
    EXPECT_TRUE(layout.PageReader(i, r));
    EXPECT_TRUE(ReadPageBlob(r, layout.version(), layout.sections.pages[i].objects,
                             layout.head.font.bit_widths, pages[i]));
  }
  return pages;
}

// Gives one byte for each pixel, taking the highest bit of a packed byte first: pixel 10 is bit 5
// of byte 1. Comparing pixels leaves the encoder free to produce different JBIG bytes for the same
// sheet.
std::vector<uint8_t> SheetPixels(const FontPart& font) {
  std::vector<uint8_t> packed;
  EXPECT_TRUE(Jbig_Decode_From_Memory(font.jbig, font.sheet_size, packed));
  std::vector<uint8_t> pixels(packed.size() * 8);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (packed[i / 8] >> (7 - i % 8)) & 1;
  return pixels;
}

// The first word after the prefix says how many four-byte entries come before the version line.
// With a count of 1 the line starts 12 bytes in, the offset that RefusedVersions patches by hand.
// The file must reach past the line, as nothing is checked here.
std::string VersionLineOf(const Bytes& file, size_t prefix = 0) {
  uint32_t n = platform::LoadU32(file.data() + prefix);
  return std::string(reinterpret_cast<const char*>(file.data() + prefix + 4 * n + 8), 8);
}

}  // namespace

TEST_F(LinkTest, SaveWritesBackEverythingTheModelKeeps) {
  RichDocument rich;
  std::string in = Put("in.kvx", rich.Assemble());
  ASSERT_EQ(Open_KVX_Link(in.c_str()), 2);
  std::string out = File("out.kvx");
  ASSERT_EQ(Save_KVX(out.c_str()), 1);

  Bytes saved = testsupport::ReadFile(out);
  EXPECT_EQ(Checking_Virus(0, out.c_str()), 1);
  DocumentLayout layout = ReadBack(saved);
  // The sections are compared as a whole, the pages part by part, so that a failure names the page
  // and the part that changed.
  EXPECT_EQ(layout.sections, rich.sections);
  EXPECT_EQ(PagesOf(layout).size(), 2u);
  auto pages = PagesOf(layout);
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].objects, rich.pages[i].objects) << i;
    EXPECT_EQ(pages[i].placements, rich.pages[i].placements) << i;
    EXPECT_EQ(pages[i].elements, rich.pages[i].elements) << i;
  }
  const DocumentHead& h = layout.head;
  EXPECT_EQ(h.version, 24);
  EXPECT_EQ(h.code.codes, rich.head.code.codes);
  EXPECT_EQ(h.code.faces, rich.head.code.faces);
  EXPECT_EQ(h.code.styles, rich.head.code.styles);
  EXPECT_EQ(h.palette, rich.head.palette);
  EXPECT_EQ(h.page_sizes, rich.head.page_sizes);
  EXPECT_EQ(h.picture_dpi, 90);
  EXPECT_EQ(h.open_password, 0x12345678u);
  EXPECT_EQ(h.object_count, 2u);
  EXPECT_EQ(h.font.boxes, rich.head.font.boxes);
  EXPECT_EQ(h.font.bit_widths, rich.head.font.bit_widths);
  EXPECT_EQ(h.font.sheet_height, 12);
  EXPECT_EQ(h.font.skipped, 12);
  EXPECT_EQ(SheetPixels(h.font), rich.sheet_pixels);

  // nothing is linked any more, and a second round gives the same bytes
  EXPECT_EQ(Free_KVX_Link(), -1);
  ASSERT_EQ(Open_KVX_Link(out.c_str()), 2);
  std::string again = File("again.kvx");
  ASSERT_EQ(Save_KVX(again.c_str()), 1);
  EXPECT_EQ(testsupport::ReadFile(again), saved);
}

TEST_F(LinkTest, SelfViewingDocumentKeepsItsViewerInFront) {
  RichDocument rich;
  Bytes viewer = FakeViewer();
  std::string in = Put("in.exe", rich.Assemble(viewer));
  ASSERT_EQ(Open_KVX_Link(in.c_str()), 2);
  // The viewer is held apart from the document model, and the save puts it back in front.
  EXPECT_EQ(Link().doc.prefix, viewer);
  // A changed password shows that the document behind the viewer was really rewritten, not copied
  // along with it.
  ASSERT_EQ(Q4MKVXEdit_SetOpenPassword("secret"), 1);
  std::string out = File("out.exe");
  ASSERT_EQ(Save_KVX(out.c_str()), 1);

  Bytes saved = testsupport::ReadFile(out);
  ASSERT_GT(saved.size(), viewer.size());
  EXPECT_TRUE(std::equal(viewer.begin(), viewer.end(), saved.begin()));
  EXPECT_EQ(FindViewerPrefixIn(saved), static_cast<int64_t>(viewer.size()));
  // The trailer's last word is the viewer's length, which must agree with what the search finds.
  EXPECT_EQ(platform::LoadU32(saved.data() + saved.size() - 4), viewer.size());
  EXPECT_EQ(Checking_Virus(0, out.c_str()), 1);
  DocumentLayout layout = ReadBack(saved, viewer.size());
  EXPECT_EQ(layout.head.open_password, PasswordHash("secret"));
}

// Link and lock are independent, and the steps build on each other, so their order is part of the
// test. A lock is looked at before a link: saving gives 0 while locked, even with nothing linked,
// and -1 when there is neither. Opening is refused with -1 by an existing link but not by a lock.
// Free_KVX_Link gives up one thing per call, the lock first, which is why the linked document can
// still be saved after it.
TEST_F(LinkTest, StateTable) {
  std::string plain = Put("plain.kvx", PlainDocument(24, 3));
  std::string device = Put("device.kvx", PlainDocument(28));
  std::string out = File("out.kvx");
  struct Step {
    const char* what;
    std::function<int()> call;
    int result;
  };
  // Both lambdas copy their paths, so a stored step does not depend on the variable it was made
  // from.
  auto open = [](const std::string& p) { return [p] { return Open_KVX_Link(p.c_str()); }; };
  auto save = [out] { return Save_KVX(out.c_str()); };
  const std::vector<Step> steps = {
      {"save while idle", save, -1},
      {"free while idle", Free_KVX_Link, -1},
      {"open", open(plain), 3},
      {"open again", open(plain), -1},
      {"free", Free_KVX_Link, 1},
      {"free again", Free_KVX_Link, -1},
      {"open a device version", open(device), 0},
      {"save while locked", save, 0},
      {"free the lock", Free_KVX_Link, 1},
      {"idle again", Free_KVX_Link, -1},
      {"lock", open(device), 0},
      {"open while locked", open(plain), 3},
      {"save while linked and locked", save, 0},
      {"free the lock first", Free_KVX_Link, 1},
      {"save", save, 1},
      {"idle after saving", save, -1},
  };
  for (const Step& s : steps) EXPECT_EQ(s.call(), s.result) << s.what;
  EXPECT_TRUE(testsupport::Exists(out));
}

// The written version does not follow from odd or even numbers: 13 becomes 2.4, while 14 and 15
// become 2.5. Version 14 is the one row whose pages gain a resolution, 75, and the flag must then
// be set, since it tells a reader that the words are there.
TEST_F(LinkTest, RewriteVersionFollowsTheVersionRead) {
  struct Case {
    int version;
    const char* line;
    uint16_t page_dpi;  // 0: no dpi words
  };
  const Case cases[] = {
      {13, "KVX V2.4", 0}, {20, "KVX V2.4", 0},  {21, "KVX V2.5", 0}, {22, "KVX V2.4", 0},
      {23, "KVX V2.5", 0}, {26, "KVX V2.4", 0},  {27, "KVX V2.5", 0}, {15, "KVX V2.5", 0},
      {16, "KVX V2.4", 0}, {14, "KVX V2.5", 75},
  };
  for (const Case& c : cases) {
    std::string in = Put("v.kvx", PlainDocument(c.version, 2));
    ASSERT_EQ(Open_KVX_Link(in.c_str()), 2) << c.version;
    std::string out = File("v-out.kvx");
    ASSERT_EQ(Save_KVX(out.c_str()), 1) << c.version;
    Bytes saved = testsupport::ReadFile(out);
    EXPECT_EQ(VersionLineOf(saved), c.line) << c.version;
    DocumentLayout layout = ReadBack(saved);
    EXPECT_EQ(layout.sections.flags[FlagBlock::kPageDpi], c.page_dpi ? 1 : 0) << c.version;
    for (const auto& p : layout.sections.pages) EXPECT_EQ(p.dpi, c.page_dpi) << c.version;
  }
  // A document that carries one dpi per page is written at 300.
  testsupport::DocSpec spec;
  spec.version = 24;
  spec.flags[FlagBlock::kPageDpi] = 1;
  // One page, so one 16-bit resolution word.
  spec.sections = testsupport::RawBytes().u16(200).b;
  spec.pages = {testsupport::EmptyPageBlob()};
  std::string in = Put("dpi.kvx", testsupport::BuildDocument(spec).bytes);
  ASSERT_EQ(Open_KVX_Link(in.c_str()), 1);
  std::string out = File("dpi-out.kvx");
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  Bytes saved = testsupport::ReadFile(out);
  // A 2.4 document without page resolutions stays 2.4, as the first test shows; here the
  // resolution word moves it to 2.5, and the page's own value of 200 is kept.
  EXPECT_EQ(VersionLineOf(saved), "KVX V2.5");
  EXPECT_EQ(ReadBack(saved).sections.pages[0].dpi, 200);
}

TEST_F(LinkTest, OldLayoutIsWrittenInTheCurrentOne) {
  // A version 2.1 document: codes only, 16-bit object numbers and ranges.
  RichDocument rich;
  rich.head.version = 21;
  // This version stores character codes alone, so faces and styles are set to plain values that
  // the file does not have to carry.
  rich.head.code.faces.assign(2, {});
  rich.head.code.styles.assign(2, 0);
  std::string in = Put("v21.kvx", rich.Assemble());
  ASSERT_EQ(Open_KVX_Link(in.c_str()), 2);
  std::string out = File("v21-out.kvx");
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  Bytes saved = testsupport::ReadFile(out);
  ASSERT_EQ(VersionLineOf(saved), "KVX V2.5");
  DocumentLayout layout = ReadBack(saved);
  EXPECT_EQ(layout.head.code.codes, rich.head.code.codes);
  EXPECT_EQ(layout.sections.pages[1].objects, (ObjectRange{1, 1}));
  auto pages = PagesOf(layout);
  EXPECT_EQ(pages[1].placements, rich.pages[1].placements);
  EXPECT_EQ(pages[0].elements, rich.pages[0].elements);
  // 300 dots per inch: 595 points are 2479 pixels
  EXPECT_EQ(layout.head.font.bit_widths[kFieldX], 12);
}

TEST_F(LinkTest, RefusedVersions) {
  // Message captions are converted to a code page; fixing it at 949 makes the caption check at the
  // end independent of the machine.
  setenv("KVX_CODEPAGE", "949", 1);
  struct Case {
    int version;
    bool locks;
    bool message;
  };
  // Refusals come in three kinds: with a message and no lock, silently with a lock, and silently
  // without one. No row has both a message and a lock.
  const Case cases[] = {{12, false, true},  {28, true, false},  {29, true, false},
                        {30, false, false}, {31, false, false}, {32, true, false},
                        {33, true, false},  {34, false, true},  {99, false, true}};
  for (const Case& c : cases) {
    platform::ClearMessageBoxes();
    // Without a fresh state, a lock set by one version would still be seen in the next row, where
    // none is expected.
    Link() = LinkState{};
    std::string in = Put("refused.kvx", PlainDocument(c.version));
    EXPECT_EQ(Open_KVX_Link(in.c_str()), 0) << c.version;
    EXPECT_EQ(Link().locked, c.locks) << c.version;
    EXPECT_FALSE(Link().linked) << c.version;
    auto boxes = platform::MessageBoxes();
    ASSERT_EQ(boxes.size(), c.message ? 1u : 0u) << c.version;
    if (c.message) {
      EXPECT_EQ(boxes[0].text, "Invalid version of source file");
      EXPECT_EQ(boxes[0].caption, "message");
    }
  }
  // Versions the link model does not know are not rewritten as 2.4 or 2.5:
  // neither by a save nor in one call.
  // Lines without digits that still compute to 21 and 13.
  Bytes odd_minor = PlainDocument(24), odd_major = PlainDocument(24);
  // The version is ten times the major character's distance from '0' plus the minor's. Here '1'
  // gives 10 and ';' lies 11 above '0', which makes 21. In the other line '/' lies one below '0',
  // giving -10, and 'G' lies 23 above, which makes 13. Both results are versions that open
  // normally when written in digits, so the characters themselves have to be checked.
  odd_minor[12 + 5] = '1';
  odd_minor[12 + 7] = ';';
  odd_major[12 + 5] = '/';
  odd_major[12 + 7] = 'G';
  for (const Bytes& bytes : {PlainDocument(34), PlainDocument(99), odd_minor, odd_major}) {
    Link() = LinkState{};
    std::string in = Put("unknown.kvx", bytes);
    EXPECT_EQ(Open_KVX_Link(in.c_str()), 0);
    EXPECT_FALSE(Link().linked || Link().locked);
    // The one-call edit opens the file by its own path, so it must refuse these versions as well
    // and leave the file untouched.
    EXPECT_EQ(Add_WaterMark(in.c_str(), "W", 1, 0), 0);
    EXPECT_EQ(testsupport::ReadFile(in), bytes);
  }

  // A missing file links nothing; the reader names it in its message.
  Link() = LinkState{};
  platform::ClearMessageBoxes();
  std::string missing = File("missing.kvx");
  EXPECT_EQ(Open_KVX_Link(missing.c_str()), 0);
  EXPECT_EQ(Free_KVX_Link(), -1);
  LinkDocument doc;
  EXPECT_EQ(Read_LinkDocument(missing.c_str(), doc), 0u);
  auto boxes = platform::MessageBoxes();
  // Two calls failed on the missing file, yet just one message is expected between them.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, missing);
  std::string caption;
  ASSERT_TRUE(platform::Utf8ToAnsi("파일 읽기 오류", caption, 949));
  EXPECT_EQ(boxes[0].caption, caption);
  unsetenv("KVX_CODEPAGE");
}

// A document whose extension holds the three text fields (the third asks
// the device for a password), QtiData and two metadata items; the sections
// behind the object ranges as stored.
struct ExtensionDocument {
  Bytes file;
  Bytes stored;  // owner block through source name, as the file holds them
};

// Builds the same section bytes twice over: inside a complete document and alone in stored, so a
// test can look for them in a rewritten file. The flags set in ext must match the sections
// appended below, and these must come in the order the reader expects.
ExtensionDocument WithTextFieldsAndMetadata() {
  using testsupport::RawBytes;
  testsupport::DocSpec spec;
  spec.flags[FlagBlock::kExtension] = 1;
  Bytes ext(kExtensionBlockSize, 0);
  for (auto b : {ExtensionBlock::kOwnerBlock, ExtensionBlock::kTextFields,
                 ExtensionBlock::kQtiData, ExtensionBlock::kMetaItems,
                 ExtensionBlock::kAdminPassword, ExtensionBlock::kSourceName})
    ext[b] = 1;
  spec.sections = ext;
  Bytes owner(kOwnerBlockSize, 0), fields(kTextFieldSize * kTextFieldCount, 0);
  owner[0] = 'O';
  // The step of 37 runs through all 256 byte values before it repeats, so a shifted or swapped
  // part shows up as a difference.
  for (size_t i = 0; i < fields.size(); ++i) fields[i] = static_cast<uint8_t>(i * 37 + 1);
  // one first record with one rectangle, one second record
  Bytes qti = RawBytes().u32(1).u8(3).u32(9).u16(1).u16(2).u16(3).u16(4).u8(1).u16(5).u16(6)
                  .u16(7).u16(8).u16(10).u32(11).u16(12).u16(13).u16(14).u16(15).b;
  Bytes author = RawBytes().u32(2).field("Author", kMetaNameSize).text("me").b;
  // A length of 300 does not fit in one byte, so this item also tests that the full length word is
  // used.
  Bytes blob = RawBytes().u32(300).field("Blob", kMetaNameSize).b;
  for (int i = 0; i < 300; ++i) blob.push_back(static_cast<uint8_t>(i * 11));
  ExtensionDocument d;
  // The owner block and the text fields are stored complemented, the rest is not. The 2 in front
  // of the metadata blocks is their count.
  d.stored = RawBytes()
                 .complemented(owner)
                 .complemented(fields)
                 .block(qti)
                 .u32(2)
                 .block(author, true)
                 .block(blob, true)
                 .u32(0xBEEF)
                 .field("src.doc", kSourceNameSize)
                 .b;
  spec.after_ranges = d.stored;
  spec.pages = {testsupport::EmptyPageBlob()};
  d.file = testsupport::BuildDocument(spec).bytes;
  return d;
}

// Looks for part as one unbroken run, so sections that survived but changed order or drifted apart
// do not count as kept.
bool Holds(const Bytes& file, const Bytes& part) {
  return std::search(file.begin(), file.end(), part.begin(), part.end()) != file.end();
}

// Every rewrite gives back the sections it does not change byte for byte.
TEST_F(LinkTest, RewritesKeepTextFieldsQtiDataAndMetadata) {
  const ExtensionDocument d = WithTextFieldsAndMetadata();
  std::string tiff = File("code.tif");
  WriteBitonalTiff(tiff, 2, {{1, 0}});
  struct Case {
    const char* what;
    std::function<int(const std::string&)> rewrite;  // the path to rewrite in place
  };
  // Each entry rewrites the file at its own path and returns 1 on success. Saving needs an open
  // first, which must report the document's single page; otherwise the entry returns 0 and fails.
  const Case cases[] = {
      {"Save_KVX",
       [](const std::string& path) {
         return Open_KVX_Link(path.c_str()) == 1 ? Save_KVX(path.c_str()) : 0;
       }},
      {"Add_WaterMark",
       [](const std::string& path) { return Add_WaterMark(path.c_str(), "W", 1, 0); }},
      {"Add_Page_BlackMarking",
       [](const std::string& path) { return Add_Page_BlackMarking(path.c_str(), 1, "0"); }},
      {"Set_Printing_Barcode",
       [&](const std::string& path) { return Set_Printing_Barcode(path.c_str(), tiff.c_str(), 5); }},
  };
  for (const Case& c : cases) {
    // Put writes the original again for each entry, so one rewrite does not build on the result of
    // another.
    std::string path = Put("ext.kvx", d.file);
    ASSERT_EQ(c.rewrite(path), 1) << c.what;
    Bytes saved = testsupport::ReadFile(path);
    EXPECT_TRUE(Holds(saved, d.stored)) << c.what;
    DocumentLayout layout = ReadBack(saved);
    const ExtensionBlock& e = layout.sections.extension;
    EXPECT_EQ(e[ExtensionBlock::kTextFields], 1) << c.what;
    EXPECT_EQ(e[ExtensionBlock::kQtiData], 1) << c.what;
    EXPECT_EQ(e[ExtensionBlock::kMetaItems], 1) << c.what;
    // Fatal, because the next line reads the second item.
    ASSERT_EQ(layout.sections.meta_items.size(), 2u) << c.what;
    EXPECT_EQ(layout.sections.meta_items[1].data.size(), 300u) << c.what;
    EXPECT_EQ(Checking_Virus(0, path.c_str()), 1) << c.what;
  }
}

TEST_F(LinkTest, DamagedDocumentsLinkNothing) {
  RichDocument rich;
  Bytes good = rich.Assemble();
  // every cut short of the trailer, and single flipped bytes in the head
  for (size_t len = 0; len + kTrailerSize < good.size(); len += 7) {
    Bytes cut(good.begin(), good.begin() + len);
    std::string in = Put("cut.kvx", cut);
    int r = Open_KVX_Link(in.c_str());
    EXPECT_EQ(r, 0) << len;
    if (r > 0) Free_KVX_Link();
    Link() = LinkState{};
  }
  // A flipped byte may still leave a readable document, so opening is allowed to succeed. What is
  // required is that the reader copes with it and that a link made this way can be released.
  for (size_t at = 0; at < 400 && at < good.size(); ++at) {
    Bytes bad = good;
    bad[at] ^= 0xFF;
    std::string in = Put("flip.kvx", bad);
    if (Open_KVX_Link(in.c_str()) > 0) {
      EXPECT_EQ(Free_KVX_Link(), 1);
    }
    // A link or lock left by one damaged file would change the result of opening the next.
    Link() = LinkState{};
  }
  // zero pages
  testsupport::DocSpec spec;
  spec.pages = {testsupport::EmptyPageBlob()};
  // The override makes the stored page count 0 although the builder was given one page.
  spec.override_count = true;
  spec.count_word = 0;
  std::string in = Put("zero.kvx", testsupport::BuildDocument(spec).bytes);
  EXPECT_EQ(Open_KVX_Link(in.c_str()), 0);
  // The -1 shows that the refusal left neither a link nor a lock.
  EXPECT_EQ(Free_KVX_Link(), -1);
}

TEST_F(LinkTest, FailedSaveKeepsTheDocumentLinked) {
  std::string in = Put("in.kvx", PlainDocument(24, 2));
  ASSERT_EQ(Open_KVX_Link(in.c_str()), 2);
  // This edit lives in memory alone, so finding it after the failed save proves that the model was
  // kept and not read again from the file.
  ASSERT_EQ(ADD_HyperText(0, 1, 1, 2, 3, 4, 0, "kept"), 1);
  std::string nowhere = File("no-such-folder/out.kvx");
  EXPECT_EQ(Save_KVX(nowhere.c_str()), 0);
  EXPECT_FALSE(testsupport::Exists(nowhere));
  EXPECT_EQ(Get_HyperText_Num(), 1);
  std::string out = File("out.kvx");
  EXPECT_EQ(Save_KVX(out.c_str()), 1);
  // The second save writes the edit, which turns up on the second page.
  EXPECT_EQ(ReadBack(testsupport::ReadFile(out)).sections.pages[1].links.size(), 1u);
}
