// Printer contexts, the spooler's jobs and the virtual printer's driver, as
// an application in this process prints on "VORNA KVX" and the page capture
// library writes the spool folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/files.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/error.h"
#include "platform/spooler/spooler.h"
#include "spool/spool_files.h"
#include "tests/support/driver_harness.h"
#include "tests/support/gdi_canvas.h"
#include "tests/support/printing_setup.h"
#include "tests/support/scratch.h"

using namespace testsupport;
using namespace platform;
using gditest::Canvas;

namespace {

// 50 by 40 millimetres at 180 dots per inch: 354 by 283 pixels.
const PrinterDevMode kSmallPaper{500, 400, 180};
// Paper sizes are in tenths of a millimetre, 254 to the inch: 500 * 180 / 254 is 354.3 and 400 *
// 180 / 254 is 283.5 less a little, rounded to 354 and 283.
constexpr int32_t kSmallWidth = 354, kSmallRows = 283;
constexpr int kCell = 3;  // grid cell side below 300 dots per inch

constexpr char16_t kHello[] = u"Hello y";

std::string Spool(const std::string& name) {
  return SpoolFolderPath() + "/" + name;
}

// A failed read is recorded but does not end the test, and the raster comes back all the same.
spool::GraRaster Band(const std::string& name) {
  spool::GraRaster r;
  EXPECT_TRUE(spool::ReadGraPageFile(Spool(name), r)) << name;
  return r;
}

// Pixels are three bytes, red, green, blue, and rows lie bytes_per_row apart, so pixel (50, 40)
// starts at 40 * bytes_per_row + 150. Nothing checks the bounds; x and y must lie within the
// raster.
const uint8_t* PixelAt(const spool::GraRaster& r, uint32_t x, uint32_t y) {
  return r.pixels.data() + size_t{y} * r.bytes_per_row + size_t{x} * 3;
}

// The right and bottom edges are exclusive, so the raster's width and rows can be passed as they
// are. An empty area counts as white.
bool WhiteIn(const spool::GraRaster& r, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x)
      if (PixelAt(r, x, y)[0] != 0xFF || PixelAt(r, x, y)[1] != 0xFF || PixelAt(r, x, y)[2] != 0xFF)
        return false;
  return true;
}

// Columns and rows of the cells holding a value.
struct CellSpan {
  int count = 0;
  // The limits start reversed so that the first matching cell sets all four. With no match they
  // keep these values, so they mean something only when count is above zero.
  int min_col = 1 << 30, max_col = -1, min_row = 1 << 30, max_row = -1;
};
// Cells lie row by row, kGridSide to a row. A cell holds the number of the text record shown
// there, counted from 1, or 0 where there is none.
CellSpan CellsOf(const std::vector<uint16_t>& cells, uint16_t value) {
  CellSpan s;
  for (int r = 0; r < spool::kGridSide; ++r)
    for (int c = 0; c < spool::kGridSide; ++c)
      if (cells[static_cast<size_t>(r) * spool::kGridSide + c] == value) {
        ++s.count;
        s.min_col = std::min(s.min_col, c);
        s.max_col = std::max(s.max_col, c);
        s.min_row = std::min(s.min_row, r);
        s.max_row = std::max(s.max_row, r);
      }
  return s;
}

HFont Font(int32_t pixels, bool bold) {
  LogFont lf;
  // A negative height asks for the character height, without the internal leading that a positive
  // cell height would include.
  lf.height = -pixels;
  lf.weight = bold ? kFwBold : kFwNormal;
  std::strcpy(lf.face_name, "Arial");
  return CreateFontIndirect(lf);
}

void FillColour(Hdc dc, Rect r, ColorRef c) {
  HBrush b = CreateSolidBrush(c);
  FillRect(dc, r, b);
  DeleteObject(b);
}

// Opens and closes its own handle, so it can be called while a document is still being printed. It
// lists from job 0 and at most 255 jobs.
size_t QueuedJobs(uint32_t access = kPrinterAccessUse) {
  PrinterHandle h = 0;
  PrinterDefaults d;
  d.access = access;
  EXPECT_TRUE(OpenPrinter(kVirtualPrinter, &h, &d));
  std::vector<JobInfo> jobs;
  EXPECT_TRUE(EnumJobs(h, 0, 255, 1, jobs));
  ClosePrinter(h);
  return jobs.size();
}

