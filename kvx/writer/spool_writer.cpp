/*
 * Collects spooled pages into one document held in the state that SpoolWriter() returns, then
 * writes it as a document file, an HTML page or a device file. Convert_KVX_File with first_page 1
 * resets that state; it then loads a page, adds its text layer and records its size. The setters
 * store option values in the same state, so they belong after that first call, which clears the
 * admin word and the banners, and before Write_KVX. Write_KVX gathers the remaining options and
 * hands over to WriteSpoolDocumentRouted, which crops, merges, picks the route and releases the
 * state.
 */
#include "kvx/writer/spool_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kvx.h"
#include "kvx/format/edit_document.h"
#include "kvx/format/html_wrapper.h"
#include "kvx/writer/device_writer.h"
#include "kvx/writer/glyph_sheet.h"
#include "kvx/writer/page_objects_build.h"
#include "kvx/writer/spool_page.h"
#include "kvx/writer/spool_state.h"
#include "kvx/writer/text_layer.h"
#include "platform/base/diag.h"
#include "platform/base/export_guard.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "spool/spool_files.h"

namespace kvx {
namespace {

constexpr std::string_view kTempPrefix = "~kvxtmp";
// Stride of the attached path table handed to Write_KVX: path i starts at byte i * 255, so the
// third one starts at byte 510.
constexpr size_t kAttachedPathSize = 255;
constexpr size_t kTextFieldMax = 255;
constexpr size_t kBannerStringSize = 256;
constexpr std::string_view kPowerPoint = "PowerPoint";
constexpr size_t kPowerPointAt = 10;
// The watermark kind a caller passes for the diagonal mark; Write_KVX replaces it with
// kWatermarkDiagonal and sets the state's flag.
constexpr int32_t kWatermarkTurned = 6;

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `a` is folded, so `lower` must already be in lower case or nothing can match.
bool SameLetters(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != lower[i]) return false;
  return true;
}

// Takes 64 bits so that a caller can add or subtract first and have the result pinned to 0 or
// 65535 instead of wrapping round.
uint16_t Clamp16(int64_t v) {
  return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF));
}

// Pixels to points, rounded down: 2480 pixels at 300 dpi give 595. A resolution of zero or less
// counts as 1, which avoids the division by zero.
uint16_t PointsOf(int64_t pixels, int resolution) {
  return Clamp16(pixels * 72 / std::max(resolution, 1));
}

// Bytes of a caller's text up to its terminator, at most `max` of them.
std::string BoundedText(const char* text, size_t max) {
  if (!text) return {};
  return std::string(text, strnlen(text, max));
}

// The folder's temporary files go there when one can be made in it.
std::string TempFolderFor(std::string_view folder) {
  const std::string os = platform::AnsiPathToOs(folder);
  if (os.empty()) return {};
  // Making a real file is the test for write access. An empty result sends WriteDevice to the
  // system's folder.
  platform::TempFile probe(os, kTempPrefix);
  return probe.ok() ? os : std::string();
}

// Moves what the page's encoding added from the given table positions on:
// the placements and the area lists' cells.
void ShiftPageObjects(size_t first_placement, size_t first_area_list, int32_t dx, int32_t dy) {
  SpoolWriterState& s = SpoolWriter();
  for (size_t i = first_placement; i < s.placements.size(); ++i) {
    ObjectPlacement& p = s.placements[i];
    p.x = Clamp16(int64_t{p.x} + dx);
    p.y = Clamp16(int64_t{p.y} + dy);
  }
  for (size_t i = first_area_list; i < s.area_lists.size(); ++i)
    for (AreaRect& r : s.area_lists[i].rects) {
      r.x1 = Clamp16(int64_t{r.x1} + dx);
      r.x2 = Clamp16(int64_t{r.x2} + dx);
      r.y1 = Clamp16(int64_t{r.y1} + dy);
      r.y2 = Clamp16(int64_t{r.y2} + dy);
    }
}

