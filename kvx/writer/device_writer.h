// The device format: the lean document the handheld players read. It has no
// glyph sheet; every glyph is a run list stored in the first page that uses
// it, masks are stored as plain rows, and each page carries only what it
// defines. Glyphs and colours are renumbered in order of first use.
//
// Layout: page offset table; version line "KVX V2.8" (180 dpi) or "KVX V2.9"
// (300 dpi) and the six bit widths; the [PAGE PART] head without an object
// count and the flag sections; the glyph count and table (per-page glyph
// ranges, palette); the object count and table (per-page object ranges,
// object sizes); the extension sections; the pages; the checksum trailer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kvx/format/container.h"
#include "kvx/format/edit_document.h"
#include "kvx/format/glyph_dictionary.h"
#include "kvx/format/page_objects.h"

namespace kvx {

constexpr int kDeviceFormat = 1;  // the only format Save_KVX4WIPI writes
constexpr int kDeviceVersion180 = 28;
constexpr int kDeviceVersion300 = 29;
constexpr uint32_t kNoDeviceIndex = 0xFFFFFFFF;  // a range that names nothing

// The device version for a document resolution: 2.9 at 300 dpi, else 2.8.
int DeviceVersionFor(uint32_t dpi);

// Items 2 and 3 of the file: the version line and the six bit widths.
void Write_DeviceVersionLine(ByteWriter& out, int version, const ElementBitWidths& bits);

// The glyphs each page defines, given the pages' renumbered elements: page 0
// its smallest to largest index, a later page the indexes above every
// earlier page's up to its own largest; empty when it adds none.
std::vector<ObjectRange> Compute_PageGlyphRanges(
    std::span<const std::vector<TextElement>> elements);

// The definition of one object of a type other than the picture: the type
// byte, then one packed block of its colours (and regions) and its mask as
// plain rows. False when the mask does not decode or a count does not fit.
bool Write_DeviceObject(ByteWriter& out, const ImageObject& object);

// What a device document holds before assembly: everything from the version
// line to the last extension section, and the page data.
struct DeviceFile {
  int version = 0;
  std::vector<uint8_t> header;
  std::vector<std::vector<uint8_t>> pages;
};

// Builds the device form of a document. False when the model cannot be
// stored: no pages, an index outside its table, a glyph wider than a run list
// allows, a count beyond its field, or a mask that does not decode.
bool BuildDeviceFile(const EditDocument& doc, DeviceFile& out);

// Loads the plain document the writer made at `plain_path` (an ANSI path)
// as Load_KVX4Edit does, but as the library's own conversion: a document
// that forbids editing loads too, and keeps that permission in its device
// form. Null when it does not load; released with Free_KVX4Edit.
EditHandle* LoadPlainForDevice(const char* plain_path);

// Writes the device form of the plain document at `plain_path` to
// `device_path`: loaded with LoadPlainForDevice, written in format 1, and
// released. 1 written; 0 when the document does not load or cannot be written.
int WriteDeviceFromPlain(const char* plain_path, const char* device_path);

}  // namespace kvx
