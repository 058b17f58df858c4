/*
 * Tests the exported calls that edit a document held in memory, and the one-call exports that
 * rewrite a file on disk. A typical test writes an input with Put, loads it with Open_KVX_Link
 * into the record that Link() reaches, edits it, writes it with Save_KVX and parses the result
 * with ReadBack, so both memory and disk are checked. The exports share that record and its lock,
 * which makes call order matter: opening a version 28 document answers 0 and leaves the lock on, a
 * later successful open does not lift it, and Free_KVX_Link does.
 */
#include <unistd.h>

#include <functional>
#include <string>

#include "kvx.h"
#include "kvx/format/html_wrapper.h"
#include "kvx/format/password.h"
#include "tests/kvx_link/link_fixtures.h"
#include "tests/support/doc_builder.h"

using namespace kvx;
using namespace linktest;

namespace {

// Parses saved bytes without going through the link record, so the checks see what reached the
// file. A read error is recorded by a non-fatal EXPECT and the layout is returned anyway, so a
// caller that indexes into a list does well to assert its size first.
DocumentLayout ReadBack(const Bytes& file) {
  DocumentLayout layout;
  EXPECT_EQ(ReadDocumentLayout(file, 0, layout), ReadError::kNone);
  return layout;
}

std::string Text(size_t n, char c) {
  return std::string(n, c);
}

}  // namespace

TEST_F(LinkTest, HyperLinks) {
  std::string in = Put("in.kvx", PlainDocument(24, 2));
  // A successful open answers the page count, here 2.
  ASSERT_EQ(Open_KVX_Link(in.c_str()), 2);
  EXPECT_EQ(Get_HyperText_Num(), 0);
  // The first argument, 9, does not show up in the text that Get_HyperText gives back. A target of
  // kNoTargetPage does, as 65535.
  EXPECT_EQ(ADD_HyperText(9, 1, 10, 20, 30, 40, kNoTargetPage, "http://a/"), 1);
  EXPECT_EQ(ADD_HyperText(9, 0, 1, 2, 3, 4, 1, ""), 1);
  EXPECT_EQ(ADD_HyperText(9, 0, 5, 6, 7, 8, 0, Text(100, 'x').c_str()), 1);
  // This and the call above straddle the text limit: 100 characters are kept whole, while 130 are
  // accepted but cut to the first 100.
  EXPECT_EQ(ADD_HyperText(9, 0, 5, 6, 7, 8, 0, Text(130, 'y').c_str()), 1);
  EXPECT_EQ(Link().doc.flags()[FlagBlock::kHyperLinks], 1);
  ASSERT_EQ(Get_HyperText_Num(), 4);

  // The longest answer below is 112 characters, 12 of numbers and 100 of text, plus the closing
  // zero. The layout is rectangle, then page and target, then text, parted by semicolons.
  char buffer[300];
  const std::string expected[] = {
      "10,20,30,40;1,65535;http://a/",
      "1,2,3,4;0,1;",
      "5,6,7,8;0,0;" + Text(100, 'x'),
      "5,6,7,8;0,0;" + Text(100, 'y'),
  };
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(Get_HyperText(i, buffer), 1);
    EXPECT_EQ(std::string(buffer), expected[i]) << i;
  }
  EXPECT_EQ(Get_HyperText(4, buffer), 0);
  EXPECT_EQ(Get_HyperText(-1, buffer), 0);
  // A link on a page the document does not have is refused, not dropped
  // later; so is a range box there.
  for (uint16_t page : {uint16_t{2}, uint16_t{kNoTargetPage}}) {
    // Page 2 is the first index past a two-page document. kNoTargetPage is valid as a target, as
    // passed here, but not as the page that holds the link.
    EXPECT_EQ(ADD_HyperText(9, page, 1, 1, 2, 2, kNoTargetPage, "x"), 0) << page;
    EXPECT_EQ(Set_Range_BlackMarking(page, 1, 1, 2, 2), 0) << page;
  }
  EXPECT_EQ(Get_HyperText_Num(), 4);
  EXPECT_EQ(IS_Range_BlackMarking(), 0);
  // A refused box must not turn the range switch on either, or a save would announce boxes that do
  // not exist.
  EXPECT_EQ(Link().doc.flags()[FlagBlock::kRangeMarking], 0);

  // The count is reported only while the switch is on.
  Link().doc.flags()[FlagBlock::kHyperLinks] = 0;
  EXPECT_EQ(Get_HyperText_Num(), 0);
  Link().doc.flags()[FlagBlock::kHyperLinks] = 1;

  std::string out = File("out.kvx");
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  DocumentLayout layout = ReadBack(testsupport::ReadFile(out));
  // In the file the links are grouped under their page: the three added for page 0 and the one for
  // page 1. The sizes are asserted because the next lines index into the lists.
  ASSERT_EQ(layout.sections.pages[0].links.size(), 3u);
  ASSERT_EQ(layout.sections.pages[1].links.size(), 1u);
  EXPECT_EQ(FieldText(layout.sections.pages[1].links[0].text), "http://a/");

  // Read back in page order, then removed.
  ASSERT_EQ(Open_KVX_Link(out.c_str()), 2);
  // The page 1 link was added first and had index 0. Loading rebuilds the list page by page, so it
  // now follows the three links of page 0 at index 3, yet must still read as expected[0].
  ASSERT_EQ(Get_HyperText(3, buffer), 1);
  EXPECT_EQ(std::string(buffer), expected[0]);
  EXPECT_EQ(Remove_Hyper_Text(), 1);
  EXPECT_EQ(Get_HyperText_Num(), 0);
  // The save goes over the very file the document was opened from. The switch must be off on disk
  // as well, not just in the record.
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  EXPECT_EQ(ReadBack(testsupport::ReadFile(out)).sections.flags[FlagBlock::kHyperLinks], 0);
}

