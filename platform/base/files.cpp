/*
 * Turns ANSI and UTF-16 paths into OS paths and reads, copies, deletes and atomically replaces the
 * files they name. ANSI paths pass through AnsiPathToOs first, where an empty result means
 * failure. Opens for reading end in OpenRegularFd, which admits regular files only. A replacement
 * is written by AtomicFileWriter into a TempFile in the target's folder, and Commit closes that
 * file before renaming it over the target. The ANSI copy and delete calls also report their
 * outcome through SetLastError.
 */
#include "platform/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

#include "platform/base/text.h"
#include "platform/kernel/error.h"

namespace platform {

std::string AnsiPathToOs(std::string_view ansi_path) {
  std::string utf8;
  if (!AnsiToUtf8(ansi_path, utf8)) return {};
  // Separators are replaced after the conversion: in UTF-8 the byte 0x5C is always a backslash,
  // while some double-byte code pages also use it as a trail byte.
  for (char& c : utf8)
    if (c == '\\') c = kPathSeparator;
  return utf8;
}

std::string WidePathToOs(std::u16string_view wide_path) {
  std::string utf8;
  if (!WideToUtf8(wide_path, utf8)) return {};
  for (char& c : utf8)
    if (c == '\\') c = kPathSeparator;
  return utf8;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  // An empty dir adds no separator, so the name stays relative instead of landing in the root.
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out += kPathSeparator;
  out += name;
  return out;
}

size_t FileNameOffset(std::string_view path) {
  size_t p = path.find_last_of("/\\");
  return p == std::string_view::npos ? 0 : p + 1;
}

std::string_view FileNamePart(std::string_view path) {
  return path.substr(FileNameOffset(path));
}

std::string_view DirPart(std::string_view path) {
  size_t off = FileNameOffset(path);
  // The separator is dropped too: "a/b" gives "a", but "/b" gives an empty view just as "b" does,
  // and DirOf has to tell those two apart.
  return off == 0 ? std::string_view() : path.substr(0, off - 1);
}

bool EndsWithNoCase(std::string_view path, std::string_view tail) {
  // The size test comes first because the subtraction would wrap for a path shorter than the tail.
  return path.size() >= tail.size() && SameNoCase(path.substr(path.size() - tail.size()), tail);
}

namespace {

// The open(2) flags of an fopen mode; false for a mode fopen would refuse.
bool OpenFlags(const char* mode, int& flags) {
  if (!mode) return false;
  switch (mode[0]) {
    case 'r':
      flags = O_RDONLY;
      break;
    case 'w':
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = O_WRONLY | O_CREAT | O_APPEND;
      break;
    default:
      return false;
  }
  for (const char* m = mode + 1; *m; ++m) {
    // Only the access mode changes, so "w+" keeps O_CREAT and O_TRUNC while "r+" still needs an
    // existing file. Other letters, such as 'b', are passed over.
    if (*m == '+') flags = (flags & ~O_ACCMODE) | O_RDWR;
    if (*m == 'x') flags |= O_EXCL;
    if (*m == 'e') flags |= O_CLOEXEC;
  }
  return true;
}

// A descriptor of the regular file at the path, or -1 (errno EISDIR for a
// folder, EINVAL for anything else that is not a regular file). The open
// does not block, so a pipe or a device cannot hold it up; the descriptor
// blocks again once it is known to be a regular file.
int OpenRegularFd(const std::string& os_path, int flags) {
  if (os_path.empty()) {
    errno = EINVAL;
    return -1;
  }
  const int fd = ::open(os_path.c_str(), flags | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // The error is chosen before close, which may change errno. After a failed fstat the zeroed st
    // is no folder, so the answer is EINVAL.
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

FILE* OpenRegularFile(const std::string& os_path, const char* mode) {
  int flags = 0;
  if (!OpenFlags(mode, flags)) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = OpenRegularFd(os_path, flags);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, mode);
  // On success the stream owns the descriptor and fclose closes it; only a failed fdopen leaves it
  // to be closed here.
  if (!f) ::close(fd);
  return f;
}

FILE* OpenFileAnsi(std::string_view ansi_path, const char* mode) {
  if (ansi_path.empty()) return nullptr;
  std::string os = AnsiPathToOs(ansi_path);
  if (os.empty()) return nullptr;
  return OpenRegularFile(os, mode);
}

FileReader::FileReader(const std::string& os_path)
    : fd_(OpenRegularFd(os_path, O_RDONLY | O_CLOEXEC)) {}

FileReader FileReader::OpenAnsi(std::string_view ansi_path) {
  if (ansi_path.empty()) return FileReader();
  // A path that does not convert comes back empty, which OpenRegularFd refuses, so the caller sees
  // a reader that is not ok().
  return FileReader(AnsiPathToOs(ansi_path));
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left at -1, so its destructor does not close the descriptor that moved here.
FileReader::FileReader(FileReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::optional<uint64_t> FileReader::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool FileReader::ReadAt(uint64_t offset, void* out, size_t n) const {
  // A larger offset would turn negative in the cast to off_t.
  if (fd_ < 0 || offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  auto* to = static_cast<uint8_t*>(out);
  // pread may deliver less than asked, so the loop goes on until n is used up. With n = 100 and 60
  // bytes left in the file, the first pass gives 60 and the next gives 0, which returns false with
  // those 60 bytes already in out.
  while (n > 0) {
    const ssize_t got = ::pread(fd_, to, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

namespace {
// Takes over the stream and closes it whether or not reading worked. After a read error, out holds
// the bytes that came before it.
bool ReadAll(FILE* f, std::vector<uint8_t>& out) {
  out.clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}
}  // namespace

bool ReadWholeFile(const std::string& os_path, std::vector<uint8_t>& out) {
  FILE* f = OpenRegularFile(os_path, "rb");
  if (!f) return false;
  return ReadAll(f, out);
}

bool ReadWholeFileAnsi(std::string_view ansi_path, std::vector<uint8_t>& out) {
  FILE* f = OpenFileAnsi(ansi_path, "rb");
  if (!f) return false;
  return ReadAll(f, out);
}

bool FileExists(const std::string& os_path) {
  struct stat st;
  return ::stat(os_path.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& os_path) {
  return ::unlink(os_path.c_str()) == 0;
}

bool CopyFileAnsi(std::string_view from, std::string_view to, bool fail_if_exists) {
  std::string src = AnsiPathToOs(from), dst = AnsiPathToOs(to);
  std::vector<uint8_t> bytes;
  // The whole source is in memory before the target is touched, so a file can be copied onto
  // itself when fail_if_exists is off. Every failure to read it is reported as not found.
  if (from.empty() || src.empty() || !ReadWholeFile(src, bytes)) {
    SetLastError(kErrorFileNotFound);
    return false;
  }
  if (to.empty() || dst.empty()) {
    SetLastError(kErrorPathNotFound);
    return false;
  }
  if (fail_if_exists && FileExists(dst)) {
    SetLastError(kErrorAlreadyExists);
    return false;
  }
  if (!WriteFileAtomic(dst, bytes)) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  SetLastError(kErrorSuccess);
  return true;
}

bool DeleteFileAnsi(std::string_view ansi_path) {
  std::string os = AnsiPathToOs(ansi_path);
  if (ansi_path.empty() || os.empty() || !RemoveFile(os)) {
    SetLastError(kErrorFileNotFound);
    return false;
  }
  SetLastError(kErrorSuccess);
  return true;
}

std::optional<uint64_t> FileSize(const std::string& os_path) {
  struct stat st;
  if (::stat(os_path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::string TempDir() {
  const char* t = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  return (t && *t) ? std::string(t) : std::string("/tmp");
}

namespace {

// Creates a new file of a name no other file has (prefix and six random
// characters) with open's usual mode rule, as mkstemp does for mode 0600.
int CreateUniqueFile(const std::string& dir, std::string_view prefix, unsigned mode,
                     std::string& path) {
  static constexpr char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, so threads creating files at once share no random state.
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name(prefix);
    uint64_t bits = random();
    // Each character uses six fresh bits, a value from 0 to 63, taken modulo the 62 letters and
    // digits; 62 and 63 wrap round to 'A' and 'B'. The "- 1" leaves out the string's terminator.
    for (int i = 0; i < 6; ++i, bits >>= 6) name += kChars[bits % (sizeof kChars - 1)];
    path = JoinPath(dir, name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    // O_EXCL makes the test for an existing name and the creation one step. Only a taken name is
    // worth another try; other errors, such as a missing folder, would recur.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

TempFile::TempFile(std::string_view dir, std::string_view prefix, unsigned mode) {
  std::string base = dir.empty() ? TempDir() : std::string(dir);
  std::string path;
  int fd = CreateUniqueFile(base, prefix, mode, path);
  // path_ stays empty and file_ null, so ok() is false and the destructor has nothing to delete.
  if (fd < 0) return;
  path_ = std::move(path);
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    ::close(fd);
    ::unlink(path_.c_str());
    path_.clear();
  }
}

TempFile::~TempFile() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!keep_) Remove();
}

bool TempFile::Write(const void* data, size_t size) {
  if (!file_ || failed_) return false;
  // failed_ is never reset: after one short write, further writes are refused and Close returns
  // false.
  if (size && std::fwrite(data, 1, size, file_) != size) failed_ = true;
  return !failed_;
}

bool TempFile::Close(bool sync) {
  if (!file_) return false;
  // The stdio buffer must be flushed before fsync, which reaches only data already handed to the
  // system.
  bool ok = !failed_ && std::fflush(file_) == 0 && !std::ferror(file_);
  if (ok && sync && ::fsync(::fileno(file_)) != 0) ok = false;
  // The stream is closed even after a failure, so it does not leak. path_ stays set, since Commit
  // still needs it for the rename.
  if (std::fclose(file_) != 0) ok = false;
  file_ = nullptr;
  if (!ok) failed_ = true;
  return ok;
}

void TempFile::Remove() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

namespace {
std::string DirOf(const std::string& path) {
  std::string_view d = DirPart(path);
  // DirPart is empty for both "/name" and "name"; the first belongs in "/", the second in the
  // current folder.
  if (d.empty()) return path.size() && (path[0] == '/' || path[0] == '\\') ? "/" : ".";
  return std::string(d);
}
}  // namespace

// target_ is declared before temp_, so it is already set when DirOf reads it. Sharing the target's
// folder keeps the later rename within one file system.
AtomicFileWriter::AtomicFileWriter(std::string os_target)
    : target_(std::move(os_target)), temp_(DirOf(target_), "~kvxtmp", 0666) {
  // The new file takes the permission bits of the file it replaces before
  // anything is written into it.
  struct stat st;
  // fchmod is needed because the umask already cut the creation mode. The mask 01777 carries over
  // the permission and sticky bits but not setuid or setgid.
  if (temp_.ok() && ::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      ::fchmod(::fileno(temp_.file()), st.st_mode & 01777) != 0)
    failed_ = true;
}

AtomicFileWriter::~AtomicFileWriter() {
  if (!done_) temp_.Remove();
}

bool AtomicFileWriter::Write(const void* data, size_t size) {
  if (!ok()) return false;
  if (!temp_.Write(data, size)) failed_ = true;
  return !failed_;
}

bool AtomicFileWriter::Commit(bool sync) {
  if (done_) return false;
  // Set before any step can fail: a second Commit is refused, and the destructor leaves the
  // cleanup to the paths below.
  done_ = true;
  if (!ok() || !temp_.Close(sync)) {
    temp_.Remove();
    return false;
  }
  // rename swaps the name in one step, so another process opening the target finds either the old
  // file or the complete new one.
  if (std::rename(temp_.path().c_str(), target_.c_str()) != 0) {
    temp_.Remove();
    return false;
  }
  // Without this, temp_'s destructor would unlink the temporary name, which no longer belongs to
  // this file.
  temp_.Keep();
  return true;
}

bool WriteFileAtomic(const std::string& os_path, std::span<const uint8_t> data, bool sync) {
  AtomicFileWriter w(os_path);
  // If Write fails, Commit is skipped and w's destructor removes the temporary file. Empty data
  // still commits, giving an empty file.
  return w.Write(data) && w.Commit(sync);
}

}  // namespace platform
