// The spool writer end to end: spool folders from the page capture library
// or written file by file, converted page by page and written as documents of
// every output type, then read back by the layout reader, the editing loader
// and the integrity test.
#include "kvx/writer/spool_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "kvx/format/html_wrapper.h"
#include "kvx/format/viewer_prefix.h"
#include "kvx/reader/engine_open.h"
#include "kvx/writer/spool_state.h"
#include "platform/base/diag.h"
#include "spool/spool_files.h"
#include "tests/kvx_writer/spool_fixture.h"
#include "tests/support/driver_harness.h"

using namespace testsupport;
using kvx::ExtensionBlock;
using kvx::FlagBlock;

namespace {

using Flags = FlagBlock;

// A page with a black block, a picture area and the run "Hi".
Canvas MixedPage(uint32_t w = 400, uint32_t h = 300) {
  Canvas c(w, h);
  c.Fill(60, 60, 159, 119, 0, 0, 0);
  c.Photo(220, 150, 339, 239);
  return c;
}
const TextLine kHi{.x = 60, .y = 200, .text = u"Hi"};

void OnePageFolder(SpoolFolder& f, uint32_t w = 400, uint32_t h = 300) {
  f.Name("Report");
  f.Page(0, MixedPage(w, h));
  f.Text(0, {kHi});
}

std::string Text(const std::vector<uint8_t>& b) {
  return std::string(b.begin(), b.end());
}

bool HasLine(const std::string& line) {
  const auto lines = platform::DebugLines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(SpoolTest, PrintedJobBecomesADocument) {
  JobEventRecorder converter;
  JobSpec job;
  job.name = u"Report";
  PageSpec one;  // one band, a text run, a grid
  Canvas c = MixedPage();
  one.picture.width = c.width, one.picture.rows = c.rows, one.picture.rgb = c.rgb;
  TextRunSpec t;
  t.x1 = 60, t.y1 = 200, t.x2 = 75, t.y2 = 211;
  t.codes = {'H', 'i'};
  t.boxes = {60, 200, 8, 12, 68, 200, 8, 12};
  one.texts.push_back(t);
  one.grid = std::vector<uint8_t>(spool::kGridBytes, 0);
  job.pages.push_back(one);
  PageSpec strips = one;  // the same page in strips of 64 rows, the run in the fourth
  strips.banding = Banding::kStrips;
  strips.band_size = 64;
  job.pages.push_back(strips);
  PageSpec columns = one;  // and in bands of 128 pixels to the right of each other
  columns.banding = Banding::kColumns;
  columns.band_size = 128;
  job.pages.push_back(columns);
  ASSERT_TRUE(RunJob(job).all_ok());
  ASSERT_EQ(converter.WaitForEnd(), "SNNNE");

  std::string folder;
  ASSERT_EQ(spool::ResolveSpoolFolder(folder), spool::FolderStatus::kOk);
  for (int p = 0; p < 3; ++p)
    EXPECT_EQ(Convert_KVX_File(folder.c_str(), p, 3, 1, 0, p == 0, 0, 1), 1) << p;
  ScratchDir out("out");
  WriteArgs w;
  w.destination = out.file("report.kvx");
  ASSERT_EQ(w.Write(), 1);

  ReadBack r = Read(w.destination);
  EXPECT_EQ(r.integrity, 1);
  EXPECT_EQ(r.trailer_prefix, 0u);
  const kvx::DocumentLayout& d = r.layout;
  ASSERT_EQ(d.page_count(), 3u);
  EXPECT_EQ(d.version(), 24);
  EXPECT_EQ(d.head.picture_dpi, 180);
  // 400 x 300 pixels at 180 dpi.
  for (const auto& size : d.head.page_sizes) EXPECT_EQ(size, (kvx::PageSize{160, 120}));
  const kvx::DocumentSections& s = d.sections;
  EXPECT_EQ(s.flags[Flags::kCopyPaste], 1);
  EXPECT_EQ(s.flags[Flags::kReserved], 1);
  EXPECT_EQ(s.flags[Flags::kHtmlExport], 1);
  EXPECT_EQ(s.flags[Flags::kWritingDirection], 1);
  EXPECT_EQ(s.flags[Flags::kExtension], 1);
  EXPECT_EQ(kvx::FieldText(s.source_name), "Report");

  ASSERT_TRUE(r.edit);
  const kvx::EditDocument& doc = r.edit->doc;
  ASSERT_EQ(doc.glyphs.size(), 2u);  // H and i, once for all pages
  EXPECT_EQ(doc.glyphs[0].code, 'H');
  EXPECT_EQ(doc.glyphs[1].code, 'i');
  for (const kvx::EditPage& page : doc.pages) {
    // Each band's copy of the run lands where the whole page has it.
    ASSERT_EQ(page.elements.size(), 2u);
    EXPECT_EQ(page.elements[0].position(), 60);
    EXPECT_EQ(page.elements[1].position(), 68);
    EXPECT_EQ(page.elements[0].y, 200);
    std::vector<uint8_t> types;
    for (const auto& pl : page.placements) types.push_back(doc.objects[pl.object].type);
    EXPECT_NE(std::find(types.begin(), types.end(), kvx::kObjectPicture), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), kvx::kObjectTwoColour), types.end());
  }
  // Equal pages share their objects: only the first defines any.
  EXPECT_FALSE(s.pages[0].objects.empty());
  EXPECT_TRUE(s.pages[1].objects.empty());
  EXPECT_TRUE(s.pages[2].objects.empty());
}

