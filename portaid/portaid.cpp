// The printer setup library. It keeps no state: every export works through
// the spooler, the registry, the shell and the file system and reports by
// its result only.
#include "portaid.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export_guard.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/config/folders.h"
#include "platform/config/registry.h"
#include "platform/kernel/error.h"
#include "platform/kernel/process.h"
#include "platform/kernel/snapshot.h"
#include "platform/shell/notify.h"
#include "platform/spooler/spooler.h"

namespace {

using platform::HKey;

constexpr std::string_view kMonitorName = "KVX Port";
// A printer name of this form opens the monitor's command channel instead of a printer. Its end
// must match kMonitorName.
constexpr std::string_view kMonitorChannel = ",XcvMonitor KVX Port";
constexpr std::string_view kMonitorLibrary = "spoolgate.dll";
constexpr std::string_view kMonitorEnvironment = "Windows NT x86";
constexpr std::string_view kSessionManagerKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr std::string_view kPendingRenames = "PendingFileRenameOperations";
constexpr uint32_t kRenameListBytes = 4096;
constexpr std::string_view kUpdateKey = "SOFTWARE\\Q4M\\Shared\\Update";
// Size of the fixed char buffers for registry text and of the caller's path buffer, terminator
// included.
constexpr uint32_t kNameBytes = 260;
// The port name's conversion buffer: 99 units and the terminator.
constexpr size_t kWideNameUnits = 100;

using platform::SameNoCase;

// ANSI to UTF-16 in the system code page; false when it does not convert or
// does not fit the buffer of kWideNameUnits units with its terminator.
bool toWideString(const char* ansi, std::u16string& out) {
  out.clear();
  if (!ansi) return false;
  // size() leaves out the terminator, so 99 units pass and 100 are refused. `out` is empty after
  // every failure.
  if (!platform::AnsiToWide(ansi, out) || out.size() >= kWideNameUnits) {
    out.clear();
    return false;
  }
  return true;
}

// The channel's input: UTF-16 little-endian with the terminator.
std::vector<uint8_t> WideBytes(const std::u16string& s) {
  std::vector<uint8_t> b;
  // Two bytes a unit and two for the terminator: "AB" becomes 41 00 42 00 00 00.
  b.reserve(s.size() * 2 + 2);
  for (char16_t c : s) {
    b.push_back(static_cast<uint8_t>(c & 0xFF));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  b.push_back(0);
  b.push_back(0);
  return b;
}

// Administrator access to the server is requested because the channel is used to add and delete
// ports. On success the caller must close the handle with ClosePrinter.
bool OpenMonitorChannel(platform::PrinterHandle& channel) {
  platform::PrinterDefaults defaults;
  defaults.access = platform::kServerAccessAdminister;
  return platform::OpenPrinter(kMonitorChannel, &channel, &defaults);
}

// 1 when installed, 0 when not, -1 when the monitors cannot be listed.
int MonitorInstalled() {
  std::vector<platform::MonitorInfo> monitors;
  if (!platform::EnumMonitors(monitors)) return -1;
  // The name must match exactly, case included, unlike the printer names compared further down.
  for (const platform::MonitorInfo& m : monitors)
    if (m.name == kMonitorName) return 1;
  return 0;
}

std::string SystemFile(std::string_view name) {
  return platform::JoinPath(platform::SystemDirectoryAnsi(), name);
}

// The address of an exported function identifies this library's own module, so the monitor file is
// looked for beside it and not beside the program that loaded it. Empty when the folder is
// unknown.
std::string MonitorSourcePath() {
  std::string folder = platform::ModuleFolderOf(reinterpret_cast<const void*>(&AddKvxPort));
  return folder.empty() ? std::string() : platform::JoinPath(folder, kMonitorLibrary);
}

// Drops every (source, target) pair whose source is `source` from the
// pending-rename list. 1 also when there is no list to clean.
int CleanPendingRenames(const std::string& source) {
  HKey key = 0;
  if (platform::RegOpenKeyEx(platform::kHkeyLocalMachine, kSessionManagerKey,
                             platform::kKeyAllAccess, &key) != platform::kErrorSuccess)
    return 1;
  std::vector<uint8_t> data(kRenameListBytes);
  uint32_t type = 0, size = kRenameListBytes;
  // A missing value ends here, and so does a list that does not fit kRenameListBytes; either way
  // the registry value is left untouched.
  if (platform::RegQueryValueExA(key, kPendingRenames, &type, data.data(), &size) !=
      platform::kErrorSuccess) {
    platform::RegCloseKey(key);
    return 1;
  }
  // The next zero-terminated string, bounded by the data read.
  size_t at = 0;
  // Returns the string at `at` and steps past its zero. A last string without a terminator ends at
  // `size`, so the walk stays within the bytes read.
  auto next = [&]() {
    size_t end = at;
    while (end < size && data[end] != 0) ++end;
    std::string s(reinterpret_cast<const char*>(data.data()) + at, end - at);
    at = end < size ? end + 1 : size;
    return s;
  };
  // The list rebuilt without the dropped pairs. With the source "a", the strings "a", "", "b", "c"
  // shrink to "b", "c" and the closing zero.
  std::vector<uint8_t> kept;
  bool removed = false;
  while (at < size) {
    std::string from = next();
    if (from.empty()) break;  // the list's end
    // The target is read before the source is compared, because a dropped pair must use up both
    // strings. Otherwise the next source would be read from the wrong place.
    std::string to = next();  // empty: a deletion
    if (from == source) {
      removed = true;
      continue;
    }
    kept.insert(kept.end(), from.begin(), from.end());
    kept.push_back(0);
    kept.insert(kept.end(), to.begin(), to.end());
    kept.push_back(0);
  }
  // The empty string that ends the list, which the loop stopped at and did not copy.
  kept.push_back(0);
  // A list without the source stays exactly as it was.
  if (removed)
    platform::RegSetValueExA(key, kPendingRenames, type, kept.data(),
                             static_cast<uint32_t>(kept.size()));
  platform::RegCloseKey(key);
  return 1;
}

// Copies and registers the monitor unless it is there. 1 when installed now.
int installKvxPortMonitor() {
  // An unknown state (-1) stops the installation just as an installed monitor does, so nothing is
  // copied over on a guess.
  if (MonitorInstalled() != 0) return 0;
  std::string source = MonitorSourcePath();
  std::string target = SystemFile(kMonitorLibrary);
  // The library has to be in the system folder before AddMonitor, which is given only its bare
  // file name.
  if (source.empty() || !platform::CopyFileAnsi(source, target, false)) return 0;
  platform::MonitorInfo monitor;
  monitor.name = kMonitorName;
  monitor.environment = kMonitorEnvironment;
  monitor.library = kMonitorLibrary;
  if (!platform::AddMonitor(monitor)) return 0;
  return CleanPendingRenames(source);
}

// Deletes the monitor and its library when no port of it remains.
int removeKvxPortMonitor() {
  // Only a definite 1 goes on; when the monitors cannot be listed, nothing is removed.
  if (MonitorInstalled() != 1) return 0;
  std::vector<platform::PortInfo> ports;
  if (!platform::EnumPorts(ports)) return 0;
  // One remaining port is enough to keep the monitor, since that port depends on it.
  for (const platform::PortInfo& p : ports)
    if (p.monitor == kMonitorName) return 0;
  // The registration goes before the file, so that no registered monitor is left without its
  // library. If this step fails, the file stays.
  if (!platform::DeleteMonitor(kMonitorEnvironment, kMonitorName)) return 0;
  return platform::DeleteFileAnsi(SystemFile(kMonitorLibrary)) ? 1 : 0;
}

// Sends one port command; the channel is closed on every path.
bool SendPortCommand(const char16_t* command, const char* port, bool& accepted) {
  accepted = false;
  platform::PrinterHandle channel = 0;
  if (!OpenMonitorChannel(channel)) return false;
  std::u16string wide;
  bool sent = false;
  uint32_t status = 0;
  // A port name that is null or too long sends nothing, but still runs on to the close below.
  if (toWideString(port, wide)) {
    std::vector<uint8_t> input = WideBytes(wide);
    uint32_t needed = 0;
    sent = platform::XcvData(channel, command, input.data(), static_cast<uint32_t>(input.size()),
                             nullptr, 0, &needed, &status);
  }
  bool closed = platform::ClosePrinter(channel);
  accepted = sent && status == platform::kErrorSuccess;
  return sent && closed;
}

// Succeeds when the command was delivered, whatever the monitor answered. The monitor's removal is
// then tried, and its result does not change the return value.
int deleteKvxPort(const char* port) {
  bool accepted = false;
  if (!SendPortCommand(u"DeletePort", port, accepted)) return 0;
  removeKvxPortMonitor();
  return 1;
}

// Covers local printers and connections to remote ones, so DeleteDriver and IsExistPrinter search
// the same set.
bool ListPrinters(std::vector<platform::PrinterInfo>& printers) {
  return platform::EnumPrinters(platform::kPrinterEnumLocal | platform::kPrinterEnumConnections,
                                printers);
}

// An absent name is skipped, since joining an empty one would give a path to the folder itself.
// The result of the deletion is not reported.
void DeleteIfNamed(const std::string& folder, const char* name) {
  if (name && *name) platform::DeleteFileAnsi(platform::JoinPath(folder, name));
}

// The driver's ".BUD" file: file 2's folder part and base name with that
// extension, in the same driver folder as file 2.
std::string BudFileName(std::string_view file2) {
  size_t name_at = platform::FileNameOffset(file2);
  // Only a dot inside the file name starts an extension; one further left belongs to a folder.
  // "KVX.DLL" gives "KVX.BUD", and "KVX" without a dot gives the same.
  size_t dot = file2.rfind('.');
  std::string_view stem =
      dot == std::string_view::npos || dot < name_at ? file2 : file2.substr(0, dot);
  return std::string(stem) + ".BUD";
}

}  // namespace

using platform::GuardExport;

// The first argument of GuardExport here, as in the other exports that return a value, equals that
// export's own failure result.
PORTAID_API int AddKvxPort(const char* port_name) {
  return GuardExport(0, [&] {
    // The result is ignored because 0 also stands for a monitor that is there already. Whether the
    // monitor can be used shows when the port command is sent.
    installKvxPortMonitor();
    bool accepted = false;
    bool done = SendPortCommand(u"AddPort", port_name, accepted);
    return done && accepted ? 1 : 0;
  });
}

PORTAID_API int CheckOfficeRunning(void) {
  return GuardExport(-1, [] {
    std::vector<platform::ProcessEntry> processes;
    // Kept apart from an empty match: -1 means that nothing could be checked, 0 that the list was
    // searched in vain.
    if (!platform::SnapshotProcesses(processes)) return -1;
    for (const platform::ProcessEntry& p : processes)
      for (std::string_view office : {"WINWORD.EXE", "EXCEL.EXE", "POWERPNT.EXE"})
        if (SameNoCase(p.exe_name, office)) return 1;
    return 0;
  });
}

// Works from the users down to what they use: printers, then the port and its monitor, then the
// driver files. A failure among the printers returns before the port and the files are touched.
PORTAID_API int DeleteDriver(const char* printer_name, const char* port_name,
                             const char* driver_file1, const char* driver_file2,
                             const char* driver_file3, const char* system_file) {
  return GuardExport(0, [&] {
    std::vector<platform::PrinterInfo> printers;
    if (!ListPrinters(printers)) return 0;
    for (const platform::PrinterInfo& p : printers) {
      // A null printer name matches nothing, so the port and the files are still removed. Where
      // several printers match, those deleted before a failure stay deleted.
      if (!printer_name || !SameNoCase(p.name, printer_name)) continue;
      platform::PrinterDefaults defaults;
      defaults.datatype = p.datatype;
      defaults.access = platform::kPrinterAllAccess;
      platform::PrinterHandle printer = 0;
      if (!platform::OpenPrinter(p.name, &printer, &defaults)) return 0;
      // The result is held so that the handle is closed before a failure returns.
      bool deleted = platform::DeletePrinter(printer);
      platform::ClosePrinter(printer);
      if (!deleted) return 0;
    }
    // From here on failures do not change the result: a port or file that cannot be deleted still
    // leaves the return value at 1.
    deleteKvxPort(port_name);
    std::string drivers;
    if (platform::GetPrinterDriverDirectory({}, drivers)) {
      // Version 3 printer drivers are kept in the subfolder "3" of the driver directory.
      std::string version3 = platform::JoinPath(drivers, "3");
      DeleteIfNamed(version3, driver_file1);
      DeleteIfNamed(version3, driver_file2);
      DeleteIfNamed(version3, driver_file3);
      // This test is needed besides the one in DeleteIfNamed: an empty name would turn into
      // ".BUD", and a null one cannot become a string view.
      if (driver_file2 && *driver_file2) DeleteIfNamed(version3, BudFileName(driver_file2).c_str());
    }
    DeleteIfNamed(platform::SystemDirectoryAnsi(), system_file);
    return 1;
  });
}

PORTAID_API int GetOfficeVersion(void) {
  return GuardExport(-1, [] {
    HKey app = 0, current = 0;
    if (platform::RegOpenKeyEx(platform::kHkeyClassesRoot, std::string_view("Word.Application"),
                               platform::kKeyRead, &app) != platform::kErrorSuccess)
      return -1;
    long r = platform::RegOpenKeyEx(app, std::string_view("CurVer"), platform::kKeyRead, &current);
    // The parent key can be closed at once, because the opened subkey has a handle of its own. `r`
    // is tested afterwards so that both outcomes close it.
    platform::RegCloseKey(app);
    if (r != platform::kErrorSuccess) return -1;
    char value[kNameBytes] = {};
    uint32_t size = sizeof value;
    r = platform::RegQueryValueExA(current, "", nullptr, reinterpret_cast<uint8_t*>(value), &size);
    platform::RegCloseKey(current);
    if (r != platform::kErrorSuccess) return -1;
    // Registry text may lack its terminator, so the length is limited to the bytes returned.
    std::string_view text(value, strnlen(value, size));
    static constexpr std::string_view kVersions[] = {"Word.Application.7",  "Word.Application.8",
                                                     "Word.Application.9",  "Word.Application.10",
                                                     "Word.Application.11", "Word.Application.12"};
    // The position gives the result: "Word.Application.11" is at index 4 and returns 5. Whole
    // strings are compared, so "Word.Application.1" does not match version 10.
    for (size_t i = 0; i < std::size(kVersions); ++i)
      if (SameNoCase(text, kVersions[i])) return static_cast<int>(i) + 1;
    return 0;
  });
}

PORTAID_API char* GetVistaLocalLowPath(char* buffer) {
  return GuardExport(nullptr, [&]() -> char* {
    if (!buffer) return nullptr;
    std::u16string path;
    if (!platform::GetKnownFolderPath(platform::KnownFolder::kLocalAppDataLow, path) ||
        path.empty())
      return nullptr;
    // The result is the caller's own buffer, so there is nothing to free. A path that cannot be
    // converted into it gives null.
    return platform::WideToAnsi(path.c_str(), buffer, kNameBytes) ? buffer : nullptr;
  });
}

PORTAID_API int IsExistPrinter(const char* printer_name) {
  return GuardExport(0, [&] {
    std::vector<platform::PrinterInfo> printers;
    // A failed listing also gives 0, so that answer does not prove that the printer is absent.
    if (!printer_name || !ListPrinters(printers)) return 0;
    for (const platform::PrinterInfo& p : printers)
      if (SameNoCase(p.name, printer_name)) return 1;
    return 0;
  });
}

PORTAID_API void SHChangeNotifyUpdateIcon(void) {
  GuardExport([&] {
    // No item is passed, because a change of associations is not tied to one file or folder.
    platform::ShellChangeNotify(platform::kShcneAssocChanged, platform::kShcnfIdList, nullptr,
                                nullptr);
  });
}

PORTAID_API int UpdateSupportProductCount(void) {
  return GuardExport(0, [] {
    HKey key = 0;
    if (platform::RegOpenKeyEx(platform::kHkeyLocalMachine, kUpdateKey, platform::kKeyRead, &key) !=
        platform::kErrorSuccess)
      return 0;
    int count = 0;
    for (uint32_t index = 0;; ++index) {
      char name[kNameBytes];
      // Set again on each pass, because the call replaces the buffer size with the length of the
      // name.
      uint32_t chars = kNameBytes;
      long r = platform::RegEnumKeyExA(key, index, name, &chars);
      // A name too long for the buffer still stands for a product and is counted. Any other code
      // ends the loop, the normal end of the list included: with three subkeys, index 3 stops it
      // at a count of 3.
      if (r != platform::kErrorSuccess && r != platform::kErrorMoreData) break;
      ++count;
    }
    platform::RegCloseKey(key);
    return count;
  });
}
