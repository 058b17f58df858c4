// The page capture library: turns the driver's calls into the spool folder's
// files and the converter's job events.
#include "pagetap.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/diag.h"
#include "platform/base/export_guard.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/config/folders.h"
#include "platform/kernel/error.h"
#include "platform/kernel/objects.h"
#include "platform/kernel/process.h"
#include "spool/spool_files.h"

namespace {

// How long a signal waits for the converter to come back to its wait, and
// how long a converter that has stopped waiting still counts as between two
// waits.
constexpr uint32_t kHandOverMs = 2000;
constexpr uint32_t kMaxBandNumber = 999;  // three digits

struct JobState {
  bool job_active = false;  // a job started successfully and has not ended
  bool page_open = false;
  int page_number = -1;   // chosen by startPageExit; -1 when none was free
  std::string text_file;  // the page's "kvx%04d.txt"
  std::string band_file;  // the page's first band, empty until it is written
  bool first_band = false;
  int32_t x_offset = 0;
  int32_t y_offset = 0;
  int orientation = 0;  // 1 strips stacked downwards, 2 bands to the right
  uint32_t band_counter = 0;
};

JobState& State() {
  static auto* s = new JobState;
  return *s;
}

// The shared block of the last job, kept open until the library unloads.
platform::Handle g_mapping = platform::kNoHandle;
void* g_view = nullptr;

int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The spooler's process has no desktop: its message boxes go to the debug
// output, so nothing ever waits for a click.
void Report(std::string_view caption, std::string_view text) {
  platform::DebugOutput(std::string(caption) + ": " + std::string(text));
}

void LogLastError() {
  uint32_t code = platform::GetLastError();
  platform::DebugOutput(platform::ErrorText(code));
}

bool ResolveFolder(std::string& folder) {
  switch (spool::ResolveSpoolFolder(folder)) {
    case spool::FolderStatus::kOk:
      return true;
    case spool::FolderStatus::kNoRegistryKey:
      Report("Dexmo", "Cannot open registry!");
      break;
    case spool::FolderStatus::kNoInstallPath:
      Report("Dexmo", "InstallPath key value is not Exist!");
      break;
    case spool::FolderStatus::kNoKnownFolder:
    case spool::FolderStatus::kTooLong:
      break;
  }
  return false;
}

// A converter takes an event's signals when it holds the event beside this
// library's handle and waits on it now, or did a moment ago and is between
// two waits. One that holds it but has stopped waiting is not waited for.
bool ConverterThere(const platform::EventUse& use) {
  return use.handles > 1 && (use.waiters > 0 || use.idle_ms < kHandOverMs);
}

// Waits, while a converter is there, until it waits on the event with no
// signal of it pending. False when no converter does.
bool AwaitConverter(platform::Handle event) {
  const uint32_t begin = platform::TickCount();
  for (bool waited = false;; waited = true) {
    platform::EventUse use;
    if (!platform::QueryEventUse(event, use)) return false;
    if (use.waiters > 0 && platform::QueryEventState(event) == 0) return true;
    if (!ConverterThere(use) || platform::TickCount() - begin >= kHandOverMs) {
      // A converter that let go of the event has simply ended.
      if (waited && use.handles > 1)
        platform::DebugOutput("Event hand-over: the converter did not come back");
      return false;
    }
    platform::Sleep(1);
  }
}

// Sets an event once the converter waits for it, so that two signals never
// merge into one. A set, unlike a pulse, is not lost when nobody waits.
bool SignalOpenEvent(platform::Handle event) {
  AwaitConverter(event);
  if (!platform::SetEvent(event)) {
    platform::DebugOutput("Event pulse failure!");
    return false;
  }
  return true;
}

platform::Handle OpenJobEvent(std::string_view name) {
  platform::Handle h =
      platform::OpenEvent(platform::kEventModifyState | platform::kSynchronize, name);
  if (!h) platform::DebugOutput("Event open failure!");
  return h;
}

bool SignalMonitorEvent(std::string_view name) {
  platform::Handle h = OpenJobEvent(name);
  if (!h) return false;
  bool ok = SignalOpenEvent(h);
  platform::CloseHandle(h);
  return ok;
}

// Fills the shared block. The new handle and view replace those of the
// previous job, so the block stays alive throughout and one pair stays open.
bool FillFileMapData(std::u16string_view name, std::u16string_view value) {
  const std::u16string_view slots[] = {name, value};
  spool::FileMapBlock block = spool::BuildFileMapData(slots);
  platform::Handle h = platform::CreateFileMapping(spool::kFileMapDataSize, spool::kFileMapName);
  if (!h) {
    platform::DebugOutput("Cannot create file mapping object!");
    LogLastError();
    return false;
  }
  void* view = platform::MapViewOfFile(h, platform::kFileMapAllAccess);
  if (view && platform::ViewSize(view) < spool::kFileMapDataSize) {
    platform::UnmapViewOfFile(view);
    view = nullptr;
    platform::SetLastError(platform::kErrorInvalidParameter);
  }
  if (!view) {
    platform::DebugOutput("Unable to map to the current address space!(session0)");
    LogLastError();
    platform::CloseHandle(h);
    return false;
  }
  std::memcpy(view, block.data(), block.size());
  if (g_view) platform::UnmapViewOfFile(g_view);
  if (g_mapping) platform::CloseHandle(g_mapping);
  g_mapping = h;
  g_view = view;
  return true;
}

bool FileOpensForUpdate(const std::string& ansi_path) {
  FILE* f = platform::OpenFileAnsi(ansi_path, "r+b");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Creates the current page's text file when it is missing; an existing one
// keeps the records already written.
int32_t MakeTextFile(JobState& s) {
  std::string folder;
  if (!ResolveFolder(folder) || s.page_number < 0) return 0;
  s.text_file = spool::SpoolPath(folder, spool::PageFileName(s.page_number, "txt"));
  if (FileOpensForUpdate(s.text_file)) return 1;
  FILE* f = platform::OpenFileAnsi(s.text_file, "wb");
  if (!f) {
    Report("Ivol KVX", "Cannot create file!");
    return 0;
  }
  std::fclose(f);
  return 1;
}

// Starts a page: its number is the lowest free for its .txt, .gra and .grd
// alike, and every file of the page uses it.
void OpenPage(JobState& s) {
  s.page_open = true;
  s.page_number = -1;
  s.text_file.clear();
  s.band_file.clear();
  s.first_band = true;
  s.x_offset = s.y_offset = 0;
  s.orientation = 0;
  s.band_counter = 0;
  std::string folder;
  if (ResolveFolder(folder)) {
    static constexpr std::string_view kExts[] = {"txt", "gra", "grd"};
    s.page_number = spool::FindFreePageNumber(folder, kExts);
  }
}

void ResetJob(JobState& s) {
  s = JobState{};
}

// The band and grid files of the job, compressed with buffers kept from
// call to call.
spool::SpoolEncoder& Encoder() {
  static auto* e = new spool::SpoolEncoder;
  return *e;
}

// The band's file; empty when the format is not one that is written or the
// band is too large.
std::span<const uint8_t> BandFile(const void* bits, uint32_t rows, uint32_t width,
                                  uint32_t format) {
  const auto* data = static_cast<const uint8_t*>(bits);
  if (format == PAGETAP_FORMAT_24BPP)
    return Encoder().Band(data, width, rows, static_cast<size_t>(spool::GraRowBytes(width)));
  if (format == PAGETAP_FORMAT_1BPP) return Encoder().OneBitBand(data, width, rows);
  return {};
}

}  // namespace

using platform::GuardExport;

PAGETAP_API int32_t startDocExit(const char16_t* doc_name, int32_t value) {
  return GuardExport(0, [&] {
    JobState& s = State();
    ResetJob(s);
    if (!doc_name) return 0;
    // Without a converter waiting for the job there is no job: the folder,
    // which may still hold the previous job the converter is collecting, is
    // left as it is.
    platform::Handle start = OpenJobEvent(spool::kStartDocEvent);
    if (!start) return 0;
    struct Closer {
      platform::Handle h;
      ~Closer() { platform::CloseHandle(h); }
    } closer{start};
    if (!AwaitConverter(start)) {
      platform::DebugOutput("No converter waits for the job");
      return 0;
    }

    std::string folder;
    if (!ResolveFolder(folder)) return 0;
    platform::DebugOutput(folder);
    platform::DeleteTreeSilently(folder);
    if (!ResolveFolder(folder)) return 0;

    std::u16string_view name(doc_name, platform::WideLength(doc_name));
    if (!spool::WriteNameFile(folder, spool::NameToAnsi(name))) {
      Report("error", "Cannot create name file!");
      return 0;
    }
    std::u16string value_text = platform::ToWide(std::to_string(value));
    if (!FillFileMapData(name, value_text) || !SignalOpenEvent(start)) {
      platform::DeleteTreeSilently(folder);
      return 0;
    }
    s.job_active = true;
    return 1;
  });
}

PAGETAP_API int32_t startPageExit(void) {
  return GuardExport(0, [&] {
    JobState& s = State();
    if (!s.job_active) return 0;
    OpenPage(s);
    MakeTextFile(s);
    return 1;
  });
}

PAGETAP_API int32_t makePageTxtFile(void) {
  return GuardExport(0, [&] {
    JobState& s = State();
    if (!s.job_active) return 0;
    if (!s.page_open) OpenPage(s);
    return MakeTextFile(s);
  });
}

PAGETAP_API int32_t writeTextOutData(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                     uint32_t colour, int32_t style, int32_t glyph_source,
                                     const char* face_name, const uint16_t* codes,
                                     uint32_t count_word, int32_t* boxes) {
  return GuardExport(0, [&] {
    JobState& s = State();
    if (!s.job_active || !s.page_open || s.text_file.empty()) return 0;
    const size_t n = count_word & spool::kCountMask;
    if (!face_name || (n > 0 && (!codes || !boxes))) return 0;
    // Text of a later band is moved into page coordinates.
    if (!s.first_band) {
      if (s.orientation == 1) {
        y1 = Add(y1, s.y_offset);
        y2 = Add(y2, s.y_offset);
        for (size_t i = 0; i < n; ++i) boxes[4 * i + 1] = Add(boxes[4 * i + 1], s.y_offset);
      } else if (s.orientation == 2) {
        x1 = Add(x1, s.x_offset);
        x2 = Add(x2, s.x_offset);
        for (size_t i = 0; i < n; ++i) boxes[4 * i] = Add(boxes[4 * i], s.x_offset);
      }
    }
    FILE* f = platform::OpenFileAnsi(s.text_file, "a+b");
    if (!f) f = platform::OpenFileAnsi(s.text_file, "w+b");
    if (!f) return 0;
    spool::TextRun run;
    run.x1 = x1;
    run.y1 = y1;
    run.x2 = x2;
    run.y2 = y2;
    run.colour = colour;
    run.style = style;
    run.glyph_source = glyph_source;
    run.count_word = count_word;
    run.face = face_name;
    run.codes = std::span<const uint16_t>(codes, codes ? n : 0);
    run.boxes = std::span<const int32_t>(boxes, boxes ? 4 * n : 0);
    std::string line = spool::FormatTextOutRecord(run);
    bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    if (std::fclose(f) != 0) ok = false;
    return ok ? 1 : 0;
  });
}

PAGETAP_API int32_t writeGraphData(const uint8_t* grid) {
  return GuardExport(0, [&] {
    JobState& s = State();
    if (!s.job_active || !s.page_open || !grid) return 0;
    std::string folder;
    if (!ResolveFolder(folder) || s.page_number < 0) return 0;
    std::string path = spool::SpoolPath(folder, spool::PageFileName(s.page_number, "grd"));
    return spool::WriteSpoolFile(path,
                                 Encoder().Grid(std::span<const uint8_t>(grid, spool::kGridBytes)))
               ? 1
               : 0;
  });
}

PAGETAP_API int32_t endPageExit(const void* bits, uint32_t rows, uint32_t width, uint32_t format,
                                intptr_t, intptr_t, intptr_t, int32_t more_bands) {
  return GuardExport(0, [&] {
    JobState& s = State();
    if (!s.job_active || !s.page_open) return 0;
    std::string folder;
    if (!ResolveFolder(folder) || !bits) return 0;

    if (rows < width) {
      s.orientation = 1;
      s.y_offset = Add(s.y_offset, static_cast<int32_t>(rows));
    } else {
      s.orientation = 2;
      s.x_offset = Add(s.x_offset, static_cast<int32_t>(width));
    }

    // A later band belongs to the page's first band; without that there is
    // nothing to continue and the band is not written.
    std::string path;
    if (s.band_counter == 0 && s.page_number >= 0)
      path = spool::SpoolPath(folder, spool::PageFileName(s.page_number, "gra"));
    else if (s.band_counter > 0 && s.band_counter <= kMaxBandNumber && !s.band_file.empty())
      path = spool::BandFileName(s.band_file, static_cast<int>(s.band_counter));
    if (!path.empty() && spool::WriteSpoolFile(path, BandFile(bits, rows, width, format)) &&
        s.band_counter == 0)
      s.band_file = path;

    if (more_bands == 0) SignalMonitorEvent(spool::kNextPageEvent);
    s.first_band = false;
    ++s.band_counter;
    return 1;
  });
}

PAGETAP_API int32_t endDocExit(void) {
  return GuardExport(0, [&] {
    JobState& s = State();
    if (!s.job_active) return 0;
    platform::DebugOutput("EndDoc!");
    // The job's end is handed over: the driver goes on (and the spooler
    // takes the job out of its queue) once the converter has taken the end
    // and is waiting again or has let go of its events.
    if (platform::Handle end = OpenJobEvent(spool::kEndDocEvent)) {
      if (SignalOpenEvent(end)) AwaitConverter(end);
      platform::CloseHandle(end);
    }
    ResetJob(s);
    return 1;
  });
}
