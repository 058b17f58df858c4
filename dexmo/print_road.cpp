/*
 * Prints a source to the virtual printer and turns the page files this yields into the output
 * document. Begin must run before Convert, because it creates the link to the worker thread that
 * Convert uses. Convert launches a printing program, then pumps messages until the worker is done,
 * and the worker's posted messages reach OnStartDoc, OnNextPage and OnEndDoc inside that wait.
 * OnEndDoc writes one ended job; a further job of the same source is merged into the same
 * document. Since writing pumps messages too, writing_ and deferred_ hold back events that arrive
 * meanwhile.
 */
#include "dexmo/print_road.h"

#include <cstdio>
#include <vector>

#include "dexmo/dexmo_folders.h"
#include "dexmo/picture_intake.h"
#include "dexmo/res/resource_ids.h"
#include "kvx.h"
#include "platform/base/diag.h"
#include "platform/base/files.h"
#include "platform/base/folder_ops.h"
#include "platform/base/text.h"
#include "platform/shell/shell.h"
#include "platform/spooler/spooler.h"
#include "platform/ui/resources.h"
#include "spool/spool_files.h"

using namespace platform;
using namespace platform::ui;

namespace dexmo {
namespace {

constexpr uintptr_t kBlinkTimer = 0;
constexpr uint32_t kBlinkPeriod = 500;
constexpr uint32_t kWorkerStartPause = 500;
constexpr size_t kMaxPath = 260;
constexpr size_t kPrinterUnits = 100;
// The default printer reads back as set within this time (framework
// clock), or the switch counts as failed.
constexpr uint32_t kReadBackLimit = 10000;
constexpr uint32_t kReadBackPause = 10;

std::u16string CurrentDefaultPrinter() {
  std::string name;
  GetDefaultPrinter(name);
  std::u16string wide;
  AnsiToWide(name, wide);
  return wide;
}

// The 1000 ms limit applies to each window, so one that hangs delays the broadcast but cannot
// block it for good.
void BroadcastPrinterChange() {
  SendMessageTimeout(kHwndBroadcast, kWmWinIniChange, 0, 0, kSmtoNormal, 1000, nullptr);
}

}  // namespace

// A new link per conversion keeps a worker left from an earlier one away from these flags. Dialog
// and folder are filled in before the thread starts, because it reads them without a lock. The
// pause gives the worker time to create its named events; a signal sent before an event exists is
// lost.
void PrintRoad::Begin() {
  cancel_ = 0;
  merge_ = 0;
  writing_ = false;
  deferred_.clear();
  link_ = std::make_shared<WorkerLink>();
  link_->dialog = host_.MainWindow();
  link_->spool_folder = host_.SpoolFolder();
  worker_ = StartPrintEventThread(link_);
  ClockSleep(kWorkerStartPause);
}

void PrintRoad::Convert(const std::u16string& source, std::u16string_view extension) {
  source_ = source;
  // The worker reads this flag when it ends, to decide whether to signal the end of a PDF job, so
  // it is set before anything is printed.
  link_->pdf = extension == u".pdf" ? 1 : 0;
  // Without its worker nothing would collect the print: the conversion ends
  // at once with the print's failure.
  if (!worker_ || link_->done.load()) {
    DebugOutput("Dexmo: the print-event worker is not running");
    FailureCleanup(-103);
    return;
  }
  blink_shown_ = false;
  SetTimer(host_.MainWindow(), kBlinkTimer, kBlinkPeriod);
  const int result = PrintSourceDocument(source);
  if (result >= 1) {
    // A further job was expected and none came: the document is written.
    if (merge_) FinishConversion();
    return;
  }
  FailureCleanup(result);
}

// Takes the result of PrintSourceDocument. A cancelled conversion (-1) matches none of the codes
// below, so it is cleaned up without a message. The spool folder is removed besides the ended
// jobs' folders, as it may hold pages of a job that never ended.
void PrintRoad::FailureCleanup(int result) {
  KillTimer(host_.MainWindow(), kBlinkTimer);
  merge_ = 0;
  writing_ = false;
  deferred_.clear();
  DiscardEndedJobs();
  if (printer_switched_) RestoreDefaultPrinter();
  RemoveSpoolFolder(host_.SpoolFolder());
  host_.EndProgress();
  std::u16string text;
  if (result == -104) {
    text = LoadString(kIdsFileNotFound);
    if (const size_t at = text.find(u"%s"); at != std::u16string::npos)
      text.replace(at, 2, source_);
  } else if (result == -106) {
    text = LoadString(kIdsNoProgram);
  } else if (result == -103) {
    text = LoadString(kIdsCannotPrint);
  }
  if (!text.empty()) ShowMessageText(host_.MainWindow(), kIdsError, text);
  host_.ClearSourceAndName();
}

// Runs after the last job: from OnEndDoc when no further job is queued, or from Convert when an
// expected one never came.
void PrintRoad::FinishConversion() {
  KillTimer(host_.MainWindow(), kBlinkTimer);
  merge_ = 0;
  if (printer_switched_) RestoreDefaultPrinter();
  host_.EndProgress();
  host_.ClearSourceAndName();
}

void PrintRoad::DiscardEndedJobs() {
  if (!link_) return;
  EndedJob job;
  while (link_->PopEnded(job)) RemoveSpoolFolder(job.folder);
}

// True tells the handler to return at once; its message is replayed by RunDeferred after the
// current job is written.
bool PrintRoad::Defer(uint32_t message) {
  if (!writing_) return false;
  deferred_.push_back(message);
  return true;
}

void PrintRoad::RunDeferred() {
  // In arrival order; a deferred end that starts writing again keeps the
  // rest waiting behind it.
  while (!writing_ && !deferred_.empty()) {
    const uint32_t message = deferred_.front();
    // Removed before it is handled, because OnEndDoc calls RunDeferred itself and would otherwise
    // run the same message again.
    deferred_.pop_front();
    if (message == kWmStartDoc)
      OnStartDoc();
    else if (message == kWmNextPage)
      OnNextPage();
    else
      OnEndDoc();
  }
}

// Returns 1 when the print ended well, -1 when cancelled, -103 when it cannot be printed, -104
// when the source cannot be opened and -106 when no program prints it. The early failures signal
// the worker to exit, or it would go on waiting for a print that was never started.
int PrintRoad::PrintSourceDocument(const std::u16string& source) {
  if (cancel_) return -1;
  link_->done = 0;
  link_->result = 0;
  const std::string ansi = AnsiOf(source);
  FILE* f = ansi.empty() ? nullptr : OpenFileAnsi(ansi, "rb");
  if (!f) {
    SignalWorkerExit();
    return -104;
  }
  std::fclose(f);

  const std::u16string ext = ExtensionOf(source);
  const std::u16string quoted = QuoteArgument(source) + u" " + QuoteArgument(kVirtualPrinter);
  // Sheetrun.exe and Docfeeder.exe receive the printer name as their second argument, so the
  // default printer is switched only in the last branch.
  if (ext == u".xls" || ext == u".doc" || ext == u".ppt" || ext == u".xlsx" || ext == u".docx" ||
      ext == u".pptx") {
    ShellExecuteW(nullptr, u"open", JoinWide(program_folder_, u"Sheetrun.exe"), quoted, u"",
                  kSwHide);
  } else if (ext == u".pdf") {
    std::u16string install;
    ReadInstallPath(host_.MainWindow(), install);
    ShellExecuteW(nullptr, u"open", JoinWide(install, u"Docfeeder.exe"), quoted, u"", kSwHide);
  } else {
    std::u16string program;
    FindExecutableW(source, u"", program);
    // An executable source is resolved to itself and has no program to print it, so it is refused
    // here; .hwp is exempt from that comparison.
    if (program.empty() || (ext != u".hwp" && SameNoCase(program, source))) {
      SignalWorkerExit();
      return -106;
    }
    if (!SwitchToVirtualPrinter()) {
      SignalWorkerExit();
      return -103;
    }
    if (ext == u".hwp")
      ShellExecuteW(nullptr, u"open", program, u"/p " + QuoteArgument(source), u"", kSwHide);
    else
      ShellExecuteW(nullptr, u"print", source, u"", u"", kSwHide);
  }

  // Every job the worker ends is written before the wait is over.
  std::shared_ptr<WorkerLink> link = link_;
  // The done flag alone is not enough: the worker can set it while its last job still waits in the
  // link for OnEndDoc. The local copy of the link keeps the same worker's flags in view while
  // handlers run.
  PumpMessagesUntil([&] {
    return cancel_ ||
           (link->done.load() != 0 && link->EndedCount() == 0 && !writing_ && deferred_.empty());
  });
  host_.PumpMessages();  // the end message is posted before the flags are set
  if (cancel_) return -1;
  // If no job event comes for 60 seconds after the launch, the worker ends with result 0, which
  // becomes -103 here.
  return link->result.load() == 1 ? 1 : -103;
}

bool PrintRoad::WaitForDefaultPrinter(const std::u16string& name) {
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
  // gives 32 ms.
  const uint32_t begin = GetTickCount();
  while (!SameNoCase(CurrentDefaultPrinter(), name)) {
    if (GetTickCount() - begin >= kReadBackLimit) return false;
    host_.PumpMessages();
    ClockSleep(kReadBackPause);
  }
  return true;
}

bool PrintRoad::SwitchToVirtualPrinter() {
  saved_printer_ = CurrentDefaultPrinter();
  if (saved_printer_.size() >= kPrinterUnits)
    DebugOutput("Dexmo: a long default printer name is kept whole");
  if (saved_printer_ == kVirtualPrinter) return true;
  // Set before the attempt, so that FailureCleanup restores the saved printer even when the switch
  // fails halfway or does not read back in time.
  printer_switched_ = 1;
  if (!SetDefaultPrinter(AnsiOf(kVirtualPrinter))) return false;
  BroadcastPrinterChange();
  if (WaitForDefaultPrinter(kVirtualPrinter)) return true;
  DebugOutput("Dexmo: the virtual printer does not read back as the default printer");
  return false;
}

bool PrintRoad::RestoreDefaultPrinter() {
  // Cleared first, because the wait below pumps messages and a cleanup run from there must not
  // restore a second time.
  printer_switched_ = 0;
  const bool set = SetDefaultPrinter(AnsiOf(saved_printer_));
  BroadcastPrinterChange();
  if (set && WaitForDefaultPrinter(saved_printer_)) return true;
  DebugOutput("Dexmo: the default printer cannot be restored");
  return false;
}

// Does not unwind Convert itself: the wait in PrintSourceDocument sees cancel_ and returns -1, and
// FailureCleanup then restores the printer and closes the progress dialog.
void PrintRoad::Cancel() {
  cancel_ = 1;
  if (HasQueuedJobs(kVirtualPrinter)) PurgeQueue(kVirtualPrinter);
  RemoveSpoolFolder(host_.SpoolFolder());
  SetNamedEvent(spool::kPurposeEvent);
  host_.ClearSourceAndName();
  if (link_) {
    // The worker ends now, so that it cannot take the next conversion's
    // events.
    SignalWorkerExit();
    if (!link_->done) link_->done = 1;
  }
  DiscardEndedJobs();
}

void PrintRoad::SetBarText(const std::u16string& text) {
  if (CProgressDlg* progress = host_.ProgressDialog()) progress->progress_bar.SetText(text);
}

// Alternates the text with an empty one every 500 ms until OnStartDoc stops the timer.
void PrintRoad::OnTimer(uintptr_t id) {
  if (id != kBlinkTimer || !host_.ProgressDialog()) return;
  blink_shown_ = !blink_shown_;
  SetBarText(blink_shown_ ? LoadString(kIdsPreparing) : std::u16string());
  host_.PutFields();
}

int PrintRoad::OnStartDoc() {
  if (Defer(kWmStartDoc)) return 1;
  CProgressDlg* progress = host_.ProgressDialog();
  if (cancel_ || !progress) return -1;
  KillTimer(host_.MainWindow(), kBlinkTimer);
  progress->cancel_button.Enable(true);
  char16_t name[spool::kFileMapSlotUnits], number[spool::kFileMapSlotUnits];
  ReadSpoolMapping(name, number, nullptr, nullptr, nullptr);
  const int count = CountPageFiles(host_.SpoolFolder());
  skin::CSkinProgressCtrl& bar = progress->progress_bar;
  bar.SetRange(0, 100);
  bar.SetPos(count);
  bar.SetStep(1);
  SetBarText(FormatNumbers(LoadString(kIdsAnalyzing), {count == 0 ? 1 : count}));
  return 1;
}

int PrintRoad::OnNextPage() {
  if (Defer(kWmNextPage)) return 1;
  CProgressDlg* progress = host_.ProgressDialog();
  if (cancel_ || !progress) return -1;
  skin::CSkinProgressCtrl& bar = progress->progress_bar;
  // The page total is unknown while printing, so the range grows to keep the bar from filling:
  // with an upper end of 100, position 51 raises it to 110, and position 56 then raises it to 120.
  if (bar.position() > bar.upper() / 2) bar.SetRange(bar.lower(), bar.upper() + 10);
  SetBarText(FormatNumbers(LoadString(kIdsAnalyzing), {CountPageFiles(host_.SpoolFolder())}));
  bar.StepIt();
  return 1;
}

int PrintRoad::OnEndDoc() {
  if (Defer(kWmEndDoc)) return 1;
  EndedJob job;
  // Each end message stands for one job in the link; after DiscardEndedJobs a late message finds
  // none and is ignored.
  if (!link_ || !link_->PopEnded(job)) return -1;
  CProgressDlg* progress = host_.ProgressDialog();
  if (cancel_ || !progress) {
    RemoveSpoolFolder(job.folder);
    return -1;
  }
  // Set before the first pump below, so events of the next job are deferred instead of running in
  // the middle of this one.
  writing_ = true;
  progress->cancel_button.Enable(false);
  const std::vector<int> pages = PageFileNumbers(job.folder);
  const int n = static_cast<int>(pages.size());
  skin::CSkinProgressCtrl& bar = progress->progress_bar;
  // The first half of the bar stands for printed pages, the second for written ones: 5 pages give
  // a range of 0 to 10, a start at 5, four steps to 9 and a final jump to 10.
  bar.SetRange(0, 2 * n);
  bar.SetPos(n);
  const std::string folder = ToAnsiPath(job.folder);
  for (int c = 0; c < n && host_.ProgressDialog(); ++c) {
    host_.PumpMessages();
    host_.ProgressDialog()->Invalidate(false);
    // Takes the number from the file name, not the loop index, since numbers may have gaps: files
    // 1, 2 and 4 are passed as 1, 2 and 4 with a total of 3.
    Convert_KVX_File(folder.c_str(), pages[c], n, 1, host_.Quality(), c == 0 ? 1 : 0, 0, 1);
    SetBarText(WritingPageText(c + 1, CountPageFiles(job.folder)));
    if (c + 1 == n)
      bar.SetPos(bar.upper());
    else
      bar.StepIt();
  }
  // A job without pages writes nothing: the writer holds no document of it.
  if (n == 0)
    ShowMessage(host_.MainWindow(), kIdsError, kIdsConvertFailed);
  else
    WriteDocument();
  // When another job follows, this is the folder moved aside, so the next job's pages in the spool
  // folder are untouched.
  RemoveSpoolFolder(job.folder);
  writing_ = false;

  // With a further job queued the conversion goes on: the progress dialog
  // stays, Cancel ends the wait for that job, and the job is appended to
  // this document.
  merge_ = job.more ? 1 : 0;
  if (!merge_)
    FinishConversion();
  else if (CProgressDlg* still = host_.ProgressDialog())
    still->cancel_button.Enable(true);
  // Comes last because a deferred OnEndDoc needs writing_ cleared and merge_ already set for its
  // own job.
  RunDeferred();
  return 1;
}

void PrintRoad::WriteDocument() {
  constexpr uint8_t kReserved = 1;
  const std::u16string output_path = host_.OutputPath();
  const std::string output = ToAnsiPath(output_path);
  const Hwnd owner = host_.MainWindow();
  // merge_ still holds what the previous job left. With two jobs, the first is written straight to
  // the output and then sets merge_ to 1; the second takes the merge path below.
  if (!merge_) {
    if (WriteConvertedDocument(output, kReserved) == 0)
      ShowMessage(owner, kIdsError, kIdsConvertFailed);
    return;
  }

  // The appended job goes through a unique file beside the output.
  const std::string os_output = WidePathToOs(output_path);
  TempFile temp(std::string(DirPart(os_output)), "tmp");
  std::string temp_ansi;
  // The checks run in this order: the file is closed before the writer opens it by name, and its
  // path must convert to ANSI and stay under 260 bytes.
  if (!temp.ok() || !temp.Close() || !Utf8ToAnsi(temp.path(), temp_ansi) ||
      temp_ansi.size() >= kMaxPath || WriteConvertedDocument(temp_ansi, kReserved) == 0) {
    ShowMessage(owner, kIdsError, kIdsConvertFailed);
    return;
  }
  // 1 is the only merge; 0 (a document that does not load) and -1 (owners
  // that differ) leave the output as it was, and the appended job is kept
  // beside it under a name of its own.
  if (Merge_KVX(output.c_str(), temp_ansi.c_str()) == 1) return;
  temp.Keep();
  std::u16string kept;
  Utf8ToWide(temp.path(), kept);
  // Relies on the output path ending in a four-character extension.
  const std::u16string stem = output_path.substr(0, output_path.size() - 4);  // ".kvx"
  // Existing files are not replaced: for report.kvx it tries report-2.kvx, then report-3.kvx, up
  // to report-99.kvx. If none can be used, the job stays under its temporary name, and the message
  // shows that path.
  for (int n = 2; n < 100; ++n) {
    const std::u16string name = stem + u"-" + ToWide(std::to_string(n)) + u".kvx";
    if (RenameNoReplace(temp.path(), WidePathToOs(name))) {
      kept = name;
      break;
    }
  }
  std::u16string text = LoadString(kIdsMergeKept);
  if (const size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, kept);
  ShowMessageText(owner, kIdsError, text);
}

}  // namespace dexmo
