/*
 * Helpers that prepare the machine for printing tests and read back the files a job leaves behind.
 * Setup is passed on to the machine module, with failures reported through GoogleTest. The readers
 * turn spool files into records and cells that tests can compare; a malformed text record fails
 * the test but still returns the records before it.
 */
#include "tests/support/printing_setup.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "outside/machine/machine_setup.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/config/folders.h"
#include "platform/kernel/process.h"
#include "platform/shell/shell.h"
#include "platform/spooler/spooler.h"
#include "platform/ui/ui.h"
#include "spool/spool_files.h"
#include "tests/support/scratch.h"

namespace testsupport {

void InstallPrinters() {
  // ASSERT_TRUE leaves only this function; a caller that must stop as well has to check for the
  // fatal failure itself.
  ASSERT_TRUE(machine::InstallPrinters());
}

std::string ProgramPath(std::string_view exe) {
  return machine::ProgramPath(exe);
}

void AssociatePrograms() {
  ASSERT_TRUE(machine::AssociatePrograms());
}

void EndStrayViewers() {
  // Ends one window's process per round, at most ten, so a window that will not go away cannot
  // hang the tests.
  for (int i = 0; i < 10; ++i) {
    platform::ui::Hwnd w = platform::ui::FindWindowA("AdobeAcrobat", nullptr);
    const uint32_t pid = w ? platform::ui::GetWindowProcessId(w) : 0;
    // Process id 0 must never reach kill, where it would signal the whole process group, and the
    // test's own window must not end the test.
    if (!pid || pid == platform::CurrentProcessId()) return;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // Gives the killed process's window time to disappear before the next search.
    platform::Sleep(50);
  }
}

std::string DefaultPrinterName() {
  std::string name;
  platform::GetDefaultPrinter(name);
  return name;
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string SpoolFolderPath() {
  std::u16string wide;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(platform::GetKnownFolderPath(platform::KnownFolder::kLocalAppDataLow, wide));
  return platform::ToUtf8(wide) + "/KVXVORNA/kvx_tmp";
}

std::vector<TextRecord> ReadTextRecords(const std::string& os_path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(platform::ReadWholeFile(os_path, bytes)) << os_path;
  std::string text(bytes.begin(), bytes.end());
  std::vector<TextRecord> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a record without its line end";
    if (end == std::string::npos) break;
    std::vector<std::string> f;
    std::string line = text.substr(at, end - at);
    at = end + 2;
    size_t from = 0;
    // Takes only fields closed by a comma, so from ends at the line's length when nothing trails
    // the last one.
    for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
      f.push_back(line.substr(from, comma - from));
    EXPECT_EQ(from, line.size()) << "every field ends with a comma: " << line;
    // Has to precede the fixed fields below, which index up to f[10].
    if (f.size() < 11) {
      ADD_FAILURE() << "a short record: " << line;
      break;
    }
    auto num = [&](size_t i) {
      return static_cast<int32_t>(std::strtol(f[i].c_str(), nullptr, 10));
    };
    TextRecord r{num(0), num(1),
                 num(2), num(3),
                 num(4), num(5),
                 num(6), num(7),
                 num(8), static_cast<uint32_t>(std::strtoul(f[9].c_str(), nullptr, 10)),
                 f[10],  {},
                 {}};
    // The count word also carries flag bits, so they are masked off before it is used as a length.
    const size_t n = r.count_word & spool::kCountMask;
    // Each code has one code field and four box fields. For n = 2 that makes 21 fields: codes at
    // 11 and 12, boxes from 13 to 20. A comma inside the face name would break this count.
    if (f.size() != 11 + 5 * n) {
      ADD_FAILURE() << "the record's fields do not match its count: " << line;
      break;
    }
    for (size_t i = 0; i < n; ++i) r.codes += static_cast<char16_t>(num(11 + i));
    for (size_t i = 0; i < 4 * n; ++i) r.boxes.push_back(num(11 + n + i));
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<uint16_t> ReadGridCells(const std::string& os_path) {
  std::vector<uint8_t> file, bytes;
  // An unreadable or undecodable file gives an empty result without failing the test, so callers
  // should check the size.
  if (!platform::ReadWholeFile(os_path, file) || !spool::DecodeOwnershipGrid(file, bytes))
    return {};
  std::vector<uint16_t> cells(bytes.size() / 2);
  for (size_t i = 0; i < cells.size(); ++i)
    cells[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return cells;
}

}  // namespace testsupport
