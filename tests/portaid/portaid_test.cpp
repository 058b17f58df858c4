/*
 * Exercises the library's port, printer, Office and shell helpers against the platform layer's own
 * registry, spooler, process list and files. Each call's effect is read back through that layer as
 * well as from the return value, so a call that reports success without doing its work still fails
 * here. Port tests go through AddKvxPort, which brings in the monitor with the first port, and
 * DeleteDriver, which takes it away with the last. Several tests begin by expecting no monitor, no
 * Office entry or no notification and leave their own state behind, so they count on starting from
 * a fresh machine.
 */
#include "portaid.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/diag.h"
#include "platform/base/files.h"
#include "platform/config/folders.h"
#include "platform/config/registry.h"
#include "platform/kernel/error.h"
#include "platform/kernel/process.h"
#include "platform/kernel/snapshot.h"
#include "platform/shell/notify.h"
#include "platform/spooler/spooler.h"
#include "tests/support/scratch.h"

namespace {

constexpr char kPrinter[] = "VORNA KVX";
constexpr char kDriver[] = "VORNA KVX Driver";

// The platform names its folders in Windows form; the result is converted to a host path, which
// the test's own file helpers can open.
std::string SystemFile(const std::string& name) {
  return platform::AnsiPathToOs(platform::JoinPath(platform::SystemDirectoryAnsi(), name));
}

std::string DriverFile(const std::string& name) {
  std::string dir;
  EXPECT_TRUE(platform::GetPrinterDriverDirectory({}, dir));
  // The "3" subfolder is made on demand, and the result of mkdir is not looked at because the
  // folder may be there from an earlier call.
  std::string v3 = platform::AnsiPathToOs(platform::JoinPath(dir, "3"));
  ::mkdir(v3.c_str(), 0755);
  return platform::JoinPath(v3, name);
}

// The monitor library that AddKvxPort installs from beside libportaid.
std::string MonitorSource() {
  // The address of a function inside the library identifies the module it was loaded from, so the
  // folder is right wherever the build puts it.
  return platform::JoinPath(platform::ModuleFolderOf(reinterpret_cast<const void*>(&AddKvxPort)),
                            "spoolgate.dll");
}

// True only if "KVX Port" is registered with the expected library; a monitor of that name with
// another library counts as not installed.
bool MonitorInstalled() {
  std::vector<platform::MonitorInfo> monitors;
  EXPECT_TRUE(platform::EnumMonitors(monitors));
  for (const auto& m : monitors)
    if (m.name == "KVX Port") return m.library == "spoolgate.dll";
  return false;
}

// Ports of other monitors, such as LPT1:, are left out. The order is the spooler's own, so tests
// that compare the list check the order as well.
std::vector<std::string> KvxPorts() {
  std::vector<platform::PortInfo> ports;
  EXPECT_TRUE(platform::EnumPorts(ports));
  std::vector<std::string> out;
  for (const auto& p : ports)
    if (p.monitor == "KVX Port") out.push_back(p.name);
  return out;
}

void Touch(const std::string& path) {
  testsupport::WriteFile(path, {'x'});
}

// A multi-string value: each string with its terminator, then one more zero.
std::string MultiString(const std::vector<std::string>& items) {
  // Two items "a" and "b" become five bytes: a, 0, b, 0, 0. An empty item adds a lone zero, so a
  // list with empty items in the middle cannot be read by stopping at the first double zero.
  std::string s;
  for (const auto& i : items) s += i + '\0';
  return s + '\0';
}

// Writes the bytes just as given, so callers supply the terminators that string types need. A
// failed ASSERT leaves only this helper; the calling test goes on.
void SetValue(platform::HKey root, const std::string& key, const std::string& name, uint32_t type,
              const std::string& data) {
  platform::HKey k = 0;
  ASSERT_EQ(platform::RegCreateKeyEx(root, key, &k), platform::kErrorSuccess);
  ASSERT_EQ(platform::RegSetValueExA(k, name, type, reinterpret_cast<const uint8_t*>(data.data()),
                                     static_cast<uint32_t>(data.size())),
            platform::kErrorSuccess);
  platform::RegCloseKey(k);
}

// Returns the raw bytes, terminators included, so that lists can be compared exactly. A missing
// key and a failed read give two different marker texts, which show up in the failure message
// instead of an empty result.
std::string GetValue(platform::HKey root, const std::string& key, const std::string& name) {
  platform::HKey k = 0;
  if (platform::RegOpenKeyEx(root, key, platform::kKeyRead, &k) != platform::kErrorSuccess)
    return "<no key>";
  char data[4096];
  // Goes in as the buffer's capacity and comes back as the number of bytes read.
  uint32_t size = sizeof data;
  long r = platform::RegQueryValueExA(k, name, nullptr, reinterpret_cast<uint8_t*>(data), &size);
  platform::RegCloseKey(k);
  return r == platform::kErrorSuccess ? std::string(data, size) : "<no value>";
}

constexpr char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingRenames[] = "PendingFileRenameOperations";

// The first call registers the driver; later calls find the driver list filled and go straight to
// the printer. All printers made here therefore share one driver.
void AddPrinterOnPort(const std::string& name, const std::string& port) {
  std::vector<platform::DriverInfo> drivers;
  ASSERT_TRUE(platform::EnumPrinterDrivers(drivers));
  if (drivers.empty()) {
    platform::DriverInfo d;
    d.name = kDriver;
    d.driver_file = "kvxdrv.dll";
    ASSERT_TRUE(platform::AddPrinterDriver(d));
  }
  platform::PrinterInfo p;
  p.name = name;
  p.port = port;
  p.driver = kDriver;
  ASSERT_TRUE(platform::AddPrinter(p)) << platform::GetLastError();
}

}  // namespace

