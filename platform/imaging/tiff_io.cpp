// TIFF files through libtiff, read from and written to memory. Pages are
// decoded through libtiff's RGBA reader, so every layout it knows (strips or
// tiles, any sample depth, palettes) comes out the same way; pages of one
// grey or bi-level sample keep their kind. libtiff's messages are kept quiet
// per file and its single allocations bounded.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/base/export_guard.h"
#include "platform/imaging/imaging_internal.h"

namespace platform::imaging {
namespace {

// 256 << 20 is 268435456 bytes. A header that claims a larger strip or tile makes libtiff fail the
// call instead of asking for the memory.
constexpr tmsize_t kMaxSingleAlloc = 256 << 20;
// The largest uint16_t value, so once TiffEncode has checked its page count the casts to 16 bits
// lose nothing.
constexpr int32_t kMaxPages = 65535;
// A band of this many pixels needs about 4 MiB of packed RGBA, since libtiff hands back four bytes
// per pixel.
constexpr uint32_t kBandPixels = 1u << 20;

// A file in memory: read over the caller's bytes or written into a vector.
struct MemoryFile {
  // A view, not a copy: the caller's bytes must stay in place until the TIFF handle is closed. It
  // is ignored once out is set.
  std::span<const uint8_t> in;
  std::vector<uint8_t>* out = nullptr;
  // May lie beyond the end after a seek; ReadProc and WriteProc each deal with that case.
  uint64_t pos = 0;

  uint64_t size() const { return out ? out->size() : in.size(); }
  const uint8_t* bytes() const { return out ? out->data() : in.data(); }
};

// Reads are cut short at the end: with 10 bytes and pos 8, a request for 4 copies 2 and returns 2.
// The test against size() comes first because the unsigned subtraction below it would otherwise
// wrap.
tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (n <= 0 || f->pos >= f->size()) return 0;
  const uint64_t take = std::min<uint64_t>(static_cast<uint64_t>(n), f->size() - f->pos);
  std::memcpy(buf, f->bytes() + f->pos, take);
  f->pos += take;
  return static_cast<tmsize_t>(take);
}

// Overwrites bytes already written or extends the vector, as libtiff goes back to patch offsets. A
// gap is filled with zeros: at size 8 and pos 12, writing 4 bytes gives size 16 with bytes 8 to 11
// zero.
tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (!f->out || n < 0) return -1;
  // Growing the vector can throw, and an exception must not travel through libtiff's C frames, so
  // it becomes libtiff's own error value.
  try {
    const uint64_t end = f->pos + static_cast<uint64_t>(n);
    if (end > f->out->size()) f->out->resize(end);
    std::memcpy(f->out->data() + f->pos, buf, static_cast<size_t>(n));
    f->pos = end;
  } catch (...) {
    return -1;
  }
  return n;
}

// SEEK_SET leaves the base at 0. toff_t is unsigned, so a step back arrives as a huge number and
// the sum wraps to the right place: pos 100 with an offset of -4 gives 96.
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  if (whence == SEEK_END) base = f->size();
  // Offsets wrap as libtiff passes them; reads past the end find nothing,
  // writes there grow the file.
  f->pos = base + off;
  return f->pos;
}

// The bytes belong to the caller, so closing the TIFF releases nothing here.
int CloseProc(thandle_t) {
  return 0;
}

toff_t SizeProc(thandle_t h) {
  return static_cast<MemoryFile*>(h)->size();
}

// Zero tells libtiff that no mapping is available, so it reads through ReadProc.
int MapProc(thandle_t, void**, toff_t*) {
  return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

int QuietHandler(TIFF*, void*, const char*, const char*, va_list) {
  return 1;  // handled: libtiff's global handler stays silent
}

// Closing may still flush through the callbacks, so the MemoryFile has to outlive the handle.
// Callers declare the file first, which makes it the last to be destroyed.
struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The address of file becomes libtiff's client handle, so the object must not move while the TIFF
// is open. The result is empty when the options or the open fail.
TiffHandle Open(MemoryFile& file, const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, QuietHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, QuietHandler, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxSingleAlloc);
  TIFF* t = TIFFClientOpenExt("memory", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc,
                              SizeProc, MapProc, UnmapProc, opts);
  TIFFOpenOptionsFree(opts);
  return TiffHandle(t);
}

// Pages count from 0. The range is tested before the cast, because a negative page would turn into
// a large directory number.
bool SelectPage(TIFF* t, int32_t page) {
  return page >= 0 && page < kMaxPages && TIFFSetDirectory(t, static_cast<tdir_t>(page)) == 1;
}

// Pairs TIFFRGBAImageBegin with its End on each way out of ReadPage; begun keeps End from running
// on an img that was not set up.
struct RgbaReader {
  TIFFRGBAImage img;
  bool begun = false;
  ~RgbaReader() {
    if (begun) TIFFRGBAImageEnd(&img);
  }
};

