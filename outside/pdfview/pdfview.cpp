// Stand-in of the PDF viewer associated with .pdf files. It opens a
// top-level window of class "AdobeAcrobat" (shown as the starter asked) and,
// with "/p" or "/t", prints the document: "/p <document>" on the default
// printer, "/t <document> [<printer>]" on the named printer or the default
// one. Each page is fitted to the printer's page; its pictures and shapes
// go as a raster (the text's place in it filled with the colour around it)
// and its text as runs of text in the document's faces. The viewer stays
// open until its window is closed. Exit code 0, or 1 for a wrong command
// line, 2 when the document cannot be opened.
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "outside/pdfview/pdf_faces.h"
#include "platform/base/diag.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/shell.h"
#include "platform/spooler/spooler.h"
#include "platform/ui/ui.h"

namespace ui = platform::ui;

namespace {

constexpr char16_t kWindowClass[] = u"AdobeAcrobat";
constexpr uint32_t kPrintMessage = ui::kWmApp + 1;
// Share of a text box above its baseline (the box runs from the face's
// ascent to its descent).
constexpr double kAscentShare = 0.78;

struct Request {
  std::string document;  // ANSI
  std::string printer;   // empty: the default printer
  bool print = false;
};

Request g_request;

// A page's picture: rows of blue, green, red pixels `stride` bytes apart.
struct Picture {
  uint8_t* bits = nullptr;
  size_t stride = 0;
  int w = 0, h = 0;

  uint8_t* at(int x, int y) const {
    return bits + stride * static_cast<size_t>(y) + 3 * static_cast<size_t>(x);
  }
};

// The middle value of a channel's samples (the lower one of an even count).
uint8_t Middle(std::vector<uint8_t>& v) {
  std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Fills the box (picture pixels) with the middle colour of the pixels
// around it.
void EraseBox(const Picture& p, int x0, int y0, int x1, int y1) {
  x0 = std::clamp(x0, 0, p.w);
  x1 = std::clamp(x1, 0, p.w);
  y0 = std::clamp(y0, 0, p.h);
  y1 = std::clamp(y1, 0, p.h);
  if (x0 >= x1 || y0 >= y1) return;
  // The ring of pixels around the box, as far as it lies in the picture.
  auto around = [&](auto&& take) {
    for (int x = x0 - 1; x <= x1; ++x) {
      take(x, y0 - 1);
      take(x, y1);
    }
    for (int y = y0; y < y1; ++y) {
      take(x0 - 1, y);
      take(x1, y);
    }
  };
  auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < p.w && y < p.h; };
  // Mostly the ring has one colour, the page's.
  const uint8_t* first = nullptr;
  bool same = true;
  around([&](int x, int y) {
    if (!inside(x, y)) return;
    const uint8_t* c = p.at(x, y);
    if (!first)
      first = c;
    else if (same && std::memcmp(c, first, 3) != 0)
      same = false;
  });
  uint8_t fill[3] = {0xFF, 0xFF, 0xFF};
  if (first && same) {
    std::memcpy(fill, first, 3);
  } else if (first) {
    static std::vector<uint8_t> ring[3];
    for (auto& r : ring) r.clear();
    around([&](int x, int y) {
      if (!inside(x, y)) return;
      const uint8_t* c = p.at(x, y);
      for (int k = 0; k < 3; ++k) ring[k].push_back(c[k]);
    });
    for (int k = 0; k < 3; ++k) fill[k] = Middle(ring[k]);
  }
  const bool white = fill[0] == 0xFF && fill[1] == 0xFF && fill[2] == 0xFF;
  for (int y = y0; y < y1; ++y) {
    uint8_t* to = p.at(x0, y);
    if (white) {
      std::memset(to, 0xFF, 3 * static_cast<size_t>(x1 - x0));
      continue;
    }
    for (int x = x0; x < x1; ++x, to += 3) std::memcpy(to, fill, 3);
  }
}

// The fonts of a document's text, made once for each face, size and style.
class Fonts {
 public:
  ~Fonts() {
    for (auto& [key, font] : fonts_) platform::DeleteObject(font);
  }
  platform::HFont Get(const pdfview::FaceRequest& face, int32_t height) {
    const auto key = std::make_tuple(face.family, height, face.bold, face.italic);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    platform::LogFont lf;
    lf.height = height;
    lf.weight = face.bold ? platform::kFwBold : platform::kFwNormal;
    lf.italic = face.italic ? 1 : 0;
    std::memcpy(lf.face_name, face.family.data(),
                std::min(face.family.size(), sizeof lf.face_name - 1));
    platform::HFont font = platform::CreateFontIndirect(lf);
    if (font) fonts_.emplace(key, font);
    return font;
  }