TEST(AddKvxPort, InstallsTheMonitorAndAddsThePort) {
  // A pending rename of the monitor's source is dropped, everything else kept.
  const std::string source = MonitorSource();
  // The list is read in pairs, a file and its new name, where an empty new name means deletion at
  // the next start. The monitor's source stands first in two of the five pairs, once to be renamed
  // and once to be deleted; both pairs must go whole, or the remaining names would pair up
  // wrongly.
  SetValue(platform::kHkeyLocalMachine, kSessionManager, kPendingRenames, platform::kRegMultiSz,
           MultiString({"C:\\a.tmp", "C:\\a.dll", source, "C:\\x.dll", "C:\\old.log", "", source,
                        "", "C:\\b.tmp", "C:\\b.dll"}));
  EXPECT_FALSE(MonitorInstalled());

  EXPECT_EQ(AddKvxPort("KVX1:"), 1);
  EXPECT_TRUE(MonitorInstalled());
  EXPECT_EQ(KvxPorts(), std::vector<std::string>{"KVX1:"});
  EXPECT_EQ(testsupport::ReadFile(SystemFile("spoolgate.dll")),
            testsupport::ReadFile(platform::AnsiPathToOs(source)));
  EXPECT_EQ(GetValue(platform::kHkeyLocalMachine, kSessionManager, kPendingRenames),
            MultiString({"C:\\a.tmp", "C:\\a.dll", "C:\\old.log", "", "C:\\b.tmp", "C:\\b.dll"}));

  // Installed already: no copy, no registration, no cleaning; only the port.
  std::string installed = SystemFile("spoolgate.dll");
  // The extra byte makes the installed copy differ from its source, so a second copy would show by
  // wiping it out. The new rename list names the source for the same reason: cleaning would remove
  // that pair.
  std::vector<uint8_t> marked = testsupport::ReadFile(installed);
  marked.push_back(0x5A);
  testsupport::WriteFile(installed, marked);
  const std::string renames = MultiString({source, "C:\\y.dll"});
  SetValue(platform::kHkeyLocalMachine, kSessionManager, kPendingRenames, platform::kRegMultiSz,
           renames);
  EXPECT_EQ(AddKvxPort("KVX2:"), 1);
  EXPECT_EQ(testsupport::ReadFile(installed), marked);
  EXPECT_EQ(GetValue(platform::kHkeyLocalMachine, kSessionManager, kPendingRenames), renames);
  EXPECT_EQ(KvxPorts(), (std::vector<std::string>{"KVX1:", "KVX2:"}));
}

TEST(AddKvxPort, APendingRenameListWithoutTheMonitorIsLeftAsItWas) {
  // Without its final empty string and with bytes behind it: a list written
  // anew would differ.
  const std::string renames = std::string("C:\\a.tmp\0C:\\a.dll\0", 18) + "trail";
  // The list's counted part is two names of eight characters with a terminator each, 18 bytes. The
  // explicit length is needed because a plain literal would end at its first zero.
  SetValue(platform::kHkeyLocalMachine, kSessionManager, kPendingRenames, platform::kRegMultiSz,
           renames);
  EXPECT_EQ(AddKvxPort("KVX1:"), 1);
  EXPECT_TRUE(MonitorInstalled());
  EXPECT_EQ(GetValue(platform::kHkeyLocalMachine, kSessionManager, kPendingRenames), renames);
}