TEST_F(LinkTest, BookmarkText) {
  std::string in = Put("in.kvx", PlainDocument(24, 2));
  const std::string text = "1|Intro|1\r\n2|Detail|2\r\n";
  std::string marks = Put("marks.txt", Bytes(text.begin(), text.end()));
  ASSERT_EQ(Open_KVX_Link(in.c_str()), 2);
  std::string copy = File("copy.txt");
  EXPECT_EQ(Get_BookMark_Link(copy.c_str()), 0);  // none yet
  // A source file that cannot be read answers 0, and the bookmarks stay unset until the next call.
  EXPECT_EQ(Put_BookMark(File("missing.txt").c_str()), 0);
  ASSERT_EQ(Put_BookMark(marks.c_str()), 1);
  ASSERT_EQ(Get_BookMark_Link(copy.c_str()), 1);
  // Bytes are compared, not lines, so the CR LF endings have to survive the round trip through the
  // record unchanged.
  EXPECT_EQ(testsupport::ReadFile(copy), Bytes(text.begin(), text.end()));
  // The document has bookmarks by now, so the 0 comes from the folder that does not exist.
  EXPECT_EQ(Get_BookMark_Link(File("no-folder/x.txt").c_str()), 0);

  std::string out = File("out.kvx");
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  DocumentLayout layout = ReadBack(testsupport::ReadFile(out));
  EXPECT_EQ(layout.sections.bookmark_text, text);
  ASSERT_EQ(Open_KVX_Link(out.c_str()), 2);
  EXPECT_EQ(Clear_BookMark(), 1);
  EXPECT_EQ(Get_BookMark_Link(copy.c_str()), 0);
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  EXPECT_EQ(ReadBack(testsupport::ReadFile(out)).sections.flags[FlagBlock::kBookmarks], 0);
}

