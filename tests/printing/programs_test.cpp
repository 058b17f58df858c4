// The printing programs' stand-ins, each run as a process of the machine and
// printing on the virtual printer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/files.h"
#include "platform/kernel/objects.h"
#include "platform/shell/shell.h"
#include "platform/spooler/spooler.h"
#include "platform/ui/ui.h"
#include "spool/spool_files.h"
#include "tests/support/child_process.h"
#include "tests/support/driver_harness.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/printing_setup.h"
#include "tests/support/scratch.h"

using namespace testsupport;
using namespace platform;

namespace {

std::string Spool(const std::string& name) {
  return SpoolFolderPath() + "/" + name;
}

std::vector<std::u16string> Codes(const std::vector<TextRecord>& runs) {
  std::vector<std::u16string> out;
  for (const TextRecord& r : runs) out.push_back(r.codes);
  return out;
}

// Every test starts with the printers and the program associations set up anew and with a scratch
// folder of its own. The teardown is needed because the PDF viewer stays open after printing: a
// test that stops at a failed ASSERT never reaches the message that closes it.
class Programs : public testing::Test {
 protected:
  void SetUp() override {
    InstallPrinters();
    AssociatePrograms();
  }
  void TearDown() override { EndStrayViewers(); }

  ScratchDir dir_;
};

TEST_F(Programs, SheetrunPrintsTheDocumentsTextOnTheNamedPrinter) {
  std::string text = "First line\r\nSecond\tline\n\n";
  for (int i = 3; i <= 70; ++i) text += "Line " + std::to_string(i) + "\n";
  const std::string doc = dir_.file("report.doc");
  WriteText(doc, text);

  // The recorder is made before the program starts, so the start of the job cannot slip by. The
  // string it returns has one N per page between S and E: SNNE here for two pages, SNE in the
  // tests that print one.
  JobEventRecorder converter;
  ChildProcess sheetrun({ProgramPath("Sheetrun.exe"), doc, kVirtualPrinter});
  EXPECT_EQ(sheetrun.Wait(), 0);
  EXPECT_EQ(converter.WaitForEnd(), "SNNE");
  // Printing on a named printer must leave the default printer as it was.
  EXPECT_EQ(DefaultPrinterName(), kOfficePrinter);

  std::vector<TextRecord> first = ReadTextRecords(Spool("kvx0000.txt"));
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first[0].codes, u"First line");
  // The tab comes out as four blanks. Tab stops at every eighth column would give two after the
  // six letters of "Second".
  EXPECT_EQ(first[1].codes, u"Second    line");
  EXPECT_EQ(first[2].codes, u"Line 3");  // the empty line leaves a gap, no run
  EXPECT_GT(first[2].y1 - first[1].y1, first[1].y1 - first[0].y1);
  EXPECT_EQ(first[0].face, "Arial");
  // The ink of the first letter, a little right of the margin of three
  // quarters of an inch at 180 dots per inch.
  EXPECT_GE(first[0].x1, 135);
  // The margin is 0.75 x 180 = 135 dots; four more are allowed for the blank strip that a glyph
  // has at its left side.
  EXPECT_LE(first[0].x1, 139);
  std::vector<TextRecord> second = ReadTextRecords(Spool("kvx0001.txt"));
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.back().codes, u"Line 70");
  // The name file holds the bare file name, without the folder of the scratch path.
  std::vector<uint8_t> name;
  ASSERT_TRUE(ReadWholeFile(Spool("name.txt"), name));
  EXPECT_EQ(std::string(name.begin(), name.end()), "report.doc");

  // Each failure has an exit code of its own: 1 when the printer argument is missing, 2 when the
  // document does not exist, 3 when the printer is unknown. The last argument is enough to tell
  // the cases apart in a failure message.
  struct Case {
    std::vector<std::string> args;
    int code;
  } failures[] = {
      {{ProgramPath("Sheetrun.exe"), doc}, 1},
      {{ProgramPath("Sheetrun.exe"), dir_.file("missing.doc"), kVirtualPrinter}, 2},
      {{ProgramPath("Sheetrun.exe"), doc, "No Such Printer"}, 3},
  };
  for (const Case& c : failures) {
    ChildProcess p(c.args);
    EXPECT_EQ(p.Wait(), c.code) << c.args.back();
  }
}

