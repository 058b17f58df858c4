// Makes the seed corpora of the fuzz targets with the system's own writers:
// spool folders as the page capture library writes them, converted into
// documents of every output type; documents with every feature and of every
// version; self-viewing programs, HTML pages and device documents; pictures
// and the files of the picture road; codec data and text records.
//
//   make_seeds <folder>: the seeds of target t go to <folder>/<t>.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "fuzz/roads.h"
#include "kvx.h"
#include "kvx/format/container.h"
#include "kvx/format/edit_document.h"
#include "kvx/format/edit_save.h"
#include "kvx/util/jbig.h"
#include "kvx/util/jpeg.h"
#include "platform/base/bytes.h"
#include "platform/imaging/imaging.h"
#include "spool/spool_files.h"
#include "tests/support/picture_files.h"

namespace {

namespace fs = std::filesystem;
using Vec = std::vector<uint8_t>;
using Targets = std::initializer_list<const char*>;

// A name here is also the folder its seeds go to, so these lists decide which targets see which
// kind of file.
const Targets kDocumentTargets = {"probes", "slot_reader", "edit", "link", "viewer_prefix", "html"};
const Targets kDeviceTargets = {"probes", "device", "slot_reader", "edit"};
const Targets kProgramTargets = {"probes", "viewer_prefix"};
const Targets kPageTargets = {"probes", "html"};

// Writes seeds and remembers failure. A failed seed does not stop the run: the remaining ones are
// still made, and main turns the flag into the exit code.
class Seeds {
 public:
  explicit Seeds(std::string root) : root_(std::move(root)) {}

  // Empty bytes are reported and written nowhere. The count goes up once per target, so one
  // document for six targets adds six. The target list is only read during the call, as a braced
  // list at the call site does not outlive it.
  void Add(Targets targets, const std::string& name, const Vec& bytes) {
    if (bytes.empty()) {
      std::fprintf(stderr, "make_seeds: %s came out empty\n", name.c_str());
      failed_ = true;
      return;
    }
    for (const char* t : targets) {
      const fs::path dir = fs::path(root_) / t;
      fs::create_directories(dir);
      kvxfuzz::Put((dir / name).string(), bytes);
      ++count_;
    }
  }
  // A file the system wrote, or a failure when it wrote none.
  void AddFile(Targets targets, const std::string& name, const std::string& path) {
    Add(targets, name, kvxfuzz::Get(path));
  }
  // For steps that report failure themselves, where there is no file to hand to AddFile.
  void Missing(const std::string& name) {
    std::fprintf(stderr, "make_seeds: no %s\n", name.c_str());
    failed_ = true;
  }

  int count() const { return count_; }
  bool failed() const { return failed_; }

 private:
  std::string root_;
  int count_ = 0;
  bool failed_ = false;
};

// Copies no terminating zero. A literal passed here ends at its first zero byte.
Vec Text(std::string_view s) {
  return Vec(s.begin(), s.end());
}

// Keeps a file of the scratch folder past the next input.
std::string Keep(const std::string& path, const std::string& name) {
  // The copy goes one level above the scratch folder, so dpi300.kvx becomes kept-dpi300.kvx there.
  // If copying fails the path comes back empty, which main takes as no document to build on.
  const std::string kept = (fs::path(kvxfuzz::Path("..")) / ("kept-" + name)).string();
  std::error_code ec;
  fs::copy_file(path, kept, fs::copy_options::overwrite_existing, ec);
  return ec ? std::string() : kept;
}

// ---- Spool folders -----------------------------------------------------------

// A printed page: red, green, blue rows, white unless painted.
struct Page {
  uint32_t width, rows;
  Vec rgb;
  // The width is widened to size_t before multiplying, so a large page does not overflow 32 bits.
  Page(uint32_t w, uint32_t h) : width(w), rows(h), rgb(size_t{w} * h * 3, 0xFF) {}

