/*
 * Starts programs and documents the way a shell does, using a table of file associations kept in a
 * text file. A start resolves the file, finds its program directly or through the table, builds
 * the arguments, and spawns the process with a detached thread that waits for its end. That thread
 * records the exit code in a shared Child record, which the handle functions look up, wait on and
 * read. Strings are ANSI at the interface and UTF-8 in the table file and in the spawned program's
 * arguments.
 */
#include "platform/shell/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/base/diag.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/kernel/error.h"
#include "platform/kernel/objects.h"

extern char** environ;

namespace platform {
namespace {

constexpr char kShowVariable[] = "KVX_STARTUP_SHOW";
constexpr int kShowNormal = 1;
constexpr int kMaxShow = 11;

// Fields are stored between tabs on one line, so a value holding either separator could not be
// read back.
bool CleanField(std::string_view s) {
  return s.find_first_of("\t\r\n") == std::string_view::npos;
}

// ---- The association table -------------------------------------------------

class TableLock {
 public:
  // Blocks until the lock is granted. O_CLOEXEC keeps a spawned program from inheriting the
  // descriptor, which would hold the lock for as long as that program ran.
  explicit TableLock(bool exclusive) {
    std::string path = JoinPath(MachineRoot(), "associations.lock");
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
  }
  // Closing the descriptor also gives up the lock.
  ~TableLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::string TablePath() {
  return JoinPath(MachineRoot(), "associations.txt");
}

// Lines "<extension>\t<verb>\t<program>\t<parameters>" in UTF-8; lines that
// do not parse are skipped.
std::vector<FileAssociation> LoadTable() {
  // Takes no lock itself; callers hold a TableLock around it, an exclusive one when they go on to
  // save.
  std::vector<FileAssociation> out;
  std::vector<uint8_t> bytes;
  if (!FileExists(TablePath()) || !ReadWholeFile(TablePath(), bytes)) return out;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    std::string_view f[4];
    size_t n = 0;
    while (n < 4) {
      size_t tab = line.find('\t');
      f[n++] = line.substr(0, tab);
      if (tab == std::string_view::npos) break;
      line = line.substr(tab + 1);
    }
    // The parameters may be empty, but their tab must be there: three fields alone do not make an
    // entry.
    if (n != 4 || f[0].empty() || f[1].empty() || f[2].empty()) continue;
    FileAssociation a;
    if (!Utf8ToAnsi(f[0], a.extension) || !Utf8ToAnsi(f[1], a.verb) ||
        !Utf8ToAnsi(f[2], a.program) || !Utf8ToAnsi(f[3], a.parameters))
      continue;
    out.push_back(std::move(a));
  }
  return out;
}

// One entry that cannot be converted stops the save before anything is written, so the old file
// stays whole.
bool SaveTable(const std::vector<FileAssociation>& table) {
  std::string out;
  for (const FileAssociation& a : table) {
    std::string f[4];
    if (!AnsiToUtf8(a.extension, f[0]) || !AnsiToUtf8(a.verb, f[1]) ||
        !AnsiToUtf8(a.program, f[2]) || !AnsiToUtf8(a.parameters, f[3]))
      return false;
    out += f[0] + '\t' + f[1] + '\t' + f[2] + '\t' + f[3] + '\n';
  }
  return WriteFileAtomic(
      TablePath(),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
}

// Copies the match out, since the loaded table is gone when the call returns. Extension and verb
// are compared without regard to case.
bool Lookup(std::string_view extension, std::string_view verb, FileAssociation& out) {
  TableLock lock(false);
  for (const FileAssociation& a : LoadTable())
    if (SameNoCase(a.extension, extension) && SameNoCase(a.verb, verb)) {
      out = a;
      return true;
    }
  return false;
}

// ---- Files -------------------------------------------------------------------

bool IsAbsolute(std::string_view path) {
  // A slash of either kind or a drive prefix counts as absolute, so "C:a.txt" is not joined to a
  // directory.
  return !path.empty() &&
         (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

std::string Resolve(std::string_view file, std::string_view directory) {
  if (IsAbsolute(file) || directory.empty()) return std::string(file);
  return JoinPath(directory, file);
}

// ".pdf" of "a\b.c.pdf"; empty when the file name has no extension.
std::string_view ExtensionOf(std::string_view path) {
  std::string_view name = FileNamePart(path);
  size_t dot = name.rfind('.');
  // A leading dot begins a name, not an extension: ".profile" has none, while "a.b.txt" gives
  // ".txt".
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
}

bool IsProgram(std::string_view path) {
  return SameNoCase(ExtensionOf(path), ".exe");
}

// ---- Processes ----------------------------------------------------------------

struct Child {
  // Set before the reaper thread starts and not changed after, so it is read without `mu`. The
  // lock guards the three result fields below, and `cv` announces `ended`.
  pid_t pid = -1;
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  bool killed = false;
  uint32_t code = 0;
};

struct Children {
  // Guards the handle map, the next handle value and the running count. It is not held together
  // with a Child's lock, so the two have no order to keep.
  std::mutex mu;
  std::unordered_map<ProcessHandle, std::shared_ptr<Child>> handles;
  ProcessHandle next = 0x3000;
  size_t running = 0;  // programs started and not yet ended
  std::condition_variable ended;
};

Children& C() {
  // Never destroyed, because detached reaper threads may still use it while the process exits.
  static auto* c = new Children;
  return *c;
}

// Waits for the child's end without reaping it, then reaps it under the
// record's lock, so a kill under that lock never reaches a reused id.
void Reap(std::shared_ptr<Child> child) {
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOWAIT);
  } while (r != 0 && errno == EINTR);
  {
    std::lock_guard<std::mutex> lock(child->mu);
    int status = 0;
    uint32_t code = 0;
    // A normal end gives the exit status, and an end by signal 128 plus the signal number: signal
    // 9 gives 137. A failed wait leaves 0.
    if (r == 0 && ::waitpid(child->pid, &status, 0) == child->pid)
      code = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status))
                               : 128u + static_cast<uint32_t>(WTERMSIG(status));
    // A code set by TerminateProcess stands, in place of the 137 that its SIGKILL would give.
    if (!child->killed) child->code = code;
    child->ended = true;
  }
  child->cv.notify_all();
  Children& c = C();
  {
    std::lock_guard<std::mutex> lock(c.mu);
    // Done after the record is marked ended, so whoever sees the count reach zero also finds the
    // exit codes in place.
    --c.running;
  }
  c.ended.notify_all();
}

// Returns a shared reference, so the record outlives the handle if another thread closes it during
// a wait. Null for an unknown handle.
std::shared_ptr<Child> FindChild(ProcessHandle handle) {
  Children& c = C();
  std::lock_guard<std::mutex> lock(c.mu);
  auto it = c.handles.find(handle);
  return it == c.handles.end() ? nullptr : it->second;
}

uintptr_t ErrorFor(int err) {
  switch (err) {
    case ENOENT:
      return kSeErrFileNotFound;
    case ENOTDIR:
      return kSeErrPathNotFound;
    case ENOMEM:
      return kSeErrOutOfMemory;
    default:
      return kSeErrAccessDenied;
  }
}

// Starts the program (OS path) with its arguments (ANSI, the program's
// name first); 0 on success, else a shell error.
uintptr_t Spawn(const std::string& program, const std::vector<std::string>& args,
                const std::string& os_directory, int show, std::shared_ptr<Child>& out) {
  std::vector<std::string> utf8;
  // The first argument is the OS path of the program; whatever the caller put in `args[0]` is
  // passed over.
  utf8.push_back(program);
  for (size_t i = 1; i < args.size(); ++i) {
    std::string a;
    if (!AnsiToUtf8(args[i], a)) return kSeErrAccessDenied;
    utf8.push_back(std::move(a));
  }
  std::vector<char*> argv;
  // The pointers are taken once the vector is complete, as growth could move the strings they
  // point into. The environment below is built the same way.
  for (std::string& a : utf8) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_store;
  const size_t prefix = std::strlen(kShowVariable);
  // Drops an inherited show setting so that the new program finds only its own. The test for '='
  // keeps variables whose names merely begin the same way.
  for (char** e = environ; e && *e; ++e)
    if (!(std::strncmp(*e, kShowVariable, prefix) == 0 && (*e)[prefix] == '='))
      env_store.push_back(*e);
  env_store.push_back(std::string(kShowVariable) + "=" + std::to_string(show));
  std::vector<char*> envp;
  for (std::string& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Input reads as empty and standard output is discarded; standard error stays that of this
  // process.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (!os_directory.empty()) posix_spawn_file_actions_addchdir_np(&fa, os_directory.c_str());
  pid_t pid = -1;
  int err = ::posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (err != 0) return ErrorFor(err);
  out = std::make_shared<Child>();
  out->pid = pid;
  {
    Children& c = C();
    std::lock_guard<std::mutex> lock(c.mu);
    // Counted before the reaper starts: a program that ends at once would otherwise take the
    // unsigned count below zero.
    ++c.running;
  }
  // The thread keeps its own reference to the record, so the child is reaped even if no handle was
  // asked for or it is closed early.
  std::thread(Reap, out).detach();
  return 0;
}

// Sets the last error from a shell code and passes the code through, so callers can return it
// directly. A missing association is reported as file not found; other codes serve as the last
// error unchanged.
uintptr_t Fails(uintptr_t code, ShellExecuteInfo* info) {
  if (info) info->result = code;
  SetLastError(code == kSeErrNoAssociation ? kErrorFileNotFound : static_cast<uint32_t>(code));
  return code;
}

bool Refuse(uintptr_t code, ShellExecuteInfo& info) {
  Fails(code, &info);
  return false;
}

}  // namespace

// ---- Associations ----------------------------------------------------------

bool SetFileAssociation(const FileAssociation& association) {
  const FileAssociation& a = association;
  // The extension needs its dot and at least one more character. Parameters may be empty.
  if (a.extension.size() < 2 || a.extension[0] != '.' || a.verb.empty() || a.program.empty() ||
      !CleanField(a.extension) || !CleanField(a.verb) || !CleanField(a.program) ||
      !CleanField(a.parameters)) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  TableLock lock(true);
  if (!lock.ok()) return false;
  std::vector<FileAssociation> table = LoadTable();
  // An extension and verb pair has one entry, so the new one replaces the old, even when only the
  // case differs.
  std::erase_if(table, [&](const FileAssociation& x) {
    return SameNoCase(x.extension, a.extension) && SameNoCase(x.verb, a.verb);
  });
  table.push_back(a);
  return SaveTable(table);
}

bool RemoveFileAssociations(std::string_view extension) {
  TableLock lock(true);
  std::vector<FileAssociation> table = LoadTable();
  size_t before = table.size();
  std::erase_if(table,
                [&](const FileAssociation& x) { return SameNoCase(x.extension, extension); });
  // When nothing matched, the table is not rewritten and the result is false.
  return table.size() != before && SaveTable(table);
}

uintptr_t FindExecutable(std::string_view file, std::string_view directory, std::string& program) {
  program.clear();
  std::string path = Resolve(file, directory);
  std::string os = AnsiPathToOs(path);
  // The document itself must exist, even though only its extension is needed to find the program.
  if (file.empty() || os.empty() || !FileExists(os)) return Fails(kSeErrFileNotFound, nullptr);
  if (IsProgram(path)) {
    program = path;
    return kShellSuccess;
  }
  FileAssociation a;
  // Only the "open" verb is consulted, and the program is returned as registered without checking
  // that it exists.
  if (!Lookup(ExtensionOf(path), "open", a)) return Fails(kSeErrNoAssociation, nullptr);
  program = a.program;
  return kShellSuccess;
}

uintptr_t FindExecutableW(std::u16string_view file, std::u16string_view directory,
                          std::u16string& program) {
  program.clear();
  std::string f, d, p;
  if (!WideToAnsi(file, f) || !WideToAnsi(directory, d)) return Fails(kSeErrFileNotFound, nullptr);
  uintptr_t r = FindExecutable(f, d, p);
  // Results above 32 mean success, as in the system's shell; only then is there a program name to
  // convert.
  if (r > 32 && !AnsiToWide(p, program)) return Fails(kSeErrFileNotFound, nullptr);
  return r;
}

// ---- Starting ------------------------------------------------------------------

bool ShellExecuteEx(ShellExecuteInfo& info) {
  // Cleared first, so a failed call does not leave a handle from an earlier use of the record.
  info.result = 0;
  info.process = 0;
  const std::string verb = info.verb.empty() ? "open" : info.verb;
  const std::string path = Resolve(info.file, info.directory);
  const std::string os = AnsiPathToOs(path);
  if (info.file.empty() || os.empty() || !FileExists(os)) return Refuse(kSeErrFileNotFound, info);

  std::string program;
  // The empty first element holds the place of the program's name, which Spawn fills in.
  std::vector<std::string> args{std::string()};
  if (IsProgram(path)) {
    // A program has no table entry, so "open" is the only verb it knows.
    if (!SameNoCase(verb, "open")) return Refuse(kSeErrNoAssociation, info);
    program = path;
    for (std::string& a : SplitCommandLine(info.parameters)) args.push_back(std::move(a));
  } else {
    FileAssociation a;
    if (!Lookup(ExtensionOf(path), verb, a)) return Refuse(kSeErrNoAssociation, info);
    program = a.program;
    // The template is split first: the document's path goes into its
    // argument whole, whatever characters it holds.
    for (const std::string& t : SplitCommandLine(a.parameters)) {
      // Only an argument that is exactly "%*" expands, to as many arguments as the caller's
      // parameters hold, possibly none.
      if (t == "%*") {
        for (std::string& p : SplitCommandLine(info.parameters)) args.push_back(std::move(p));
        continue;
      }
      std::string arg;
      for (size_t i = 0; i < t.size(); ++i) {
        // With the template `/p "%1" 50%%` and the file "/d/a b.pdf", the arguments become "/p",
        // "/d/a b.pdf" and "50%". Any other character after '%', or a '%' at the end, is copied as
        // it stands.
        if (t[i] == '%' && i + 1 < t.size()) {
          char n = t[i + 1];
          if (n == '1' || n == 'L' || n == 'l') {
            arg += path;
            ++i;
            continue;
          }
          if (n == '%') {
            arg += '%';
            ++i;
            continue;
          }
        }
        arg += t[i];
      }
      args.push_back(std::move(arg));
    }
  }
  const std::string os_program = AnsiPathToOs(program);
  // A program that is there but may not be executed is reported as not found too.
  if (os_program.empty() || ::access(os_program.c_str(), X_OK) != 0)
    return Refuse(kSeErrFileNotFound, info);
  std::string os_directory;
  if (!info.directory.empty()) {
    os_directory = AnsiPathToOs(info.directory);
    if (os_directory.empty()) return Refuse(kSeErrPathNotFound, info);
  }
  // A value outside 0 to kMaxShow falls back to normal, matching what StartupShowCommand accepts
  // on the other side.
  int show = info.show >= 0 && info.show <= kMaxShow ? info.show : kShowNormal;
  std::shared_ptr<Child> child;
  if (uintptr_t err = Spawn(os_program, args, os_directory, show, child)) return Refuse(err, info);
  // Without this flag no handle is made, yet the program still counts for WaitForStartedPrograms
  // until it ends.
  if (info.mask & kSeeMaskNoCloseProcess) {
    Children& c = C();
    std::lock_guard<std::mutex> lock(c.mu);
    info.process = c.next;
    c.next += 4;
    c.handles[info.process] = child;
  }
  info.result = kShellSuccess;
  SetLastError(kErrorSuccess);
  return true;
}

uintptr_t ShellExecute(const void* owner, std::string_view verb, std::string_view file,
                       std::string_view parameters, std::string_view directory, int show) {
  ShellExecuteInfo info;
  info.owner = owner;
  info.verb = std::string(verb);
  info.file = std::string(file);
  info.parameters = std::string(parameters);
  info.directory = std::string(directory);
  info.show = show;
  // The return value can be dropped: `result` holds either the success value or the error code.
  ShellExecuteEx(info);
  return info.result;
}

uintptr_t ShellExecuteW(const void* owner, std::u16string_view verb, std::u16string_view file,
                        std::u16string_view parameters, std::u16string_view directory, int show) {
  std::string v, f, p, d;
  if (!WideToAnsi(verb, v) || !WideToAnsi(file, f) || !WideToAnsi(parameters, p) ||
      !WideToAnsi(directory, d))
    return Fails(kSeErrFileNotFound, nullptr);
  return ShellExecute(owner, v, f, p, d, show);
}

// ---- Processes ----------------------------------------------------------------

bool TerminateProcess(ProcessHandle process, uint32_t exit_code) {
  std::shared_ptr<Child> child = FindChild(process);
  if (!child) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  std::unique_lock<std::mutex> lock(child->mu);
  // Checked under the record's lock, which Reap also holds while reaping. As long as `ended` is
  // false here, the id still belongs to this child and the signal cannot hit another process.
  if (child->ended) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  // Set before the signal, so that Reap keeps this exit code.
  child->killed = true;
  child->code = exit_code;
  ::kill(child->pid, SIGKILL);
  // The wait releases the lock, which Reap needs to record the end.
  child->cv.wait_for(lock, std::chrono::seconds(10), [&] { return child->ended; });
  return true;
}

uint32_t WaitForProcess(ProcessHandle process, uint32_t timeout_ms) {
  std::shared_ptr<Child> child = FindChild(process);
  if (!child) return kWaitFailed;
  std::unique_lock<std::mutex> lock(child->mu);
  // A time-out of 0 just polls. The result is read from `ended` under the same lock, so an end
  // that coincides with the time-out still counts as signalled.
  if (timeout_ms == kInfinite)
    child->cv.wait(lock, [&] { return child->ended; });
  else
    child->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return child->ended; });
  return child->ended ? kWaitObject0 : kWaitTimeout;
}

