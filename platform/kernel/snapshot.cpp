/*
 * Builds process snapshots from a tab-separated text file plus the calling process itself. Adding
 * and removing load the whole list, change it in memory and write it all back under one lock;
 * taking a snapshot loads it under the same lock name and filters afterwards. Entries carry an id
 * with its start time, so each is checked against the process that holds the id now. Names are
 * UTF-8 in the file and ANSI at the interface.
 */
#include "platform/kernel/snapshot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/base/diag.h"
#include "platform/base/file_lock.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/kernel/error.h"
#include "platform/kernel/process.h"

namespace platform {
namespace {

constexpr uint32_t kFirstListing = 1000;

std::string ListPath() {
  return JoinPath(MachineRoot(), "processes.txt");
}

struct Listed {
  uint32_t listing;
  ProcessIdentity who;
  std::string name;  // UTF-8
};

// Accepts decimal digits only, without sign or blanks. Twenty digits are enough for the largest
// uint64_t.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so nothing overflows. With max 4294967295 and `out` at 429496729,
    // digit 5 passes (limit 429496729) but digit 6 is refused (limit 429496728).
    if (out > (max - digit) / 10) return false;
    out = out * 10 + digit;
  }
  return true;
}

// Lines that do not parse are skipped.
bool LoadList(std::vector<Listed>& out) {
  out.clear();
  std::string path = ListPath();
  // A list that was never written counts as empty, not as a failure.
  if (!FileExists(path)) return true;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    std::string_view fields[4];
    size_t n = 0;
    // Splits at the first three tabs and gives the rest of the line to the fourth field. A line
    // with fewer tabs ends with `n` below 4 and is skipped.
    for (size_t at = 0; n < 4; ++n) {
      const size_t tab = n < 3 ? line.find('\t', at) : std::string_view::npos;
      fields[n] = line.substr(at, tab == std::string_view::npos ? line.size() - at : tab - at);
      if (tab == std::string_view::npos) {
        ++n;
        break;
      }
      at = tab + 1;
    }
    uint64_t listing = 0, pid = 0, start = 0;
    if (n != 4 || fields[3].empty() || !ParseNumber(fields[0], UINT32_MAX, listing) ||
        listing == 0 || !ParseNumber(fields[1], INT32_MAX, pid) || pid == 0 ||
        !ParseNumber(fields[2], UINT64_MAX, start))
      continue;
    out.push_back(Listed{static_cast<uint32_t>(listing),
                         ProcessIdentity{static_cast<int32_t>(pid), start},
                         std::string(fields[3])});
  }
  return true;
}

bool SaveList(const std::vector<Listed>& list) {
  std::string out;
  for (const Listed& p : list)
    out += std::to_string(p.listing) + "\t" + std::to_string(p.who.pid) + "\t" +
           std::to_string(p.who.start) + "\t" + p.name + "\n";
  return WriteFileAtomic(ListPath(), std::span<const uint8_t>(
                                         reinterpret_cast<const uint8_t*>(out.data()), out.size()));
}

bool Running(const ProcessIdentity& who) {
  return who == CurrentProcess() || IsProcessAlive(who);
}

std::string SelfName() {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  return std::string(FileNamePart(std::string_view(self, static_cast<size_t>(n))));
}

}  // namespace

bool SnapshotProcesses(std::vector<ProcessEntry>& out) {
  out.clear();
  std::vector<Listed> list;
  {
    MachineLock lock("processes.lock", false);
    if (!LoadList(list)) {
      SetLastError(kErrorAccessDenied);
      return false;
    }
  }
  std::string ansi;
  // This process comes first under its real file name, and appears again if it is also listed and
  // running. Names without an ANSI form are left out.
  if (Utf8ToAnsi(SelfName(), ansi)) out.push_back(ProcessEntry{CurrentProcessId(), ansi});
  for (const Listed& p : list)
    if (Running(p.who) && Utf8ToAnsi(p.name, ansi))
      out.push_back(ProcessEntry{static_cast<uint32_t>(p.who.pid), ansi});
  SetLastError(kErrorSuccess);
  return true;
}

uint32_t AddListedProcess(std::string_view exe_name) {
  return AddListedProcess(exe_name, CurrentProcess());
}

uint32_t AddListedProcess(std::string_view exe_name, const ProcessIdentity& who) {
  std::string name;
  // A tab or line break in the name would break the one-line record format.
  if (!AnsiToUtf8(exe_name, name) || name.empty() ||
      name.find_first_of("\t\r\n") != std::string::npos || !Running(who))
    return 0;
  // Held from load to save: the whole list is rewritten, so a change made by another process in
  // between would be lost.
  MachineLock lock("processes.lock", true);
  std::vector<Listed> list;
  if (!LoadList(list)) return 0;
  // Takes 4 more than the highest number present, counting ended entries because they are erased
  // only afterwards. Listings 1000 and 1008 give 1012; an empty list gives 1000.
  uint32_t listing = kFirstListing;
  for (const Listed& p : list)
    if (p.listing >= listing) listing = p.listing + 4;
  // Processes that have ended leave the list as it is written.
  std::erase_if(list, [](const Listed& p) { return !Running(p.who); });
  list.push_back(Listed{listing, who, name});
  return SaveList(list) ? listing : 0;
}

bool RemoveListedProcess(uint32_t listing) {
  MachineLock lock("processes.lock", true);
  std::vector<Listed> list;
  if (!LoadList(list)) return false;
  size_t before = list.size();
  std::erase_if(list, [&](const Listed& p) { return p.listing == listing; });
  // An unknown number returns false and leaves the file unwritten.
  return list.size() != before && SaveList(list);
}

}  // namespace platform
