/*
 * Builds and parses the contents of spool files: zlib-compressed raster bands, a compressed cell
 * grid, comma-separated text records and a fixed-size block of text slots. Encoding goes through
 * SpoolEncoder, whose shared scratch buffers hold each result until the next call; the one-shot
 * functions make a temporary encoder and copy or write its result while it still lives. An empty
 * span means that encoding failed, and WriteSpoolFile turns it into false. Decoding checks the
 * sizes in a header before inflating and then demands exactly the announced number of bytes. Text
 * records are read byte by byte by a small state machine that hands each finished line to a
 * callback.
 */
#include "spool/spool_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/base/bytes.h"
#include "platform/base/files.h"

namespace spool {

// The four digits are a minimum width, so 12 gives "0012". `ext` comes without a dot, which the
// format already adds.
std::string PageFileName(int number, std::string_view ext) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d.", number);
  return std::string(kPagePrefix) + buf + std::string(ext);
}

// The extension is replaced by position, without looking for a dot, so the path must end in
// exactly three extension characters. A path shorter than three characters leaves only the digits.
std::string BandFileName(std::string_view page_path, int band) {
  std::string out(page_path.substr(0, page_path.size() >= 3 ? page_path.size() - 3 : 0));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", band);
  return out + buf;
}

// Working memory kept between calls. `file` and `length` belong together: Compress sets both, and
// Result is a view of them, so the next Compress overwrites what an earlier caller was given.
struct SpoolEncoder::Buffers {
  // A buffer that only grows; its bytes are never cleared.
  struct Scratch {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    // Growing throws the old bytes away instead of copying them, so a caller must fill all it
    // asked for and must not hold a pointer from before the call.
    uint8_t* Need(size_t n) {
      if (n > size) {
        bytes.reset(new uint8_t[n]);
        size = n;
      }
      return bytes.get();
    }
  };
  struct WhiteBand {
    uint32_t width = 0, rows = 0;
    std::vector<uint8_t> file;
  };
  // At most this many sizes of white bands are kept.
  static constexpr size_t kWhiteSizes = 8;

  Scratch raw;   // the raster as the file holds it, when the caller's is not
  Scratch file;  // header and compressed bytes
  std::vector<WhiteBand> white;
  std::vector<uint8_t> empty_grid;
  size_t length = 0;  // of the last result in `file`

  const WhiteBand* FindWhite(uint32_t width, uint32_t rows) const {
    for (const WhiteBand& w : white)
      if (w.width == width && w.rows == rows) return &w;
    return nullptr;
  }

  // Compresses `size` bytes behind `header` bytes of room; false when zlib
  // fails.
  bool Compress(const uint8_t* data, size_t size, size_t header) {
    // compressBound gives the worst-case size, so the output cannot run out of room. `len` goes
    // into compress as the capacity and comes back as the bytes really written.
    uLongf len = compressBound(size);
    uint8_t* out = file.Need(header + len);
    if (compress(out + header, &len, data, size) != Z_OK) return false;
    length = header + len;
    return true;
  }

  std::span<const uint8_t> Result() const { return {file.bytes.get(), length}; }

  // `raster` may be null only when `is_white` is set and FindWhite already knows this size,
  // because then it is never read. Otherwise it must hold rows of `row_bytes` bytes with their
  // padding in place.
  std::span<const uint8_t> GraFile(const uint8_t* raster, uint32_t width, uint32_t rows,
                                   uint64_t row_bytes, bool is_white) {
    if (is_white)
      if (const WhiteBand* w = FindWhite(width, rows)) return w->file;
    if (!Compress(raster, row_bytes * rows, kGraHeaderSize)) return {};
    // The header is filled in after compressing, since the compressed length is known only then
    // and Compress may have replaced the buffer.
    uint8_t* out = file.bytes.get();
    platform::StoreU32(out, width);
    platform::StoreU32(out + 4, rows);
    platform::StoreU32(out + 8, static_cast<uint32_t>(row_bytes));
    platform::StoreU32(out + 12, static_cast<uint32_t>(length - kGraHeaderSize));
    // A copy is kept because `file` is reused. Once the table is full, white bands of further
    // sizes are still encoded, but compressed anew each time.
    if (is_white && white.size() < kWhiteSizes)
      white.push_back({width, rows, std::vector<uint8_t>(out, out + length)});
    return Result();
  }
};

