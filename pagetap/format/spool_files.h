// The files of the spool folder, shared by their writers (the page capture
// library, the converter's picture road, the TIFF intake) and their readers
// (the spool writer of the document library).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace spool {

inline constexpr std::string_view kFolderName = "kvx_tmp";
inline constexpr std::string_view kVistaFolderName = "KVXVORNA";
inline constexpr std::string_view kNameFile = "name.txt";
inline constexpr std::string_view kPagePrefix = "kvx";
inline constexpr size_t kNameReadMax = 250;  // bytes of name.txt a reader uses
inline constexpr int kMaxPageNumber = 9999;
inline constexpr int kMaxBands = 99;  // continuation bands .001 to .099

// "kvx%04d.<ext>".
std::string PageFileName(int number, std::string_view ext);
// The page file's path with its last three characters replaced by the band
// number as three digits ("kvx0003.gra" -> "kvx0003.001").
std::string BandFileName(std::string_view page_path, int band);

// ---- GraPageFile: one band or a whole page ------------------------------

inline constexpr size_t kGraHeaderSize = 16;

// Bytes per row of a band: width x 3 rounded up to a multiple of 4.
inline uint64_t GraRowBytes(uint32_t width) { return (static_cast<uint64_t>(width) * 3 + 3) & ~3ull; }

struct GraRaster {
  uint32_t width = 0;
  uint32_t rows = 0;
  uint32_t bytes_per_row = 0;
  std::vector<uint8_t> pixels;  // rows x bytes_per_row, red, green, blue, top row first
};

// Builds a GraPageFile from rows of red, green, blue pixels spaced `stride`
// bytes apart. False when the sizes do not fit the format or zlib fails.
bool EncodeGraPageFile(const uint8_t* rgb, uint32_t width, uint32_t rows, size_t stride,
                       std::vector<uint8_t>& out);

// Reads a GraPageFile. Refuses a header whose bytes per row are below
// three times the width, a raster larger than the limit, compressed data
// beyond the file, and data that does not inflate to exactly rows x bytes per
// row bytes.
bool DecodeGraPageFile(std::span<const uint8_t> file, GraRaster& out);
bool ReadGraPageFile(const std::string& os_path, GraRaster& out);

// Largest raster a band may hold (rows x bytes per row).
inline constexpr uint64_t kMaxGraRasterBytes = 1ull << 30;

// ---- OwnershipGrid: 1000 x 1000 16-bit cells ----------------------------

inline constexpr int kGridSide = 1000;
inline constexpr size_t kGridBytes = 2'000'000;

// The grid file: the bare zlib stream of the 2,000,000 bytes.
bool EncodeOwnershipGrid(std::span<const uint8_t> cells, std::vector<uint8_t>& out);
// Inflates a grid file; it must give exactly 2,000,000 bytes.
bool DecodeOwnershipGrid(std::span<const uint8_t> file, std::vector<uint8_t>& cells);

}  // namespace spool
