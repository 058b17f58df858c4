// The imaging library of the stand-in machine: file information, loading a
// page or a rectangle of a BMP, JPEG or TIFF picture into a bitmap, resizing
// a bitmap, saving it as a page of a TIFF file, a gamma correction, the row
// adjustment of freshly loaded bitmaps, and freeing bitmaps.
//
// Every call answers 1 (kImgSuccess) or more for success and a negative code
// for failure. Files are read whole and every reader is bounded by the bytes
// present: a damaged or foreign file gives kImgInvalidFormat, never a crash.
//
// Bitmaps: rows of bytes_per_line bytes, a multiple of 4. 24-bit pixels are
// three bytes in the bitmap's colour order; 8-bit pixels are grey levels
// (0 black, 255 white); 1-bit pixels are packed most significant bit first,
// 1 white. A bitmap loaded from a bottom-up BMP keeps the file's row order
// and has kImgStateAdjust set in its state word; ImgAdjustBitmap turns it
// top-down. Every other bitmap is loaded top-down.
//
// Records are plain data: callers zero-fill them before use. A bitmap's
// pixels belong to the library until ImgFreeBitmap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Results.
constexpr int kImgSuccess = 1;
constexpr int kImgFailure = -1;           // a file could not be written
constexpr int kImgInvalidParameter = -2;  // a null record, a size or page out of range
constexpr int kImgNoMemory = -3;          // the bitmap would exceed kImgMaxBitmapBytes
constexpr int kImgInvalidFormat = -9;     // not a picture the library reads, or damaged
constexpr int kImgFileNotFound = -10;     // the file does not open

// Largest pixel buffer the library builds, a decoding stage included.
constexpr uint64_t kImgMaxBitmapBytes = 1ull << 30;

enum ImgFormat : int32_t {
  kImgFormatNone = 0,
  kImgFormatBmp = 1,
  kImgFormatJpeg = 2,
  kImgFormatTiff = 3,
};

// Colour orders. A load asks for RGB or BGR; a page loaded at its own depth
// that is grey or bi-level comes back in the grey order whatever was asked.
constexpr int32_t kImgOrderRgb = 0;
constexpr int32_t kImgOrderBgr = 1;
constexpr int32_t kImgOrderGrey = 2;

// Row orders.
constexpr int32_t kImgRowsTopDown = 0;
constexpr int32_t kImgRowsBottomUp = 1;

// State word: the bitmap still needs ImgAdjustBitmap (its rows are bottom-up).
constexpr uint32_t kImgStateAdjust = 0x1;

// Bits per pixel of a load: the page's own depth (1 bi-level, 8 grey, 24
// colour), or 24 whatever the page holds.
constexpr int32_t kImgOwnDepth = 0;

struct ImgPixelStore;  // owns a bitmap's pixels

struct ImgBitmap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits_per_pixel = 0;  // 1, 8 or 24
  int32_t bytes_per_line = 0;
  int32_t colour_order = kImgOrderRgb;
  int32_t row_order = kImgRowsTopDown;
  uint32_t state = 0;
  uint8_t* data = nullptr;  // height rows of bytes_per_line bytes
  ImgPixelStore* store = nullptr;
};

// File information flags.
constexpr uint32_t kImgInfoTotalPages = 0x1;  // count the file's pages

struct ImgFileInfo {
  int32_t format = kImgFormatNone;
  int32_t page = 0;  // the page described, from 1
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits_per_pixel = 0;  // as stored: samples x bits per sample
  int32_t page_count = 0;      // with kImgInfoTotalPages; 0 otherwise
};

struct ImgLoadOptions {
  int32_t page_number = 1;  // from 1
};

// Rectangle loads: allocate the bitmap and store the pixels into it (the
// only way the library loads).
constexpr uint32_t kImgLoadAllocate = 0x1;
constexpr uint32_t kImgLoadStore = 0x2;

// Save flags: replace the page of the given number in an existing file
// instead of writing a new file of one page.
constexpr uint32_t kImgSaveReplacePage = 0x400;

struct ImgSaveOptions {
  uint32_t flags = 0;
  int32_t page_number = 1;  // from 1
};

// The default load options: page 1.
int ImgDefaultLoadOptions(ImgLoadOptions* options);

// Information on one page of a file: the page the options name, or page 1
// when there are none or the number lies outside the file's pages.
int ImgGetFileInfo(const char* path, ImgFileInfo* info, uint32_t flags,
                   const ImgLoadOptions* options);

// Loads a page (the options' page, page 1 without options) into the bitmap,
// freeing what it held. bits_per_pixel is kImgOwnDepth or 24; the order is
// kImgOrderRgb or kImgOrderBgr.
int ImgLoadPage(const char* path, ImgBitmap* bitmap, int32_t bits_per_pixel, int32_t colour_order,
                const ImgLoadOptions* options);

// Loads the rectangle of width x height pixels at (left, top), counted from
// the picture's top-left corner, clipped to the picture. flags must hold
// kImgLoadAllocate and kImgLoadStore.
int ImgLoadRect(const char* path, ImgBitmap* bitmap, int32_t left, int32_t top, int32_t width,
                int32_t height, int32_t bits_per_pixel, int32_t colour_order, uint32_t flags,
                const ImgLoadOptions* options);

// The default save options: no flags, page 1.
int ImgDefaultSaveOptions(ImgSaveOptions* options);

// Resizes the bitmap in place: the average of the pixels each new pixel
// covers (the nearest pixel when enlarging); 1-bit bitmaps take the nearest
// pixel. flags must be 0.
int ImgResize(ImgBitmap* bitmap, int32_t width, int32_t height, uint32_t flags);

// Saves the bitmap as a page of a TIFF file (the only format written):
// bits_per_pixel is the bitmap's own (or 0 for it); the quality factor is
// ignored, the pages being stored losslessly. With kImgSaveReplacePage the
// page of that number in the existing file is replaced and the other pages
// kept; otherwise the file is written anew with this one page. The file is
// replaced only when everything was written.
int ImgSavePage(const char* path, const ImgBitmap* bitmap, int32_t format, int32_t bits_per_pixel,
                int32_t quality, const ImgSaveOptions* options);

// Brings a loaded bitmap into the form the programs write: rows top-down.
// The state word is left alone (the caller clears it).
int ImgAdjustBitmap(ImgBitmap* bitmap);

// Gamma correction with the gamma in hundredths (100 leaves the pixels as
// they are): each level v becomes 255 x (v / 255)^(100 / gamma). 1-bit
// bitmaps are unchanged. gamma from 1 to 10000.
int ImgGammaCorrect(ImgBitmap* bitmap, int32_t gamma);

// Releases the pixels and zero-fills the record.
void ImgFreeBitmap(ImgBitmap* bitmap);

}  // namespace platform
