/*
 * Sets, tests and removes the passwords and permissions of a linked document and proves that they
 * survive a save. The tests share one process-wide link record: Open_KVX_Link fills it from a
 * file, the setters change it and Save_KVX writes it out. So a document has to be linked before
 * anything is set, and saved before its file is examined. ReadBack parses the saved file apart
 * from that record to look at the stored values, while linking the file again shows what the
 * getters and password functions make of them.
 */
#include <string>

#include "kvx.h"
#include "kvx/format/password.h"
#include "tests/kvx_link/link_fixtures.h"
#include "tests/support/doc_builder.h"

using namespace kvx;
using namespace linktest;

namespace {

DocumentLayout ReadBack(const std::string& path) {
  DocumentLayout layout;
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
  // After a failed read the caller still gets the layout, as far as it was filled.
  EXPECT_EQ(ReadDocumentLayout(testsupport::ReadFile(path), 0, layout), ReadError::kNone);
  return layout;
}

}  // namespace

TEST_F(LinkTest, OpenPassword) {
  std::string in = Put("in.kvx", PlainDocument(24));
  ASSERT_EQ(Open_KVX_Link(in.c_str()), 1);
  EXPECT_EQ(IS_PASSWORD(), 0);
  // Without a password the empty string is accepted. Once one is set, the table below expects the
  // same empty string to be refused.
  EXPECT_EQ(Check_Password(""), 1);
  ASSERT_EQ(Q4MKVXEdit_SetOpenPassword("abcdefgh-one"), 1);
  EXPECT_EQ(IS_PASSWORD(), 1);
  struct Case {
    const char* password;
    int result;
  };
  // only the first 8 bytes count
  const Case cases[] = {
      {"abcdefgh-one", 1}, {"abcdefgh-two", 1}, {"abcdefgh", 1}, {"abcdefg", 0}, {"", 0},
      {"ABCDEFGH", 0}};
  // "abcdefgh-two" passes because its first 8 bytes equal those of the password set, while
  // "abcdefg" is one byte short and "ABCDEFGH" differs in case.
  for (const Case& c : cases) EXPECT_EQ(Check_Password(c.password), c.result) << c.password;

  std::string out = File("out.kvx");
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  // The password was set with 12 characters, yet the stored hash equals that of its first 8.
  EXPECT_EQ(ReadBack(out).head.open_password, PasswordHash("abcdefgh"));
  ASSERT_EQ(Open_KVX_Link(out.c_str()), 1);
  EXPECT_EQ(Check_Password("abcdefgh"), 1);
  ASSERT_EQ(Q4MKVXEdit_SetOpenPassword(""), 1);
  EXPECT_EQ(IS_PASSWORD(), 0);
  // This save writes over the very file that is linked at the moment.
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  EXPECT_EQ(ReadBack(out).head.open_password, 0u);
}

// A password whose weighted sum is 0 is still a password for every one of
// the three, through a save and a new link.
TEST_F(LinkTest, PasswordOfZeroSumIsAPassword) {
  const char* zero_sum = "txazadau";
  std::string in = Put("in.kvx", PlainDocument(24));
  ASSERT_EQ(Open_KVX_Link(in.c_str()), 1);
  ASSERT_EQ(Q4MKVXEdit_SetOpenPassword(zero_sum), 1);
  ASSERT_EQ(Q4MKVXEdit_SetAdminPassword(zero_sum), 1);
  ASSERT_EQ(Set_Range_BlackMarking(0, 1, 2, 3, 4), 1);
  // This setter takes a ready hash where the other two take text, so the hash is made first.
  ASSERT_EQ(Range_BlackMarking_Set_Password(Get_KVX_PasswordHash(zero_sum)), 1);
  std::string out = File("out.kvx");
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  ASSERT_EQ(Open_KVX_Link(out.c_str()), 1);
  EXPECT_EQ(IS_PASSWORD(), 1);
  EXPECT_EQ(Q4MKVXEdit_HasAdminPassword(), 1);
  // The empty string must fail although the stored sum is 0, so a zero hash alone cannot mean "no
  // password". "txazadax" differs from the password in its eighth byte, the last one that counts.
  for (const char* wrong : {"", "txazadax"}) {
    EXPECT_EQ(Check_Password(wrong), 0) << wrong;
    EXPECT_EQ(Q4MKVXEdit_CheckAdminPassword(wrong), 0) << wrong;
    EXPECT_EQ(Range_BlackMarking_Check_Password(wrong), 0) << wrong;
  }
  EXPECT_EQ(Check_Password(zero_sum), 1);
  EXPECT_EQ(Q4MKVXEdit_CheckAdminPassword(zero_sum), 1);
  EXPECT_EQ(Range_BlackMarking_Check_Password(zero_sum), 1);
}

