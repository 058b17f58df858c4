// The files of the spool folder, shared by their writers (the page capture
// library, the converter's picture road, the TIFF intake) and their readers
// (the spool writer of the document library).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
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

inline constexpr size_t kMaxPathBytes = 260;  // a path with its terminator
inline constexpr size_t kMaxNameBytes = 259;  // name.txt, the name without terminator

// ---- The folder ----------------------------------------------------------

// Where the installation folder is registered (under the local machine).
inline constexpr std::string_view kSettingsKey = "SOFTWARE\\Q4M\\VORNA Dexmo\\Settings";
inline constexpr std::string_view kInstallPathValue = "InstallPath";

enum class FolderStatus {
  kOk,
  kNoKnownFolder,  // Vista and later: the LocalLow known folder is not available
  kNoRegistryKey,  // older systems: the settings key does not open
  kNoInstallPath,  // older systems: "InstallPath" missing, empty or too long
  kTooLong,        // the folder's path leaves no room for its file names
};

// True when the version query (extended record, else basic record) gives a
// major version above 5.
bool IsVistaOrLater();

// The spool folder as an ANSI path (system code page, '\' between levels):
// the LocalLow known folder plus "\KVXVORNA" on Vista and later, otherwise
// the registered installation folder, plus "\kvx_tmp". Each level that is
// missing is created one at a time; a failure to create the last one is left
// to the file operations that follow.
FolderStatus ResolveSpoolFolder(std::string& ansi_path);

// True when the ANSI spool folder path leaves room for its page files'
// names ("\kvx0000.gra" and the terminator) within a path's 260 bytes.
bool SpoolFolderFits(std::string_view ansi_folder);

// "<folder>\<file>" of an ANSI folder path.
std::string SpoolPath(std::string_view folder, std::string_view file);

// ---- name.txt ------------------------------------------------------------

// The document name in the system code page: a character the code page lacks
// becomes '?', and the name is cut at a character boundary to at most
// max_bytes bytes.
std::string NameToAnsi(std::u16string_view name, size_t max_bytes = kMaxNameBytes);
// Writes the bytes of the name without terminator or line end as
// "<folder>\name.txt".
bool WriteNameFile(std::string_view folder, std::string_view name_ansi);

// ---- Page numbers and names ------------------------------------------------

// "kvx%04d.<ext>".
std::string PageFileName(int number, std::string_view ext);
// The page file's path with its last three characters replaced by the band
// number as three digits ("kvx0003.gra" -> "kvx0003.001").
std::string BandFileName(std::string_view page_path, int band);

// The lowest number from 0 to 9999 for which no page file of any of the
// extensions can be opened for update in the folder; -1 when none is free.
int FindFreePageNumber(std::string_view folder, std::span<const std::string_view> exts);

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
// three times the width, a raster larger than the limit or than its
// compressed data can inflate to, compressed data beyond the file, and data
// that does not inflate to exactly rows x bytes per row bytes. The raster is
// allocated as the data inflates, so what a file costs follows what it holds.
bool DecodeGraPageFile(std::span<const uint8_t> file, GraRaster& out);
bool ReadGraPageFile(const std::string& os_path, GraRaster& out);

// A GraPageFile's header and the zlib data it names, checked as
// DecodeGraPageFile checks them before it inflates.
struct GraBandHeader {
  uint32_t width = 0;
  uint32_t rows = 0;
  uint32_t bytes_per_row = 0;
  std::span<const uint8_t> data;
};
bool ReadGraBandHeader(std::span<const uint8_t> file, GraBandHeader& out);

// Inflates a checked band straight into the caller's rows: the first `keep`
// bytes of band row r go to row(r), or nowhere when it gives null, and the
// rest of the row nowhere. True when the data inflates to exactly the
// band's rows; on false the rows hold whatever it gave.
bool InflateGraRows(const GraBandHeader& band, size_t keep,
                    const std::function<uint8_t*(uint32_t)>& row);

// Largest raster a band may hold (rows x bytes per row).
inline constexpr uint64_t kMaxGraRasterBytes = 1ull << 30;

// Encodes and writes a GraPageFile to an ANSI path; on any failure no file is
// left behind.
bool WriteGraPageFile(std::string_view ansi_path, const uint8_t* rgb, uint32_t width, uint32_t rows,
                      size_t stride);

// Encodes band files and grid files one after another with the same
// buffers: each raster is compressed once, straight from the caller's rows
// when they are laid out as the file holds them, and an all-white band (or
// an empty grid) of a size already compressed takes the bytes it gave
// before. A result stays valid until the next call.
class SpoolEncoder {
 public:
  SpoolEncoder();
  ~SpoolEncoder();
  SpoolEncoder(const SpoolEncoder&) = delete;
  SpoolEncoder& operator=(const SpoolEncoder&) = delete;

