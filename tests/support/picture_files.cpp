/*
 * Makes test pictures and encodes them as BMP, JPEG or TIFF. The two generators fill a
 * TestPicture, and each encoder reads it through at(), row by row, into a buffer in the layout its
 * format wants. BMP and JPEG come back as bytes in memory, while TIFF goes to a path with one
 * directory per page. BMP headers and rows are computed here; the other two formats leave
 * compression to their libraries.
 */
#include "tests/support/picture_files.h"

#include <cstdio>
#include <stdexcept>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>

#include "platform/base/bytes.h"

namespace testsupport {

TestPicture GradientPicture(int width, int height) {
  TestPicture p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.pixels.push_back({static_cast<uint8_t>(width > 1 ? x * 255 / (width - 1) : 0),
                          static_cast<uint8_t>(height > 1 ? y * 255 / (height - 1) : 0),
                          static_cast<uint8_t>(128 + (x + y) % 2 * 64)});
  return p;
}

TestPicture PatternPicture(int width, int height) {
  TestPicture p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The first row starts black, white, white, black, white, then repeats every five pixels.
      // Five does not divide a byte's eight bits, so successive bytes differ.
      const uint8_t v = (x * 7 + y * 3) % 5 < 2 ? 0 : 255;
      p.pixels.push_back({v, v, v});
    }
  return p;
}

std::vector<uint8_t> MakeBmp(const TestPicture& picture, const BmpLayout& layout) {
  const int bits = layout.bits;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, and (120 + 31) /
  // 32 * 4 gives 16.
  const uint32_t stride = (static_cast<uint32_t>(picture.width) * bits + 31) / 32 * 4;
  const uint32_t header = layout.core_header ? 12 : 40;
  const uint32_t masks = layout.bit_fields ? 12 : 0;
  const uint32_t entry = layout.core_header ? 3 : 4;
  const uint32_t table = static_cast<uint32_t>(layout.palette.size()) * entry;
  // Pixels start behind the 14-byte file header, info header, masks and colour table. With 256
  // colours and the 40-byte header that is 14 + 40 + 1024 = 1078.
  const uint32_t offset = 14 + header + masks + table;

  platform::ByteWriter w;
  w.text("BM").u32(offset + stride * picture.height).u32(0).u32(offset).u32(header);
  if (layout.core_header) {
    // The short header stores its sizes in 16 bits, so larger pictures do not fit it.
    w.u16(static_cast<uint16_t>(picture.width)).u16(static_cast<uint16_t>(picture.height));
    w.u16(1).u16(static_cast<uint16_t>(bits));
  } else {
    w.i32(picture.width).i32(layout.top_down ? -picture.height : picture.height);
    // Compression 3 tells readers that colour masks follow the header; 0 means plain pixels.
    w.u16(1).u16(static_cast<uint16_t>(bits)).u32(layout.bit_fields ? 3 : 0);
    w.u32(stride * picture.height).i32(2835).i32(2835);
    w.u32(static_cast<uint32_t>(layout.palette.size())).u32(0);
  }
  // 5-6-5 for 16-bit masks, 8-8-8 for 32-bit.
  if (layout.bit_fields) {
    if (bits == 16)
      w.u32(0xF800).u32(0x07E0).u32(0x001F);
    else
      w.u32(0xFF0000).u32(0x00FF00).u32(0x0000FF);
  }
  for (const Rgb& c : layout.palette) {
    // BMP stores colours as blue, green, red. The 4-byte entries end in a zero byte.
    w.u8(c[2]).u8(c[1]).u8(c[0]);
    if (entry == 4) w.u8(0);
  }

  for (int i = 0; i < picture.height; ++i) {
    // Without top_down, the last picture row comes first in the file.
    const int y = layout.top_down ? i : picture.height - 1 - i;
    // Starting from zeros clears the padding and lets the palette branch OR its indices in.
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < picture.width; ++x) {
      const Rgb c = picture.at(x, y);
      if (bits <= 8) {
        auto it = std::find(layout.palette.begin(), layout.palette.end(), c);
        if (it == layout.palette.end()) throw std::runtime_error("colour not in the palette");
        const uint32_t index = static_cast<uint32_t>(it - layout.palette.begin());
        const uint32_t bit = static_cast<uint32_t>(x) * bits;
        // The leftmost pixel takes the highest bits. With 1 bit, x = 10 lands in byte 1, shifted
        // by 8 - 1 - 2 = 5; with 4 bits, x = 1 is the low half of byte 0.
        row[bit / 8] |= static_cast<uint8_t>(index << (8 - bits - bit % 8));
      } else if (bits == 16) {
        // Full red is 0xF800 with masks (5-6-5) and 0x7C00 without (5-5-5, top bit unused).
        uint16_t v =
            layout.bit_fields
                ? static_cast<uint16_t>(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3))
                : static_cast<uint16_t>(((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[2] >> 3));
        platform::StoreU16(&row[x * 2], v);
      } else {
        // In 32-bit rows the fourth byte of each pixel stays zero.
        const int step = bits / 8;
        row[x * step] = c[2];
        row[x * step + 1] = c[1];
        row[x * step + 2] = c[0];
      }
    }
    w.bytes(row);
  }
  return w.take();
}

