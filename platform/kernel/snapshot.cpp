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

constexpr uint32_t kFirstListedId = 1000;

std::string ListPath() {
  return JoinPath(MachineRoot(), "processes.txt");
}

struct Listed {
  uint32_t pid;
  std::string name;  // UTF-8
};

// Lines that do not parse are skipped.
bool LoadList(std::vector<Listed>& out) {
  out.clear();
  std::string path = ListPath();
  if (!FileExists(path)) return true;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0 || tab + 1 == line.size()) continue;
    std::string id(line.substr(0, tab));
    char* end = nullptr;
    unsigned long pid = std::strtoul(id.c_str(), &end, 10);
    if (*end != '\0' || pid == 0 || pid > UINT32_MAX) continue;
    out.push_back(Listed{static_cast<uint32_t>(pid), std::string(line.substr(tab + 1))});
  }
  return true;
}

bool SaveList(const std::vector<Listed>& list) {
  std::string out;
  for (const Listed& p : list) out += std::to_string(p.pid) + "\t" + p.name + "\n";
  return WriteFileAtomic(ListPath(), std::span<const uint8_t>(
                                         reinterpret_cast<const uint8_t*>(out.data()), out.size()));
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
  if (Utf8ToAnsi(SelfName(), ansi)) out.push_back(ProcessEntry{CurrentProcessId(), ansi});
  for (const Listed& p : list)
    if (Utf8ToAnsi(p.name, ansi)) out.push_back(ProcessEntry{p.pid, ansi});
  SetLastError(kErrorSuccess);
  return true;
}

uint32_t AddListedProcess(std::string_view exe_name) {
  std::string name;
  if (!AnsiToUtf8(exe_name, name) || name.empty() ||
      name.find_first_of("\t\r\n") != std::string::npos)
    return 0;
  MachineLock lock("processes.lock", true);
  std::vector<Listed> list;
  if (!LoadList(list)) return 0;
  uint32_t pid = kFirstListedId;
  for (const Listed& p : list)
    if (p.pid >= pid) pid = p.pid + 4;
  list.push_back(Listed{pid, name});
  return SaveList(list) ? pid : 0;
}

bool RemoveListedProcess(uint32_t pid) {
  MachineLock lock("processes.lock", true);
  std::vector<Listed> list;
  if (!LoadList(list)) return false;
  size_t before = list.size();
  std::erase_if(list, [&](const Listed& p) { return p.pid == pid; });
  return list.size() != before && SaveList(list);
}

}  // namespace platform