  // Both corners are inclusive and the loops stop at the page edge, so shapes may run past it.
  // SamplePage relies on this when drawing its fixed layout on small pages.
  void Fill(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint8_t r, uint8_t g, uint8_t b) {
    for (uint32_t y = y1; y <= y2 && y < rows; ++y)
      for (uint32_t x = x1; x <= x2 && x < width; ++x) {
        uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
        p[0] = r, p[1] = g, p[2] = b;
      }
  }
  // A photograph: the tests' gradient picture at (x1, y1).
  void Photo(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
    // Adds one because the corners are inclusive: (10, 10) to (90, 70) gives an 81 by 61 picture.
    // It is clipped like Fill.
    const testsupport::TestPicture photo =
        testsupport::GradientPicture(static_cast<int>(x2 - x1 + 1), static_cast<int>(y2 - y1 + 1));
    for (int y = 0; y < photo.height && y1 + y < rows; ++y)
      for (int x = 0; x < photo.width && x1 + x < width; ++x) {
        const testsupport::Rgb c = photo.at(x, y);
        std::copy(c.begin(), c.end(), &rgb[(size_t{y1 + y} * width + x1 + x) * 3]);
      }
  }
  // A table: grid lines with two filled cells.
  void Table(uint32_t x1, uint32_t y1, uint32_t cell, uint32_t n) {
    // The cells are painted inside the lines, from one pixel after a line to one before the next.
    // With x1 = 180, y1 = 100 and cell = 20, the second covers x 201 to 219 and y 141 to 159.
    Fill(x1 + 1, y1 + 1, x1 + cell - 1, y1 + cell - 1, 255, 240, 160);
    Fill(x1 + cell + 1, y1 + 2 * cell + 1, x1 + 2 * cell - 1, y1 + 3 * cell - 1, 160, 200, 255);
    // n cells need n + 1 lines, hence the inclusive bound: four cells give five lines each way.
    for (uint32_t i = 0; i <= n; ++i) {
      Fill(x1, y1 + i * cell, x1 + n * cell, y1 + i * cell, 0, 0, 0);
      Fill(x1 + i * cell, y1, x1 + i * cell, y1 + n * cell, 0, 0, 0);
    }
  }
  // Ink shapes: blocks of one colour, as letters and rules.
  void Ink(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
    // Six blocks, 6 pixels wide at a step of 9, leaving gaps of 3. Odd ones start 3 rows lower but
    // end on the same row, so the shapes differ in height.
    for (uint32_t i = 0; i < 6; ++i)
      Fill(x + i * 9, y + (i % 2) * 3, x + i * 9 + 5, y + 10, r, g, b);
  }

