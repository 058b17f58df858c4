// The spool writer's road through its exports: a first page starts a
// document, every page of the spool folder is loaded, encoded and given its
// text layer, the setters add option values, and the write crops, merges and
// routes the document by output type.
#pragma once

#include <string>
#include <string_view>

#include "kvx/writer/spool_document.h"

namespace kvx {

// Source kind of a job name: "PowerPoint" at offsets 10 to 19 is a
// presentation; a name ending in "xls" or "nxl" a spreadsheet; one ending in
// or beginning with "hwp" a word-processor source (letters in any case).
int SourceKindForName(std::string_view name);

// The job name of the folder's name.txt, at most 250 bytes and up to a zero
// byte; false when the file cannot be read.
bool ReadJobName(std::string_view folder, std::string& name);

// Starts a document of `page_count` pages, as a first page does.
void StartSpoolDocument(std::string_view folder, int page_count, int output_type, int quality,
                        uint32_t open_password, int writing_direction);

// Adds page `page_index` of the folder ("kvx%04d.gra") at the next place of
// the document. 1 added, 0 when the page could not be read.
int AddSpoolPage(std::string_view folder, int page_index);

// Whether the pages added include one wider than high and one that is not.
bool PagesHaveBothOrientations();

// The margin crop of presentations whose pictures sit centred on a landscape
// first page: every page takes the size of the box round the pictures and
// glyphs, and every placement and glyph moves with it. True when applied.
bool CropPresentationMargins();

// What the write takes besides the option values.
struct SpoolWriteRoute {
  std::string destination;  // ANSI
  std::string object_line;  // of the HTML page
};

// Crops, merges duplicate objects, trims the glyph sheet and writes the
// document by output type: 1 written, 2 written after output type 5 became
// 2, 0 not written. The writer state is released in every case.
int WriteSpoolDocumentRouted(const SpoolWriteRoute& route, SpoolWriteOptions options);

}  // namespace kvx
