// Documents with glyph elements and hidden text for the text extraction and
// table-of-contents tests, made by the library's own head, section and page
// writers. Glyphs carry their Unicode code; the builder makes the code table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvx/format/header.h"

namespace texttest {

using Bytes = std::vector<uint8_t>;

// One element: code, box in page pixels, run marks.
struct Glyph {
  char16_t code = 0;
  uint16_t x = 0, y = 0, width = 0, height = 0;
  bool start = false, end = false;
};

struct TextPage {
  kvx::PageSize size{595, 842};
  std::vector<Glyph> glyphs;
  std::vector<kvx::HiddenTextEntry> hidden;
  std::vector<kvx::Rect16> black_marks;  // points

  // A run of one glyph per character (UTF-8) from (x, y), each `advance`
  // pixels right of the one before (below it when `down`).
  TextPage& Run(std::string_view utf8, uint16_t x, uint16_t y, uint16_t w = 10, uint16_t h = 12,
                uint16_t advance = 10, bool down = false);
  // Hidden characters from (x, y) in the same way.
  TextPage& Hidden(std::string_view utf8, uint16_t x, uint16_t y, uint16_t w = 10, uint16_t h = 12,
                   uint16_t advance = 10);
  // One run a word of a line of text (UTF-8), the words 6 pixels apart.
  TextPage& Line(std::string_view utf8, uint16_t x, uint16_t y);
};

struct TextDocSpec {
  int version = 24;
  uint16_t page_dpi = 72;  // the page dpi section for every page; 0 for none
  uint8_t direction = 1;   // flag block byte 10
  std::vector<TextPage> pages;
  std::string page_marks;  // one byte a page, '0' restricted; empty for none
  std::string bookmarks;   // bookmark text; empty for none
  Bytes prefix;            // viewer program in front
};

Bytes BuildTextDocument(const TextDocSpec& spec);

}  // namespace texttest
