// The shell: associations, starting programs and documents by verb, and the
// handles of the processes so started.
#include "platform/shell/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/kernel/objects.h"
#include "platform/kernel/process.h"
#include "tests/support/scratch.h"

using namespace testsupport;
using namespace platform;

namespace {

// Reads the file as lines without their line feeds. A final line feed adds no empty line, so
// "a\nb\n" and "a\nb" both give two. A file that cannot be read gives an empty list, which then
// fails the comparison in the test.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<uint8_t> b;
  if (!ReadWholeFile(path, b)) return {};
  std::vector<std::string> out;
  std::string s(b.begin(), b.end());
  for (size_t at = 0; at < s.size();) {
    size_t nl = s.find('\n', at);
    // Without a further line feed nl is npos, and substr cuts the oversized count at the end of
    // the string.
    out.push_back(s.substr(at, nl - at));
    at = nl == std::string::npos ? s.size() : nl + 1;
  }
  return out;
}

TEST(Shell, CommandLinesSplitByTheSystemsRules) {
  // The C++ escapes hide what is tested. The fifth line is really a\\\"b, three backslashes before
  // a quote, and gives a\"b. In the sixth two backslashes stand before the quote: one remains and
  // the quote closes the group. Within quotes a doubled quote stands for a literal one, and quotes
  // in the middle of a word join their content to it, so ab"c d"e is one argument.
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {"\"/x y/a.pdf\" \"VORNA KVX\"", {"/x y/a.pdf", "VORNA KVX"}},
      {"/p /t \"C:\\Docs\\a b.pdf\"", {"/p", "/t", "C:\\Docs\\a b.pdf"}},
      {"a\\\\\\\"b", {"a\\\"b"}},     // 2n+1 backslashes: n and a literal quote
      {"\"a\\\\\" b", {"a\\", "b"}},  // 2n backslashes: n, the quote ends the group
      {"a\\b\\\\c", {"a\\b\\\\c"}},   // backslashes without a quote stay
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"ab\"c d\"e", {"abc de"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(Shell, AQuotedArgumentSplitsBackWhole) {
  // The hard cases are the ending and the empty one. The backslash of "ends\" would turn the
  // closing quote into a literal one unless it is doubled, and an empty argument would vanish from
  // the line unless it is written as a pair of quotes.
  for (const std::string arg : {"C:\\Docs\\a b.pdf", "pa\"per \"final\".pdf", "ends\\",
                                "\\\"x", "", "tab\tand  blanks"}) {
    const std::string line = "/p /t " + QuoteArgument(arg);
    EXPECT_EQ(SplitCommandLine(line), (std::vector<std::string>{"/p", "/t", arg})) << line;
  }
  EXPECT_EQ(QuoteArgument("C:\\a b.pdf"), "\"C:\\a b.pdf\"");  // plain paths as before
  EXPECT_EQ(QuoteArgument(std::u16string_view(u"a\"b")), u"\"a\\\"b\"");
}

TEST(Shell, FindExecutableFollowsTheAssociationTable) {
  ScratchDir dir;
  WriteFile(dir.file("a.pdf"), {'x'});
  WriteFile(dir.file("b.xyz"), {'x'});
  WriteFile(dir.file("tool.exe"), {'x'});
  // The extension is given in capitals here and in small letters below. The later "open" entry
  // must replace this one all the same, so case does not count.
  ASSERT_TRUE(SetFileAssociation({".PDF", "open", "/opt/viewer.exe", "\"%1\""}));
  ASSERT_TRUE(SetFileAssociation({".pdf", "print", "/opt/printer.exe", "\"%1\""}));
  ASSERT_TRUE(SetFileAssociation({".pdf", "open", "/opt/newer.exe", "\"%1\""}));  // replaces
  // An extension without its dot is refused.
  EXPECT_FALSE(SetFileAssociation({"pdf", "open", "/opt/x.exe", ""}));

  // A bare name is looked up in the given directory, and an .exe is its own program. The missing
  // .pdf has an association but still reports that the file was not found, while b.xyz exists and
  // only lacks a program.
  struct Case {
    std::string file, directory;
    uintptr_t result;
    std::string program;
  } cases[] = {
      {dir.file("a.pdf"), "", kShellSuccess, "/opt/newer.exe"},
      {"a.pdf", dir.path(), kShellSuccess, "/opt/newer.exe"},
      {dir.file("tool.exe"), "", kShellSuccess, dir.file("tool.exe")},
      {dir.file("b.xyz"), "", kSeErrNoAssociation, ""},
      {dir.file("missing.pdf"), "", kSeErrFileNotFound, ""},
  };
  for (const Case& c : cases) {
    // The old content shows that a failed search empties the result instead of leaving it alone.
    std::string program = "stale";
    EXPECT_EQ(FindExecutable(c.file, c.directory, program), c.result) << c.file;
    EXPECT_EQ(program, c.program) << c.file;
  }
  std::u16string wide;
  EXPECT_EQ(FindExecutableW(ToWide("a.pdf"), ToWide(dir.path()), wide), kShellSuccess);
  EXPECT_EQ(wide, u"/opt/newer.exe");
  // Removing takes the extension's entries for both verbs at once, so the second call finds
  // nothing left and returns false.
  EXPECT_TRUE(RemoveFileAssociations(".pdf"));
  std::string program;
  EXPECT_EQ(FindExecutable(dir.file("a.pdf"), "", program), kSeErrNoAssociation);
  EXPECT_FALSE(RemoveFileAssociations(".pdf"));
}

TEST(Shell, DocumentsStartTheirProgramForTheVerb) {
  ScratchDir dir;
  // A path with blanks and a double quote stays one argument.
  const std::string doc = dir.file("my \"odd\" doc.abc");
  WriteFile(doc, {'x'});
  // In the template %1 stands for the document and %* for the caller's parameters. The program
  // started writes its show value and its arguments to echo.txt in its working directory, and
  // exit=7 sets the code it ends with. The quotes in the document's name must be escaped when it
  // replaces %1, or it would arrive in pieces.
  ASSERT_TRUE(SetFileAssociation({".abc", "print", ARG_ECHO_PATH, "exit=7 /print \"%1\" %*"}));

  ShellExecuteInfo info;
  info.mask = kSeeMaskNoCloseProcess | kSeeMaskFlagNoUi;
  info.verb = "print";
  info.file = doc;
  info.parameters = "one \"two three\"";
  info.directory = dir.path();
  info.show = 0;
  ASSERT_TRUE(ShellExecuteEx(info));
  EXPECT_EQ(info.result, kShellSuccess);
  ASSERT_NE(info.process, 0);
  EXPECT_NE(ProcessIdOf(info.process), 0u);
  EXPECT_EQ(WaitForProcess(info.process, 10000), kWaitObject0);
  uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.process, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_FALSE(TerminateProcess(info.process, 1));  // it has ended
  EXPECT_TRUE(CloseProcessHandle(info.process));
  EXPECT_EQ(Lines(dir.file("echo.txt")),
            (std::vector<std::string>{"show=0", "exit=7", "/print", doc, "one", "two three"}));

  // No program for the verb, no document, no program file.
  ShellExecuteInfo open = info;
  open.verb = "open";
  EXPECT_FALSE(ShellExecuteEx(open));
  EXPECT_EQ(open.result, kSeErrNoAssociation);
  EXPECT_EQ(open.process, 0);
  EXPECT_EQ(ShellExecuteW(nullptr, u"print", ToWide(dir.file("none.abc")), u"", u"", 1),
            kSeErrFileNotFound);
  // Here the document and the association exist but the program does not. That gives the same
  // error as a missing document.
  ASSERT_TRUE(SetFileAssociation({".abc", "print", dir.file("gone.exe"), "\"%1\""}));
  EXPECT_EQ(ShellExecute(nullptr, "print", doc, "", "", 1), kSeErrFileNotFound);
}

TEST(Shell, ProgramsStartWithTheirCommandLineAndCanBeTerminated) {
  ScratchDir dir;
  ShellExecuteInfo info;
  info.mask = kSeeMaskNoCloseProcess;
  info.file = ARG_ECHO_PATH;
  // The argument "wait" keeps the program running until it is terminated, so the 200 ms wait has
  // to time out.
  info.parameters = "wait \"a b\"";
  info.directory = dir.path();
  ASSERT_TRUE(ShellExecuteEx(info));
  EXPECT_EQ(WaitForProcess(info.process, 200), kWaitTimeout);
  // With a timeout of 0 this asks whether started programs are still running, without waiting for
  // them.
  EXPECT_FALSE(WaitForStartedPrograms(0));
  uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.process, &code));
  EXPECT_EQ(code, kStillActive);
  EXPECT_TRUE(TerminateProcess(info.process, 9));
  // The handle outlives the process, and the code given to TerminateProcess can be read from it
  // until it is closed.
  ASSERT_TRUE(GetExitCodeProcess(info.process, &code));
  EXPECT_EQ(code, 9u);
  EXPECT_EQ(WaitForProcess(info.process, 0), kWaitObject0);
  CloseProcessHandle(info.process);
  EXPECT_FALSE(TerminateProcess(info.process, 9));  // the handle is closed
  // No show value was set above, so show=1 is the default of the structure.
  EXPECT_EQ(Lines(dir.file("echo.txt")), (std::vector<std::string>{"show=1", "wait", "a b"}));

  // A program takes only "open"; without the mask no handle is kept.
  EXPECT_EQ(ShellExecute(nullptr, "print", ARG_ECHO_PATH, "", dir.path(), 1), kSeErrNoAssociation);
  // The earlier program's output must go first, or the last check could read it in place of the
  // new one.
  RemoveFile(dir.file("echo.txt"));
  ShellExecuteInfo plain;
  plain.file = ARG_ECHO_PATH;
  plain.directory = dir.path();
  EXPECT_TRUE(ShellExecuteEx(plain));
  EXPECT_EQ(plain.process, 0);
  // Programs started without a handle are waited for all the same.
  EXPECT_TRUE(WaitForStartedPrograms(10000));
  EXPECT_EQ(Lines(dir.file("echo.txt")), (std::vector<std::string>{"show=1"}));
}

}  // namespace