// Decodes the directory that is current in t, so the caller selects or advances to the page first.
// A failure midway can leave out partly filled; its contents count only with kImgSuccess.
int ReadPage(TIFF* t, TiffPage& out) {
  uint32_t width = 0, height = 0;
  // The starting photometric value stands when the tag is absent, since it is read below without
  // libtiff's defaulting.
  uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height))
    return kImgInvalidFormat;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  // Raster keeps its dimensions as int32_t, so larger values are refused before the casts.
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
    return kImgInvalidFormat;
  // Judged from the tags alone, before any pixel is decoded or the raster grows.
  if (!FitsBitmapLimit(width, height, 4)) return kImgNoMemory;

  // One 16-bit black-is-zero sample becomes kGrey and one 1-bit sample kBilevel. A palette page
  // also has one sample, but its photometric value differs, so it stays kColour.
  PixelKind kind = PixelKind::kColour;
  if (samples == 1 &&
      (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE))
    kind = bits == 1 ? PixelKind::kBilevel : PixelKind::kGrey;

  char message[1024];
  RgbaReader reader;
  TIFFRGBAImage& img = reader.img;
  // The argument 1 asks libtiff to stop at the first decoding error, so a damaged strip fails the
  // read instead of leaving blank pixels.
  if (!TIFFRGBAImageOK(t, message) || !TIFFRGBAImageBegin(&img, t, 1, message))
    return kImgInvalidFormat;
  reader.begun = true;
  // Makes the first row of each band the topmost. It has to follow Begin, which sets its own
  // default orientation.
  img.req_orientation = ORIENTATION_TOPLEFT;
  // Decoded in bands, the page growing band by band, so a damaged page
  // fails before much is built.
  const uint32_t band = std::clamp<uint32_t>(kBandPixels / width, 1, height);
  Raster& r = out.raster;
  r = Raster();
  r.width = static_cast<int32_t>(width);
  r.kind = kind;
  std::vector<uint32_t> rgba;
  // At width 2000 a band has 1048576 / 2000 = 524 rows, so a page 1200 high is read as 524, 524
  // and 152. Wider than 1048576 pixels, the division gives 0 and the clamp makes it one row.
  for (uint32_t y = 0; y < height; y += band) {
    const uint32_t rows = std::min(band, height - y);
    rgba.assign(static_cast<size_t>(width) * rows, 0);
    img.row_offset = static_cast<int>(y);
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, rgba.data(), width, rows)) return kImgInvalidFormat;
    // The old size is kept as an index and dst is taken after the resize, because growing the
    // vector may move its storage.
    const size_t at = r.pixels.size();
    r.pixels.resize(at + r.row_bytes() * rows);
    uint8_t* dst = r.pixels.data() + at;
    // Grey and bi-level pages come back with red, green and blue equal, so red alone is stored,
    // one byte per pixel. libtiff has already undone white-is-zero, so black is 0.
    for (uint32_t px : rgba) {
      *dst++ = static_cast<uint8_t>(TIFFGetR(px));
      if (kind == PixelKind::kColour) {
        *dst++ = static_cast<uint8_t>(TIFFGetG(px));
        *dst++ = static_cast<uint8_t>(TIFFGetB(px));
      }
    }
  }
  r.height = static_cast<int32_t>(height);

  float xr = 0, yr = 0;
  uint16_t unit = RESUNIT_INCH;
  // Resolution counts as present when both axes have it; one tag alone leaves has_resolution
  // false.
  out.has_resolution =
      TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr);
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  out.x_resolution = xr;
  out.y_resolution = yr;
  out.resolution_unit = unit;
  return kImgSuccess;
}

// Writes one page and closes its directory; number counts from 0. The strip size is set last
// because TIFFDefaultStripSize works from the width, depth, samples and compression set before it.
// A bi-level page goes into one strip.
bool WritePage(TIFF* t, const TiffPage& page, uint16_t number, uint16_t count) {
  const Raster& r = page.raster;
  const bool bilevel = r.kind == PixelKind::kBilevel;
  const uint16_t samples = r.kind == PixelKind::kColour ? 3 : 1;
  bool ok =
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(r.width)) &&
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(r.height)) &&
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8) &&
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples) &&
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
      TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                   bilevel                      ? PHOTOMETRIC_MINISWHITE
                   : r.kind == PixelKind::kGrey ? PHOTOMETRIC_MINISBLACK
                                                : PHOTOMETRIC_RGB) &&
      TIFFSetField(t, TIFFTAG_COMPRESSION, bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW) &&
      TIFFSetField(t, TIFFTAG_SUBFILETYPE, count > 1 ? FILETYPE_PAGE : 0) &&
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP,
                   bilevel ? static_cast<uint32_t>(r.height) : TIFFDefaultStripSize(t, 0));
  if (count > 1) ok = ok && TIFFSetField(t, TIFFTAG_PAGENUMBER, number, count);
  if (page.has_resolution)
    ok = ok && TIFFSetField(t, TIFFTAG_XRESOLUTION, page.x_resolution) &&
         TIFFSetField(t, TIFFTAG_YRESOLUTION, page.y_resolution) &&
         TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, page.resolution_unit);
  if (!ok) return false;

  // Bi-level rows are packed, 1 black (the stored white-is-zero form).
  std::vector<uint8_t> row(bilevel ? (static_cast<size_t>(r.width) + 7) / 8 : r.row_bytes());
  for (int32_t y = 0; y < r.height; ++y) {
    const uint8_t* src = r.pixels.data() + r.row_bytes() * y;
    if (bilevel) {
      // Bits are only switched on below, so the previous row's must be cleared first.
      std::fill(row.begin(), row.end(), 0);
      // The leftmost pixel is the top bit: x = 10 sets 0x80 >> 2 = 0x20 in row[1]. A row 10 pixels
      // wide takes (10 + 7) / 8 = 2 bytes.
      for (int32_t x = 0; x < r.width; ++x)
        if (src[x] < 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    } else {
      // A copy is passed on because libtiff takes a writable buffer and may alter it while
      // encoding, and the page is const.
      std::memcpy(row.data(), src, row.size());
    }
    if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) != 1) return false;
  }
  // Ends this page and leaves an empty directory, which is why each call sets its tags afresh.
  return TIFFWriteDirectory(t) == 1;
}

}  // namespace

