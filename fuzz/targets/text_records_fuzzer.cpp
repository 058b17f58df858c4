// The text parsers of the spool writer on any bytes: a page's text-record
// file, a picture's hidden-text file and a table-of-contents markup.
#include <string_view>

#include "fuzz/fuzz_machine.h"
#include "kvx/writer/picture_intake.h"
#include "kvx/writer/text_layer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kvxfuzz::Bytes input(data, size);
  kvx::TextRecords table;
  kvx::ParseTextRecords(input, table);
  if (table.size() > kvx::kMaxTextRecords) kvxfuzz::Fail("more text records than a page holds");
  for (const kvx::TextRecord& r : table)
    if (r.boxes.size() != r.codes.size()) kvxfuzz::Fail("a text record's boxes and codes differ");
  // The writer state keeps the glyph index maps of the faces met (at most
  // 256), as within one document; they depend on the face alone.

  if (kvx::ParseHiddenText(input).size() > kvx::kMaxHiddenEntries)
    kvxfuzz::Fail("more hidden-text entries than a page holds");
  kvx::TocLinesFromMarkup(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