namespace {

// The band's bytes per row, or 0 when the band does not fit the format.
uint64_t CheckedRowBytes(uint32_t width, uint32_t rows) {
  // A width of 0 gives 0 row bytes and so is refused like an oversized band. The row size is
  // tested first; with both factors below 2^32, the 64-bit product cannot overflow.
  const uint64_t row_bytes = GraRowBytes(width);
  if (row_bytes > std::numeric_limits<uint32_t>::max() || row_bytes * rows > kMaxGraRasterBytes)
    return 0;
  return row_bytes;
}

bool AllBytesAre(const uint8_t* p, size_t n, uint8_t v) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != v) return false;
  return true;
}

}  // namespace

SpoolEncoder::SpoolEncoder() : b_(std::make_unique<Buffers>()) {}
SpoolEncoder::~SpoolEncoder() = default;

std::span<const uint8_t> SpoolEncoder::Band(const uint8_t* rgb, uint32_t width, uint32_t rows,
                                            size_t stride) {
  const uint64_t row_bytes = CheckedRowBytes(width, rows);
  // `pad` is 0 to 3 bytes and has a meaning only once the zero check below has passed. A width of
  // 5 has 15 pixel bytes in a row of 16, so `pad` is 1.
  const size_t pixel_bytes = size_t{width} * 3, pad = static_cast<size_t>(row_bytes) - pixel_bytes;
  if (!row_bytes || stride < pixel_bytes || (!rgb && rows)) return {};
  // The caller's rows are used as they are when they are laid out as the
  // file holds them, padding zero.
  bool as_file = stride == row_bytes;
  bool white = true;
  // One pass settles both questions. It stops early only when both answers are already no, so each
  // flag is final after the loop. Zero rows count as white.
  for (uint32_t r = 0; r < rows && (as_file || white); ++r) {
    const uint8_t* row = rgb + r * stride;
    if (white && !AllBytesAre(row, pixel_bytes, 0xFF)) white = false;
    if (as_file && pad && !AllBytesAre(row + pixel_bytes, pad, 0)) as_file = false;
  }
  const uint8_t* raster = rgb;
  // A white band of a known size needs no copy even when its layout differs from the file's,
  // because GraFile returns the stored bytes without reading the raster.
  if (!as_file && !(white && b_->FindWhite(width, rows))) {
    uint8_t* raw = b_->raw.Need(static_cast<size_t>(row_bytes) * rows);
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* to = raw + r * row_bytes;
      std::memcpy(to, rgb + r * stride, pixel_bytes);
      // The scratch buffer still holds bytes of earlier bands, so the padding has to be zeroed for
      // equal pixels to give equal files.
      std::memset(to + pixel_bytes, 0, pad);
    }
    raster = raw;
  }
  return b_->GraFile(raster, width, rows, row_bytes, white);
}