 private:
  std::map<std::tuple<std::string, int32_t, bool, bool>, platform::HFont> fonts_;
};

// Draws one text box as a run: the document's face at its size, each
// character at its own place.
void DrawTextBox(platform::Hdc dc, Fonts& fonts, const poppler::text_box& box, double scale) {
  poppler::ustring text = box.text();
  if (text.empty()) return;
  const pdfview::FaceRequest face = pdfview::FaceOfPdfName(box.get_font_name());
  double size = box.get_font_size() > 0 ? box.get_font_size() : box.bbox().height();
  platform::HFont font = fonts.Get(face, -std::max(1, static_cast<int>(std::lround(size * scale))));
  if (!font) return;
  platform::HGdiObj old = platform::SelectObject(dc, font);
  platform::TextMetric tm;
  platform::GetTextMetrics(dc, &tm);
  std::u16string codes(text.begin(), text.end());
  std::vector<int32_t> dx(codes.size());
  std::vector<int32_t> at(codes.size() + 1);
  for (size_t i = 0; i < codes.size(); ++i)
    at[i] = static_cast<int32_t>(std::lround(box.char_bbox(i).x() * scale));
  const poppler::rectf last = box.char_bbox(codes.size() - 1);
  at[codes.size()] = static_cast<int32_t>(std::lround((last.x() + last.width()) * scale));
  for (size_t i = 0; i < codes.size(); ++i) dx[i] = std::max(0, at[i + 1] - at[i]);
  // A word followed by a blank is printed with it, as viewers do.
  if (box.has_space_after()) {
    platform::Size blank{};
    platform::GetTextExtentPoint32W(dc, u" ", 1, &blank);
    codes.push_back(u' ');
    dx.push_back(blank.cx);
  }
  const poppler::rectf b = box.bbox();
  const int32_t baseline =
      static_cast<int32_t>(std::lround((b.y() + b.height() * kAscentShare) * scale));
  platform::ExtTextOutW(dc, at[0], baseline - tm.ascent, 0, nullptr, codes.data(),
                        static_cast<uint32_t>(codes.size()), dx.data());
  platform::SelectObject(dc, old);
}

// The picture of the pages printed, kept from page to page while their size
// stays.
class Canvas {
 public:
  explicit Canvas(platform::Hdc dc) : dc_(dc) {}
  ~Canvas() { Drop(); }

  // The picture of a page of w x h pixels; its bits are not cleared.
  const Picture* Of(int w, int h) {
    if (bitmap_ && (pic_.w != w || pic_.h != h)) Drop();
    if (!bitmap_) {
      platform::BitmapInfo info;
      info.header.width = w;
      info.header.height = -h;
      info.header.bit_count = 24;
      void* bits = nullptr;
      bitmap_ = platform::CreateDIBSection(dc_, &info, platform::kDibRgbColors, &bits, 0, 0);
      if (!bitmap_ || !bits) {
        Drop();
        return nullptr;
      }
      pic_ = Picture{static_cast<uint8_t*>(bits), (static_cast<size_t>(w) * 3 + 3) & ~size_t{3},
                     w, h};
    }
    return &pic_;
  }
  // Copies the picture onto the printer's page.
  void Show() {
    platform::Hdc mem = platform::CreateCompatibleDC(dc_);
    platform::HGdiObj old = platform::SelectObject(mem, bitmap_);
    platform::BitBlt(dc_, 0, 0, pic_.w, pic_.h, mem, 0, 0, platform::kSrcCopy);
    platform::SelectObject(mem, old);
    platform::DeleteDC(mem);
  }

 private:
  void Drop() {
    if (bitmap_) platform::DeleteObject(bitmap_);
    bitmap_ = nullptr;
    pic_ = Picture{};
  }

