/*
 * Converts between JPEG data and 24-bit pixels through libjpeg, with a file or a memory buffer on
 * the JPEG side. The libjpeg work runs in helpers that set a recovery point, while the functions
 * around them own what needs cleaning up: the zeroed libjpeg object, the stream and the vectors. A
 * library error jumps back into the running helper, which returns false, and the caller then
 * destroys the object on the same path as after success. Decoding takes two helpers because the
 * picture is allocated between the header and the rows.
 */
#include "kvx/util/jpeg.h"

#include <sys/stat.h>

#include <jerror.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/base/diag.h"
#include "platform/base/files.h"

// The functions that set a recovery point hold plain data only: a longjmp
// out of libjpeg must not skip a destructor.

namespace kvx {
namespace {

constexpr size_t kSourceBufferSize = 4096;
constexpr size_t kDestinationChunk = 16384;

// pub comes first so that cinfo->src, which points at it, can be cast back to the whole record.
// MemoryDestination and JpegErrorManager depend on the same layout.
struct MemFileSource {
  jpeg_source_mgr pub;
  MemFile* file;
  JOCTET* buffer;
  boolean start_of_file;
};

void InitMemFileSource(j_decompress_ptr cinfo) {
  reinterpret_cast<MemFileSource*>(cinfo->src)->start_of_file = TRUE;
}

// Uses up the buffer and refills it until the rest of the skip lies inside. With 10 bytes buffered
// and 25 to skip, 15 remain after the first round, and a refill of 4096 bytes leaves 4081 unread.
// Past the end of the data a refill supplies two marker bytes, so the loop still ends.
void SkipMemFileData(j_decompress_ptr cinfo, long num_bytes) {
  jpeg_source_mgr* src = cinfo->src;
  if (num_bytes <= 0) return;
  while (num_bytes > static_cast<long>(src->bytes_in_buffer)) {
    num_bytes -= static_cast<long>(src->bytes_in_buffer);
    (*src->fill_input_buffer)(cinfo);
  }
  src->next_input_byte += num_bytes;
  src->bytes_in_buffer -= static_cast<size_t>(num_bytes);
}

void TermMemFileSource(j_decompress_ptr) {}

// A growing malloc'd buffer; freed by whoever set it up, also after an error.
struct MemoryDestination {
  jpeg_destination_mgr pub;
  JOCTET* buffer;
  size_t capacity;
  size_t length;
};

void InitMemoryDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  dest->buffer = static_cast<JOCTET*>(std::malloc(kDestinationChunk));
  // ERREXIT1 does not come back, because the error exit jumps to the recovery point.
  if (!dest->buffer) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
  dest->capacity = kDestinationChunk;
  dest->length = 0;
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = dest->capacity;
}

// libjpeg calls this when the whole buffer is full, so every byte up to capacity is data and
// writing must go on right behind it. The first call grows 16384 to 32768 bytes and offers the
// upper 16384.
boolean EmptyMemoryDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  const size_t grown = dest->capacity * 2;
  auto* bigger = static_cast<JOCTET*>(std::realloc(dest->buffer, grown));
  // A failed realloc leaves the old block allocated and still in dest->buffer, where
  // EncodeJpegMemory finds and frees it.
  if (!bigger) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 11);
  dest->buffer = bigger;
  dest->pub.next_output_byte = bigger + dest->capacity;
  dest->pub.free_in_buffer = grown - dest->capacity;
  dest->capacity = grown;
  return TRUE;
}

void TermMemoryDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  dest->length = dest->capacity - dest->pub.free_in_buffer;
}

struct JpegEncoder {
  jpeg_compress_struct cinfo;
  JpegErrorManager err;
  MemoryDestination memory;
};

struct JpegDecoder {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
};

void SwapRedBlue(uint8_t* row, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    uint8_t t = row[3 * x];
    row[3 * x] = row[3 * x + 2];
    row[3 * x + 2] = t;
  }
}

// Compresses the picture into the file, or into e->memory when file is null.
// With swap the rows are blue, green, red and are turned row by row into a
// scratch row; otherwise they are taken as red, green, blue.
bool CompressPicture(JpegEncoder* e, FILE* file, const uint8_t* pixels, uint32_t width,
                     uint32_t height, size_t stride, int quality, bool swap) {
  // A libjpeg error below resumes here with 1. The recovery point dies when this function returns,
  // which is why DecompressBegin and DecompressRows also set one each instead of sharing the
  // first.
  if (setjmp(e->err.recovery)) return false;
  jpeg_compress_struct* c = &e->cinfo;
  jpeg_create_compress(c);
  if (file) {
    jpeg_stdio_dest(c, file);
  } else {
    e->memory.pub.init_destination = InitMemoryDestination;
    e->memory.pub.empty_output_buffer = EmptyMemoryDestination;
    e->memory.pub.term_destination = TermMemoryDestination;
    c->dest = &e->memory.pub;
  }
  c->image_width = width;
  c->image_height = height;
  c->input_components = 3;
  c->in_color_space = JCS_RGB;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, quality, TRUE);
  jpeg_start_compress(c, TRUE);
  // The row comes from libjpeg's image pool because a longjmp would skip a vector's destructor;
  // finishing or destroying the compressor releases it.
  JSAMPARRAY scratch = swap
                           ? (*c->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE,
                                                     static_cast<JDIMENSION>(3 * width), 1)
                           : nullptr;
  while (c->next_scanline < c->image_height) {
    const uint8_t* src = pixels + static_cast<size_t>(c->next_scanline) * stride;
    JSAMPROW row;
    if (swap) {
      row = scratch[0];
      for (uint32_t x = 0; x < width; ++x) {
        row[3 * x] = src[3 * x + 2];
        row[3 * x + 1] = src[3 * x + 1];
        row[3 * x + 2] = src[3 * x];
      }
    } else {
      row = const_cast<JSAMPROW>(src);  // only read
    }
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  return true;
}