std::span<const uint8_t> SpoolEncoder::OneBitBand(const uint8_t* bits, uint32_t width,
                                                  uint32_t rows) {
  const uint64_t row_bytes = CheckedRowBytes(width, rows);
  if (!row_bytes || (!bits && rows)) return {};
  // Source rows are whole bytes rounded up to 4: a width of 33 needs 5 bytes and takes 8.
  const size_t src_row = ((size_t{width} + 7) / 8 + 3) & ~size_t{3};
  const size_t full = width / 8, rest = width % 8;
  // Selects the used high bits of the last, partial byte. With 3 pixels left, 0xFF00 >> 3 is
  // 0x1FE0, whose low byte 0xE0 covers the top three bits.
  const uint8_t rest_mask = static_cast<uint8_t>(0xFF00 >> rest);
  bool white = true;
  for (uint32_t r = 0; r < rows && white; ++r) {
    const uint8_t* in = bits + r * src_row;
    // Bits behind the last pixel are masked out, so whatever they hold cannot keep a band from
    // counting as white.
    white = AllBytesAre(in, full, 0xFF) && (!rest || (in[full] & rest_mask) == rest_mask);
  }
  if (white && b_->FindWhite(width, rows)) return b_->GraFile(nullptr, width, rows, row_bytes, true);
  // The 24 bytes of each byte of eight pixels.
  static const auto kPixels = [] {
    // Built once, on first use. The table starts out black and each set bit turns three bytes to
    // 0xFF: entry 0x80 has its first three bytes set and the other 21 zero.
    std::array<std::array<uint8_t, 24>, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
      for (unsigned k = 0; k < 8; ++k)
        if (v & (0x80u >> k)) std::memset(&t[v][3 * k], 0xFF, 3);
    return t;
  }();
  uint8_t* raw = b_->raw.Need(static_cast<size_t>(row_bytes) * rows);
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* in = bits + r * src_row;
    uint8_t* out = raw + r * row_bytes;
    for (size_t i = 0; i < full; ++i, out += 24) std::memcpy(out, kPixels[in[i]].data(), 24);
    // Only the pixels that exist are copied from the table entry. For a width of 10, one full byte
    // gives 24 bytes, the two pixels left give 6, and 2 bytes of padding complete the row of 32.
    if (rest) {
      std::memcpy(out, kPixels[in[full]].data(), 3 * rest);
      out += 3 * rest;
    }
    std::memset(out, 0, static_cast<size_t>(row_bytes) - size_t{width} * 3);
  }
  return b_->GraFile(raw, width, rows, row_bytes, white);
}

// Grid files have no header, hence the 0 bytes of room. The first all-zero grid is compressed and
// its bytes kept; later ones return that copy.
std::span<const uint8_t> SpoolEncoder::Grid(std::span<const uint8_t> cells) {
  if (cells.size() != kGridBytes) return {};
  const bool empty = AllBytesAre(cells.data(), cells.size(), 0);
  if (empty && !b_->empty_grid.empty()) return b_->empty_grid;
  if (!b_->Compress(cells.data(), cells.size(), 0)) return {};
  if (empty) b_->empty_grid.assign(b_->file.bytes.get(), b_->file.bytes.get() + b_->length);
  return b_->Result();
}

// An empty span is refused before anything is written, so an encoder's result can be passed in
// unchecked.
bool WriteSpoolFile(std::string_view ansi_path, std::span<const uint8_t> bytes) {
  std::string os = platform::AnsiPathToOs(ansi_path);
  return !bytes.empty() && !os.empty() && platform::WriteFileAtomic(os, bytes, false);
}

bool EncodeGraPageFile(const uint8_t* rgb, uint32_t width, uint32_t rows, size_t stride,
                       std::vector<uint8_t>& out) {
  SpoolEncoder encoder;
  std::span<const uint8_t> file = encoder.Band(rgb, width, rows, stride);
  if (file.empty()) return false;
  // The span points into the local encoder's buffers and dies with it, so the bytes are copied
  // out. On failure `out` is left as it was.
  out.assign(file.begin(), file.end());
  return true;
}

