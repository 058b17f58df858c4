/*
 * Plays test print jobs through a library loaded at run time and watches the job's events from the
 * receiving end. RunJob puts the start and end calls around the pages, and RunPage turns each page
 * into a plan whose call results are added to one DriverLog. JobEventRecorder stands apart from
 * that path: its thread gathers letters in a string that other threads read only after joining it.
 */
#include "tests/support/driver_harness.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/kernel/process.h"
#include "spool/spool_files.h"

namespace testsupport {

const PagetapExits& Pagetap() {
  // The static local runs the loader on the first call only. A failed load aborts, since no usable
  // reference could be returned.
  static const PagetapExits exits = [] {
    PagetapExits e;
    std::string error;
    if (!drv::LoadPagetap(PAGETAP_LIBRARY_PATH, e, &error)) {
      std::fprintf(stderr, "cannot load %s: %s\n", PAGETAP_LIBRARY_PATH, error.c_str());
      std::abort();
    }
    return e;
  }();
  return exits;
}

Picture::Picture(uint32_t w, uint32_t h) : width(w), rows(h), rgb(static_cast<size_t>(w) * h * 3) {
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = at(x, y);
      // Values wrap at 256. Pixel (1, 2) gets 1 * 7 + 2 = 9, 2 * 13 + 1 = 27 and 1 ^ 6 = 7.
      p[0] = static_cast<uint8_t>(x * 7 + y);
      p[1] = static_cast<uint8_t>(y * 13 + 1);
      p[2] = static_cast<uint8_t>(x ^ (y * 3));
    }
}

bool DriverLog::all_ok() const {
  // The fields start at -1, so a job that never ran fails here; an empty page_calls passes.
  if (start_doc != 1 || end_doc != 1) return false;
  for (int32_t r : page_calls)
    if (r != 1) return false;
  return true;
}

void RunPage(const PageSpec& page, DriverLog& log) {
  std::vector<drv::BandText> texts;
  for (const TextRunSpec& t : page.texts) {
    drv::BandText b;
    b.x1 = t.x1;
    b.y1 = t.y1;
    b.x2 = t.x2;
    b.y2 = t.y2;
    b.colour = t.colour;
    b.style = t.style;
    b.glyph_source = t.glyph_source;
    b.count_flags = t.count_flags;
    // Only a pointer into the page's own string, so the page must stay alive and unchanged until
    // PlayPage returns.
    b.face = t.face.c_str();
    b.codes = t.codes;
    b.boxes = t.boxes;
    texts.push_back(b);
  }
  drv::PagePlan plan;
  plan.pixels = page.picture.rgb.data();
  plan.width = page.picture.width;
  plan.rows = page.picture.rows;
  plan.stride = size_t{page.picture.width} * 3;
  plan.texts = texts;
  plan.banding = page.banding;
  plan.band_size = page.band_size;
  plan.one_bit = page.one_bit;
  plan.first_band_format = page.first_band_format;
  plan.grid = page.grid ? page.grid->data() : nullptr;
  drv::PlayPage(Pagetap(), plan, log.page_calls);
}

DriverLog RunJob(const JobSpec& job) {
  const PagetapExits& pt = Pagetap();
  DriverLog log;
  log.start_doc = pt.startDocExit(job.name.c_str(), job.value);
  // The pages and the end call are made even when the start call fails, so the log shows how the
  // library answers then.
  for (const PageSpec& p : job.pages) RunPage(p, log);
  log.end_doc = pt.endDocExit();
  return log;
}

std::vector<uint8_t> MakeGrid(uint16_t (*cell)(int r, int c)) {
  std::vector<uint8_t> g(spool::kGridBytes);
  for (int r = 0; r < spool::kGridSide; ++r)
    for (int c = 0; c < spool::kGridSide; ++c) {
      uint16_t v = cell(r, c);
      // Row by row, two bytes a cell, low byte first: 0x0102 is stored as 02 01.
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
    // As the converter's worker does, the job events are let go at the end.
    for (int i = 0; i < 3; ++i) {
      // Slot 3 is left open, because WaitForEnd and the destructor may still signal it while this
      // thread is finishing.
      platform::CloseHandle(events_[i]);
      events_[i] = platform::kNoHandle;
    }
    done_ = true;
  });
}

std::string JobEventRecorder::WaitForEnd(uint32_t timeout_ms) {
  const uint32_t begin = platform::TickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  while (platform::TickCount() - begin < timeout_ms) {
    if (done_) break;
    platform::Sleep(2);
  }
  // Wakes a thread that is still waiting, so the join below does not have to sit out its 10-second
  // wait. Joining also makes seen_ complete before it is read.
  if (!done_) platform::SetEvent(events_[3]);
  if (thread_.joinable()) thread_.join();
  return seen_;
}

JobEventRecorder::~JobEventRecorder() {
  if (thread_.joinable()) {
    if (!done_) platform::SetEvent(events_[3]);
    thread_.join();
  }
  // Runs after the join, so the thread no longer uses the handles; the slots it closed itself hold
  // kNoHandle and are skipped.
  for (platform::Handle h : events_)
    if (h) platform::CloseHandle(h);
}

}  // namespace testsupport
