/*
 * Builds complete in-memory documents for tests from a short description of their pages. The page
 * helpers append glyph runs or hidden characters and return the page, so calls can be chained. The
 * builder then numbers the distinct character codes, turns glyphs into elements and gathers the
 * optional sections. Header and page blobs are written last, because both depend on bit widths
 * measured over the whole document.
 */
#include "tests/kvx_reader/text_fixture.h"

#include <gtest/gtest.h>

#include <map>

#include "kvx/format/container.h"
#include "kvx/format/page_blob.h"
#include "platform/base/text.h"

using namespace kvx;

namespace texttest {

TextPage& TextPage::Run(std::string_view utf8, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                        uint16_t advance, bool down) {
  const std::u16string text = platform::ToWide(utf8);
  for (size_t i = 0; i < text.size(); ++i) {
    // A one-character run carries both marks, and empty text adds no glyph at all.
    Glyph g{text[i], x, y, w, h, i == 0, i + 1 == text.size()};
    glyphs.push_back(g);
    (down ? y : x) += advance;
  }
  return *this;
}

TextPage& TextPage::Hidden(std::string_view utf8, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                           uint16_t advance) {
  for (char16_t c : platform::ToWide(utf8)) {
    hidden.push_back({c, x, y, w, h});
    x += advance;
  }
  return *this;
}

TextPage& TextPage::Line(std::string_view utf8, uint16_t x, uint16_t y) {
  while (!utf8.empty()) {
    const size_t space = utf8.find(' ');
    const std::string_view word = utf8.substr(0, space);
    if (!word.empty()) {
      Run(word, x, y);
      // The step assumes Run's default advance of 10: "ab cd" from x = 20 puts "ab" at 20 and 30,
      // and "cd" starts at 20 + 20 + 6 = 46. Repeated spaces give empty words, which add no
      // further gap.
      x += static_cast<uint16_t>(10 * platform::ToWide(word).size() + 6);
    }
    utf8 = space == std::string_view::npos ? std::string_view() : utf8.substr(space + 1);
  }
  return *this;
}

Bytes BuildTextDocument(const TextDocSpec& spec) {
  std::map<char16_t, uint32_t> glyph_of;
  // Codes are collected first and numbered afterwards, so a code shared by several pages gets one
  // entry. The map is sorted, so glyphs "ba" give 'a' index 0 and 'b' index 1.
  for (const TextPage& p : spec.pages)
    for (const Glyph& g : p.glyphs) glyph_of.emplace(g.code, 0);

  DocumentHead head;
  head.version = spec.version;
  for (auto& [code, index] : glyph_of) {
    index = static_cast<uint32_t>(head.code.codes.size());
    // These four lists grow together, so one index fits them all.
    head.code.codes.push_back(code);
    head.code.faces.push_back({});
    head.code.styles.push_back(0);
    head.font.boxes.push_back({0, 0, 0, 0});
  }
  EXPECT_TRUE(EncodeGlyphSheet({}, 1, head.font));
  head.palette = {{0, 0, 0}, {255, 255, 255}};
  head.page_count = static_cast<uint16_t>(spec.pages.size());
  head.picture_dpi = 72;

  DocumentSections sections;
  sections.pages.resize(spec.pages.size());
  sections.flags[FlagBlock::kWritingDirection] = spec.direction;
  ElementExtent extent;
  std::vector<PageBlob> blobs(spec.pages.size());
  for (size_t i = 0; i < spec.pages.size(); ++i) {
    const TextPage& p = spec.pages[i];
    head.page_sizes.push_back(p.size);
    extent.AddPage(p.size.width * 5, p.size.height * 5);
    for (const Glyph& g : p.glyphs) {
      TextElement e;
      EXPECT_TRUE(MakeElementX(g.x, g.start, g.end, e.x));
      e.y = g.y;
      e.width = g.width;
      e.height = g.height;
      e.glyph = glyph_of[g.code];
      extent.AddElement(e);
      blobs[i].elements.push_back(e);
    }
    sections.pages[i].dpi = spec.page_dpi;
    sections.pages[i].hidden_text = p.hidden;
    sections.pages[i].black_marks = p.black_marks;
    // The flags cover the whole document, so one page with hidden text is enough to set them.
    if (!p.hidden.empty()) {
      sections.flags[FlagBlock::kExtension] = 1;
      sections.extension[ExtensionBlock::kHiddenText] = 1;
    }
    if (!p.black_marks.empty()) sections.flags[FlagBlock::kRangeMarking] = 1;
  }
  if (spec.page_dpi) sections.flags[FlagBlock::kPageDpi] = 1;
  if (!spec.bookmarks.empty()) {
    sections.flags[FlagBlock::kBookmarks] = 1;
    sections.bookmark_text = spec.bookmarks;
  }
  if (!spec.page_marks.empty()) {
    sections.flags[FlagBlock::kPageMark] = 1;
    sections.page_mark.width = 1;
    sections.page_mark.height = 1;
    sections.page_mark.pixels = {1};
    // The characters are copied as they are: "10" stores the bytes '1' and '0', not the numbers 1
    // and 0.
    sections.page_mark.page_bytes.assign(spec.page_marks.begin(), spec.page_marks.end());
  }
  // This must follow the page loop, when the extent has seen every page and element. The header
  // and the page blobs must use the same widths.
  head.font.bit_widths = extent.BitWidths(head.code.size(), head.palette.size());

  std::vector<uint8_t> header;
  EXPECT_TRUE(BuildDocumentHeader(head, sections, header));
  std::vector<Bytes> pages;
  for (const PageBlob& b : blobs) {
    ByteWriter w;
    EXPECT_TRUE(WritePageBlob(w, b, head.version, head.font.bit_widths));
    pages.push_back(w.take());
  }
  DocumentPieces pieces;
  pieces.prefix = spec.prefix;
  pieces.header = header;
  for (const Bytes& b : pages) pieces.pages.emplace_back(b);
  Bytes out;
  EXPECT_TRUE(AssembleDocument(pieces, out));
  return out;
}

}  // namespace texttest
