// Files named by ANSI paths, unique temporary files and atomic replacement.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

constexpr char kPathSeparator = '/';

// Converts an ANSI path (system code page) into the OS path (UTF-8). A
// backslash stands for the native separator. Empty on a conversion failure.
std::string AnsiPathToOs(std::string_view ansi_path);
// The same for a UTF-16 path.
std::string WidePathToOs(std::u16string_view wide_path);

// Joins two path pieces with the native separator.
std::string JoinPath(std::string_view dir, std::string_view name);
// Offset just past the last '/' or '\' (0 when there is none).
size_t FileNameOffset(std::string_view path);
std::string_view FileNamePart(std::string_view path);
std::string_view DirPart(std::string_view path);

// True when the last three characters equal ext3 without regard to case.
bool EndsWithNoCase(std::string_view path, std::string_view tail);

// fopen of a path that opens regular files only: a folder, a device or a
// pipe answers as a file that cannot be opened (null, errno EISDIR for a
// folder, EINVAL otherwise), and opening one never blocks.
FILE* OpenRegularFile(const std::string& os_path, const char* mode);
// The same for an ANSI path.
FILE* OpenFileAnsi(std::string_view ansi_path, const char* mode);

// A regular file open for reading at given offsets: opening it is refused as
// OpenRegularFile refuses, and a read never moves a shared position.
class FileReader {
 public:
  FileReader() = default;
  explicit FileReader(const std::string& os_path);
  // The file named by an ANSI path.
  static FileReader OpenAnsi(std::string_view ansi_path);
  ~FileReader();
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  bool ok() const { return fd_ >= 0; }
  // The file's size now; nothing when it cannot be had.
  std::optional<uint64_t> Size() const;
  // Exactly `n` bytes from `offset`; false when the file holds fewer there.
  bool ReadAt(uint64_t offset, void* out, size_t n) const;

 private:
  int fd_ = -1;
};

bool ReadWholeFile(const std::string& os_path, std::vector<uint8_t>& out);
bool ReadWholeFileAnsi(std::string_view ansi_path, std::vector<uint8_t>& out);
bool FileExists(const std::string& os_path);
bool RemoveFile(const std::string& os_path);

// Copies a file named by ANSI paths; the target is replaced only when the
// copy is complete. With fail_if_exists an existing target stays and the
// call fails (kErrorAlreadyExists).
bool CopyFileAnsi(std::string_view from, std::string_view to, bool fail_if_exists);
// Deletes a file named by an ANSI path.
bool DeleteFileAnsi(std::string_view ansi_path);
std::optional<uint64_t> FileSize(const std::string& os_path);

// A unique temporary file (mkstemp), deleted when the object goes unless
// kept. The file is created empty and open for writing.
class TempFile {
 public:
  // In dir (OS path); an empty dir means the system temporary folder. The
  // file is created with `mode` less the process umask.
  explicit TempFile(std::string_view dir = {}, std::string_view prefix = "kvx",
                    unsigned mode = 0600);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool ok() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }
  FILE* file() const { return file_; }
  // Writes all bytes; false on any short write.
  bool Write(const void* data, size_t size);
  bool Write(std::span<const uint8_t> data) { return Write(data.data(), data.size()); }
  // Flushes and closes; false when any write or the close failed. With
  // `sync` the data reach the disk before the close.
  bool Close(bool sync = false);
  // Leaves the file in place after destruction.
  void Keep() { keep_ = true; }
  void Remove();

 private:
  std::string path_;
  FILE* file_ = nullptr;
  bool failed_ = false;
  bool keep_ = false;
};

// Writes a file by way of a temporary file in the same folder, every write and
// the close checked, synced to the disk (unless the commit says otherwise),
// then renamed over the target. The new
// file keeps the permission bits of the target it replaces (a new target gets
// those of an ordinary new file); the process umask is never changed. On
// failure the target is left as it was and the temporary file removed.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::string os_target);
  ~AtomicFileWriter();  // abandons an uncommitted write
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  bool ok() const { return temp_.ok() && !failed_; }
  bool Write(const void* data, size_t size);
  bool Write(std::span<const uint8_t> data) { return Write(data.data(), data.size()); }
  // Replaces the target; with `sync` only once the bytes are on the disk.
  bool Commit(bool sync = true);

 private:
  std::string target_;
  TempFile temp_;
  bool failed_ = false;
  bool done_ = false;
};

// Writes bytes to a file atomically (see AtomicFileWriter).
bool WriteFileAtomic(const std::string& os_path, std::span<const uint8_t> data, bool sync = true);

// The system temporary folder (TMPDIR, else /tmp).
std::string TempDir();

}  // namespace platform
