/*
 * Turns BMP, JPEG and TIFF files into line-padded bitmaps, edits those bitmaps in memory and
 * writes them out as TIFF pages. A load reads the whole file, picks a decoder from the leading
 * bytes, decodes one page to a Raster of one or three bytes per pixel, then clips and packs it
 * into the caller's record. A save unpacks the bitmap to such a raster before encoding. In the
 * record, store owns the pixels and data points into them, so the two change together. Calls that
 * edit or save first test the record with HoldsPixels.
 */
#include "platform/imaging/imaging.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/base/export_guard.h"
#include "platform/base/files.h"
#include "platform/imaging/imaging_internal.h"

namespace platform {

// The record's data pointer aims into this vector's buffer, so the vector must not grow or shrink
// once Install has run.
struct ImgPixelStore {
  std::vector<uint8_t> bytes;
};

namespace imaging {

// Divides the limit instead of multiplying the sizes, so huge values cannot wrap round. At 3 bytes
// per pixel the limit is 357913941 pixels, so a width of 20000 allows heights up to 17895. A zero
// size passes, so callers that need pixels test for zero themselves.
bool FitsBitmapLimit(uint64_t width, uint64_t height, uint64_t bytes_per_pixel) {
  if (width == 0 || height == 0 || bytes_per_pixel == 0) return true;
  const uint64_t limit = kImgMaxBitmapBytes / bytes_per_pixel;
  return width <= limit && height <= limit / width;
}

ImgFormat DetectFormat(std::span<const uint8_t> file) {
  auto starts = [&](std::initializer_list<uint8_t> magic) {
    // The size test comes first, so a file shorter than the signature is a mismatch and is not
    // read past its end.
    return file.size() >= magic.size() && std::equal(magic.begin(), magic.end(), file.begin());
  };
  if (starts({'B', 'M'})) return kImgFormatBmp;
  if (starts({0xFF, 0xD8, 0xFF})) return kImgFormatJpeg;
  // II and MM give the byte order of the number after them: 42 marks classic TIFF and 43 BigTIFF.
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}) || starts({'I', 'I', 43, 0}) ||
      starts({'M', 'M', 0, 43}))
    return kImgFormatTiff;
  return kImgFormatNone;
}

}  // namespace imaging

