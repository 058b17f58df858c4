// Converted pages against their sources: documents of every printing
// program go the main road (Dexmo through the headless driver, the
// programs printing on the virtual printer, the writer), every page is
// rendered with Save_File at the printer's own resolution and compared with
// a picture drawn without the road: the page as the printing program draws
// it into a plain bitmap, or poppler's rendering of a PDF. The pairs are
// written side by side (ours above) into the test's build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dexmo/dexmo_dlg.h"
#include "kvx.h"
#include "outside/printing/text_print.h"
#include "outside/user/dexmo_session.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/resources.h"
#include "tests/fidelity/page_pictures.h"
#include "tests/support/cairo_pdf.h"
#include "tests/support/printing_setup.h"
#include "tests/support/scratch.h"

using namespace platform;
using namespace testsupport;
using namespace fidelity;
using printapp::PageSetup;

namespace {

// Zoom 250 renders a page of 180 dots per inch at the printer's pixels.
constexpr int32_t kZoom = 250;
constexpr double kPrintedPageFloor = 0.90;
constexpr double kPdfMedianFloor = 0.80;

std::string OutFolder() {
  const std::string folder = FIDELITY_OUT_DIR;
  std::filesystem::create_directories(folder);
  return folder;
}

// The page of the virtual printer.
PageSetup PrinterPage() {
  PageSetup page;
  Hdc dc = CreatePrinterDC(kVirtualPrinter);
  if (!dc) return page;
  page.dpi = GetDeviceCaps(dc, kLogPixelsY);
  page.width = GetDeviceCaps(dc, kHorzRes);
  page.rows = GetDeviceCaps(dc, kVertRes);
  DeleteDC(dc);
  return page;
}

// The pages as a printing program draws them into a plain bitmap.
std::vector<Picture> DrawnTextPages(const printapp::TextJob& job) {
  const PageSetup page = PrinterPage();
  std::vector<Picture> out;
  uint8_t* rows = nullptr;
  size_t stride = 0;
  HBitmap bitmap = NewRgbBitmap(page.width, page.rows, rows, stride);
  Hdc dc = CreateCompatibleDC(nullptr);
  if (!bitmap || !dc) return out;
  HGdiObj old = SelectObject(dc, bitmap);
  printapp::DrawTextPages(
      dc, job, page,
      [&] {
        std::fill(rows, rows + stride * page.rows, uint8_t{0xFF});
        return true;
      },
      [&] {
        Picture p;
        p.width = page.width;
        p.height = page.rows;
        p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
        for (int32_t y = 0; y < p.height; ++y)
          for (int32_t x = 0; x < p.width; ++x) {
            const uint8_t* c = rows + stride * y + 3 * static_cast<size_t>(x);
            uint8_t* to = p.rgb.data() + (static_cast<size_t>(y) * p.width + x) * 3;
            to[0] = c[2];
            to[1] = c[1];
            to[2] = c[0];
          }
        out.push_back(std::move(p));
        return true;
      });
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return out;
}

// A converted document, its pages rendered and its pages' text.
struct Converted {
  std::vector<Picture> pages;
  std::vector<std::string> texts;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

printapp::TextJob JobOf(const std::string& source, const std::string& face) {
  printapp::TextJob job;
  EXPECT_TRUE(printapp::ReadDocumentText(source, job.text));
  job.face = face;
  return job;
}

// Lines joined by a separator.
std::string Lines(const std::vector<std::string>& lines, const char* between = "\r\n") {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? between : "") + lines[i];
  return out;
}

class Fidelity : public testing::Test {
 protected:
  void SetUp() override {
    InstallPrinters();
    AssociatePrograms();
    ASSERT_TRUE(machine::SetInstallPath(machine::ProgramsFolder()));
    // Dexmo finds Sheetrun beside itself.
    std::filesystem::create_symlink(ProgramPath("Sheetrun.exe"), programs_.file("Sheetrun.exe"));
  }
  void TearDown() override {
    ui::ClearResources();
    unsetenv("KVX_CODEPAGE");
    EndStrayViewers();
  }

