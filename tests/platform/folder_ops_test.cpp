// Folder listing, emptying and removal never follow a symbolic link: the
// files a link points at survive every operation on the folder that holds
// the link, and on a link that stands where the folder should be.
#include "platform/base/folder_ops.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

using namespace platform;
using testsupport::Exists;
using testsupport::ScratchDir;
using testsupport::WriteFile;

namespace {

class FolderOps : public testing::Test {
 protected:
  // user/ holds the user's files; spool/ a page file, links to the user's
  // folder and to one of its files, and a subfolder; spool-link points at
  // the user's folder.
  void SetUp() override {
    std::filesystem::create_directories(dir_.file("user/deep"));
    for (const char* f : {"user/letter.doc", "user/deep/photo.jpg"}) WriteFile(dir_.file(f), {1});
    std::filesystem::create_directories(dir_.file("spool/sub"));
    WriteFile(dir_.file("spool/kvx0000.gra"), {2});
    WriteFile(dir_.file("spool/sub/kept.txt"), {3});
    ASSERT_EQ(::symlink(dir_.file("user").c_str(), dir_.file("spool/to-user").c_str()), 0);
    ASSERT_EQ(::symlink(dir_.file("user/letter.doc").c_str(), dir_.file("spool/to-file").c_str()),
              0);
    ASSERT_EQ(::symlink(dir_.file("user").c_str(), dir_.file("spool-link").c_str()), 0);
  }
  void ExpectUserFilesIntact() {
    for (const char* f : {"user/letter.doc", "user/deep/photo.jpg"})
      EXPECT_TRUE(Exists(dir_.file(f))) << f;
  }
  ScratchDir dir_{"folder-ops"};
};

TEST_F(FolderOps, ListingReportsLinksAsLinks) {
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(dir_.file("spool"), entries));
  std::vector<std::pair<std::string, EntryType>> seen;
  for (const FolderEntry& e : entries) seen.emplace_back(e.name, e.type);
  std::sort(seen.begin(), seen.end());
  const std::vector<std::pair<std::string, EntryType>> want = {{"kvx0000.gra", EntryType::kFile},
                                                               {"sub", EntryType::kFolder},
                                                               {"to-file", EntryType::kLink},
                                                               {"to-user", EntryType::kLink}};
  EXPECT_EQ(seen, want);
  // A link to a folder is no folder: it is neither listed nor entered.
  EXPECT_FALSE(ListFolder(dir_.file("spool-link"), entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(FolderExists(dir_.file("spool-link")));
  EXPECT_EQ(EntryTypeAt(dir_.file("spool-link")), EntryType::kLink);
  EXPECT_TRUE(FolderExists(dir_.file("spool")));
  EXPECT_FALSE(EntryTypeAt(dir_.file("missing")));
}

TEST_F(FolderOps, EmptyingAndRemovingLeaveTheFilesBehindLinksAlone) {
  // Emptying a link does nothing; removing it removes the link only.
  EXPECT_FALSE(EmptyFolder(dir_.file("spool-link")));
  ExpectUserFilesIntact();
  EXPECT_TRUE(RemoveFolder(dir_.file("spool-link")));
  EXPECT_FALSE(EntryTypeAt(dir_.file("spool-link")));
  ExpectUserFilesIntact();

  // The folder loses its file and its links; the subfolder stays, so the
  // folder does too.
  EXPECT_TRUE(EmptyFolder(dir_.file("spool")));
  for (const char* f : {"spool/kvx0000.gra", "spool/to-user", "spool/to-file"})
    EXPECT_FALSE(EntryTypeAt(dir_.file(f))) << f;
  EXPECT_TRUE(Exists(dir_.file("spool/sub/kept.txt")));
  EXPECT_FALSE(RemoveFolder(dir_.file("spool")));
  ExpectUserFilesIntact();

  std::filesystem::remove_all(dir_.file("spool/sub"));
  EXPECT_TRUE(RemoveFolder(dir_.file("spool")));
  EXPECT_FALSE(EntryTypeAt(dir_.file("spool")));
  EXPECT_TRUE(RemoveFolder(dir_.file("spool")));  // nothing there
}

TEST_F(FolderOps, RenameNeverReplaces) {
  EXPECT_FALSE(RenameNoReplace(dir_.file("spool"), dir_.file("user")));
  EXPECT_TRUE(RenameNoReplace(dir_.file("spool"), dir_.file("moved")));
  EXPECT_TRUE(Exists(dir_.file("moved/kvx0000.gra")));
  EXPECT_FALSE(EntryTypeAt(dir_.file("spool")));
}

}  // namespace
