// The feature exports of the linked document: hyperlinks, bookmark text,
// attached files, range black marking, watermark, and the one-call exports
// that change one feature of a document file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kvx.h"
#include "kvx/format/html_wrapper.h"
#include "kvx/format/link_document.h"
#include "kvx/util/text_raster.h"
#include "kvx/util/tiff.h"
#include "platform/base/export_guard.h"
#include "platform/base/files.h"
#include "platform/base/text.h"

namespace kvx {
namespace {

bool Locked() {
  return Link().locked;
}
LinkDocument& Doc() {
  return Link().doc;
}

// Null and empty paths are refused before the platform call, so callers can pass an export's path
// argument straight through.
bool ReadInput(const char* path, std::vector<uint8_t>& bytes) {
  return path && *path && platform::ReadWholeFileAnsi(path, bytes);
}

// A path that converts to an empty string counts as a failure, so no write is attempted without a
// target name.
bool WriteOutput(const char* path, std::span<const uint8_t> bytes) {
  if (!path || !*path) return false;
  std::string os_path = platform::AnsiPathToOs(path);
  return !os_path.empty() && platform::WriteFileAtomic(os_path, bytes);
}

// The name an attached file is stored under: what follows the path's last
// separator, cut so that the field keeps its terminating zero.
void SetAttachedName(AttachedFile& file, const char* path) {
  std::string_view name = platform::FileNamePart(path);
  SetFieldText(file.name, name.substr(0, kFileNameSize - 1));
}

// Valid indexes run from 0 to size - 1: with three entries 2 passes, while 3 and -1 fail. An empty
// list accepts no index.
bool InList(int index, size_t size) {
  return index >= 0 && static_cast<size_t>(index) < size;
}

// The one-call exports refuse the device versions and the 3.x versions
// before they read anything.
bool RefusedForOneCall(const char* path) {
  return LinkRefusesVersion(Get_KVX_Version(path));
}

// ---- Watermark and page marking -------------------------------------------

constexpr int32_t kWatermarkPoints = 90;
// Used by the exports that take a document path, for the watermark as well as the page mark
// message. The watermark of the linked document is drawn at kWatermarkPoints instead.
constexpr int32_t kOneCallPoints = 99;
// The kind that asks Q4MKVXEdit_SetWaterMark for turned text. It is a request value: the block
// then stores kWatermarkDiagonal in its place.
constexpr uint32_t kTurnedKind = 6;
constexpr const char* kNoPermissionMessage = "이 페이지를 볼 수 있는 권한이 없습니다";

// A text (system code page, or UTF-16) rendered as one byte per pixel;
// false when nothing was drawn.
template <typename Text>
bool Render(const Text& text, int32_t points, bool turned, uint32_t& width, uint32_t& height,
            std::vector<uint8_t>& pixels) {
  int32_t w = 0, h = 0;
  pixels = Render_Text_Bitmap(text, w, h, points, turned ? 1 : 0);
  width = static_cast<uint32_t>(w);
  height = static_cast<uint32_t>(h);
  // The stored width and height must describe the pixel buffer exactly, so a 200 by 50 result has
  // to hold 10000 bytes. Widening one factor to size_t first keeps the product from being worked
  // out in 32 bits where size_t is larger.
  return !pixels.empty() && pixels.size() == size_t{width} * height;
}

bool RenderWatermark(const char* text, int32_t points, bool turned, uint32_t kind, int32_t value,
                     WatermarkBlock& out) {
  // Filled apart and moved to `out` only once the text is drawn, because `out` can be the
  // watermark a document already holds. A null text is drawn as an empty one.
  WatermarkBlock block;
  if (!Render(text ? text : "", points, turned, block.width, block.height, block.pixels))
    return false;
  block.value = static_cast<uint32_t>(value);
  block.kind = kind;
  out = std::move(block);
  return true;
}

// Reads a document file into a record of its own, lets `change` work on it
// and writes it back in place.
template <typename F>
int ChangeDocumentFile(const char* path, F&& change) {
  // Version check, read and change can each end the call with 0, and the file is written only
  // after all three succeed. The file is read as it stands, without the HTML unwrapping that
  // RewriteDocumentFile does.
  if (RefusedForOneCall(path)) return 0;
  LinkDocument doc;
  if (Read_LinkDocument(path, doc) == 0) return 0;
  if (!change(doc)) return 0;
  return Write_LinkDocument(path, doc);
}

// ---- Barcode -------------------------------------------------------------

int SetPrintingBarcode(const char* path, const char* tiff_path, int32_t value) {
  // The picture is read before the document is opened, so a TIFF that cannot be read ends the call
  // with the document file untouched.
  RecordTable table;
  if (!Read_TiffPageRows(tiff_path, table.records, table.record_size, table.record_count)) return 0;
  table.value = static_cast<uint32_t>(value);
  return RewriteDocumentFile(path, [&](LinkDocument& doc) {
    // The record table is marked in the extension block, and the extension block in turn in the
    // flag block, so both bytes are set together with the table.
    doc.flags()[FlagBlock::kExtension] = 1;
    doc.extension()[ExtensionBlock::kRecordTable] = 1;
    // Moving empties the captured table. That is sound because RewriteDocumentFile runs the change
    // at most once per call.
    doc.sections.record_table = std::move(table);
    return true;
  });
}

}  // namespace

int RewriteDocumentFile(const char* path, const std::function<bool(LinkDocument&)>& change) {
  if (!path || !*path) return 0;
  // A record of its own, so a document linked by Open_KVX_Link stays as it is.
  LinkDocument doc;
  uint32_t pages = 0;
  // The ending of the path alone chooses the form, here and again when writing. A page is handled
  // in memory on both ways; other files go through OpenLinkDocument and Write_LinkDocument, which
  // deal with a viewer program.
  const bool page = platform::EndsWithNoCase(path, "htm");
  std::string head;
  LinkOpen opened;
  if (page) {
    std::vector<uint8_t> bytes, document;
    // The head text taken out here is kept until the end, since BuildHtmlPage needs it to wrap the
    // changed document again.
    if (!ReadInput(path, bytes)) return 0;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (UnwrapHtmlPage(text, document, head) != UnwrapResult::kOk) return 0;
    opened = OpenLinkDocumentBytes(document, doc, pages);
  } else {
    int v = Get_KVX_Version(path);
    if (IsDeviceVersion(v)) return 0;
    opened = OpenLinkDocument(path, doc, pages);
  }
  // The record is local but this flag is process-wide: after a device version turns up here, the
  // exports that test Locked() give their locked answers for the linked document too.
  if (opened == LinkOpen::kLocked) Link().locked = true;
  if (opened != LinkOpen::kLinked) return 0;

  // A change that returns false ends the call before anything is written, so it may leave the
  // record half changed.
  if (!change(doc)) return 0;
  if (!page) return Write_LinkDocument(path, doc);
  std::vector<uint8_t> document;
  std::string html;
  // Both the document and its page are built completely in memory first, so a failure in either
  // leaves the file on disk as it was.
  if (!BuildLinkDocumentBytes(doc, document) || !BuildHtmlPage(document, head, html)) return 0;
  return WriteOutput(path, std::span(reinterpret_cast<const uint8_t*>(html.data()), html.size()))
             ? 1
             : 0;
}

}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

