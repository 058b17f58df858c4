/*
 * Keeps printers, drivers, monitors, ports and queued jobs in one text file under the machine
 * root, and prints through driver libraries loaded with dlopen. Reads and changes go through
 * WithStore, which takes a lock, parses the whole file, runs a callback on the result and, after a
 * change, writes everything back; processes thus share one queue through the file. Names arrive in
 * ANSI, are stored as UTF-8 and go out in ANSI again. Open handles and loaded drivers belong to
 * this process alone. A print job is queued, waits for its turn, opens the driver's document,
 * hands over pages and finally leaves the queue.
 */
#include "platform/spooler/spooler.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/base/diag.h"
#include "platform/base/file_lock.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/config/folders.h"
#include "platform/kernel/error.h"
#include "platform/kernel/process.h"
#include "platform/spooler/monitor.h"

namespace platform {
namespace {

// A name with this prefix opens a monitor's configuration channel instead of a printer.
// OpenPrinter compares it byte for byte, case included.
constexpr std::string_view kXcvMonitorPrefix = ",XcvMonitor ";
constexpr std::string_view kLocalMonitor = "Local Port";
constexpr std::string_view kLocalMonitorLibrary = "localspl.dll";

// ---- Names -----------------------------------------------------------------

char Fold(char c) {
  // Folds ASCII letters only. Bytes of multi-byte UTF-8 characters pass unchanged, so names that
  // differ in the case of an accented letter count as different.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Fold(x) == Fold(y); });
}

// Tabs separate fields and line ends separate records in the store file, so a field holding one
// would break the line it is saved in.
bool CleanField(std::string_view s) {
  return s.find_first_of("\t\r\n") == std::string_view::npos;
}

// ANSI in, UTF-8 kept; false when it does not convert or holds a separator.
bool ToStored(std::string_view ansi, std::string& out) {
  return AnsiToUtf8(ansi, out) && CleanField(out);
}

// A text the code page cannot hold comes back empty, so the enumerations show a blank field for it
// instead of failing.
std::string ToAnsi(std::string_view utf8) {
  std::string out;
  return Utf8ToAnsi(utf8, out) ? out : std::string();
}

// An empty environment stands for the one the spooler has.
bool KnownEnvironment(std::string_view env) {
  return env.empty() || SameName(env, kSpoolerEnvironment);
}

// Returns false so that callers, store callbacks included, can refuse with one return statement;
// WithStore passes a callback's refusal on without setting another code.
bool Fail(uint32_t code) {
  SetLastError(code);
  return false;
}

bool Done() {
  SetLastError(kErrorSuccess);
  return true;
}

// ---- The store -------------------------------------------------------------

struct StoredJob {
  uint32_t id = 0;
  std::string printer;   // UTF-8
  std::string document;  // UTF-8
  // LoadStore drops the job once this process is no longer alive, so a program that ends without
  // cleaning up does not hold up the queue.
  ProcessIdentity owner;
  uint32_t status = 0;
  uint32_t pages = 0;
};

// A copy parsed afresh for one WithStore call. Pointers into its lists must not outlive the
// callback, so callers copy out what they need.
struct Store {
  std::vector<PrinterInfo> printers;  // every text field UTF-8
  std::vector<DriverInfo> drivers;
  std::vector<MonitorInfo> monitors;
  std::vector<PortInfo> ports;
  std::string default_printer;
  std::vector<StoredJob> jobs;  // queue order
  // The last id handed out. It is saved apart from the jobs, so ids go on rising after the queue
  // has emptied.
  uint32_t last_job = 0;
};

std::string StorePath() {
  return JoinPath(MachineRoot(), "spooler.dat");
}

// Empty fields are kept and the result has at least one element, so LoadStore may read f[0] even
// of a blank line. "M", tab, "x", tab, tab, "y" gives four fields, the third empty.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (true) {
    size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string_view::npos ? line.size() - at : tab - at));
    if (tab == std::string_view::npos) return out;
    at = tab + 1;
  }
}

// Stands in while there is no store file; it reaches the disk with the first change that is saved.
Store FreshStore() {
  Store s;
  s.monitors.push_back(MonitorInfo{std::string(kLocalMonitor), std::string(kSpoolerEnvironment),
                                   std::string(kLocalMonitorLibrary)});
  for (const char* port : {"LPT1:", "COM1:", "FILE:"})
    s.ports.push_back(PortInfo{port, std::string(kLocalMonitor), "Local Port"});
  return s;
}

