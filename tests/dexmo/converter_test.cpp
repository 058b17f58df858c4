// Dexmo's start-up and its conversion road, driven as a person would through
// the headless driver: a text document printed by the print handler on the
// virtual printer, collected by the worker and written as a document; the
// failures and their messages; cancelling; the settings and folders of the
// start.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "dexmo/dexmo_app.h"
#include "dexmo/dexmo_dlg.h"
#include "dexmo/print_events.h"
#include "dexmo/res/resource_ids.h"
#include "kvx.h"
#include "outside/user/dexmo_session.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/config/folders.h"
#include "platform/config/profile.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/objects.h"
#include "platform/shell/shell.h"
#include "platform/spooler/spooler.h"
#include "platform/ui/framework.h"
#include "platform/ui/resources.h"
#include "spool/spool_files.h"
#include "tests/support/driver_harness.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/picture_files.h"
#include "tests/support/printing_setup.h"
#include "tests/support/scratch.h"

using namespace platform;
using namespace platform::ui;
using namespace testsupport;
using dexmouser::DexmoSession;

namespace {

std::u16string MyDocuments() {
  std::u16string path;
  GetMyDocumentsFolder(path);
  return path;
}

// The jobs of the virtual printer, in queue order.
std::vector<JobInfo> VirtualPrinterJobs() {
  PrinterHandle h = 0;
  std::vector<JobInfo> jobs;
  if (OpenPrinter(kVirtualPrinter, &h, nullptr)) {
    EnumJobs(h, 0, 255, 2, jobs);
    ClosePrinter(h);
  }
  return jobs;
}

// Waits (bounded, in real time) until the condition holds.
bool Eventually(const std::function<bool()>& holds) {
  for (int i = 0; i < 1000; ++i) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return holds();
}

// A document printed on the virtual printer by this process as an
// application prints one: a line of text a page.
class TestPrint {
 public:
  explicit TestPrint(std::string name)
      : name_(std::move(name)), dc_(CreatePrinterDC(kVirtualPrinter)) {
    LogFont lf;
    lf.height = -40;
    std::strcpy(lf.face_name, "Arial");
    font_ = CreateFontIndirect(lf);
  }
  ~TestPrint() {
    if (dc_) DeleteDC(dc_);
    DeleteObject(font_);
  }
  // Waits for the job's turn in the queue.
  bool Start() { return dc_ && StartDoc(dc_, DocInfo{name_}) > 0; }
  bool Page(const std::u16string& line) {
    if (StartPage(dc_) <= 0) return false;
    SelectObject(dc_, font_);
    SetBkMode(dc_, kTransparent);
    return TextOutW(dc_, 100, 100, line.c_str(), static_cast<int>(line.size())) &&
           EndPage(dc_) > 0;
  }
  bool End() { return EndDoc(dc_) > 0; }

 private:
  std::string name_;
  Hdc dc_ = nullptr;
  HFont font_ = nullptr;
};

// Two jobs on the virtual printer as a spooler holds them: the first
// printing with a page of text, the second queued behind it and started,
// with its own page when a line is given, on a thread of its own once its
// turn comes.
class TwoQueuedJobs {
 public:
  explicit TwoQueuedJobs(std::optional<std::u16string> second_line)
      : second_line_(std::move(second_line)) {}
  ~TwoQueuedJobs() {
    if (behind_.joinable()) behind_.join();
  }
  // True once both are in the queue.
  bool Queue() {
    if (!first.Start() || !first.Page(u"First sheet")) return false;
    behind_ = std::thread([this] {
      second_ok_ = second.Start() && (!second_line_ || second.Page(*second_line_));
    });
    return Eventually([] { return VirtualPrinterJobs().size() == 2; });
  }
  // Ends the first job; the second starts then and prints its page.
  bool EndFirst() { return first.End() && JoinSecond(); }
  // Waits for the second job's thread: whether it started (and printed).
  bool JoinSecond() {
    behind_.join();
    return second_ok_;
  }
  TestPrint first{"Sheet 1"}, second{"Sheet 2"};