TEST_F(LinkTest, AttachedFiles) {
  std::string in = Put("in.kvx", PlainDocument(24));
  Put("a.txt", {'a'});
  Put("b.bin", {'b', 'b'});
  const std::string long_name = Text(120, 'n') + ".dat";
  Put(long_name, {'c', 'c', 'c'});
  ASSERT_EQ(Open_KVX_Link(in.c_str()), 1);

  // One path as handed to Add_File, and the name that should be stored for it.
  struct Case {
    std::string path;
    std::string name;
  };
  const Case cases[] = {
      {dir_.path() + "\\a.txt", "a.txt"},              // the system's own separator
      {dir_.path() + "/b.bin", "b.bin"},               // the native one
      {"a.txt", "a.txt"},                              // no folder: the whole path
      {dir_.path() + "/" + long_name, Text(99, 'n')},  // cut to keep its zero
  };
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The third case is a bare file name, which resolves only from inside the test directory. The
  // old working directory is kept in cwd because chdir affects the whole process.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  // Add_File answers the new number of files, so case i gives i + 1. The check is a non-fatal
  // EXPECT on purpose of control flow: an ASSERT would leave the test before the directory is
  // restored on the next line.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Add_File(40 + i, cases[i].path.c_str()), i + 1);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(Add_File(1, File("missing").c_str()), 0);
  EXPECT_EQ(Get_Add_File_Num(), 4);

  char name[kFileNameSize];
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(Get_Add_File_Name(i, name), 1);
    EXPECT_EQ(std::string(name), cases[i].name) << i;
  }
  EXPECT_EQ(Get_Add_File_Name(4, name), 0);
  // With four files the valid indexes are 0 to 3, so 4 is the first one refused.
  EXPECT_EQ(Delete_File(4), 0);
  EXPECT_EQ(Delete_File(1), 1);
  // Deleting index 1 removed b.bin and moved the later entries down by one, so the file added
  // third, also named a.txt, now answers at index 1.
  ASSERT_EQ(Get_Add_File_Name(1, name), 1);
  EXPECT_EQ(std::string(name), "a.txt");

  std::string out = File("out.kvx");
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  DocumentLayout layout = ReadBack(testsupport::ReadFile(out));
  // The files added with values 40, 42 and 43 remain, in that order. The last is the one with the
  // long name, known here by its three bytes.
  ASSERT_EQ(layout.sections.files.size(), 3u);
  EXPECT_EQ(layout.sections.files[0].value, 40u);
  EXPECT_EQ(layout.sections.files[0].word0, 0u);
  EXPECT_EQ(layout.sections.files[2].bytes, (Bytes{'c', 'c', 'c'}));

  // Deleting every file leaves the switch on and an empty list.
  ASSERT_EQ(Open_KVX_Link(out.c_str()), 1);
  while (Get_Add_File_Num() > 0) ASSERT_EQ(Delete_File(0), 1);
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  layout = ReadBack(testsupport::ReadFile(out));
  EXPECT_EQ(layout.sections.flags[FlagBlock::kAttachedFiles], 1);
  EXPECT_TRUE(layout.sections.files.empty());
}