// How each output type's file begins and ends.
TEST_F(SpoolTest, EveryOutputTypeReadsBack) {
  struct Case {
    int type;
    const char* name;
    int viewer;  // payload kind in front, 0 none
  };
  const Case cases[] = {{1, "t1.kvx", 0}, {2, "t2.exe", 2}, {3, "t3.exe", 3}, {5, "t5.exe", 5},
                        {6, "t6.exe", 6}, {7, "t7.kvx", 0}, {9, "t9.kvx", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SpoolFolder f;
    OnePageFolder(f);
    ConvertPages(f, 1, c.type, 0);
    WriteArgs w;
    w.destination = f.root().file(c.name);
    ASSERT_EQ(w.Write(), 1);
    ReadBack r = Read(w.destination);
    EXPECT_EQ(r.integrity, 1);
    ASSERT_TRUE(r.edit);
    EXPECT_EQ(r.edit->doc.pages.size(), 1u);
    EXPECT_EQ(r.edit->doc.glyphs.size(), 2u);
    if (c.viewer) {
      kvx::ViewerProgram viewer;
      ASSERT_TRUE(viewer.Load(c.viewer));
      ASSERT_EQ(r.prefix, viewer.bytes().size());
      EXPECT_TRUE(std::equal(viewer.bytes().begin(), viewer.bytes().end(), r.file.begin()));
    }
    EXPECT_EQ(r.trailer_prefix, r.prefix);
    // Trimmed pictures carry one picture resolution per page (a small
    // picture keeps 72 dpi).
    EXPECT_EQ(r.layout.sections.flags[Flags::kPictureDpi], c.type == 9 ? 1 : 0);
    if (c.type == 9) {
      EXPECT_EQ(r.layout.sections.pages[0].picture_dpi, 72);
    }
  }
}

TEST_F(SpoolTest, HtmlOutputWrapsThePlainDocument) {
  SpoolFolder f;
  OnePageFolder(f);
  ConvertPages(f, 1, 4, 1);
  WriteArgs w;
  w.destination = f.root().file("doc.htm");
  w.object_line = "width=100% height=100% classid=\"clsid:0A1B2C3D\">";
  ASSERT_EQ(w.Write(), 1);
  EXPECT_EQ(Checking_Virus(0, w.destination.c_str()), 1);

  const std::vector<uint8_t> page = ReadFile(w.destination);
  std::vector<uint8_t> doc;
  std::string head;
  ASSERT_EQ(kvx::UnwrapHtmlPage(Text(page), doc, head), kvx::UnwrapResult::kOk);
  EXPECT_EQ(head, "height=100% classid=\"clsid:0A1B2C3D\">");
  kvx::DocumentLayout d;
  ASSERT_EQ(kvx::ReadDocumentLayout(doc, 0, d), kvx::ReadError::kNone);
  EXPECT_EQ(d.page_count(), 1u);
  EXPECT_EQ(d.head.picture_dpi, 90);  // quality 1
  // The temporary document is gone with the write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.path()), {}), 4);
}

TEST_F(SpoolTest, DeviceOutputGoesThroughTheDeviceWriter) {
  SpoolFolder f;
  OnePageFolder(f);
  ConvertPages(f, 1, 8, 0);
  WriteArgs w;
  w.destination = f.root().file("doc.kvx");
  const int result = w.Write();
  EXPECT_TRUE(HasLine("write kvx save kvx file\n"));
  EXPECT_TRUE(HasLine("write kvx Load_KVX4Edit\n"));
  EXPECT_TRUE(HasLine("write kvx remove temp file\n"));
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(HasLine("write kvx Save_KVX4WIPI\n"));
  const std::vector<uint8_t> file = ReadFile(w.destination);
  ASSERT_GT(file.size(), 20u);
  // One page: the version line follows the page count and two offsets.
  EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 20), "KVX V2.8");
  EXPECT_EQ(Checking_Virus(0, w.destination.c_str()), 1);
  // Page file, text, grid, name: no temporary document is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.path()), {}), 4);

  // A document that forbids editing is written too, and keeps the
  // permission in its device form.
  ConvertPages(f, 1, 8, 0);
  Q4MKVXWrite_SetPermissionEdit(1);
  platform::ClearDebugLines();
  w.destination = f.root().file("forbidden.kvx");
  EXPECT_EQ(w.Write(), 1);
  EXPECT_TRUE(HasLine("write kvx Save_KVX4WIPI\n"));
  kvx::EngineDocument* engine = nullptr;
  ASSERT_EQ(kvx::Engine_OpenDocument(&engine, w.destination.c_str(), nullptr, nullptr, 0, 0), 1);
  EXPECT_EQ(engine->extension[kvx::ExtensionBlock::kEditForbidden], 1);
  kvx::Engine_CloseDocument(engine);
}

