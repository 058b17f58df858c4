/*
 * Turns TIFF and JPEG pictures into document pages, or a TIFF file into a folder of page files.
 * ConvertPicture takes one picture per call: page index 0 starts a new document in the shared
 * writer state, and later indexes must follow without gaps. The picture becomes the writer's
 * raster, is encoded, and then its page size and hidden text are recorded. MakeSpoolFolder goes
 * through all pages in one call and writes each raster to a file instead of encoding it. The
 * exported functions at the end only choose between these paths and their resolution.
 */
#include "kvx/writer/picture_intake.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "kvx.h"
#include "kvx/util/jpeg.h"
#include "kvx/util/tiff.h"
#include "kvx/writer/page_encoder.h"
#include "kvx/writer/spool_page.h"
#include "kvx/writer/spool_state.h"
#include "platform/base/export_guard.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/ui/ui.h"
#include "spool/spool_files.h"

namespace kvx {
namespace {

constexpr uint8_t kBlack = 0x00, kWhite = 0xFF;
constexpr int kPictureDocumentDpi = 300;  // pictures come at this resolution
constexpr int kFirstPictureDpi = 180;
constexpr int kMaxPictureDpi = 0xFFFF;  // the head holds it in 16 bits
constexpr int kPictureJpegQuality = 70;
constexpr int kPictureGlyphPoints = 99;
constexpr size_t kSecLevelAt = 4;     // after "<SEC"
constexpr size_t kSecTailBytes = 10;  // "<SEC" is looked for up to the tenth-last byte
constexpr size_t kMaxStartPageChars = 9;

// By default the message goes to the window through the window system.
void SendToWindow(intptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  platform::ui::SendMessage(reinterpret_cast<platform::ui::Hwnd>(window), message, wparam, lparam);
}

// One sender serves the whole process. Being a local static, it is set up on first use, whatever
// the order in which other statics are built.
WindowMessageSender& Sender() {
  static WindowMessageSender sender = SendToWindow;
  return sender;
}

bool SendsTo(intptr_t window) {
  return window != 0 && static_cast<bool>(Sender());
}

// A raster the writer takes: 16-bit sides, at most as large as a page file.
bool RasterFits(uint64_t width, uint64_t height) {
  // The sides are tested before the product, which is formed in 64 bits and so cannot wrap for
  // sides that passed.
  return width >= 1 && height >= 1 && width <= static_cast<uint64_t>(kMaxPageSide) &&
         height <= static_cast<uint64_t>(kMaxPageSide) &&
         width * 3 * height <= spool::kMaxGraRasterBytes;
}

// The picture at its resolution, as the page encoder stores it: JPEG takes
// at most 65500 pixels a side, the writer a raster as large as a page file.
bool ScaledPictureFits(const PageRaster& raster, int dpi) {
  constexpr int64_t kMaxJpegSide = 65500;
  // 64 bits are needed here: 40000 pixels times a dpi of 65535 is beyond a 32-bit int. A width of
  // 2480 at 600 dpi comes to 4960.
  const int64_t width = int64_t{raster.width} * dpi / kPictureDocumentDpi;
  const int64_t rows = int64_t{raster.rows} * dpi / kPictureDocumentDpi;
  return width <= kMaxJpegSide && rows <= kMaxJpegSide &&
         static_cast<uint64_t>(width * 3 * rows) <= spool::kMaxGraRasterBytes;
}

// A TIFF page's ink as red, green, blue rows of width x 3 bytes: a bi-level
// page in black and white, a grey page in its own levels (full ink black).
void InkToRgb(const std::vector<uint8_t>& ink, uint32_t width, uint32_t height, uint8_t full_ink,
              std::vector<uint8_t>& rgb) {
  // The levels are worked out once per value instead of once per pixel. With a full ink of 15, a
  // value of 5 gives 255 - 85 = 170. Values above full ink are cut to it, so the result stays at
  // or above 0, and a full ink of 0 takes the bi-level branch and never divides.
  std::array<uint8_t, 256> level;
  for (int v = 0; v < 256; ++v)
    level[v] = full_ink <= 1
                   ? (v != 0 ? kBlack : kWhite)
                   : static_cast<uint8_t>(kWhite - std::min<int>(v, full_ink) * kWhite / full_ink);
  rgb.resize(static_cast<size_t>(width) * 3 * height);
  uint8_t* out = rgb.data();
  // ink holds one byte per pixel without row padding, at least width x height of them.
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i, out += 3)
    out[0] = out[1] = out[2] = level[ink[i]];
}

// A decimal number up to its delimiter; false when the data end first.
bool ReadNumber(std::span<const uint8_t> bytes, size_t& at, uint8_t delimiter, uint16_t& value) {
  // On success `at` stands just after the delimiter, so calls can be chained; value is written
  // only then. An empty field reads as 0.
  uint32_t v = 0;
  while (at < bytes.size()) {
    const uint8_t b = bytes[at++];
    if (b == delimiter) {
      value = static_cast<uint16_t>(v);
      return true;
    }
    v = v * 10 + static_cast<uint32_t>(b - '0');
  }
  return false;
}

// Only the first UTF-16 unit is kept, since an entry's code has 16 bits; a pair that cannot be
// converted becomes a question mark.
uint16_t TwoByteCode(uint8_t lead, uint8_t trail) {
  const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  std::u16string wide;
  if (!platform::AnsiToWide(std::string_view(pair, 2), wide) || wide.empty()) return '?';
  return static_cast<uint16_t>(wide[0]);
}

// Starts a document of pictures, as page index 0 does.
void StartPictureDocument(const char* hidden_text_path, const char* toc_path, int page_count,
                          bool second, int dpi) {
  SpoolWriterState& s = SpoolWriter();
  const bool hidden = hidden_text_path && *hidden_text_path;
  s.writing_direction = 1;
  s.temp_dir.clear();
  s.pages_added = s.page_counter = 0;
  s.output_type = kOutputPlain;
  s.source_name.fill(0);
  s.banners = {};
  s.banner_count = 0;
  s.admin_password = 0;
  s.owner.fill(0);
  s.owner_present = false;
  s.diagonal_watermark = false;
  SpoolWriter_Init(page_count);
  s.presets = {kPictureJpegQuality, kPictureGlyphPoints, second ? dpi : kFirstPictureDpi};
  s.presets_set = true;
  s.default_picture_dpi = static_cast<uint16_t>(second ? dpi : kPictureDocumentDpi);
  s.open_password = 0;
  if (hidden) s.flags[FlagBlock::kExtension] = 1;
  // The first export sets this mark with or without a text file, the second only with one.
  if (!second || hidden) s.extension[ExtensionBlock::kHiddenText] = 1;
  s.source_kind = kSourceOther;
  s.resolution = kPictureDocumentDpi;
  s.picture_box.Reset();
  s.glyph_box.Reset();
  // The result is not looked at: a contents file that cannot be read does not stop the document.
  if (toc_path) Parse_TocMarkup(toc_path);
}

// The picture into the writer's page raster (red, green, blue).
bool LoadPicture(const char* path, int kind) {
  PageRaster& raster = SpoolWriter().raster;
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  if (kind == kPictureTiff) {
    uint8_t full_ink = 0;
    if (!Read_TiffPageRows(path, pixels, width, height, full_ink) || !RasterFits(width, height))
      return false;
    std::vector<uint8_t> rgb;
    InkToRgb(pixels, width, height, full_ink, rgb);
    pixels = std::move(rgb);
  } else {
    uint32_t stride = 0;
    // The swap below walks the buffer in steps of three with no regard to rows, so padded rows
    // would shift the channels from the second row on.
    if (!Load_Jpeg_File(path, pixels, width, height, stride) || !RasterFits(width, height) ||
        stride != width * 3)
      return false;
    // The loader's first and third channels change places to give the red, green, blue order the
    // raster holds before encoding. Grey TIFF pixels need no such step.
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
  }
  // The old raster is replaced only once the new picture is complete. Seams and join direction are
  // cleared too, as they would describe the raster before it.
  raster.Release();
  raster.seams.clear();
  raster.join_direction = kJoinNone;
  raster.width = static_cast<int32_t>(width);
  raster.rows = static_cast<int32_t>(height);
  raster.row_bytes = raster.width * 3;
  raster.pixels = std::move(pixels);
  return true;
}

int ConvertPicture(const char* picture_path, const char* hidden_text_path, const char* toc_path,
                   int page_index, int page_count, bool second, int dpi) {
  if (!picture_path) return 0;
  const int kind = Get_PictureKind(picture_path);
  if (kind == kPictureNone || page_index < 0) return 0;
  if (second && (dpi < 1 || dpi > kMaxPictureDpi)) return 0;
  SpoolWriterState& s = SpoolWriter();
  // Index 0 resets the writer before the picture is read, so a first picture that fails to load
  // has still ended the previous document. Later pages need a document that is being collected.
  if (page_index == 0)
    StartPictureDocument(hidden_text_path, toc_path, page_count, second, dpi);
  else if (!s.collecting)
    return 0;
  // Pages come in order: an index behind or beyond the next page would put
  // the picture on another page's objects.
  if (!s.page_in_range(page_index) || page_index != s.pages_added) return 0;
  s.page_counter = page_index;

  const int picture_dpi = second ? dpi : kPictureDocumentDpi;
  if (!LoadPicture(picture_path, kind)) return 0;
  // Can be tested only after loading, when the sides are known. The raster is given back here
  // because no encoding follows to release it.
  if (!ScaledPictureFits(s.raster, picture_dpi)) {
    s.raster.Release();
    return 0;
  }
  s.quality = kPictureQualityFirst;
  // Set for every page, so each picture is encoded at the resolution of its own call, whatever the
  // presets got at page 0.
  s.presets.picture_dpi = picture_dpi;
  s.resolution = kPictureDocumentDpi;
  // Copied now because the encoder releases the raster, and the page size below still needs the
  // sides.
  const int32_t width = s.raster.width, height = s.raster.rows;
  // The result tells which mode was used, not whether it failed, so it is not tested.
  Encode_SpoolPage(0, 0);
  // Page sizes are in points, 72 to the inch, rounded down: 2480 x 3508 pixels at 300 dpi become
  // 595 x 841.
  s.page_sizes[page_index] = {static_cast<uint16_t>(width * 72 / kPictureDocumentDpi),
                              static_cast<uint16_t>(height * 72 / kPictureDocumentDpi)};
  // Moves on only after the encoding, so a picture refused earlier can be replaced by another call
  // with the same index.
  s.pages_added = page_index + 1;

  if (s.hidden_text.size() < static_cast<size_t>(page_index) + 1)
    s.hidden_text.resize(static_cast<size_t>(page_index) + 1);
  std::vector<HiddenTextEntry>& list = s.hidden_text[page_index];
  // Every page gets a list, if only an empty one. From here on the page counts as done: a missing
  // or unreadable text file still returns 1.
  list.clear();
  if (!hidden_text_path || !*hidden_text_path) return 1;
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFileAnsi(hidden_text_path, bytes)) return 1;
  list = ParseHiddenText(bytes);
  SortHiddenText(list);
  return 1;
}