// The largest picture a caller takes.
struct JpegBound {
  uint32_t width = UINT32_MAX;
  uint32_t height = UINT32_MAX;
};

// Bytes of JPEG data behind the source: the memory file's, or the file's.
uint64_t DataSize(FILE* file, const MemFile* memory) {
  if (memory) return memory->size;
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// Reads the header from the file or the memory file and starts decompression.
// The picture must have three components and fit the bound; fast selects the
// fast integer DCT and plain upsampling.
bool DecompressBegin(JpegDecoder* d, FILE* file, MemFile* memory, bool fast, JpegBound bound) {
  if (setjmp(d->err.recovery)) return false;
  jpeg_decompress_struct* c = &d->cinfo;
  jpeg_create_decompress(c);
  if (file)
    jpeg_stdio_src(c, file);
  else
    jpeg_memfile_src(c, memory);
  jpeg_read_header(c, TRUE);
  if (c->num_components != 3) return false;
  // Checked before jpeg_start_decompress sets up its working memory. The product is formed in 64
  // bits: 20000 x 20000 x 3 is 1,200,000,000, above the limit of 1,073,741,824, while 18000 x
  // 18000 x 3 is 972,000,000 and passes.
  if (c->image_width > bound.width || c->image_height > bound.height ||
      static_cast<uint64_t>(c->image_width) * c->image_height * 3 > kMaxJpegPictureBytes)
    return false;
  if (!JpegSizePlausible(c->image_width, c->image_height, DataSize(file, memory))) return false;
  if (fast) {
    c->dct_method = JDCT_IFAST;
    c->do_fancy_upsampling = FALSE;
  }
  jpeg_start_decompress(c);
  return c->output_components == 3;
}

// Reads every row into the picture and turns it into blue, green, red.
bool DecompressRows(JpegDecoder* d, uint8_t* picture, size_t stride) {
  if (setjmp(d->err.recovery)) return false;
  jpeg_decompress_struct* c = &d->cinfo;
  while (c->output_scanline < c->output_height) {
    JSAMPROW row = picture + static_cast<size_t>(c->output_scanline) * stride;
    if (jpeg_read_scanlines(c, &row, 1) != 1) return false;
    SwapRedBlue(row, c->output_width);
  }
  jpeg_finish_decompress(c);
  return true;
}

// Decodes with a decoder whose source DecompressBegin installs.
bool DecodePicture(FILE* file, MemFile* memory, bool fast, JpegBound bound,
                   std::vector<uint8_t>& bgr, uint32_t& width, uint32_t& height,
                   uint32_t& stride) {
  JpegDecoder d;
  // Zeroing lets jpeg_destroy_decompress run even if creation failed early, since it skips an
  // object whose memory manager pointer is null.
  std::memset(&d, 0, sizeof d);
  d.cinfo.err = JpegInitError(d.err);
  bool ok = DecompressBegin(&d, file, memory, fast, bound);
  size_t row_bytes = 0;
  if (ok) {
    row_bytes = static_cast<size_t>(d.cinfo.output_width) * 3;
    try {
      bgr.assign(row_bytes * d.cinfo.output_height, 0);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (ok) ok = DecompressRows(&d, bgr.data(), row_bytes);
  if (ok) {
    width = d.cinfo.output_width;
    height = d.cinfo.output_height;
    stride = static_cast<uint32_t>(row_bytes);
  } else {
    bgr.clear();
  }
  // Also releases the memory source and its buffer, which live in the decompressor's pool.
  jpeg_destroy_decompress(&d.cinfo);
  return ok;
}

}  // namespace

// libjpeg's messages (the warning about damaged data among them) are no
// user's business: they go to the debug output.
void DebugMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  // The temporary string is gone before this returns, so the jump in Jpeg_Error_Exit passes over
  // no destructor.
  platform::DebugOutput(std::string("libjpeg: ") + text);
}

// jpeg_std_error fills in every hook, so the two replacements must follow it. Its own error_exit
// would end the process.
jpeg_error_mgr* JpegInitError(JpegErrorManager& err) {
  jpeg_error_mgr* pub = jpeg_std_error(&err.pub);
  pub->error_exit = Jpeg_Error_Exit;
  pub->output_message = DebugMessage;
  return pub;
}

void Jpeg_Error_Exit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  // Requires that cinfo->err came from JpegInitError and that the function that called setjmp is
  // still running.
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->recovery, 1);
}