// Routes of the write.
int WriteHtml(const SpoolWriteRoute& route, const SpoolWriteOptions& options) {
  // Set before the document is assembled, because the HTML page wraps a plain document.
  SpoolWriter().output_type = kOutputPlain;
  std::vector<uint8_t> document;
  if (!AssembleSpoolDocument(options, document)) return 0;
  // The document bytes are complete here and the route belongs to the caller, so the state can go
  // before the page text takes its own memory.
  SpoolWriter_Free();
  std::string page;
  const std::string os_path = platform::AnsiPathToOs(route.destination);
  if (os_path.empty() || !BuildHtmlPage(document, route.object_line, page)) return 0;
  return platform::WriteFileAtomic(
             os_path, std::span(reinterpret_cast<const uint8_t*>(page.data()), page.size()))
             ? 1
             : 0;
}

int WriteDevice(const SpoolWriteRoute& route, const SpoolWriteOptions& options) {
  std::vector<uint8_t> document;
  if (!AssembleSpoolDocument(options, document)) return 0;
  // Copied out first, since the next step releases the state that holds it.
  const std::string temp_dir = SpoolWriter().temp_dir;
  SpoolWriter_Free();

  // In the spool folder when it takes files, else in the system's folder.
  auto temp = std::make_unique<platform::TempFile>(temp_dir, kTempPrefix);
  if (!temp->ok()) temp = std::make_unique<platform::TempFile>(std::string_view(), kTempPrefix);
  std::string ansi_temp;
  platform::DebugOutput("write kvx save kvx file\n");
  // The file is written and closed before the loader opens it by name. The name has to be turned
  // into ANSI because the loader gets a plain C string; a path that does not convert ends the
  // write.
  if (!temp->ok() || !temp->Write(document) || !temp->Close() ||
      !platform::Utf8ToAnsi(temp->path(), ansi_temp))
    return 0;
  platform::DebugOutput(ansi_temp + "\n");
  // Swapping with an empty vector gives the memory back, which clear() need not do; the loader is
  // about to read the same content from disk.
  std::vector<uint8_t>().swap(document);

  platform::DebugOutput("write kvx Load_KVX4Edit\n");
  int result = 0;
  EditHandle* handle = LoadPlainForDevice(ansi_temp.c_str());
  if (handle) {
    platform::DebugOutput("write kvx Save_KVX4WIPI\n");
    result = Save_KVX4WIPI(handle, route.destination.c_str(), kDeviceFormat) == 1 ? 1 : 0;
  } else {
    platform::DebugOutput("write kvx Save_KVX4WIPI error\n");
  }
  Free_KVX4Edit(handle);
  platform::DebugOutput("write kvx remove temp file\n");
  // Removed only after the handle is freed, as the loaded document comes from this file.
  temp->Remove();
  return result;
}

}  // namespace

int SourceKindForName(std::string_view name) {
  // Tested first and with exact letter case, so a name with this word at offset 10 is a
  // presentation even when it ends in "xls". The size check keeps substr within the name.
  if (name.size() >= kPowerPointAt + kPowerPoint.size() &&
      name.substr(kPowerPointAt, kPowerPoint.size()) == kPowerPoint)
    return kSourcePresentation;
  // Shorter names have no three-letter tail, and the subtraction below would wrap round.
  if (name.size() < 3) return kSourceOther;
  const std::string_view tail = name.substr(name.size() - 3);
  if (SameLetters(tail, "xls") || SameLetters(tail, "nxl")) return kSourceSpreadsheet;
  if (SameLetters(tail, "hwp") || SameLetters(name.substr(0, 3), "hwp"))
    return kSourceWordProcessor;
  return kSourceOther;
}

