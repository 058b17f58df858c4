#include "docfeeder/docfeeder.h"

#include <vector>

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

namespace docfeeder {
namespace {

namespace ui = platform::ui;

constexpr char kMainProgram[] = "VORNA Dexmo.exe";
constexpr char kReaderClass[] = "AdobeAcrobat";
constexpr char kReaderSdiClass[] = "AcrobatSDIWindow";
constexpr int kWindowLooks = 11;
constexpr uint32_t kLookPause = 500;
constexpr uint32_t kEventPoll = 100;
// The default printer reads back as set within this time, or the wait
// gives up.
constexpr uint32_t kReadBackLimit = 10000;
constexpr uint32_t kReadBackPause = 10;

ui::Hwnd g_reader = nullptr;

using platform::SameNoCase;

std::string DefaultPrinter() {
  std::string name;
  platform::GetDefaultPrinter(name);
  return name;
}

// Makes the printer the default one (none: no default), tells every window,
// and waits, pumping messages, until it reads back.
void SwitchDefaultPrinter(const std::string& name) {
  if (!platform::SetDefaultPrinter(name)) {
    platform::DebugOutput("Docfeeder: the default printer cannot be set to " + name);
    return;
  }
  ui::SendMessageTimeout(ui::kHwndBroadcast, ui::kWmWinIniChange, 0, 0, ui::kSmtoNormal, 1000,
                         nullptr);
  const uint32_t begin = platform::TickCount();
  while (!SameNoCase(DefaultPrinter(), name)) {
    if (platform::TickCount() - begin > kReadBackLimit) {
      platform::DebugOutput("Docfeeder: the default printer does not read back as " + name);
      return;
    }
    PumpMessages();
    platform::Sleep(kReadBackPause);
  }
}

void Minimise() {
  if (g_reader) ui::ShowWindow(g_reader, ui::kSwMinimize);
}

}  // namespace

int FindReaderWindow() {
  g_reader = ui::FindWindowA(kReaderClass, nullptr);
  if (!g_reader) g_reader = ui::FindWindowA(kReaderSdiClass, nullptr);
  return g_reader ? 1 : 0;
}

int IsMainProgramRunning() {
  std::vector<platform::ProcessEntry> processes;
  if (!platform::SnapshotProcesses(processes)) return 0;
  for (const platform::ProcessEntry& p : processes)
    if (p.exe_name == kMainProgram) return 1;
  return 0;
}

void PumpMessages() {
  ui::PumpMessages();
}

int WinMain(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    platform::DebugOutput("argument's count is incorrect!");
    return 0;
  }
  // Arguments are kept whole: a path cut short would name another file.
  const std::string& pdf = args[1];
  const std::string& printer = args[2];
  platform::DebugOutput(pdf);
  platform::DebugOutput(printer);

  // The whole name is kept, so that a long one is restored as it was. The
  // user's default printer is put back on every way out.
  const std::string saved = DefaultPrinter();
  if (saved != printer) SwitchDefaultPrinter(printer);
  struct Restore {
    const std::string& saved;
    const std::string& printer;
    ~Restore() {
      if (saved != printer) SwitchDefaultPrinter(saved);
    }
  } restore{saved, printer};

  std::string viewer;
  if (platform::FindExecutable(pdf, {}, viewer) <= 32 || viewer.empty()) {
    platform::ShowMessageBox(nullptr, "Cannot find adobe reader!", "Docfeeder",
                             platform::kMbOk | platform::kMbSystemModal);
    return -1;
  }
  platform::DebugOutput(std::string(platform::DirPart(viewer)));
  platform::DebugOutput(std::string(platform::FileNamePart(viewer)));
  // Quoted so that any file name reaches the viewer whole.
  const std::string parameters = "/p /t " + platform::QuoteArgument(pdf);
  platform::DebugOutput(parameters);

  platform::ShellExecuteInfo start;
  start.mask = platform::kSeeMaskNoCloseProcess | platform::kSeeMaskFlagNoUi;
  start.verb = "open";
  start.file = viewer;
  start.parameters = parameters;
  start.show = ui::kSwHide;
  platform::DebugOutput("ShellExcute!!!!");
  if (!platform::ShellExecuteEx(start)) return 0;

  // A signal left from an earlier job must not end this one.
  if (platform::Handle old =
          platform::OpenEvent(platform::kEventModifyState, spool::kPdfEndDocEvent)) {
    platform::ResetEvent(old);
    platform::CloseHandle(old);
  }
  platform::Handle done = platform::CreateEvent(false, false, spool::kPdfEndDocEvent);
  if (!done) {
    if (start.process) {
      platform::TerminateProcess(start.process, 0);
      platform::CloseProcessHandle(start.process);
    }
    return -1;
  }
  platform::DebugOutput("PDF EVENT CREATE!!!!");

  for (int look = 0; look < kWindowLooks; ++look) {
    if (FindReaderWindow()) {
      Minimise();
      break;
    }
    if (look + 1 < kWindowLooks) platform::Sleep(kLookPause);
  }

  while (true) {
    if (platform::WaitForSingleObject(done, kEventPoll) != platform::kWaitObject0) {
      if (IsMainProgramRunning()) continue;
      platform::DebugOutput("OutWriterProcessing !!");
      break;
    }
    if (FindReaderWindow()) {
      Minimise();
      break;
    }
    platform::CloseHandle(done);
    done = 0;
    platform::DebugOutput("Out");
    break;
  }
  if (done) platform::CloseHandle(done);

  if (start.process) {
    platform::TerminateProcess(start.process, 0);
    platform::CloseProcessHandle(start.process);
  }
  return 0;
}

}  // namespace docfeeder
