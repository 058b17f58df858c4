// Spool folders written file by file, the write's arguments with the
// converter's values, and documents read back through the layout reader,
// the editing loader and the integrity test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvx.h"
#include "kvx/format/edit_document.h"
#include "kvx/format/header.h"
#include "tests/kvx_writer/fake_font_engine.h"
#include "tests/support/scratch.h"

namespace testsupport {

// A page picture, red, green, blue, rows top first; white unless painted.
struct Canvas {
  uint32_t width = 0, rows = 0;
  std::vector<uint8_t> rgb;
  Canvas(uint32_t w, uint32_t h) : width(w), rows(h), rgb(size_t{w} * h * 3, 0xFF) {}
  void Fill(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint8_t r, uint8_t g, uint8_t b);
  // A picture-like area: a colour that changes from pixel to pixel.
  void Photo(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2);
};

// One text run: the characters one after the other from (x, y), each
// `advance` pixels wide and `height` high.
struct TextLine {
  int32_t x = 0, y = 0;
  std::u16string text;
  int32_t advance = 8, height = 12;
  uint32_t colour = 0;  // red in the low byte
  std::string face = "Arial";
  int32_t box_x = -1;  // left of the run's own box; -1: x
};

// A spool folder named like the converter's ("kvx_tmp"), with the sibling
// folder the word-processor files come from.
class SpoolFolder {
 public:
  SpoolFolder();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const ScratchDir& root() const { return root_; }

  void Name(const std::string& name);
  // kvx%04d.gra; band > 0 writes the continuation band .00n.
  void Page(int page, const Canvas& c, int band = 0);
  // kvx%04d.txt with the runs, and an empty ownership grid kvx%04d.grd.
  void Text(int page, const std::vector<TextLine>& runs);
  // hwp%04d.txt of the sibling folder, the word processor's own runs.
  std::string WordText(int page, const std::vector<TextLine>& runs);

 private:
  ScratchDir root_;
  std::string path_;
};

// Write_KVX's arguments; the defaults are the converter's.
struct WriteArgs {
  std::string destination;
  uint8_t copy_paste = 1;
  uint8_t reserved = 1;
  std::string object_line;
  std::string watermark;
  uint32_t watermark_value = 0xFFFFFFFF;
  int32_t watermark_kind = -1;
  int32_t html = 1;
  std::vector<std::string> files;
  uint32_t file_word = 0;
  uint8_t byte11 = 0;
  std::array<uint32_t, 32> owner{};
  std::array<const char*, 3> texts{};

  int Write() const;
};

// Converts pages 0..n-1 of the folder as the converter does.
void ConvertPages(const SpoolFolder& folder, int pages, int output_type, int quality,
                  std::vector<int>* results = nullptr);

struct EditHandleFree {
  void operator()(EditHandle* h) const { Free_KVX4Edit(h); }
};
using EditPtr = std::unique_ptr<EditHandle, EditHandleFree>;

// A written document as every reader sees it.
struct ReadBack {
  std::vector<uint8_t> file;
  size_t prefix = 0;
  kvx::DocumentLayout layout;
  EditPtr edit;  // null when the editing loader refuses it
  int integrity = 0;
  uint32_t trailer_prefix = 0;  // the trailer's second word
};

// Reads the file; fails the test when the layout does not read.
ReadBack Read(const std::string& path);

// The library's internal state is process-wide: each test starts clean, with
// the block-drawing font engine in place.
class SpoolTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  FakeFontEngine engine_;
  std::unique_ptr<EngineScope> scope_;
};

}  // namespace testsupport