// Lines of tab-separated fields, the first naming the record; lines that do
// not parse are skipped.
bool LoadStore(Store& s) {
  s = Store{};
  std::string path = StorePath();
  if (!FileExists(path)) {
    s = FreshStore();
    return true;
  }
  std::vector<uint8_t> bytes;
  // A file that exists but cannot be read is an error, not an empty store; otherwise the next
  // change would overwrite all records with nearly nothing.
  if (!ReadWholeFile(path, bytes)) return false;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    auto f = SplitTabs(line);
    auto str = [&](size_t i) { return std::string(f[i]); };
    // The count is the tag plus the fields SaveStore writes for it, here one and five. Checking it
    // exactly keeps the indexes below within the line, and a new field must change both functions
    // together.
    if (f[0] == "P" && f.size() == 6) {
      PrinterInfo p{str(1), str(2), str(3), str(4),
                    static_cast<uint32_t>(std::strtoul(str(5).c_str(), nullptr, 10))};
      s.printers.push_back(std::move(p));
    } else if (f[0] == "D" && f.size() == 6) {
      s.drivers.push_back(DriverInfo{str(1), str(2), str(3), str(4), str(5)});
    } else if (f[0] == "M" && f.size() == 4) {
      s.monitors.push_back(MonitorInfo{str(1), str(2), str(3)});
    } else if (f[0] == "O" && f.size() == 4) {
      s.ports.push_back(PortInfo{str(1), str(2), str(3)});
    } else if (f[0] == "F" && f.size() == 2) {
      s.default_printer = str(1);
    } else if (f[0] == "J" && f.size() == 8) {
      // Parsed at full width because the owner's start value is stored without narrowing; the
      // other numbers are cast down.
      auto num = [&](size_t i) { return std::strtoull(str(i).c_str(), nullptr, 10); };
      StoredJob j;
      j.id = static_cast<uint32_t>(num(1));
      j.printer = str(2);
      j.document = str(3);
      j.owner = ProcessIdentity{static_cast<int32_t>(num(4)), num(5)};
      j.status = static_cast<uint32_t>(num(6));
      j.pages = static_cast<uint32_t>(num(7));
      // A job whose process has ended has left the queue.
      if (IsProcessAlive(j.owner)) s.jobs.push_back(std::move(j));
    } else if (f[0] == "K" && f.size() == 2) {
      s.last_job = static_cast<uint32_t>(std::strtoul(str(1).c_str(), nullptr, 10));
    }
  }
  return true;
}

// The order of the fields must match the indexes LoadStore reads. A printer becomes a line such as
// P, Laser, LPT1:, PS, RAW, 0 with tabs between.
bool SaveStore(const Store& s) {
  std::string out;
  // Takes views, also of the temporary strings to_string makes; those live until the call has
  // returned, by which time the text has been copied into `out`.
  auto line = [&](std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (std::string_view f : fields) {
      if (!first) out += '\t';
      out += f;
      first = false;
    }
    out += '\n';
  };
  for (const MonitorInfo& m : s.monitors) line({"M", m.name, m.environment, m.library});
  for (const PortInfo& p : s.ports) line({"O", p.name, p.monitor, p.description});
  for (const DriverInfo& d : s.drivers)
    line({"D", d.name, d.environment, d.driver_file, d.data_file, d.config_file});
  for (const PrinterInfo& p : s.printers)
    line({"P", p.name, p.port, p.driver, p.datatype, std::to_string(p.attributes)});
  if (!s.default_printer.empty()) line({"F", s.default_printer});
  for (const StoredJob& j : s.jobs)
    line({"J", std::to_string(j.id), j.printer, j.document, std::to_string(j.owner.pid),
          std::to_string(j.owner.start), std::to_string(j.status), std::to_string(j.pages)});
  if (s.last_job) line({"K", std::to_string(s.last_job)});
  return WriteFileAtomic(
      StorePath(),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
}

// Returns the first item whose name matches without regard to ASCII case, or null. The pointer
// goes stale when the list grows or shrinks.
template <typename T>
T* Find(std::vector<T>& list, std::string_view name) {
  for (T& item : list)
    if (SameName(item.name, name)) return &item;
  return nullptr;
}

// Runs a read (exclusive = false) or a change of the store; a change is saved
// when `f` returns true.
template <typename F>
bool WithStore(bool change, F&& f) {
  // Held until the function returns, so loading, the callback and saving form one step and no
  // change by another process is lost in between.
  MachineLock lock("spooler.lock", change);
  Store s;
  if (!lock.ok() || !LoadStore(s)) return Fail(kErrorAccessDenied);
  // A refusal leaves the file as it was, whatever the callback did to its copy, and keeps the
  // error code it set. A success resets the last error.
  if (!f(s)) return false;
  if (change && !SaveStore(s)) return Fail(kErrorAccessDenied);
  return Done();
}

// ---- Handles -----------------------------------------------------------------

struct OpenItem {
  bool channel = false;  // a monitor's configuration channel
  std::string name;      // printer or monitor, UTF-8
  uint32_t access = 0;
};

// The handles open in this process, guarded by `mu`. Values start at 0x2000 and rise by 4 (0x2000,
// 0x2004, ...), so they differ from the 0 OpenPrinter leaves on failure.
struct Handles {
  std::mutex mu;
  std::unordered_map<PrinterHandle, OpenItem> items;
  PrinterHandle next = 0x2000;
};

Handles& H() {
  // Allocated once and not freed, so it stays usable while static objects are destroyed at exit.
  static auto* h = new Handles;
  return *h;
}

// Copies the item out, so the caller works without the mutex and is not disturbed when another
// thread closes the handle. It sets no error code; callers do.
bool Lookup(PrinterHandle handle, OpenItem& out) {
  Handles& h = H();
  std::lock_guard<std::mutex> lock(h.mu);
  auto it = h.items.find(handle);
  if (it == h.items.end()) return false;
  out = it->second;
  return true;
}

std::string LibraryPath(std::string_view library) {
  return AnsiPathToOs(JoinPath(SystemDirectoryAnsi(), ToAnsi(library)));
}

// A monitor library, loaded for one call.
class MonitorLibrary {
 public:
  explicit MonitorLibrary(std::string_view library) {
    std::string path = LibraryPath(library);
    if (library.empty() || path.empty() || !FileExists(path)) {
      error_ = kErrorModNotFound;
      return;
    }
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      error_ = kErrorModNotFound;
      return;
    }
    entry_ = reinterpret_cast<MonitorXcvDataFn>(::dlsym(handle_, kMonitorXcvDataSymbol));
    // The library stays loaded even without the entry; the destructor unloads it.
    if (!entry_) error_ = kErrorProcNotFound;
  }
  ~MonitorLibrary() {
    if (handle_) ::dlclose(handle_);
  }
  // A copy would close the same library handle a second time.
  MonitorLibrary(const MonitorLibrary&) = delete;
  MonitorLibrary& operator=(const MonitorLibrary&) = delete;

  // Null whenever error() holds a code. The pointer is valid only while this object lives, since
  // the destructor unloads the library.
  MonitorXcvDataFn entry() const { return entry_; }
  uint32_t error() const { return error_; }

 private:
  void* handle_ = nullptr;
  MonitorXcvDataFn entry_ = nullptr;
  uint32_t error_ = kErrorSuccess;
};

}  // namespace