std::vector<uint8_t> MakeJpeg(const TestPicture& picture, bool grey, int quality) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The error handler must be in place before jpeg_create_compress, which may already report
  // through it. The standard handler ends the process on a fatal error.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; they would also overwrite a
  // quality set earlier.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(picture.width) * 3);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const Rgb c = picture.at(x, y);
      if (grey)
        row[x] = c[0];
      else
        std::copy(c.begin(), c.end(), row.begin() + x * 3);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  // Finishing writes the last bytes and settles out and size, so the copy below has to wait for
  // it. The buffer belongs to the caller, and destroying cinfo does not release it.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + size);
  free(out);
  return bytes;
}

void WriteTiff(const std::string& path, const std::vector<TiffPageSpec>& pages) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) throw std::runtime_error("cannot create " + path);
  for (size_t i = 0; i < pages.size(); ++i) {
    const TestPicture& p = pages[i].picture;
    const TiffKind kind = pages[i].kind;
    const bool bilevel = kind == TiffKind::kBilevel;
    // TIFFSetField is variadic and converts nothing, so the casts supply the exact types libtiff
    // reads.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(p.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, kind == TiffKind::kColour ? 3 : 1);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // With white as the minimum value, a set bit means black, matching how the rows are packed
    // below.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 bilevel                   ? PHOTOMETRIC_MINISWHITE
                 : kind == TiffKind::kGrey ? PHOTOMETRIC_MINISBLACK
                                           : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
    // Grey and colour pages get strips of two rows, so a 5-row page has three strips; bi-level
    // pages are one strip.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(bilevel ? p.height : 2));
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(i),
                 static_cast<uint16_t>(pages.size()));
    std::vector<uint8_t> row(static_cast<size_t>(p.width) * 3);
    for (int y = 0; y < p.height; ++y) {
      // Bi-level pixels are ORed in, so bits of the previous row must be cleared.
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < p.width; ++x) {
        const Rgb c = p.at(x, y);
        if (bilevel) {
          // Red 127 sets a bit and 128 does not. Pixel 10 is 0x80 >> 2 = 0x20 in byte 1.
          if (c[0] < 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        } else if (kind == TiffKind::kGrey) {
          row[x] = c[0];
        } else {
          std::copy(c.begin(), c.end(), row.begin() + x * 3);
        }
      }
      if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) != 1)
        throw std::runtime_error("cannot write a TIFF row");
    }
    // Closes this page's directory and begins a fresh one, which is why every tag is set again for
    // each page.
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
}

}  // namespace testsupport