// The name is cleared first, so a failure leaves it empty. An empty file still counts as read and
// gives an empty name.
bool ReadJobName(std::string_view folder, std::string& name) {
  name.clear();
  FILE* f = platform::OpenFileAnsi(spool::SpoolPath(folder, spool::kNameFile), "rb");
  if (!f) return false;
  char buffer[spool::kNameReadMax];
  const size_t n = std::fread(buffer, 1, sizeof buffer, f);
  std::fclose(f);
  // fread adds no terminator, so the search for a zero byte is limited to the n bytes that were
  // read.
  name.assign(buffer, strnlen(buffer, n));
  return true;
}

void StartSpoolDocument(std::string_view folder, int page_count, int output_type, int quality,
                        uint32_t open_password, int writing_direction) {
  SpoolWriterState& s = SpoolWriter();
  s.temp_dir = TempFolderFor(folder);
  s.source_name.fill(0);
  s.banners = {};
  s.banner_count = 0;
  s.admin_password = 0;
  s.owner.fill(0);
  s.owner_present = false;
  s.diagonal_watermark = false;
  s.writing_direction = writing_direction;
  s.pages_added = s.page_counter = 0;
  // The presets must be applied before their picture_dpi is read for the default below.
  ApplyQualityPresets(quality, output_type);
  SpoolWriter_Init(page_count);
  s.default_picture_dpi = Clamp16(s.presets.picture_dpi);
  s.open_password = open_password;
  // Both boxes start empty, because CropPresentationMargins later judges the document by what they
  // gathered over its pages.
  s.picture_box.Reset();
  s.glyph_box.Reset();
  s.source_kind = kSourceOther;

  std::string name;
  // Without a job name the document goes on with kSourceOther, which means no margin crop, no
  // visibility test and no sorting of the text.
  if (!ReadJobName(folder, name)) return;
  s.source_kind = SourceKindForName(name);
  Q4MKVXWrite_SetSourceFileName(name.c_str());
}

int AddSpoolPage(std::string_view folder, int page_index) {
  SpoolWriterState& s = SpoolWriter();
  // Pages are accepted only while a document is being collected.
  if (!s.collecting || page_index < 0 || page_index > spool::kMaxPageNumber) return 0;
  const size_t first_placement = s.placements.size();
  const size_t first_area_list = s.area_lists.size();
  const std::string page_path = spool::SpoolPath(folder, spool::PageFileName(page_index, "gra"));
  if (!Load_SpoolPage(page_path)) return 0;
  // The place in the document is the running counter, not page_index. It advances only at the end,
  // so a page that fails to load leaves no gap.
  const int page = s.page_counter;

  if (s.quality != kPictureQualityFirst) {
    // Runs after the page is loaded, since the text import checks its records against the page's
    // pixel size. The result is not needed: a page without text still counts.
    ImportPageTextLayer(folder, page_index);
  } else {
    // The text import would have reset these; without it the values of an earlier page would
    // enlarge or shift this one.
    s.text_shift_x = s.text_shift_y = 0;
    s.text_right = s.text_bottom = 0;
  }

  const int res = s.resolution;
  SpoolPageSize& size = s.page_sizes[page];
  // The larger of raster and text wins on each axis, so text that reaches past the raster still
  // lies on the page. With 2480 raster pixels and text up to 2500 at 300 dpi the width is 600
  // points, not 595.
  size.width = std::max(PointsOf(s.page_pixel_width, res), PointsOf(s.text_right, res));
  size.height = std::max(PointsOf(s.page_pixel_rows, res), PointsOf(s.text_bottom, res));

  // The glyphs were shifted before they were placed, so only the page's objects and the picture
  // box still have to follow.
  if (s.text_shift_x != 0 || s.text_shift_y != 0) {
    ShiftPageObjects(first_placement, first_area_list, s.text_shift_x, s.text_shift_y);
    if (s.picture_box.holds_anything()) {
      s.picture_box.left += s.text_shift_x;
      s.picture_box.right += s.text_shift_x;
      s.picture_box.top += s.text_shift_y;
      s.picture_box.bottom += s.text_shift_y;
    }
  }
  ++s.page_counter;
  ++s.pages_added;
  return 1;
}