// ---- Printers --------------------------------------------------------------

bool EnumPrinters(uint32_t flags, std::vector<PrinterInfo>& out) {
  out.clear();
  return WithStore(false, [&](Store& s) {
    for (const PrinterInfo& p : s.printers) {
      // The network attribute alone decides which of the two flags lists a printer; with both
      // flags set, all are listed.
      bool connection = (p.attributes & kPrinterAttributeNetwork) != 0;
      if (!(flags & (connection ? kPrinterEnumConnections : kPrinterEnumLocal))) continue;
      out.push_back(
          PrinterInfo{ToAnsi(p.name), ToAnsi(p.port), ToAnsi(p.driver), p.datatype, p.attributes});
    }
    return true;
  });
}

bool AddPrinter(const PrinterInfo& printer) {
  PrinterInfo p = printer;
  // A leading comma is refused so that no printer can be named like a monitor channel, which
  // OpenPrinter would open instead. The datatype is not converted, only checked for separators.
  if (!ToStored(printer.name, p.name) || p.name.empty() || p.name.find(',') == 0 ||
      !ToStored(printer.port, p.port) || !ToStored(printer.driver, p.driver) ||
      !CleanField(p.datatype))
    return Fail(kErrorInvalidPrinterName);
  return WithStore(true, [&](Store& s) {
    if (Find(s.printers, p.name)) return Fail(kErrorPrinterAlreadyExists);
    if (!Find(s.drivers, p.driver)) return Fail(kErrorUnknownPrinterDriver);
    // A network printer may name a port the store does not know; a local one needs an entry in the
    // port list.
    if (!(p.attributes & kPrinterAttributeNetwork) && !Find(s.ports, p.port))
      return Fail(kErrorUnknownPort);
    s.printers.push_back(p);
    // The first printer added becomes the default, as does the next one added after the default
    // was cleared.
    if (s.default_printer.empty()) s.default_printer = p.name;
    return true;
  });
}

bool GetDefaultPrinter(std::string& name) {
  name.clear();
  std::string found;
  if (!WithStore(false, [&](Store& s) {
        found = s.default_printer;
        return true;
      }))
    return false;
  // The read succeeds whether or not a default is set, so its absence becomes an error only here.
  if (found.empty()) return Fail(kErrorFileNotFound);
  name = ToAnsi(found);
  return Done();
}

bool SetDefaultPrinter(std::string_view name) {
  std::string stored;
  if (!ToStored(name, stored)) return Fail(kErrorInvalidPrinterName);
  return WithStore(true, [&](Store& s) {
    // An empty name clears the default without looking for a printer.
    if (stored.empty()) {
      s.default_printer.clear();
      return true;
    }
    PrinterInfo* p = Find(s.printers, stored);
    if (!p) return Fail(kErrorInvalidPrinterName);
    // Keeps the spelling of the printer's own record: a request for "LASER" stores "Laser" when
    // that is how it was added.
    s.default_printer = p->name;
    return true;
  });
}