class PrinterContext : public testing::Test {
 protected:
  void SetUp() override { InstallPrinters(); }
};

TEST_F(PrinterContext, PagesReachTheSpoolFolderAsRasterAndTextRuns) {
  // The recorder is made before StartDoc so that it is there for the job's first event.
  JobEventRecorder converter;
  Hdc dc = CreatePrinterDC(kVirtualPrinter, &kSmallPaper);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, kTechnology), kDtRasPrinter);
  EXPECT_EQ(GetDeviceCaps(dc, kHorzRes), kSmallWidth);
  EXPECT_EQ(GetDeviceCaps(dc, kVertRes), kSmallRows);
  EXPECT_EQ(GetDeviceCaps(dc, kLogPixelsY), 180);

  const int job = StartDoc(dc, DocInfo{"Report"});
  ASSERT_GT(job, 0);
  {
    PrinterHandle h = 0;
    ASSERT_TRUE(OpenPrinter(kVirtualPrinter, &h, nullptr));
    std::vector<JobInfo> jobs;
    ASSERT_TRUE(EnumJobs(h, 0, 255, 2, jobs));
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id, static_cast<uint32_t>(job));
    EXPECT_EQ(jobs[0].document, "Report");
    // Levels 1 and 2 are served; level 3 is refused.
    EXPECT_FALSE(EnumJobs(h, 0, 255, 3, jobs));
    ClosePrinter(h);
  }

  HFont bold = Font(24, true);
  ASSERT_GT(StartPage(dc), 0);
  FillColour(dc, Rect{20, 20, 120, 60}, Rgb(255, 0, 0));
  SelectObject(dc, bold);
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, Rgb(0x11, 0x22, 0x33));
  ASSERT_TRUE(TextOutW(dc, 30, 100, kHello, 7));
  ASSERT_GT(EndPage(dc), 0);

  // The second page's run goes as glyph indices of the face.
  ASSERT_GT(StartPage(dc), 0);
  uint16_t glyphs[3];
  // The bold font selected on the first page is still in force here: the indices are looked up in
  // the context's current face and mean nothing in another.
  ASSERT_EQ(GetGlyphIndicesW(dc, u"abc", 3, glyphs, 0), 3u);
  // With this flag the pointer is read as 16-bit glyph indices and not as characters, hence the
  // cast.
  ASSERT_TRUE(ExtTextOutW(dc, 10, 10, kEtoGlyphIndex, nullptr,
                          reinterpret_cast<const char16_t*>(glyphs), 3, nullptr));
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_EQ(QueuedJobs(), 0u);
  // The context goes before the font, since a font still selected into a context must not be
  // deleted.
  DeleteDC(dc);
  DeleteObject(bold);
  // One letter for each event: S for the start of the document, N for each page, E for the end.
  EXPECT_EQ(converter.WaitForEnd(), "SNNE");

  std::vector<uint8_t> name;
  ASSERT_TRUE(ReadWholeFile(Spool("name.txt"), name));
  EXPECT_EQ(std::string(name.begin(), name.end()), "Report");

  // The raster holds the fill but not the text.
  spool::GraRaster page = Band("kvx0000.gra");
  ASSERT_EQ(page.width, static_cast<uint32_t>(kSmallWidth));
  ASSERT_EQ(page.rows, static_cast<uint32_t>(kSmallRows));
  // The point lies inside the fill, which covers 20 to 119 across and 20 to 59 down. The white
  // area checked next starts at row 70 and takes in the place of the text at 100, so any text in
  // the raster would show.
  EXPECT_EQ(PixelAt(page, 50, 40)[0], 255);
  EXPECT_EQ(PixelAt(page, 50, 40)[1], 0);
  EXPECT_TRUE(WhiteIn(page, 0, 70, kSmallWidth, kSmallRows));

  std::vector<TextRecord> runs = ReadTextRecords(Spool("kvx0000.txt"));
  ASSERT_EQ(runs.size(), 1u);
  const TextRecord& r = runs[0];
  EXPECT_EQ(r.codes, kHello);
  EXPECT_EQ(r.count_word, 7u);
  EXPECT_EQ(r.face, "Arial");
  EXPECT_EQ(r.style, 0x2000);
  EXPECT_EQ(r.glyph_source, 0);
  EXPECT_EQ(r.red, 0x11);
  EXPECT_EQ(r.green, 0x22);
  EXPECT_EQ(r.blue, 0x33);
  // Each character's box is its ink as the font draws it bi-level at the
  // printer's pixels; the blank keeps its cell. The run's box holds them.
  ASSERT_EQ(r.boxes.size(), 28u);
  {
    Canvas plain(kSmallWidth, kSmallRows, 1, Rgb(255, 255, 255));
    HFont same = Font(24, true);
    SelectObject(plain.dc, same);
    SetBkMode(plain.dc, kTransparent);
    TextMetric tm;
    ASSERT_TRUE(GetTextMetrics(plain.dc, &tm));
    int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(i);
      Size pen, advance;
      // The extent of the first i characters is where character i starts, which is 0 for the first
      // one. Each character is then drawn alone at that place.
      ASSERT_TRUE(GetTextExtentPoint32W(plain.dc, kHello, i, &pen));
      ASSERT_TRUE(GetTextExtentPoint32W(plain.dc, kHello + i, 1, &advance));
      // Wiped before each character, so that DarkBox measures this one and none of those before
      // it.
      FillColour(plain.dc, Rect{0, 0, kSmallWidth, kSmallRows}, Rgb(255, 255, 255));
      TextOutW(plain.dc, 30 + pen.cx, 100, kHello + i, 1);
      Rect ink = plain.DarkBox();
      // A blank leaves no ink to measure, so the expected box is its cell: as wide as its advance
      // and as high as the font.
      if (kHello[i] == u' ') {
        EXPECT_TRUE(ink.empty());
        ink = Rect{30 + pen.cx, 100, 30 + pen.cx + advance.cx, 100 + tm.height};
      }
      // Each character has four numbers, left, top, width and height, so the second one starts at
      // boxes[4] and seven characters make 28.
      EXPECT_EQ(r.boxes[4 * i], ink.left);
      EXPECT_EQ(r.boxes[4 * i + 1], ink.top);
      EXPECT_EQ(r.boxes[4 * i + 2], ink.width());
      EXPECT_EQ(r.boxes[4 * i + 3], ink.height());
      left = std::min(left, ink.left);
      top = std::min(top, ink.top);
      right = std::max(right, ink.right);
      bottom = std::max(bottom, ink.bottom);
    }
    EXPECT_EQ(r.x1, left);
    EXPECT_EQ(r.y1, top);
    // The record's right and bottom are the last inked pixels, while a Rect ends one past them.
    EXPECT_EQ(r.x2, right - 1);
    EXPECT_EQ(r.y2, bottom - 1);
    // The canvas outlives this font, so another font is selected before this one is deleted.
    SelectObject(plain.dc, GetStockObject(kSystemFont));
    DeleteObject(same);
  }
  // Letters of x-height start lower than capitals.
  EXPECT_GT(r.boxes[5], r.boxes[1]);

  // The grid names record 1 where its glyphs are, and nothing elsewhere.
  std::vector<uint16_t> cells = ReadGridCells(Spool("kvx0000.grd"));
  // A cell is two bytes, so the file holds half as many cells as bytes.
  ASSERT_EQ(cells.size(), spool::kGridBytes / 2);
  CellSpan one = CellsOf(cells, 1);
  EXPECT_GT(one.count, 10);
  // The cells holding 1 and those holding 0 make up the whole grid, so no other value occurs.
  EXPECT_EQ(one.count + CellsOf(cells, 0).count, spool::kGridSide * spool::kGridSide);
  // A cell covers three by three pixels, so dividing the run's box by three gives the cells its
  // glyphs may touch.
  EXPECT_GE(one.min_col, r.x1 / kCell);
  EXPECT_LE(one.max_col, r.x2 / kCell);
  EXPECT_GE(one.min_row, r.y1 / kCell);
  EXPECT_LE(one.max_row, r.y2 / kCell);

  std::vector<TextRecord> second = ReadTextRecords(Spool("kvx0001.txt"));
  ASSERT_EQ(second.size(), 1u);
  // The flag in the count word tells a reader that the codes are glyph indices; without it they
  // are characters, as on the first page.
  EXPECT_EQ(second[0].count_word, 3u | spool::kGlyphIndexBit);
  EXPECT_EQ(second[0].codes, std::u16string(glyphs, glyphs + 3));
}