// The cases share one spooler and run in table order: the second "KVX1:" meets the port the first
// one added. It succeeds without adding a second entry, as the port list at the end shows. The
// longest name taken has 99 characters.
TEST(AddKvxPort, PortNames) {
  struct Case {
    std::string name;
    int result;
  } cases[] = {
      {"KVX1:", 1},
      {"KVX1:", 1},  // a port the monitor has already
      {std::string(99, 'p'), 1},
      {std::string(100, 'q'), 0},  // does not fit the conversion buffer
      {"", 0},                     // the monitor refuses it
      {"LPT1:", 0},                // a port of another monitor
  };
  for (const Case& c : cases) EXPECT_EQ(AddKvxPort(c.name.c_str()), c.result) << c.name;
  EXPECT_EQ(KvxPorts(), (std::vector<std::string>{"KVX1:", std::string(99, 'p')}));
  EXPECT_EQ(AddKvxPort(nullptr), 0);
}

TEST(DeleteDriver, RemovesPrinterPortMonitorAndFiles) {
  ASSERT_EQ(AddKvxPort("KVX1:"), 1);
  AddPrinterOnPort(kPrinter, "KVX1:");
  AddPrinterOnPort("Other", "LPT1:");
  // The last entry is the one that must survive, and the loop below stops one short of it.
  // kvxdrv.BUD is not passed to DeleteDriver but is expected to go with the files that are.
  std::vector<std::string> files = {DriverFile("kvxdrv.dll"), DriverFile("kvxui.dll"),
                                    DriverFile("kvx.gpd"),    DriverFile("kvxdrv.BUD"),
                                    SystemFile("kvxsys.dll"), DriverFile("keep.dll")};
  for (const auto& f : files) Touch(f);

  // The printer's name is given in lower case to show that it is matched without regard to case.
  // The printer has to go before its port, since a port in use is not deleted, and the monitor
  // goes only after its last port.
  EXPECT_EQ(DeleteDriver("vorna kvx", "KVX1:", "kvxui.dll", "kvxdrv.dll", "kvx.gpd", "kvxsys.dll"),
            1);
  EXPECT_EQ(IsExistPrinter(kPrinter), 0);
  EXPECT_EQ(IsExistPrinter("Other"), 1);
  EXPECT_TRUE(KvxPorts().empty());
  EXPECT_FALSE(MonitorInstalled());
  EXPECT_FALSE(testsupport::Exists(SystemFile("spoolgate.dll")));
  for (size_t i = 0; i + 1 < files.size(); ++i) EXPECT_FALSE(testsupport::Exists(files[i])) << i;
  EXPECT_TRUE(testsupport::Exists(files.back()));
  // The driver itself stays with the spooler.
  std::vector<platform::DriverInfo> drivers;
  ASSERT_TRUE(platform::EnumPrinterDrivers(drivers));
  EXPECT_EQ(drivers.size(), 1u);
}

TEST(DeleteDriver, WithoutThePrinterStillRemovesPortAndFiles) {
  ASSERT_EQ(AddKvxPort("KVX1:"), 1);
  std::string file = DriverFile("kvxdrv.dll");
  Touch(file);
  // No such printer is installed, and that is no failure: the port, the monitor and the one named
  // file still go. A null or empty file argument is passed over.
  EXPECT_EQ(DeleteDriver(kPrinter, "KVX1:", "", "kvxdrv.dll", nullptr, ""), 1);
  EXPECT_FALSE(testsupport::Exists(file));
  EXPECT_TRUE(KvxPorts().empty());
  EXPECT_FALSE(MonitorInstalled());
  // The driver folder itself is never taken for a file.
  std::string dir;
  ASSERT_TRUE(platform::GetPrinterDriverDirectory({}, dir));
  EXPECT_TRUE(testsupport::Exists(platform::AnsiPathToOs(platform::JoinPath(dir, "3"))));
}