// Covers every program this process started, with or without a handle. True once none is running,
// at once if none was started.
bool WaitForStartedPrograms(uint32_t timeout_ms) {
  Children& c = C();
  std::unique_lock<std::mutex> lock(c.mu);
  return c.ended.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [&] { return c.running == 0; });
}

bool GetExitCodeProcess(ProcessHandle process, uint32_t* code) {
  std::shared_ptr<Child> child = FindChild(process);
  if (!child || !code) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  std::lock_guard<std::mutex> lock(child->mu);
  *code = child->ended ? child->code : kStillActive;
  return true;
}

// Still answers after the program has ended, as long as the handle is open; 0 for an unknown
// handle.
uint32_t ProcessIdOf(ProcessHandle process) {
  std::shared_ptr<Child> child = FindChild(process);
  return child ? static_cast<uint32_t>(child->pid) : 0;
}

// Drops only the table's reference. The program runs on, and a thread already waiting on it keeps
// the record.
bool CloseProcessHandle(ProcessHandle process) {
  Children& c = C();
  std::lock_guard<std::mutex> lock(c.mu);
  return c.handles.erase(process) != 0;
}

// ---- The started program's side ----------------------------------------------

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = line.size();
  while (true) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if ((c == ' ' || c == '\t') && !quoted) break;
      if (c == '\\') {
        size_t j = i;
        while (j < n && line[j] == '\\') ++j;
        // Backslashes are special only before a quote. Two and a quote give one backslash and a
        // quote that opens or closes; three and a quote give one backslash and a literal quote. In
        // `C:\dir` they stay as they are.
        size_t count = j - i;
        if (j < n && line[j] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2) {
            arg += '"';
            i = j + 1;
          } else {
            i = j;
          }
        } else {
          arg.append(count, '\\');
          i = j;
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes, a doubled quote is one literal quote and the quoted part goes on.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    // Reached for `""` as well, which yields an empty argument.
    out.push_back(std::move(arg));
  }
  return out;
}