int MakeSpoolFolder(intptr_t window, const char* folder, const char* tiff_path) {
  SpoolWriter().toc_present = false;
  if (!folder || !tiff_path) return 0;
  const int pages = Count_TiffPages(tiff_path);
  // The name file comes first, and a failure at a later page returns 0 but leaves the files
  // written so far in the folder.
  if (pages <= 0 || !spool::WriteNameFile(folder, tiff_path)) return 0;
  std::vector<uint8_t> ink, rgb;
  // Page files are numbered from 0. ink and rgb live outside the loop so that their memory is used
  // again for the next page.
  for (int p = 0; p < pages; ++p) {
    uint32_t width = 0, height = 0;
    uint8_t full_ink = 0;
    if (p > spool::kMaxPageNumber ||
        !Read_TiffPageRowsAt(tiff_path, ink, width, height, p, full_ink) || ink.empty() ||
        !RasterFits(width, height))
      return 0;
    InkToRgb(ink, width, height, full_ink, rgb);
    const std::string path = spool::SpoolPath(folder, spool::PageFileName(p, "gra"));
    if (!Write_Gra_File(path.c_str(), rgb.data(), width, height, static_cast<size_t>(width) * 3))
      return 0;
    // Sent once the page's file is written, so the receiver can count finished pages.
    if (SendsTo(window)) Sender()(window, kPageFileWrittenMessage, 0, 0);
  }
  return pages;
}

}  // namespace

