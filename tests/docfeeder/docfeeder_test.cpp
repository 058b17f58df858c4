// Docfeeder started as the converter starts it, with the converter's side of
// the job played by the test: the four job events, a process named like the
// converter, the end-of-document signal, and the conversion of the spool
// folder into a document.
#include "docfeeder/docfeeder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "kvx.h"
#include "platform/base/diag.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/kernel/objects.h"
#include "platform/kernel/process.h"
#include "platform/kernel/snapshot.h"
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

constexpr char kConverter[] = "VORNA Dexmo.exe";

std::string Spool(const std::string& name) {
  return SpoolFolderPath() + "/" + name;
}

std::string DebugLog() {
  std::vector<uint8_t> b;
  ReadWholeFile(DebugLogPath(), b);
  return std::string(b.begin(), b.end());
}

bool Running(const ChildProcess& p) {
  int status = 0;
  return ::waitpid(p.pid(), &status, WNOHANG) == 0;
}

// Sets the event the converter's worker sets at the end of a PDF job.
void SignalPdfEnd() {
  Handle h = OpenEvent(kEventModifyState, spool::kPdfEndDocEvent);
  ASSERT_NE(h, 0);
  SetEvent(h);
  CloseHandle(h);
}

std::vector<uint8_t> TwoPagePdf() {
  PdfPage one;
  one.rects.push_back({60, 500, 300, 120, 20, 90, 200});
  one.texts.push_back({72, 760, 28, "Hello Feeder", false});
  PdfPage two;
  two.texts.push_back({72, 700, 20, "Closing words", true});
  return MakePdf({one, two});
}

class Docfeeder : public testing::Test {
 protected:
  void SetUp() override {
    InstallPrinters();
    AssociatePrograms();
    // Quotes in the name reach the viewer whole.
    pdf_ = dir_.file("paper \"draft\".pdf");
    WriteFile(pdf_, TwoPagePdf());
  }
  void TearDown() override { EndStrayViewers(); }

  std::vector<std::string> Args() const {
    return {ProgramPath("Docfeeder.exe"), pdf_, kVirtualPrinter};
  }
  ScratchDir dir_;
  std::string pdf_;
};

TEST_F(Docfeeder, APdfTravelsTheWholeRoadIntoADocument) {
  ASSERT_NE(AddListedProcess(kConverter), 0u);
  // A signal left from an earlier job must not end this one.
  Handle stale = CreateEvent(false, false, spool::kPdfEndDocEvent);
  SetEvent(stale);

  JobEventRecorder converter;
  ChildProcess feeder(Args());
  ASSERT_TRUE(feeder.started());
  EXPECT_EQ(converter.WaitForEnd(60000), "SNNE");
  // While the job is collected the virtual printer is the default one and
  // Docfeeder waits for the converter's signal.
  EXPECT_EQ(DefaultPrinterName(), kVirtualPrinter);
  Sleep(300);
  EXPECT_TRUE(Running(feeder));

  // The spool folder as the converter finds it after the end of the job:
  // the viewer named the job after the file.
  const std::vector<uint8_t> name = ReadFile(Spool("name.txt"));
  EXPECT_EQ(std::string(name.begin(), name.end()), "paper \"draft\".pdf");
  std::vector<TextRecord> first = ReadTextRecords(Spool("kvx0000.txt"));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].codes, u"Hello ");
  EXPECT_EQ(first[1].codes, u"Feeder");
  std::vector<TextRecord> second = ReadTextRecords(Spool("kvx0001.txt"));
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].style, 0x2000);
  for (const char* band : {"kvx0000.gra", "kvx0000.001", "kvx0000.002", "kvx0001.gra"}) {
    std::vector<uint8_t> file;
    ASSERT_TRUE(ReadWholeFile(Spool(band), file)) << band;
    spool::GraRaster r;
    ASSERT_TRUE(spool::DecodeGraPageFile(file, r)) << band;
    EXPECT_EQ(r.width, 1488u) << band;
  }
  EXPECT_FALSE(FileExists(Spool("kvx0002.gra")));
  EXPECT_FALSE(ReadGridCells(Spool("kvx0000.grd")).empty());

  SignalPdfEnd();
  EXPECT_EQ(feeder.Wait(), 0);
  CloseHandle(stale);
  EXPECT_EQ(DefaultPrinterName(), kOfficePrinter);
  EXPECT_EQ(ui::FindWindowA("AdobeAcrobat", nullptr), nullptr);  // the viewer is ended
  const std::string log = DebugLog();
  for (const char* line :
       {"ShellExcute!!!!", "PDF EVENT CREATE!!!!", "/p /t \"", "viewer: minimised"})
    EXPECT_NE(log.find(line), std::string::npos) << line;

  // The converter's calls: every page, then the document.
  std::string folder;
  ASSERT_TRUE(Utf8ToAnsi(SpoolFolderPath(), folder));
  for (int c = 0; c < 2; ++c)
    EXPECT_EQ(Convert_KVX_File(folder.c_str(), c, 2, 1, 1, c == 0 ? 1 : 0, 0, 1), 1) << c;
  const std::string out = dir_.file("paper.kvx");
  std::vector<char> object_line(500, 0), watermark(260, 0), files(25500, 0);
  std::vector<uint32_t> owner(32, 0);
  ASSERT_EQ(Write_KVX(out.c_str(), 1, 1, object_line.data(), watermark.data(), 0xFFFFFFFF, -1, 1, 0,
                      0, files.data(), 0, owner.data(), nullptr, nullptr, nullptr),
            1);

  EXPECT_EQ(Get_KVX_PageNum(0, out.c_str(), 0), 2u);
  ASSERT_EQ(Open_KVX(0, out.c_str(), 0), 2);
  std::string text(5000, '\0');
  EXPECT_EQ(Get_Range_Text(0, 0, 0, 0, 30000, 30000, text.data()), 1);
  EXPECT_NE(std::string(text.c_str()).find("Hello"), std::string::npos) << text.c_str();
  EXPECT_EQ(Get_Range_Text(0, 1, 0, 0, 30000, 30000, text.data()), 1);
  EXPECT_NE(std::string(text.c_str()).find("Closing"), std::string::npos) << text.c_str();
  Close_KVX(0);
}