TEST_F(PrinterContext, EveryPageArrivesAsDrawnInOrderBeforeTheDocumentEnds) {
  JobEventRecorder converter;
  Hdc dc = CreatePrinterDC(kVirtualPrinter, &kSmallPaper);
  ASSERT_NE(dc, nullptr);
  HFont font = Font(20, false);
  ASSERT_GT(StartDoc(dc, DocInfo{"Pages"}), 0);
  SelectObject(dc, font);
  SetBkMode(dc, kTransparent);
  constexpr int kPages = 6;
  // Pages in colour and in black and white by turns, each with its own
  // block and text; the next page is drawn while the last one is handed on.
  for (int p = 0; p < kPages; ++p) {
    ASSERT_GT(StartPage(dc), 0);
    // Each page's block stands 40 pixels further right, from 10 to 39 on the first page and from
    // 210 to 239 on the last, so a page that took over another's drawing would show it.
    FillColour(dc, Rect{10 + 40 * p, 20, 40 + 40 * p, 50},
               p % 2 ? Rgb(0, 0, 0) : Rgb(0, 128, 255));
    const std::u16string text = u"Page " + std::u16string(1, static_cast<char16_t>(u'1' + p));
    ASSERT_TRUE(TextOutW(dc, 20, 150, text.data(), static_cast<int>(text.size())));
    ASSERT_GT(EndPage(dc), 0);
  }
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  DeleteObject(font);
  EXPECT_EQ(converter.WaitForEnd(), "S" + std::string(kPages, 'N') + "E");
  for (int p = 0; p < kPages; ++p) {
    SCOPED_TRACE(p);
    char name[16];
    std::snprintf(name, sizeof name, "kvx%04d.", p);
    spool::GraRaster page = Band(std::string(name) + "gra");
    ASSERT_EQ(page.rows, static_cast<uint32_t>(kSmallRows));
    // The middle of this page's block: its blue value is 255 on the coloured pages and 0 on the
    // black ones. The columns on either side must be white from top to bottom, which rules out
    // blocks of other pages as well as text in the raster.
    EXPECT_EQ(PixelAt(page, 25 + 40 * p, 35)[2], p % 2 ? 0 : 255);
    EXPECT_TRUE(WhiteIn(page, 0, 0, 10 + 40 * p, kSmallRows));
    EXPECT_TRUE(WhiteIn(page, 40 + 40 * p, 0, kSmallWidth, kSmallRows));
    std::vector<TextRecord> runs = ReadTextRecords(Spool(std::string(name) + "txt"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].codes, u"Page " + std::u16string(1, static_cast<char16_t>(u'1' + p)));
    EXPECT_GT(CellsOf(ReadGridCells(Spool(std::string(name) + "grd")), 1).count, 0);
  }
  // Six pages are numbered 0000 to 0005, so there must be no 0006.
  EXPECT_FALSE(FileExists(Spool("kvx0006.gra")));
}