bool PagesHaveBothOrientations() {
  const SpoolWriterState& s = SpoolWriter();
  bool landscape = false, portrait = false;
  const size_t n = std::min<size_t>(std::max(s.pages_added, 0), s.page_sizes.size());
  for (size_t p = 0; p < n; ++p) {
    // A square page counts as portrait.
    if (s.page_sizes[p].width > s.page_sizes[p].height)
      landscape = true;
    else
      portrait = true;
  }
  return landscape && portrait;
}

// Works in pixels on the boxes gathered over the document, but takes the first page as the measure
// for all pages. Nothing is changed unless every condition holds.
bool CropPresentationMargins() {
  SpoolWriterState& s = SpoolWriter();
  if (s.source_kind != kSourcePresentation || s.pages_added < 1 || s.page_sizes.empty() ||
      !s.picture_box.holds_anything())
    return false;
  const SpoolPageSize first = s.page_sizes[0];
  if (first.width <= first.height) return false;
  const int res = std::max(s.resolution, 1);
  // The page size back in pixels: 960 points at 300 dpi are 4000.
  const int64_t W = int64_t{first.width} * res / 72, H = int64_t{first.height} * res / 72;
  const PixelBox P = s.picture_box, G = s.glyph_box;
  // There must be a margin of more than 10 pixels on the left or top, and both must stay under
  // 200. Glyphs may stick out of the pictures only by less than 20 pixels sideways and 10 up or
  // down. The last two tests ask for centring: with W 4000, a box from 100 to 3905 sums to 4005,
  // differs by 5 and passes.
  const bool applies = (P.left > 10 || P.top > 10) && P.left < 200 && P.top < 200 &&
                       P.left < G.left + 20 && P.top < G.top + 10 && P.right > G.right - 20 &&
                       P.bottom > G.bottom - 10 && std::abs(P.right + P.left - W) < 20 &&
                       std::abs(P.bottom + P.top - H) < 20;
  if (!applies) return false;

  // The crop box starts as the picture box and grows to one pixel beyond any glyph edge that
  // touches or passes it: with pictures from 100 and glyphs from 95 the left edge becomes 94.
  PixelBox c = P;
  if (P.left >= G.left) c.left = G.left - 1;
  if (P.top >= G.top) c.top = G.top - 1;
  if (P.right <= G.right) c.right = G.right + 1;
  if (P.bottom <= G.bottom) c.bottom = G.bottom + 1;

  const size_t pages = std::min<size_t>(s.pages_added, s.page_sizes.size());
  for (size_t p = 0; p < pages; ++p)
    s.page_sizes[p] = {PointsOf(int64_t{c.right} - c.left + 1, res),
                       PointsOf(int64_t{c.bottom} - c.top + 1, res)};
  for (ObjectPlacement& pl : s.placements) {
    pl.x = Clamp16(int64_t{pl.x} - c.left);
    pl.y = Clamp16(int64_t{pl.y} - c.top);
    // These move only when they lie at or beyond the crop edge; smaller values stay as they are.
    if (pl.x0 >= c.left) pl.x0 = Clamp16(int64_t{pl.x0} - c.left);
    if (pl.y0 >= c.top) pl.y0 = Clamp16(int64_t{pl.y0} - c.top);
  }
  for (SpoolGlyphElement& g : s.glyphs) {
    // Only the bits under kPositionMask are the position. The others are cut off for the
    // arithmetic and put back unchanged.
    const int64_t x = std::clamp<int64_t>(int64_t{g.x & kPositionMask} - c.left, 0, kPositionMask);
    g.x = static_cast<uint16_t>((g.x & ~kPositionMask) | x);
    g.y = Clamp16(int64_t{g.y} - c.top);
  }
  return true;
}