namespace {

using imaging::PixelKind;
using imaging::Raster;

// On success bytes holds the whole file, which the decoders then work on. A file that opens but
// has no known signature gives kImgInvalidFormat, distinct from one that cannot be read.
int ReadPicture(const char* path, std::vector<uint8_t>& bytes, ImgFormat& format) {
  if (!path || !*path) return kImgInvalidParameter;
  if (!ReadWholeFileAnsi(path, bytes)) return kImgFileNotFound;
  format = imaging::DetectFormat(bytes);
  return format == kImgFormatNone ? kImgInvalidFormat : kImgSuccess;
}

// BMP and JPEG count as one page without a look at their contents, so damage in them shows only
// when info or pixels are read.
int PageCount(std::span<const uint8_t> file, ImgFormat format, int32_t& count) {
  count = 1;
  return format == kImgFormatTiff ? imaging::TiffPageCount(file, count) : kImgSuccess;
}

// The page counts from 0 and matters only for TIFF; the caller has already brought it into range.
int PageInfoOf(std::span<const uint8_t> file, ImgFormat format, int32_t page,
               imaging::PageInfo& info) {
  switch (format) {
    case kImgFormatBmp:
      return imaging::BmpInfo(file, info);
    case kImgFormatJpeg:
      return imaging::JpegInfo(file, info);
    case kImgFormatTiff:
      return imaging::TiffInfo(file, page, info);
    default:
      return kImgInvalidFormat;
  }
}

// Page `page` (from 0) of the file.
int DecodePage(std::span<const uint8_t> file, ImgFormat format, int32_t page, Raster& out) {
  int32_t count = 0;
  const int counted = PageCount(file, format, count);
  if (counted != kImgSuccess) return counted;
  // Checked here for all formats because the BMP and JPEG decoders take no page number: page index
  // 1 of a JPEG must fail, not yield its only picture.
  if (page < 0 || page >= count) return kImgInvalidParameter;
  switch (format) {
    case kImgFormatBmp:
      return imaging::BmpDecode(file, out);
    case kImgFormatJpeg:
      return imaging::JpegDecode(file, out);
    case kImgFormatTiff: {
      imaging::TiffPage tiff;
      const int result = imaging::TiffDecode(file, page, tiff);
      // Only the raster is passed on; the page's resolution tags are dropped, as a bitmap has no
      // field for them.
      if (result == kImgSuccess) out = std::move(tiff.raster);
      return result;
    }
    default:
      return kImgInvalidFormat;
  }
}

// Rounds a row up to whole 32-bit words. Ten pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8
// words, 32 bytes; at 1 bit they take 4 bytes. The 64-bit product keeps a large width from
// overflowing.
int64_t LineBytes(int32_t width, int32_t bits) {
  return (static_cast<int64_t>(width) * bits + 31) / 32 * 4;
}

// Rows of width pixels within the bitmap limit (so the line fits 31 bits).
bool FitsLines(int32_t width, int32_t height, int32_t bits) {
  // The sign tests are needed because FitsBitmapLimit accepts a zero size.
  return width > 0 && height > 0 &&
         imaging::FitsBitmapLimit(static_cast<uint64_t>(LineBytes(width, bits)),
                                  static_cast<uint64_t>(height), 1);
}

// Overwrites the store pointer without freeing the old one, so the caller must have released or
// taken hold of it first.
void Install(ImgBitmap* bitmap, ImgPixelStore* store) {
  bitmap->store = store;
  bitmap->data = store->bytes.data();
}

// The rectangle (left, top, width, height) of the picture, counted from its
// top-left corner and already clipped, into a bitmap that keeps the raster's
// row order.
int ToBitmap(const Raster& r, int32_t left, int32_t top, int32_t width, int32_t height,
             int32_t bits_per_pixel, int32_t order, ImgBitmap* bitmap) {
  int32_t bits = 24;
  int32_t out_order = order;
  // Only grey and bi-level pages have a depth of their own to keep. Colour pages, and loads that
  // ask for 24 bits, stay at 24 in the requested order.
  if (bits_per_pixel == kImgOwnDepth && r.kind != PixelKind::kColour) {
    bits = r.kind == PixelKind::kBilevel ? 1 : 8;
    out_order = kImgOrderGrey;
  }
  if (!FitsLines(width, height, bits)) return kImgNoMemory;
  const auto line = static_cast<int32_t>(LineBytes(width, bits));
  auto store = std::make_unique<ImgPixelStore>();
  store->bytes.assign(static_cast<size_t>(line) * height, 0);

  const int src_bpp = imaging::BytesPerPixel(r.kind);
  for (int32_t i = 0; i < height; ++i) {
    // In a bottom-up raster the rectangle is found from the other end. With a raster height of
    // 100, top 10 and height 20, stored rows 70 to 89 are copied, which are picture rows 29 up to
    // 10.
    const int32_t src_row = r.bottom_up ? r.height - top - height + i : top + i;
    const uint8_t* src = r.pixels.data() + r.row_bytes() * src_row + size_t{1} * left * src_bpp;
    uint8_t* dst = store->bytes.data() + static_cast<size_t>(line) * i;
    if (bits == 1) {
      // Bits are only ever set, which relies on the zero-filled buffer. Pixel 10 goes to byte 1
      // with mask 0x20.
      for (int32_t x = 0; x < width; ++x)
        if (src[x] >= 128) dst[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    } else if (bits == 8) {
      std::memcpy(dst, src, static_cast<size_t>(width));
    } else {
      // The source advances by its own pixel size and the destination by 3, so one grey byte is
      // repeated into all three channels.
      for (int32_t x = 0; x < width; ++x, dst += 3, src += src_bpp) {
        const uint8_t red = src[0];
        const uint8_t green = src_bpp == 3 ? src[1] : src[0];
        const uint8_t blue = src_bpp == 3 ? src[2] : src[0];
        dst[0] = order == kImgOrderBgr ? blue : red;
        dst[1] = green;
        dst[2] = order == kImgOrderBgr ? red : blue;
      }
    }
  }

  // The record is touched only after the allocation and copying are done, so a failure above
  // leaves it as it was.
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bits_per_pixel = bits;
  bitmap->bytes_per_line = line;
  bitmap->colour_order = out_order;
  bitmap->row_order = r.bottom_up ? kImgRowsBottomUp : kImgRowsTopDown;
  bitmap->state = r.bottom_up ? kImgStateAdjust : 0;
  Install(bitmap, store.release());
  return kImgSuccess;
}

// The grey order is something a load reports, not something it can be asked for, and depths 1 and
// 8 come only through kImgOwnDepth.
bool ValidLoadRequest(int32_t bits_per_pixel, int32_t order) {
  return (bits_per_pixel == kImgOwnDepth || bits_per_pixel == 24) &&
         (order == kImgOrderRgb || order == kImgOrderBgr);
}

// The record's fields are open to callers, so they are checked against the size of the real
// buffer. The line length is compared before it is multiplied, which keeps a negative value out of
// the size_t cast.
bool HoldsPixels(const ImgBitmap* b) {
  if (!b || !b->store || !b->data || b->width <= 0 || b->height <= 0) return false;
  if (b->bits_per_pixel != 1 && b->bits_per_pixel != 8 && b->bits_per_pixel != 24) return false;
  return b->bytes_per_line >= LineBytes(b->width, b->bits_per_pixel) &&
         b->store->bytes.size() >= static_cast<size_t>(b->bytes_per_line) * b->height;
}

int LoadRegion(const char* path, ImgBitmap* bitmap, bool whole, int32_t left, int32_t top,
               int32_t width, int32_t height, int32_t bits_per_pixel, int32_t order,
               const ImgLoadOptions* options) {
  if (!bitmap) return kImgInvalidParameter;
  // Emptied before the other checks, so a failure below leaves a blank record. On entry it must
  // therefore be zero-filled or hold an earlier bitmap, since its store is deleted here.
  ImgFreeBitmap(bitmap);
  if (!ValidLoadRequest(bits_per_pixel, order)) return kImgInvalidParameter;
  const int32_t page = options ? options->page_number : 1;
  if (page < 1) return kImgInvalidParameter;
  std::vector<uint8_t> file;
  ImgFormat format = kImgFormatNone;
  int result = ReadPicture(path, file, format);
  if (result != kImgSuccess) return result;
  Raster raster;
  // Options count pages from 1, the decoders from 0.
  result = DecodePage(file, format, page - 1, raster);
  if (result != kImgSuccess) return result;
  file = {};
  if (whole) {
    left = top = 0;
    width = raster.width;
    height = raster.height;
  } else {
    // Clip to the picture.
    const int64_t x1 = std::max<int64_t>(left, 0), y1 = std::max<int64_t>(top, 0);
    // The sums are 64-bit because left + width may exceed 31 bits. With left -5, width 20 and a
    // picture 100 wide, x1 is 0 and x2 is 15, leaving 15 columns. A rectangle wholly outside the
    // picture is an error, not an empty bitmap.
    const int64_t x2 = std::min<int64_t>(int64_t{left} + width, raster.width);
    const int64_t y2 = std::min<int64_t>(int64_t{top} + height, raster.height);
    if (width <= 0 || height <= 0 || x2 <= x1 || y2 <= y1) return kImgInvalidParameter;
    left = static_cast<int32_t>(x1);
    top = static_cast<int32_t>(y1);
    width = static_cast<int32_t>(x2 - x1);
    height = static_cast<int32_t>(y2 - y1);
  }
  return ToBitmap(raster, left, top, width, height, bits_per_pixel, order, bitmap);
}

// A bitmap as a top-down TIFF page.
imaging::TiffPage PageOfBitmap(const ImgBitmap& b) {
  // Expects a record that passed HoldsPixels. Raster rows have no padding, so the bitmap is
  // stepped by bytes_per_line and the raster by row_bytes.
  imaging::TiffPage page;
  Raster& r = page.raster;
  r.width = b.width;
  r.height = b.height;
  r.kind = b.bits_per_pixel == 1   ? PixelKind::kBilevel
           : b.bits_per_pixel == 8 ? PixelKind::kGrey
                                   : PixelKind::kColour;
  r.pixels.resize(r.row_bytes() * r.height);
  for (int32_t y = 0; y < b.height; ++y) {
    // Bottom-up rows are turned round during the copy, so the caller's bitmap can stay const.
    const int32_t src_row = b.row_order == kImgRowsBottomUp ? b.height - 1 - y : y;
    const uint8_t* src = b.data + static_cast<size_t>(b.bytes_per_line) * src_row;
    uint8_t* dst = r.pixels.data() + r.row_bytes() * y;
    if (b.bits_per_pixel == 1) {
      // Each bit widens to 0 or 255, the form a bi-level raster uses.
      for (int32_t x = 0; x < b.width; ++x) dst[x] = (src[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
    } else if (b.bits_per_pixel == 8) {
      std::memcpy(dst, src, static_cast<size_t>(b.width));
    } else {
      for (int32_t x = 0; x < b.width; ++x, src += 3, dst += 3) {
        const bool bgr = b.colour_order == kImgOrderBgr;
        dst[0] = bgr ? src[2] : src[0];
        dst[1] = src[1];
        dst[2] = bgr ? src[0] : src[2];
      }
    }
  }
  return page;
}

// Spans of source positions that each destination position covers: at least
// one source position each.
struct Span {
  // Half-open: first is covered, end is not.
  int32_t first = 0, end = 0;
};
// Shrinking 10 positions to 4 gives 0-2, 2-5, 5-7 and 7-10, with no gap or overlap. Enlarging 2 to
// 5 would give empty spans, so end is raised to first + 1 and the firsts become 0, 0, 0, 1, 1. As
// first stays below src, the raised end never passes it.
std::vector<Span> CoverSpans(int32_t dst, int32_t src) {
  std::vector<Span> spans(static_cast<size_t>(dst));
  for (int32_t i = 0; i < dst; ++i) {
    const auto first = static_cast<int32_t>(int64_t{i} * src / dst);
    const auto end = static_cast<int32_t>(int64_t{i + 1} * src / dst);
    spans[i] = {first, std::max(end, first + 1)};
  }
  return spans;
}

}  // namespace

int ImgDefaultLoadOptions(ImgLoadOptions* options) {
  if (!options) return kImgInvalidParameter;
  *options = ImgLoadOptions();
  return kImgSuccess;
}

int ImgDefaultSaveOptions(ImgSaveOptions* options) {
  if (!options) return kImgInvalidParameter;
  *options = ImgSaveOptions();
  return kImgSuccess;
}

int ImgGetFileInfo(const char* path, ImgFileInfo* info, uint32_t flags,
                   const ImgLoadOptions* options) {
  if (!info) return kImgInvalidParameter;
  *info = ImgFileInfo();
  return GuardExport(kImgFailure, kImgNoMemory, [&] {
    std::vector<uint8_t> file;
    ImgFormat format = kImgFormatNone;
    int result = ReadPicture(path, file, format);
    if (result != kImgSuccess) return result;
    int32_t count = 0;
    result = PageCount(file, format, count);
    if (result != kImgSuccess) return result;
    int32_t page = options ? options->page_number : 1;
    // Unlike a load, which fails on a bad page number, this falls back to page 1; info->page tells
    // the caller which page was described.
    if (page < 1 || page > count) page = 1;
    imaging::PageInfo p;
    result = PageInfoOf(file, format, page - 1, p);
    if (result != kImgSuccess) return result;
    info->format = format;
    info->page = page;
    info->width = p.width;
    info->height = p.height;
    info->bits_per_pixel = p.bits_per_pixel;
    // The count is needed above for the range check in any case; the flag only decides whether it
    // is reported.
    info->page_count = (flags & kImgInfoTotalPages) ? count : 0;
    return kImgSuccess;
  });
}

int ImgLoadPage(const char* path, ImgBitmap* bitmap, int32_t bits_per_pixel, int32_t colour_order,
                const ImgLoadOptions* options) {
  return GuardExport(kImgFailure, kImgNoMemory, [&] {
    return LoadRegion(path, bitmap, true, 0, 0, 0, 0, bits_per_pixel, colour_order, options);
  });
}

int ImgLoadRect(const char* path, ImgBitmap* bitmap, int32_t left, int32_t top, int32_t width,
                int32_t height, int32_t bits_per_pixel, int32_t colour_order, uint32_t flags,
                const ImgLoadOptions* options) {
  constexpr uint32_t kNeeded = kImgLoadAllocate | kImgLoadStore;
  if ((flags & kNeeded) != kNeeded) {
    // Freed here too, so this early refusal leaves the record blank just as a failure in
    // LoadRegion does.
    ImgFreeBitmap(bitmap);
    return kImgInvalidParameter;
  }
  return GuardExport(kImgFailure, kImgNoMemory, [&] {
    return LoadRegion(path, bitmap, false, left, top, width, height, bits_per_pixel, colour_order,
                      options);
  });
}

int ImgResize(ImgBitmap* bitmap, int32_t width, int32_t height, uint32_t flags) {
  if (!HoldsPixels(bitmap) || width <= 0 || height <= 0 || flags != 0) return kImgInvalidParameter;
  return GuardExport(kImgFailure, kImgNoMemory, [&] {
    const ImgBitmap& b = *bitmap;
    const int32_t bits = b.bits_per_pixel;
    if (!FitsLines(width, height, bits)) return kImgNoMemory;
    const auto line = static_cast<int32_t>(LineBytes(width, bits));
    auto store = std::make_unique<ImgPixelStore>();
    store->bytes.assign(static_cast<size_t>(line) * height, 0);
    // The spans are worked out once per axis, and each new pixel covers the block where its column
    // span and row span cross.
    const std::vector<Span> across = CoverSpans(width, b.width);
    const std::vector<Span> down = CoverSpans(height, b.height);
    const int channels = bits == 24 ? 3 : 1;

    for (int32_t y = 0; y < height; ++y) {
      uint8_t* dst = store->bytes.data() + static_cast<size_t>(line) * y;
      if (bits == 1) {
        // One bit cannot hold an average, so the first pixel of each span stands for the whole
        // block.
        const uint8_t* src = b.data + static_cast<size_t>(b.bytes_per_line) * down[y].first;
        for (int32_t x = 0; x < width; ++x) {
          const int32_t sx = across[x].first;
          if (src[sx / 8] & (0x80 >> (sx % 8))) dst[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        continue;
      }
      for (int32_t x = 0; x < width; ++x) {
        uint64_t sum[3] = {0, 0, 0};
        for (int32_t sy = down[y].first; sy < down[y].end; ++sy) {
          const uint8_t* src = b.data + static_cast<size_t>(b.bytes_per_line) * sy;
          for (int32_t sx = across[x].first; sx < across[x].end; ++sx)
            for (int c = 0; c < channels; ++c) sum[c] += src[sx * channels + c];
        }
        // At least 1, because CoverSpans gives no empty span, so the division below is defined.
        const uint64_t n =
            uint64_t(down[y].end - down[y].first) * (across[x].end - across[x].first);
        // Adding n / 2 rounds to nearest: levels 10 and 11 sum to 21, and (21 + 1) / 2 gives 11,
        // where plain division would give 10.
        for (int c = 0; c < channels; ++c)
          dst[x * channels + c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
      }
    }
    // b refers to this same record, so its sizes and pixels may change only now that the loops are
    // done. The old store is freed on return. Row order, colour order and state carry over, since
    // rows were resized in their stored order.
    std::unique_ptr<ImgPixelStore> old(bitmap->store);
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bytes_per_line = line;
    Install(bitmap, store.release());
    return kImgSuccess;
  });
}

int ImgSavePage(const char* path, const ImgBitmap* bitmap, int32_t format, int32_t bits_per_pixel,
                int32_t /*quality*/, const ImgSaveOptions* options) {
  if (!path || !*path || !HoldsPixels(bitmap)) return kImgInvalidParameter;
  if (format != kImgFormatTiff) return kImgInvalidFormat;
  // No depth conversion is done on saving: 0 or the bitmap's own depth are the only values
  // accepted.
  if (bits_per_pixel != 0 && bits_per_pixel != bitmap->bits_per_pixel) return kImgInvalidParameter;
  const ImgSaveOptions opts = options ? *options : ImgSaveOptions();
  return GuardExport(kImgFailure, kImgNoMemory, [&] {
    std::vector<imaging::TiffPage> pages;
    if (opts.flags & kImgSaveReplacePage) {
      std::vector<uint8_t> file;
      ImgFormat existing = kImgFormatNone;
      int result = ReadPicture(path, file, existing);
      if (result != kImgSuccess) return result;
      if (existing != kImgFormatTiff) return kImgInvalidFormat;
      // All pages are decoded because the file is encoded afresh as a whole, the untouched pages
      // included.
      result = imaging::TiffDecodeAll(file, pages);
      if (result != kImgSuccess) return result;
      if (opts.page_number < 1 || static_cast<size_t>(opts.page_number) > pages.size())
        return kImgInvalidParameter;
      imaging::TiffPage& replaced = pages[opts.page_number - 1];
      imaging::TiffPage page = PageOfBitmap(*bitmap);
      // Only the raster is swapped, so the page keeps the resolution tags it had in the file.
      replaced.raster = std::move(page.raster);
    } else {
      pages.push_back(PageOfBitmap(*bitmap));
    }
    std::vector<uint8_t> encoded;
    // Encoding finishes in memory before the path is written, so a decoding or encoding failure
    // leaves an existing file untouched.
    const int result = imaging::TiffEncode(pages, encoded);
    if (result != kImgSuccess) return result;
    const std::string os_path = AnsiPathToOs(path);
    if (os_path.empty() || !WriteFileAtomic(os_path, encoded)) return kImgFailure;
    return kImgSuccess;
  });
}

int ImgAdjustBitmap(ImgBitmap* bitmap) {
  if (!HoldsPixels(bitmap)) return kImgInvalidParameter;
  // Decided by row_order and not by the state word, so a second call changes nothing even if the
  // caller has not cleared the state.
  if (bitmap->row_order == kImgRowsBottomUp) {
    const size_t line = static_cast<size_t>(bitmap->bytes_per_line);
    std::vector<uint8_t> row(line);
    // Rows are swapped from both ends inwards. With 5 rows, 0 and 4 then 1 and 3 change places,
    // and the middle row stays.
    for (int32_t top = 0, bottom = bitmap->height - 1; top < bottom; ++top, --bottom) {
      uint8_t* a = bitmap->data + line * top;
      uint8_t* b = bitmap->data + line * bottom;
      std::memcpy(row.data(), a, line);
      std::memcpy(a, b, line);
      std::memcpy(b, row.data(), line);
    }
    bitmap->row_order = kImgRowsTopDown;
  }
  return kImgSuccess;
}

int ImgGammaCorrect(ImgBitmap* bitmap, int32_t gamma) {
  if (!HoldsPixels(bitmap) || gamma < 1 || gamma > 10000) return kImgInvalidParameter;
  if (bitmap->bits_per_pixel == 1) return kImgSuccess;
  uint8_t table[256];
  // A gamma of 200 gives an exponent of 0.5, so level 64 becomes 255 x sqrt(64 / 255), about
  // 127.7, stored as 128. Levels 0 and 255 map to themselves for any gamma.
  const double exponent = 100.0 / gamma;
  for (int v = 0; v < 256; ++v)
    table[v] = static_cast<uint8_t>(std::lround(255.0 * std::pow(v / 255.0, exponent)));
  // Pixel bytes only, leaving the row padding alone. The channels share one table, so the colour
  // order does not matter.
  const int32_t used = bitmap->width * (bitmap->bits_per_pixel / 8);
  for (int32_t y = 0; y < bitmap->height; ++y) {
    uint8_t* row = bitmap->data + static_cast<size_t>(bitmap->bytes_per_line) * y;
    for (int32_t i = 0; i < used; ++i) row[i] = table[row[i]];
  }
  return kImgSuccess;
}

void ImgFreeBitmap(ImgBitmap* bitmap) {
  if (!bitmap) return;
  // Frees the pixels behind data as well, which has no allocation of its own. The reset that
  // follows nulls both pointers, so freeing the same record again does nothing.
  delete bitmap->store;
  *bitmap = ImgBitmap();
}

}  // namespace platform