TEST_F(PrinterContext, DrawingOverTextHidesItInTheGrid) {
  JobEventRecorder converter;
  Hdc dc = CreatePrinterDC(kVirtualPrinter, &kSmallPaper);
  ASSERT_NE(dc, nullptr);
  ASSERT_GT(StartDoc(dc, DocInfo{"Slides"}), 0);
  ASSERT_GT(StartPage(dc), 0);
  HFont font = Font(30, false);
  SelectObject(dc, font);
  SetBkMode(dc, kTransparent);
  TextOutW(dc, 20, 20, u"WWWWWW", 6);  // record 1, its left part covered below
  TextOutW(dc, 20, 150, u"MMMM", 4);   // record 2, hidden under a second run
  FillColour(dc, Rect{0, 0, 80, 70}, Rgb(0, 0, 255));
  TextOutW(dc, 20, 150, u"MMMM", 4);  // record 3, on top of record 2
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  DeleteObject(font);
  EXPECT_EQ(converter.WaitForEnd(), "SNE");

  std::vector<TextRecord> runs = ReadTextRecords(Spool("kvx0000.txt"));
  // Covered text keeps its record; only its cells in the grid are lost. Record numbers are places
  // in this list counted from 1, so runs[0] is the 1 in the grid.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].codes, u"WWWWWW");
  std::vector<uint16_t> cells = ReadGridCells(Spool("kvx0000.grd"));
  ASSERT_FALSE(cells.empty());
  CellSpan first = CellsOf(cells, 1);
  EXPECT_GT(first.count, 0);
  // The fill ends before pixel 80, inside cell 26, which covers pixels 78 to 80. That cell may
  // still name the run, so the limit is 77: cell 26 starts at 78 and passes, cell 25 starts at 75
  // and fails.
  EXPECT_GE(first.min_col * kCell, 80 - kCell);  // nothing left under the fill
  EXPECT_EQ(CellsOf(cells, 2).count, 0);
  EXPECT_GT(CellsOf(cells, 3).count, 0);
  // The raster shows the fill where the first run was.
  spool::GraRaster page = Band("kvx0000.gra");
  EXPECT_EQ(PixelAt(page, 40, 30)[2], 255);
  EXPECT_TRUE(WhiteIn(page, 80, 0, kSmallWidth, kSmallRows));
}