// count changes only on success. A file with more pages reports 65535, which matches the range
// SelectPage accepts.
int TiffPageCount(std::span<const uint8_t> file, int32_t& count) {
  return GuardExport(kImgFailure, kImgNoMemory, [&] {
    MemoryFile f{file};
    TiffHandle t = Open(f, "rm");
    if (!t) return kImgInvalidFormat;
    const tdir_t n = TIFFNumberOfDirectories(t.get());
    if (n == 0) return kImgInvalidFormat;
    count = static_cast<int32_t>(std::min<tdir_t>(n, kMaxPages));
    return kImgSuccess;
  });
}

// Reads the page's tags and decodes no pixels; info is written only after the checks have passed.
int TiffInfo(std::span<const uint8_t> file, int32_t page, PageInfo& info) {
  return GuardExport(kImgFailure, kImgNoMemory, [&] {
    MemoryFile f{file};
    TiffHandle t = Open(f, "rm");
    if (!t || !SelectPage(t.get(), page)) return kImgInvalidFormat;
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1;
    if (!TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0 ||
        width > INT32_MAX || height > INT32_MAX)
      return kImgInvalidFormat;
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    // No real page comes near this; the product would not fit the field.
    const uint32_t bits_per_pixel = uint32_t{bits} * samples;
    if (bits_per_pixel > INT32_MAX) return kImgInvalidFormat;
    info.width = static_cast<int32_t>(width);
    info.height = static_cast<int32_t>(height);
    info.bits_per_pixel = static_cast<int32_t>(bits_per_pixel);
    return kImgSuccess;
  });
}

int TiffDecode(std::span<const uint8_t> file, int32_t page, TiffPage& out) {
  return GuardExport(kImgFailure, kImgNoMemory, [&] {
    MemoryFile f{file};
    TiffHandle t = Open(f, "rm");
    if (!t || !SelectPage(t.get(), page)) return kImgInvalidFormat;
    return ReadPage(t.get(), out);
  });
}

// Opening leaves the first directory current, so the loop reads a page before advancing. On
// failure out still holds the earlier pages and the one that failed.
int TiffDecodeAll(std::span<const uint8_t> file, std::vector<TiffPage>& out) {
  return GuardExport(kImgFailure, kImgNoMemory, [&] {
    out.clear();
    MemoryFile f{file};
    TiffHandle t = Open(f, "rm");
    if (!t) return kImgInvalidFormat;
    do {
      // A file beyond the limit is refused here, whereas TiffPageCount reports the capped number.
      if (out.size() >= static_cast<size_t>(kMaxPages)) return kImgInvalidFormat;
      out.emplace_back();
      const int result = ReadPage(t.get(), out.back());
      if (result != kImgSuccess) return result;
    } while (TIFFReadDirectory(t.get()) == 1);
    return kImgSuccess;
  });
}

// A failure after the open may leave part of a file in out, so its bytes count only with
// kImgSuccess.
int TiffEncode(const std::vector<TiffPage>& pages, std::vector<uint8_t>& out) {
  return GuardExport(kImgFailure, kImgNoMemory, [&] {
    out.clear();
    if (pages.empty() || pages.size() > static_cast<size_t>(kMaxPages)) return kImgInvalidParameter;
    MemoryFile f{{}, &out};
    TiffHandle t = Open(f, "w");
    if (!t) return kImgFailure;
    const auto count = static_cast<uint16_t>(pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
      if (!WritePage(t.get(), pages[i], static_cast<uint16_t>(i), count)) return kImgFailure;
    // Flushed explicitly because TIFFClose returns nothing and a late write failure would go
    // unreported.
    return TIFFFlush(t.get()) == 1 ? kImgSuccess : kImgFailure;
  });
}

}  // namespace platform::imaging
