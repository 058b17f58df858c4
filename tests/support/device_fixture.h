// A small editing-model document for the device writer and the device
// engine: four pages with shared glyphs, a picture, masks of every kind and
// a few sections, built in code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kvx/format/edit_document.h"

namespace devicetest {

struct DeviceFixtureOptions {
  bool dpi300 = false;
  bool glyphs = true;           // the pages carry glyph elements
  bool password_field = false;  // a third text field is set
  uint32_t open_password = 0;
};

// Pages: 0 defines objects 0 and 1 and uses glyphs 'A' (black) and 'B'
// (red); 1 places object 0 again and uses 'A' only; 2 defines objects 2 to 4,
// places them and object 1, uses 'C' and a hidden 'B'; 3 is empty.
// Objects: 0 a picture, 1 a 16 x 50 two-colour mask (100 bytes, plain rows),
// 2 a 16 x 51 one (102 bytes, held as JBIG), 3 a region mask, 4 a palette
// mask.
kvx::EditDocument DeviceFixture(const DeviceFixtureOptions& options = {});

// The plain rows of object 1 or 2.
std::vector<uint8_t> MaskRows(uint16_t width, uint16_t height);

extern const std::string kPictureBytes;

}  // namespace devicetest