  // The GraPageFile of rows of red, green, blue pixels spaced `stride` bytes
  // apart; empty when the sizes do not fit the format or zlib fails.
  std::span<const uint8_t> Band(const uint8_t* rgb, uint32_t width, uint32_t rows, size_t stride);
  // The same of 1-bit rows (most significant bit first, rows padded to 4
  // bytes): a set bit is white, a clear bit black.
  std::span<const uint8_t> OneBitBand(const uint8_t* bits, uint32_t width, uint32_t rows);
  // The grid file of 2,000,000 bytes of cells; empty on failure.
  std::span<const uint8_t> Grid(std::span<const uint8_t> cells);

 private:
  struct Buffers;
  std::unique_ptr<Buffers> b_;
};

// Writes file bytes to an ANSI path atomically, without waiting for the
// disk: spool files live only as long as their job.
bool WriteSpoolFile(std::string_view ansi_path, std::span<const uint8_t> bytes);

// ---- OwnershipGrid: 1000 x 1000 16-bit cells ----------------------------

inline constexpr int kGridSide = 1000;
inline constexpr size_t kGridBytes = 2'000'000;

// The grid file: the bare zlib stream of the 2,000,000 bytes.
bool EncodeOwnershipGrid(std::span<const uint8_t> cells, std::vector<uint8_t>& out);
// Inflates a grid file; it must give exactly 2,000,000 bytes.
bool DecodeOwnershipGrid(std::span<const uint8_t> file, std::vector<uint8_t>& cells);
// Encodes and writes a grid file to an ANSI path; no file is left on failure.
bool WriteOwnershipGridFile(std::string_view ansi_path, std::span<const uint8_t> cells);

// ---- TextOutRecord: one line of a page's text-record file -----------------

inline constexpr uint32_t kCountMask = 0x7FFF;  // the count word's number of characters
inline constexpr uint32_t kGlyphIndexBit = 0x8000;

struct TextRun {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // page pixels
  uint32_t colour = 0;                     // red in the low byte, then green, blue
  int32_t style = 0;
  int32_t glyph_source = 0;
  uint32_t count_word = 0;          // low 15 bits: number of characters
  std::string_view face;            // system code page
  std::span<const uint16_t> codes;  // count_word & kCountMask of them
  std::span<const int32_t> boxes;   // x, y, width, height per character
};

// The line: eleven head fields, the codes, the boxes, each followed by a
// comma, then CR LF. A comma or control byte in the face name is written as
// a blank, so the line always parses back into the same fields. Empty when
// the code or box arrays are shorter than the count word says.
std::string FormatTextOutRecord(const TextRun& run);

inline constexpr size_t kMaxFaceBytes = 31;  // of a face name a reader keeps

// Calls `line` with each line of a text-record file's bytes, in order, until
// it returns false. Fields end at commas, digits accumulate, '-' makes a
// position or box value negative, other control bytes are skipped and CR
// ends a line; bytes after the last CR belong to no line. The face loses a
// leading '@' and its control bytes and keeps at most kMaxFaceBytes; colour
// bytes keep their low 8 bits, the count word, the codes and the box values
// their low 16 (box values signed). The codes and boxes are the characters
// the line gives, at most the count word's number: characters it announces
// but does not give are left out, a code or box it gives only in part is
// filled up with zeros. The views last until `line` returns.
void ReadTextOutRecords(std::span<const uint8_t> bytes,
                        const std::function<bool(const TextRun&)>& line);

// ---- FileMapData: the shared block of the job's start ----------------------

inline constexpr std::string_view kFileMapName = "Global\\KVXVORNA_FILEMAPDATA";
inline constexpr size_t kFileMapSlots = 5;
inline constexpr size_t kFileMapSlotUnits = 260;
inline constexpr size_t kFileMapDataSize = kFileMapSlots * kFileMapSlotUnits * 2;  // 2600

using FileMapBlock = std::array<uint8_t, kFileMapDataSize>;

// The block for up to five slot texts (UTF-16 little-endian): zero-filled,
// each text cut to 259 units (never inside a surrogate pair) and terminated.
FileMapBlock BuildFileMapData(std::span<const std::u16string_view> slots);
// A slot's text up to its terminator (at most 259 units).
std::u16string FileMapSlot(std::span<const uint8_t> block, size_t slot);

// ---- Events of a job ---------------------------------------------------------

inline constexpr std::string_view kStartDocEvent = "Global\\KVXVORNA_STARTDOC";
inline constexpr std::string_view kNextPageEvent = "Global\\KVXVORNA_NEXTPAGE";
inline constexpr std::string_view kEndDocEvent = "Global\\KVXVORNA_ENDDOC";
inline constexpr std::string_view kExitThreadEvent = "Global\\KVXVORNA_EXITTHREAD";
inline constexpr std::string_view kPdfEndDocEvent = "Global\\KVXVORNA_PDFENDDOC";
inline constexpr std::string_view kPurposeEvent = "Global\\PURPOSE_DEXMOVORNA";

}  // namespace spool