TEST_F(LinkTest, RangeBlackMarking) {
  std::string in = Put("in.kvx", PlainDocument(24, 2));
  ASSERT_EQ(Open_KVX_Link(in.c_str()), 2);
  EXPECT_EQ(IS_Range_BlackMarking(), 0);
  // The page 1 box is set before the page 0 box, so that the order of setting and the order of
  // pages can be told apart below.
  ASSERT_EQ(Set_Range_BlackMarking(1, 10, 20, 30, 40), 1);
  ASSERT_EQ(Set_Range_BlackMarking(0, 1, 2, 3, 4), 1);
  EXPECT_EQ(Link().doc.flags()[FlagBlock::kRangeMarking], 1);
  // The setter takes the hash, while Range_BlackMarking_Check_Password further down takes the
  // plain text.
  ASSERT_EQ(Range_BlackMarking_Set_Password(PasswordHash("range")), 1);
  EXPECT_EQ(IS_Range_BlackMarking(), 2);
  char buffer[64];
  ASSERT_EQ(Get_Range_BlackMarking(0, buffer), 1);
  // Before a save, index 0 is the box set first, although it lies on the later page. The text is
  // the page followed by the four coordinates.
  EXPECT_EQ(std::string(buffer), "1,10,20,30,40");
  EXPECT_EQ(Get_Range_BlackMarking(2, buffer), 0);

  std::string out = File("out.kvx");
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  DocumentLayout layout = ReadBack(testsupport::ReadFile(out));
  EXPECT_EQ(layout.sections.range_password, PasswordHash("range"));
  // On disk each box is stored under its own page, so the order in which they were set no longer
  // matters.
  EXPECT_EQ(layout.sections.pages[0].black_marks, (std::vector<Rect16>{{1, 2, 3, 4}}));
  EXPECT_EQ(layout.sections.pages[1].black_marks, (std::vector<Rect16>{{10, 20, 30, 40}}));

  ASSERT_EQ(Open_KVX_Link(out.c_str()), 2);
  EXPECT_EQ(Range_BlackMarking_Check_Password("range"), 1);
  EXPECT_EQ(Range_BlackMarking_Check_Password("other"), 0);
  ASSERT_EQ(Clear_Range_BlackMarking(), 1);
  EXPECT_EQ(IS_Range_BlackMarking(), 0);
  EXPECT_EQ(Range_BlackMarking_Check_Password(""), 1);  // the hash went with the boxes
  EXPECT_EQ(Link().doc.flags()[FlagBlock::kRangeMarking], 0);
}