// ---- Hyperlinks ----------------------------------------------------------

KVX_API int ADD_HyperText(int32_t, uint16_t page, uint16_t x1, uint16_t y1, uint16_t x2,
                          uint16_t y2, uint16_t target_page, const char* text) {
  return GuardExport(0, [&] {
    // A link on a page the document does not have would be lost on saving.
    if (Locked() || page >= Doc().page_count()) return 0;
    LinkHyperLink l;
    l.page = page;
    l.link.rect = {x1, y1, x2, y2};
    l.link.target = target_page;
    // A null text is stored as an empty one, so a link may carry only its box and target page.
    SetFieldText(l.link.text, text ? std::string_view(text) : std::string_view());
    Doc().links.push_back(l);
    // Get_HyperText_Num answers 0 while this flag is 0, whatever the list holds, so the flag has
    // to be raised along with the added link.
    Doc().flags()[FlagBlock::kHyperLinks] = 1;
    return 1;
  });
}

KVX_API int Get_HyperText_Num() {
  return GuardExport(0, [&] {
    if (Locked() || Doc().flags()[FlagBlock::kHyperLinks] == 0) return 0;
    return static_cast<int>(Doc().links.size());
  });
}

KVX_API int Get_HyperText(int index, char* buffer) {
  return GuardExport(0, [&] {
    if (!buffer || !InList(index, Doc().links.size())) return 0;
    const LinkHyperLink& l = Doc().links[static_cast<size_t>(index)];
    std::string text = FieldText(l.link.text);
    // The box comes first, then the link's own page and its target, then the text: a link on page
    // 0 to page 3 reads "10,20,110,40;0,3;abc".
    std::sprintf(buffer, "%d,%d,%d,%d;%d,%d;%s", l.link.rect.x1, l.link.rect.y1, l.link.rect.x2,
                 l.link.rect.y2, l.page, l.link.target, text.c_str());
    return 1;
  });
}