TEST_F(LinkTest, AdminPasswordSwitchesOnTheExtension) {
  std::string in = Put("in.kvx", PlainDocument(24));
  ASSERT_EQ(Open_KVX_Link(in.c_str()), 1);
  EXPECT_EQ(Q4MKVXEdit_HasAdminPassword(), 0);
  EXPECT_EQ(Q4MKVXEdit_CheckAdminPassword(""), 1);
  ASSERT_EQ(Q4MKVXEdit_SetAdminPassword("admin"), 1);
  EXPECT_EQ(Q4MKVXEdit_HasAdminPassword(), 1);
  EXPECT_EQ(Q4MKVXEdit_CheckAdminPassword("admin"), 1);
  // A prefix of a password shorter than 8 bytes does not pass: "admi" lacks the fifth character of
  // "admin".
  EXPECT_EQ(Q4MKVXEdit_CheckAdminPassword("admi"), 0);
  std::string out = File("out.kvx");
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  DocumentLayout layout = ReadBack(out);
  // Three stored values belong together here: the general extension switch, the admin entry within
  // the extension block, and the hash. Removing the password later clears the last two.
  EXPECT_EQ(layout.sections.flags[FlagBlock::kExtension], 1);
  EXPECT_EQ(layout.sections.extension[ExtensionBlock::kAdminPassword], 1);
  EXPECT_EQ(layout.sections.admin_password, PasswordHash("admin"));

  // An empty password removes it and leaves the extension switch alone.
  ASSERT_EQ(Open_KVX_Link(out.c_str()), 1);
  EXPECT_EQ(Q4MKVXEdit_CheckAdminPassword("admin"), 1);
  ASSERT_EQ(Q4MKVXEdit_SetAdminPassword(""), 1);
  EXPECT_EQ(Q4MKVXEdit_HasAdminPassword(), 0);
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  layout = ReadBack(out);
  EXPECT_EQ(layout.sections.flags[FlagBlock::kExtension], 1);
  EXPECT_EQ(layout.sections.extension[ExtensionBlock::kAdminPassword], 0);
  EXPECT_EQ(layout.sections.admin_password, 0u);
}

TEST_F(LinkTest, Permissions) {
  std::string in = Put("in.kvx", PlainDocument(24));
  ASSERT_EQ(Open_KVX_Link(in.c_str()), 1);
  EXPECT_EQ(Q4MKVXEdit_GetPermissionEdit(), 0);
  ASSERT_EQ(Q4MKVXEdit_SetPermissionCopyPaste(3), 1);
  ASSERT_EQ(Q4MKVXEdit_SetPermissionHTM(1), 1);
  // 0x101 is 257, whose low byte is 1, so it reads back as 1 and is stored as 1.
  ASSERT_EQ(Q4MKVXEdit_SetPermissionEdit(0x101), 1);
  EXPECT_EQ(Q4MKVXEdit_GetPermissionCopyPaste(), 3);
  EXPECT_EQ(Q4MKVXEdit_GetPremissionHTM(), 1);
  EXPECT_EQ(Q4MKVXEdit_GetPermissionEdit(), 1);
  std::string out = File("out.kvx");
  ASSERT_EQ(Save_KVX(out.c_str()), 1);
  DocumentLayout layout = ReadBack(out);
  EXPECT_EQ(layout.sections.flags[FlagBlock::kCopyPaste], 3);
  EXPECT_EQ(layout.sections.flags[FlagBlock::kHtmlExport], 1);
  // The edit permission lives in the extension block, so setting it has to turn the extension
  // switch on. Copy-paste and HTML export have flag bytes of their own.
  EXPECT_EQ(layout.sections.flags[FlagBlock::kExtension], 1);
  EXPECT_EQ(layout.sections.extension[ExtensionBlock::kEditForbidden], 1);

  // only the low byte is stored: 256 allows editing again
  ASSERT_EQ(Open_KVX_Link(out.c_str()), 1);
  EXPECT_EQ(Q4MKVXEdit_GetPermissionEdit(), 1);
  ASSERT_EQ(Q4MKVXEdit_SetPermissionEdit(256), 1);
  EXPECT_EQ(Q4MKVXEdit_GetPermissionEdit(), 0);
}