namespace {

// One byte of deflate data gives at most about 1032 bytes.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kFirstInflateBytes = 64 * 1024;

// Inflates the zlib stream into exactly `size` bytes. A size the data could
// never inflate to is refused at once, and the buffer grows only as the data
// inflates, so a stream that ends early costs no more than it gave.
bool InflateExactly(std::span<const uint8_t> z, uint64_t size, std::vector<uint8_t>& out) {
  // Emptied first, so `out` holds no old bytes when the function fails.
  out.clear();
  if (size > z.size() * kMaxInflateRatio + 64 || z.size() > std::numeric_limits<uInt>::max())
    return false;
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return false;
  s.next_in = const_cast<Bytef*>(z.data());
  s.avail_in = static_cast<uInt>(z.size());
  // One byte more than the raster, so a stream that gives more is caught.
  const uint64_t cap = size + 1;
  // For a raster of 1,000,000 bytes from 10,000 compressed ones the buffer starts at 65,536 bytes
  // and doubles up to 524,288, then stops at the cap of 1,000,001.
  std::vector<uint8_t> buf(std::min(cap, std::max(kFirstInflateBytes, uint64_t{z.size()} * 4)));
  int zr = Z_OK;
  // Runs until the stream ends, inflate reports an error, or the buffer is full at its cap. Input
  // that stops too early also ends the loop, since inflate returns Z_BUF_ERROR when it can make no
  // progress.
  while (zr == Z_OK) {
    if (s.total_out == buf.size()) {
      // Leaves `zr` at Z_OK, which the test after the loop treats as failure: the stream gave more
      // than `size` bytes or did not end.
      if (buf.size() == cap) break;
      buf.resize(std::min<uint64_t>(cap, uint64_t{buf.size()} * 2));
    }
    const size_t room =
        std::min<size_t>(buf.size() - s.total_out, std::numeric_limits<uInt>::max());
    s.next_out = buf.data() + s.total_out;
    s.avail_out = static_cast<uInt>(room);
    zr = inflate(&s, Z_NO_FLUSH);
  }
  const uint64_t got = s.total_out;
  inflateEnd(&s);
  if (zr != Z_STREAM_END || got != size) return false;
  buf.resize(size);
  out = std::move(buf);
  return true;
}

}  // namespace

bool ReadGraBandHeader(std::span<const uint8_t> file, GraBandHeader& out) {
  platform::ByteReader r(file);
  uint32_t len = 0;
  if (!r.u32(out.width) || !r.u32(out.rows) || !r.u32(out.bytes_per_row) || !r.u32(len) ||
      !r.take(len, out.data))
    return false;
  // Computed in 64 bits, as three times a large width would wrap in 32. Rows longer than the
  // pixels need are accepted, so readers must step by `bytes_per_row` and not by GraRowBytes.
  if (out.bytes_per_row < static_cast<uint64_t>(out.width) * 3) return false;
  const uint64_t size = static_cast<uint64_t>(out.bytes_per_row) * out.rows;
  // Bounds the announced raster by the data present: 100 compressed bytes allow at most 100 x 1032
  // + 64 = 103,264 bytes.
  return size <= kMaxGraRasterBytes && size <= out.data.size() * kMaxInflateRatio + 64 &&
         out.data.size() <= std::numeric_limits<uInt>::max();
}

bool DecodeGraPageFile(std::span<const uint8_t> file, GraRaster& out) {
  GraBandHeader h;
  if (!ReadGraBandHeader(file, h)) return false;
  std::vector<uint8_t> pixels;
  if (!InflateExactly(h.data, static_cast<uint64_t>(h.bytes_per_row) * h.rows, pixels))
    return false;
  // `out` is changed only from here on, so a failed decode leaves the caller's raster alone.
  out.width = h.width;
  out.rows = h.rows;
  out.bytes_per_row = h.bytes_per_row;
  out.pixels = std::move(pixels);
  return true;
}

