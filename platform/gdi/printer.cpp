// Printer contexts: the page surface, the text runs kept for a driver that
// takes text, and the document's way through the spooler.
#include <cmath>
#include <cstring>

#include "platform/base/text.h"
#include "platform/gdi/fonts_internal.h"
#include "platform/gdi/gdi_internal.h"

namespace platform {

using namespace gdi_internal;

namespace gdi_internal {

namespace {

// Carries a printer context from creation through its documents and pages. Drawing goes to a
// 24-bit page surface; if the driver takes text, each run is also recorded with its codes and
// boxes, and a cover map tells which run owns a pixel. The calls go StartDoc, StartPage, drawing,
// EndPage, EndDoc, with the job and the page flag kept in the PrinterState. State is read and
// changed under the GDI lock, while the job's start, page, end and abort calls run outside it, so
// handles are looked up again afterwards.
struct CharBox {
  int32_t x, y, w, h;
};

// The box of one character cell: `pen` along the baseline, `w` wide, turned
// with the font about the run's origin.
CharBox CellBox(const Font& font, int32_t x, int32_t y, int32_t pen, int32_t w, int32_t height) {
  if (font.angle == 0) return {x + pen, y, w, height};
  double cs = std::cos(font.angle), sn = std::sin(font.angle);
  double minx = 1e18, miny = 1e18, maxx = -1e18, maxy = -1e18;
  // Turns the four corners of the cell and keeps their extremes. Page y grows downward, hence the
  // minus sign: a positive angle lifts the far end of the baseline.
  for (double along : {static_cast<double>(pen), static_cast<double>(pen) + w})
    for (double down : {0.0, static_cast<double>(height)}) {
      double px = along * cs + down * sn, py = -along * sn + down * cs;
      minx = std::min(minx, px);
      maxx = std::max(maxx, px);
      miny = std::min(miny, py);
      maxy = std::max(maxy, py);
    }
  auto clamp = [](double v) { return static_cast<int32_t>(std::clamp(v, -1e9, 1e9)); };
  // Edges are rounded outward so the box covers the whole turned cell: minx 2.3 and maxx 7.1 give
  // an offset of 2 and a width of 8 - 2 = 6.
  return {clamp(x + std::floor(minx)), clamp(y + std::floor(miny)),
          clamp(std::ceil(maxx) - std::floor(minx)), clamp(std::ceil(maxy) - std::floor(miny))};
}

}  // namespace

// Returns false only if the driver does not take text. True means the driver does, even when
// nothing was recorded because the run was empty, mismatched, clipped away or short of memory.
bool RecordPrinterText(Dc& dc, Font& font, const std::vector<PlacedGlyph>& glyphs,
                       const std::u32string& chars, bool glyph_indices, int32_t advance, int32_t x,
                       int32_t y, const Rect& clip) {
  PrinterState& ps = *dc.printer;
  if (!(ps.caps.flags & kPrinterDriverTakesText)) return false;
  if (glyphs.empty() || glyphs.size() != chars.size()) return true;
  const int32_t height = font.ascent + font.descent;
  // A driver is given each character's ink as drawn at the device's
  // resolution; a character without ink keeps its cell.
  std::vector<Rect> ink;
  try {
    ink = GlyphInkBoxes(font, glyphs, x, y);
  } catch (const std::bad_alloc&) {
    return true;
  }
  PrintedRun run;
  int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    // A cell reaches to the next pen, the last one to the run's advance: pens 0, 8, 20 with
    // advance 30 give widths 8, 12, 10. A pen that steps back gives width 0.
    int32_t next = i + 1 < glyphs.size() ? glyphs[i + 1].pen : advance;
    CharBox b = ink[i].empty()
                    ? CellBox(font, x, y, glyphs[i].pen, std::max(0, next - glyphs[i].pen), height)
                    : CharBox{ink[i].left, ink[i].top, ink[i].width(), ink[i].height()};
    left = std::min<int64_t>(left, b.x);
    top = std::min<int64_t>(top, b.y);
    right = std::max<int64_t>(right, int64_t{b.x} + b.w);
    bottom = std::max<int64_t>(bottom, int64_t{b.y} + b.h);
    auto add = [&](uint16_t code) {
      // Each code gets its own four box numbers, so one count serves both arrays. The two halves
      // of a surrogate pair repeat the same box.
      run.codes.push_back(code);
      run.boxes.insert(run.boxes.end(), {b.x, b.y, b.w, b.h});
    };
    char32_t c = chars[i];
    if (glyph_indices || c <= 0xFFFF) {
      add(static_cast<uint16_t>(c));
    } else {
      // Splits a character above 0xFFFF into a UTF-16 pair: 0x1F600 leaves 0xF600, which gives
      // 0xD83D and 0xDE00.
      add(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
      add(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  // With both edges held within a thousand million, the box's width and height still fit 32 bits.
  auto fit = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -1e9, 1e9)); };
  Rect box{fit(left), fit(top), fit(right), fit(bottom)};
  if (Intersect(box, clip).empty()) return true;  // nothing of it reaches the page
  Surface& s = SurfaceOf(dc);
  // Cover entries are 16-bit run numbers counted from 1, since 0 fills the empty map. Once 65535
  // runs are stored, later ones are still recorded but get no number.
  if (ps.runs.size() < 0xFFFF) {
    if (ps.cover.empty()) {
      try {
        ps.cover.assign(static_cast<size_t>(s.width) * static_cast<size_t>(s.height), 0);
      } catch (const std::bad_alloc&) {
        return true;
      }
      // The surface only borrows this buffer, so whoever empties or moves the vector must also
      // clear the pointer.
      s.cover = ps.cover.data();
    }
    DrawGlyphs(dc, font, glyphs, x, y, clip, static_cast<uint16_t>(ps.runs.size() + 1));
  }
  // The head's right and bottom edges are inclusive, unlike the Rect's: left 10 and right 14
  // become x1 10 and x2 13.
  run.head.x1 = box.left;
  run.head.y1 = box.top;
  run.head.x2 = box.right - 1;
  run.head.y2 = box.bottom - 1;
  run.head.colour = dc.state.text_color & 0xFFFFFF;
  run.head.style = (font.bold ? 0x2000 : 0) | (font.italic ? 0x4000 : 0);
  run.head.glyph_indices = glyph_indices ? 1 : 0;
  // The length is capped at 32 because a name that fills its field may have no terminator.
  run.face.assign(font.request.face_name, strnlen(font.request.face_name, 32));
  if (run.face.empty()) Utf8ToAnsi(font.family, run.face);
  // Must follow DrawGlyphs, which was given size + 1 as this run's number.
  ps.runs.push_back(std::move(run));
  return true;
}

}  // namespace gdi_internal

namespace {

// The printer context behind a handle; null for any other.
PrinterState* PrinterOf(Hdc hdc) {
  Dc* d = FindDc(hdc);
  return d ? d->printer.get() : nullptr;
}

void WhitePage(Dc& d) {
  Surface& s = SurfaceOf(d);
  std::fill(s.pixels.begin(), s.pixels.end(), uint8_t{0xFF});
  // Dropped before the cover vector releases the memory it points into.
  s.cover = nullptr;
  d.printer->cover.clear();
  d.printer->cover.shrink_to_fit();
  d.printer->runs.clear();
}

}  // namespace

Hdc CreatePrinterDC(std::string_view printer, const PrinterDevMode* mode) {
  PrinterDriverCaps caps;
  if (!GetPrinterCaps(printer, mode, caps)) return nullptr;
  std::lock_guard lock(Lock());
  auto surface = NewSurface(caps.width, caps.rows, 24, true);
  if (!surface) return nullptr;
  auto d = std::make_unique<Dc>();
  d->printer = std::make_unique<PrinterState>();
  d->printer->printer = std::string(printer);
  d->printer->caps = caps;
  d->default_bitmap = NewBitmapObject(std::move(surface), true);
  d->state.bitmap = FindObjectRef(d->default_bitmap);
  InitState(*d);
  WhitePage(*d);
  Hdc h = AddDc(std::move(d));
  // The bitmap can name its context only now, as the handle comes from AddDc.
  FindDc(h)->state.bitmap->selected_in = h;
  return h;
}

int StartDoc(Hdc dc, const DocInfo& info) {
  std::string printer;
  PrinterDriverCaps caps;
  {
    std::lock_guard lock(Lock());
    PrinterState* ps = PrinterOf(dc);
    // A job that is already over does not block a new document; one still running does.
    if (!ps || (ps->job && !ps->job->over())) return kSpError;
    printer = ps->printer;
    caps = ps->caps;
  }
  std::shared_ptr<PrintJob> job = PrintJob::Start(printer, info.document, caps);
  if (!job) return kSpError;
  std::lock_guard lock(Lock());
  PrinterState* ps = PrinterOf(dc);
  if (!ps) return kSpError;  // the context went meanwhile; the job aborts
  ps->job = job;
  ps->in_page = false;
  return static_cast<int>(job->id());
}

int StartPage(Hdc dc) {
  std::lock_guard lock(Lock());
  PrinterState* ps = PrinterOf(dc);
  if (!ps || !ps->job || ps->job->over() || ps->in_page) return kSpError;
  WhitePage(*FindDc(dc));
  ps->in_page = true;
  return 1;
}

int EndPage(Hdc dc) {
  std::shared_ptr<PrintJob> job;
  std::shared_ptr<Surface> surface;
  std::vector<PrintedRun> runs;
  std::vector<uint16_t> cover;
  PrinterPage page{};
  {
    std::lock_guard lock(Lock());
    Dc* d = FindDc(dc);
    PrinterState* ps = d ? d->printer.get() : nullptr;
    if (!ps || !ps->job || ps->job->over() || !ps->in_page) return kSpError;
    ps->in_page = false;
    job = ps->job;
    // The driver reads the page as drawn; nothing draws on it before the
    // next StartPage.
    surface = d->state.bitmap->surface;
    runs = std::move(ps->runs);
    cover = std::move(ps->cover);
    ps->runs.clear();
    ps->cover.clear();
    // The cover buffer now belongs to this call and is freed on return, so the surface must not
    // keep pointing at it.
    surface->cover = nullptr;
    page.width = static_cast<uint32_t>(surface->width);
    page.rows = static_cast<uint32_t>(surface->height);
    page.dpi = ps->caps.dpi;
  }
  std::vector<PrinterTextRun> heads;
  heads.reserve(runs.size());
  for (PrintedRun& r : runs) {
    // These pointers lead into the strings and vectors of `runs`, which must stay unchanged until
    // job->Page returns.
    r.head.face = r.face.c_str();
    r.head.codes = r.codes.data();
    r.head.count = static_cast<uint32_t>(r.codes.size());
    r.head.boxes = r.boxes.data();
    heads.push_back(r.head);
  }
  // A printer context keeps its own top-down 24-bit page.
  page.bgr = surface->Row(0);
  page.stride = surface->stride;
  page.runs = heads.data();
  page.run_count = static_cast<uint32_t>(heads.size());
  page.cover = cover.empty() ? nullptr : cover.data();
  return job->Page(page) ? 1 : kSpError;
}

int EndDoc(Hdc dc) {
  bool open_page = false;
  {
    std::lock_guard lock(Lock());
    PrinterState* ps = PrinterOf(dc);
    if (!ps || !ps->job) return kSpError;
    open_page = ps->in_page;
  }
  // A page left open is sent first, outside the lock because EndPage takes it itself. If that
  // fails, the context drops its job and the document is not ended.
  if (open_page && EndPage(dc) <= 0) {
    std::lock_guard lock(Lock());
    if (PrinterState* ps = PrinterOf(dc)) ps->job.reset();
    return kSpError;
  }
  std::shared_ptr<PrintJob> job;
  {
    std::lock_guard lock(Lock());
    PrinterState* ps = PrinterOf(dc);
    if (!ps || !ps->job) return kSpError;
    job = std::move(ps->job);
  }
  return job->End() ? 1 : kSpError;
}

int AbortDoc(Hdc dc) {
  std::shared_ptr<PrintJob> job;
  {
    std::lock_guard lock(Lock());
    PrinterState* ps = PrinterOf(dc);
    if (!ps || !ps->job) return kSpError;
    // Taking the job out under the lock leaves the context free for a new StartDoc and makes a
    // second AbortDoc or EndDoc fail.
    job = std::move(ps->job);
    ps->in_page = false;
  }
  job->Abort();
  return 1;
}

}  // namespace platform
