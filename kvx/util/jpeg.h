// JPEG glue over libjpeg: file writer and loader, in-memory encoder and
// decoder, and the memory source the device-format engine also installs.
//
// Pictures are 24-bit pixels in blue, green, red order, rows top to bottom;
// JPEG data hold red, green, blue and the glue converts. Every libjpeg error
// ends at a recovery point: the call fails, its libjpeg object is destroyed
// and a half-written file is removed.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "kvx/util/mem_file.h"
#include "platform/base/jpeg_bounds.h"

namespace kvx {

// Largest decoded picture the decoders allocate.
inline constexpr uint64_t kMaxJpegPictureBytes = 1ull << 30;

using platform::JpegSizePlausible;

// libjpeg's standard error manager followed by a recovery point. Set the
// recovery point with setjmp in a function whose locals have no destructors.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  jmp_buf recovery;
};

// Fills in the standard error manager with Jpeg_Error_Exit as its exit and
// the debug output for libjpeg's messages and warnings.
jpeg_error_mgr* JpegInitError(JpegErrorManager& err);

// Error exit: writes libjpeg's message to the debug output, then resumes at
// the recovery point with the value 1. Never returns.
[[noreturn]] void Jpeg_Error_Exit(j_common_ptr cinfo);

// Installs a memory source reading from file on the decompressor. The source
// record and its 4096-byte buffer come from the decompressor's permanent pool
// and are reused when the same decompressor is given a source again.
void jpeg_memfile_src(j_decompress_ptr cinfo, MemFile* file);

// Refill routine of the memory source: at the start of the data an empty
// source is the error "Empty input file"; later the warning "Premature end of
// JPEG file" and a fake end-of-image marker. Always reports success.
boolean fill_memfile_buffer(j_decompress_ptr cinfo);

// Writes the picture (stride 3 * width) at the quality given, baseline
// forced. The buffer is turned into red, green, blue order in place and left
// so, also on failure. 1 written, 0 otherwise.
int Save_Jpeg_File(const char* path, int quality, uint8_t* bgr, uint32_t width, uint32_t height);

// Reads a three-component JPEG file with the library's defaults into a new
// picture (stride = 3 * width). False for any other file or on any error.
bool Load_Jpeg_File(const char* path, std::vector<uint8_t>& bgr, uint32_t& width, uint32_t& height,
                    uint32_t& stride);

// Decodes three-component JPEG data with the fast integer DCT and plain
// upsampling. Data that end early decode as far as they go, the rest as the
// library completes it. A picture wider or taller than the caller can use
// (max_width, max_height), or data far too short for the size they claim
// (JpegSizePlausible), are refused before anything of its size is
// allocated.
bool Decode_Jpeg_Memory(const uint8_t* data, size_t size, std::vector<uint8_t>& bgr,
                        uint32_t& width, uint32_t& height, uint32_t& stride,
                        uint32_t max_width = UINT32_MAX, uint32_t max_height = UINT32_MAX);

// Encodes a picture whose rows lie stride bytes apart into JPEG data, baseline
// forced. The caller's buffer is not modified.
bool EncodeJpegMemory(const uint8_t* bgr, uint32_t width, uint32_t height, size_t stride,
                      int quality, std::vector<uint8_t>& out);

}  // namespace kvx