void jpeg_memfile_src(j_decompress_ptr cinfo, MemFile* file) {
  if (!cinfo->src) {
    auto* src = static_cast<MemFileSource*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemFileSource)));
    src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kSourceBufferSize));
    cinfo->src = &src->pub;
  } else if (cinfo->src->init_source != InitMemFileSource) {
    // Another kind of source lies there; its record is too small to reuse.
    ERREXIT(cinfo, JERR_BUFFER_SIZE);
  }
  auto* src = reinterpret_cast<MemFileSource*>(cinfo->src);
  // Also marks the record as this kind of source: a later call compares init_source before reusing
  // it.
  src->pub.init_source = InitMemFileSource;
  src->pub.fill_input_buffer = fill_memfile_buffer;
  src->pub.skip_input_data = SkipMemFileData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermMemFileSource;
  src->file = file;
  // An empty buffer makes the first read call fill_memfile_buffer, so reading starts at the file's
  // cursor.
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
}

boolean fill_memfile_buffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<MemFileSource*>(cinfo->src);
  size_t n = src->file ? MemFile_Read(src->buffer, kSourceBufferSize, src->file) : 0;
  if (n == 0) {
    if (src->start_of_file) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // The fake marker lets libjpeg complete the picture; a further refill at the end supplies it
    // again.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  src->start_of_file = FALSE;
  return TRUE;
}

int Save_Jpeg_File(const char* path, int quality, uint8_t* bgr, uint32_t width, uint32_t height) {
  if (!bgr || width == 0 || height == 0) return 0;
  // Runs before the path is examined, so the pixel order changes even when no file gets written;
  // only the argument check above returns with the pixels untouched.
  for (uint32_t y = 0; y < height; ++y)
    SwapRedBlue(bgr + static_cast<size_t>(y) * 3 * width, width);
  if (!path) return 0;
  FILE* file = platform::OpenFileAnsi(path, "w+b");
  if (!file) return 0;
  JpegEncoder e;
  std::memset(&e, 0, sizeof e);
  e.cinfo.err = JpegInitError(e.err);
  bool ok =
      CompressPicture(&e, file, bgr, width, height, static_cast<size_t>(width) * 3, quality, false);
  jpeg_destroy_compress(&e.cinfo);
  // Closing flushes the last buffered bytes, so a write error may show up only here. The file is
  // removed after the stream is closed.
  if (std::fclose(file) != 0) ok = false;
  if (!ok) platform::RemoveFile(platform::AnsiPathToOs(path));
  return ok ? 1 : 0;
}

bool EncodeJpegMemory(const uint8_t* bgr, uint32_t width, uint32_t height, size_t stride,
                      int quality, std::vector<uint8_t>& out) {
  out.clear();
  // Dividing avoids an overflow of 3 * width: for width 100 a stride of 299 gives 99 and is
  // refused, 300 gives 100 and passes.
  if (!bgr || width == 0 || height == 0 || stride / 3 < width) return false;
  JpegEncoder e;
  std::memset(&e, 0, sizeof e);
  e.cinfo.err = JpegInitError(e.err);
  bool ok = CompressPicture(&e, nullptr, bgr, width, height, stride, quality, true);
  jpeg_destroy_compress(&e.cinfo);
  if (ok) {
    try {
      out.assign(e.memory.buffer, e.memory.buffer + e.memory.length);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  // The compressor does not own this buffer. If an error came before InitMemoryDestination ran, it
  // is still null from the memset, which free accepts.
  std::free(e.memory.buffer);
  return ok;
}

bool Load_Jpeg_File(const char* path, std::vector<uint8_t>& bgr, uint32_t& width, uint32_t& height,
                    uint32_t& stride) {
  bgr.clear();
  width = height = stride = 0;
  if (!path) return false;
  FILE* file = platform::OpenFileAnsi(path, "rb");
  if (!file) return false;
  bool ok = DecodePicture(file, nullptr, false, JpegBound{}, bgr, width, height, stride);
  std::fclose(file);
  return ok;
}

bool Decode_Jpeg_Memory(const uint8_t* data, size_t size, std::vector<uint8_t>& bgr,
                        uint32_t& width, uint32_t& height, uint32_t& stride, uint32_t max_width,
                        uint32_t max_height) {
  bgr.clear();
  width = height = stride = 0;
  // The memory file stores a 32-bit size; without this check the cast below would cut off a larger
  // one.
  if (size > UINT32_MAX) return false;
  MemFile* memory = MemFile_Open(data, static_cast<uint32_t>(size));
  if (!memory) return false;
  bool ok = DecodePicture(nullptr, memory, true, JpegBound{max_width, max_height}, bgr, width,
                          height, stride);
  MemFile_Close(memory);
  return ok;
}

}  // namespace kvx
