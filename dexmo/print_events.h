// The print events of a conversion: the worker thread that turns pagetap's
// job events into messages to the main dialog, and the spool-folder and
// print-queue helpers of the controller.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ui.h"

namespace dexmo {

// Messages the worker posts to the main dialog (wParam and lParam 0), and
// the page message of the TIFF intake.
inline constexpr uint32_t kWmStartDoc = 0x40A;
inline constexpr uint32_t kWmNextPage = 0x40B;
inline constexpr uint32_t kWmEndDoc = 0x40C;
inline constexpr uint32_t kWmImagePage = 0x40F;

inline constexpr char16_t kVirtualPrinter[] = u"VORNA KVX";

// A job whose end the worker has taken: the folder its pages are in and
// whether a further job was queued behind it. The last job of a conversion
// stays in the spool folder; a job with another behind it is moved to a
// folder of its own at once, so the next job's start cannot overwrite it
// while the dialog writes it.
struct EndedJob {
  std::u16string folder;
  bool more = false;
};

// What one worker shares with the dialog thread: the dialog it posts to, the
// spool folder, the result and done flags it sets (result first), the PDF
// flag it reads and the jobs it has ended. Each conversion has its own, held
// by the worker too, so a worker that outlives its conversion writes nothing
// the next one reads.
struct WorkerLink {
  platform::ui::Hwnd dialog = nullptr;
  std::u16string spool_folder;
  std::atomic<int> result{0};
  std::atomic<int> done{0};
  std::atomic<int> pdf{0};

  void PushEnded(EndedJob job);
  // The oldest ended job not yet taken; false when there is none.
  bool PopEnded(EndedJob& job);
  size_t EndedCount();

 private:
  std::mutex mu_;
  std::deque<EndedJob> ended_;
};

// The worker: waits on the job events (60 s on the framework's clock, each
// wait anew) and posts kWmStartDoc, kWmNextPage and kWmEndDoc. At the end of
// a job it counts the virtual printer's queue while the ended job is still
// in it: with a further job queued it keeps waiting for that job, otherwise
// it ends (result 1). The exit event or a time-out ends it too, with result
// 1 when every job that began has ended and at least one did, else 0. It
// sets "Global\KVXVORNA_PDFENDDOC" for a PDF source when it ends. Returns 0.
int PrintEventThread(std::shared_ptr<WorkerLink> link);
// Starts PrintEventThread on a framework thread; false when it cannot start.
bool StartPrintEventThread(std::shared_ptr<WorkerLink> link);

// Deletes the files directly inside the folder (subfolders are left, links
// are removed as links and never followed); failures are ignored.
void EmptySpoolFolder(std::u16string_view folder);
// Empties the folder and removes it, when it exists; a link standing at the
// path is removed as a link.
void RemoveSpoolFolder(std::u16string_view folder);
// True when a folder itself, not a link, stands at the path.
bool FolderExists(std::u16string_view folder);

// Page numbers of the "kvx%04d.gra" page files in the folder (continuation
// bands not counted), in rising order; pagetap may leave gaps.
std::vector<int> PageFileNumbers(std::u16string_view folder);
int CountPageFiles(std::u16string_view folder);

// Jobs in the queue of "VORNA KVX", or -1 when the printer cannot be opened,
// the queue is empty or the enumeration fails.
int CountQueuedJobs();
// 1 when the printer lists at least one job among its first 255, else 0.
int HasQueuedJobs(std::u16string_view printer);
// Purges the printer's queue when it holds a job and tells every window;
// 1 when purged, 0 otherwise.
int PurgeQueue(std::u16string_view printer);
// Sets "Global\KVXVORNA_EXITTHREAD" when it exists.
void SignalWorkerExit();
// Sets a named event when it exists.
void SetNamedEvent(std::string_view name);

// Copies slot 0 and, where a buffer is given, slots 1 to 4 (260 units each,
// terminated) of the job's shared block. 1, or 0 when it cannot be opened or
// mapped.
int ReadSpoolMapping(char16_t* slot0, char16_t* slot1, char16_t* slot2, char16_t* slot3,
                     char16_t* slot4);

}  // namespace dexmo