 private:
  std::optional<std::u16string> second_line_;
  std::thread behind_;
  std::atomic<bool> second_ok_{false};
};

// The text of a document's page.
std::string PageText(const std::string& ansi_path, int page) {
  std::string text(5000, '\0');
  if (Open_KVX(0, ansi_path.c_str(), 0) <= 0) return "(not a document)";
  Get_Range_Text(0, page, 0, 0, 30000, 30000, text.data());
  Close_KVX(0);
  return text.c_str();
}

class Converter : public testing::Test {
 protected:
  void SetUp() override {
    InstallPrinters();
    AssociatePrograms();
    ASSERT_TRUE(machine::SetInstallPath(machine::ProgramsFolder()));
  }
  void TearDown() override {
    ClearResources();
    for (const char* v : {"KVX_SCREEN_DPI", "KVX_LANGID", "KVX_OS_VERSION", "KVX_CODEPAGE"})
      unsetenv(v);
  }
  std::u16string ProgramFolder() const { return ToWide(programs_.path()); }
  // Converts the source into the documents folder through the dialog, with
  // no message shown; `output` is the document's ANSI path.
  void ConvertInto(DexmoSession& s, const std::string& source, std::string& output) {
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.ChooseSource(ToWide(source)));
    ASSERT_TRUE(s.ChooseSaveFolder(ToWide(docs_.path())));
    ASSERT_TRUE(s.Convert());
    ASSERT_TRUE(s.WaitForEnd());
    EXPECT_EQ(s.OpenMessage(), nullptr) << s.LastMessage();
    ASSERT_TRUE(Utf8ToAnsi(WidePathToOs(s.dialog()->output_path()), output));
  }
  std::u16string ConfigPath() const { return ToWide(programs_.file("config.ini")); }
  // Starts a conversion of a text whose print program prints nothing: its
  // jobs come from this process.
  void StartQuietConversion(DexmoSession& s, const std::string& name) {
    ASSERT_TRUE(SetFileAssociation({".txt", "print", ProgramPath("Hangulwp.exe"), "\"%1\""}));
    const std::string source = docs_.file(name + ".txt");
    WriteText(source, "printed elsewhere\n");
    if (!s.main()) {
      ASSERT_TRUE(s.Start());
    }
    ASSERT_TRUE(s.ChooseSource(ToWide(source)));
    ASSERT_TRUE(s.ChooseSaveFolder(ToWide(docs_.path())));
    ASSERT_TRUE(s.Convert());
  }
  std::string OutputOf(const std::string& name) {
    std::string ansi;
    Utf8ToAnsi(docs_.file(name + ".kvx"), ansi);
    return ansi;
  }
  // The folders and files left beside the spool folder and the output.
  size_t Leftovers() {
    size_t n = 0;
    const std::filesystem::path vorna = std::filesystem::path(SpoolFolderPath()).parent_path();
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(vorna)) ++n;
    for (auto& e : std::filesystem::directory_iterator(docs_.path()))
      n += e.path().extension() != ".txt" && e.path().extension() != ".kvx";
    return n;
  }

  ScratchDir programs_{"dexmo-programs"};
  ScratchDir docs_{"dexmo-docs"};
};

TEST_F(Converter, ATextDocumentIsPrintedCollectedAndWritten) {
  std::string text;
  for (int i = 1; i <= 80; ++i) text += "Report line " + std::to_string(i) + "\n";
  const std::string source = docs_.file("report.txt");
  WriteText(source, text);

  DexmoSession s(ProgramFolder());
  ASSERT_TRUE(s.Start());
  ASSERT_TRUE(s.ChooseSource(ToWide(source)));
  ASSERT_TRUE(s.ChooseSaveFolder(ToWide(docs_.path())));
  dexmo::CDexmoDlg* dlg = s.dialog();
  EXPECT_EQ(dlg->file_name(), u"report");
  s.TypeName(u"converted");
  EXPECT_EQ(dlg->file_name(), u"converted");
  EXPECT_EQ(GetPrivateProfileInt(u"DEXMO", u"QUALITY", -5, ConfigPath()), -5);
  ASSERT_TRUE(s.driver().SelectComboItem(GetDlgItem(s.main(), dexmo::kIdcQualityList), 2));
  EXPECT_EQ(dlg->quality(), 2);
  EXPECT_EQ(GetPrivateProfileInt(u"DEXMO", u"QUALITY", -5, ConfigPath()), 2);
  std::u16string folder = GetPrivateProfileString(u"DEXMO", u"SRCDEFAULT", u"", ConfigPath());
  EXPECT_EQ(folder, ToWide(docs_.path() + "/"));

  ASSERT_TRUE(s.Convert());
  // The progress dialog is up and the main dialog waits disabled.
  ASSERT_NE(dlg->progress(), nullptr);
  EXPECT_FALSE(IsWindowEnabled(s.main()));
  ASSERT_TRUE(s.WaitForEnd());
  EXPECT_EQ(s.OpenMessage(), nullptr) << s.LastMessage();

  const std::string out = docs_.file("converted.kvx");
  EXPECT_EQ(WidePathToOs(dlg->output_path()), out);
  std::string ansi;
  ASSERT_TRUE(Utf8ToAnsi(out, ansi));
  EXPECT_EQ(Get_KVX_PageNum(0, ansi.c_str(), 0), 2u);
  ASSERT_EQ(Open_KVX(0, ansi.c_str(), 0), 2);
  std::string page(5000, '\0');
  EXPECT_EQ(Get_Range_Text(0, 1, 0, 0, 30000, 30000, page.data()), 1);
  EXPECT_NE(std::string(page.c_str()).find("Report line 80"), std::string::npos) << page.c_str();
  Close_KVX(0);

  // Back to idle: the printer restored, the spool folder gone, the fields
  // emptied, no temporary file left beside the output.
  EXPECT_EQ(DefaultPrinterName(), kOfficePrinter);
  EXPECT_EQ(dlg->printer_switched(), 0);
  EXPECT_FALSE(dexmo::FolderExists(dlg->spool_folder()));
  EXPECT_EQ(dlg->progress(), nullptr);
  EXPECT_TRUE(dlg->source_path().empty());
  EXPECT_TRUE(dlg->file_name().empty());
  EXPECT_TRUE(GetWindowText(GetDlgItem(s.main(), dexmo::kIdcSourceEdit)).empty());
  size_t files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(docs_.path())) ++files;
  EXPECT_EQ(files, 2u);  // the source and the document
  EXPECT_TRUE(s.Exit());
}