TEST(DeleteDriver, MonitorStaysWhileAPortOfItRemains) {
  ASSERT_EQ(AddKvxPort("KVX1:"), 1);
  ASSERT_EQ(AddKvxPort("KVX2:"), 1);
  EXPECT_EQ(DeleteDriver(kPrinter, "KVX1:", "", "", "", ""), 1);
  EXPECT_TRUE(MonitorInstalled());
  EXPECT_TRUE(testsupport::Exists(SystemFile("spoolgate.dll")));
  EXPECT_EQ(KvxPorts(), std::vector<std::string>{"KVX2:"});
  // A port still used by a printer is not deleted, so the monitor stays too.
  AddPrinterOnPort(kPrinter, "KVX2:");
  // The result is 1 even though KVX2: stays, because kPrinter still prints to it. Success
  // therefore does not tell that the port is gone; only the port list does.
  EXPECT_EQ(DeleteDriver("Another", "KVX2:", "", "", "", ""), 1);
  EXPECT_TRUE(MonitorInstalled());
  EXPECT_EQ(DeleteDriver(kPrinter, "KVX2:", "", "", "", ""), 1);
  EXPECT_FALSE(MonitorInstalled());
  EXPECT_FALSE(testsupport::Exists(SystemFile("spoolgate.dll")));
}

TEST(DeleteDriver, NothingHappensWhenPrintersCannotBeListed) {
  ASSERT_EQ(AddKvxPort("KVX1:"), 1);
  std::string store = platform::JoinPath(platform::MachineRoot(), "spooler.dat");
  std::vector<uint8_t> saved = testsupport::ReadFile(store);
  // A folder in place of the store file makes every read of it fail, while the path itself still
  // exists. The saved bytes are put back at the end so that the ports can be listed again.
  ASSERT_EQ(std::remove(store.c_str()), 0);
  ASSERT_EQ(::mkdir(store.c_str(), 0755), 0);  // an unreadable store
  std::string file = DriverFile("kvxdrv.dll");
  Touch(file);
  // With the printers unknown, DeleteDriver stops before it touches any file. IsExistPrinter has
  // no separate answer for this failure: it gives 0, as for a printer that does not exist.
  EXPECT_EQ(DeleteDriver(kPrinter, "KVX1:", "kvxdrv.dll", "", "", ""), 0);
  EXPECT_EQ(IsExistPrinter(kPrinter), 0);
  EXPECT_TRUE(testsupport::Exists(file));
  ::rmdir(store.c_str());
  testsupport::WriteFile(store, saved);
  EXPECT_EQ(KvxPorts(), std::vector<std::string>{"KVX1:"});
}

TEST(IsExistPrinter, LocalAndConnectedNamesWithoutCase) {
  // Comes first because it also registers the driver that the connection below names.
  AddPrinterOnPort(kPrinter, "FILE:");
  platform::PrinterInfo connection;
  connection.name = "\\\\server\\Laser";
  connection.driver = kDriver;
  connection.attributes = platform::kPrinterAttributeNetwork;
  ASSERT_TRUE(platform::AddPrinter(connection));
  for (const char* name : {"VORNA KVX", "vorna kvx", "\\\\SERVER\\laser"})
    EXPECT_EQ(IsExistPrinter(name), 1) << name;
  // The whole name has to match: neither a leading part nor a name with a trailing blank will do.
  for (const char* name : {"VORNA", "VORNA KVX ", ""}) EXPECT_EQ(IsExistPrinter(name), 0) << name;
  EXPECT_EQ(IsExistPrinter(nullptr), 0);
}

TEST(CheckOfficeRunning, ByExecutableName) {
  EXPECT_EQ(CheckOfficeRunning(), 0);
  struct Case {
    const char* exe;
    int result;
  } cases[] = {
      {"notepad.exe", 0}, {"WINWORD.EXE.bak", 0}, {"winword.exe", 1},
      {"EXCEL.EXE", 1},   {"PowerPnt.exe", 1},
  };
  // Each entry is taken off the list before the next is added, so a match cannot carry over. The
  // executable's whole name counts, without case: "WINWORD.EXE.bak" is no match.
  for (const Case& c : cases) {
    uint32_t pid = platform::AddListedProcess(c.exe);
    ASSERT_NE(pid, 0u);
    EXPECT_EQ(CheckOfficeRunning(), c.result) << c.exe;
    EXPECT_TRUE(platform::RemoveListedProcess(pid));
  }
  // A word processor that has ended is not running, though still listed.
  const pid_t word = ::fork();
  ASSERT_GE(word, 0);
  if (word == 0) {
    ::pause();
    ::_exit(0);
  }
  // The identity ties the listed entry to the real child process, so that the entry can be told
  // from one whose process has ended.
  platform::ProcessIdentity who;
  ASSERT_TRUE(platform::ProcessIdentityOf(word, who));
  ASSERT_NE(platform::AddListedProcess("WINWORD.EXE", who), 0u);
  EXPECT_EQ(CheckOfficeRunning(), 1);
  ::kill(word, SIGKILL);
  int status = 0;
  // The killed child must be reaped before the check: until then it keeps its process number as a
  // zombie.
  ASSERT_EQ(::waitpid(word, &status, 0), word);
  EXPECT_EQ(CheckOfficeRunning(), 0);
  // No snapshot can be taken.
  std::string list = platform::JoinPath(platform::MachineRoot(), "processes.txt");
  // A folder where the list file belongs makes reading fail, which has to give -1 and not the 0 of
  // "not running".
  std::remove(list.c_str());
  ASSERT_EQ(::mkdir(list.c_str(), 0755), 0);
  EXPECT_EQ(CheckOfficeRunning(), -1);
}