bool OpenPrinter(std::string_view name, PrinterHandle* handle, const PrinterDefaults* defaults) {
  if (!handle) return Fail(kErrorInvalidParameter);
  *handle = 0;
  std::string stored;
  if (!ToStored(name, stored) || stored.empty()) return Fail(kErrorInvalidPrinterName);
  OpenItem item;
  // Without defaults, or with an access of 0, the handle gets plain use access.
  item.access = defaults && defaults->access ? defaults->access : kPrinterAccessUse;
  // What follows the prefix is the monitor's name: ",XcvMonitor Local Port" opens the channel of
  // "Local Port". A channel also needs administer access, checked before the store is read.
  if (stored.compare(0, kXcvMonitorPrefix.size(), kXcvMonitorPrefix) == 0) {
    item.channel = true;
    item.name = stored.substr(kXcvMonitorPrefix.size());
    if (!(item.access & kServerAccessAdminister)) return Fail(kErrorAccessDenied);
  } else {
    item.name = stored;
  }
  // The lookup only proves that the name exists now. The handle keeps the name, not the record, so
  // later calls look it up again and may find it gone.
  bool found = false;
  if (!WithStore(false, [&](Store& s) {
        found = item.channel ? Find(s.monitors, item.name) != nullptr
                             : Find(s.printers, item.name) != nullptr;
        return true;
      }))
    return false;
  if (!found) return Fail(kErrorInvalidPrinterName);
  Handles& h = H();
  std::lock_guard<std::mutex> lock(h.mu);
  *handle = h.next;
  h.next += 4;
  h.items[*handle] = item;
  return Done();
}

bool ClosePrinter(PrinterHandle handle) {
  Handles& h = H();
  std::lock_guard<std::mutex> lock(h.mu);
  if (h.items.erase(handle) == 0) return Fail(kErrorInvalidHandle);
  return Done();
}

bool DeletePrinter(PrinterHandle handle) {
  OpenItem item;
  if (!Lookup(handle, item) || item.channel) return Fail(kErrorInvalidHandle);
  // Every bit of the full access mask must be present, not just one of them.
  if ((item.access & kPrinterAllAccess) != kPrinterAllAccess) return Fail(kErrorAccessDenied);
  return WithStore(true, [&](Store& s) {
    auto it = std::find_if(s.printers.begin(), s.printers.end(),
                           [&](const PrinterInfo& p) { return SameName(p.name, item.name); });
    if (it == s.printers.end()) return Fail(kErrorInvalidPrinterName);
    // The default and the jobs are matched through it->name, so the printer must be erased last;
    // after that `it` is no longer valid. A program still printing one of these jobs notices at
    // its next Page or End.
    if (SameName(s.default_printer, it->name)) s.default_printer.clear();
    std::erase_if(s.jobs, [&](const StoredJob& j) { return SameName(j.printer, it->name); });
    s.printers.erase(it);
    return true;
  });
}

bool XcvData(PrinterHandle handle, std::u16string_view command, const uint8_t* input,
             uint32_t input_size, uint8_t* output, uint32_t output_size, uint32_t* needed,
             uint32_t* status) {
  OpenItem item;
  if (!Lookup(handle, item) || !item.channel) return Fail(kErrorInvalidHandle);
  // Either buffer may be null as long as its size is 0; the two result pointers are required.
  if (!needed || !status || (!input && input_size) || (!output && output_size))
    return Fail(kErrorInvalidParameter);
  std::string library;
  if (!WithStore(false, [&](Store& s) {
        MonitorInfo* m = Find(s.monitors, item.name);
        if (!m) return Fail(kErrorUnknownPrintMonitor);
        // The name is copied out so that the store lock is released before the monitor's own code
        // runs.
        library = m->library;
        return true;
      }))
    return false;
  // The local monitor has no channel to call, so it is refused before any library is loaded.
  if (SameName(library, kLocalMonitorLibrary)) return Fail(kErrorInvalidFunction);
  MonitorLibrary lib(library);
  if (!lib.entry()) return Fail(lib.error());
  std::u16string monitor, cmd(command);
  if (!Utf8ToWide(item.name, monitor)) return Fail(kErrorInvalidParameter);
  *needed = 0;
  *status = kErrorSuccess;
  // A zero return means the monitor did not take the call. An error of its own arrives in *status
  // while this function still returns true, so callers must look at both.
  if (!lib.entry()(monitor.c_str(), cmd.c_str(), input, input_size, output, output_size, needed,
                   status))
    return Fail(kErrorInvalidFunction);
  return Done();
}

// ---- Drivers ---------------------------------------------------------------