// Presets reach the head (picture resolution) and glyph placement (raster
// size); quality 5 imports no text layer.
TEST_F(SpoolTest, QualitiesAndPresets) {
  struct Case {
    int quality, type;
    uint16_t dpi;
    int points;  // 0: no glyphs drawn
  };
  const Case cases[] = {{0, 1, 180, 99}, {1, 1, 90, 99}, {2, 1, 72, 81}, {3, 1, 60, 53},
                        {5, 1, 180, 0},  {6, 1, 90, 99}, {7, 1, 72, 81}, {8, 1, 50, 49},
                        {2, 3, 72, 43},  {1, 7, 72, 43}, {2, 9, 30, 39}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "quality " << c.quality << " type " << c.type);
    engine_.draws.clear();
    SpoolFolder f;
    OnePageFolder(f);
    ConvertPages(f, 1, c.type, c.quality);
    WriteArgs w;
    w.destination = f.root().file(c.type == 3 ? "d.exe" : "d.kvx");
    ASSERT_EQ(w.Write(), 1);
    ReadBack r = Read(w.destination);
    EXPECT_EQ(r.layout.head.picture_dpi, c.dpi);
    EXPECT_EQ(r.layout.head.code.size(), c.points ? 2u : 0u);
    for (const auto& d : engine_.draws) EXPECT_EQ(d.points, c.points);
    // Pictures at quality 5 and above, and trimmed output, take the page whole.
    if (c.quality >= 5 || c.type == 9) {
      EXPECT_EQ(r.layout.head.object_count, 1u);
    }
  }
}

