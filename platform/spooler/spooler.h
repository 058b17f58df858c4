// The print spooler of the stand-in machine: printers, the default printer,
// printer drivers and their folder, port monitors and their ports, kept in a
// file-backed store under the machine root ("spooler.dat") shared by every
// process. Names are ANSI (system code page) and compared without regard to
// ASCII case. Calls that fail set the last error to the spooler's codes.
//
// A fresh machine has the built-in monitor "Local Port" with the ports
// "LPT1:", "COM1:" and "FILE:", and no printers or drivers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
