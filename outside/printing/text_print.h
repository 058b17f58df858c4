// What the text-printing stand-ins share (the office printer, the Hangul
// word processor, the shell's print handler): a document read as text and
// laid out line by line on the pages of a printer with the font layer.
#pragma once

#include <functional>
#include <string>

#include "platform/gdi/gdi.h"

namespace printapp {

// A document's text: its bytes as UTF-8 when they are, else in the system
// code page; carriage returns and control bytes other than tab and line
// feed are dropped. False when the file cannot be read.
bool ReadDocumentText(const std::string& ansi_path, std::u16string& out);

struct TextJob {
  std::string printer;   // ANSI; empty: the default printer
  std::string document;  // the job's name
  std::u16string text;
  std::string face = "Arial";  // ANSI
  int point_size = 11;
};

// The page the text is laid out on: its resolution and size in pixels.
struct PageSetup {
  int dpi = 0;
  int32_t width = 0;
  int32_t rows = 0;
};

// Lays the text out with margins of three quarters of an inch, wrapping at
// word boundaries, and draws it on `dc` (a printer context, or a bitmap of
// the page's size) page by page, every line as one run of text:
// `start_page` before and `end_page` after each page. Returns the number of
// pages drawn, or -1 when the font cannot be made or a page call fails.
int DrawTextPages(platform::Hdc dc, const TextJob& job, const PageSetup& page,
                  const std::function<bool()>& start_page, const std::function<bool()>& end_page);

// Prints the text as DrawTextPages lays it out on the printer's page.
// Returns the number of pages printed, or -1 when the printer or the job
// fails.
int PrintText(const TextJob& job);

}  // namespace printapp
