// The converter's two roads into the spool writer as the spool and picture
// targets drive them from one input, shared with the seed maker, which
// writes such inputs and keeps the documents they give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_machine.h"

namespace kvxfuzz {

// ---- A spool folder ---------------------------------------------------------

// Parts of a spool input.
enum SpoolPart : size_t {
  kSpoolOptions = 0,
  kSpoolName = 1,         // name.txt
  kSpoolPage = 2,         // kvx0000.gra
  kSpoolTextRecords = 3,  // kvx0000.txt
  kSpoolGrid = 4,         // kvx0000.grd
  kSpoolWordText = 5,     // hwp0000.txt of the sibling folder
  kSpoolFirstBand = 6,    // kvx0000.001 and on
};
inline constexpr size_t kSpoolMaxBands = 4;

// The option bytes: output type, quality, flags, then the write's copy and
// paste byte, reserved byte, watermark kind, HTML permission and byte 11.
struct SpoolOptions {
  int32_t output_type = 1;   // 1 to 9
  int32_t quality = 0;       // 0 to 8
  bool second_page = false;  // the same files again as page 1
  bool vertical = false;
  bool open_password = false;
  bool watermark = false;
  bool owner = false;           // owner block and two text fields
  bool write_settings = false;  // admin password, edit permission, a banner
  bool attached = false;        // name.txt as an attached file
  uint8_t copy_paste = 1;
  uint8_t reserved = 1;
  uint8_t watermark_kind = 0;
  uint8_t html_permission = 1;
  uint8_t byte11 = 0;

  std::vector<uint8_t> Encode() const;
  static SpoolOptions Decode(Bytes bytes);
};

struct RoadResult {
  int written = 0;          // Write_KVX's result
  std::string destination;  // the document (or page) written
};

// Converts the spool folder of the input into a document in the scratch
// folder. Ends the run as a finding when a written document fails the
// integrity test.
RoadResult RunSpoolInput(Bytes input);

// ---- Pictures ---------------------------------------------------------------

enum PicturePart : size_t { kPictureOptions = 0, kPicture = 1, kHiddenText = 2, kToc = 3 };

struct PictureOptions {
  bool spool_folder = false;  // TIFF pictures: Make_Spool_Folder, then the pages
  bool first_form = false;    // Convert_Hidden_Text_Tif rather than ..._Tif2
  int pages = 1;              // 1 or 2: the picture as every page
  uint8_t dpi_choice = 3;     // of 72, 150, 200, 300, 600

  std::vector<uint8_t> Encode() const;
  static PictureOptions Decode(Bytes bytes);
};

RoadResult RunPictureInput(Bytes input);

}  // namespace kvxfuzz
