#include "tests/support/driver_harness.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "pagetap/format/spool_files.h"
#include "platform/kernel/process.h"

namespace testsupport {

const PagetapExits& Pagetap() {
  static const PagetapExits exits = [] {
    PagetapExits e;
    void* lib = ::dlopen(PAGETAP_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      std::fprintf(stderr, "cannot load %s: %s\n", PAGETAP_LIBRARY_PATH, ::dlerror());
      std::abort();
    }
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
      if (!fn) {
        std::fprintf(stderr, "libpagetap lacks %s\n", name);
        std::abort();
      }
    };
    get(e.startDocExit, "startDocExit");
    get(e.startPageExit, "startPageExit");
    get(e.makePageTxtFile, "makePageTxtFile");
    get(e.writeTextOutData, "writeTextOutData");
    get(e.writeGraphData, "writeGraphData");
    get(e.endPageExit, "endPageExit");
    get(e.endDocExit, "endDocExit");
    return e;
  }();
  return exits;
}

Picture::Picture(uint32_t w, uint32_t h) : width(w), rows(h), rgb(static_cast<size_t>(w) * h * 3) {
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = at(x, y);
      p[0] = static_cast<uint8_t>(x * 7 + y);
      p[1] = static_cast<uint8_t>(y * 13 + 1);
      p[2] = static_cast<uint8_t>(x ^ (y * 3));
    }
}

bool DriverLog::all_ok() const {
  if (start_doc != 1 || end_doc != 1) return false;
  for (int32_t r : page_calls)
    if (r != 1) return false;
  return true;
}

namespace {

struct BandRect {
  uint32_t x0, y0, width, rows;
};

std::vector<BandRect> BandsOf(const PageSpec& p) {
  std::vector<BandRect> out;
  const uint32_t w = p.picture.width, h = p.picture.rows;
  uint32_t step = p.band_size ? p.band_size : 1;
  switch (p.banding) {
    case Banding::kOneBand:
      out.push_back({0, 0, w, h});
      break;
    case Banding::kStrips:
      for (uint32_t y = 0; y < h; y += step) out.push_back({0, y, w, std::min(step, h - y)});
      break;
    case Banding::kColumns:
      for (uint32_t x = 0; x < w; x += step) out.push_back({x, 0, std::min(step, w - x), h});
      break;
  }
  return out;
}

// The band's bits as the driver hands them over, rows padded to 4 bytes.
std::vector<uint8_t> BandBits(const PageSpec& p, const BandRect& b) {
  Picture& pic = const_cast<Picture&>(p.picture);
  if (p.one_bit) {
    const size_t row = ((b.width + 7) / 8 + 3) & ~size_t{3};
    std::vector<uint8_t> bits(row * b.rows, 0);
    for (uint32_t y = 0; y < b.rows; ++y)
      for (uint32_t x = 0; x < b.width; ++x)
        if (pic.at(b.x0 + x, b.y0 + y)[0] >= 128) bits[y * row + x / 8] |= 0x80 >> (x % 8);
    return bits;
  }
  const size_t row = (b.width * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> bits(row * b.rows, 0);
  for (uint32_t y = 0; y < b.rows; ++y)
    std::copy(pic.at(b.x0, b.y0 + y), pic.at(b.x0, b.y0 + y) + b.width * 3, bits.begin() + y * row);
  return bits;
}

bool InBand(const TextRunSpec& t, const BandRect& b, Banding banding) {
  if (banding == Banding::kColumns)
    return t.x1 >= static_cast<int32_t>(b.x0) && t.x1 < static_cast<int32_t>(b.x0 + b.width);
  return t.y1 >= static_cast<int32_t>(b.y0) && t.y1 < static_cast<int32_t>(b.y0 + b.rows);
}

}  // namespace

void RunPage(const PageSpec& page, DriverLog& log) {
  const PagetapExits& pt = Pagetap();
  log.page_calls.push_back(pt.startPageExit());
  std::vector<BandRect> bands = BandsOf(page);
  for (size_t i = 0; i < bands.size(); ++i) {
    const BandRect& b = bands[i];
    for (const TextRunSpec& t : page.texts) {
      if (!InBand(t, b, page.banding)) continue;
      const int32_t dx = static_cast<int32_t>(b.x0), dy = static_cast<int32_t>(b.y0);
      std::vector<int32_t> boxes = t.boxes;
      for (size_t k = 0; k + 3 < boxes.size(); k += 4) {
        boxes[k] -= dx;
        boxes[k + 1] -= dy;
      }
      uint32_t count = static_cast<uint32_t>(t.codes.size()) | t.count_flags;
      log.page_calls.push_back(
          pt.writeTextOutData(t.x1 - dx, t.y1 - dy, t.x2 - dx, t.y2 - dy, t.colour, t.style,
                              t.glyph_source, t.face.c_str(), t.codes.data(), count, boxes.data()));
    }
    std::vector<uint8_t> bits = BandBits(page, b);
    uint32_t format = page.one_bit ? 1u : 5u;
    if (i == 0 && page.first_band_format) format = *page.first_band_format;
    log.page_calls.push_back(pt.endPageExit(bits.data(), b.rows, b.width, format, 0, 0, 0,
                                            i + 1 < bands.size() ? 1 : 0));
  }
  if (page.grid) log.page_calls.push_back(pt.writeGraphData(page.grid->data()));
}

DriverLog RunJob(const JobSpec& job) {
  const PagetapExits& pt = Pagetap();
  DriverLog log;
  log.start_doc = pt.startDocExit(job.name.c_str(), job.value);
  for (const PageSpec& p : job.pages) RunPage(p, log);
  log.end_doc = pt.endDocExit();
  return log;
}

std::vector<uint8_t> MakeGrid(uint16_t (*cell)(int r, int c)) {
  std::vector<uint8_t> g(spool::kGridBytes);
  for (int r = 0; r < spool::kGridSide; ++r)
    for (int c = 0; c < spool::kGridSide; ++c) {
      uint16_t v = cell(r, c);
      size_t at = 2 * (static_cast<size_t>(r) * spool::kGridSide + c);
      g[at] = static_cast<uint8_t>(v);
      g[at + 1] = static_cast<uint8_t>(v >> 8);
    }
  return g;
}

JobEventRecorder::JobEventRecorder() {
  const std::string_view names[4] = {spool::kStartDocEvent, spool::kNextPageEvent,
                                     spool::kEndDocEvent, spool::kExitThreadEvent};
  for (int i = 0; i < 4; ++i) events_[i] = platform::CreateEvent(false, false, names[i]);
  thread_ = std::thread([this] {
    static constexpr char kLetters[] = "SNE";
    while (true) {
      uint32_t r = platform::WaitForMultipleObjects(events_, 10000);
      if (r <= 2) seen_ += kLetters[r];
      if (r >= 2) break;  // end, exit, time-out or failure
    }
    done_ = true;
  });
}

std::string JobEventRecorder::WaitForEnd(uint32_t timeout_ms) {
  const uint32_t begin = platform::TickCount();
  while (platform::TickCount() - begin < timeout_ms) {
    if (done_) break;
    platform::Sleep(2);
  }
  if (!done_) platform::SetEvent(events_[3]);
  if (thread_.joinable()) thread_.join();
  return seen_;
}

JobEventRecorder::~JobEventRecorder() {
  if (thread_.joinable()) {
    if (!done_) platform::SetEvent(events_[3]);
    thread_.join();
  }
  for (platform::Handle h : events_) platform::CloseHandle(h);
}

}  // namespace testsupport
