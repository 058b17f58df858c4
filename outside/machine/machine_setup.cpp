#include "outside/machine/machine_setup.h"

#include "platform/base/files.h"
#include "platform/config/folders.h"
#include "platform/config/registry.h"
#include "platform/kernel/error.h"
#include "platform/shell/shell.h"
#include "platform/spooler/spooler.h"
#include "spool/spool_files.h"

namespace machine {

bool InstallPrinters() {
  std::string drivers;
  if (!platform::GetPrinterDriverDirectory({}, drivers)) return false;
  const std::string version3 = platform::JoinPath(drivers, "3");
  platform::CreateDirectoryAnsi(version3);
  return platform::CopyFileAnsi(KVX_DRIVER_PATH, platform::JoinPath(version3, "kvxdrv.dll"),
                                false) &&
         platform::CopyFileAnsi(PAGETAP_LIBRARY_PATH, platform::JoinPath(version3, "pagetap.dll"),
                                false) &&
         platform::AddPrinterDriver({"VORNA KVX Driver", {}, "kvxdrv.dll", "", ""}) &&
         platform::AddPrinterDriver({"Laser Driver", {}, "laser.dll", "", ""}) &&
         platform::AddPrinter({kOfficePrinter, "LPT1:", "Laser Driver"}) &&
         platform::AddPrinter({kVirtualPrinter, "FILE:", "VORNA KVX Driver"}) &&
         platform::SetDefaultPrinter(kOfficePrinter);
}

std::string ProgramsFolder() {
  return KVX_PROGRAMS_DIR;
}

std::string ProgramPath(std::string_view exe) {
  return platform::JoinPath(KVX_PROGRAMS_DIR, exe);
}

bool AssociatePrograms() {
  return platform::SetFileAssociation({".pdf", "open", ProgramPath("Pdfview.exe"), "\"%1\""}) &&
         platform::SetFileAssociation({".hwp", "open", ProgramPath("Hangulwp.exe"), "\"%1\""}) &&
         platform::SetFileAssociation({".txt", "open", ProgramPath("Textprint.exe"), "\"%1\""}) &&
         platform::SetFileAssociation({".txt", "print", ProgramPath("Textprint.exe"), "\"%1\""});
}

bool SetInstallPath(std::string_view folder) {
  platform::HKey key = 0;
  if (platform::RegCreateKeyEx(platform::kHkeyLocalMachine, spool::kSettingsKey, &key) !=
      platform::kErrorSuccess)
    return false;
  const std::string value(folder);
  const long r = platform::RegSetValueExA(key, spool::kInstallPathValue, platform::kRegSz,
                                          reinterpret_cast<const uint8_t*>(value.c_str()),
                                          static_cast<uint32_t>(value.size() + 1));
  platform::RegCloseKey(key);
  return r == platform::kErrorSuccess;
}

}  // namespace machine
