/*
 * Checks the spooler's rules for monitors, ports, drivers and printers through its public calls,
 * reading the error code after many of the refusals. Objects are built bottom up: a monitor
 * library must be in place before its monitor, and a driver and port before a printer that names
 * them. Handles from OpenPrinter carry the access they were opened with, which decides whether a
 * printer can be deleted or a monitor's channel used. No fixture resets the spooler here, and the
 * second test leaves a driver and a printer behind, so the first test holds only when it starts
 * from an untouched state.
 */
#include "platform/spooler/spooler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/files.h"
#include "platform/config/folders.h"
#include "platform/kernel/error.h"

namespace {

using platform::GetLastError;

// A failed ASSERT_TRUE returns from this helper alone, so the calling test carries on and stumbles
// later, at AddMonitor.
void InstallMonitorLibrary(const std::string& name) {
  ASSERT_TRUE(platform::CopyFileAnsi(
      MONITOR_LIBRARY_PATH, platform::JoinPath(platform::SystemDirectoryAnsi(), name), false));
}

void AddDriver(const std::string& name) {
  platform::DriverInfo d;
  d.name = name;
  d.driver_file = "drv.dll";
  ASSERT_TRUE(platform::AddPrinterDriver(d));
}

platform::PrinterInfo Printer(const std::string& name, const std::string& port,
                              const std::string& driver) {
  platform::PrinterInfo p;
  p.name = name;
  p.port = port;
  p.driver = driver;
  return p;
}

// Lays the text out as little-endian UTF-16, low byte first, with a two-byte terminator. For
// example, "T1:" becomes 54 00 31 00 3A 00 00 00, so the size passed on is 8 bytes with the
// terminator counted.
std::vector<uint8_t> Wide(const std::u16string& s) {
  std::vector<uint8_t> b;
  for (char16_t c : s) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  b.insert(b.end(), {0, 0});
  return b;
}

}  // namespace

TEST(Spooler, FreshMachineHasTheLocalPorts) {
  std::vector<platform::MonitorInfo> monitors;
  ASSERT_TRUE(platform::EnumMonitors(monitors));
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].name, "Local Port");
  std::vector<platform::PortInfo> ports;
  ASSERT_TRUE(platform::EnumPorts(ports));
  ASSERT_EQ(ports.size(), 3u);
  for (const auto& p : ports) EXPECT_EQ(p.monitor, "Local Port");
  std::vector<platform::PrinterInfo> printers;
  ASSERT_TRUE(platform::EnumPrinters(platform::kPrinterEnumLocal, printers));
  EXPECT_TRUE(printers.empty());
  std::string name;
  EXPECT_FALSE(platform::GetDefaultPrinter(name));
}

TEST(Spooler, PrintersNeedTheirDriverAndPort) {
  // LPT1: exists already, so the missing driver is the one thing that can refuse this printer.
  EXPECT_FALSE(platform::AddPrinter(Printer("P", "LPT1:", "D")));
  EXPECT_EQ(GetLastError(), platform::kErrorUnknownPrinterDriver);
  AddDriver("D");
  EXPECT_FALSE(platform::AddPrinter(Printer("P", "NUL9:", "D")));
  EXPECT_EQ(GetLastError(), platform::kErrorUnknownPort);
  ASSERT_TRUE(platform::AddPrinter(Printer("P", "LPT1:", "D")));
  // Printer names are compared without regard to case, so "p" collides with "P" although the port
  // differs.
  EXPECT_FALSE(platform::AddPrinter(Printer("p", "FILE:", "D")));
  EXPECT_EQ(GetLastError(), platform::kErrorPrinterAlreadyExists);
  // Driver names ignore case too: "d" finds the driver added as "D".
  ASSERT_TRUE(platform::AddPrinter(Printer("Q", "FILE:", "d")));

  // The first printer becomes the default; the default follows the calls.
  std::string name;
  ASSERT_TRUE(platform::GetDefaultPrinter(name));
  EXPECT_EQ(name, "P");
  // Set as "q" but read back as "Q": the default is reported in the printer's own spelling.
  ASSERT_TRUE(platform::SetDefaultPrinter("q"));
  ASSERT_TRUE(platform::GetDefaultPrinter(name));
  EXPECT_EQ(name, "Q");
  EXPECT_FALSE(platform::SetDefaultPrinter("R"));

  // Deletion needs full access and drops the default with the printer.
  platform::PrinterHandle h = 0;
  // Opening with null defaults succeeds, but the handle lacks the right to delete.
  ASSERT_TRUE(platform::OpenPrinter("Q", &h, nullptr));
  EXPECT_FALSE(platform::DeletePrinter(h));
  EXPECT_EQ(GetLastError(), platform::kErrorAccessDenied);
  ASSERT_TRUE(platform::ClosePrinter(h));
  platform::PrinterDefaults all;
  all.access = platform::kPrinterAllAccess;
  ASSERT_TRUE(platform::OpenPrinter("Q", &h, &all));
  EXPECT_TRUE(platform::DeletePrinter(h));
  // The handle outlives the printer and must still be closed; a second close fails.
  EXPECT_TRUE(platform::ClosePrinter(h));
  EXPECT_FALSE(platform::ClosePrinter(h));
  // Printer P still exists, yet it does not inherit the default once Q is deleted.
  EXPECT_FALSE(platform::GetDefaultPrinter(name));
  EXPECT_FALSE(platform::OpenPrinter("Q", &h, nullptr));
}

