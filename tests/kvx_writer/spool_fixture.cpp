/*
 * Writes spool folders for the tests, drives the conversion and the write, and reads the finished
 * document back. Canvas pictures and TextLine runs become page, text and grid files in a
 * SpoolFolder; ConvertPages collects those pages in the library's process-wide state,
 * WriteArgs::Write turns that state into a document, and Read opens it. The calls must come in
 * that order, because a page not converted before the write is not in the document.
 */
#include "tests/kvx_writer/spool_fixture.h"

#include <filesystem>

#include "kvx/format/probes.h"
#include "kvx/writer/spool_state.h"
#include "platform/base/bytes.h"
#include "platform/base/files.h"
#include "spool/spool_files.h"

namespace testsupport {

// Both corners are inclusive and clipped to the picture: Fill(0, 0, 9, 9) on a 4 x 4 canvas paints
// 16 pixels.
void Canvas::Fill(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint8_t r, uint8_t g,
                  uint8_t b) {
  for (uint32_t y = y1; y <= y2 && y < rows; ++y)
    for (uint32_t x = x1; x <= x2 && x < width; ++x) {
      uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
      p[0] = r, p[1] = g, p[2] = b;
    }
}

// Colours depend on the absolute position and wrap at 256: red at (60, 0) is 300 - 256 = 44, and
// 49 one pixel further right.
void Canvas::Photo(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
  for (uint32_t y = y1; y <= y2 && y < rows; ++y)
    for (uint32_t x = x1; x <= x2 && x < width; ++x) {
      uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
      p[0] = static_cast<uint8_t>(x * 5 + y * 3);
      p[1] = static_cast<uint8_t>(y * 7 + 40);
      p[2] = static_cast<uint8_t>((x ^ y) * 3);
    }
}

SpoolFolder::SpoolFolder() : root_("spoolx") {
  path_ = root_.file("kvx_tmp");
  std::filesystem::create_directories(path_);
  std::filesystem::create_directories(root_.file("hnc_tmp"));
}

void SpoolFolder::Name(const std::string& name) {
  ASSERT_TRUE(spool::WriteNameFile(path_, name));
}

void SpoolFolder::Page(int page, const Canvas& c, int band) {
  std::string p = file(spool::PageFileName(page, "gra"));
  if (band > 0) p = spool::BandFileName(p, band);
  ASSERT_TRUE(spool::WriteGraPageFile(p, c.rgb.data(), c.width, c.rows, size_t{c.width} * 3));
}

namespace {

std::vector<uint8_t> RecordLines(const std::vector<TextLine>& runs) {
  std::string lines;
  for (const TextLine& r : runs) {
    std::vector<uint16_t> codes(r.text.begin(), r.text.end());
    std::vector<int32_t> boxes;
    // One box per character as left, top, width, height: "Hi" at (60, 200) gives 60, 200, 8, 12
    // and 68, 200, 8, 12.
    for (size_t i = 0; i < codes.size(); ++i)
      boxes.insert(boxes.end(),
                   {r.x + static_cast<int32_t>(i) * r.advance, r.y, r.advance, r.height});
    spool::TextRun t;
    // box_x moves the run's box but not its characters: with x -6, box_x 0 and "ab", the box spans
    // 0 to 15 while the characters start at -6 and 2.
    t.x1 = r.box_x >= 0 ? r.box_x : r.x;
    t.y1 = r.y;
    t.x2 = t.x1 + static_cast<int32_t>(codes.size()) * r.advance - 1;
    t.y2 = r.y + r.height - 1;
    t.colour = r.colour;
    t.count_word = static_cast<uint32_t>(codes.size());
    t.face = r.face;
    t.codes = codes;
    t.boxes = boxes;
    lines += spool::FormatTextOutRecord(t);
  }
  return std::vector<uint8_t>(lines.begin(), lines.end());
}

}  // namespace

void SpoolFolder::Text(int page, const std::vector<TextLine>& runs) {
  WriteFile(file(spool::PageFileName(page, "txt")), RecordLines(runs));
  std::vector<uint8_t> grid(spool::kGridBytes, 0);
  ASSERT_TRUE(spool::WriteOwnershipGridFile(file(spool::PageFileName(page, "grd")), grid));
}

std::string SpoolFolder::WordText(int page, const std::vector<TextLine>& runs) {
  const std::string path =
      root_.file("hnc_tmp/" + spool::PageFileName(page, "txt").replace(0, 3, "hwp"));
  WriteFile(path, RecordLines(runs));
  return path;
}

int WriteArgs::Write() const {
  // Each path has a slot of 255 bytes; copying at most 254 leaves its terminating zero. The extra
  // byte keeps the buffer non-empty when there are no files.
  std::vector<char> paths(files.size() * 255 + 1, 0);
  for (size_t i = 0; i < files.size(); ++i) files[i].copy(&paths[i * 255], 254);
  return Write_KVX(destination.c_str(), copy_paste, reserved, object_line.c_str(),
                   watermark.c_str(), watermark_value, watermark_kind, html,
                   static_cast<int32_t>(files.size()), file_word, paths.data(), byte11,
                   owner.data(), texts[0], texts[1], texts[2]);
}

void ConvertPages(const SpoolFolder& folder, int pages, int output_type, int quality,
                  std::vector<int>* results) {
  for (int p = 0; p < pages; ++p) {
    // Page 0 carries the first-page flag, which starts a new document; later pages join it.
    const int r = Convert_KVX_File(folder.path().c_str(), p, pages, output_type, quality,
                                   p == 0 ? 1 : 0, 0, 1);
    if (results) results->push_back(r);
  }
}

ReadBack Read(const std::string& path) {
  ReadBack r;
  r.file = ReadFile(path);
  const int64_t prefix =
      platform::EndsWithNoCase(path, "exe") ? kvx::FindViewerPrefixIn(r.file) : 0;
  EXPECT_GE(prefix, 0) << path;
  // A negative search result has already failed the test; it becomes 0 here so that the cast
  // cannot turn it into a huge offset.
  r.prefix = prefix > 0 ? static_cast<size_t>(prefix) : 0;
  EXPECT_EQ(kvx::ReadDocumentLayout(r.file, r.prefix, r.layout), kvx::ReadError::kNone) << path;
  if (r.file.size() >= 8) r.trailer_prefix = platform::LoadU32(r.file.data() + r.file.size() - 4);
  r.edit.reset(Load_KVX4Edit(path.c_str()));
  r.integrity = Checking_Virus(0, path.c_str());
  return r;
}

void SpoolTest::SetUp() {
  kvx::SpoolWriter_Free();
  scope_ = std::make_unique<EngineScope>(&engine_);
}

void SpoolTest::TearDown() {
  // The writer is released while the fake font engine is still in place.
  kvx::SpoolWriter_Free();
  scope_.reset();
}

}  // namespace testsupport
