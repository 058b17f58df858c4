// Dexmo's print road: a document source is printed to the virtual printer by
// the program that prints its kind (Sheetrun for office files, Docfeeder for
// PDF, the associated program otherwise, after switching the default
// printer), the print-event worker collects each job, and every ended job's
// pages are converted and written to the output, or appended to it when a
// further job follows.
//
// Wiring in the main dialog: it implements PrintRoadHost and owns one
// PrintRoad. OnConvert calls Begin() first (the worker starts), then, for a
// source that is not a picture, Convert(source, extension). The dialog's
// handlers of kWmStartDoc, kWmNextPage, kWmEndDoc and WM_TIMER call the
// road's; Cancel of the progress dialog calls Cancel().
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "dexmo/print_events.h"
#include "dexmo/secondary_dialogs.h"
#include "platform/ui/ui.h"

namespace dexmo {

// What the road needs of the main dialog.
class PrintRoadHost {
 public:
  virtual ~PrintRoadHost() = default;
  // The window the worker posts to and the blink timer runs on.
  virtual platform::ui::Hwnd MainWindow() const = 0;
  virtual std::u16string SpoolFolder() const = 0;
  virtual std::u16string OutputPath() const = 0;
  // The quality setting the pages are converted at.
  virtual int Quality() const = 0;
  // The running conversion's progress dialog, or null.
  virtual CProgressDlg* ProgressDialog() const = 0;
  // Drains the dialog thread's message queue.
  virtual void PumpMessages() = 0;
  // Puts the dialog's fields into its controls.
  virtual void PutFields() = 0;
  // Source path and file name emptied, and shown so.
  virtual void ClearSourceAndName() = 0;
  // Progress dialog closed and released, main dialog enabled and focused.
  virtual void EndProgress() = 0;
};

class PrintRoad {
 public:
  // `program_folder` holds Sheetrun.exe.
  PrintRoad(PrintRoadHost& host, std::u16string program_folder)
      : host_(host), program_folder_(std::move(program_folder)) {}

  // A new conversion's state and its print-event worker, started.
  void Begin();
  // Prints the source and waits for its jobs, then ends the conversion: the
  // document written, or the failure cleanup with its message.
  void Convert(const std::u16string& source, std::u16string_view extension);
  // 1 printed and converted; -1 cancelled; -103 printing failed or timed
  // out; -104 the source cannot be read; -106 no program prints it.
  int PrintSourceDocument(const std::u16string& source);

  // The worker's messages and the blink timer.
  int OnStartDoc();
  int OnNextPage();
  int OnEndDoc();
  void OnTimer(uintptr_t id);

  // The cancel steps of the progress dialog's Cancel.
  void Cancel();
  // Ends the conversion after a failure: printer restored, ended jobs and
  // spool folder removed, progress closed, the result's message shown
  // (-103, -104 and -106 have one), source and name emptied.
  void FailureCleanup(int result);

  int printer_switched() const { return printer_switched_; }
  int merge_flag() const { return merge_; }

 private:
  bool WaitForDefaultPrinter(const std::u16string& name);
  bool SwitchToVirtualPrinter();
  bool RestoreDefaultPrinter();
  // Writes the converted pages to the output, or appends them to it when
  // the merge flag is set; shows the failure's message.
  void WriteDocument();
  // The end of a conversion that wrote its document: the printer restored,
  // the progress dialog closed, the main dialog enabled and emptied.
  void FinishConversion();
  // A job message that arrives while a document is written waits until it
  // is written; true when the message was kept for later.
  bool Defer(uint32_t message);
  void RunDeferred();
  // Removes the folders of ended jobs that will not be written.
  void DiscardEndedJobs();
  void SetBarText(const std::u16string& text);

  PrintRoadHost& host_;
  std::u16string program_folder_;
  std::u16string source_;
  std::u16string saved_printer_;
  int printer_switched_ = 0;
  int merge_ = 0;
  int cancel_ = 0;
  bool writing_ = false;
  bool worker_ = false;
  bool blink_shown_ = false;
  std::deque<uint32_t> deferred_;
  std::shared_ptr<WorkerLink> link_;
};

}  // namespace dexmo
