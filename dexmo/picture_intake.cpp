/*
 * Turns a picture file into page files in the spool folder and then into one document. Convert
 * spools first, a TIFF page by page and any other picture as a single page, and name.txt follows
 * once the pages are there. FinishImageDocument then converts the pages in order and writes the
 * document. page_total_, set while spooling, governs that second part and the progress text. The
 * spooling steps return 1, or show their own message and return -1, after which Convert has the
 * host clean up.
 */
#include "dexmo/picture_intake.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "dexmo/dexmo_folders.h"
#include "dexmo/print_events.h"
#include "dexmo/res/resource_ids.h"
#include "kvx.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/imaging/imaging.h"
#include "platform/ui/resources.h"
#include "spool/spool_files.h"

using namespace platform;

namespace dexmo {
namespace {

// Pages wider or taller than this are halved before conversion.
constexpr int32_t kMaxPictureSide = 5000;
// The file information's page number that asks for no page in particular.
constexpr int32_t kInfoPageNumber = 32000;
constexpr int32_t kPictureQuality = 5;
constexpr int32_t kOutputDocument = 1;
// Write_KVX's reserved byte on the picture road.
constexpr uint8_t kPictureReservedByte = 2;

// A bitmap of the imaging library, freed on every path.
struct LoadedBitmap {
  // Zeroed, because the destructor frees it even when no load has filled it.
  ImgBitmap bitmap{};
  LoadedBitmap() = default;
  // Two holders of one bitmap would free it twice.
  LoadedBitmap(const LoadedBitmap&) = delete;
  LoadedBitmap& operator=(const LoadedBitmap&) = delete;
  ~LoadedBitmap() { ImgFreeBitmap(&bitmap); }
};

// Adjusts a bitmap only while its state asks for it. The flag is cleared on the way, so a second
// call does nothing.
void ApplyAdjustment(ImgBitmap& b) {
  if (b.state & kImgStateAdjust) {
    b.state &= ~kImgStateAdjust;
    ImgAdjustBitmap(&b);
  }
}

}  // namespace

// The dot belongs to the extension, as ExtensionOf returns it. Other spellings such as ".jpeg" or
// ".tiff" do not match, and OnConvert sends them down the print road.
bool IsPictureExtension(std::u16string_view extension) {
  for (std::u16string_view e : {u".bmp", u".jpg", u".tif"})
    if (SameNoCase(extension, e)) return true;
  return false;
}

// Fills the %d marks in order. Marks without a number stay as they are, and numbers without a mark
// are dropped: "%d of %d" with 2 and 5 gives "2 of 5", with 2 alone "2 of %d".
std::u16string FormatNumbers(std::u16string_view text, std::initializer_list<long> numbers) {
  std::u16string out;
  auto next = numbers.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u'd' && next != numbers.end()) {
      for (char c : std::to_string(*next++)) out += static_cast<char16_t>(c);
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::u16string WritingPageText(int current, int total) {
  const std::u16string text = ui::LoadString(kIdsWriting);
  // The Korean wording names the total first.
  if (ui::GetThreadLocale() == kLangKorean) return FormatNumbers(text, {total, current});
  return FormatNumbers(text, {current, total});
}

// ---------------------------------------------------------------------------

int PictureRoad::Convert(const std::u16string& source, std::u16string_view extension) {
  if (SpoolImageFile(source, extension) != 1) {
    host_.FailureCleanup();
    return 0;
  }
  return FinishImageDocument();
}

int PictureRoad::SpoolImageFile(const std::u16string& source, std::u16string_view extension) {
  const std::string source_ansi = ToAnsiPath(source);
  const std::string spool_ansi = ToAnsiPath(host_.SpoolFolder());
  // The imaging library and kvx take the picture by its path in the system
  // code page, at most 259 bytes.
  if (source_ansi.empty()) {
    host_.ShowMessage(kIdsError, PathUnusableText(source));
    return -1;
  }
  const int result = SameNoCase(extension, u".tif") ? SpoolTiff(source_ansi, spool_ansi)
                                                    : SpoolPicture(source_ansi, spool_ansi);
  if (result != 1) return result;
  // name.txt names the user's file, also when a working copy was read.
  if (!spool::WriteNameFile(spool_ansi, source_ansi)) return ReportWriteFailure();
  return 1;
}

// The first loop loads every page to compare colour orders and to halve large ones. If all pages
// are grey, the whole file goes to Make_Spool_Folder in one call; otherwise each page is loaded
// again as 24-bit RGB and written singly.
int PictureRoad::SpoolTiff(const std::string& source_ansi, const std::string& spool_ansi) {
  ImgLoadOptions load{};
  ImgDefaultLoadOptions(&load);
  load.page_number = kInfoPageNumber;
  ImgFileInfo info{};
  if (ImgGetFileInfo(source_ansi.c_str(), &info, kImgInfoTotalPages, &load) < 1)
    return ReportImageFailure(kImageInfoFailed);
  page_total_ = info.page_count;
  if (CProgressDlg* dlg = host_.ProgressDialog()) {
    dlg->progress_bar.SetRange(0, page_total_);
    dlg->progress_bar.SetStep(1);
  }

  // Halved pages go into a working copy in the spool folder; from the first
  // of them on, the road reads the copy and the user's file stays as it is.
  std::string tiff = source_ansi;
  std::optional<TempFile> copy;
  bool alike = true;
  int32_t order = -1;
  for (int32_t p = 1; p <= page_total_; ++p) {
    LoadedBitmap page;
    load.page_number = p;
    if (ImgLoadPage(tiff.c_str(), &page.bitmap, kImgOwnDepth, kImgOrderBgr, &load) < 1)
      return ReportImageFailure(kImageLoadFailed);
    ImgBitmap& b = page.bitmap;
    // Each page is compared with the one before, and a single difference clears the flag for good.
    // If it is still set at the end, the last page's order is the order of all.
    if (p > 1 && b.colour_order != order) alike = false;
    order = b.colour_order;
    if (b.width <= kMaxPictureSide && b.height <= kMaxPictureSide) continue;

    // Made once, at the first large page, from all the bytes of the source, so the pages before
    // and after it are in the copy too.
    if (!copy) {
      std::vector<uint8_t> bytes;
      copy.emplace(AnsiPathToOs(spool_ansi), "~picture");
      if (!copy->ok() || !ReadWholeFileAnsi(source_ansi, bytes) || !copy->Write(bytes) ||
          !copy->Close())
        return ReportImageFailure(kImageSaveFailed);
      tiff = spool::SpoolPath(spool_ansi, FileNamePart(copy->path()));
    }
    ImgSaveOptions save{};
    ImgDefaultSaveOptions(&save);
    // Replacing page p in place keeps the page count and the numbers of the others, on which this
    // loop and the next depend.
    save.flags = kImgSaveReplacePage;
    save.page_number = p;
    // Both sides are halved even if only one is too long, and neither falls below 1: 6000 by 1
    // becomes 3000 by 1. It happens once per page, so 12000 becomes 6000.
    if (ImgResize(&b, std::max(b.width / 2, 1), std::max(b.height / 2, 1), 0) < 1 ||
        ImgSavePage(tiff.c_str(), &b, info.format, b.bits_per_pixel, 0, &save) < 1)
      return ReportImageFailure(kImageSaveFailed);
  }

  if (alike && order == kImgOrderGrey) {
    // OnImagePageDone runs inside this call, once per page.
    if (Make_Spool_Folder(reinterpret_cast<intptr_t>(host_.MainWindow()), spool_ansi.c_str(),
                          tiff.c_str()) == 0)
      return ReportImageFailure(kImageSpoolFailed);
    return 1;
  }

  page_total_ = info.page_count;
  for (int32_t p = 1; p <= page_total_; ++p) {
    // Lets the windows handle their messages between pages, as the loop holds this thread.
    host_.PumpMessages();
    LoadedBitmap page;
    load.page_number = p;
    // Three bytes per pixel is the layout that WritePageFile checks the row length against.
    if (ImgLoadPage(tiff.c_str(), &page.bitmap, 24, kImgOrderRgb, &load) < 1)
      return ReportImageFailure(kImageReloadFailed);
    ApplyAdjustment(page.bitmap);
    // The imaging library counts pages from 1, the page files from 0.
    if (!WriteLoadedPage(spool_ansi, p - 1, page.bitmap)) return ReportWriteFailure();
    ShowProgress(CountPageFiles(host_.SpoolFolder()), page_total_);
  }
  return 1;
}

int PictureRoad::SpoolPicture(const std::string& source_ansi, const std::string& spool_ansi) {
  page_total_ = 1;
  if (CProgressDlg* dlg = host_.ProgressDialog()) {
    dlg->progress_bar.SetRange(0, 1);
    dlg->progress_bar.SetStep(1);
  }
  LoadedBitmap picture;
  if (ImgLoadPage(source_ansi.c_str(), &picture.bitmap, 24, kImgOrderRgb, nullptr) < 1)
    return ReportImageFailure(kPictureLoadFailed);
  ApplyAdjustment(picture.bitmap);
  if (!WriteLoadedPage(spool_ansi, 0, picture.bitmap)) return ReportWriteFailure();
  ShowProgress(1, 1);
  return 1;
}

bool PictureRoad::WriteLoadedPage(const std::string& spool_ansi, int index, ImgBitmap& page) {
  const std::string path = spool::SpoolPath(spool_ansi, spool::PageFileName(index, "gra"));
  return WritePageFile(path.c_str(), page.data, page.width, page.height, page.bytes_per_line) == 1;
}

int PictureRoad::WritePageFile(const char* path, const uint8_t* data, int32_t width, int32_t rows,
                               int32_t stride) {
  // Rows may be padded but not short: a width of 100 needs a stride of at least 300. The product
  // is taken in 64 bits, since widths above 715827882 would overflow 32 bits when tripled.
  if (!path || !data || width <= 0 || rows <= 0 || stride < 0 ||
      static_cast<int64_t>(stride) < static_cast<int64_t>(width) * 3)
    return 0;
  return spool::WriteGraPageFile(path, data, static_cast<uint32_t>(width),
                                 static_cast<uint32_t>(rows), static_cast<size_t>(stride))
             ? 1
             : 0;
}

int PictureRoad::OnImagePageDone() {
  // The page number shown is the count of page files on disk, so the message need not carry one.
  ShowProgress(CountPageFiles(host_.SpoolFolder()), page_total_);
  return 1;
}

int PictureRoad::FinishImageDocument() {
  const std::string spool_ansi = ToAnsiPath(host_.SpoolFolder());
  for (int32_t i = 0; i < page_total_; ++i) {
    host_.PumpMessages();
    // The page index starts at 0, and the sixth argument is 1 for the first page alone.
    Convert_KVX_File(spool_ansi.c_str(), i, page_total_, kOutputDocument, kPictureQuality,
                     i == 0 ? 1 : 0, 0, 1);
  }
  if (CProgressDlg* dlg = host_.ProgressDialog())
    dlg->progress_bar.SetPos(dlg->progress_bar.upper());

  // Convert cleans up only after failed spooling, so a failure here shows its message and cleans
  // up itself.
  if (WriteConvertedDocument(ToAnsiPath(host_.OutputPath()), kPictureReservedByte) == 0) {
    host_.ShowMessage(kIdsError, ui::LoadString(kIdsConvertFailed));
    host_.FailureCleanup();
    return 0;
  }
  host_.SuccessCleanup();
  return 1;
}

// Each call also moves the bar one step, so it belongs once to each page. Without a progress
// dialog it does nothing.
void PictureRoad::ShowProgress(int current, int total) {
  CProgressDlg* dlg = host_.ProgressDialog();
  if (!dlg) return;
  dlg->progress_bar.SetText(WritingPageText(current, total));
  dlg->progress_bar.StepIt();
}

// The code goes into the message and tells which step failed. The fixed -1 lets callers report and
// leave in one statement.
int PictureRoad::ReportImageFailure(int code) {
  host_.ShowMessage(kIdsError, FormatNumbers(ui::LoadString(kIdsInvalidImage), {code}));
  return -1;
}

// A page file or name.txt that cannot be written would leave a document
// with pages missing: the road stops instead.
int PictureRoad::ReportWriteFailure() {
  host_.ShowMessage(kIdsError, ui::LoadString(kIdsConvertFailed));
  return -1;
}

}  // namespace dexmo