TEST_F(Docfeeder, WithoutTheConverterTheViewerIsEndedAtOnce) {
  // The virtual printer is the default already: nothing is switched or
  // restored; no converter runs, so Docfeeder ends at its first look.
  ASSERT_TRUE(SetDefaultPrinter(kVirtualPrinter));
  ASSERT_NE(AddListedProcess("vorna dexmo.exe"), 0u);  // another name
  ChildProcess feeder(Args());
  EXPECT_EQ(feeder.Wait(), 0);
  EXPECT_EQ(DefaultPrinterName(), kVirtualPrinter);
  EXPECT_NE(DebugLog().find("OutWriterProcessing !!"), std::string::npos);
  EXPECT_EQ(ui::FindWindowA("AdobeAcrobat", nullptr), nullptr);
}

TEST_F(Docfeeder, EveryWayOutLeavesTheDefaultPrinterAsItWas) {
  // A wrong command line changes nothing.
  {
    ChildProcess feeder({ProgramPath("Docfeeder.exe"), pdf_});
    EXPECT_EQ(feeder.Wait(), 0);
  }
  EXPECT_NE(DebugLog().find("argument's count is incorrect!"), std::string::npos);
  EXPECT_EQ(DefaultPrinterName(), kOfficePrinter);

  ASSERT_NE(AddListedProcess(kConverter), 0u);
  Handle blocker = kNoHandle;
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string pdf;
    int exit_code;
    const char* logged;
  };
  const Case cases[] = {
      {"no viewer for PDF files", [] { ASSERT_TRUE(RemoveFileAssociations(".pdf")); }, pdf_, 255,
       "MessageBox [Docfeeder] Cannot find adobe reader!"},
      {"the PDF is missing", [] {}, dir_.file("gone.pdf"), 255,
       "MessageBox [Docfeeder] Cannot find adobe reader!"},
      {"the viewer cannot be started",
       [&] {
         ASSERT_TRUE(SetFileAssociation({".pdf", "open", dir_.file("NoViewer.exe"), "\"%1\""}));
       },
       pdf_, 0, "ShellExcute!!!!"},
      {"the event cannot be created",
       [&] { blocker = CreateFileMapping(64, std::string_view(spool::kPdfEndDocEvent)); }, pdf_,
       255, "ShellExcute!!!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AssociatePrograms();
    WriteFile(DebugLogPath(), {});
    c.prepare();
    ChildProcess feeder({ProgramPath("Docfeeder.exe"), c.pdf, kVirtualPrinter});
    EXPECT_EQ(feeder.Wait(), c.exit_code);
    EXPECT_NE(DebugLog().find(c.logged), std::string::npos) << DebugLog();
    EXPECT_EQ(DefaultPrinterName(), kOfficePrinter);
    EXPECT_EQ(ui::FindWindowA("AdobeAcrobat", nullptr), nullptr);
  }
  CloseHandle(blocker);
}

// The converter ends abnormally while Docfeeder waits for its signal: the
// process list no longer holds it, so Docfeeder ends the viewer and puts
// the default printer back.
TEST_F(Docfeeder, AConverterThatDiesEndsTheWait) {
  const pid_t dying = ::fork();
  ASSERT_GE(dying, 0);
  if (dying == 0) {
    ::pause();
    ::_exit(0);
  }
  ProcessIdentity converter_process;
  ASSERT_TRUE(ProcessIdentityOf(dying, converter_process));
  ASSERT_NE(AddListedProcess(kConverter, converter_process), 0u);
  EXPECT_EQ(docfeeder::IsMainProgramRunning(), 1);

  JobEventRecorder converter;
  ChildProcess feeder(Args());
  ASSERT_TRUE(feeder.started());
  EXPECT_EQ(converter.WaitForEnd(60000), "SNNE");
  Sleep(300);
  EXPECT_TRUE(Running(feeder));
  EXPECT_EQ(DefaultPrinterName(), kVirtualPrinter);

  ::kill(dying, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(dying, &status, 0), dying);
  EXPECT_EQ(docfeeder::IsMainProgramRunning(), 0);
  EXPECT_EQ(feeder.Wait(), 0);
  EXPECT_NE(DebugLog().find("OutWriterProcessing !!"), std::string::npos);
  EXPECT_EQ(DefaultPrinterName(), kOfficePrinter);
  EXPECT_EQ(ui::FindWindowA("AdobeAcrobat", nullptr), nullptr);
}

TEST_F(Docfeeder, TheConverterIsFoundByItsExactName) {
  EXPECT_EQ(docfeeder::IsMainProgramRunning(), 0);
  const uint32_t other = AddListedProcess("VORNA DEXMO.EXE");
  EXPECT_EQ(docfeeder::IsMainProgramRunning(), 0);
  const uint32_t converter = AddListedProcess(kConverter);
  EXPECT_EQ(docfeeder::IsMainProgramRunning(), 1);
  RemoveListedProcess(converter);
  RemoveListedProcess(other);
  EXPECT_EQ(docfeeder::IsMainProgramRunning(), 0);
  EXPECT_EQ(docfeeder::FindReaderWindow(), 0);
}

}  // namespace
