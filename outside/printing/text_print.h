// What the text-printing stand-ins share (the office printer, the Hangul
// word processor, the shell's print handler): a document read as text and
// laid out line by line on the pages of a printer with the font layer.
#pragma once

#include <string>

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

// Prints the text with margins of three quarters of an inch, wrapping at
// word boundaries; every line is drawn as one run of text. Returns the
// number of pages printed, or -1 when the printer or the job fails.
int PrintText(const TextJob& job);

}  // namespace printapp