bool InflateGraRows(const GraBandHeader& band, size_t keep,
                    const std::function<uint8_t*(uint32_t)>& row) {
  z_stream s{};
  if (band.data.size() > std::numeric_limits<uInt>::max() || inflateInit(&s) != Z_OK) return false;
  s.next_in = const_cast<Bytef*>(band.data.data());
  s.avail_in = static_cast<uInt>(band.data.size());
  // Keeps the subtraction in the row loop from wrapping and lets the scratch row hold either part
  // of a row.
  keep = std::min<size_t>(keep, band.bytes_per_row);
  // At least one byte, because the end check below needs room for one even when rows are empty.
  std::vector<uint8_t> scratch(std::max<size_t>(band.bytes_per_row, 1));
  int zr = Z_OK;
  // Exactly n bytes into `to`.
  auto give = [&](uint8_t* to, size_t n) {
    // `zr` carries over from call to call, so a stream that ended in one row fails the next
    // request for bytes. A single inflate call may give fewer than asked, hence the loop.
    while (n > 0) {
      if (zr != Z_OK) return false;  // ended or failed before the raster did
      s.next_out = to;
      s.avail_out = static_cast<uInt>(std::min<size_t>(n, std::numeric_limits<uInt>::max()));
      const size_t room = s.avail_out;
      zr = inflate(&s, Z_NO_FLUSH);
      if (zr != Z_OK && zr != Z_STREAM_END) return false;
      to += room - s.avail_out;
      n -= room - s.avail_out;
    }
    return true;
  };
  bool ok = true;
  for (uint32_t r = 0; r < band.rows && ok; ++r) {
    // Asked once per row, in rising order, and no longer after a failure.
    uint8_t* to = row(r);
    ok = give(to ? to : scratch.data(), keep) &&
         give(scratch.data(), band.bytes_per_row - keep);
  }
  // The last pixel can be delivered before inflate has processed the end of the stream, leaving
  // `zr` at Z_OK. One more call with a single byte of room tells a proper end from surplus data.
  if (ok && zr == Z_OK) {
    // The stream must end here, giving nothing more.
    s.next_out = scratch.data();
    s.avail_out = 1;
    zr = inflate(&s, Z_NO_FLUSH);
    ok = zr == Z_STREAM_END && s.avail_out == 1;
  }
  ok = ok && zr == Z_STREAM_END;
  inflateEnd(&s);
  return ok;
}

bool ReadGraPageFile(const std::string& os_path, GraRaster& out) {
  std::vector<uint8_t> bytes;
  return platform::ReadWholeFile(os_path, bytes) && DecodeGraPageFile(bytes, out);
}

bool WriteGraPageFile(std::string_view ansi_path, const uint8_t* rgb, uint32_t width, uint32_t rows,
                      size_t stride) {
  SpoolEncoder encoder;
  return WriteSpoolFile(ansi_path, encoder.Band(rgb, width, rows, stride));
}

bool EncodeOwnershipGrid(std::span<const uint8_t> cells, std::vector<uint8_t>& out) {
  SpoolEncoder encoder;
  std::span<const uint8_t> file = encoder.Grid(cells);
  if (file.empty()) return false;
  out.assign(file.begin(), file.end());
  return true;
}

bool DecodeOwnershipGrid(std::span<const uint8_t> file, std::vector<uint8_t>& cells) {
  // One byte more than a grid, so a stream that inflates to more is caught.
  cells.resize(kGridBytes + 1);
  // Holds the capacity on the way in and the inflated size on the way out.
  uLongf got = cells.size();
  int zr = uncompress(cells.data(), &got, file.data(), file.size());
  if (zr != Z_OK || got != kGridBytes) {
    cells.clear();
    return false;
  }
  cells.resize(kGridBytes);
  return true;
}

bool WriteOwnershipGridFile(std::string_view ansi_path, std::span<const uint8_t> cells) {
  SpoolEncoder encoder;
  return WriteSpoolFile(ansi_path, encoder.Grid(cells));
}

std::string FormatTextOutRecord(const TextRun& run) {
  const size_t n = run.count_word & kCountMask;
  // Bit 15 of the count word is no part of the number: 0x8001 means one character, though the line
  // carries the whole word as 32769.
  if (run.codes.size() < n || run.boxes.size() < 4 * n) return {};
  std::string face(run.face);
  // A comma would end the field early and shift all that follow, and a CR would end the line.
  for (char& c : face)
    if (c == ',' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  std::string line;
  line.reserve(64 + face.size() + n * 30);
  char buf[160];
  // Ten numbers of at most 11 characters, each with a comma, take 120 bytes, so `buf` cannot cut
  // them off.
  std::snprintf(buf, sizeof buf, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,", run.x1, run.y1, run.x2, run.y2,
                static_cast<int>(run.colour & 0xFF), static_cast<int>((run.colour >> 8) & 0xFF),
                static_cast<int>((run.colour >> 16) & 0xFF), run.style, run.glyph_source,
                static_cast<int32_t>(run.count_word));
  line += buf;
  line += face;
  line += ',';
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%d,", static_cast<int>(run.codes[i]));
    line += buf;
  }
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%d,%d,%d,%d,", run.boxes[4 * i], run.boxes[4 * i + 1],
                  run.boxes[4 * i + 2], run.boxes[4 * i + 3]);
    line += buf;
  }
  line += "\r\n";
  return line;
}