bool AddPrinterDriver(const DriverInfo& driver) {
  if (!KnownEnvironment(driver.environment)) return Fail(kErrorInvalidEnvironment);
  DriverInfo d = driver;
  // Stored in the spooler's own spelling, whether the caller left it empty or used other letter
  // case.
  d.environment = kSpoolerEnvironment;
  if (!ToStored(driver.name, d.name) || d.name.empty() ||
      !ToStored(driver.driver_file, d.driver_file) || !ToStored(driver.data_file, d.data_file) ||
      !ToStored(driver.config_file, d.config_file))
    return Fail(kErrorInvalidParameter);
  return WithStore(true, [&](Store& s) {
    if (Find(s.drivers, d.name)) return Fail(kErrorPrinterDriverAlreadyInstalled);
    // The driver file itself is not looked for here; that happens when a printer using it is first
    // asked for its caps or printed to.
    s.drivers.push_back(d);
    return true;
  });
}

bool EnumPrinterDrivers(std::vector<DriverInfo>& out) {
  out.clear();
  return WithStore(false, [&](Store& s) {
    for (const DriverInfo& d : s.drivers)
      out.push_back(DriverInfo{ToAnsi(d.name), d.environment, ToAnsi(d.driver_file),
                               ToAnsi(d.data_file), ToAnsi(d.config_file)});
    return true;
  });
}

bool GetPrinterDriverDirectory(std::string_view environment, std::string& out) {
  out.clear();
  if (!KnownEnvironment(environment)) return Fail(kErrorInvalidEnvironment);
  std::string system = AnsiPathToOs(SystemDirectoryAnsi());
  if (system.empty()) return Fail(kErrorPathNotFound);
  std::string path = system;
  // Creates the folders on the way down, one level at a time because mkdir makes no parents. A
  // level that exists already just makes mkdir fail, which does not matter. DriverOfPrinter adds
  // the subfolder "3".
  for (const char* level : {"spool", "drivers", "w32x86"}) {
    path = JoinPath(path, level);
    ::mkdir(path.c_str(), 0755);
  }
  if (!Utf8ToAnsi(path, out)) return Fail(kErrorPathNotFound);
  return Done();
}

// ---- Monitors and ports ----------------------------------------------------

bool EnumMonitors(std::vector<MonitorInfo>& out) {
  out.clear();
  return WithStore(false, [&](Store& s) {
    for (const MonitorInfo& m : s.monitors)
      out.push_back(MonitorInfo{ToAnsi(m.name), m.environment, ToAnsi(m.library)});
    return true;
  });
}

bool AddMonitor(const MonitorInfo& monitor) {
  if (!KnownEnvironment(monitor.environment)) return Fail(kErrorInvalidEnvironment);
  MonitorInfo m;
  m.environment = kSpoolerEnvironment;
  // The library must be a bare file name, since it is joined to the system folder.
  if (!ToStored(monitor.name, m.name) || m.name.empty() || !ToStored(monitor.library, m.library) ||
      m.library.empty() || m.library.find_first_of("/\\") != std::string::npos)
    return Fail(kErrorInvalidParameter);
  {
    // A trial load: a monitor whose library is missing or lacks the entry is not registered. The
    // block ends the load before the store is locked.
    MonitorLibrary lib(m.library);
    if (!lib.entry()) return Fail(lib.error());
  }
  return WithStore(true, [&](Store& s) {
    if (Find(s.monitors, m.name)) return Fail(kErrorPrintMonitorAlreadyInstalled);
    s.monitors.push_back(m);
    return true;
  });
}

bool DeleteMonitor(std::string_view environment, std::string_view name) {
  if (!KnownEnvironment(environment)) return Fail(kErrorInvalidEnvironment);
  std::string stored;
  if (!ToStored(name, stored)) return Fail(kErrorUnknownPrintMonitor);
  return WithStore(true, [&](Store& s) {
    auto it = std::find_if(s.monitors.begin(), s.monitors.end(),
                           [&](const MonitorInfo& m) { return SameName(m.name, stored); });
    if (it == s.monitors.end()) return Fail(kErrorUnknownPrintMonitor);
    // A monitor stays as long as a port names it. The local monitor of a fresh store, for
    // instance, cannot go until LPT1:, COM1: and FILE: have been deleted.
    for (const PortInfo& p : s.ports)
      if (SameName(p.monitor, it->name)) return Fail(kErrorPrintMonitorInUse);
    s.monitors.erase(it);
    return true;
  });
}

bool EnumPorts(std::vector<PortInfo>& out) {
  out.clear();
  return WithStore(false, [&](Store& s) {
    for (const PortInfo& p : s.ports)
      out.push_back(PortInfo{ToAnsi(p.name), ToAnsi(p.monitor), ToAnsi(p.description)});
    return true;
  });
}

