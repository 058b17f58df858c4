// Dexmo's picture road: .bmp, .jpg and .tif sources are loaded through the
// imaging library and written as page files into the spool folder (or, for
// a TIFF of grey pages only, by Make_Spool_Folder), then converted into a
// document at the picture quality.
//
// Wiring in the main dialog: it implements PictureRoadHost and owns one
// PictureRoad. OnConvert, for a source whose extension IsPictureExtension
// accepts, ends the worker, creates the spool folder, shows the waiting text
// and calls Convert(source, extension). The handler of kMsgImagePageDone
// (sent by Make_Spool_Folder to MainWindow()) returns OnImagePageDone().
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "dexmo/secondary_dialogs.h"
#include "platform/ui/ui.h"

namespace platform {
struct ImgBitmap;
}

namespace dexmo {

// Sent by Make_Spool_Folder after each page file it wrote.
inline constexpr uint32_t kMsgImagePageDone = 0x40F;

// Failure codes shown with text 120.
inline constexpr int kImageInfoFailed = 1010;    // file information of the TIFF
inline constexpr int kImageLoadFailed = 1020;    // first-pass load of a TIFF page
inline constexpr int kImageSaveFailed = 1030;    // saving a halved TIFF page
inline constexpr int kImageSpoolFailed = 1040;   // Make_Spool_Folder returned 0
inline constexpr int kImageReloadFailed = 1050;  // second-pass load of a TIFF page
inline constexpr int kPictureLoadFailed = 1060;  // load of a .bmp or .jpg picture

// True for ".bmp", ".jpg" and ".tif" in any case.
bool IsPictureExtension(std::u16string_view extension);

// The text with each "%d" replaced in turn by the next number.
std::u16string FormatNumbers(std::u16string_view text, std::initializer_list<long> numbers);
// Text 113 of the thread's language with the current page and the total,
// each where that language's wording puts it.
std::u16string WritingPageText(int current, int total);

// What the road needs of the main dialog.
class PictureRoadHost {
 public:
  virtual ~PictureRoadHost() = default;
  // The window that hears kMsgImagePageDone.
  virtual platform::ui::Hwnd MainWindow() const = 0;
  virtual std::u16string SpoolFolder() const = 0;
  virtual std::u16string OutputPath() const = 0;
  // The running conversion's progress dialog, or null.
  virtual CProgressDlg* ProgressDialog() const = 0;
  // Drains the dialog thread's message queue.
  virtual void PumpMessages() = 0;
  // Shows the text in the message dialog under the title of that string id.
  virtual void ShowMessage(int title_id, const std::u16string& text) = 0;
  // Spool folder emptied and removed, progress dialog closed and released,
  // main dialog enabled, source path and file name emptied.
  virtual void FailureCleanup() = 0;
  // The same after a written document, with the focus back on the main
  // dialog and its fields put into the controls.
  virtual void SuccessCleanup() = 0;
};

class PictureRoad {
 public:
  explicit PictureRoad(PictureRoadHost& host) : host_(host) {}

  // SpoolImageFile, then FinishImageDocument on success, else the host's
  // failure cleanup. 1 when the document was written.
  int Convert(const std::u16string& source, std::u16string_view extension);

  // The picture's pages and name.txt into the spool folder: 1, or -1 after
  // a failure that has been reported.
  int SpoolImageFile(const std::u16string& source, std::u16string_view extension);
  // One page file at an ANSI path from rows of red, green, blue pixels
  // `stride` bytes apart: 1, or 0 when it cannot be written.
  int WritePageFile(const char* path, const uint8_t* data, int32_t width, int32_t rows,
                    int32_t stride);
  // The spooled pages into the document at the output path: 1 written, 0
  // after a reported failure (the host's failure cleanup has run).
  int FinishImageDocument();
  // kMsgImagePageDone: the progress text and one step. 1.
  int OnImagePageDone();

  int page_total() const { return page_total_; }

 private:
  int SpoolTiff(const std::string& source_ansi, const std::string& spool_ansi);
  int SpoolPicture(const std::string& source_ansi, const std::string& spool_ansi);
  // Writes a loaded 24-bit bitmap as page file `index`; false when the
  // page could not be written.
  bool WriteLoadedPage(const std::string& spool_ansi, int index, platform::ImgBitmap& page);
  void ShowProgress(int current, int total);
  int ReportImageFailure(int code);
  int ReportWriteFailure();

  PictureRoadHost& host_;
  int page_total_ = 0;
};

}  // namespace dexmo