int Get_PictureKind(std::string_view path) {
  if (path.size() < 5) return kPictureNone;
  std::string tail(path.substr(path.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (tail.find("tif") != std::string::npos) return kPictureTiff;
  if (tail.find("jpg") != std::string::npos) return kPictureJpeg;
  return kPictureNone;
}

std::string TocLinesFromMarkup(std::string_view text) {
  std::string lines;
  size_t at = 0;
  // The size test keeps the subtraction below from wrapping on short text. Each pass moves `at`
  // beyond the section just found, so the loop ends.
  while (text.size() >= kSecTailBytes) {
    const size_t sec = text.find("<SEC", at);
    if (sec == std::string_view::npos || sec > text.size() - kSecTailBytes) break;
    char level = text[sec + kSecLevelAt];
    // Deeper levels are folded into the fifth: "<SEC7" gives level 5.
    if (level > '5') level = '5';

    std::string_view start_page;
    const size_t img = text.find("IMGSTART=", sec);
    if (img != std::string_view::npos) {
      const size_t first = img + 9;
      // The first character is taken as it is, the following ones only while they are digits, up
      // to nine in all. IMGSTART=12> gives 12.
      size_t end = std::min(first + 1, text.size());
      while (end < text.size() && end - first < kMaxStartPageChars && text[end] >= '0' &&
             text[end] <= '9')
        ++end;
      start_page = text.substr(std::min(first, text.size()), end - std::min(first, text.size()));
    }

    const size_t open = text.find("<TI>", sec);
    const size_t close = open == std::string_view::npos ? open : text.find("</TI>", open + 4);
    // Without a complete title no line is written, and the search goes on just behind this tag.
    if (close == std::string_view::npos) {
      at = sec + kSecLevelAt;
      continue;
    }
    // One line per section: level, title and start page. "<SEC1 IMGSTART=12><TI>Intro</TI>"
    // becomes 1|Intro|12; the last field is empty when no start page is found.
    lines += level;
    lines += '|';
    lines.append(text.substr(open + 4, close - open - 4));
    lines += '|';
    lines.append(start_page);
    lines += "\r\n";
    at = close;
  }
  return lines;
}

int Parse_TocMarkup(const char* path) {
  std::vector<uint8_t> bytes;
  if (!path || !platform::ReadWholeFileAnsi(path, bytes)) return 0;
  SpoolWriterState& s = SpoolWriter();
  s.toc_text = TocLinesFromMarkup(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Set even when the file holds no section. If reading fails, the earlier contents text stays.
  s.toc_present = true;
  return 1;
}

// A record is a character, one separator byte, then x1,y1,x2,y2 closed by a semicolon.
// "A:10,20,29,39;" gives code 65 at (10, 20), 20 wide and 20 high. Control characters and blanks
// between records are skipped. A record cut short ends the reading, and the complete ones before
// it are returned.
std::vector<HiddenTextEntry> ParseHiddenText(std::span<const uint8_t> bytes) {
  std::vector<HiddenTextEntry> entries;
  size_t at = 0;
  while (at < bytes.size() && entries.size() < kMaxHiddenEntries) {
    HiddenTextEntry e;
    const uint8_t lead = bytes[at++];
    // Values above 128 start a two-byte character; 128 itself and everything below stand alone.
    if (lead > 128) {
      if (at >= bytes.size()) break;
      e.code = TwoByteCode(lead, bytes[at++]);
    } else {
      e.code = lead;
    }
    if (at >= bytes.size()) break;
    ++at;  // the separator
    uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!ReadNumber(bytes, at, ',', x1) || !ReadNumber(bytes, at, ',', y1) ||
        !ReadNumber(bytes, at, ',', x2) || !ReadNumber(bytes, at, ';', y2))
      break;
    e.x = x1;
    e.y = y1;
    // Both corners belong to the character's box, hence the added 1.
    e.width = static_cast<uint16_t>(x2 - x1 + 1);
    e.height = static_cast<uint16_t>(y2 - y1 + 1);
    entries.push_back(e);
    while (at < bytes.size() && bytes[at] < 33) ++at;
  }
  return entries;
}

// An empty sender brings back the default, so there is always something to call.
void SetWindowMessageSender(WindowMessageSender sender) {
  Sender() = sender ? std::move(sender) : WindowMessageSender(SendToWindow);
}

int Write_Gra_File(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height,
                   size_t row_bytes) {
  // Rows may be longer than their pixels, but not shorter, or the writer would read into the next
  // row.
  if (!path || !pixels || row_bytes < static_cast<size_t>(width) * 3) return 0;
  return spool::WriteGraPageFile(path, pixels, width, height, row_bytes) ? 1 : 0;
}

}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

KVX_API int Make_Spool_Folder(intptr_t window, const char* folder, const char* tiff_path) {
  return GuardExport(0, [&] { return MakeSpoolFolder(window, folder, tiff_path); });
}

// The 0 is a filler: with second false the dpi is not read, and pictures are encoded at 300.
KVX_API int Convert_Hidden_Text_Tif(const char* picture_path, const char* hidden_text_path,
                                    const char* toc_path, int32_t page_index, int32_t page_count) {
  return GuardExport(0, [&] {
    return ConvertPicture(picture_path, hidden_text_path, toc_path, page_index, page_count, false,
                          0);
  });
}

// picture_dpi must lie within 1 to 65535 on every call. Page 0 also makes it the document's
// default picture resolution; later pages change only their own encoding.
KVX_API int Convert_Hidden_Text_Tif2(const char* picture_path, const char* hidden_text_path,
                                     const char* toc_path, int32_t page_index, int32_t page_count,
                                     int32_t picture_dpi) {
  return GuardExport(0, [&] {
    return ConvertPicture(picture_path, hidden_text_path, toc_path, page_index, page_count, true,
                          picture_dpi);
  });
}
