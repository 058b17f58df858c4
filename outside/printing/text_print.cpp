#include "outside/printing/text_print.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/spooler/spooler.h"

namespace printapp {

bool ReadDocumentText(const std::string& ansi_path, std::u16string& out) {
  out.clear();
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFileAnsi(ansi_path, bytes)) return false;
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::u16string text;
  if (!platform::Utf8ToWide(raw, text) && !platform::AnsiToWide(raw, text)) text.clear();
  for (char16_t c : text)
    if (c >= 0x20 || c == u'\t' || c == u'\n') out += c;
  return true;
}

namespace {

using platform::Hdc;

int32_t Width(Hdc dc, std::u16string_view s) {
  platform::Size size;
  platform::GetTextExtentPoint32W(dc, s.data(), static_cast<int>(s.size()), &size);
  return size.cx;
}

// The text's lines as they fit `width` pixels: paragraphs at line feeds,
// broken at blanks, a word too long for a line broken by characters.
std::vector<std::u16string> Wrap(Hdc dc, const std::u16string& text, int32_t width) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string para;
    for (char16_t c : std::u16string_view(text).substr(start, end - start))
      para += c == u'\t' ? std::u16string(4, u' ') : std::u16string(1, c);
    std::u16string line;
    size_t i = 0;
    while (i < para.size()) {
      size_t blank = para.find(u' ', i);
      size_t word_end = blank == std::u16string::npos ? para.size() : blank;
      std::u16string word = para.substr(i, word_end - i);
      std::u16string candidate = line.empty() ? word : line + u' ' + word;
      if (Width(dc, candidate) <= width) {
        line = candidate;
      } else {
        if (!line.empty()) lines.push_back(line);
        line.clear();
        for (char16_t c : word) {
          if (!line.empty() && Width(dc, line + c) > width) {
            lines.push_back(line);
            line.clear();
          }
          line += c;
        }
      }
      i = word_end + 1;
    }
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

int DrawTextPages(Hdc dc, const TextJob& job, const PageSetup& page,
                  const std::function<bool()>& start_page, const std::function<bool()>& end_page) {
  const int32_t margin = page.dpi * 3 / 4;
  platform::LogFont lf;
  lf.height = -platform::MulDiv(job.point_size, page.dpi, 72);
  lf.weight = platform::kFwNormal;
  std::memcpy(lf.face_name, job.face.data(), std::min<size_t>(job.face.size(), 31));
  platform::HFont font = platform::CreateFontIndirect(lf);
  if (!font) return -1;
  platform::HGdiObj old = platform::SelectObject(dc, font);
  platform::SetBkMode(dc, platform::kTransparent);
  platform::SetTextColor(dc, platform::Rgb(0, 0, 0));
  platform::TextMetric tm;
  platform::GetTextMetrics(dc, &tm);
  const int32_t advance = std::max(1, tm.height * 6 / 5);

  std::vector<std::u16string> lines = Wrap(dc, job.text, std::max(1, page.width - 2 * margin));
  int pages = 0;
  int32_t y = page.rows;  // starts the first page
  bool ok = true;
  for (const std::u16string& line : lines) {
    if (y + tm.height > page.rows - margin) {
      if (pages > 0 && !end_page()) ok = false;
      if (!ok || !start_page()) {
        ok = false;
        break;
      }
      ++pages;
      y = margin;
    }
    if (!line.empty())
      platform::TextOutW(dc, margin, y, line.data(), static_cast<int>(line.size()));
    y += advance;
  }
  if (ok && pages > 0 && !end_page()) ok = false;
  if (old) platform::SelectObject(dc, old);
  platform::DeleteObject(font);
  return ok ? pages : -1;
}

int PrintText(const TextJob& job) {
  std::string printer = job.printer;
  if (printer.empty() && !platform::GetDefaultPrinter(printer)) return -1;
  Hdc dc = platform::CreatePrinterDC(printer);
  if (!dc) return -1;
  PageSetup page;
  page.dpi = platform::GetDeviceCaps(dc, platform::kLogPixelsY);
  page.width = platform::GetDeviceCaps(dc, platform::kHorzRes);
  page.rows = platform::GetDeviceCaps(dc, platform::kVertRes);
  int pages = -1;
  if (platform::StartDoc(dc, platform::DocInfo{job.document}) > 0) {
    pages = DrawTextPages(
        dc, job, page, [dc] { return platform::StartPage(dc) > 0; },
        [dc] { return platform::EndPage(dc) > 0; });
    // A job that fails on a page is left to the spooler; one that only
    // fails to end is aborted.
    if (pages >= 0 && platform::EndDoc(dc) <= 0) {
      platform::AbortDoc(dc);
      pages = -1;
    }
  }
  platform::DeleteDC(dc);
  return pages;
}

}  // namespace printapp