// Every export that checks the lock, with its answer while locked; nothing
// may change.
TEST_F(LinkTest, LockedAnswers) {
  // The fixture's own range password is a bare number with no known text, so it is replaced by the
  // hash of a word that can be checked below.
  RichDocument rich;
  rich.sections.range_password = PasswordHash("range");
  std::string device = Put("device.kvx", PlainDocument(28));
  std::string in = Put("in.kvx", rich.Assemble());
  std::string file = Put("f.txt", {'f'});
  std::string out = File("out.txt");
  // A version 28 document is not linked, and the attempt leaves the lock on for the calls that
  // follow.
  ASSERT_EQ(Open_KVX_Link(device.c_str()), 0);
  EXPECT_EQ(Range_BlackMarking_Check_Password("any"), 0);  // locked, nothing linked
  // The version 24 document links normally and answers its two pages, but the lock from the failed
  // open stays. That gives the state needed here: real data in the record, with editing shut.
  ASSERT_EQ(Open_KVX_Link(in.c_str()), 2);  // linked and locked
  char buffer[300];
  // The std::function member lets plain exports and lambdas that bind arguments share one table.
  // The name only labels a failure.
  struct Case {
    const char* name;
    std::function<int()> call;
    int result;
  };
  // The answers are not uniformly 0: Remove_Hyper_Text, Clear_BookMark and
  // Q4MKVXEdit_GetPermissionEdit answer 1 while locked. A 1 therefore does not prove that anything
  // was changed, and the comparison after the save is what settles it.
  const Case cases[] = {
      {"ADD_HyperText", [] { return ADD_HyperText(0, 0, 1, 1, 2, 2, 0, "t"); }, 0},
      {"Get_HyperText_Num", Get_HyperText_Num, 0},
      {"Remove_Hyper_Text", Remove_Hyper_Text, 1},
      {"Put_BookMark", [&] { return Put_BookMark(file.c_str()); }, 0},
      {"Get_BookMark_Link", [&] { return Get_BookMark_Link(out.c_str()); }, 0},
      {"Clear_BookMark", Clear_BookMark, 1},
      {"Add_File", [&] { return Add_File(0, file.c_str()); }, 0},
      {"Get_Add_File_Num", Get_Add_File_Num, 0},
      {"Get_Add_File_Name", [&] { return Get_Add_File_Name(0, buffer); }, 0},
      {"Delete_File", [] { return Delete_File(0); }, 0},
      {"Set_Range_BlackMarking", [] { return Set_Range_BlackMarking(0, 1, 1, 2, 2); }, 0},
      {"IS_Range_BlackMarking", IS_Range_BlackMarking, 0},
      {"Get_Range_BlackMarking", [&] { return Get_Range_BlackMarking(0, buffer); }, 0},
      {"Clear_Range_BlackMarking", Clear_Range_BlackMarking, 0},
      {"IS_PASSWORD", IS_PASSWORD, 0},
      {"Q4MKVXEdit_SetOpenPassword", [] { return Q4MKVXEdit_SetOpenPassword("p"); }, 0},
      {"Q4MKVXEdit_HasAdminPassword", Q4MKVXEdit_HasAdminPassword, 0},
      {"Q4MKVXEdit_CheckAdminPassword", [] { return Q4MKVXEdit_CheckAdminPassword(""); }, 0},
      {"Range_BlackMarking_Set_Password", [] { return Range_BlackMarking_Set_Password(5); }, 0},
      {"Range_BlackMarking_Check_Password",
       [] { return Range_BlackMarking_Check_Password("wrong"); }, 0},
      {"Q4MKVXEdit_GetPermissionCopyPaste", Q4MKVXEdit_GetPermissionCopyPaste, 0},
      {"Q4MKVXEdit_SetPermissionCopyPaste", [] { return Q4MKVXEdit_SetPermissionCopyPaste(3); }, 0},
      {"Q4MKVXEdit_GetPremissionHTM", Q4MKVXEdit_GetPremissionHTM, 0},
      {"Q4MKVXEdit_SetPermissionHTM", [] { return Q4MKVXEdit_SetPermissionHTM(0); }, 0},
      {"Q4MKVXEdit_GetPermissionEdit", Q4MKVXEdit_GetPermissionEdit, 1},
      {"Q4MKVXEdit_SetPermissionEdit", [] { return Q4MKVXEdit_SetPermissionEdit(1); }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.result) << c.name;
  // A locked Get_BookMark_Link must not leave even an empty output file behind.
  EXPECT_FALSE(testsupport::Exists(out));

  // The exports that do not look at the lock still answer from the record;
  // the range password of the protected document is checked as ever.
  EXPECT_EQ(Check_Password(""), 0);
  // The same call answered 0 in the table because its password was wrong. The right one passes
  // with the lock still on.
  EXPECT_EQ(Range_BlackMarking_Check_Password("range"), 1);
  EXPECT_EQ(Range_BlackMarking_Check_Password(""), 0);
  // Index 1 is the link on page 1, since loading lists the single link of page 0 first.
  ASSERT_EQ(Get_HyperText(1, buffer), 1);
  EXPECT_EQ(std::string(buffer), "5,6,7,8;1,65535;http://example.org/");

  ASSERT_EQ(Free_KVX_Link(), 1);  // the lock goes, the document stays
  std::string saved = File("saved.kvx");
  ASSERT_EQ(Save_KVX(saved.c_str()), 1);
  DocumentLayout layout = ReadBack(testsupport::ReadFile(saved));
  // Comparing all sections at once shows that none of the table's calls altered the document,
  // including those that answered 1. The open password lies in the head, outside the sections, and
  // is compared on its own.
  EXPECT_EQ(layout.sections, rich.sections);
  EXPECT_EQ(layout.head.open_password, rich.head.open_password);
}

TEST_F(LinkTest, PrintingBarcode) {
  std::string tiff = File("code.tif");
  WriteBitonalTiff(tiff, 5, {{1, 0, 1, 0, 1}, {0, 1, 0, 1, 0}});
  // The stored form has one byte per pixel, row after row, so the 5 x 2 image becomes ten bytes
  // although each TIFF row packs into one.
  const Bytes rows = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0};

  // a plain document, rewritten in place
  std::string doc = Put("doc.kvx", PlainDocument(24, 2));
  ASSERT_EQ(Set_Printing_Barcode(doc.c_str(), tiff.c_str(), 321), 1);
  DocumentLayout layout = ReadBack(testsupport::ReadFile(doc));
  // Two switches must agree: the extension flag in the main block, and the record table entry
  // inside the extension block.
  EXPECT_EQ(layout.sections.flags[FlagBlock::kExtension], 1);
  EXPECT_EQ(layout.sections.extension[ExtensionBlock::kRecordTable], 1);
  EXPECT_EQ(layout.sections.record_table, (RecordTable{5, 2, 321, rows}));
  // The export works from paths alone and must not leave its document behind as the linked one.
  EXPECT_FALSE(Link().linked);

  // an HTML page: unwrapped, changed and wrapped again with its head text
  const std::string object_line = "width=300 height=200 classid=\"clsid:0A1B2C3D\">";
  std::string page_text;
  ASSERT_TRUE(BuildHtmlPage(PlainDocument(24), object_line, page_text));
  // The extension is upper case here and lower case for the second page below, and both files have
  // to be handled as HTML pages.
  std::string page = Put("doc.HTM", Bytes(page_text.begin(), page_text.end()));
  ASSERT_EQ(Set_Printing_Barcode(page.c_str(), tiff.c_str(), 7), 1);
  Bytes wrapped = testsupport::ReadFile(page);
  std::string_view text(reinterpret_cast<const char*>(wrapped.data()), wrapped.size());
  Bytes inner;
  std::string head;
  ASSERT_EQ(UnwrapHtmlPage(text, inner, head), UnwrapResult::kOk);
  std::string_view expected_head;
  ASSERT_TRUE(FindHeadText(page_text, expected_head));
  EXPECT_EQ(head, expected_head);
  EXPECT_EQ(ReadBack(inner).sections.record_table, (RecordTable{5, 2, 7, rows}));
  // a page written without an object line, as the spool writer does by default
  ASSERT_TRUE(BuildHtmlPage(PlainDocument(24), "", page_text));
  page = Put("bare.htm", Bytes(page_text.begin(), page_text.end()));
  ASSERT_EQ(Set_Printing_Barcode(page.c_str(), tiff.c_str(), 8), 1);
  wrapped = testsupport::ReadFile(page);
  // The view has to be made again, because assigning to wrapped replaced the bytes that the old
  // one pointed at.
  text = std::string_view(reinterpret_cast<const char*>(wrapped.data()), wrapped.size());
  ASSERT_EQ(UnwrapHtmlPage(text, inner, head), UnwrapResult::kOk);
  EXPECT_EQ(head, "");
  EXPECT_EQ(ReadBack(inner).sections.record_table, (RecordTable{5, 2, 8, rows}));

  // refusals leave the files as they were
  struct Refusal {
    // One refused call: a label for the failure message, the document and the image to use. The
    // first two rows vary the document version, the last two the image.
    const char* what;
    std::string path;
    std::string tiff;
  };
  std::string v32 = Put("v32.kvx", PlainDocument(32));
  std::string v30 = Put("v30.kvx", PlainDocument(30));
  const Refusal refusals[] = {
      {"device version", v32, tiff},
      {"version 3.0", v30, tiff},
      {"no TIFF", doc, File("missing.tif")},
      {"not a TIFF", doc, doc},
  };
  for (const Refusal& r : refusals) {
    // The bytes are taken before the call, so a partly rewritten file would be noticed as well as
    // a wrong answer.
    Bytes before = testsupport::ReadFile(r.path);
    EXPECT_EQ(Set_Printing_Barcode(r.path.c_str(), r.tiff.c_str(), 1), 0) << r.what;
    EXPECT_EQ(testsupport::ReadFile(r.path), before) << r.what;
  }
  // Refusing a version 32 or 30 document here must not set the lock, unlike a refused
  // Open_KVX_Link.
  EXPECT_FALSE(Link().locked);
}

