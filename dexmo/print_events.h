// The print events of a conversion: the worker thread that turns pagetap's
// job events into messages to the main dialog, and the spool-folder and
// print-queue helpers of the controller.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/ui.h"

namespace dexmo {

// Messages the worker posts to the main dialog (wParam and lParam 0), and
// the page message of the TIFF intake.
inline constexpr uint32_t kWmStartDoc = 0x40A;
inline constexpr uint32_t kWmNextPage = 0x40B;
inline constexpr uint32_t kWmEndDoc = 0x40C;
inline constexpr uint32_t kWmImagePage = 0x40F;

inline constexpr char16_t kVirtualPrinter[] = u"VORNA KVX";

// What one worker shares with the dialog thread: the dialog it posts to, the
// result and done flags it sets (result first) and the PDF flag it reads.
// Each conversion has its own, held by the worker too, so a worker that
// outlives its conversion writes nothing the next one reads.
struct WorkerLink {
  platform::ui::Hwnd dialog = nullptr;
  std::atomic<int> result{0};
  std::atomic<int> done{0};
  std::atomic<int> pdf{0};
};

// The worker: waits on the job events (60 s on the framework's clock, each
// wait anew) and posts kWmStartDoc, kWmNextPage and kWmEndDoc; ends at the
// end of the document (result 1) or on the exit event or a time-out (result
// 0), setting "Global\KVXVORNA_PDFENDDOC" for a PDF source. Returns 0.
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
