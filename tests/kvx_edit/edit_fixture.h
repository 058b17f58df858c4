// A small two-page document laid out byte by byte: three glyphs on a sheet,
// two image objects, hyperlink, bookmarks, hidden text, owner block,
// metadata item and banner.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kvx.h"
#include "kvx/format/edit_document.h"
#include "tests/support/doc_builder.h"

namespace edittest {

using testsupport::Bytes;
using testsupport::DocSpec;

struct FixtureOptions {
  int version = 24;
  bool qti = false;
  uint8_t edit_forbidden = 0;
};

DocSpec EditFixture(const FixtureOptions& options = {});

// Ink of glyph g (0 to 2) at (x, y) of its box.
bool GlyphInk(int g, int x, int y);

// The fixture's page blobs, for tests that change one.
Bytes FixturePage(int page, int version);

// A page blob without definitions in the fixture's bit widths: placements
// (object, reference, x, y) with equal references, and elements.
struct PlacementSpec {
  uint32_t object = 0;
  uint16_t x = 0, y = 0;
};
Bytes CustomPage(const std::vector<PlacementSpec>& placements,
                 const std::vector<testsupport::ElementBits>& elements);

// What a page shows, independent of how its document numbers glyphs,
// colours and objects: the page with every number cleared, and per element
// its glyph and colour (none when hidden), per placement its object record.
// Links are left out (copies change them).
struct PageContent {
  kvx::EditPage page;
  std::vector<kvx::EditGlyph> glyphs;
  std::vector<std::optional<kvx::Colour3>> colours;
  std::vector<kvx::ImageObject> objects;
  bool operator==(const PageContent&) const = default;
};
PageContent Content(const kvx::EditDocument& doc, size_t page);

struct HandleCloser {
  void operator()(EditHandle* h) const { Free_KVX4Edit(h); }
};
using Handle = std::unique_ptr<EditHandle, HandleCloser>;

inline Handle Load(const std::string& path) {
  return Handle(Load_KVX4Edit(path.c_str()));
}

}  // namespace edittest