namespace {

// The inverse of SplitCommandLine for one argument. It always adds the outer quotes, so blanks and
// an empty argument survive the split.
template <typename Char>
std::basic_string<Char> Quote(std::basic_string_view<Char> argument) {
  std::basic_string<Char> out(1, Char('"'));
  // Backslashes are counted, not copied, because how many to write depends on what follows. One
  // before a quote becomes three and the quote; before a letter it stays one; in `C:\dir\` the
  // last becomes two, so it does not escape the closing quote.
  size_t backslashes = 0;
  for (Char c : argument) {
    if (c == Char('\\')) {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == Char('"') ? 2 * backslashes + 1 : backslashes, Char('\\'));
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote are doubled.
  out.append(2 * backslashes, Char('\\'));
  out += Char('"');
  return out;
}

}  // namespace

std::string QuoteArgument(std::string_view argument) {
  return Quote(argument);
}

std::u16string QuoteArgument(std::u16string_view argument) {
  return Quote(argument);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 0; i < argc && argv && argv[i]; ++i) {
    std::string a;
    // An argument with no ANSI form keeps its original bytes, so the count and positions still
    // match `argv`.
    if (!Utf8ToAnsi(argv[i], a)) a = argv[i];
    out.push_back(std::move(a));
  }
  return out;
}

int StartupShowCommand() {
  const char* v = std::getenv(kShowVariable);
  if (!v || !*v) return kShowNormal;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  // The whole value must be a number in range; "3x", "-1" and "12" all give the normal show
  // command.
  return (end && *end == '\0' && n >= 0 && n <= kMaxShow) ? static_cast<int>(n) : kShowNormal;
}

}  // namespace platform