  platform::Hdc dc_;
  platform::HBitmap bitmap_ = nullptr;
  Picture pic_;
};

// One page fitted to the printer's page from its top left corner.
bool PrintPage(platform::Hdc dc, Canvas& canvas, Fonts& fonts, const poppler::page& page) {
  const int32_t page_w = platform::GetDeviceCaps(dc, platform::kHorzRes);
  const int32_t page_h = platform::GetDeviceCaps(dc, platform::kVertRes);
  const poppler::rectf media = page.page_rect(poppler::media_box);
  if (media.width() <= 0 || media.height() <= 0) return false;
  const double scale = std::min(page_w / media.width(), page_h / media.height());
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  poppler::image img = renderer.render_page(&page, scale * 72, scale * 72);
  if (!img.is_valid()) return false;
  const int w = std::min(img.width(), page_w), h = std::min(img.height(), page_h);
  const Picture* pic = canvas.Of(w, h);
  if (!pic) return false;
  // Blue, green and red of each pixel, its alpha byte dropped.
  for (int y = 0; y < h; ++y) {
    const uint8_t* from = reinterpret_cast<const uint8_t*>(img.const_data()) +
                          static_cast<size_t>(y) * img.bytes_per_row();
    uint8_t* to = pic->at(0, y);
    // Four bytes at a time; the next pixel overwrites the alpha byte.
    for (int x = 0; x + 1 < w; ++x, from += 4, to += 3) std::memcpy(to, from, 4);
    if (w > 0) std::memcpy(to, from, 3);
  }
  std::vector<poppler::text_box> boxes = page.text_list(poppler::page::text_list_include_font);
  for (const poppler::text_box& box : boxes)
    for (size_t i = 0; i < box.text().size(); ++i) {
      poppler::rectf c = box.char_bbox(i);
      EraseBox(*pic, static_cast<int>(std::floor(c.x() * scale)),
               static_cast<int>(std::floor(c.y() * scale)),
               static_cast<int>(std::ceil((c.x() + c.width()) * scale)),
               static_cast<int>(std::ceil((c.y() + c.height()) * scale)));
    }
  canvas.Show();

  platform::SetBkMode(dc, platform::kTransparent);
  platform::SetTextColor(dc, platform::Rgb(0, 0, 0));
  for (const poppler::text_box& box : boxes) DrawTextBox(dc, fonts, box, scale);
  return true;
}

// Prints the document; the number of pages printed, -1 on failure.
int PrintDocument(const Request& r) {
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_file(platform::AnsiPathToOs(r.document)));
  if (!doc || doc->is_locked()) return -1;
  std::string printer = r.printer;
  if (printer.empty() && !platform::GetDefaultPrinter(printer)) return -1;
  platform::Hdc dc = platform::CreatePrinterDC(printer);
  if (!dc) return -1;
  int printed = -1;
  if (platform::StartDoc(dc, platform::DocInfo{std::string(platform::FileNamePart(r.document))}) >
      0) {
    printed = 0;
    Canvas canvas(dc);
    Fonts fonts;
    for (int i = 0; i < doc->pages(); ++i) {
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      ui::PumpMessages();
      if (!page || platform::StartPage(dc) <= 0) {
        printed = -1;
        break;
      }
      PrintPage(dc, canvas, fonts, *page);
      if (platform::EndPage(dc) <= 0) {
        printed = -1;
        break;
      }
      ++printed;
    }
    if (printed >= 0 && platform::EndDoc(dc) <= 0) printed = -1;
  }
  platform::DeleteDC(dc);
  return printed;
}

ui::LResult ViewerProc(ui::Hwnd hwnd, uint32_t msg, ui::WParam wp, ui::LParam lp) {
  switch (msg) {
    case kPrintMessage: {
      int pages = PrintDocument(g_request);
      platform::DebugOutput("viewer: printed " + std::to_string(pages) + " pages");
      return 0;
    }
    case ui::kWmSize:
      if (wp == ui::kSizeMinimized) platform::DebugOutput("viewer: minimised");
      break;
    case ui::kWmDestroy:
      ui::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return ui::DefWindowProc(hwnd, msg, wp, lp);
}

bool ParseArguments(const std::vector<std::string>& args, Request& out) {
  size_t i = 1;
  bool to_printer = false;
  for (; i < args.size() &&
         (args[i] == "/p" || args[i] == "/t" || args[i] == "/P" || args[i] == "/T");
       ++i) {
    out.print = true;
    to_printer = to_printer || args[i] == "/t" || args[i] == "/T";
  }
  if (i >= args.size() || args[i].empty()) return false;
  out.document = args[i++];
  if (to_printer && i < args.size()) out.printer = args[i++];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ParseArguments(platform::ProgramArguments(argc, argv), g_request)) return 1;
  // Faces the document names but does not embed come from the machine's
  // declared fonts, as the text does.
  platform::UseDeclaredFonts();
  {
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_file(platform::AnsiPathToOs(g_request.document)));
    if (!doc) {
      platform::DebugOutput("viewer: cannot open " + g_request.document);
      return 2;
    }
  }
  ui::WindowClass cls;
  cls.name = kWindowClass;
  cls.proc = ViewerProc;
  cls.background = platform::kColorWindow;
  ui::RegisterClass(cls);
  std::u16string title;
  platform::AnsiToWide(platform::FileNamePart(g_request.document), title);
  ui::Hwnd hwnd =
      ui::CreateWindowEx(0, kWindowClass, title,
                         ui::kWsOverlapped | ui::kWsCaption | ui::kWsSysMenu | ui::kWsMinimizeBox,
                         40, 40, 480, 640, nullptr, 0);
  if (!hwnd) return 2;
  ui::ShowWindow(hwnd, platform::StartupShowCommand());
  if (g_request.print) ui::PostMessage(hwnd, kPrintMessage, 0, 0);
  return ui::RunMessageLoop();
}
