#include "platform/base/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/text.h"
#include "platform/kernel/error.h"

namespace platform {

std::string AnsiPathToOs(std::string_view ansi_path) {
  std::string utf8;
  if (!AnsiToUtf8(ansi_path, utf8)) return {};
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
  return off == 0 ? std::string_view() : path.substr(0, off - 1);
}

bool EndsWithNoCase(std::string_view path, std::string_view tail) {
  return path.size() >= tail.size() && SameNoCase(path.substr(path.size() - tail.size()), tail);
}

FILE* OpenFileAnsi(std::string_view ansi_path, const char* mode) {
  if (ansi_path.empty()) return nullptr;
  std::string os = AnsiPathToOs(ansi_path);
  if (os.empty()) return nullptr;
  return std::fopen(os.c_str(), mode);
}

namespace {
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
  FILE* f = std::fopen(os_path.c_str(), "rb");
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
  return (t && *t) ? std::string(t) : std::string("/tmp");
}

TempFile::TempFile(std::string_view dir, std::string_view prefix) {
  std::string base = dir.empty() ? TempDir() : std::string(dir);
  std::string tmpl = JoinPath(base, std::string(prefix) + "XXXXXX");
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) return;
  path_ = buf.data();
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
  if (size && std::fwrite(data, 1, size, file_) != size) failed_ = true;
  return !failed_;
}

bool TempFile::Close() {
  if (!file_) return false;
  bool ok = !failed_ && std::fflush(file_) == 0 && !std::ferror(file_);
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
  if (d.empty()) return path.size() && (path[0] == '/' || path[0] == '\\') ? "/" : ".";
  return std::string(d);
}
}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string os_target)
    : target_(std::move(os_target)), temp_(DirOf(target_), "~kvxtmp") {}

AtomicFileWriter::~AtomicFileWriter() {
  if (!done_) temp_.Remove();
}

bool AtomicFileWriter::Write(const void* data, size_t size) {
  if (!ok()) return false;
  if (!temp_.Write(data, size)) failed_ = true;
  return !failed_;
}

bool AtomicFileWriter::Commit() {
  if (done_) return false;
  done_ = true;
  if (!ok() || !temp_.Close()) {
    temp_.Remove();
    return false;
  }
  // Keep the permissions an ordinary new file would get.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp_.path().c_str(), 0666 & ~mask);
  if (std::rename(temp_.path().c_str(), target_.c_str()) != 0) {
    temp_.Remove();
    return false;
  }
  temp_.Keep();
  return true;
}

bool WriteFileAtomic(const std::string& os_path, std::span<const uint8_t> data) {
  AtomicFileWriter w(os_path);
  return w.Write(data) && w.Commit();
}

}  // namespace platform