  // The source through Dexmo's dialog into a document, every page rendered
  // at the printer's resolution.
  void Convert(const std::string& source, Converted& out) {
    std::string ansi;
    {
      dexmouser::DexmoSession s(ToWide(programs_.path()));
      ASSERT_TRUE(s.Start());
      ASSERT_TRUE(s.ChooseSource(ToWide(source)));
      ASSERT_TRUE(s.ChooseSaveFolder(ToWide(docs_.path())));
      ASSERT_TRUE(s.Convert());
      ASSERT_TRUE(s.WaitForEnd(120000));
      ASSERT_EQ(s.OpenMessage(), nullptr) << s.LastMessage();
      ASSERT_TRUE(Utf8ToAnsi(WidePathToOs(s.dialog()->output_path()), ansi));
      EXPECT_TRUE(s.Exit());
    }
    const int pages = Open_KVX(0, ansi.c_str(), 0);
    ASSERT_GT(pages, 0);
    const std::string jpeg = docs_.file("page.jpg");
    for (int i = 0; i < pages; ++i) {
      ASSERT_EQ(Save_File(0, jpeg.c_str(), i, kZoom, 0, 0), 1u);
      out.pages.push_back(ReadJpeg(jpeg));
      ASSERT_GT(out.pages.back().width, 0);
      std::string text(5000, '\0');
      EXPECT_EQ(Get_Range_Text(0, i, 0, 0, 30000, 30000, text.data()), 1);
      out.texts.push_back(text.c_str());
    }
    Close_KVX(0);
    // Docfeeder puts the default printer back once the viewer has ended.
    for (int i = 0; i < 400 && DefaultPrinterName() != kOfficePrinter; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }

  // Scores every page against its reference, writes the pairs and prints
  // the scores; the scores in page order.
  std::vector<double> Score(const std::string& name, const std::vector<Picture>& ours,
                            const std::vector<Picture>& reference, const char* against) {
    std::vector<double> scores;
    EXPECT_EQ(ours.size(), reference.size()) << name;
    for (size_t i = 0; i < std::min(ours.size(), reference.size()); ++i) {
      const double f = InkFScore(ours[i], reference[i]);
      scores.push_back(f);
      char file[128];
      std::snprintf(file, sizeof file, "%s-%02zu.png", name.c_str(), i + 1);
      EXPECT_TRUE(SaveSideBySide(ours[i], reference[i], OutFolder() + "/" + file));
      std::printf("fidelity: %s page %zu: ink F %.4f against %s\n", name.c_str(), i + 1, f,
                  against);
    }
    return scores;
  }

  void ExpectPrintedPages(const std::string& name, const Converted& doc,
                          const printapp::TextJob& job) {
    for (double f : Score(name, doc.pages, DrawnTextPages(job), "the printed page"))
      EXPECT_GE(f, kPrintedPageFloor) << name;
  }

  // Writes a text document, converts it, scores its pages against the
  // printing program's drawing in the face and reads its text against the
  // lines (system code page).
  Converted ConvertText(const std::string& name, const std::string& file, const std::string& text,
                        const std::vector<std::string>& lines, const std::string& face) {
    Converted doc;
    const std::string source = docs_.file(file);
    WriteText(source, text);
    Convert(source, doc);
    if (HasFatalFailure()) return doc;
    ExpectPrintedPages(name, doc, JobOf(source, face));
    std::string ansi;
    EXPECT_TRUE(Utf8ToAnsi(Lines(lines), ansi));
    EXPECT_EQ(Lines(doc.texts), ansi) << name;
    return doc;
  }

  ScratchDir programs_{"fidelity-programs"};
  ScratchDir docs_{"fidelity-docs"};
};

TEST_F(Fidelity, TextOfficeAndHangulDocumentsLookAsPrinted) {
  // The main job's sample text, printed by the shell's print handler.
  std::vector<std::string> sample = {"Dexmo sample document"};
  for (int i = 1; i <= 90; ++i)
    sample.push_back("Line " + std::to_string(i) +
                     ": a converted page keeps its text as an invisible layer under the "
                     "picture.");
  const Converted text =
      ConvertText("sample", "sample.txt", dexmouser::SampleText(), sample, "Arial");
  EXPECT_EQ(text.pages.size(), 2u);

  // An office document, printed by Sheetrun.
  const std::vector<std::string> office_lines = {
      "Quarterly report (draft): figures for the third quarter.",
      "Revenue grew by 4.5% to $1,234,567; costs fell by 2%.",
      "The \"status\" field reads ASN1_SUCCESS when the check passed.",
      "Items: pens, paper, ink - and the printer's toner [model 7].",
      "Don't forget: meetings are on Monday, Wednesday & Friday at 9:30.",
      "Questions? Write to office@example.com or call +1 (555) 010-2030.",
  };
  std::vector<std::string> office;
  for (int k = 0; k < 12; ++k)
    office.insert(office.end(), office_lines.begin(), office_lines.end());
  ConvertText("office", "report.doc", Lines(office, "\n"), office, "Arial");

  // A Hangul word-processor document, on a Korean system.
  setenv("KVX_CODEPAGE", "949", 1);
  const std::vector<std::string> memo = {
      "\xED\x95\x9C\xEA\xB8\x80 \xEB\xAC\xB8\xEC\x84\x9C\xEC\x9E\x85\xEB\x8B\x88\xEB\x8B\xA4. "
      "Hangul memo, line one.",
      "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94 KVX 2.4, "
      "\xEB\x91\x90 \xEB\xB2\x88\xEC\xA7\xB8 \xEC\xA4\x84.",
      "Plain words at the end: report, memo and letter.",
      "Don't use \"ASN1_SUCCESS\" (or g_y) here.",
  };
  ConvertText("hwp", "memo.hwp", Lines(memo, "\n"), memo, "NanumGothic");
}

PdfFace Face(const char* family, double size, bool bold = false, bool italic = false) {
  return PdfFace{family, bold, italic, size};
}

// A paper typeset as TeX sets it, in Latin Modern, its faces named as TeX
// names Computer Modern.
std::vector<PdfSheet> TexPaper() {
  const PdfFace roman = Face("LM Roman 10", 10), italic = Face("LM Roman 10", 10, false, true),
                mono = Face("LM Mono 10", 10), section = Face("LM Roman 12", 14.4, true),
                title = Face("LM Roman 17", 17.28), author = Face("LM Roman 12", 12);
  const char* prose[] = {
      "The library returns a status for every call. A call that works gives the",
      "value that the table names, and the caller checks it before it goes on with",
      "the next step; a call that fails leaves the state as it was, so that a retry",
      "starts from a known place. Each status has a name and a number of its own.",
      "Names are short, numbers are small, and both are stable between releases.",
  };
  std::vector<PdfSheet> sheets(2);
  for (int s = 0; s < 2; ++s) {
    PdfSheet& sheet = sheets[s];
    double y = 110;
    if (s == 0) {
      sheet.lines.push_back({170, y, {{title, "A Short Manual of Status Codes"}}});
      sheet.lines.push_back({250, y += 30, {{author, "The Library Team"}}});
      y += 30;
    }
    for (int part = 0; part < 3; ++part) {
      const std::string number = std::to_string(s * 3 + part + 1);
      sheet.lines.push_back({100, y += 30, {{section, number + " Status codes"}}});
      sheet.rules.push_back({100, y + 6, 395, 0.6});
      y += 8;
      for (const char* line : prose) sheet.lines.push_back({100, y += 12, {{roman, line}}});
      sheet.lines.push_back({100,
                             y += 12,
                             {{roman, "A good call returns "},
                              {mono, "ASN1_SUCCESS"},
                              {roman, ", and the "},
                              {italic, "caller must check"},
                              {roman, " it every time."}}});
      for (const char* line : prose) sheet.lines.push_back({100, y += 12, {{roman, line}}});
    }
  }
  return sheets;
}

// A letter as an office suite exports it, in the Windows faces, named as
// such a suite names them.
std::vector<PdfSheet> OfficeLetter() {
  const PdfFace sans = Face("Arial", 11), bold = Face("Arial", 16, true),
                serif = Face("Times New Roman", 12),
                serif_italic = Face("Times New Roman", 12, false, true);
  const char* body[] = {
      "Thank you for your order of 12 March. The goods left our store today",
      "and should reach you within three working days. Please check them on",
      "arrival and tell us at once if anything is missing or damaged.",
  };
  std::vector<PdfSheet> sheets(1);
  PdfSheet& sheet = sheets[0];
  double y = 90;
  sheet.lines.push_back({72, y, {{bold, "Order confirmation"}}});
  for (int k = 0; k < 4; ++k) {
    y += 16;
    for (const char* line : body) sheet.lines.push_back({72, y += 16, {{sans, line}}});
    y += 8;
    sheet.lines.push_back(
        {72, y += 18, {{serif, "Yours sincerely, "}, {serif_italic, "the shop"}}});
  }
  return sheets;
}

TEST_F(Fidelity, PdfPagesLookAsTheirSource) {
  struct Case {
    std::string name;
    std::vector<PdfSheet> sheets;
    std::map<std::string, std::string> names;
  };
  const Case cases[] = {
      {"tex",
       TexPaper(),
       {{"LMRoman10-Regular", "CMR10"},
        {"LMRoman10-Italic", "CMTI10"},
        {"LMMono10-Regular", "CMTT10"},
        {"LMRoman12-Bold", "CMBX12"},
        {"LMRoman12-Regular", "CMR12"},
        {"LMRoman17-Regular", "CMR17"}}},
      {"office",
       OfficeLetter(),
       {{"LiberationSans", "ArialMT"},
        {"LiberationSans-Bold", "Arial-BoldMT"},
        {"LiberationSerif", "TimesNewRomanPSMT"},
        {"LiberationSerif-Italic", "TimesNewRomanPS-ItalicMT"}}},
  };
  const PageSetup printer = PrinterPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = docs_.file(c.name + ".pdf");
    const std::vector<uint8_t> bytes = RenamePdfFaces(MakeCairoPdf(c.sheets), c.names);
    ASSERT_FALSE(bytes.empty());
    WriteFile(pdf, bytes);
    Converted doc;
    ASSERT_NO_FATAL_FAILURE(Convert(pdf, doc));
    std::vector<Picture> reference;
    for (size_t i = 0; i < c.sheets.size(); ++i) {
      const PdfSheet& s = c.sheets[i];
      const double scale = std::min(printer.width / s.width, printer.rows / s.height);
      reference.push_back(RenderPdfPage(pdf, static_cast<int>(i), scale * 72));
    }
    const std::vector<double> scores = Score("pdf-" + c.name, doc.pages, reference, "the PDF");
    std::printf("fidelity: pdf-%s median ink F %.4f against the PDF\n", c.name.c_str(),
                Median(scores));
    EXPECT_GE(Median(scores), kPdfMedianFloor);
    ASSERT_EQ(doc.texts.size(), c.sheets.size());
    for (size_t i = 0; i < c.sheets.size(); ++i)
      EXPECT_EQ(doc.texts[i], SheetText(c.sheets[i])) << "page " << i + 1;
  }
}

}  // namespace