uint32_t AddMonitorPort(std::string_view monitor, std::string_view port,
                        std::string_view description) {
  std::string m, p, d;
  if (!ToStored(monitor, m) || !ToStored(port, p) || p.empty() || !ToStored(description, d))
    return kErrorInvalidParameter;
  // Carries a refusal out of the callback, because this function answers with a code instead of
  // false and a last error.
  uint32_t code = kErrorSuccess;
  bool ok = WithStore(true, [&](Store& s) {
    MonitorInfo* owner = Find(s.monitors, m);
    if (!owner)
      code = kErrorUnknownPrintMonitor;
    else if (Find(s.ports, p))
      code = kErrorAlreadyExists;
    if (code != kErrorSuccess) return false;
    s.ports.push_back(PortInfo{p, owner->name, d});
    return true;
  });
  // Three outcomes: saved gives success; a refusal gives the code set in the callback; a store
  // that could not be locked, read or written leaves `code` at success with `ok` false, and the
  // last error tells why.
  return ok || code != kErrorSuccess ? code : GetLastError();
}

uint32_t DeleteMonitorPort(std::string_view monitor, std::string_view port) {
  std::string m, p;
  if (!ToStored(monitor, m) || !ToStored(port, p)) return kErrorInvalidParameter;
  uint32_t code = kErrorSuccess;
  bool ok = WithStore(true, [&](Store& s) {
    // Both names must match, so a port cannot be deleted through a monitor that does not own it.
    auto it = std::find_if(s.ports.begin(), s.ports.end(), [&](const PortInfo& x) {
      return SameName(x.name, p) && SameName(x.monitor, m);
    });
    if (it == s.ports.end())
      code = kErrorUnknownPort;
    else
      for (const PrinterInfo& printer : s.printers)
        if (!(printer.attributes & kPrinterAttributeNetwork) && SameName(printer.port, it->name))
          code = kErrorBusy;
    if (code != kErrorSuccess) return false;
    s.ports.erase(it);
    return true;
  });
  return ok || code != kErrorSuccess ? code : GetLastError();
}

// ---- Jobs ------------------------------------------------------------------

bool EnumJobs(PrinterHandle printer, uint32_t first, uint32_t count, uint32_t level,
              std::vector<JobInfo>& out) {
  out.clear();
  OpenItem item;
  if (!Lookup(printer, item) || item.channel) return Fail(kErrorInvalidHandle);
  // Both levels fill the same JobInfo; the level is only checked.
  if (level != 1 && level != 2) return Fail(kErrorInvalidLevel);
  return WithStore(false, [&](Store& s) {
    uint32_t at = 0;
    for (const StoredJob& j : s.jobs) {
      if (!SameName(j.printer, item.name)) continue;
      // `first` counts this printer's jobs, not the whole queue. With jobs 7, 9 and 12 of the
      // printer, first 1 and count 1 give just job 9.
      if (at++ < first) continue;
      if (out.size() >= count) break;
      out.push_back(JobInfo{j.id, ToAnsi(j.printer), ToAnsi(j.document), j.status, j.pages,
                            static_cast<uint32_t>(j.owner.pid)});
    }
    return true;
  });
}

bool SetPrinter(PrinterHandle printer, uint32_t level, const void* info, uint32_t command) {
  OpenItem item;
  if (!Lookup(printer, item) || item.channel) return Fail(kErrorInvalidHandle);
  // Purging is the one operation offered, and it takes level 0 without any data.
  if (level != 0 || info) return Fail(kErrorInvalidLevel);
  if (command != kPrinterControlPurge) return Fail(kErrorInvalidParameter);
  if (!(item.access & kPrinterAccessAdminister)) return Fail(kErrorAccessDenied);
  return WithStore(true, [&](Store& s) {
    if (!Find(s.printers, item.name)) return Fail(kErrorInvalidPrinterName);
    // Only the records go. A program in the middle of such a job finds its id missing at the next
    // page and aborts the document.
    std::erase_if(s.jobs, [&](const StoredJob& j) { return SameName(j.printer, item.name); });
    return true;
  });
}

bool SetJob(PrinterHandle printer, uint32_t job_id, uint32_t command) {
  OpenItem item;
  if (!Lookup(printer, item) || item.channel) return Fail(kErrorInvalidHandle);
  if (command != kJobControlPause && command != kJobControlResume && command != kJobControlDelete)
    return Fail(kErrorInvalidParameter);
  if (!(item.access & kPrinterAccessAdminister)) return Fail(kErrorAccessDenied);
  return WithStore(true, [&](Store& s) {
    for (auto it = s.jobs.begin(); it != s.jobs.end(); ++it) {
      // The id must belong to the handle's printer; another printer's job is treated as unknown.
      if (it->id != job_id || !SameName(it->printer, item.name)) continue;
      if (command == kJobControlDelete)
        s.jobs.erase(it);
      else if (command == kJobControlPause)
        it->status |= kJobStatusPaused;
      else
        it->status &= ~kJobStatusPaused;
      return true;
    }
    return Fail(kErrorInvalidParameter);
  });
}

// ---- Printing ----------------------------------------------------------------

