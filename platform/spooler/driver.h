// What a printer driver library exports for the stand-in spooler. The
// spooler loads the printer's driver file from the printer-driver folder
// (subfolder "3") when an application makes a context for the printer and
// for every document printed, and hands each page over as the application
// drew it: the raster, and the text runs apart from it when the driver takes
// text (as a driver that hooks text output does).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// A page setup the application asks for; 0 in a field takes the driver's
// default. Paper sizes in tenths of a millimetre.
struct PrinterDevMode {
  int32_t paper_width = 0;
  int32_t paper_length = 0;
  int32_t dpi = 0;
};

enum : uint32_t {
  // Text is handed over as runs and not drawn into the raster.
  kPrinterDriverTakesText = 0x1,
};

struct PrinterDriverCaps {
  int32_t dpi = 0;
  int32_t width = 0;  // the printable page in pixels
  int32_t rows = 0;
  uint32_t flags = 0;
};

// One run of text as the application drew it, in page pixels.
struct PrinterTextRun {
  int32_t x1, y1, x2, y2;  // the run's box, inclusive
  uint32_t colour;         // red in the low byte, then green, blue
  int32_t style;           // 0x2000 bold, 0x4000 italic
  const char* face;        // face name as requested, system code page
  const uint16_t* codes;   // UTF-16 units, or glyph indices
  uint32_t count;          // number of codes (and of boxes)
  uint32_t glyph_indices;  // nonzero when the codes are glyph indices of the face
  const int32_t* boxes;    // x, y, width, height per code
};

struct PrinterPage {
  uint32_t width;
  uint32_t rows;
  int32_t dpi;
  const uint8_t* bgr;  // blue, green, red bytes, top row first
  size_t stride;       // bytes from row to row
  const PrinterTextRun* runs;
  uint32_t run_count;
  // width x rows cells, one per pixel: 1 + the index of the run whose glyph
  // shows at that pixel (drawn later over anything else), 0 where no text
  // shows. Null when no text was drawn.
  const uint16_t* cover;
};

// Answers the page setup for a request (null: the defaults); 0 refuses it.
typedef int (*PrinterDriverQueryFn)(const char16_t* printer, const PrinterDevMode* request,
                                    PrinterDriverCaps* caps);
// A document begins; the result is the driver's state for it (null: refused).
typedef void* (*PrinterDriverStartDocFn)(const char16_t* printer, const char16_t* document,
                                         uint32_t job_id, const PrinterDriverCaps* caps);
// One page; 0 when the driver failed it.
typedef int (*PrinterDriverPageFn)(void* doc, const PrinterPage* page);
// The end of the document (aborted: nonzero when the job was cancelled or
// failed); the driver's state is released.
typedef int (*PrinterDriverEndDocFn)(void* doc, int aborted);

}  // extern "C"

namespace platform {
inline constexpr char kPrinterDriverQuerySymbol[] = "PrinterDriverQuery";
inline constexpr char kPrinterDriverStartDocSymbol[] = "PrinterDriverStartDoc";
inline constexpr char kPrinterDriverPageSymbol[] = "PrinterDriverPage";
inline constexpr char kPrinterDriverEndDocSymbol[] = "PrinterDriverEndDoc";
}  // namespace platform
