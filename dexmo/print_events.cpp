#include "dexmo/print_events.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/diag.h"
#include "platform/base/files.h"
#include "platform/base/folder_ops.h"
#include "platform/base/text.h"
#include "platform/config/folders.h"
#include "platform/kernel/objects.h"
#include "platform/kernel/process.h"
#include "platform/spooler/spooler.h"
#include "spool/spool_files.h"

namespace dexmo {
namespace {

namespace ui = platform::ui;

constexpr uint32_t kEventWait = 60000;
constexpr uint32_t kQueueLook = 255;

// Names of the regular files directly inside the folder; a link is never
// followed.
std::vector<std::string> FileNames(std::u16string_view folder) {
  std::vector<std::string> names;
  std::vector<platform::FolderEntry> entries;
  platform::ListFolder(platform::WidePathToOs(folder), entries);
  for (const platform::FolderEntry& e : entries)
    if (e.type == platform::EntryType::kFile) names.push_back(e.name);
  return names;
}

bool OpenVirtualPrinter(std::u16string_view printer, platform::PrinterHandle* h) {
  std::string name;
  if (!platform::WideToAnsi(printer, name)) return false;
  platform::PrinterDefaults defaults;
  defaults.access = platform::kPrinterAllAccess;
  return platform::OpenPrinter(name, h, &defaults);
}

void SetPdfEnd(const WorkerLink& link) {
  if (link.pdf.load()) SetNamedEvent(spool::kPdfEndDocEvent);
}

// Moves the spool folder to a folder of its own beside it, named like it
// ("kvx" and four digits, as long as "kvx_tmp", so every page path still
// fits); false when it cannot be moved.
bool MoveJobAside(std::u16string_view spool_folder, std::u16string& moved) {
  const size_t cut = spool_folder.find_last_of(u"\\/");
  const std::string from = platform::WidePathToOs(spool_folder);
  if (cut == std::u16string_view::npos || cut == 0 || from.empty()) return false;
  static std::atomic<uint32_t> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const uint32_t n = (platform::CurrentProcessId() * 7919u + ++serial) % 10000u;
    char name[8];
    std::snprintf(name, sizeof name, "kvx%04u", n);
    std::u16string target(spool_folder.substr(0, cut + 1));
    target += platform::ToWide(name);
    if (platform::RenameNoReplace(from, platform::WidePathToOs(target))) {
      moved = std::move(target);
      return true;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) return false;
  }
  return false;
}

}  // namespace

void WorkerLink::PushEnded(EndedJob job) {
  std::lock_guard<std::mutex> lock(mu_);
  ended_.push_back(std::move(job));
}

bool WorkerLink::PopEnded(EndedJob& job) {
  std::lock_guard<std::mutex> lock(mu_);
  if (ended_.empty()) return false;
  job = std::move(ended_.front());
  ended_.pop_front();
  return true;
}

size_t WorkerLink::EndedCount() {
  std::lock_guard<std::mutex> lock(mu_);
  return ended_.size();
}

int PrintEventThread(std::shared_ptr<WorkerLink> link) {
  const std::string_view names[] = {spool::kStartDocEvent, spool::kNextPageEvent,
                                    spool::kEndDocEvent, spool::kExitThreadEvent};
  platform::Handle events[4] = {};
  bool made = true;
  for (size_t i = 0; i < 4; ++i) {
    events[i] = platform::CreateEvent(false, false, names[i]);
    made = made && events[i] != 0;
  }
  auto close_all = [&] {
    for (platform::Handle& h : events)
      if (h) platform::CloseHandle(h);
    std::fill(std::begin(events), std::end(events), platform::kNoHandle);
  };
  // Ends the worker: the handles closed, the PDF job's end signalled, the
  // result set before the done flag.
  auto finish = [&](int result) {
    close_all();
    SetPdfEnd(*link);
    link->result = result;
    link->done = 1;
    return 0;
  };
  // Without its events the worker could only fail its waits forever.
  if (!made) {
    platform::DebugOutput("Dexmo: the job events cannot be created");
    return finish(0);
  }
  int ended = 0;        // jobs whose end was taken
  bool in_job = false;  // a job began and has not ended
  for (;;) {
    uint32_t r = ui::MsgWaitForMultipleObjects(events, kEventWait, ui::kQsAllInput);
    if (r == platform::kWaitFailed) {
      // A failed wait does not spin: it takes the wait's time and counts as
      // a wait in which nothing came.
      ui::ClockSleep(kEventWait);
      r = platform::kWaitTimeout;
    }
    if (r == platform::kWaitObject0) {
      in_job = true;
      ui::PostMessage(link->dialog, kWmStartDoc, 0, 0);
    } else if (r == platform::kWaitObject0 + 1) {
      ui::PostMessage(link->dialog, kWmNextPage, 0, 0);
    } else if (r == platform::kWaitObject0 + 2) {
      // The page capture library holds the driver until this end is taken,
      // so the ended job is still in the queue: a count above 1 is a
      // further job, which this worker waits for.
      in_job = false;
      ++ended;
      EndedJob job{link->spool_folder, CountQueuedJobs() > 1};
      if (job.more && !MoveJobAside(link->spool_folder, job.folder)) {
        platform::DebugOutput("Dexmo: the ended job cannot be moved aside");
        job = EndedJob{link->spool_folder, false};
      }
      const bool more = job.more;
      link->PushEnded(std::move(job));
      if (!more) {
        // The last job stays in the spool folder: the next start finds no
        // worker and leaves it alone.
        close_all();
        ui::PostMessage(link->dialog, kWmEndDoc, 0, 0);
        return finish(1);
      }
      ui::PostMessage(link->dialog, kWmEndDoc, 0, 0);
    } else if (r == platform::kWaitObject0 + 3 || r == platform::kWaitTimeout) {
      // Waiting for a further job that never came is no failure.
      return finish(ended > 0 && !in_job ? 1 : 0);
    } else if (r == platform::kWaitObject0 + 4) {
      // Input to the thread: drop it and wait again.
      ui::Msg m;
      while (ui::PeekMessage(&m, nullptr, ui::kPmRemove)) {
      }
    }
  }
}