TEST_F(Programs, TheHangulWordProcessorPrintsOnTheDefaultPrinter) {
  const std::string doc = dir_.file("letter.hwp");
  // The text is UTF-8, five syllables of three bytes each. The blank before KVX also ends the last
  // hex escape.
  WriteText(doc,
            "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94 KVX\n");  // 안녕하세요
  // This program gets no printer argument, neither on opening nor with /p, so the job can reach
  // the virtual printer only as the default one.
  ASSERT_TRUE(SetDefaultPrinter(kVirtualPrinter));
  {
    ChildProcess open({ProgramPath("Hangulwp.exe"), doc});  // opening prints nothing
    EXPECT_EQ(open.Wait(), 0);
  }
  // The spool folder does not exist yet, which proves that opening without /p printed nothing. The
  // check has to come before the printing below, which fills the folder.
  EXPECT_FALSE(FileExists(SpoolFolderPath()));

  JobEventRecorder converter;
  ShellExecuteInfo info;
  // The mask keeps the process handle in info.process. The test needs it to wait and to read the
  // exit code, and has to close it itself.
  info.mask = kSeeMaskNoCloseProcess;
  info.file = ProgramPath("Hangulwp.exe");
  info.parameters = "/p \"" + doc + "\"";
  info.show = ui::kSwHide;
  ASSERT_TRUE(ShellExecuteEx(info));
  EXPECT_EQ(WaitForProcess(info.process, 30000), kWaitObject0);
  // Starting from 1 keeps a failed query from passing as exit code 0.
  uint32_t code = 1;
  GetExitCodeProcess(info.process, &code);
  CloseProcessHandle(info.process);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(converter.WaitForEnd(), "SNE");
  std::vector<TextRecord> runs = ReadTextRecords(Spool("kvx0000.txt"));
  ASSERT_EQ(runs.size(), 1u);
  // The 15 bytes of UTF-8 arrive as five UTF-16 units, followed by the blank and KVX, all in a
  // single run.
  EXPECT_EQ(runs[0].codes, u"\uC548\uB155\uD558\uC138\uC694 KVX");
  EXPECT_EQ(runs[0].face, "NanumGothic");
}

TEST_F(Programs, TheShellsPrintVerbPrintsATextFile) {
  const std::string doc = dir_.file("notes.txt");
  WriteText(doc, "Printed through the shell\n");
  ASSERT_TRUE(SetDefaultPrinter(kVirtualPrinter));
  JobEventRecorder converter;
  ShellExecuteInfo info;
  info.mask = kSeeMaskNoCloseProcess;
  // Only the document is named here. The shell finds the program through the association for .txt
  // and the print verb that the fixture has set up.
  info.verb = "print";
  info.file = doc;
  info.show = ui::kSwHide;
  ASSERT_TRUE(ShellExecuteEx(info));
  EXPECT_EQ(WaitForProcess(info.process, 30000), kWaitObject0);
  CloseProcessHandle(info.process);
  EXPECT_EQ(converter.WaitForEnd(), "SNE");
  EXPECT_EQ(Codes(ReadTextRecords(Spool("kvx0000.txt"))),
            std::vector<std::u16string>{u"Printed through the shell"});
}