TEST_F(PrinterContext, PageSizesComeFromTheDriver) {
  struct Case {
    PrinterDevMode mode;
    bool made;
    int32_t width, rows, dpi;
  } cases[] = {
      {{0, 0, 0}, true, 1488, 2105, 180},          // A4, the driver's default
      {{0, 0, 300}, true, 2480, 3508, 300},        // A4 at 300 dots per inch
      {{2159, 2794, 180}, true, 1530, 1980, 180},  // letter
      {{0, 0, 600}, false, 0, 0, 0},
      {{50, 2970, 0}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Zero fields take the driver's default. Sizes are rounded to the nearest pixel: A4 is 2970
    // tenths of a millimetre high, and 2970 * 180 / 254 is 2104.7, so 2105 rows. A resolution of
    // 600 or a paper 5 millimetres wide gives no context at all.
    Hdc dc = CreatePrinterDC(kVirtualPrinter, &c.mode);
    EXPECT_EQ(dc != nullptr, c.made) << c.mode.dpi << " " << c.mode.paper_width;
    if (!dc) continue;
    EXPECT_EQ(GetDeviceCaps(dc, kHorzRes), c.width);
    EXPECT_EQ(GetDeviceCaps(dc, kVertRes), c.rows);
    EXPECT_EQ(GetDeviceCaps(dc, kLogPixelsX), c.dpi);
    DeleteDC(dc);
  }
  EXPECT_EQ(CreatePrinterDC("No Such Printer"), nullptr);
  EXPECT_EQ(CreatePrinterDC(kOfficePrinter), nullptr);  // its driver file is missing
  EXPECT_EQ(GetLastError(), kErrorModNotFound);
}

TEST_F(PrinterContext, AnA4PageGoesInStripsWithTextInPageCoordinates) {
  JobEventRecorder converter;
  Hdc dc = CreatePrinterDC(kVirtualPrinter);
  ASSERT_NE(dc, nullptr);
  ASSERT_GT(StartDoc(dc, DocInfo{"Long"}), 0);
  ASSERT_GT(StartPage(dc), 0);
  HFont font = Font(40, false);
  SelectObject(dc, font);
  // The lower line is drawn first on purpose, so that the order of the records tells bands from
  // drawing order.
  TextOutW(dc, 100, 1500, u"Lower", 5);
  TextOutW(dc, 100, 100, u"Upper", 5);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  DeleteObject(font);
  EXPECT_EQ(converter.WaitForEnd(), "SNE");

  const char* bands[] = {"kvx0000.gra", "kvx0000.001", "kvx0000.002"};
  // The 2105 rows of the page are cut into strips of at most 1024, which leaves 2105 - 2048 = 57
  // for the third. The first strip has the extension gra, the next ones count from 001.
  const uint32_t rows[] = {1024, 1024, 57};
  for (int i = 0; i < 3; ++i) {
    spool::GraRaster b = Band(bands[i]);
    EXPECT_EQ(b.width, 1488u) << bands[i];
    EXPECT_EQ(b.rows, rows[i]) << bands[i];
  }
  EXPECT_FALSE(FileExists(Spool("kvx0000.003")));
  // Records go band by band: the upper run first.
  std::vector<TextRecord> runs = ReadTextRecords(Spool("kvx0000.txt"));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].codes, u"Upper");
  EXPECT_EQ(runs[1].codes, u"Lower");
  // The capitals' ink starts as far below each line's top.
  EXPECT_EQ(runs[1].y1 - 1500, runs[0].y1 - 100);
  EXPECT_EQ(runs[1].boxes[1] - 1500, runs[0].boxes[1] - 100);
  std::vector<uint16_t> cells = ReadGridCells(Spool("kvx0000.grd"));
  CellSpan lower = CellsOf(cells, 2);
  EXPECT_GT(lower.count, 0);
  // Row 1500 lies in the second strip, at 1500 - 1024 = 476. Counted from the page's top the text
  // starts at cell row 500 or below; counted from the strip's top it would turn up from about row
  // 158.
  EXPECT_GE(lower.min_row, 1500 / kCell);
  EXPECT_LT(CellsOf(cells, 1).max_row, 200 / kCell);
}