namespace {

// The driver's four functions. They stay callable for the life of the process, because a library
// that was accepted is not unloaded.
struct DriverEntries {
  PrinterDriverQueryFn query = nullptr;
  PrinterDriverStartDocFn start_doc = nullptr;
  PrinterDriverPageFn page = nullptr;
  PrinterDriverEndDocFn end_doc = nullptr;
};

// Driver libraries stay loaded once used, as the spooler keeps them.
struct LoadedDrivers {
  std::mutex mu;
  // Keyed by the file's OS path. Failed loads are not entered, so the next attempt tries the file
  // again.
  std::unordered_map<std::string, DriverEntries> by_path;
};

LoadedDrivers& Drivers() {
  static auto* d = new LoadedDrivers;
  return *d;
}

// Makes a document title fit for a store line by turning separators into blanks ("a", tab, "b"
// becomes "a b"), where a printer's name would be refused.
std::string Printable(std::string_view utf8) {
  std::string out(utf8);
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return out;
}

// The driver of a printer: its stored name (UTF-8) and the entries of its
// driver file.
bool DriverOfPrinter(std::string_view printer, std::string& stored_name, DriverEntries& out) {
  std::string wanted;
  if (!ToStored(printer, wanted) || wanted.empty()) return Fail(kErrorInvalidPrinterName);
  std::string file;
  if (!WithStore(false, [&](Store& s) {
        PrinterInfo* p = Find(s.printers, wanted);
        if (!p) return Fail(kErrorInvalidPrinterName);
        DriverInfo* d = Find(s.drivers, p->driver);
        if (!d) return Fail(kErrorUnknownPrinterDriver);
        stored_name = p->name;
        file = d->driver_file;
        return true;
      }))
    return false;
  std::string folder;
  // The stored name must be a bare file name, so that the path below stays in the driver folder.
  if (file.empty() || file.find_first_of("/\\") != std::string::npos ||
      !GetPrinterDriverDirectory({}, folder))
    return Fail(kErrorModNotFound);
  std::string path = AnsiPathToOs(JoinPath(JoinPath(folder, "3"), ToAnsi(file)));
  LoadedDrivers& d = Drivers();
  // Held across the load, so two threads asking for the same new driver do not both load and enter
  // it.
  std::lock_guard<std::mutex> lock(d.mu);
  auto it = d.by_path.find(path);
  if (it == d.by_path.end()) {
    if (path.empty() || !FileExists(path)) return Fail(kErrorModNotFound);
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      DebugOutput(std::string("spooler: cannot load the driver: ") + ::dlerror());
      return Fail(kErrorModNotFound);
    }
    DriverEntries e;
    e.query = reinterpret_cast<PrinterDriverQueryFn>(::dlsym(lib, kPrinterDriverQuerySymbol));
    e.start_doc =
        reinterpret_cast<PrinterDriverStartDocFn>(::dlsym(lib, kPrinterDriverStartDocSymbol));
    e.page = reinterpret_cast<PrinterDriverPageFn>(::dlsym(lib, kPrinterDriverPageSymbol));
    e.end_doc = reinterpret_cast<PrinterDriverEndDocFn>(::dlsym(lib, kPrinterDriverEndDocSymbol));
    // All four entries are required, so later calls need no null checks.
    if (!e.query || !e.start_doc || !e.page || !e.end_doc) {
      ::dlclose(lib);
      return Fail(kErrorProcNotFound);
    }
    it = d.by_path.emplace(path, e).first;
  }
  out = it->second;
  return true;
}

// Tells whether a job is still wanted: purging, deleting it or deleting its printer takes its
// record away. A store that cannot be read also answers false.
bool JobQueued(uint32_t id) {
  bool found = false;
  WithStore(false, [&](Store& s) {
    for (const StoredJob& j : s.jobs) found = found || j.id == id;
    return true;
  });
  return found;
}

// Waits until the job is the first of its printer's queue that is not
// paused, the jobs before it having ended, been purged or lost their
// process, and marks it printing. False when the job itself has left the
// queue meanwhile.
bool AwaitTurn(uint32_t id, const std::string& printer) {
  constexpr uint32_t kQueuePoll = 5;
  // Each look takes the store lock anew and gives it up before sleeping, so other processes can
  // finish or remove their jobs meanwhile.
  for (;;) {
    bool present = false, first = false;
    WithStore(false, [&](Store& s) {
      const StoredJob* head = nullptr;
      for (const StoredJob& j : s.jobs) {
        present = present || j.id == id;
        // With jobs 4 (paused), 5 and 6 on one printer the head is 5, and 6 waits until 5 has
        // left. A paused job is not the head itself, so it waits here until resumed or removed.
        if (!head && SameName(j.printer, printer) && !(j.status & kJobStatusPaused)) head = &j;
      }
      first = head && head->id == id;
      return true;
    });
    if (!present) return false;
    if (first) break;
    Sleep(kQueuePoll);
  }
  // The job is looked up again because it may have been removed since the read lock was released;
  // then nothing is saved and the result is false.
  return WithStore(true, [&](Store& s) {
    for (StoredJob& j : s.jobs)
      if (j.id == id) {
        j.status |= kJobStatusPrinting;
        return true;
      }
    return false;
  });
}

