/*
 * Exercises the base layer: code page conversion, paths, files, message box records and the byte
 * reader and writer. Tests that depend on settings change the process environment through a guard
 * that puts it back, and file tests work in a scratch folder of their own. Most file tests check
 * both the result of a call and what is left on disk, because a failed or abandoned write must not
 * disturb an existing file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/base/bytes.h"
#include "platform/base/diag.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "tests/support/scratch.h"

using namespace platform;

namespace {

// Sets or unsets environment variables for one scope and restores them at its end. A null value
// means unset. Name a variable only once per guard: a second entry would save the value set by the
// first, and that is what would be restored last.
struct EnvGuard {
  explicit EnvGuard(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (auto [k, v] : vars) {
      const char* old = std::getenv(k);
      // The old value is copied before setenv runs, since the pointer from getenv may not outlive
      // the change. The optional keeps a variable that was unset apart from one that was empty.
      saved.emplace_back(k, old ? std::optional<std::string>(old) : std::nullopt);
      if (v)
        setenv(k, v, 1);
      else
        unsetenv(k);
    }
  }
  ~EnvGuard() {
    for (auto& [k, v] : saved)
      if (v)
        setenv(k.c_str(), v->c_str(), 1);
      else
        unsetenv(k.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

}  // namespace

// The language setting beats the locale, and the code page setting beats the page implied by the
// language: 1042 alone implies 949, but with 1252 set the page is 1252. An unreadable language
// setting falls back to the locale, and the C locale gives 1033 and 1252.
TEST(CodePage, FollowsSettingsThenLocale) {
  struct Case {
    const char* langid;
    const char* codepage;
    const char* lang;
    int want_lang;
    int want_cp;
  } cases[] = {
      {nullptr, nullptr, "ko_KR.UTF-8", 1042, 949},
      {nullptr, nullptr, "en_US.UTF-8", 1033, 1252},
      {"1054", nullptr, "C", 1054, 874},
      {"1042", "1252", "C", 1042, 1252},
      {"bogus", nullptr, "C", 1033, 1252},
  };
  for (const auto& c : cases) {
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are cleared to keep the settings
    // of the machine running the test out of the result.
    EnvGuard env({{"KVX_LANGID", c.langid},
                  {"KVX_CODEPAGE", c.codepage},
                  {"LC_ALL", nullptr},
                  {"LC_MESSAGES", nullptr},
                  {"LANG", c.lang}});
    EXPECT_EQ(SystemLangId(), c.want_lang) << c.lang;
    EXPECT_EQ(SystemCodePage(), c.want_cp) << c.lang;
  }
}

// The code page is passed explicitly, so these conversions need no environment guard. Each Hangul
// syllable becomes two bytes in 949, and the Thai letter goes from three UTF-8 bytes to one in
// 874.
TEST(CodePage, ConvertsKoreanAndThaiBothWays) {
  std::string ansi, back;
  ASSERT_TRUE(Utf8ToAnsi("한글", ansi, 949));
  EXPECT_EQ(ansi, "\xC7\xD1\xB1\xDB");
  ASSERT_TRUE(AnsiToUtf8(ansi, back, 949));
  EXPECT_EQ(back, "한글");
  ASSERT_TRUE(Utf8ToAnsi("ก", ansi, 874));
  EXPECT_EQ(ansi, "\xA1");
  std::u16string wide;
  ASSERT_TRUE(AnsiToWide("caf\xE9", wide, 1252));
  EXPECT_EQ(wide, u"café");
  // A character the code page lacks is refused rather than dropped.
  EXPECT_FALSE(WideToAnsi(std::u16string(u"한"), ansi, 1252));
}

TEST(CodePage, WideToAnsiBufferIsZeroFilledAndTerminated) {
  EnvGuard env({{"KVX_CODEPAGE", "949"}});
  char buf[8];
  // Filling with 'x' first proves that the zeros after the text come from the conversion. The text
  // takes 2 + 2 bytes, so bytes 4 to 7 must be cleared.
  std::memset(buf, 'x', sizeof buf);
  ASSERT_TRUE(WideToAnsi(u"ab한", buf, sizeof buf));
  EXPECT_EQ(std::string(buf), "ab\xC7\xD1");
  for (size_t i = 4; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0);
  // Exactly full with the terminator fits; one more byte does not.
  EXPECT_TRUE(WideToAnsi(u"abcdefg", buf, sizeof buf));
  // Eight letters and a terminator need 9 bytes. The failed call must leave an empty string, not
  // the text of the call before.
  EXPECT_FALSE(WideToAnsi(u"abcdefgh", buf, sizeof buf));
  EXPECT_EQ(buf[0], 0);
}

// Backslashes become slashes and code page bytes become UTF-8. The name and folder parts split at
// the last separator of either kind, so a backslash counts even after a slash.
TEST(Paths, AnsiPathsBecomeOsPathsAndSplitOnBothSeparators) {
  EnvGuard env({{"KVX_CODEPAGE", "949"}});
  EXPECT_EQ(AnsiPathToOs("dir\\\xC7\xD1.kvx"), "dir/한.kvx");
  EXPECT_EQ(FileNamePart("a\\b/c.txt"), "c.txt");
  EXPECT_EQ(FileNamePart("a/b\\c.txt"), "c.txt");
  EXPECT_EQ(DirPart("a/b\\c.txt"), "a/b");
  EXPECT_EQ(JoinPath("a", "b"), "a/b");
  EXPECT_TRUE(EndsWithNoCase("x.HTM", "htm"));
  // The suffix must match the very end of the name; "htm" inside "html" is not enough.
  EXPECT_FALSE(EndsWithNoCase("x.html", "htm"));
}

TEST(Files, TempFilesAreUniqueAndGoAway) {
  testsupport::ScratchDir dir;
  std::string a, b;
  {
    // Both files are alive at once in the same folder, which is when their names could collide.
    TempFile t1(dir.path()), t2(dir.path());
    ASSERT_TRUE(t1.ok() && t2.ok());
    a = t1.path();
    b = t2.path();
    EXPECT_NE(a, b);
    EXPECT_TRUE(t1.Write("abc", 3));
    // Closing comes before the size check so that buffered bytes are on disk. It does not delete
    // the file; that happens when the object goes out of scope.
    EXPECT_TRUE(t1.Close());
    EXPECT_EQ(FileSize(a), 3u);
  }
  EXPECT_FALSE(FileExists(a));
  EXPECT_FALSE(FileExists(b));
}

TEST(Files, AtomicWriteReplacesOnlyOnCommit) {
  testsupport::ScratchDir dir;
  std::string target = dir.file("doc.kvx");
  testsupport::WriteFile(target, {1, 2, 3});
  {
    // The writer is destroyed at the end of this block without a commit, so the three old bytes
    // must still be in the target.
    AtomicFileWriter w(target);
    ASSERT_TRUE(w.Write("new", 3));
    // abandoned without commit
  }
  EXPECT_EQ(testsupport::ReadFile(target), (std::vector<uint8_t>{1, 2, 3}));
  std::vector<uint8_t> data = {9, 8};
  ASSERT_TRUE(WriteFileAtomic(target, data));
  EXPECT_EQ(testsupport::ReadFile(target), data);
  // Only the target is left in the folder.
  int entries = 0;
  // Counting entries reveals a temporary file left by either the abandoned or the committed write.
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
  // A folder that does not exist fails and creates nothing.
  EXPECT_FALSE(WriteFileAtomic(dir.file("missing/doc.kvx"), data));
}

TEST(Files, OnlyRegularFilesOpen) {
  testsupport::ScratchDir dir;
  std::string file = dir.file("doc.kvx"), folder = dir.file("folder.kvx"), pipe = dir.file("p.kvx");
  testsupport::WriteFile(file, {1, 2});
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  std::vector<uint8_t> bytes;
  // A pipe without a writer would block a plain open for reading.
  for (const std::string& path : {folder, pipe, std::string("/dev/null")}) {
    // The write modes matter as much as reading: "wb" would otherwise succeed on a pipe or device.
    for (const char* mode : {"rb", "r+b", "wb", "a+b"}) {
      // Cleared before each call, so a non-zero value afterwards was set by this refusal and not
      // by an earlier one.
      errno = 0;
      EXPECT_EQ(OpenFileAnsi(path, mode), nullptr) << path << " " << mode;
      EXPECT_NE(errno, 0) << path << " " << mode;
    }
    EXPECT_FALSE(ReadWholeFileAnsi(path, bytes)) << path;
    EXPECT_FALSE(ReadWholeFile(path, bytes)) << path;
    EXPECT_FALSE(FileReader::OpenAnsi(path).ok()) << path;
  }
  FILE* f = OpenFileAnsi(file, "r+b");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 1);
  std::fclose(f);
  ASSERT_TRUE(ReadWholeFile(file, bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2}));
  // A file made by a write mode is a regular file and opens.
  f = OpenFileAnsi(dir.file("new.kvx"), "w+b");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fputc('x', f), 'x');
  std::fclose(f);
  EXPECT_EQ(FileSize(dir.file("new.kvx")), 1u);
}

TEST(Files, ReaderReadsExactlyWhatIsAtAnOffset) {
  testsupport::ScratchDir dir;
  const std::string file = dir.file("doc.kvx");
  testsupport::WriteFile(file, {1, 2, 3, 4, 5});
  FileReader f = FileReader::OpenAnsi(file);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f.Size(), 5u);
  uint8_t b[4] = {};
  // Reads do not depend on one another's position.
  ASSERT_TRUE(f.ReadAt(3, b, 2));
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b[1], 5);
  ASSERT_TRUE(f.ReadAt(0, b, 1));
  EXPECT_EQ(b[0], 1);
  // Fewer bytes than asked for, or none, is a failure.
  EXPECT_FALSE(f.ReadAt(2, b, 4));
  EXPECT_FALSE(f.ReadAt(5, b, 1));
  EXPECT_FALSE(f.ReadAt(UINT64_MAX, b, 1));
  // Moving hands over the open file; the source then reports not ok and its reads fail cleanly.
  FileReader moved = std::move(f);
  EXPECT_FALSE(f.ok());
  EXPECT_FALSE(f.ReadAt(0, b, 1));
  EXPECT_TRUE(moved.ReadAt(4, b, 1));
  EXPECT_FALSE(FileReader::OpenAnsi("").ok());
  EXPECT_FALSE(FileReader::OpenAnsi(dir.file("missing.kvx")).ok());
}

TEST(Files, AtomicWriteKeepsTheTargetsModeAndTheUmask) {
  testsupport::ScratchDir dir;
  // With umask 027 an ordinary new file, created as 0666, ends up as 0640.
  const mode_t saved = ::umask(027);
  auto mode_of = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  const std::vector<uint8_t> data = {4, 5, 6};
  // A new target gets what an ordinary new file gets under the umask.
  std::string fresh = dir.file("fresh.kvx");
  ASSERT_TRUE(WriteFileAtomic(fresh, data));
  EXPECT_EQ(mode_of(fresh), 0640u);
  // An existing target keeps its mode: the run bit of a self-viewing file,
  // a read-only file's missing write bits.
  for (mode_t mode : {0755u, 0444u, 0600u}) {
    std::string target = dir.file("old.exe");
    testsupport::WriteFile(target, {1});
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(WriteFileAtomic(target, data)) << std::oct << mode;
    EXPECT_EQ(mode_of(target), mode);
    EXPECT_EQ(testsupport::ReadFile(target), data);
    ::chmod(target.c_str(), 0600);
    ::unlink(target.c_str());
  }
  // umask returns the previous mask, so this restores the process-wide value and also shows that
  // the writer left it at 027.
  EXPECT_EQ(::umask(saved), 027u);
}

TEST(Diagnostics, MessageBoxesAreRecordedAndAnswered) {
  EXPECT_EQ(ShowMessageBox(nullptr, "text", "caption", kMbOk), kIdOk);
  SetMessageBoxAnswer(kIdNo);
  // The owner is only tested for being non-null, so the test object's own address serves.
  EXPECT_EQ(ShowMessageBox(this, "q", "c2", kMbYesNo), kIdNo);
  auto boxes = MessageBoxes();
  // An exact count, so the record must be empty when this test begins.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "text");
  EXPECT_EQ(boxes[0].caption, "caption");
  EXPECT_FALSE(boxes[0].has_owner);
  EXPECT_EQ(boxes[1].style, kMbYesNo);
  EXPECT_TRUE(boxes[1].has_owner);
  // The debug log in the machine folder has the boxes too.
  auto log = testsupport::ReadFile(DebugLogPath());
  std::string text(log.begin(), log.end());
  EXPECT_NE(text.find("[caption] text"), std::string::npos);
}

TEST(ByteReader, EveryReadIsBoundedAndFailureSticks) {
  const uint8_t data[] = {1, 2, 3, 4, 5, 6};
  ByteReader r(data, sizeof data);
  uint32_t v32;
  uint16_t v16;
  ASSERT_TRUE(r.u32(v32));
  EXPECT_EQ(v32, 0x04030201u);
  EXPECT_FALSE(r.u32(v32));  // only two left
  EXPECT_EQ(r.pos(), 4u);
  EXPECT_FALSE(r.ok());
  // Two bytes are left and would satisfy this read; it fails only because the earlier one did.
  // That is why the checks below each use a new reader.
  EXPECT_FALSE(r.u16(v16));  // failure sticks
  ByteReader r2(data, sizeof data);
  std::span<const uint8_t> s;
  EXPECT_FALSE(r2.take(SIZE_MAX, s));
  ByteReader r3(data, sizeof data);
  EXPECT_FALSE(r3.skip(7));
  ByteReader r4(data, sizeof data);
  // Seeking to the length itself is allowed and means the end; one past it is refused.
  EXPECT_TRUE(r4.seek(6));
  EXPECT_TRUE(r4.at_end());
  EXPECT_FALSE(r4.seek(7));
}

TEST(ByteWriter, WritesLittleEndianAndPatches) {
  ByteWriter w;
  w.u8(1).u16(0x0302).u32(0x07060504).i16(-1);
  // The 32-bit value starts at offset 3, after one byte and one 16-bit value. Patching overwrites
  // its four bytes in place and leaves the -1 behind it alone.
  w.patch_u32(3, 0xAABBCCDD);
  EXPECT_EQ(w.buffer(), (std::vector<uint8_t>{1, 2, 3, 0xDD, 0xCC, 0xBB, 0xAA, 0xFF, 0xFF}));
}