TEST_F(PrinterContext, APurgedJobStopsAtItsNextPage) {
  JobEventRecorder converter;
  Hdc dc = CreatePrinterDC(kVirtualPrinter, &kSmallPaper);
  ASSERT_NE(dc, nullptr);
  ASSERT_GT(StartDoc(dc, DocInfo{"Cancelled"}), 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  // The job stays in the queue between pages, until EndDoc or a purge takes it out.
  EXPECT_EQ(QueuedJobs(), 1u);

  PrinterHandle user = 0, admin = 0;
  PrinterDefaults full;
  full.access = kPrinterAllAccess;
  ASSERT_TRUE(OpenPrinter(kVirtualPrinter, &user, nullptr));
  ASSERT_TRUE(OpenPrinter(kVirtualPrinter, &admin, &full));
  // A handle opened without defaults may print but not purge; that takes the full access asked for
  // on the second handle.
  EXPECT_FALSE(SetPrinter(user, 0, nullptr, kPrinterControlPurge));
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  ASSERT_TRUE(SetPrinter(admin, 0, nullptr, kPrinterControlPurge));
  ClosePrinter(user);
  ClosePrinter(admin);
  EXPECT_EQ(QueuedJobs(), 0u);

  // The page can still be started after the purge. The loss shows when the page is handed over in
  // EndPage, and from then on every call for this document fails.
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_EQ(EndPage(dc), kSpError);
  EXPECT_EQ(StartPage(dc), kSpError);
  EXPECT_EQ(EndDoc(dc), kSpError);
  DeleteDC(dc);
  // The first page arrived; the job never ended.
  EXPECT_EQ(converter.WaitForEnd(1000), "SN");
  EXPECT_TRUE(FileExists(Spool("kvx0000.gra")));
  // The page drawn after the purge never becomes a file.
  EXPECT_FALSE(FileExists(Spool("kvx0001.gra")));
}

TEST_F(PrinterContext, DeletingTheContextAbortsItsDocument) {
  JobEventRecorder converter;
  Hdc dc = CreatePrinterDC(kVirtualPrinter, &kSmallPaper);
  ASSERT_NE(dc, nullptr);
  ASSERT_GT(StartDoc(dc, DocInfo{"Left"}), 0);
  EXPECT_EQ(StartDoc(dc, DocInfo{"Again"}), kSpError);  // one document at a time
  ASSERT_GT(StartPage(dc), 0);
  // The refused second StartDoc and StartPage leave the open document and page as they were: the
  // EndPage that follows still succeeds and the job is still queued.
  EXPECT_EQ(StartPage(dc), kSpError);
  ASSERT_GT(EndPage(dc), 0);
  EXPECT_EQ(QueuedJobs(), 1u);
  // There has been no EndDoc, so deleting the context has to take the job out of the queue itself.
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(QueuedJobs(), 0u);
  // The page finished before that has still arrived, but no E follows it, so a converter does not
  // take the document for complete.
  EXPECT_EQ(converter.WaitForEnd(1000), "SN");
}

}  // namespace
