/*
 * Checks the Windows-style configuration calls: registry keys and values, known folders, creating
 * and deleting folders, and INI profiles. The tests pin down error codes as well as results, since
 * callers tell a missing item from a short buffer or a bad path by them. Registry sizes are passed
 * in and out through one variable, which must be set again before each call that supplies a
 * buffer. Folder and profile tests use scratch folders, while the registry tests create their own
 * keys under the local machine root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/base/diag.h"
#include "platform/base/text.h"
#include "platform/config/folders.h"
#include "platform/config/profile.h"
#include "platform/config/registry.h"
#include "platform/kernel/error.h"
#include "tests/support/scratch.h"

using namespace platform;
using testsupport::Exists;
using testsupport::ScratchDir;

namespace {
// Only reinterprets the pointer; nothing is copied, so the text must outlive the call that uses
// it.
const uint8_t* Bytes(const char* s) {
  return reinterpret_cast<const uint8_t*>(s);
}
}  // namespace

TEST(Registry, StringValuesFollowTheBufferSizeRules) {
  HKey key = 0;
  // Opening never creates a key, so this fails until the create call below has run.
  EXPECT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "SOFTWARE\\Q4M\\VORNA Dexmo\\Settings", kKeyRead, &key),
            kErrorFileNotFound);
  ASSERT_EQ(RegCreateKeyEx(kHkeyLocalMachine, "SOFTWARE\\Q4M\\VORNA Dexmo\\Settings", &key),
            kErrorSuccess);
  // The size counts the terminator: 7 characters plus 1 make 8.
  ASSERT_EQ(RegSetValueExA(key, "InstallPath", kRegSz, Bytes("C:\\Prog"), 8), kErrorSuccess);
  RegCloseKey(key);

  // Opened again by another handle, names in any case.
  ASSERT_EQ(
      RegOpenKeyEx(kHkeyLocalMachine, u"software\\q4m\\vorna dexmo\\SETTINGS", kKeyRead, &key),
      kErrorSuccess);
  uint32_t type = 0, size = 0;
  // A null data pointer asks only for the type and the size needed.
  EXPECT_EQ(RegQueryValueExA(key, "installpath", &type, nullptr, &size), kErrorSuccess);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(size, 8u);
  char small[4] = {};
  // The size goes in as the room available and comes back as the room needed: 4 goes in, 8 comes
  // out with the "more data" error.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(key, "InstallPath", nullptr, reinterpret_cast<uint8_t*>(small), &size),
            kErrorMoreData);
  EXPECT_EQ(size, 8u);
  char exact[8] = {};
  size = sizeof exact;
  EXPECT_EQ(RegQueryValueExA(key, "InstallPath", &type, reinterpret_cast<uint8_t*>(exact), &size),
            kErrorSuccess);
  EXPECT_STREQ(exact, "C:\\Prog");
  // Kept as UTF-16, as the system keeps strings.
  uint8_t wide[32] = {};
  size = sizeof wide;
  EXPECT_EQ(RegQueryValueExW(key, u"InstallPath", &type, wide, &size), kErrorSuccess);
  // The same 8 characters, terminator included, take 2 bytes each when read as UTF-16.
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(wide[0], 'C');
  EXPECT_EQ(wide[1], 0);
  EXPECT_EQ(RegQueryValueExA(key, "Missing", &type, nullptr, &size), kErrorFileNotFound);
  RegCloseKey(key);
  // A closed handle is refused even though the value it led to still exists.
  EXPECT_EQ(RegQueryValueExA(key, "InstallPath", &type, nullptr, &size), kErrorInvalidHandle);
}

TEST(Registry, SubkeysEnumerateByIndex) {
  HKey k = 0;
  // The Update key is never created by itself; it comes into being as the parent of these keys.
  for (const char* name :
       {"SOFTWARE\\Q4M\\Shared\\Update\\One", "SOFTWARE\\Q4M\\Shared\\Update\\Two",
        "SOFTWARE\\Q4M\\Shared\\Update\\Two\\Deeper"}) {
    ASSERT_EQ(RegCreateKeyEx(kHkeyLocalMachine, name, &k), kErrorSuccess);
    RegCloseKey(k);
  }
  ASSERT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "SOFTWARE\\Q4M\\Shared\\Update", kKeyRead, &k),
            kErrorSuccess);
  std::vector<std::string> names;
  char name[260];
  uint32_t chars = sizeof name;
  // The count is reset on every pass because the call overwrites it with the length of the name it
  // returned.
  for (uint32_t i = 0; RegEnumKeyExA(k, i, name, &chars) == kErrorSuccess; ++i, chars = sizeof name)
    names.push_back(name);
  // Only direct children are listed, so "Deeper", which lies under "Two", does not appear.
  EXPECT_EQ(names, (std::vector<std::string>{"One", "Two"}));
  chars = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(k, 2, name, &chars), kErrorNoMoreItems);
  chars = 3;  // "One" needs 4 with its terminator
  EXPECT_EQ(RegEnumKeyExA(k, 0, name, &chars), kErrorMoreData);
  RegCloseKey(k);
}

TEST(KnownFolders, LocalLowLiesUnderTheMachineAndNeedsVista) {
  std::u16string path;
  ASSERT_TRUE(GetKnownFolderPath(KnownFolder::kLocalAppDataLow, path));
  std::string utf8 = ToUtf8(path);
  // rfind with position 0 can match only at the start, so a result of 0 means the path begins with
  // the machine root.
  EXPECT_EQ(utf8.rfind(MachineRoot(), 0), 0u);
  EXPECT_TRUE(Exists(utf8));
  setenv("KVX_OS_VERSION", "5.1.2600", 1);
  // The path still holds the earlier answer here, and a failed call must clear it so that no stale
  // folder is used.
  EXPECT_FALSE(GetKnownFolderPath(KnownFolder::kLocalAppDataLow, path));
  EXPECT_EQ(GetLastError(), kErrorProcNotFound);
  EXPECT_TRUE(path.empty());
  // The version setting belongs to the whole process and would carry over into later tests.
  unsetenv("KVX_OS_VERSION");
}

TEST(Folders, CreateMakesOneLevel) {
  ScratchDir dir("folders");
  const std::string ansi = dir.path() + "\\a";
  // The parent is missing, so the call fails instead of creating both levels. The error differs
  // from the one for a folder that already exists.
  EXPECT_FALSE(CreateDirectoryAnsi(dir.path() + "\\missing\\b"));
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
  EXPECT_TRUE(CreateDirectoryAnsi(ansi));
  EXPECT_TRUE(Exists(dir.file("a")));
  EXPECT_FALSE(CreateDirectoryAnsi(ansi));
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
  EXPECT_TRUE(CreateDirectoryWide(ToWide(dir.path() + "\\a\\c")));
  EXPECT_TRUE(Exists(dir.file("a/c")));
}

TEST(Folders, SilentDeleteRemovesTheTreeAndRefusesRoots) {
  ScratchDir dir("delete");
  ScratchDir outside("outside");
  testsupport::WriteFile(outside.file("keep"), {1});
  ASSERT_EQ(::mkdir(dir.file("tree").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("tree/sub").c_str(), 0755), 0);
  testsupport::WriteFile(dir.file("tree/sub/f"), {1, 2});
  // A link inside the tree to a folder outside it: a delete that followed links would remove the
  // "keep" file.
  ASSERT_EQ(::symlink(outside.path().c_str(), dir.file("tree/link").c_str()), 0);

  EXPECT_TRUE(DeleteTreeSilently(dir.path() + "\\tree"));
  EXPECT_FALSE(Exists(dir.file("tree")));
  EXPECT_TRUE(Exists(outside.file("keep")));  // the link went, not what it named
  EXPECT_FALSE(DeleteTreeSilently(dir.path() + "\\tree"));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  // Besides the empty path, each of these comes down to the root once separators and dots are
  // resolved, "/tmp/.." included. They are refused as invalid parameters before anything is
  // deleted.
  for (const char* refused : {"", "/", "\\", "//", "/tmp/..", "/./"}) {
    EXPECT_FALSE(DeleteTreeSilently(refused)) << refused;
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter) << refused;
  }
  EXPECT_FALSE(DeleteTreeSilentlyWide(u""));
  EXPECT_TRUE(Exists(dir.path()));
}

TEST(Profile, KeysAreReadAndWrittenInTheirSectionKeepingEveryOtherLine) {
  ScratchDir dir("profile");
  const std::string os = dir.file("config.ini");
  std::u16string path;
  ASSERT_TRUE(Utf8ToWide(os, path));
  // Missing file and missing keys give the fallbacks.
  EXPECT_EQ(GetPrivateProfileString(u"DEXMO", u"DESTDEFAULT", u"none", path), u"none");
  EXPECT_EQ(GetPrivateProfileInt(u"DEXMO", u"QUALITY", 1, path), 1);

  testsupport::WriteFile(os, {});
  // The text mixes cases and spacing on purpose, and QUALITY appears in two sections so that a
  // lookup ignoring sections would return 3 instead of 2.
  const std::string text =
      "; settings\r\n[Other]\r\nQUALITY=3\r\n[dexmo]\r\n  quality = 2 \r\nName=\" a b \"\r\n"
      "Bad=x7\r\nNeg=-12z\r\n";
  testsupport::WriteFile(os, std::vector<uint8_t>(text.begin(), text.end()));
  EXPECT_EQ(GetPrivateProfileInt(u"DEXMO", u"QUALITY", 1, path), 2);
  // The surrounding quotes are dropped, while the spaces they protect are kept.
  EXPECT_EQ(GetPrivateProfileString(u"Dexmo", u"NAME", u"", path), u" a b ");
  // The fallback of 5 is for a missing key only. A value that does not start with a number reads
  // as 0, and "-12z" reads as -12, up to the first character that is no digit.
  EXPECT_EQ(GetPrivateProfileInt(u"DEXMO", u"Bad", 5, path), 0);
  EXPECT_EQ(GetPrivateProfileInt(u"DEXMO", u"Neg", 5, path), -12);

  // Replaced in place, added to its section, a new section at the end.
  ASSERT_TRUE(WritePrivateProfileString(u"DEXMO", u"QUALITY", u"0", path));
  ASSERT_TRUE(WritePrivateProfileString(u"other", u"DESTDEFAULT", u"폴더", path));
  ASSERT_TRUE(WritePrivateProfileString(u"New", u"K", u"v", path));
  // A line break in the value would turn one entry into two lines of the file, so it is refused,
  // as is an empty key name below.
  EXPECT_FALSE(WritePrivateProfileString(u"DEXMO", u"K", u"two\nlines", path));
  EXPECT_FALSE(WritePrivateProfileString(u"DEXMO", u"", u"v", path));
  const std::vector<uint8_t> bytes = testsupport::ReadFile(os);
  // The replaced line takes the caller's spelling and loses its old spacing: "  quality = 2 "
  // becomes "QUALITY=0". A section keeps its own spelling, new text is stored as UTF-8, and the
  // two refused writes leave no trace.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "; settings\r\n[Other]\r\nQUALITY=3\r\nDESTDEFAULT=\xED\x8F\xB4\xEB\x8D\x94\r\n"
            "[dexmo]\r\nQUALITY=0\r\nName=\" a b \"\r\nBad=x7\r\nNeg=-12z\r\n[New]\r\nK=v\r\n");
  EXPECT_EQ(GetPrivateProfileString(u"OTHER", u"destdefault", u"", path), u"폴더");
}