// Every path through here ends in SpoolWriter_Free, so a failed write cannot be repeated without
// collecting the pages again.
int WriteSpoolDocumentRouted(const SpoolWriteRoute& route, SpoolWriteOptions options) {
  SpoolWriterState& s = SpoolWriter();
  int result = 0;
  if (s.collecting && !route.destination.empty()) {
    int done = 1;
    // Asked before the crop, which gives all pages the same size and would hide a mix of
    // orientations.
    if (s.output_type == kOutputViewerMixed && PagesHaveBothOrientations()) {
      s.output_type = kOutputViewer;
      done = 2;
    }
    CropPresentationMargins();
    platform::DebugOutput("write kvx check_same_image\n");
    Merge_Duplicate_Objects();
    TrimGlyphSheet();
    // The direction given with the first page replaces whatever the caller left in the options.
    options.writing_direction = s.writing_direction;
    int written = 0;
    if (s.output_type == kOutputHtml)
      written = WriteHtml(route, options);
    else if (s.output_type == kOutputDevice)
      written = WriteDevice(route, options);
    else
      written = Write_SpoolDocument(route.destination.c_str(), options);
    result = written == 1 ? done : 0;
  }
  SpoolWriter_Free();
  return result;
}

}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

// The folder is tested for null before it becomes a string_view. page_count, output_type, quality,
// open_password and writing_direction matter only when first_page is 1; other calls add to the
// document already begun.
KVX_API int Convert_KVX_File(const char* folder, int32_t page_index, int32_t page_count,
                             int32_t output_type, int32_t quality, int32_t first_page,
                             uint32_t open_password, int32_t writing_direction) {
  return GuardExport(0, [&] {
    if (!folder) return 0;
    if (first_page == 1)
      StartSpoolDocument(folder, page_count, output_type, quality, open_password,
                         writing_direction);
    return AddSpoolPage(folder, page_index);
  });
}

KVX_API int Write_KVX(const char* destination, uint8_t copy_paste, uint8_t reserved,
                      const char* object_line, const char* watermark_text, uint32_t watermark_value,
                      int32_t watermark_kind, int32_t html_permission, int32_t attached_count,
                      uint32_t attached_word, const char* attached_paths, uint8_t byte11,
                      const uint32_t* owner_block, const char* text1, const char* text2,
                      const char* text3) {
  return GuardExport(0, [&] {
    platform::DebugOutput("write kvx start\n");
    // A guard of its own, so that a failure inside becomes result 0 and the release below still
    // runs.
    const int result = GuardExport(0, [&] {
      SpoolWriterState& s = SpoolWriter();
      // A zero low byte in the first word means no owner was given; otherwise kOwnerWords words
      // are read, so the block must be that long.
      if (owner_block && (owner_block[0] & 0xFF) != 0) {
        std::copy_n(owner_block, kOwnerWords, s.owner.begin());
        s.owner_present = true;
        s.extension[ExtensionBlock::kOwnerBlock] = 1;
        s.flags[FlagBlock::kExtension] = 1;
      }
      SpoolWriteOptions o;
      const char* texts[] = {text1, text2, text3};
      // An empty or null text leaves the extension marks alone; one filled field is enough to set
      // them.
      for (size_t i = 0; i < kTextFieldCount; ++i) {
        o.text_fields[i] = BoundedText(texts[i], kTextFieldMax);
        if (!o.text_fields[i].empty()) {
          s.extension[ExtensionBlock::kTextFields] = 1;
          s.flags[FlagBlock::kExtension] = 1;
        }
      }
      s.diagonal_watermark = watermark_kind == kWatermarkTurned;
      o.watermark_kind =
          static_cast<uint32_t>(s.diagonal_watermark ? kWatermarkDiagonal : watermark_kind);
      o.watermark_text = watermark_text ? watermark_text : "";
      o.watermark_value = watermark_value;
      s.reserved_byte = reserved;
      o.copy_paste = copy_paste;
      o.html_permission = html_permission;
      o.attached_word = attached_word;
      // A path that fills all 255 bytes of its slot needs no terminator. A count of zero or less
      // adds nothing.
      if (attached_paths)
        for (int32_t i = 0; i < attached_count; ++i)
          o.attached_paths.push_back(BoundedText(
              attached_paths + static_cast<size_t>(i) * kAttachedPathSize, kAttachedPathSize));
      o.byte11 = byte11;

      SpoolWriteRoute route;
      route.destination = destination ? destination : "";
      // One byte more than the limit is kept, so a line that is too long stays recognisable as
      // such instead of being cut to fit.
      route.object_line = BoundedText(object_line, kMaxObjectLine + 1);
      return WriteSpoolDocumentRouted(route, std::move(o));
    });
    // Also after a failure on the way the document ends here.
    SpoolWriter_Free();
    return result;
  });
}