// Each file type reaches the virtual printer through its own program:
// Sheetrun for office documents, Docfeeder and the viewer for PDF files,
// the associated word processor for .hwp files.
TEST_F(Converter, EveryPrintRouteEndsInADocument) {
  PdfPage first, second;
  first.texts = {{72, 760, 14, "First PDF page"}};
  second.texts = {{72, 760, 14, "Second PDF page"}};
  const std::string pdf = docs_.file("slides \"final\".pdf");  // a quote in the name
  WriteFile(pdf, MakePdf({first, second}));
  const std::string sheet = docs_.file("figures.xls");
  WriteText(sheet, "Quarter one\nQuarter two\n");
  const std::string hwp = docs_.file("memo.hwp");
  WriteText(hwp, "Hangul memo line\n");
  // Dexmo finds Sheetrun beside itself.
  std::filesystem::create_symlink(ProgramPath("Sheetrun.exe"), programs_.file("Sheetrun.exe"));
  struct Case {
    std::string source;
    uint32_t pages;
    std::string text;
  };
  for (const Case& c : {Case{sheet, 1, "Quarter two"}, Case{pdf, 2, "First PDF page"},
                        Case{hwp, 1, "Hangul memo line"}}) {
    SCOPED_TRACE(c.source);
    DexmoSession s(ProgramFolder());
    std::string ansi;
    ASSERT_NO_FATAL_FAILURE(ConvertInto(s, c.source, ansi));
    EXPECT_EQ(Get_KVX_PageNum(0, ansi.c_str(), 0), c.pages);
    ASSERT_EQ(Open_KVX(0, ansi.c_str(), 0), static_cast<int>(c.pages));
    std::string page(5000, '\0');
    EXPECT_EQ(Get_Range_Text(0, 0, 0, 0, 30000, 30000, page.data()), 1);
    EXPECT_NE(std::string(page.c_str()).find(c.text), std::string::npos) << page.c_str();
    Close_KVX(0);
    // Docfeeder puts the default printer back itself once the viewer has
    // ended, after Dexmo is done.
    for (int i = 0; i < 400 && DefaultPrinterName() != kOfficePrinter; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(DefaultPrinterName(), kOfficePrinter);
    EXPECT_TRUE(s.Exit());
  }
  EndStrayViewers();
}

TEST_F(Converter, APictureGoesStraightToTheSpoolFolderAndIntoADocument) {
  const std::string jpg = docs_.file("photo.jpg");
  WriteFile(jpg, MakeJpeg(GradientPicture(64, 48), false));
  const std::string tif = docs_.file("scan.tif");
  WriteTiff(tif, {{GradientPicture(40, 30), TiffKind::kColour},
                  {PatternPicture(40, 30), TiffKind::kBilevel}});
  const std::string before = DefaultPrinterName();
  struct Case {
    std::string source;
    uint32_t pages;
  };
  for (const Case& c : {Case{jpg, 1}, Case{tif, 2}}) {
    SCOPED_TRACE(c.source);
    DexmoSession s(ProgramFolder());
    std::string ansi;
    ASSERT_NO_FATAL_FAILURE(ConvertInto(s, c.source, ansi));
    dexmo::CDexmoDlg* dlg = s.dialog();
    EXPECT_EQ(Get_KVX_PageNum(0, ansi.c_str(), 0), c.pages);
    // No printer was involved; the road cleaned up after itself.
    EXPECT_EQ(DefaultPrinterName(), before);
    EXPECT_FALSE(dexmo::FolderExists(dlg->spool_folder()));
    EXPECT_EQ(dlg->progress(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(s.main()));
    EXPECT_TRUE(dlg->source_path().empty());
    EXPECT_TRUE(s.Exit());
  }
}

// The spool folder lies where low-rights programs write: a link planted at
// its place or inside it is removed as a link, and the files it points at
// survive the conversion.
TEST_F(Converter, LinksInTheSpoolFolderNeverLeadTheDeletesElsewhere) {
  const std::string jpg = docs_.file("photo.jpg");
  WriteFile(jpg, MakeJpeg(GradientPicture(32, 24), false));
  ScratchDir user("dexmo-user-files");
  std::filesystem::create_directories(user.file("letters"));
  for (const char* f : {"kvx0000.gra", "name.txt", "letters/to-anna.doc"})
    WriteText(user.file(f), "the user's own file");
  const std::string spool = SpoolFolderPath();
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"the spool folder is a link",
       [&] { std::filesystem::create_directory_symlink(user.path(), spool); }},
      {"the spool folder holds links",
       [&] {
         std::filesystem::create_directories(spool);
         std::filesystem::create_directory_symlink(user.path(), spool + "/kvx_old");
         std::filesystem::create_symlink(user.file("name.txt"), spool + "/name.txt");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(std::filesystem::path(spool).parent_path());
    std::filesystem::remove_all(spool);
    c.plant();
    DexmoSession s(ProgramFolder());
    std::string ansi;
    ASSERT_NO_FATAL_FAILURE(ConvertInto(s, jpg, ansi));
    EXPECT_EQ(Get_KVX_PageNum(0, ansi.c_str(), 0), 1u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(spool)));
    for (const char* f : {"kvx0000.gra", "name.txt", "letters/to-anna.doc"})
      EXPECT_TRUE(FileExists(user.file(f))) << f;
    EXPECT_TRUE(s.Exit());
  }
}

// A job queued behind the first, as a spooler runs its queue, reaches the
// conversion and is appended to the first job's document.
TEST_F(Converter, AJobQueuedBehindTheFirstIsAppendedToItsDocument) {
  DexmoSession s(ProgramFolder());
  ASSERT_NO_FATAL_FAILURE(StartQuietConversion(s, "sheets"));
  TwoQueuedJobs jobs(u"Second sheet");
  ASSERT_TRUE(jobs.Queue());
  // The second job starts as soon as the first has ended.
  ASSERT_TRUE(jobs.EndFirst());
  ASSERT_TRUE(jobs.second.End());
  ASSERT_TRUE(s.WaitForEnd());
  EXPECT_EQ(s.OpenMessage(), nullptr) << s.LastMessage();

  const std::string out = OutputOf("sheets");
  EXPECT_EQ(Get_KVX_PageNum(0, out.c_str(), 0), 2u);
  EXPECT_NE(PageText(out, 0).find("First sheet"), std::string::npos) << PageText(out, 0);
  EXPECT_NE(PageText(out, 1).find("Second sheet"), std::string::npos) << PageText(out, 1);
  EXPECT_EQ(s.dialog()->merge_flag(), 0);
  EXPECT_EQ(s.dialog()->progress(), nullptr);
  EXPECT_EQ(DefaultPrinterName(), kOfficePrinter);
  EXPECT_EQ(Leftovers(), 0u);
  EXPECT_TRUE(s.Exit());
}

// A job counted in the queue at the end of the first that never prints: the
// wait for it ends the conversion without a failure, and the next
// conversion writes a document of its own.
TEST_F(Converter, AQueuedJobThatNeverComesEndsTheConversionWell) {
  DexmoSession s(ProgramFolder());
  ASSERT_NO_FATAL_FAILURE(StartQuietConversion(s, "sheets"));
  TwoQueuedJobs jobs(std::nullopt);
  ASSERT_TRUE(jobs.Queue());
  PrinterHandle admin = 0;
  PrinterDefaults all;
  all.access = kPrinterAllAccess;
  ASSERT_TRUE(OpenPrinter(kVirtualPrinter, &admin, &all));
  const uint32_t held_id = VirtualPrinterJobs()[1].id;
  ASSERT_TRUE(SetJob(admin, held_id, kJobControlPause));
  ASSERT_TRUE(jobs.first.End());

  // The first document is written and the conversion waits for the next.
  ASSERT_TRUE(Eventually([&] { return s.dialog()->merge_flag() == 1; }));
  const std::string out = OutputOf("sheets");
  EXPECT_EQ(Get_KVX_PageNum(0, out.c_str(), 0), 1u);
  ASSERT_NE(s.dialog()->progress(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(s.dialog()->progress()->cancel_button.hwnd()));
  EXPECT_FALSE(IsWindowEnabled(s.main()));
  s.driver().Advance(60000);
  ASSERT_TRUE(s.WaitForEnd());
  EXPECT_EQ(s.OpenMessage(), nullptr) << s.LastMessage();
  EXPECT_EQ(s.dialog()->merge_flag(), 0);
  EXPECT_EQ(s.dialog()->progress(), nullptr);
  EXPECT_EQ(DefaultPrinterName(), kOfficePrinter);

  // Deleted, the held job never starts.
  ASSERT_TRUE(SetJob(admin, held_id, kJobControlDelete));
  ClosePrinter(admin);
  EXPECT_FALSE(jobs.JoinSecond());

  ASSERT_NO_FATAL_FAILURE(StartQuietConversion(s, "notes"));
  TestPrint next("Notes");
  ASSERT_TRUE(next.Start() && next.Page(u"Unrelated notes") && next.End());
  ASSERT_TRUE(s.WaitForEnd());
  EXPECT_EQ(s.OpenMessage(), nullptr) << s.LastMessage();
  EXPECT_EQ(Get_KVX_PageNum(0, OutputOf("notes").c_str(), 0), 1u);
  EXPECT_EQ(Get_KVX_PageNum(0, out.c_str(), 0), 1u);
  EXPECT_EQ(Leftovers(), 0u);
  EXPECT_TRUE(s.Exit());
}

// An appended job that cannot be merged (the output no longer loads, or its
// owner differs) leaves the output as it was and is kept beside it.
TEST_F(Converter, AJobThatCannotBeMergedIsKeptBesideTheOutput) {
  // A one-page document with an owner of its own.
  ScratchDir owned_spool("dexmo-owned");
  const std::vector<uint8_t> white(40 * 4 * 3, 0xFF);
  ASSERT_TRUE(spool::WriteGraPageFile(owned_spool.file("kvx0000.gra"), white.data(), 40, 4, 120));
  ASSERT_TRUE(spool::WriteNameFile(owned_spool.path(), "owned"));
  const std::string owned = owned_spool.file("owned.kvx"), plain = owned_spool.file("plain.kvx");
  for (uint32_t word : {0x4F574Eu, 0u}) {
    const std::vector<char> line(500, 0), mark(260, 0), files(25500, 0);
    std::array<uint32_t, 32> owner{};
    owner[0] = word;
    ASSERT_EQ(Convert_KVX_File(owned_spool.path().c_str(), 0, 1, 1, 1, 1, 0, 1), 1);
    ASSERT_EQ(Write_KVX((word ? owned : plain).c_str(), 1, 1, line.data(), mark.data(), 0xFFFFFFFF,
                        -1, 1, 0, 0, files.data(), 0, owner.data(), nullptr, nullptr, nullptr),
              1);
  }
  // Dexmo's documents carry no owner: this one does not merge with them.
  const std::string probe = owned_spool.file("probe.kvx");
  WriteFile(probe, ReadFile(owned));
  ASSERT_EQ(Merge_KVX(probe.c_str(), plain.c_str()), -1);
  const std::vector<uint8_t> not_a_document = {'n', 'o', 't', ' ', 'k', 'v', 'x'};
  for (const auto& replacement : {not_a_document, ReadFile(owned)}) {
    SCOPED_TRACE(replacement.size());
    std::filesystem::remove(docs_.file("sheets.kvx"));
    std::filesystem::remove(docs_.file("sheets-2.kvx"));
    DexmoSession s(ProgramFolder());
    ASSERT_NO_FATAL_FAILURE(StartQuietConversion(s, "sheets"));
    TwoQueuedJobs jobs(u"Second sheet");
    ASSERT_TRUE(jobs.Queue());
    ASSERT_TRUE(jobs.EndFirst());
    ASSERT_TRUE(Eventually([&] { return s.dialog()->merge_flag() == 1; }));
    WriteFile(docs_.file("sheets.kvx"), replacement);
    ASSERT_TRUE(jobs.second.End());

    ASSERT_TRUE(s.WaitForEnd());
    ASSERT_NE(s.OpenMessage(), nullptr);
    const std::u16string output = s.dialog()->output_path();
    const std::u16string kept = output.substr(0, output.size() - 4) + u"-2.kvx";
    EXPECT_EQ(s.LastMessage(),
              "Failed to append the further print job to the KVX document!\n\nIt is kept as " +
                  ToUtf8(kept));
    ASSERT_TRUE(s.AnswerMessage());
    ASSERT_TRUE(s.WaitForEnd());
    EXPECT_EQ(ReadFile(docs_.file("sheets.kvx")), replacement);
    const std::string kept_ansi = OutputOf("sheets-2");
    EXPECT_EQ(Get_KVX_PageNum(0, kept_ansi.c_str(), 0), 1u);
    EXPECT_NE(PageText(kept_ansi, 0).find("Second sheet"), std::string::npos);
    EXPECT_EQ(s.dialog()->merge_flag(), 0);
    EXPECT_TRUE(IsWindowEnabled(s.main()));
    EXPECT_TRUE(s.Exit());
  }
}

TEST_F(Converter, FailuresShowTheirMessageAndLeaveNothingSwitched) {
  const std::string text_doc = docs_.file("notes.txt");
  WriteText(text_doc, "Some notes\n");
  const std::string unreadable = docs_.file("missing.txt");
  // A name the system code page cannot hold, and a picture whose path is
  // longer than the 259 bytes kvx and the imaging library take.
  const std::string foreign = docs_.file("\xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C.txt");
  WriteText(foreign, "A report\n");
  // (In code page 949 each of its Hangul letters takes two bytes.)
  std::string deep = docs_.path();
  for (int i = 0; i < 5; ++i) {
    deep += "/";
    for (int k = 0; k < 24; ++k) deep += "\xEC\x82\xAC";
  }
  std::filesystem::create_directories(deep);
  const std::string long_picture = deep + "/photo.jpg";
  WriteFile(long_picture, MakeJpeg(GradientPicture(8, 8), false));
  const std::string unusable = "This path cannot be used!(";
  Handle blocker = kNoHandle;
  struct Case {
    const char* what;
    std::string source;
    std::function<void()> prepare;
    uint32_t advance;  // framework time that passes while waiting
    std::string message;
  };
  const Case cases[] = {
      {"empty source", "", [] {}, 0, "Please select target file for conversion!"},
      {"unreadable source", unreadable, [] {}, 0, "Cannot find file!(" + unreadable + ")"},
      {"source outside the code page", foreign, [] {}, 0, unusable + foreign + ")"},
      {"picture path too long", long_picture, [] { setenv("KVX_CODEPAGE", "949", 1); }, 0,
       unusable + long_picture + ")"},
      {"no associated program", text_doc, [] { ASSERT_TRUE(RemoveFileAssociations(".txt")); }, 0,
       "Can't find executable program!"},
      // The print verb starts a program that prints nothing: no event for
      // 60 seconds.
      {"time-out", text_doc,
       [] {
         ASSERT_TRUE(SetFileAssociation({".txt", "print", ProgramPath("Hangulwp.exe"), "\"%1\""}));
       },
       60000, "Can't find executable program for printing current file or can't print it!"},
      // The worker cannot make its events (a mapping holds the name): the
      // conversion ends at once, not after the 60-second wait.
      {"no worker", text_doc,
       [&] { blocker = CreateFileMapping(64, std::string_view(spool::kStartDocEvent)); }, 0,
       "Can't find executable program for printing current file or can't print it!"},
      // The virtual printer cannot be made the default printer (last: it
      // stays removed).
      {"virtual printer missing", text_doc,
       [] {
         PrinterHandle h = 0;
         PrinterDefaults all;
         all.access = kPrinterAllAccess;
         ASSERT_TRUE(OpenPrinter(kVirtualPrinter, &h, &all));
         ASSERT_TRUE(DeletePrinter(h));
         ClosePrinter(h);
       },
       0, "Can't find executable program for printing current file or can't print it!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsetenv("KVX_CODEPAGE");
    if (blocker) CloseHandle(blocker);
    blocker = kNoHandle;
    AssociatePrograms();
    c.prepare();
    DexmoSession s(ProgramFolder());
    ASSERT_TRUE(s.Start());
    if (!c.source.empty()) {
      ASSERT_TRUE(s.ChooseSource(ToWide(c.source)));
      ASSERT_TRUE(s.ChooseSaveFolder(ToWide(docs_.path())));
    }
    ASSERT_TRUE(s.Convert());
    if (c.advance) {
      s.driver().Settle();
      EXPECT_EQ(s.OpenMessage(), nullptr);
      EXPECT_EQ(DefaultPrinterName(), kVirtualPrinter);
      s.driver().Advance(c.advance);
    }
    ASSERT_TRUE(s.WaitForEnd());
    ASSERT_NE(s.OpenMessage(), nullptr);
    EXPECT_EQ(s.LastMessage(), c.message);
    EXPECT_EQ(DefaultPrinterName(), kOfficePrinter);
    ASSERT_TRUE(s.AnswerMessage());
    s.driver().Settle();
    EXPECT_EQ(s.dialog()->progress(), nullptr);
    EXPECT_FALSE(dexmo::FolderExists(s.dialog()->spool_folder()));
    EXPECT_TRUE(IsWindowEnabled(s.main()));
    EXPECT_TRUE(s.dialog()->source_path().empty());
    EXPECT_TRUE(s.Exit());
  }

  // A save folder the system code page cannot hold is refused before
  // anything is printed; source and name stay for another try.
  AssociatePrograms();
  const std::string folder = docs_.file("\xEB\xB3\xB4\xEA\xB4\x80");
  std::filesystem::create_directory(folder);
  DexmoSession s(ProgramFolder());
  ASSERT_TRUE(s.Start());
  ASSERT_TRUE(s.ChooseSource(ToWide(text_doc)));
  ASSERT_TRUE(s.ChooseSaveFolder(ToWide(folder)));
  ASSERT_TRUE(s.Convert());
  ASSERT_TRUE(s.WaitForEnd());
  EXPECT_EQ(s.LastMessage(), unusable + ToUtf8(s.dialog()->output_path()) + ")");
  EXPECT_EQ(s.dialog()->progress(), nullptr);
  EXPECT_EQ(DefaultPrinterName(), kOfficePrinter);
  ASSERT_TRUE(s.AnswerMessage());
  EXPECT_TRUE(IsWindowEnabled(s.main()));
  EXPECT_EQ(s.dialog()->source_path(), ToWide(text_doc));
  EXPECT_TRUE(s.Exit());
}

TEST_F(Converter, CancelWhileWaitingEndsTheConversionWithoutAMessage) {
  // Nothing prints: the conversion waits for the start of the document.
  ASSERT_TRUE(SetFileAssociation({".txt", "print", ProgramPath("Hangulwp.exe"), "\"%1\""}));
  const std::string source = docs_.file("waiting.txt");
  WriteText(source, "Never printed\n");
  DexmoSession s(ProgramFolder());
  ASSERT_TRUE(s.Start());
  ASSERT_TRUE(s.ChooseSource(ToWide(source)));
  ASSERT_TRUE(s.Convert());
  dexmo::CProgressDlg* progress = s.dialog()->progress();
  ASSERT_NE(progress, nullptr);
  // The waiting text blinks on the framework's clock.
  const std::u16string preparing = LoadString(dexmo::kIdsPreparing);
  s.driver().Advance(500);
  const std::u16string first = GetWindowText(progress->progress_bar.hwnd());
  s.driver().Advance(500);
  const std::u16string second = GetWindowText(progress->progress_bar.hwnd());
  EXPECT_NE(first, second);
  EXPECT_TRUE(first == preparing || second == preparing);

  // Cancel as Escape gives it.
  PostMessage(progress->hwnd(), kWmCommand, MakeWParam(kIdCancel, 0), 0);
  ASSERT_TRUE(s.WaitForEnd());
  EXPECT_EQ(s.OpenMessage(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(s.main()));
  EXPECT_EQ(s.dialog()->progress(), nullptr);
  EXPECT_TRUE(s.dialog()->source_path().empty());
  EXPECT_TRUE(s.dialog()->file_name().empty());
  EXPECT_EQ(DefaultPrinterName(), kOfficePrinter);
  EXPECT_FALSE(dexmo::FolderExists(s.dialog()->spool_folder()));
  EXPECT_TRUE(s.Exit());
}

TEST_F(Converter, StartUpReadsItsSettingsAndPlacesTheSpoolFolder) {
  struct Case {
    const char* what;
    const char* os_version;  // null: a Vista-or-later system
    const char* quality;     // null: missing
    const char* dest;
    int expect_quality;
    int expect_selection;
  };
  const Case cases[] = {
      {"defaults", nullptr, nullptr, "", 1, 1},
      {"older system, settings", "5.1.2600", "3", "SAVED", 3, 3},
      // Outside the list: the default, as the list shows it.
      {"quality above the list", nullptr, "7", nullptr, 1, 1},
      {"quality below the list", nullptr, "-2", nullptr, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.os_version)
      setenv("KVX_OS_VERSION", c.os_version, 1);
    else
      unsetenv("KVX_OS_VERSION");
    RemoveFile(programs_.file("config.ini"));
    if (c.quality) WritePrivateProfileString(u"DEXMO", u"QUALITY", ToWide(c.quality), ConfigPath());
    const std::u16string dest =
        c.dest && std::string(c.dest) == "SAVED" ? ToWide(docs_.path()) : std::u16string();
    if (c.dest) WritePrivateProfileString(u"DEXMO", u"DESTDEFAULT", dest, ConfigPath());

    DexmoSession s(ProgramFolder());
    ASSERT_TRUE(s.Start());
    dexmo::CDexmoDlg* dlg = s.dialog();
    EXPECT_EQ(dlg->quality(), c.expect_quality);
    EXPECT_EQ(SendMessage(GetDlgItem(s.main(), dexmo::kIdcQualityList), kCbGetCurSel, 0, 0),
              c.expect_selection);
    EXPECT_EQ(dlg->save_folder(), dest.empty() ? MyDocuments() : dest);
    EXPECT_EQ(GetWindowText(GetDlgItem(s.main(), dexmo::kIdcFolderEdit)), dlg->save_folder());
    const std::string spool = WidePathToOs(dlg->spool_folder());
    if (c.os_version) {
      EXPECT_EQ(spool, machine::ProgramsFolder() + "/kvx_tmp");
    } else {
      EXPECT_EQ(spool, SpoolFolderPath());
    }
    EXPECT_TRUE(dexmo::FolderExists(dlg->spool_folder()));
    EXPECT_TRUE(s.Exit());
    if (c.os_version) DeleteTreeSilently(machine::ProgramsFolder() + "/kvx_tmp");
  }
}

// The page capture library takes a spool folder only when its page files'
// paths fit; Dexmo refuses the same folders at its start with the message,
// instead of failing every print after the 60-second wait.
TEST_F(Converter, DexmoAndThePageCaptureLibraryAgreeOnTheSpoolFolderLimit) {
  setenv("KVX_OS_VERSION", "5.1.2600", 1);
  ScratchDir base("dexmo-install");
  // "<install>\kvx_tmp" leaves room for "\kvx0000.gra" up to 236 bytes.
  for (const size_t length : {size_t{236}, size_t{237}}) {
    SCOPED_TRACE(length);
    std::string install = base.path();
    size_t left = length - install.size();
    for (; left > 60; left -= 51) install += "/" + std::string(50, 'i');
    install += "/" + std::string(left - 1, 'j');
    ASSERT_EQ(install.size(), length);
    std::filesystem::create_directories(install);
    ASSERT_TRUE(machine::SetInstallPath(install));
    const bool fits = length == 236;

    DexmoSession s(ProgramFolder());
    s.Start();
    if (fits) {
      EXPECT_EQ(WidePathToOs(s.dialog()->spool_folder()), install + "/kvx_tmp");
      EXPECT_TRUE(s.Exit());
    } else {
      ASSERT_NE(s.OpenMessage(), nullptr);
      EXPECT_EQ(s.LastMessage(), "This path cannot be used!(" + install + "\\kvx_tmp)");
      ASSERT_TRUE(s.AnswerMessage());
      s.driver().Settle();
      EXPECT_TRUE(s.Ended());
    }
    JobEventRecorder converter;
    EXPECT_EQ(RunJob(JobSpec{}).start_doc, fits ? 1 : 0);
    converter.WaitForEnd(fits ? 10000 : 0);
    DeleteTreeSilently(install + "/kvx_tmp");
  }
}

TEST_F(Converter, PageFilesAreCountedByTheirOwnNumbers) {
  // A page without its raster leaves a gap; continuation bands and other
  // files are not pages; subfolders stay when the folder is emptied.
  const std::u16string folder = ToWide(docs_.path());
  for (const char* name : {"kvx0000.gra", "kvx0000.001", "kvx0002.GRA", "kvx0001.txt", "name.txt",
                           "kvx12.gra", "kvx0003.gra"})
    WriteText(docs_.file(name), "x");
  std::filesystem::create_directory(docs_.file("sub"));
  EXPECT_EQ(dexmo::PageFileNumbers(folder), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(dexmo::CountPageFiles(folder), 3);
  dexmo::EmptySpoolFolder(folder);
  EXPECT_EQ(dexmo::CountPageFiles(folder), 0);
  EXPECT_FALSE(FileExists(docs_.file("name.txt")));
  EXPECT_TRUE(dexmo::FolderExists(ToWide(docs_.file("sub"))));
}

TEST_F(Converter, ASecondStartEndsAtOnce) {
  DexmoSession s(ProgramFolder());
  ASSERT_TRUE(s.Start());
  const size_t windows = EnumTopLevelWindows().size();
  dexmo::CDexmoApp second;
  EXPECT_FALSE(second.InitInstance(ProgramFolder()));
  EXPECT_EQ(EnumTopLevelWindows().size(), windows);
  EXPECT_EQ(FindWindow(u"DexmoVORNA", nullptr), s.main());
  EXPECT_TRUE(s.Exit());
}

TEST_F(Converter, LanguageAndScreenNotices) {
  // 2066: Korean resources and tooltip, the English quality list; 120 DPI:
  // notice 121 before the dialog opens.
  setenv("KVX_LANGID", "2066", 1);
  setenv("KVX_SCREEN_DPI", "120", 1);
  DexmoSession s(ProgramFolder());
  s.Start();
  ASSERT_NE(s.OpenMessage(), nullptr);
  std::u16string notice;
  ASSERT_TRUE(LoadStringLang(dexmo::kIdsNot96Dpi, kLangKorean, notice));
  EXPECT_EQ(s.LastMessage(), ToUtf8(notice));
  ASSERT_TRUE(s.AnswerMessage());
  s.driver().Settle();
  Hwnd main = FindWindow(u"DexmoVORNA", nullptr);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(GetWindowText(GetDlgItem(main, dexmo::kIdcConvert)), u"변 환");
  EXPECT_EQ(GetWindowText(main), u"VORNA Dexmo");
  auto* dlg = dynamic_cast<dexmo::CDexmoDlg*>(AttachedWnd(main));
  ASSERT_NE(dlg, nullptr);
  Hwnd list = GetDlgItem(main, dexmo::kIdcQualityList);
  std::u16string item(64, u'\0');
  const LResult n = SendMessage(list, kCbGetLbText, 1, reinterpret_cast<LParam>(item.data()));
  ASSERT_GT(n, 0);
  item.resize(static_cast<size_t>(n));
  EXPECT_EQ(item, u"High Quality (Slow)");
  PostMessage(main, kWmCommand, MakeWParam(kIdCancel, 0), 0);
  s.driver().Settle();
  EXPECT_TRUE(s.Ended());
}

}  // namespace