TEST(GetOfficeVersion, FromTheRegisteredCurrentVersion) {
  EXPECT_EQ(GetOfficeVersion(), -1);
  platform::HKey k = 0;
  ASSERT_EQ(platform::RegCreateKeyEx(platform::kHkeyClassesRoot, "Word.Application", &k), 0);
  platform::RegCloseKey(k);
  EXPECT_EQ(GetOfficeVersion(), -1);  // no CurVer
  struct Case {
    const char* value;
    int result;
  } cases[] = {
      {"Word.Application.7", 1},  {"Word.Application.8", 2},  {"Word.Application.9", 3},
      {"Word.Application.10", 4}, {"WORD.APPLICATION.11", 5}, {"word.application.12", 6},
      {"Word.Application.14", 0}, {"Word.Application.1", 0},  {"", 0},
  };
  // Versions 7 to 12 give 1 to 6, the version less six, so 10 gives 4. A CurVer with any other
  // text gives 0, unlike the -1 for no CurVer at all. "Word.Application.1" shows that the
  // beginning of 10, 11 or 12 is not enough.
  for (const Case& c : cases) {
    SetValue(platform::kHkeyClassesRoot, "Word.Application\\CurVer", "", platform::kRegSz,
             std::string(c.value) + '\0');
    EXPECT_EQ(GetOfficeVersion(), c.result) << c.value;
  }
}

TEST(GetVistaLocalLowPath, KnownFolderOrNull) {
  char buffer[260];
  // On success the caller's own buffer is returned, now holding the path.
  ASSERT_EQ(GetVistaLocalLowPath(buffer), buffer);
  std::string path = buffer;
  EXPECT_EQ(platform::FileNamePart(path), "LocalLow");
  EXPECT_TRUE(testsupport::Exists(platform::AnsiPathToOs(path)));
  EXPECT_EQ(GetVistaLocalLowPath(nullptr), nullptr);

  // Makes the platform report Windows 5.1, which has no LocalLow folder. The variable belongs to
  // the whole process, so it is removed again before other tests run.
  setenv("KVX_OS_VERSION", "5.1.2600.3", 1);
  EXPECT_EQ(GetVistaLocalLowPath(buffer), nullptr);
  unsetenv("KVX_OS_VERSION");
}

TEST(SHChangeNotifyUpdateIcon, TellsTheShellAssociationsChanged) {
  // Checked first so that the single notification found below is surely the one this call sent.
  EXPECT_TRUE(platform::ShellNotifications().empty());
  SHChangeNotifyUpdateIcon();
  auto sent = platform::ShellNotifications();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, platform::kShcneAssocChanged);
  EXPECT_EQ(sent[0].flags, platform::kShcnfIdList);
  EXPECT_FALSE(sent[0].has_items);
}

// A missing key and a key without subkeys both count as 0. Only direct subkeys count: creating
// "Viewer\Parts" also creates "Viewer", and the total is 3, not 4.
TEST(UpdateSupportProductCount, CountsSubkeys) {
  EXPECT_EQ(UpdateSupportProductCount(), 0);
  platform::HKey k = 0;
  ASSERT_EQ(
      platform::RegCreateKeyEx(platform::kHkeyLocalMachine, "SOFTWARE\\Q4M\\Shared\\Update", &k),
      0);
  platform::RegCloseKey(k);
  EXPECT_EQ(UpdateSupportProductCount(), 0);
  for (const char* product : {"Dexmo", "Folioweld", "Viewer\\Parts"}) {
    ASSERT_EQ(
        platform::RegCreateKeyEx(platform::kHkeyLocalMachine,
                                 std::string("SOFTWARE\\Q4M\\Shared\\Update\\") + product, &k),
        0);
    platform::RegCloseKey(k);
  }
  EXPECT_EQ(UpdateSupportProductCount(), 3);
}