TEST_F(LinkTest, OneCallExportsLeaveALinkedDocumentAlone) {
  std::string tiff = File("code.tif");
  WriteBitonalTiff(tiff, 2, {{1, 1}});
  // The page counts differ, 3 against 1, so the check on page_count shows which document the
  // record holds.
  std::string linked = Put("linked.kvx", PlainDocument(24, 3));
  std::string other = Put("other.kvx", PlainDocument(24, 1));
  ASSERT_EQ(Open_KVX_Link(linked.c_str()), 3);
  // This link is never saved. If the barcode call reused the record, the link would be lost and
  // the count at the end would not be 1.
  ASSERT_EQ(ADD_HyperText(0, 2, 1, 1, 2, 2, 0, "mine"), 1);
  ASSERT_EQ(Set_Printing_Barcode(other.c_str(), tiff.c_str(), 1), 1);
  EXPECT_TRUE(Link().linked);
  EXPECT_EQ(Link().doc.page_count(), 3u);
  EXPECT_EQ(Get_HyperText_Num(), 1);
}

TEST_F(LinkTest, WatermarkOfTheLinkedDocument) {
  std::string in = Put("in.kvx", PlainDocument(24));
  ASSERT_EQ(Open_KVX_Link(in.c_str()), 1);
  // A reference into the live record, so the checks below see the result of each new
  // Q4MKVXEdit_SetWaterMark call without fetching it again.
  const WatermarkBlock& w = Link().doc.sections.watermark;

  ASSERT_EQ(Q4MKVXEdit_SetWaterMark(1, "WATERMARK", 55), 1);
  EXPECT_EQ(Link().doc.flags()[FlagBlock::kWatermark], 1);
  EXPECT_EQ(w.kind, 1u);
  EXPECT_EQ(w.value, 55u);
  // One byte is stored per pixel, with no padding at the row ends.
  ASSERT_EQ(w.pixels.size(), size_t{w.width} * w.height);
  // The shape is tested by ratio rather than exact size: nine letters on a level line are far
  // wider than high.
  EXPECT_GT(w.width, 3 * w.height);  // level
  const uint32_t level_height = w.height;

  // kind 6 is drawn turned and stored as the diagonal kind
  ASSERT_EQ(Q4MKVXEdit_SetWaterMark(6, "WATERMARK", 56), 1);
  // Turning the text makes the box narrower in proportion and much taller, hence the limits
  // relative to its own height and to the level drawing's.
  EXPECT_EQ(w.kind, kWatermarkDiagonal);
  EXPECT_LT(w.width, 2 * w.height);
  EXPECT_GT(w.height, 2 * level_height);

  std::string out = File("out.kvx");
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  DocumentLayout layout = ReadBack(testsupport::ReadFile(out));
  EXPECT_EQ(layout.sections.watermark.kind, kWatermarkDiagonal);
  EXPECT_EQ(layout.sections.watermark.value, 56u);
  EXPECT_FALSE(layout.sections.watermark.pixels.empty());

  ASSERT_EQ(Open_KVX_Link(out.c_str()), 1);
  ASSERT_EQ(Q4MKVXEdit_DeleteWarterMark(), 1);
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  EXPECT_EQ(ReadBack(testsupport::ReadFile(out)).sections.flags[FlagBlock::kWatermark], 0);

  // neither looks at the lock
  std::string device = Put("device.kvx", PlainDocument(28));
  // The failed open turns the lock on, and both watermark calls below still have to answer 1.
  ASSERT_EQ(Open_KVX_Link(device.c_str()), 0);
  EXPECT_EQ(Q4MKVXEdit_SetWaterMark(2, "X", 0), 1);
  EXPECT_EQ(Q4MKVXEdit_DeleteWarterMark(), 1);
}