namespace {

// Fields of a TextOutRecord line before the codes.
enum Field : size_t {
  kFieldX1 = 0,
  kFieldY2 = 3,
  kFieldRed = 4,
  kFieldGreen = 5,
  kFieldBlue = 6,
  kFieldStyle = 7,
  kFieldSource = 8,
  kFieldCount = 9,
  kFieldFace = 10,
  // The codes start here and the boxes follow directly, so where the boxes begin depends on the
  // count field. With 2 characters the codes are fields 11 and 12 and the boxes fields 13 to 20.
  kFieldCodes = 11,
};

// One line being read.
class TextOutReader {
 public:
  // Takes one byte of the line. Commas and CR are tested first, so they act as separators inside
  // the face name too.
  void Byte(uint8_t c) {
    if (c == ',') {
      EndField();
    } else if (c == '\r') {
      // The field in progress is not stored: a value counts only once its comma has come. The LF
      // that follows reaches the next line's first field and is skipped there.
      done_ = true;
    } else if (field_ == kFieldFace) {
      if (c < 32) return;
      if (!face_started_) {
        // Set by the first byte that is not a control byte, so just one '@' is dropped: "@@Arial"
        // becomes "@Arial".
        face_started_ = true;
        if (c == '@') return;
      }
      if (face_.size() < kMaxFaceBytes) face_.push_back(static_cast<char>(c));
    } else if (c >= '0' && c <= '9') {
      // Unsigned, so too many digits wrap around without undefined behaviour.
      value_ = value_ * 10 + static_cast<uint32_t>(c - '0');
    } else if (c == '-') {
      if (field_ <= kFieldY2 || IsBoxField()) negative_ = true;
    }
    // Any other byte is skipped.
  }
  bool done() const { return done_; }

  // The line as read.
  const TextRun& Finish() {
    // A line that announces 5 characters but ends after 3 codes gives 3 characters, with 12 zero
    // box values.
    const size_t chars =
        std::min<size_t>(characters_, std::max(codes_.size(), (box_values_.size() + 3) / 4));
    codes_.resize(chars, 0);
    box_values_.resize(chars * 4, 0);
    run_.colour = red_ | (green_ << 8) | (blue_ << 16);
    // Stays as the line announced it and may name more characters than there are, so a consumer
    // must go by the sizes of `codes` and `boxes`.
    run_.count_word = count_word_;
    // The views point into this reader's own buffers, so they hold only until Restart or the next
    // byte.
    run_.face = face_;
    run_.codes = codes_;
    run_.boxes = box_values_;
    return run_;
  }

  // Ready for the next line, keeping the buffers.
  void Restart() {
    run_ = TextRun();
    field_ = 0;
    value_ = 0;
    negative_ = false;
    face_started_ = false;
    face_.clear();
    red_ = green_ = blue_ = 0;
    count_word_ = 0;
    characters_ = 0;
    codes_.clear();
    box_values_.clear();
    done_ = false;
  }

 private:
  bool IsBoxField() const {
    return field_ >= kFieldCodes + characters_ && field_ < kFieldCodes + 5 * characters_;
  }