bool StartPrintEventThread(std::shared_ptr<WorkerLink> link) {
  return ui::BeginThread([link] { PrintEventThread(link); });
}

void EmptySpoolFolder(std::u16string_view folder) {
  platform::EmptyFolder(platform::WidePathToOs(folder));
}

bool FolderExists(std::u16string_view folder) {
  return platform::FolderExists(platform::WidePathToOs(folder));
}

void RemoveSpoolFolder(std::u16string_view folder) {
  platform::RemoveFolder(platform::WidePathToOs(folder));
}

std::vector<int> PageFileNumbers(std::u16string_view folder) {
  std::vector<int> numbers;
  for (const std::string& name : FileNames(folder)) {
    // "kvx" + four digits + ".gra", in any case.
    if (name.size() != 11) continue;
    std::string lower = name;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower.compare(0, 3, "kvx") != 0 || lower.compare(7, 4, ".gra") != 0) continue;
    int n = 0;
    bool digits = true;
    for (size_t i = 3; i < 7; ++i) {
      digits = digits && lower[i] >= '0' && lower[i] <= '9';
      n = n * 10 + (lower[i] - '0');
    }
    if (digits) numbers.push_back(n);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

int CountPageFiles(std::u16string_view folder) {
  return static_cast<int>(PageFileNumbers(folder).size());
}

int CountQueuedJobs() {
  platform::PrinterHandle h = 0;
  if (!OpenVirtualPrinter(kVirtualPrinter, &h)) return -1;
  std::vector<platform::JobInfo> jobs;
  const bool ok = platform::EnumJobs(h, 0, 0xFFFFFFFFu, 2, jobs);
  platform::ClosePrinter(h);
  if (!ok || jobs.empty()) return -1;
  return static_cast<int>(jobs.size());
}

int HasQueuedJobs(std::u16string_view printer) {
  platform::PrinterHandle h = 0;
  if (!OpenVirtualPrinter(printer, &h)) return 0;
  std::vector<platform::JobInfo> jobs;
  const bool ok = platform::EnumJobs(h, 0, kQueueLook, 1, jobs);
  platform::ClosePrinter(h);
  return ok && !jobs.empty() ? 1 : 0;
}

int PurgeQueue(std::u16string_view printer) {
  platform::PrinterHandle h = 0;
  if (!OpenVirtualPrinter(printer, &h)) return 0;
  std::vector<platform::JobInfo> jobs;
  int purged = 0;
  if (platform::EnumJobs(h, 0, kQueueLook, 1, jobs) && !jobs.empty() &&
      platform::SetPrinter(h, 0, nullptr, platform::kPrinterControlPurge)) {
    static const char16_t kWindows[] = u"windows";
    ui::SendMessageTimeout(ui::kHwndBroadcast, ui::kWmWinIniChange, 0,
                           reinterpret_cast<ui::LParam>(kWindows), ui::kSmtoNormal, 1000, nullptr);
    purged = 1;
  }
  platform::ClosePrinter(h);
  return purged;
}

void SetNamedEvent(std::string_view name) {
  if (platform::Handle h = platform::OpenEvent(platform::kEventModifyState, name)) {
    platform::SetEvent(h);
    platform::CloseHandle(h);
  }
}

void SignalWorkerExit() {
  SetNamedEvent(spool::kExitThreadEvent);
}

int ReadSpoolMapping(char16_t* slot0, char16_t* slot1, char16_t* slot2, char16_t* slot3,
                     char16_t* slot4) {
  platform::Handle h = platform::OpenFileMapping(platform::kFileMapAllAccess, spool::kFileMapName);
  if (!h) return 0;
  const void* view = platform::MapViewOfFile(h, platform::kFileMapAllAccess);
  if (!view) {
    platform::CloseHandle(h);
    return 0;
  }
  // A block smaller than its five slots is read as far as it goes.
  std::vector<uint8_t> block(spool::kFileMapDataSize, 0);
  std::memcpy(block.data(), view, std::min(platform::ViewSize(view), block.size()));
  platform::UnmapViewOfFile(view);
  platform::CloseHandle(h);
  char16_t* slots[] = {slot0, slot1, slot2, slot3, slot4};
  for (size_t i = 0; i < spool::kFileMapSlots; ++i) {
    if (!slots[i]) continue;
    const std::u16string text = spool::FileMapSlot(block, i);
    std::fill_n(slots[i], spool::kFileMapSlotUnits, u'\0');
    std::copy_n(text.data(), std::min(text.size(), spool::kFileMapSlotUnits - 1), slots[i]);
  }
  return 1;
}

}  // namespace dexmo
