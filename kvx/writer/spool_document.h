// The spool writer's document file: the writer state's pages, objects,
// glyphs and option values as one document of version 2.4 (180 dpi) or 2.5
// (300 dpi), built with the shared head, section and page-blob writers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kvx/format/container.h"
#include "kvx/format/page_blob.h"

namespace kvx {

// What the write adds to the writer state.
struct SpoolWriteOptions {
  uint8_t copy_paste = 0;      // flag byte 2
  std::string watermark_text;  // non-empty: the watermark block
  uint32_t watermark_value = 0;
  uint32_t watermark_kind = 0;  // 3: diagonal (drawn turned when the state says so)
  int html_permission = 0;      // 1 sets flag byte 7
  uint32_t attached_word = 0;
  std::vector<std::string> attached_paths;  // ANSI; each file named after its last separator
  int writing_direction = 1;                // low byte into flag byte 10
  uint8_t byte11 = 0;
  std::array<std::string, 3> text_fields;  // each at most 255 bytes is kept
};

// Point size of the watermark text.
inline constexpr int32_t kWatermarkPoints = 90;

// The six bit widths of the element stream: page width and height in pixels
// (points x resolution / 72, widest and highest page), glyph count - 1,
// colour count - 1, widest and highest element; the positions of the
// elements stored widen the first two where they lie beyond the pages.
ElementBitWidths SpoolBitWidths();

// The document's pieces as the assembler takes them.
struct SpoolDocumentBytes {
  std::vector<uint8_t> header;  // version line to the last section
  std::vector<std::vector<uint8_t>> pages;
};

// Builds the header and the page blobs of the writer state's pages added.
// False when the state cannot be stored: no page, an object number or index
// beyond its table, a count beyond its field, a glyph sheet that does not
// encode.
bool BuildSpoolDocument(const SpoolWriteOptions& options, SpoolDocumentBytes& out);

// Writes the document to `destination` (ANSI): for output types 2, 3, 5 and
// 6 behind the viewer program of that kind, the checksum trailer covering it.
// The destination is replaced only when everything was written. 1 written, 0
// otherwise (nothing is left at the destination then).
int Write_SpoolDocument(const char* destination, const SpoolWriteOptions& options);

// The same file in memory. False as BuildSpoolDocument, or when the
// viewer program does not load.
bool AssembleSpoolDocument(const SpoolWriteOptions& options, std::vector<uint8_t>& out);

}  // namespace kvx