  Vec Gra() const {
    Vec out;
    // A failed encoding is emptied, so no partial page file is passed on.
    if (!spool::EncodeGraPageFile(rgb.data(), width, rows, size_t{width} * 3, out)) out.clear();
    return out;
  }
};

// The positions are fixed whatever the size. At 2480 by 60 the table, which starts at row 100,
// falls off the page, and only the top of the photograph and some ink remain.
Page SamplePage(uint32_t width = 320, uint32_t rows = 240) {
  Page p(width, rows);
  p.Photo(10, 10, 90, 70);
  p.Ink(110, 20, 0, 0, 0);
  p.Ink(110, 50, 200, 0, 0);
  p.Table(180, 100, 20, 4);
  p.Fill(20, 120, 60, 160, 0, 90, 0);
  p.Fill(40, 170, 80, 200, 250, 200, 0);
  return p;
}

struct Run {
  int32_t x, y;
  std::u16string text;
  std::string face = "Arial";
  uint32_t style = 0;
  uint32_t colour = 0;
  bool glyph_indices = false;
};

// Lays each run out in a fixed pitch, 9 wide and 14 high per code, and joins the formatted records
// into one text. Nothing is added between records here.
Vec Records(const std::vector<Run>& runs) {
  std::string lines;
  for (const Run& r : runs) {
    std::vector<uint16_t> codes(r.text.begin(), r.text.end());
    std::vector<int32_t> boxes;
    // One box of x, y, width and height per code, so boxes has four numbers for each. In a run at
    // (110, 80) the third code gets 128, 80, 9, 14.
    for (size_t i = 0; i < codes.size(); ++i)
      boxes.insert(boxes.end(), {r.x + static_cast<int32_t>(i) * 9, r.y, 9, 14});
    spool::TextRun t;
    t.x1 = r.x;
    t.y1 = r.y;
    // The right edge is inclusive: nine codes from 110 end at 110 + 81 - 1 = 190.
    t.x2 = r.x + static_cast<int32_t>(codes.size()) * 9 - 1;
    t.y2 = r.y + 13;
    t.colour = r.colour;
    t.style = static_cast<int32_t>(r.style);
    // The code count and the glyph index flag share one word, so the flag must be set after
    // counting and must not overlap the count.
    t.count_word =
        static_cast<uint32_t>(codes.size()) | (r.glyph_indices ? spool::kGlyphIndexBit : 0);
    t.face = r.face;
    t.codes = codes;
    t.boxes = boxes;
    lines += spool::FormatTextOutRecord(t);
  }
  return Text(lines);
}

// Three faces: a plain run, one with style and colour, and one of Hangul code points beyond Latin.
const std::vector<Run> kSampleRuns = {
    {110, 80, u"Hello KVX", "Arial"},
    {110, 100, u"bold text", "Times New Roman", 0x2000, 0x0000C0},
    {110, 120, u"\uD55C\uAE00 \uBB38\uC11C", "Gulim"},
};

// The ownership grid: every cell of the record given (0 for none).
Vec Grid(uint16_t owner) {
  // Cells are two bytes each, which is why the loop steps by 2.
  Vec cells(spool::kGridBytes, 0);
  for (size_t i = 0; i < cells.size(); i += 2) platform::StoreU16(&cells[i], owner);
  Vec out;
  if (!spool::EncodeOwnershipGrid(cells, out)) out.clear();
  return out;
}

// The defaults form a complete, ordinary case, so a variation sets only what it is about.
struct SpoolCase {
  std::string name;
  kvxfuzz::SpoolOptions options;
  std::string job_name = "report.txt";
  Page page = SamplePage();
  std::vector<Run> runs = kSampleRuns;
  uint16_t grid_owner = 0;
  std::vector<Page> bands;
};

// AddSpoolCase chooses the targets from this extension, so it should agree with the destination
// names RunSpoolInput uses.
std::string SeedExtension(int32_t output_type) {
  if (output_type == 4) return ".htm";
  if (output_type == 2 || output_type == 3 || output_type == 5 || output_type == 6) return ".exe";
  return ".kvx";
}

// The spool seed and the document it gives; returns the kept document.
std::string AddSpoolCase(Seeds& seeds, const SpoolCase& c) {
  // The order must follow SpoolPart, since RunSpoolInput finds parts by index. The records appear
  // twice: once as the page's own text, once as the word processor text of the sibling folder.
  std::vector<Vec> parts = {c.options.Encode(), Text(c.job_name),   c.page.Gra(),
                            Records(c.runs),    Grid(c.grid_owner), Records(c.runs)};
  // Bands come last, from index 6. RunSpoolInput splits for at most four of them.
  for (const Page& b : c.bands) parts.push_back(b.Gra());
  const Vec input = kvxfuzz::JoinParts(parts);
  // Added before the conversion, so the input stays a seed even when it yields no document.
  seeds.Add({"spool"}, c.name, input);
  seeds.Add({"text_records"}, c.name + ".txt", parts[kvxfuzz::kSpoolTextRecords]);

  kvxfuzz::BeginInput();
  const kvxfuzz::RoadResult r = kvxfuzz::RunSpoolInput(input);
  if (r.written == 0) {
    seeds.Missing("document of spool case " + c.name);
    return {};
  }
  const std::string ext = SeedExtension(c.options.output_type);
  const int32_t t = c.options.output_type;
  // Type 8 is tested first because its extension is also .kvx and would otherwise send it to the
  // document targets.
  seeds.AddFile(t == 8          ? kDeviceTargets
                : ext == ".exe" ? kProgramTargets
                : ext == ".htm" ? kPageTargets
                                : kDocumentTargets,
                c.name + ext, r.destination);
  return Keep(r.destination, c.name + ext);
}

// ---- Pictures ----------------------------------------------------------------

Vec TiffFile(const std::vector<testsupport::TiffPageSpec>& pages) {
  // The writer only makes files, so the TIFF goes through the scratch folder. The name is reused
  // by each call, which is harmless because the bytes are read back at once.
  const std::string path = kvxfuzz::Path("made.tif");
  testsupport::WriteTiff(path, pages);
  return kvxfuzz::Get(path);
}

// A picture saved by the imaging library as a TIFF page (halved), as the
// converter saves large pictures.
Vec SavedTiff(const Vec& picture, int32_t bits) {
  const std::string in = kvxfuzz::Put("in.bmp", picture), out = kvxfuzz::Path("saved.tif");
  platform::ImgBitmap b{};
  // A failed load returns empty bytes, which Seeds::Add then reports.
  if (platform::ImgLoadPage(in.c_str(), &b, bits, platform::kImgOrderBgr, nullptr) < 1) return {};
  platform::ImgSaveOptions save{};
  platform::ImgDefaultSaveOptions(&save);
  // Each side is at least 1 after halving, so a one-pixel picture does not vanish. The 24 by 16
  // sample becomes 12 by 8.
  platform::ImgResize(&b, std::max(b.width / 2, 1), std::max(b.height / 2, 1), 0);
  const int saved =
      platform::ImgSavePage(out.c_str(), &b, platform::kImgFormatTiff, b.bits_per_pixel, 0, &save);
  // Freed before the result is looked at, so a failed save releases the bitmap too.
  platform::ImgFreeBitmap(&b);
  return saved >= 1 ? kvxfuzz::Get(out) : Vec();
}

Vec Jpeg(const testsupport::TestPicture& p, int quality) {
  Vec bgr;
  // The encoder is given blue, green, red, so each pixel is reversed. Rows are packed without
  // padding, matching the stride of three bytes per pixel.
  for (const testsupport::Rgb& c : p.pixels) bgr.insert(bgr.end(), {c[2], c[1], c[0]});
  Vec out;
  if (!kvx::EncodeJpegMemory(bgr.data(), p.width, p.height, size_t(p.width) * 3, quality, out))
    out.clear();
  return out;
}

void AddPictures(Seeds& seeds) {
  using testsupport::BmpLayout;
  using testsupport::TiffKind;
  const testsupport::TestPicture colour = testsupport::GradientPicture(24, 16);
  const testsupport::TestPicture pattern = testsupport::PatternPicture(40, 24);
  // The palette of the 1, 4 and 8 bit cases: index 0 is black and index 1 is white.
  const std::vector<testsupport::Rgb> bw = {{0, 0, 0}, {255, 255, 255}};

  struct BmpCase {
    const char* name;
    BmpLayout layout;
    const testsupport::TestPicture* picture;
  };
  // Layout values go by position, so the order of BmpLayout's fields matters here.
  const BmpCase bmps[] = {
      {"bmp24.bmp", {24}, &colour},
      {"bmp32.bmp", {32}, &colour},
      {"bmp16.bmp", {16}, &colour},
      {"bmp32-fields.bmp", {32, false, false, true}, &colour},
      {"bmp24-top-down.bmp", {24, true}, &colour},
      {"bmp1.bmp", {1, false, false, false, bw}, &pattern},
      {"bmp1-core.bmp", {1, false, true, false, bw}, &pattern},
      {"bmp4.bmp", {4, false, false, false, bw}, &pattern},
      {"bmp8.bmp", {8, false, false, false, bw}, &pattern},
  };
  Vec bmp24;
  for (const BmpCase& c : bmps) {
    const Vec bytes = testsupport::MakeBmp(*c.picture, c.layout);
    // Keeps the first non-empty picture, which is the 24 bit one as long as that case leads the
    // table. The saved TIFF seeds are made from it.
    if (bmp24.empty()) bmp24 = bytes;
    seeds.Add({"imaging"}, c.name, bytes);
  }

  const Vec jpeg_colour = Jpeg(colour, 80), jpeg_grey = testsupport::MakeJpeg(colour, true, 60);
  seeds.Add({"imaging", "jpeg"}, "colour.jpg", jpeg_colour);
  seeds.Add({"imaging", "jpeg"}, "grey.jpg", jpeg_grey);
  seeds.Add({"jpeg"}, "pattern.jpg", Jpeg(pattern, 30));

  const Vec bilevel = TiffFile({{pattern, TiffKind::kBilevel}});
  const Vec grey = TiffFile({{colour, TiffKind::kGrey}});
  const Vec pages = TiffFile({{pattern, TiffKind::kBilevel}, {colour, TiffKind::kGrey}});
  const Vec mixed = TiffFile(
      {{pattern, TiffKind::kBilevel}, {colour, TiffKind::kGrey}, {colour, TiffKind::kColour}});
  seeds.Add({"imaging", "tiff"}, "bilevel.tif", bilevel);
  seeds.Add({"imaging", "tiff"}, "grey.tif", grey);
  seeds.Add({"imaging", "tiff"}, "two-pages.tif", pages);
  seeds.Add({"imaging", "tiff"}, "three-kinds.tif", mixed);
  seeds.Add({"imaging", "tiff"}, "saved-colour.tif", SavedTiff(bmp24, 24));
  // The same bitmap again, but loaded with kImgOwnDepth instead of a requested 24 bits.
  seeds.Add({"imaging", "tiff"}, "saved-grey.tif", SavedTiff(bmp24, platform::kImgOwnDepth));

  // The picture road: the picture with hidden text and a table of contents.
  const Vec hidden = Text("H 10,10,19,24;e 20,10,29,24;\r\n\xC7\xD1 30,10,45,24;");
  const Vec toc = Text(
      "<SEC1><TI>Chapter one</TI> IMGSTART=1</SEC1><SEC2><TI>Part</TI>"
      " IMGSTART=12</SEC2>          ");
  seeds.Add({"text_records"}, "hidden.txt", hidden);
  seeds.Add({"text_records"}, "toc.xml", toc);
  struct PictureCase {
    const char* name;
    kvxfuzz::PictureOptions options;
    const Vec* picture;
  };
  // Options are spool folder, first form, pages and DPI choice, so the first case runs at 300 dpi
  // and the second at 150. The first form takes no DPI, and the folder case takes its page count
  // from the TIFF rather than from the options.
  const PictureCase cases[] = {
      {"jpeg-hidden", {false, false, 1, 3}, &jpeg_colour},
      {"jpeg-two-pages", {false, false, 2, 1}, &jpeg_colour},
      {"jpeg-first-form", {false, true, 1, 0}, &jpeg_colour},
      {"tiff-hidden", {false, false, 1, 2}, &bilevel},
      {"tiff-folder", {true, false, 1, 0}, &pages},
  };
  // As with spool cases, the input is stored first and then run for its document. These documents
  // are not kept for the later editing steps.
  for (const PictureCase& c : cases) {
    const Vec input = kvxfuzz::JoinParts({c.options.Encode(), *c.picture, hidden, toc});
    seeds.Add({"picture"}, c.name, input);
    kvxfuzz::BeginInput();
    const kvxfuzz::RoadResult r = kvxfuzz::RunPictureInput(input);
    if (r.written == 0)
      seeds.Missing(std::string("document of picture case ") + c.name);
    else
      seeds.AddFile(kDocumentTargets, std::string(c.name) + ".kvx", r.destination);
  }
}

void AddJbig(Seeds& seeds) {
  struct Size {
    uint32_t width, height;
  };
  // The last size has a width that is not a multiple of 8, so its rows end inside a byte.
  for (const Size s : {Size{16, 16}, Size{2000, 24}, Size{77, 51}}) {
    Vec packed(kvx::PackedImageSize(s.width, s.height), 0);
    // A repeatable pattern that needs no picture: the bytes run 0, 9, 18, 27 and wrap at 256.
    for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<uint8_t>((i * 37) >> 2);
    Vec coded;
    if (!kvx::Jbig_Encode_To_Memory(packed.data(), s.width, s.height, coded)) coded.clear();
    // The sheet form for sheets 2000 wide, the object form for the others.
    Vec seed(5, 0);
    // Five bytes go before the coded data. For 2000 by 24 they hold 1, then the height, with the
    // last two zero; for 77 by 51 they hold 0, then width 77 at offset 1 and height 51 at offset
    // 3.
    seed[0] = s.width == 2000 ? 1 : 0;
    if (seed[0]) {
      platform::StoreU16(seed.data() + 1, static_cast<uint16_t>(s.height));
    } else {
      platform::StoreU16(seed.data() + 1, static_cast<uint16_t>(s.width));
      platform::StoreU16(seed.data() + 3, static_cast<uint16_t>(s.height));
    }
    seed.insert(seed.end(), coded.begin(), coded.end());
    seeds.Add({"jbig"}, "jbig-" + std::to_string(s.width) + "x" + std::to_string(s.height), seed);
  }
}

// ---- Documents -------------------------------------------------------------

// Every feature of the linked document on a copy of the document.
void AddLinkedFeatures(Seeds& seeds, const std::string& document) {
  kvxfuzz::BeginInput();
  // Works on a copy, as AddEdited and AddWrapped need the kept document unchanged.
  const std::string copy = kvxfuzz::Put("copy.kvx", kvxfuzz::Get(document));
  const std::string bookmarks = kvxfuzz::Put("bookmarks.txt", Text("1|Start|1\r\n2|Next|1\r\n"));
  if (Open_KVX_Link(copy.c_str()) <= 0) return seeds.Missing("linked document");
  // These calls take no handle: they act on the document opened by Open_KVX_Link, so they must
  // stand between the open and Save_KVX.
  ADD_HyperText(0, 0, 10, 10, 90, 30, 0, "link text");
  Put_BookMark(bookmarks.c_str());
  Add_File(7, bookmarks.c_str());
  Set_Range_BlackMarking(0, 20, 20, 60, 40);
  Q4MKVXEdit_SetWaterMark(1, "watermark", 0x00C08080);
  Range_BlackMarking_Set_Password(0x1234);
  Q4MKVXEdit_SetPermissionCopyPaste(2);
  Q4MKVXEdit_SetPermissionHTM(0);
  Q4MKVXEdit_SetAdminPassword("admin");
  const std::string linked = kvxfuzz::Path("linked.kvx");
  Save_KVX(linked.c_str());
  seeds.AddFile(kDocumentTargets, "linked-features.kvx", linked);
  // Reopens the file just saved, so the passwords are added on top of the earlier features and the
  // two seeds differ only by this second round.
  if (Open_KVX_Link(linked.c_str()) <= 0) return seeds.Missing("linked document saved");
  Q4MKVXEdit_SetOpenPassword("open");
  Q4MKVXEdit_SetPermissionEdit(1);
  const std::string locked = kvxfuzz::Path("locked.kvx");
  Save_KVX(locked.c_str());
  Free_KVX_Link();
  seeds.AddFile(kDocumentTargets, "linked-passwords.kvx", locked);

  // The one-call rewrites.
  const std::string marked = kvxfuzz::Put("marked.kvx", kvxfuzz::Get(document));
  // The three calls take a path rather than an open link and work on the same file in turn, so one
  // seed gathers their marks.
  Add_WaterMark(marked.c_str(), "one call", 2, 0x00808080);
  const char page_bytes[2] = {1, 0};
  Add_Page_BlackMarking(marked.c_str(), 1, page_bytes);
  const std::string barcode = kvxfuzz::Put(
      "barcode.tif",
      TiffFile({{testsupport::PatternPicture(32, 8), testsupport::TiffKind::kBilevel}}));
  Set_Printing_Barcode(marked.c_str(), barcode.c_str(), 3);
  seeds.AddFile(kDocumentTargets, "one-call-marks.kvx", marked);
}

// Metadata and question records through the editing exports (saved as 3.0),
// the device format, and the document under every version line the savers
// know.
void AddEdited(Seeds& seeds, const std::string& document, const std::string& tag) {
  kvxfuzz::BeginInput();
  EditHandle* h = Load_KVX4Edit(document.c_str());
  if (!h) return seeds.Missing("edit handle of " + tag);
  // Runs before any metadata is added to the handle, so the version seeds carry only what the
  // document held.
  for (int version : {12, 13, 14, 20, 21, 22, 23, 24, 25, 26, 27}) {
    // A new plan for each version, so nothing set for one carries over to the next. The resolution
    // is derived from the version and must be set with it.
    kvx::EditSavePlan plan = kvx::PlanEditSave(h->doc);
    plan.version = version;
    plan.dpi = static_cast<uint32_t>(kvx::ResolutionForVersion(version));
    Vec bytes;
    if (!kvx::BuildEditDocument(*h, plan, bytes)) {
      seeds.Missing("version " + std::to_string(version) + " of " + tag);
      continue;
    }
    seeds.Add(kDocumentTargets, tag + "-v" + std::to_string(version) + ".kvx", bytes);
  }

  const std::string device = kvxfuzz::Path("device.kvx");
  if (Save_KVX4WIPI(h, device.c_str(), 1) == 1) {
    Vec bytes = kvxfuzz::Get(device);
    seeds.Add(kDeviceTargets, tag + "-device.kvx", bytes);
    // The engine also reads 3.2 and 3.3, which no writer makes: the same
    // document under those lines.
    const uint32_t n = platform::LoadU32(bytes.data());
    // The version line's offset comes from the first word of the file: with n = 3 it is 4 * 3 + 8
    // = 20. The 64 bit factor keeps a large n from wrapping, and the check below keeps the patched
    // bytes inside the buffer.
    const size_t line = 4ull * n + 8;
    if (bytes.size() > line + 12 && bytes.size() >= 8) {
      for (const char* v : {"3.2", "3.3"}) {
        // Only the two digits are replaced; the byte between them stays. Each pass overwrites
        // both, so the second version does not depend on the first.
        bytes[line + 5] = static_cast<uint8_t>(v[0]);
        bytes[line + 7] = static_cast<uint8_t>(v[2]);
        const size_t trailer = bytes.size() - kvx::kTrailerSize;
        // The sum covers everything before the trailer, so it has to be computed after the digits
        // change, or the stored value would not match.
        platform::StoreU32(bytes.data() + trailer, kvx::WeightedByteSum({bytes.data(), trailer}));
        seeds.Add(kDeviceTargets, tag + "-device-v" + std::string(1, v[0]) + v[2] + ".kvx", bytes);
      }
    }
  } else {
    seeds.Missing("device document of " + tag);
  }

  // The last argument is the byte length of the value: 10 for "A document", 2 for the two-byte
  // author.
  AddMetaData_KVX4Edit(h, "Title", "A document", 10);
  AddMetaData_KVX4Edit(h, "Author", "\xB1\xE8", 2);
  const QtiRect rect{10, 10, 50, 30};
  // The entries point at rect and the record set points at the entries, so these locals must live
  // until AddQti_KVX4Edit returns.
  const QtiFirstEntry first{1, 5, rect, 1, &rect, {}};
  const QtiSecondEntry second{2, 9, rect, {}};
  const QtiRecordSet records{1, &first, &second};
  AddQti_KVX4Edit(h, &records);
  const std::string saved = kvxfuzz::Path("edited.kvx");
  if (Save_KVX4Edit(h, saved.c_str()) == 1)
    seeds.AddFile(kDocumentTargets, tag + "-meta-qti.kvx", saved);
  else
    seeds.Missing("edited document of " + tag);
  // Reached after failed saves too, as those are only recorded. The one early return is the one
  // without a handle.
  Free_KVX4Edit(h);
}

void AddWrapped(Seeds& seeds, const std::string& document) {
  kvxfuzz::BeginInput();
  using Wrap = int (*)(const char*, const char*);
  // The four exports share one signature, so a table and one loop cover them. The name gives both
  // the scratch file and the seed.
  const std::pair<const char*, Wrap> wraps[] = {{"ppc", ADD_Exe_Code_PPC},
                                                {"ce", ADD_Exe_Code_CE},
                                                {"zeb", ADD_Exe_Code_ZEB},
                                                {"ebook", ADD_Exe_Code_EBOOK}};
  for (const auto& [name, wrap] : wraps) {
    const std::string out = kvxfuzz::Path(std::string(name) + ".exe");
    // Only a result of exactly 1 counts as success.
    if (wrap(document.c_str(), out.c_str()) == 1)
      seeds.AddFile(kProgramTargets, std::string("viewer-") + name + ".exe", out);
    else
      seeds.Missing(std::string("viewer program ") + name);
  }
  const std::string page = kvxfuzz::Path("page.htm");
  if (KVX_To_HTM(0, document.c_str(), page.c_str(), "<OBJECT id=viewer></OBJECT>") == 1)
    seeds.AddFile(kPageTargets, "wrapped.htm", page);
  else
    seeds.Missing("HTML page");
}

// Builds the whole list of cases, then runs it. The two strings receive the kept documents for
// later steps and stay empty when their case gives none.
void AddSpoolDocuments(Seeds& seeds, std::string& rich, std::string& plain300) {
  using kvxfuzz::SpoolOptions;
  std::vector<SpoolCase> cases;
  // Starts from the default case and lets the caller change it, so each entry below shows just its
  // difference from "plain".
  auto add = [&](const std::string& name, auto&& edit) {
    SpoolCase c;
    c.name = name;
    edit(c);
    cases.push_back(std::move(c));
  };
  add("plain", [](SpoolCase&) {});
  add("two-pages-features", [](SpoolCase& c) {
    SpoolOptions& o = c.options;
    o.quality = 1;
    o.second_page = o.watermark = o.owner = o.attached = true;
    // The highest kind that survives the remainder by 7 in RunSpoolInput.
    o.watermark_kind = 6;
  });
  add("admin-banner-no-editing", [](SpoolCase& c) {
    c.options.write_settings = true;
    c.options.watermark = true;
    c.options.watermark_kind = 1;
  });
  add("dpi300", [](SpoolCase& c) {
    c.options.quality = 2;
    c.page = SamplePage(2480, 60);
  });
  add("vertical-device-quality", [](SpoolCase& c) {
    c.options.quality = 3;
    c.options.vertical = true;
  });
  // Only the job name differs here, so the seed varies the name part of the input alone.
  add("spreadsheet", [](SpoolCase& c) { c.job_name = "book.xls"; });
  add("presentation", [](SpoolCase& c) {
    c.job_name = "Microsoft PowerPoint - talk.ppt";
    c.grid_owner = 1;
  });
  add("word-processor", [](SpoolCase& c) { c.job_name = "\xB9\xAE\xBC\xAD.hwp"; });
  // Two bands of different shapes, one as wide as the page and one narrow and tall. They become
  // parts 6 and 7 and so bands 1 and 2.
  add("bands", [](SpoolCase& c) {
    c.page = SamplePage(320, 120);
    c.bands = {SamplePage(320, 60), SamplePage(40, 300)};
  });
  // The flag marks the codes as glyph indices instead of characters.
  add("glyph-indices", [](SpoolCase& c) {
    c.runs = {{110, 80, u"\x0024\x0048\x004F", "Arial", 0, 0, true}};
  });
  add("open-password", [](SpoolCase& c) {
    c.options.open_password = true;
    c.options.copy_paste = 0;
    c.options.html_permission = 0;
  });
  add("pictures-whole", [](SpoolCase& c) { c.options.quality = 5; });
  add("pictures-preset", [](SpoolCase& c) { c.options.quality = 7; });
  // Type 1 is left out because it is the default that the other cases use.
  for (int32_t type : {2, 3, 4, 5, 6, 7, 8, 9})
    add("type" + std::to_string(type), [type](SpoolCase& c) { c.options.output_type = type; });
  add("type8-dpi300", [](SpoolCase& c) {
    c.options.output_type = 8;
    c.page = SamplePage(2480, 60);
  });

  for (const SpoolCase& c : cases) {
    const std::string kept = AddSpoolCase(seeds, c);
    // Matched by name: renaming either case without changing this would leave its string empty,
    // and main would skip the seeds built on it.
    if (c.name == "two-pages-features") rich = kept;
    if (c.name == "dpi300") plain300 = kept;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <folder>\n");
    return 2;
  }
  // Comes before the steps below, which work in the scratch folder.
  kvxfuzz::Init("seeds");
  Seeds seeds(argv[1]);

  std::string rich, plain300;
  // Must run first, as it supplies the documents that the linked, edited and wrapped seeds start
  // from.
  AddSpoolDocuments(seeds, rich, plain300);
  AddPictures(seeds);
  AddJbig(seeds);
  // Without the rich document these three steps are skipped, while the picture and JBIG seeds are
  // still made.
  if (!rich.empty()) {
    AddLinkedFeatures(seeds, rich);
    AddEdited(seeds, rich, "rich");
    AddWrapped(seeds, rich);
  }
  if (!plain300.empty()) AddEdited(seeds, plain300, "dpi300");

  std::printf("make_seeds: %d seeds in %s\n", seeds.count(), argv[1]);
  // Exit code 1 means at least one seed failed, even though the others were written; 2 is kept for
  // wrong usage.
  return seeds.failed() ? 1 : 0;
}
