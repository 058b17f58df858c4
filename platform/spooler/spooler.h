// The print spooler of the stand-in machine: printers, the default printer,
// printer drivers and their folder, port monitors and their ports, kept in a
// file-backed store under the machine root ("spooler.dat") shared by every
// process. Names are ANSI (system code page) and compared without regard to
// ASCII case. Calls that fail set the last error to the spooler's codes.
//
// Print jobs are kept in the same store: a job is in its printer's queue
// from the start of its document until the driver has ended it, and a job
// whose process has ended leaves the queue. A printer prints one job at a
// time in queue order: a document started while an earlier job of its
// printer is in the queue waits in PrintJob::Start for its turn.
//
// A fresh machine has the built-in monitor "Local Port" with the ports
// "LPT1:", "COM1:" and "FILE:", and no printers or drivers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler/driver.h"

namespace platform {

// The machine's environment, the only one its spooler takes.
inline constexpr std::string_view kSpoolerEnvironment = "Windows NT x86";

enum : uint32_t {
  kPrinterEnumLocal = 0x2,
  kPrinterEnumConnections = 0x4,
};
enum : uint32_t {
  kPrinterAttributeNetwork = 0x10,
  kPrinterAttributeLocal = 0x40,
};
enum : uint32_t {
  kServerAccessAdminister = 0x1,
  kPrinterAccessAdminister = 0x4,
  kPrinterAccessUse = 0x8,
  kPrinterAllAccess = 0xF000C,
};

struct PrinterInfo {
  std::string name;
  std::string port;
  std::string driver;
  std::string datatype = "RAW";
  uint32_t attributes = kPrinterAttributeLocal;  // kPrinterAttributeNetwork: a connection
};

struct DriverInfo {
  std::string name;
  std::string environment{kSpoolerEnvironment};
  std::string driver_file;
  std::string data_file;
  std::string config_file;
};

struct MonitorInfo {
  std::string name;
  std::string environment{kSpoolerEnvironment};
  std::string library;  // file name in the system folder
};

struct PortInfo {
  std::string name;
  std::string monitor;
  std::string description;
};

// ---- Printers --------------------------------------------------------------

// Local printers, connections or both, by the flags.
bool EnumPrinters(uint32_t flags, std::vector<PrinterInfo>& out);
// A new printer; its driver must be installed and, for a local printer, its
// port must exist.
bool AddPrinter(const PrinterInfo& printer);
bool GetDefaultPrinter(std::string& name);
// The printer must exist; an empty name clears the default.
bool SetDefaultPrinter(std::string_view name);

using PrinterHandle = intptr_t;

struct PrinterDefaults {
  std::string datatype;
  const void* devmode = nullptr;
  uint32_t access = 0;
};

// Opens a printer by name, or a monitor's configuration channel by
// ",XcvMonitor <monitor name>" (administer access needed).
bool OpenPrinter(std::string_view name, PrinterHandle* handle, const PrinterDefaults* defaults);
bool ClosePrinter(PrinterHandle handle);
// Deletes the printer behind a handle opened with full access; the handle
// stays to be closed.
bool DeletePrinter(PrinterHandle handle);

// Sends a command through a monitor's configuration channel: the monitor's
// library (in the system folder) is loaded and its answer returned in
// *status. True when the monitor took the call, whatever its status.
bool XcvData(PrinterHandle handle, std::u16string_view command, const uint8_t* input,
             uint32_t input_size, uint8_t* output, uint32_t output_size, uint32_t* needed,
             uint32_t* status);

// ---- Jobs ------------------------------------------------------------------

enum : uint32_t { kJobStatusPaused = 0x1, kJobStatusPrinting = 0x10 };

struct JobInfo {
  uint32_t id = 0;
  std::string printer;
  std::string document;
  uint32_t status = 0;
  uint32_t pages_printed = 0;
  uint32_t owner_pid = 0;
};

// The jobs of the printer behind the handle in queue order, at most `count`
// from position `first`. Levels 1 and 2 are known; both fill the same
// record.
bool EnumJobs(PrinterHandle printer, uint32_t first, uint32_t count, uint32_t level,
              std::vector<JobInfo>& out);

enum : uint32_t { kJobControlPause = 1, kJobControlResume = 2, kJobControlDelete = 5 };
// Pauses, resumes or deletes one job of the printer behind the handle
// (administer access needed). A paused job keeps its place in the queue but
// does not start printing, and the jobs behind it go first; a deleted job
// leaves the queue, and one that prints stops at its next page.
bool SetJob(PrinterHandle printer, uint32_t job_id, uint32_t command);

inline constexpr uint32_t kPrinterControlPurge = 3;
// Level 0 with a command: kPrinterControlPurge takes every job out of the
// printer's queue (administer access needed); their printing stops at the
// next page.
bool SetPrinter(PrinterHandle printer, uint32_t level, const void* info, uint32_t command);

// ---- Printing: the spooler's side of a printer context ----------------------

// The page setup the printer's driver gives for a request (null: its
// defaults). Fails when the printer, its driver file or the driver's entries
// are missing or the driver refuses the request.
bool GetPrinterCaps(std::string_view printer, const PrinterDevMode* request,
                    PrinterDriverCaps& out);

// One document on its way through a printer: a job in the printer's queue
// from Start until the driver has ended it, each page handed to the driver.
class PrintJob {
 public:
  // Waits for the job's turn in the queue. Null when the printer or its
  // driver is missing, the job left the queue while it waited, or the
  // driver refuses.
  static std::unique_ptr<PrintJob> Start(std::string_view printer, std::string_view document,
                                         const PrinterDriverCaps& caps);
  ~PrintJob();  // aborts a job that has not ended
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  uint32_t id() const { return id_; }
  // True once the document is over: ended, aborted or purged.
  bool over() const { return done_; }
  // Hands one page to the driver. False once the job has left the queue
  // (purged) or the driver failed the page; the job is then aborted.
  bool Page(const PrinterPage& page);
  // The driver ends the document and the job leaves the queue. False when
  // the job had been aborted.
  bool End();
  void Abort();

 private:
  struct Driver;
  PrintJob() = default;
  void Finish(bool aborted);

  uint32_t id_ = 0;
  std::unique_ptr<Driver> driver_;
  void* doc_ = nullptr;
  bool done_ = false;
  bool aborted_ = false;
  uint32_t pages_ = 0;
};

// ---- Drivers ---------------------------------------------------------------

bool AddPrinterDriver(const DriverInfo& driver);
bool EnumPrinterDrivers(std::vector<DriverInfo>& out);
// The printer-driver folder of an environment (empty: the machine's), made
// when missing, as an ANSI path. Driver files lie in its subfolder "3".
bool GetPrinterDriverDirectory(std::string_view environment, std::string& out);

// ---- Monitors and ports ----------------------------------------------------

bool EnumMonitors(std::vector<MonitorInfo>& out);
// Registers a monitor whose library lies in the system folder and exports
// the configuration entry of platform/spooler/monitor.h.
bool AddMonitor(const MonitorInfo& monitor);
// Fails while a port of the monitor remains.
bool DeleteMonitor(std::string_view environment, std::string_view name);
bool EnumPorts(std::vector<PortInfo>& out);

// The monitor's side: a monitor library keeps its ports through these.
// Results are error codes (kErrorSuccess when done).
uint32_t AddMonitorPort(std::string_view monitor, std::string_view port,
                        std::string_view description);
uint32_t DeleteMonitorPort(std::string_view monitor, std::string_view port);

}  // namespace platform