KVX_API int Q4MKVXWrite_SetAdminPassWord(uint32_t word) {
  return GuardExport(0, [&] {
    // Zero reports success but does not clear a word set earlier; only the start of a new document
    // does that.
    if (word == 0) return 1;
    SpoolWriterState& s = SpoolWriter();
    s.admin_password = word;
    s.extension[ExtensionBlock::kAdminPassword] = 1;
    s.flags[FlagBlock::kExtension] = 1;
    return 1;
  });
}

// `banner` is a block of three 256-byte strings: the text at 0, the link at 256 and the image path
// at 512. Returns the new number of banners, or 0 when the block is null or a string is not
// terminated.
KVX_API int Q4MKVXWrite_AddUserBanner(const char* banner) {
  return GuardExport(0, [&] {
    if (!banner) return 0;
    SpoolWriterState& s = SpoolWriter();
    // A full table gives the same number as adding the last banner did, so the caller cannot tell
    // the two apart.
    if (s.banner_count >= static_cast<int>(kMaxBanners)) return static_cast<int>(kMaxBanners);
    BannerSlot slot;
    const std::array<std::array<char, kBannerFieldSize>*, 3> fields = {&slot.text, &slot.link,
                                                                       &slot.image_path};
    for (size_t i = 0; i < fields.size(); ++i) {
      const char* text = banner + i * kBannerStringSize;
      const size_t n = strnlen(text, kBannerStringSize);
      // The slot is still local here, so a bad string leaves the table and its count untouched.
      if (n >= kBannerStringSize) return 0;
      std::memcpy(fields[i]->data(), text, n);
    }
    s.banners[s.banner_count++] = slot;
    s.extension[ExtensionBlock::kBannerCount] = static_cast<uint8_t>(s.banner_count);
    s.flags[FlagBlock::kExtension] = 1;
    return s.banner_count;
  });
}

KVX_API int Q4MKVXWrite_SetSourceFileName(const char* name) {
  return GuardExport(0, [&] {
    if (!name) return 0;
    SpoolWriterState& s = SpoolWriter();
    // Cleared first, so that a shorter name leaves no tail of a longer one behind it.
    s.source_name.fill(0);
    std::memcpy(s.source_name.data(), name, strnlen(name, kSourceNameSize));
    s.extension[ExtensionBlock::kSourceName] = 1;
    s.flags[FlagBlock::kExtension] = 1;
    return 1;
  });
}

KVX_API int Q4MKVXWrite_SetPermissionEdit(int32_t value) {
  return GuardExport(0, [&] {
    // Zero leaves the stored value and the extension mark as they are.
    if (value == 0) return 1;
    SpoolWriterState& s = SpoolWriter();
    s.extension[ExtensionBlock::kEditForbidden] = static_cast<uint8_t>(value);
    s.flags[FlagBlock::kExtension] = 1;
    return 1;
  });
}