TEST_F(SpoolTest, MixedOrientationsTurnTheEbookViewerIntoTheDesktopOne) {
  struct Case {
    bool landscape_page;
    int result;
    int viewer;
  };
  for (const Case c : {Case{false, 1, 5}, Case{true, 2, 2}}) {
    SpoolFolder f;
    f.Page(0, MixedPage(400, 300));  // landscape
    f.Page(1, MixedPage(300, c.landscape_page ? 200 : 400));
    f.Page(2, MixedPage(300, 400));
    // Only the pages added count: page 0 is not converted.
    ASSERT_EQ(Convert_KVX_File(f.path().c_str(), 1, 3, 5, 0, 1, 0, 1), 1);
    ASSERT_EQ(Convert_KVX_File(f.path().c_str(), 2, 3, 5, 0, 0, 0, 1), 1);
    WriteArgs w;
    w.destination = f.root().file("d.exe");
    EXPECT_EQ(w.Write(), c.result);
    kvx::ViewerProgram viewer;
    ASSERT_TRUE(viewer.Load(c.viewer));
    EXPECT_EQ(Read(w.destination).prefix, viewer.bytes().size());
  }
}

TEST_F(SpoolTest, WriteOptionsAndSettersLandInTheSections) {
  SpoolFolder f;
  OnePageFolder(f);
  const std::string attached = f.root().file("notes.bin");
  WriteFile(attached, {1, 2, 3});
  const std::string banner_image = f.root().file("banner.png");
  WriteFile(banner_image, {9, 8});
  ConvertPages(f, 1, 1, 0);
  EXPECT_EQ(Q4MKVXWrite_SetAdminPassWord(0), 1);  // nothing
  EXPECT_EQ(Q4MKVXWrite_SetAdminPassWord(0xCAFE), 1);
  char banner[768] = {};
  std::strcpy(banner, "Visit");
  std::strcpy(banner + 256, "http://example.org");
  std::strcpy(banner + 512, banner_image.c_str());
  EXPECT_EQ(Q4MKVXWrite_AddUserBanner(banner), 1);
  char no_image[768] = {};
  std::strcpy(no_image, "Text only");
  std::strcpy(no_image + 256, "link");
  EXPECT_EQ(Q4MKVXWrite_AddUserBanner(no_image), 2);
  EXPECT_EQ(Q4MKVXWrite_SetSourceFileName(std::string(100, 'n').c_str()), 1);

  WriteArgs w;
  w.destination = f.root().file("d.kvx");
  w.copy_paste = 3;
  w.reserved = 2;
  w.watermark = "DRAFT";
  w.watermark_value = 77;
  w.watermark_kind = 6;
  w.html = 0;
  w.files = {attached, f.root().file("missing.doc")};
  w.file_word = 5;
  w.byte11 = 9;
  w.owner[0] = 0x41;
  w.texts[2] = "third";
  ASSERT_EQ(w.Write(), 1);

  ReadBack r = Read(w.destination);
  EXPECT_EQ(r.integrity, 1);
  const kvx::DocumentSections& s = r.layout.sections;
  EXPECT_EQ(s.flags[Flags::kCopyPaste], 3);
  EXPECT_EQ(s.flags[Flags::kReserved], 2);
  EXPECT_EQ(s.flags[Flags::kHtmlExport], 0);
  EXPECT_EQ(s.flags[Flags::kByte11], 9);
  ASSERT_EQ(s.flags[Flags::kWatermark], 1);
  EXPECT_EQ(s.watermark.value, 77u);
  EXPECT_EQ(s.watermark.kind, kvx::kWatermarkDiagonal);
  EXPECT_GT(s.watermark.width, 0u);
  EXPECT_GT(s.watermark.height, 0u);

  ASSERT_EQ(s.files.size(), 2u);
  EXPECT_EQ(kvx::FieldText(s.files[0].name), "notes.bin");
  EXPECT_EQ(s.files[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(kvx::FieldText(s.files[1].name), "missing.doc");
  EXPECT_TRUE(s.files[1].bytes.empty());
  for (const auto& file : s.files) {
    EXPECT_EQ(file.word0, 1u);
    EXPECT_EQ(file.value, 5u);
  }

  EXPECT_TRUE(s.HasOwner());
  EXPECT_EQ(s.owner[0], 0x41);
  EXPECT_EQ(s.extension[ExtensionBlock::kTextFields], 1);
  EXPECT_EQ(kvx::FieldText(s.text_fields[0]), "");
  EXPECT_EQ(kvx::FieldText(s.text_fields[1]), "");
  EXPECT_EQ(kvx::FieldText(s.text_fields[2]), "third");
  EXPECT_EQ(s.admin_password, 0xCAFEu);
  ASSERT_EQ(s.banners.size(), 2u);
  EXPECT_EQ(s.banners[0].text, "Visit");
  EXPECT_EQ(s.banners[0].link, "http://example.org");
  EXPECT_EQ(s.banners[0].image, (std::vector<uint8_t>{9, 8}));
  EXPECT_TRUE(s.banners[1].image.empty());
  EXPECT_EQ(kvx::FieldText(s.source_name), std::string(80, 'n'));
  ASSERT_TRUE(r.edit);
  EXPECT_EQ(r.edit->doc.admin_password, 0xCAFEu);
}

TEST_F(SpoolTest, BannerAndNameSettersRefuseWhatTheyCannotHold) {
  SpoolFolder f;
  OnePageFolder(f);
  ConvertPages(f, 1, 1, 0);
  char banner[768] = {};
  std::strcpy(banner, "b");
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(Q4MKVXWrite_AddUserBanner(banner), i);
  char long_link[768] = {};
  std::memset(long_link + 256, 'l', 256);  // no terminator within the field
  EXPECT_EQ(Q4MKVXWrite_AddUserBanner(long_link), 0);
  EXPECT_EQ(Q4MKVXWrite_AddUserBanner(nullptr), 0);
  for (int i = 5; i <= 10; ++i) EXPECT_EQ(Q4MKVXWrite_AddUserBanner(banner), i);
  EXPECT_EQ(Q4MKVXWrite_AddUserBanner(banner), 10);
  EXPECT_EQ(Q4MKVXWrite_SetSourceFileName(nullptr), 0);
  WriteArgs w;
  w.destination = f.root().file("d.kvx");
  ASSERT_EQ(w.Write(), 1);
  EXPECT_EQ(Read(w.destination).layout.sections.banners.size(), 10u);

  // A first page starts over: the setters' values do not carry to the next document.
  ConvertPages(f, 1, 1, 0);
  ASSERT_EQ(w.Write(), 1);
  ReadBack r = Read(w.destination);
  EXPECT_TRUE(r.layout.sections.banners.empty());
  EXPECT_EQ(r.layout.sections.admin_password, 0u);
}

TEST(SourceKind, FromTheJobName) {
  struct Case {
    const char* name;
    int kind;
  };
  const Case cases[] = {
      {"Microsoft PowerPoint - slides.ppt", kvx::kSourcePresentation},
      {"Microsoft powerpoint - slides.ppt", kvx::kSourceOther},  // compared exactly
      {"C:\\data\\BUDGET.XLS", kvx::kSourceSpreadsheet},
      {"plan.nxl", kvx::kSourceSpreadsheet},
      {"letter.hwp", kvx::kSourceWordProcessor},
      {"HWP - letter", kvx::kSourceWordProcessor},
      {"letter.doc", kvx::kSourceOther},
      {"totals", kvx::kSourceOther},  // ends in s, not in xls
      {"model.xml", kvx::kSourceOther},
      {"xl", kvx::kSourceOther},
  };
  for (const Case& c : cases) EXPECT_EQ(kvx::SourceKindForName(c.name), c.kind) << c.name;
}

TEST_F(SpoolTest, SpreadsheetJobsCarryTheirSourceKindAndAreaLists) {
  SpoolFolder f;
  f.Name("C:\\sheets\\totals.xls");
  // 3 x 4 cells of 20 pixels behind 2-pixel black lines, from (40, 30).
  Canvas c(200, 160);
  const uint32_t x0 = 40, y0 = 30, pitch = 22, x2 = x0 + 3 * pitch + 1, y2 = y0 + 4 * pitch + 1;
  for (uint32_t k = 0; k <= 3; ++k) c.Fill(x0 + k * pitch, y0, x0 + k * pitch + 1, y2, 0, 0, 0);
  for (uint32_t k = 0; k <= 4; ++k) c.Fill(x0, y0 + k * pitch, x2, y0 + k * pitch + 1, 0, 0, 0);
  f.Page(0, c);
  // Page 1: the same grid with text 6 pixels left of the page, which moves
  // the page's objects and its cells 6 pixels right.
  f.Page(1, c);
  f.Text(1, {TextLine{.x = -6, .y = 140, .text = u"ab", .box_x = 0}});
  ConvertPages(f, 2, 1, 0);
  WriteArgs w;
  w.destination = f.root().file("d.kvx");
  ASSERT_EQ(w.Write(), 1);
  ReadBack r = Read(w.destination);
  EXPECT_EQ(r.layout.sections.flags[Flags::kSourceKind], kvx::kSourceSpreadsheet);
  ASSERT_TRUE(r.edit);
  for (uint16_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    const uint16_t dx = p == 0 ? 0 : 6;
    ASSERT_EQ(r.layout.sections.pages[p].areas.size(), 1u);
    const std::vector<kvx::Rect16>& rects = r.layout.sections.pages[p].areas[0].rects;
    ASSERT_EQ(rects.size(), 12u);
    EXPECT_EQ(rects[0], (kvx::Rect16{uint16_t(42 + dx), 32, uint16_t(61 + dx), 51}));
    const kvx::ObjectPlacement& grid = r.edit->doc.pages[p].placements.at(0);
    EXPECT_EQ(std::make_pair(grid.x, grid.y), std::make_pair(uint16_t(x0 + dx), uint16_t{y0}));
  }
}

// Two pages of one table, the same lines and text, a fill in other cells:
// each page keeps its own fills.
TEST_F(SpoolTest, TablesWithFillsInOtherCellsStayApart) {
  const uint32_t cells = 4, sand = 2;  // sand and sky fills, sand in one cell
  auto table = [&](uint32_t sand_cell) {
    Canvas c(260, 100);
    const uint32_t x1 = 20, y1 = 20, cell = 36, line = 2;
    c.Fill(x1, y1, x1 + cells * (cell + line) + line - 1, y1 + cell + 2 * line - 1, 0, 0, 0);
    for (uint32_t i = 0; i < cells; ++i) {
      const uint32_t cx = x1 + line + i * (cell + line), cy = y1 + line;
      if (i == sand_cell)
        c.Fill(cx, cy, cx + cell - 1, cy + cell - 1, 230, 200, 120);
      else
        c.Fill(cx, cy, cx + cell - 1, cy + cell - 1, 120, 190, 230);
      c.Fill(cx + 10, cy + 12, cx + 25, cy + 14, 0, 0, 0);  // text
    }
    return c;
  };
  SpoolFolder f;
  f.Page(0, table(0));
  f.Page(1, table(sand));
  ConvertPages(f, 2, 1, 0);
  WriteArgs w;
  w.destination = f.root().file("d.kvx");
  ASSERT_EQ(w.Write(), 1);
  ReadBack r = Read(w.destination);
  ASSERT_TRUE(r.edit);
  const kvx::EditDocument& doc = r.edit->doc;
  ASSERT_EQ(doc.objects.size(), 2u);
  for (uint32_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    ASSERT_EQ(doc.pages[p].placements.size(), 1u);
    const kvx::ImageObject& o = doc.objects[doc.pages[p].placements[0].object];
    ASSERT_EQ(o.type, kvx::kObjectRegions);
    // Sand is the ground (the brighter fill), each sky cell a layer.
    std::vector<kvx::ObjectRegion> sky;
    for (uint32_t i = 0; i < cells; ++i)
      if (i != (p == 0 ? 0 : sand))
        sky.push_back({1, uint16_t(2 + i * 38), 2, uint16_t(37 + i * 38), 37});
    EXPECT_EQ(o.regions, sky);
  }
  // The same lines, text and colours.
  EXPECT_EQ(doc.objects[0].data, doc.objects[1].data);
  EXPECT_EQ(doc.objects[0].colours, doc.objects[1].colours);
}

TEST_F(SpoolTest, PresentationMarginsAreCropped) {
  SpoolFolder f;
  f.Name("Microsoft PowerPoint - deck.ppt");
  Canvas c(720, 540);  // a landscape slide with its content centred
  c.Photo(100, 80, 619, 459);
  f.Page(0, c);
  f.Page(1, c);
  ConvertPages(f, 2, 1, 0);
  WriteArgs w;
  w.destination = f.root().file("d.kvx");
  ASSERT_EQ(w.Write(), 1);
  ReadBack r = Read(w.destination);
  ASSERT_TRUE(r.edit);
  for (const kvx::EditPage& page : r.edit->doc.pages) {
    ASSERT_FALSE(page.placements.empty());
    int min_x = 1 << 20, min_y = 1 << 20, max_x = 0, max_y = 0;
    for (const auto& pl : page.placements) {
      const kvx::ImageObject& o = r.edit->doc.objects[pl.object];
      min_x = std::min<int>(min_x, pl.x), min_y = std::min<int>(min_y, pl.y);
      max_x = std::max<int>(max_x, pl.x + o.width), max_y = std::max<int>(max_y, pl.y + o.height);
    }
    // The page is the box round the content, which now starts at the corner.
    EXPECT_EQ(min_x, 0);
    EXPECT_EQ(min_y, 0);
    EXPECT_EQ(page.width, max_x * 72 / 180);
    EXPECT_EQ(page.height, max_y * 72 / 180);
    EXPECT_LT(page.width, 720 * 72 / 180);
  }

  // Content off centre is left as it is.
  Canvas off(720, 540);
  off.Photo(30, 80, 619, 459);
  f.Page(0, off);
  ConvertPages(f, 1, 1, 0);
  ASSERT_EQ(w.Write(), 1);
  EXPECT_EQ(Read(w.destination).layout.head.page_sizes[0], (kvx::PageSize{288, 216}));
}

// Text the application drew left of the page moves into it, and the page's
// objects move with it.
TEST_F(SpoolTest, TextLeftOfThePageMovesEverythingRight) {
  SpoolFolder f;
  Canvas c(400, 300);
  c.Fill(60, 60, 159, 119, 0, 0, 0);
  f.Page(0, c);
  f.Text(0, {TextLine{.x = -6, .y = 200, .text = u"ab", .box_x = 0}});
  ConvertPages(f, 1, 1, 0);
  WriteArgs w;
  w.destination = f.root().file("d.kvx");
  ASSERT_EQ(w.Write(), 1);
  ReadBack r = Read(w.destination);
  ASSERT_TRUE(r.edit);
  const kvx::EditPage& page = r.edit->doc.pages[0];
  ASSERT_EQ(page.elements.size(), 2u);
  EXPECT_EQ(page.elements[0].position(), 0);
  EXPECT_EQ(page.elements[1].position(), 8);
  ASSERT_EQ(page.placements.size(), 1u);
  EXPECT_EQ(std::make_pair(page.placements[0].x, page.placements[0].y),
            std::make_pair(uint16_t{66}, uint16_t{60}));
}

// A word-processor job's text comes from the sibling folder's own records,
// which are deleted once read.
TEST_F(SpoolTest, WordProcessorTextComesFromTheSiblingFolder) {
  SpoolFolder f;
  f.Name("letter.hwp");
  f.Page(0, MixedPage());
  f.Text(0, {});
  const std::string words = f.WordText(0, {TextLine{.x = 30, .y = 40, .text = u"xyz"}});
  ConvertPages(f, 1, 1, 0);
  EXPECT_FALSE(Exists(words));
  WriteArgs w;
  w.destination = f.root().file("d.kvx");
  ASSERT_EQ(w.Write(), 1);
  ReadBack r = Read(w.destination);
  EXPECT_EQ(r.layout.sections.flags[Flags::kSourceKind], kvx::kSourceWordProcessor);
  ASSERT_TRUE(r.edit);
  ASSERT_EQ(r.edit->doc.glyphs.size(), 3u);
  EXPECT_EQ(r.edit->doc.glyphs[2].code, 'z');
}

TEST_F(SpoolTest, UnreadablePagesAreLeftOutAndTheRestWritten) {
  SpoolFolder f;
  OnePageFolder(f);
  // Page 1 is missing; page 2 is cut short; page 3 claims a huge raster.
  f.Page(2, MixedPage());
  std::vector<uint8_t> cut = ReadFile(f.file("kvx0002.gra"));
  cut.resize(cut.size() / 2);
  WriteFile(f.file("kvx0002.gra"), cut);
  std::vector<uint8_t> huge = ReadFile(f.file("kvx0000.gra"));
  huge[0] = huge[1] = huge[2] = 0xFF, huge[3] = 0x7F;
  WriteFile(f.file("kvx0003.gra"), huge);
  // Page 4 reads, but its text file is noise and its grid does not inflate.
  f.Page(4, MixedPage());
  std::vector<uint8_t> noise(3000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 37 + i / 7);
  WriteFile(f.file("kvx0004.txt"), noise);
  WriteFile(f.file("kvx0004.grd"), {0x78, 0x9C, 1, 2, 3});

  std::vector<int> results;
  ConvertPages(f, 5, 1, 0, &results);
  EXPECT_EQ(results, (std::vector<int>{1, 0, 0, 0, 1}));
  // Page numbers outside the spool folder's names are refused too.
  EXPECT_EQ(Convert_KVX_File(f.path().c_str(), -1, 5, 1, 0, 0, 0, 1), 0);
  EXPECT_EQ(Convert_KVX_File(f.path().c_str(), 10000, 5, 1, 0, 0, 0, 1), 0);
  WriteArgs w;
  w.destination = f.root().file("d.kvx");
  ASSERT_EQ(w.Write(), 1);
  ReadBack r = Read(w.destination);
  EXPECT_EQ(r.integrity, 1);
  EXPECT_EQ(r.layout.page_count(), 2u);
  ASSERT_TRUE(r.edit);
  EXPECT_EQ(r.edit->doc.pages[0].elements.size(), 2u);
}

TEST_F(SpoolTest, NothingIsWrittenWithoutADocumentOrADestination) {
  ScratchDir out("out");
  WriteArgs w;
  w.destination = out.file("none.kvx");
  EXPECT_EQ(w.Write(), 0);  // no first page
  EXPECT_FALSE(Exists(w.destination));

  SpoolFolder f;
  OnePageFolder(f);
  ConvertPages(f, 1, 1, 0);
  w.destination = out.file("no/such/folder/d.kvx");
  EXPECT_EQ(w.Write(), 0);
  // The write ended the document all the same.
  EXPECT_EQ(Convert_KVX_File(f.path().c_str(), 0, 1, 1, 0, 0, 0, 1), 0);
  EXPECT_EQ(Convert_KVX_File(nullptr, 0, 1, 1, 0, 1, 0, 1), 0);

  // A document whose every page failed is not written either.
  Convert_KVX_File(f.path().c_str(), 7, 1, 1, 0, 1, 0, 1);
  w.destination = out.file("empty.kvx");
  EXPECT_EQ(w.Write(), 0);
  EXPECT_FALSE(Exists(w.destination));
}

// At 300 dpi a page's whole points give back fewer pixels than the text
// reached; the element fields still hold every glyph position.
TEST_F(SpoolTest, GlyphsPastTheLastWholePointStillWrite) {
  SpoolFolder f;
  f.Page(0, Canvas(60, 2480));  // a first page 2480 rows high: 300 dpi
  f.Text(0, {TextLine{.x = 10, .y = 10, .text = u"a"}});
  Canvas wide(4096, 40);
  wide.Fill(100, 10, 120, 30, 0, 0, 0);
  f.Page(1, wide);
  // The run's box starts on the page, its glyph at x 4096.
  TextLine past{.x = 4096, .y = 10, .text = u"b", .advance = 3, .box_x = 4090};
  f.Text(1, {past});
  ConvertPages(f, 2, 1, 0);
  WriteArgs w;
  w.destination = f.root().file("d.kvx");
  ASSERT_EQ(w.Write(), 1);
  ReadBack r = Read(w.destination);
  EXPECT_EQ(r.layout.version(), 25);
  ASSERT_TRUE(r.edit);
  ASSERT_EQ(r.edit->doc.pages[1].elements.size(), 1u);
  EXPECT_EQ(r.edit->doc.pages[1].elements[0].position(), 4096);
  EXPECT_EQ(r.layout.head.page_sizes[1].width, 983);  // 4095 pixels
}

}  // namespace
