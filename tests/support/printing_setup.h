// The printing road on a test's stand-in machine, set up as the setup
// program and the applications' installers would: the virtual printer with
// its driver files, an ordinary printer as the default one, and the
// printing programs' associations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "outside/machine/machine_setup.h"

namespace testsupport {

using machine::kOfficePrinter;
using machine::kVirtualPrinter;

// Copies the driver stand-in and the page capture library into the
// printer-driver folder, installs the driver and the printer "VORNA KVX",
// and a second printer "Office Laser" (a driver without files, which no
// test prints on) that is made the default printer.
void InstallPrinters();

// A stand-in program of this build ("Sheetrun.exe", "Pdfview.exe",
// "Hangulwp.exe", "Textprint.exe", "Docfeeder.exe").
std::string ProgramPath(std::string_view exe);

// .pdf opens with the PDF viewer, .hwp with the Hangul word processor, .txt
// opens and prints with the print handler.
void AssociatePrograms();

// Ends the processes that own a window of the PDF viewer's class: a test
// that fails half way leaves no viewer running.
void EndStrayViewers();

// The machine's default printer (empty when none).
std::string DefaultPrinterName();
// Writes a text file.
void WriteText(const std::string& path, const std::string& text);

// The spool folder of a Vista-or-later machine.
std::string SpoolFolderPath();

// One line of a page's text-record file, read back field by field.
struct TextRecord {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int32_t red = 0, green = 0, blue = 0;
  int32_t style = 0, glyph_source = 0;
  uint32_t count_word = 0;
  std::string face;
  std::u16string codes;
  std::vector<int32_t> boxes;  // x, y, width, height per code
};
// Fails the test on a line that does not parse.
std::vector<TextRecord> ReadTextRecords(const std::string& os_path);

// The cells of a page's ownership grid (1000 x 1000, row by row); empty when
// the file does not decode.
std::vector<uint16_t> ReadGridCells(const std::string& os_path);

}  // namespace testsupport