// An id that is no longer queued is no error, so this may follow a purge.
void RemoveJob(uint32_t id) {
  WithStore(true, [&](Store& s) {
    std::erase_if(s.jobs, [&](const StoredJob& j) { return j.id == id; });
    return true;
  });
}

}  // namespace

bool GetPrinterCaps(std::string_view printer, const PrinterDevMode* request,
                    PrinterDriverCaps& out) {
  // Cleared first, so a caller sees zeros after a failure.
  out = PrinterDriverCaps{};
  std::string name;
  DriverEntries e;
  if (!DriverOfPrinter(printer, name, e)) return false;
  std::u16string wide;
  Utf8ToWide(name, wide);
  PrinterDriverCaps caps;
  // A driver that accepts the request must still give a positive resolution and page size, or the
  // answer counts as a refusal.
  if (!e.query(wide.c_str(), request, &caps) || caps.dpi <= 0 || caps.width <= 0 || caps.rows <= 0)
    return Fail(kErrorInvalidParameter);
  out = caps;
  return Done();
}

struct PrintJob::Driver {
  DriverEntries entries;
};

std::unique_ptr<PrintJob> PrintJob::Start(std::string_view printer, std::string_view document,
                                          const PrinterDriverCaps& caps) {
  std::string name;
  DriverEntries e;
  if (!DriverOfPrinter(printer, name, e)) return nullptr;
  std::string doc;
  // A title that does not convert is dropped; printing goes on without it.
  if (!AnsiToUtf8(document, doc)) doc.clear();
  StoredJob job;
  job.printer = name;
  job.document = Printable(doc);
  job.owner = CurrentProcess();
  if (!WithStore(true, [&](Store& s) {
        // The printer may have been deleted since DriverOfPrinter read the store, and a job must
        // not be queued for one that is gone.
        if (!Find(s.printers, name)) return Fail(kErrorInvalidPrinterName);
        // The id is taken and the job appended under one exclusive lock, so two processes cannot
        // draw the same number. After 6 the next job is 7.
        job.id = ++s.last_job;
        s.jobs.push_back(job);
        return true;
      }))
    return nullptr;
  // The printer prints one job at a time, in queue order.
  if (!AwaitTurn(job.id, name)) {
    // The store reads while waiting end with the last error at success, so the failure has to be
    // set here.
    Fail(kErrorInvalidFunction);
    return nullptr;
  }
  std::unique_ptr<PrintJob> out(new PrintJob);
  out->id_ = job.id;
  out->driver_ = std::make_unique<Driver>();
  out->driver_->entries = e;
  std::u16string wide_printer, wide_doc;
  Utf8ToWide(name, wide_printer);
  Utf8ToWide(doc, wide_doc);
  out->doc_ = e.start_doc(wide_printer.c_str(), wide_doc.c_str(), job.id, &caps);
  if (!out->doc_) {
    RemoveJob(job.id);
    // Marks the job as finished so that the destructor, run on return, does not call the driver's
    // end entry without a document state.
    out->done_ = out->aborted_ = true;
    // Must come after RemoveJob, whose store access resets the last error.
    Fail(kErrorInvalidFunction);
    return nullptr;
  }
  Done();
  return out;
}

// A job dropped without End counts as cancelled.
PrintJob::~PrintJob() {
  if (!done_) Finish(true);
}

bool PrintJob::Page(const PrinterPage& page) {
  if (done_) return false;
  // Purges and deletions, also by other processes, take effect here, between two pages.
  if (!JobQueued(id_)) {
    Finish(true);
    return false;
  }
  if (!driver_->entries.page(doc_, &page)) {
    Finish(true);
    return false;
  }
  // Counted only once the driver has accepted the page, then copied into the queue record that
  // EnumJobs reads.
  ++pages_;
  WithStore(true, [&](Store& s) {
    for (StoredJob& j : s.jobs)
      if (j.id == id_) j.pages = pages_;
    return true;
  });
  return true;
}

bool PrintJob::End() {
  // A second call repeats the first result without reaching the driver again.
  if (done_) return !aborted_;
  // A job taken out of the queue after its last page is still ended as aborted, and End then
  // returns false.
  Finish(!JobQueued(id_));
  return !aborted_;
}

void PrintJob::Abort() {
  if (!done_) Finish(true);
}

// Callers check done_ first, so the driver's end entry runs once per document. That entry releases
// the state, hence the cleared pointer. The record goes last: while it is queued it holds back the
// jobs behind it until the driver is through.
void PrintJob::Finish(bool aborted) {
  done_ = true;
  aborted_ = aborted;
  driver_->entries.end_doc(doc_, aborted ? 1 : 0);
  doc_ = nullptr;
  RemoveJob(id_);
}

}  // namespace platform
