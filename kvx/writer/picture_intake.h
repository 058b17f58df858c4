// Pictures into the spool writer: a multi-page TIFF file becomes a spool
// folder of page files, and a single TIFF or JPEG picture becomes a page of
// the document directly, with an invisible text layer from a hidden-text file
// and a table of contents from a markup file.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvx/format/page_objects.h"

namespace kvx {

enum PictureKind : int { kPictureNone = 0, kPictureTiff = 1, kPictureJpeg = 2 };

// "tif" (then "jpg") among the last four characters of the path, letters in
// any case; a path of fewer than five characters is no picture.
int Get_PictureKind(std::string_view path);

// ---- Table of contents ------------------------------------------------------

// The lines "level|title|start page" CR LF of the markup's sections: "<SEC"
// and a level character (above '5' taken as '5'), the title between "<TI>"
// and "</TI>", the start page after "IMGSTART=" (its first character, then
// digits, at most nine). A section without both title marks gives no line.
std::string TocLinesFromMarkup(std::string_view markup);

// Reads the markup file (ANSI path) into the writer state's table of
// contents. 1, or 0 when the file cannot be read (no table of contents then).
int Parse_TocMarkup(const char* path);

// ---- Hidden text -------------------------------------------------------------

// Entries a page holds at most (the section counts them in 16 bits).
inline constexpr size_t kMaxHiddenEntries = 0xFFFF;

// Records "c s x1,y1,x2,y2;" of a hidden-text file: one character (two bytes
// when the first is above 128, converted from the system code page), one
// separator byte and the inclusive box; bytes below 33 after a record are
// skipped. Every byte before a delimiter counts as a decimal digit. A record
// cut short by the end of the file is dropped.
std::vector<HiddenTextEntry> ParseHiddenText(std::span<const uint8_t> bytes);

// Reading order: lines from the top, each from left to right. The order is
// exactly that of an exchange sort over every pair (i < j exchanged unless
// entry i starts no lower than entry j's bottom and lies left of it or ends
// above it), in n log n for boxes that form lines.
void SortHiddenText(std::vector<HiddenTextEntry>& entries);
// The same with a bound on the work of the quick way, past which the
// remaining exchanges are made one by one.
void SortHiddenText(std::vector<HiddenTextEntry>& entries, uint64_t work_limit);

// ---- Spool folder from a TIFF file -------------------------------------------

// Message sent to the caller's window after each page file written.
inline constexpr uint32_t kPageFileWrittenMessage = 0x40F;

// Delivers a message to a window on the caller's thread: by default the window
// system's send; tests may install their own (null restores the default).
// Nothing is sent to window 0.
using WindowMessageSender =
    std::function<void(intptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam)>;
void SetWindowMessageSender(WindowMessageSender sender);

// Writes a page file (GraPageFile) of 24-bit red, green, blue rows
// `row_bytes` apart. 1 written, 0 otherwise (no file is left then).
int Write_Gra_File(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height,
                   size_t row_bytes);

}  // namespace kvx