  void EndField() {
    // Negating unsigned keeps the lowest value right: "-2147483648" becomes 0x80000000, which the
    // cast turns into that number.
    const uint32_t v = negative_ ? 0u - value_ : value_;
    if (field_ <= kFieldY2) {
      int32_t* box[] = {&run_.x1, &run_.y1, &run_.x2, &run_.y2};
      *box[field_] = static_cast<int32_t>(v);
    } else if (field_ == kFieldRed) {
      red_ = v & 0xFF;
    } else if (field_ == kFieldGreen) {
      green_ = v & 0xFF;
    } else if (field_ == kFieldBlue) {
      blue_ = v & 0xFF;
    } else if (field_ == kFieldStyle) {
      run_.style = static_cast<int32_t>(v);
    } else if (field_ == kFieldSource) {
      run_.glyph_source = static_cast<int32_t>(v);
    } else if (field_ == kFieldCount) {
      // Must come before any code or box, since `characters_` decides to which of them a later
      // field belongs.
      count_word_ = static_cast<uint16_t>(v);
      characters_ = count_word_ & kCountMask;
    } else if (field_ >= kFieldCodes) {
      const size_t k = field_ - kFieldCodes;
      if (k < characters_) {
        if (codes_.size() <= k) codes_.resize(k + 1, 0);
        codes_[k] = static_cast<uint16_t>(v);
      } else if (k - characters_ < 4 * characters_) {
        const size_t m = k - characters_;
        if (box_values_.size() <= m) box_values_.resize(m + 1, 0);
        // The low 16 bits are read as signed, so 65535 becomes -1.
        box_values_[m] = static_cast<int16_t>(static_cast<uint16_t>(v));
      }
    }
    // Counts on past the last box, where surplus fields match no branch and are dropped.
    ++field_;
    value_ = 0;
    negative_ = false;
  }

  TextRun run_;
  size_t field_ = 0;
  uint32_t value_ = 0;
  bool negative_ = false;
  bool face_started_ = false;
  std::string face_;
  uint32_t red_ = 0, green_ = 0, blue_ = 0;
  uint16_t count_word_ = 0;
  size_t characters_ = 0;
  // Arrays grow with the values the line gives, so a count word alone
  // allocates nothing.
  std::vector<uint16_t> codes_;
  std::vector<int32_t> box_values_;
  bool done_ = false;
};

}  // namespace

void ReadTextOutRecords(std::span<const uint8_t> bytes,
                        const std::function<bool(const TextRun&)>& line) {
  TextOutReader reader;
  for (uint8_t c : bytes) {
    reader.Byte(c);
    if (!reader.done()) continue;
    if (!line(reader.Finish())) return;
    // Only after the callback has returned, as it clears the buffers that the run's views point
    // to.
    reader.Restart();
  }
}

FileMapBlock BuildFileMapData(std::span<const std::u16string_view> slots) {
  // The zero fill supplies the terminators and the contents of slots that were not given.
  FileMapBlock block{};
  for (size_t s = 0; s < slots.size() && s < kFileMapSlots; ++s) {
    std::u16string_view text = slots[s];
    // The last unit of a slot stays zero. Slots are 520 bytes apart, so slot 2 starts at byte
    // 1040.
    size_t n = std::min(text.size(), kFileMapSlotUnits - 1);
    // Never keep half of a surrogate pair.
    if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00) --n;
    uint8_t* at = block.data() + s * kFileMapSlotUnits * 2;
    for (size_t i = 0; i < n; ++i) platform::StoreU16(at + 2 * i, text[i]);
  }
  return block;
}

std::u16string FileMapSlot(std::span<const uint8_t> block, size_t slot) {
  std::u16string out;
  // Only the bytes up to the end of the wanted slot must be there: slot 1 needs 1040. A bad slot
  // number and a short block both give an empty text, just like an empty slot.
  if (slot >= kFileMapSlots || block.size() < (slot + 1) * kFileMapSlotUnits * 2) return out;
  const uint8_t* at = block.data() + slot * kFileMapSlotUnits * 2;
  // Stops one unit before the slot's end, so a slot without a terminator cannot run on into the
  // next.
  for (size_t i = 0; i < kFileMapSlotUnits - 1; ++i) {
    char16_t c = platform::LoadU16(at + 2 * i);
    if (!c) break;
    out += c;
  }
  return out;
}

}  // namespace spool
