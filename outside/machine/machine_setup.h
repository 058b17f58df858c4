// A stand-in machine set up as the setup program and the applications'
// installers would: the virtual printer with its driver files, an ordinary
// printer as the default one, the printing programs' associations and the
// converter's installation folder. Each step returns false when it fails.
#pragma once

#include <string>
#include <string_view>

namespace machine {

inline constexpr char kVirtualPrinter[] = "VORNA KVX";
inline constexpr char kOfficePrinter[] = "Office Laser";

// Copies the driver stand-in and the page capture library into the
// printer-driver folder, installs the driver and the printer "VORNA KVX",
// and a second printer "Office Laser" (a driver without files) that is made
// the default printer.
bool InstallPrinters();

// A stand-in program of this build ("Sheetrun.exe", "Pdfview.exe",
// "Hangulwp.exe", "Textprint.exe", "Docfeeder.exe", "Dexmo.exe").
std::string ProgramPath(std::string_view exe);
// The folder of those programs (ANSI).
std::string ProgramsFolder();

// .pdf opens with the PDF viewer, .hwp with the Hangul word processor, .txt
// opens and prints with the print handler.
bool AssociatePrograms();

// Registers the installation folder ("InstallPath").
bool SetInstallPath(std::string_view folder);

}  // namespace machine