TEST_F(Programs, ThePdfViewerPrintsPagesAsRasterAndText) {
  PdfPage one;
  // At 2.5 pixels a point the rectangle covers columns 125 to 625 of the raster, so the pixel at
  // column 300 tested below lies well inside it.
  one.rects.push_back({50, 700, 200, 50, 230, 20, 20});
  // The text starts at 72 points, which is column 180. The bounds for the first word's ink are set
  // from there.
  one.texts.push_back({72, 760, 24, "Hello World", false});
  PdfPage two;
  two.texts.push_back({72, 600, 12, "Second page", true});
  const std::string doc = dir_.file("paper.pdf");
  WriteFile(doc, MakePdf({one, two}));

  JobEventRecorder converter;
  ShellExecuteInfo info;
  info.mask = kSeeMaskNoCloseProcess;
  info.file = ProgramPath("Pdfview.exe");
  // /t takes the document and then the printer. Both are quoted, so that blanks in either do not
  // split it.
  info.parameters = "/t \"" + doc + "\" \"" + kVirtualPrinter + "\"";
  info.show = ui::kSwHide;
  ASSERT_TRUE(ShellExecuteEx(info));
  // The wait is for the end of the job and not of the process, because the viewer does not exit
  // after printing.
  EXPECT_EQ(converter.WaitForEnd(30000), "SNNE");

  // The viewer stays open, its window hidden as it was started.
  ui::Hwnd window = ui::FindWindowA("AdobeAcrobat", nullptr);
  ASSERT_NE(window, nullptr);
  // Comparing process ids makes sure that the window found by its class belongs to the viewer
  // started here and not to one left open earlier.
  EXPECT_EQ(ui::GetWindowProcessId(window), ProcessIdOf(info.process));
  EXPECT_FALSE(ui::IsWindowVisible(window));
  EXPECT_EQ(DefaultPrinterName(), kOfficePrinter);

  spool::GraRaster page;
  ASSERT_TRUE(spool::ReadGraPageFile(Spool("kvx0000.gra"), page));
  EXPECT_EQ(page.width, 1488u);
  auto px = [&](uint32_t x, uint32_t y) {
    return page.pixels.data() + y * page.bytes_per_row + x * 3;
  };
  // The pixels are in the order red, green, blue. The rectangle's 230, 20, 20 must show as a high
  // first and a low second byte.
  EXPECT_GT(px(300, 290)[0], 200);  // the rectangle, 2.5 pixels a point
  EXPECT_LT(px(300, 290)[1], 60);
  for (uint32_t y = 165; y < 215; ++y)  // where "Hello" was drawn: erased
    for (uint32_t x = 183; x < 315; ++x) ASSERT_EQ(px(x, y)[0], 0xFF) << x << "," << y;

  std::vector<TextRecord> runs = ReadTextRecords(Spool("kvx0000.txt"));
  // Text is recorded word by word, and the blank stays with the word before it.
  ASSERT_EQ(Codes(runs), (std::vector<std::u16string>{u"Hello ", u"World"}));
  EXPECT_EQ(runs[0].face, "Helvetica");
  // Each word's ink, a little right of where the PDF places it.
  EXPECT_GE(runs[0].x1, 180);
  EXPECT_LE(runs[0].x1, 188);
  EXPECT_GE(runs[1].x1, 331);
  EXPECT_LE(runs[1].x1, 341);
  EXPECT_GT(runs[0].y1, 130);
  EXPECT_LT(runs[0].y1, 175);
  std::vector<TextRecord> second = ReadTextRecords(Spool("kvx0001.txt"));
  ASSERT_EQ(Codes(second), (std::vector<std::u16string>{u"Second ", u"page"}));
  EXPECT_EQ(second[0].style, 0x2000);

  // Closing the window is what ends the viewer. The handle kept since the start then shows that it
  // left by itself with code 0.
  ASSERT_TRUE(ui::PostMessage(window, ui::kWmClose, 0, 0));
  EXPECT_EQ(WaitForProcess(info.process, 10000), kWaitObject0);
  uint32_t code = 1;
  GetExitCodeProcess(info.process, &code);
  EXPECT_EQ(code, 0u);
  CloseProcessHandle(info.process);
}

}  // namespace