TEST(Spooler, MonitorsAndTheirChannel) {
  platform::MonitorInfo m;
  m.name = "Test Port";
  m.library = "testmon.dll";
  // The library must lie in the system folder and export the entry.
  EXPECT_FALSE(platform::AddMonitor(m));
  EXPECT_EQ(GetLastError(), platform::kErrorModNotFound);
  InstallMonitorLibrary("testmon.dll");
  // Differs from m only in its environment, and the library is now installed, so the refusal must
  // come from the environment.
  platform::MonitorInfo foreign = m;
  foreign.environment = "Windows x64";
  EXPECT_FALSE(platform::AddMonitor(foreign));
  EXPECT_EQ(GetLastError(), platform::kErrorInvalidEnvironment);
  ASSERT_TRUE(platform::AddMonitor(m));
  EXPECT_FALSE(platform::AddMonitor(m));
  EXPECT_EQ(GetLastError(), platform::kErrorPrintMonitorAlreadyInstalled);

  // The channel wants administer access.
  platform::PrinterHandle h = 0;
  EXPECT_FALSE(platform::OpenPrinter(",XcvMonitor Test Port", &h, nullptr));
  EXPECT_FALSE(platform::OpenPrinter(",XcvMonitor Nobody", &h, nullptr));
  platform::PrinterDefaults admin;
  admin.access = platform::kServerAccessAdminister;
  ASSERT_TRUE(platform::OpenPrinter(",XcvMonitor Test Port", &h, &admin));
  std::vector<uint8_t> port = Wide(u"T1:");
  // Starting at 99 shows that the call really wrote the success status.
  uint32_t needed = 0, status = 99;
  ASSERT_TRUE(platform::XcvData(h, u"AddPort", port.data(), static_cast<uint32_t>(port.size()),
                                nullptr, 0, &needed, &status));
  EXPECT_EQ(status, platform::kErrorSuccess);
  // A command the monitor does not know: the call goes through, the status says no.
  ASSERT_TRUE(platform::XcvData(h, u"Reboot", nullptr, 0, nullptr, 0, &needed, &status));
  EXPECT_NE(status, platform::kErrorSuccess);
  EXPECT_TRUE(platform::ClosePrinter(h));

  std::vector<platform::PortInfo> ports;
  ASSERT_TRUE(platform::EnumPorts(ports));
  // The new monitor's port is listed after the local ones.
  EXPECT_EQ(ports.back().name, "T1:");
  EXPECT_EQ(ports.back().monitor, "Test Port");

  // A monitor goes only when none of its ports remains.
  EXPECT_FALSE(platform::DeleteMonitor("", "Test Port"));
  EXPECT_EQ(GetLastError(), platform::kErrorPrintMonitorInUse);
  // This call returns its error code directly instead of leaving it for GetLastError.
  EXPECT_EQ(platform::DeleteMonitorPort("Test Port", "T1:"), platform::kErrorSuccess);
  EXPECT_EQ(platform::DeleteMonitorPort("Test Port", "T1:"), platform::kErrorUnknownPort);
  EXPECT_TRUE(platform::DeleteMonitor("", "test port"));
  EXPECT_FALSE(platform::DeleteMonitor("", "Test Port"));
  EXPECT_EQ(GetLastError(), platform::kErrorUnknownPrintMonitor);
}

TEST(Spooler, BuiltInMonitorHasNoChannelCommands) {
  platform::PrinterDefaults admin;
  admin.access = platform::kServerAccessAdminister;
  platform::PrinterHandle h = 0;
  ASSERT_TRUE(platform::OpenPrinter(",XcvMonitor Local Port", &h, &admin));
  uint32_t needed = 0, status = 0;
  // The channel opens for the built-in monitor, but here the call itself fails, whereas the test
  // monitor above reports an unknown command through the status.
  EXPECT_FALSE(platform::XcvData(h, u"AddPort", nullptr, 0, nullptr, 0, &needed, &status));
  EXPECT_TRUE(platform::ClosePrinter(h));
  std::string dir;
  ASSERT_TRUE(platform::GetPrinterDriverDirectory("", dir));
  EXPECT_TRUE(platform::FileExists(platform::AnsiPathToOs(dir)));
  EXPECT_FALSE(platform::GetPrinterDriverDirectory("Windows IA64", dir));
}
