// The linked document: one document per process, read whole into memory,
// changed through the feature exports and written back as a complete
// document.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvx/format/header.h"
#include "kvx/format/page_blob.h"
#include "kvx/format/sections.h"

namespace kvx {

// The glyph sheet as decoded: rows of 250 bytes, the most significant bit
// the leftmost pixel, 1 for ink. Nothing in the link model changes it, so it
// stays packed until it is coded again.
struct GlyphSheet {
  uint32_t width = kGlyphSheetWidth;
  uint32_t height = 0;
  std::vector<uint8_t> packed;  // height rows of kGlyphSheetRowBytes
  bool operator==(const GlyphSheet&) const = default;
};

// A hyperlink with the page it sits on, in stored (then added) order.
struct LinkHyperLink {
  uint16_t page = 0;
  HyperLink link;
  bool operator==(const LinkHyperLink&) const = default;
};

// A range black-marking box in points, with its page.
struct BlackMarkBox {
  uint16_t page = 0;
  Rect16 box;
  bool operator==(const BlackMarkBox&) const = default;
};

// Where a page blob stood in the file it was read from.
struct StoredPage {
  uint32_t raw_length = 0;
  uint32_t stored_length = 0;
  uint64_t offset = 0;  // of the blob's data, from the page table's start
};

struct LinkDocument {
  int version = 0;  // of the document read
  // Code table, glyph boxes, palette, page geometry, open-password word and
  // object count. The font part's JBIG data is dropped once decoded into
  // `sheet`; the bit widths are worked out again on writing.
  DocumentHead head;
  GlyphSheet sheet;
  // Option blocks and the kept sections. The per-page hyperlink and range
  // lists stay empty: those records are held in the two lists below.
  DocumentSections sections;
  std::vector<LinkHyperLink> links;
  std::vector<BlackMarkBox> black_marks;
  std::vector<PageBlob> pages;  // one per page: its objects, placements and elements
  std::vector<StoredPage> page_table;
  std::vector<uint8_t> prefix;  // viewer program kept for the next write

  uint32_t page_count() const { return static_cast<uint32_t>(pages.size()); }
  FlagBlock& flags() { return sections.flags; }
  ExtensionBlock& extension() { return sections.extension; }
};

// The process-wide record and its two flags.
struct LinkState {
  LinkDocument doc;
  bool linked = false;
  bool locked = false;
};
LinkState& Link();

// Sections the link model keeps: all of them, so that a rewrite gives back
// what it does not change (text fields, QtiData and metadata items too).
SectionSet LinkedSections();

// Whether the link model reads a document of this version line
// (LinkReadsVersion); the bytes 5 and 7 must be digits.
bool LinkReadsVersionLine(const uint8_t* line);

// Reads a whole document from bytes (no viewer prefix): the page count, 0
// when it is refused (versions 2.8 to 3.1 without a message box, every
// other version it does not read with one). The record is cleared either
// way.
uint32_t ReadLinkDocumentBytes(std::span<const uint8_t> file, LinkDocument& doc);
// Reads the file at `path` as it is; a file that does not open shows a
// message box and gives 0.
uint32_t Read_LinkDocument(const char* path, LinkDocument& doc);

// The version a rewrite carries: 25 (300 dots per inch) or 24 (180).
int LinkWriteVersion(const LinkDocument& doc);
// The whole document (kept prefix, table, header, pages, trailer).
bool BuildLinkDocumentBytes(const LinkDocument& doc, std::vector<uint8_t>& out);
// Writes the document to `path` through a temporary file in its folder and
// drops the kept prefix once written. 1, or 0 when nothing was written.
int Write_LinkDocument(const char* path, LinkDocument& doc);
// Releases everything the record holds; the flags are not part of it.
void Free_LinkDocument(LinkDocument& doc);

// The version of a document in memory as Get_KVX_Version reads it from a
// file: -1 when the page count is not positive or the version line is
// missing.
int VersionOfDocument(std::span<const uint8_t> document);

enum class LinkOpen {
  kLinked,  // the record holds the document
  kLocked,  // a device version: the caller sets the locked flag
  kFailed,
};
// Opens a document or a self-viewing file (a path ending in "exe") into the
// record: the prefix is kept, device versions and versions 30 and 31 are
// refused. `pages` receives the page count when linked.
LinkOpen OpenLinkDocument(const char* path, LinkDocument& doc, uint32_t& pages);
// The same for a document already in memory, taken whole (no prefix).
LinkOpen OpenLinkDocumentBytes(std::span<const uint8_t> document, LinkDocument& doc,
                               uint32_t& pages);

// Changes a document file in place in the form it has: an HTML page (path
// ending in "htm") is unwrapped and wrapped again with its head text, a
// self-viewing file keeps its viewer program. The document is read into a
// record of its own, so the linked document stays as it is. Device versions
// are refused. 1, or 0 when nothing was written.
int RewriteDocumentFile(const char* path, const std::function<bool(LinkDocument&)>& change);

// A fixed text of the library (UTF-8 here) as the system shows it: in the
// system code page, else in the Korean code page it was written for.
std::string FixedText(std::string_view utf8);

// A message box with no owner: the text as given (system code page), the
// caption a fixed text.
void ShowLinkMessage(std::string_view ansi_text, std::string_view caption_utf8);

}  // namespace kvx