KVX_API int Remove_Hyper_Text() {
  return GuardExport(0, [&] {
    // The locked state reports success without clearing anything, unlike Clear_Range_BlackMarking,
    // which reports 0.
    if (Locked()) return 1;
    Doc().links.clear();
    Doc().flags()[FlagBlock::kHyperLinks] = 0;
    return 1;
  });
}

// ---- Bookmark text -------------------------------------------------------

KVX_API int Put_BookMark(const char* text_path) {
  return GuardExport(0, [&] {
    if (Locked()) return 0;
    std::vector<uint8_t> bytes;
    // The file is read into a separate buffer, so a failed read keeps the earlier bookmark text
    // and its flag. On success the bytes replace the old text without conversion.
    if (!ReadInput(text_path, bytes)) return 0;
    Doc().sections.bookmark_text.assign(bytes.begin(), bytes.end());
    Doc().flags()[FlagBlock::kBookmarks] = 1;
    return 1;
  });
}

KVX_API int Get_BookMark_Link(const char* output_path) {
  return GuardExport(0, [&] {
    if (Locked()) return 0;
    const std::string& text = Doc().sections.bookmark_text;
    // The text itself decides, not the kBookmarks flag. Without text no output file is written.
    if (text.empty()) return 0;
    return WriteOutput(output_path,
                       std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
               ? 1
               : 0;
  });
}

KVX_API int Clear_BookMark() {
  return GuardExport(0, [&] {
    if (Locked()) return 1;
    Doc().sections.bookmark_text.clear();
    Doc().flags()[FlagBlock::kBookmarks] = 0;
    return 1;
  });
}

// ---- Attached files ------------------------------------------------------

KVX_API int Add_File(int32_t value, const char* path) {
  return GuardExport(0, [&] {
    if (Locked()) return 0;
    AttachedFile file;
    if (!ReadInput(path, file.bytes)) return 0;
    file.word0 = 0;
    file.value = static_cast<uint32_t>(value);
    SetAttachedName(file, path);
    auto& files = Doc().sections.files;
    files.push_back(std::move(file));
    Doc().flags()[FlagBlock::kAttachedFiles] = 1;
    // The result is the new count, not an index: the third file added returns 3 and is addressed
    // as index 2 by Get_Add_File_Name and Delete_File.
    return static_cast<int>(files.size());
  });
}

KVX_API int Get_Add_File_Num() {
  return GuardExport(0,
                     [&] { return Locked() ? 0 : static_cast<int>(Doc().sections.files.size()); });
}

KVX_API int Get_Add_File_Name(int index, char* buffer) {
  return GuardExport(0, [&] {
    if (Locked() || !buffer || !InList(index, Doc().sections.files.size())) return 0;
    const auto& name = Doc().sections.files[static_cast<size_t>(index)].name;
    // The whole fixed-size name field is copied, including what follows its terminating zero, so
    // the buffer must have room for the field and not just for the visible name.
    std::memcpy(buffer, name.data(), name.size());
    return 1;
  });
}

KVX_API int Delete_File(int index) {
  return GuardExport(0, [&] {
    auto& files = Doc().sections.files;
    if (Locked() || !InList(index, files.size())) return 0;
    // Later files move down by one. A caller deleting several should go from the highest index to
    // the lowest, or the remaining indexes no longer fit.
    files.erase(files.begin() + index);
    return 1;
  });
}

// ---- Range black marking -------------------------------------------------

KVX_API int Set_Range_BlackMarking(uint16_t page, uint16_t x1, uint16_t y1, uint16_t x2,
                                   uint16_t y2) {
  return GuardExport(0, [&] {
    // Pages count from 0, so a document of five pages takes 0 to 4, and one without pages takes no
    // box.
    if (Locked() || page >= Doc().page_count()) return 0;
    auto& marks = Doc().black_marks;
    // Raised with the first box only; Clear_Range_BlackMarking lowers it again when it empties the
    // list.
    if (marks.empty()) Doc().flags()[FlagBlock::kRangeMarking] = 1;
    marks.push_back({page, {x1, y1, x2, y2}});
    return 1;
  });
}

KVX_API int IS_Range_BlackMarking() {
  return GuardExport(0, [&] { return Locked() ? 0 : static_cast<int>(Doc().black_marks.size()); });
}

KVX_API int Get_Range_BlackMarking(int index, char* buffer) {
  return GuardExport(0, [&] {
    if (Locked() || !buffer || !InList(index, Doc().black_marks.size())) return 0;
    const BlackMarkBox& m = Doc().black_marks[static_cast<size_t>(index)];
    // The page leads here, while Get_HyperText puts it after the box: a box on page 2 reads
    // "2,10,20,110,40".
    std::sprintf(buffer, "%d,%d,%d,%d,%d", m.page, m.box.x1, m.box.y1, m.box.x2, m.box.y2);
    return 1;
  });
}

KVX_API int Clear_Range_BlackMarking() {
  return GuardExport(0, [&] {
    if (Locked()) return 0;
    Doc().black_marks.clear();
    Doc().flags()[FlagBlock::kRangeMarking] = 0;
    // The password goes with the boxes, so boxes added later do not fall under the old one.
    Doc().sections.range_password = 0;
    return 1;
  });
}

// ---- Watermark -----------------------------------------------------------

KVX_API int Q4MKVXEdit_SetWaterMark(int kind, const char* text, int32_t value) {
  return GuardExport(0, [&] {
    const bool turned = static_cast<uint32_t>(kind) == kTurnedKind;
    const uint32_t stored = turned ? kWatermarkDiagonal : static_cast<uint32_t>(kind);
    // A text that draws nothing leaves the earlier watermark as it was.
    if (!RenderWatermark(text, kWatermarkPoints, turned, stored, value, Doc().sections.watermark))
      return 0;
    Doc().flags()[FlagBlock::kWatermark] = 1;
    return 1;
  });
}

KVX_API int Q4MKVXEdit_DeleteWarterMark() {
  return GuardExport(0, [&] {
    Doc().sections.watermark = WatermarkBlock{};
    Doc().flags()[FlagBlock::kWatermark] = 0;
    return 1;
  });
}

// ---- Barcode -------------------------------------------------------------

KVX_API int Set_Printing_Barcode(const char* path, const char* tiff_path, int32_t value) {
  return GuardExport(0, [&] { return SetPrintingBarcode(path, tiff_path, value); });
}

// ---- One call on a document file ---------------------------------------------

KVX_API int Add_WaterMark(const char* path, const char* text, int kind, int32_t value) {
  return GuardExport(0, [&] {
    return ChangeDocumentFile(path, [&](LinkDocument& doc) {
      // The kind is stored as passed and the text is drawn unturned whatever its value. A text
      // that draws nothing returns false, and the file is then not rewritten.
      if (!RenderWatermark(text, kOneCallPoints, false, static_cast<uint32_t>(kind), value,
                           doc.sections.watermark))
        return false;
      doc.flags()[FlagBlock::kWatermark] = 1;
      return true;
    });
  });
}

KVX_API int Add_Page_BlackMarking(const char* path, int count, const char* page_bytes) {
  return GuardExport(0, [&] {
    // A count of 0 may come with a null array, which gives an empty list below. A negative count
    // would put the end of the copied range before its start.
    if (count < 0 || (count > 0 && !page_bytes)) return 0;
    return ChangeDocumentFile(path, [&](LinkDocument& doc) {
      // Drawn from its Unicode form, so it reads the same whatever the code page.
      PageMarkBlock mark;
      const std::u16string message = platform::ToWide(kNoPermissionMessage);
      if (!Render(std::u16string_view(message), kOneCallPoints, false, mark.width, mark.height,
                  mark.pixels))
        return false;
      mark.page_bytes.assign(page_bytes, page_bytes + count);
      // The finished block replaces the earlier page mark as a whole, so its page bytes are not
      // merged with those already in the document.
      doc.sections.page_mark = std::move(mark);
      doc.flags()[FlagBlock::kPageMark] = 1;
      return true;
    });
  });
}