TEST_F(LinkTest, WatermarkAndPageMarkingInOneCall) {
  // The last argument makes setenv replace a value already present, so the result does not depend
  // on the caller's environment.
  setenv("KVX_CODEPAGE", "949", 1);
  std::string doc = Put("doc.kvx", PlainDocument(24, 3));
  ASSERT_EQ(Q4MKVXEdit_SetWaterMark(1, "WATERMARK", 0), 1);  // on the idle record
  // Kept as the yardstick for the one-call export below, which has to draw the same text higher
  // than this.
  const uint32_t linked_height = Link().doc.sections.watermark.height;

  // kind 6 is stored as given and drawn level, at a larger size
  ASSERT_EQ(Add_WaterMark(doc.c_str(), "WATERMARK", 6, 77), 1);
  DocumentLayout layout = ReadBack(testsupport::ReadFile(doc));
  // This refers into layout, which is assigned again after the page marking. From then on it
  // describes the newer file.
  const WatermarkBlock& w = layout.sections.watermark;
  EXPECT_EQ(layout.sections.flags[FlagBlock::kWatermark], 1);
  EXPECT_EQ(w.kind, 6u);
  EXPECT_EQ(w.value, 77u);
  EXPECT_GT(w.width, 3 * w.height);
  EXPECT_GT(w.height, linked_height);

  ASSERT_EQ(Add_Page_BlackMarking(doc.c_str(), 3, "101"), 1);
  layout = ReadBack(testsupport::ReadFile(doc));
  const PageMarkBlock& m = layout.sections.page_mark;
  EXPECT_EQ(layout.sections.flags[FlagBlock::kPageMark], 1);
  // The string holds one character per page and is stored as those characters, not as numbers. For
  // "101" the '0' stands at index 1, and that is the page reported as restricted.
  EXPECT_EQ(m.page_bytes, (Bytes{'1', '0', '1'}));
  EXPECT_TRUE(m.restricted(1));
  ASSERT_EQ(m.pixels.size(), size_t{m.width} * m.height);
  EXPECT_GT(m.width, 3 * m.height);
  EXPECT_EQ(layout.sections.watermark.kind, 6u);  // the watermark stayed
  EXPECT_FALSE(Link().linked);

  // 3.2 is rewritten as a PC document; 2.8 to 3.1 are refused untouched
  std::string v32 = Put("v32.kvx", PlainDocument(32));
  EXPECT_EQ(Add_WaterMark(v32.c_str(), "W", 1, 0), 1);
  EXPECT_EQ(ReadBack(testsupport::ReadFile(v32)).sections.flags[FlagBlock::kWatermark], 1);
  for (int version : {28, 29, 30, 31}) {
    std::string path = Put("refused.kvx", PlainDocument(version));
    // Both exports are tried on the same file before it is compared once, so neither may have
    // touched it.
    Bytes before = testsupport::ReadFile(path);
    EXPECT_EQ(Add_WaterMark(path.c_str(), "W", 1, 0), 0) << version;
    EXPECT_EQ(Add_Page_BlackMarking(path.c_str(), 1, "0"), 0) << version;
    EXPECT_EQ(testsupport::ReadFile(path), before) << version;
  }
  EXPECT_EQ(Add_WaterMark(File("missing.kvx").c_str(), "W", 1, 0), 0);
  EXPECT_EQ(Add_Page_BlackMarking(doc.c_str(), -1, "0"), 0);
  // The variable belongs to the process, so it is removed for the tests that run afterwards.
  unsetenv("KVX_CODEPAGE");
}

// The page marking's message is the library's own Korean text: the same
// drawing whatever the system code page.
TEST_F(LinkTest, PageMarkingMessageIsDrawnWhateverTheCodePage) {
  std::vector<PageMarkBlock> marks;
  for (const char* codepage : {"949", "1252", "874"}) {
    setenv("KVX_CODEPAGE", codepage, 1);
    // The file is written afresh on each pass, so no marking is carried over from the code page
    // before.
    std::string doc = Put("doc.kvx", PlainDocument(24));
    ASSERT_EQ(Add_Page_BlackMarking(doc.c_str(), 1, "0"), 1) << codepage;
    marks.push_back(ReadBack(testsupport::ReadFile(doc)).sections.page_mark);
    EXPECT_GT(marks.back().width, 3 * marks.back().height) << codepage;
    // The first pass compares the drawing with itself. The later ones compare theirs with the
    // drawing made under 949.
    EXPECT_EQ(marks.back().pixels, marks[0].pixels) << codepage;
  }
  unsetenv("KVX_CODEPAGE");
}
