#pragma once
// The program's one way to read and write whole files.
//
// Reading: an owning descriptor, and one capped whole-file read whose errors
// carry the errno of the call that failed.
// Writing: every file the program writes goes through WriteFileAtomic. The new
// content goes to a temporary file in the target's folder, is flushed to disk,
// and only then renamed over the target; on any failure the old file stays as
// it was, byte for byte, and the temporary is removed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumaro {

// A file that cannot be opened, read or written. The text is
// "cannot <verb> \"<path>\": <reason>"; Errno() is the errno behind it (0 when
// the reason is ours, such as a file over the cap).
class EFileError : public std::runtime_error {
 public:
  EFileError(const std::string& what, int error) : std::runtime_error(what), errno_(error) {}
  int Errno() const { return errno_; }

 private:
  int errno_;
};

// An open file descriptor, closed when the handle goes.
class TFileHandle {
 public:
  TFileHandle() = default;
  explicit TFileHandle(int fd) : fd_(fd) {}
  ~TFileHandle() { Close(); }
  TFileHandle(TFileHandle&& other) noexcept : fd_(other.Release()) {}
  TFileHandle& operator=(TFileHandle&& other) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Close();

 private:
  int fd_ = -1;
};

// Opens a regular file for reading and returns its size through size. Throws
// EFileError: "cannot open" with the errno of open or fstat, EISDIR for a
// folder, and "is not a regular file" (errno 0) for a FIFO, socket or device,
// which could block or never end.
TFileHandle OpenRegularFile(const std::string& path, uint64_t& size);

// The largest file ReadWholeFile takes unless told otherwise.
constexpr uint64_t kDefaultReadCap = uint64_t(2) << 30;

// The whole file, at most cap bytes; a larger file throws EFileError
// ("cannot read \"P\": the file is larger than N bytes"). A file that shrinks
// while being read gives what was there.
std::vector<uint8_t> ReadWholeFile(const std::string& path, uint64_t cap = kDefaultReadCap);

// Reads up to size bytes at offset; returns how many were read (fewer at the
// end of the file). Throws EFileError with the errno of pread.
size_t ReadAt(int fd, uint64_t offset, void* data, size_t size, const std::string& path);

// Writes all of size bytes to fd, retrying short writes. Throws EFileError
// ("cannot write") with the errno of write.
void WriteAll(int fd, const void* data, size_t size, const std::string& path);

// Writes path atomically: write(fd) fills a temporary file beside path, which
// is then synced and renamed over path. A path that is a symbolic link stays
// one: the file it leads to is replaced. A new file gets the permissions 0666
// less the umask; a replaced file keeps its own read, write and execute bits
// but never a set-user-ID, set-group-ID or sticky bit. Throws EFileError (or
// whatever write throws) and leaves no temporary behind. path must name a
// file in an existing folder.
void WriteFileAtomic(const std::string& path, const std::function<void(int fd)>& write);
void WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes);

// Creates the folder path and each missing folder above it with mode (less
// the umask, as mkdir does); folders that exist stay as they are. Throws
// EFileError ("cannot create \"P\": reason") when a part cannot be made or
// is no folder.
void CreateFolders(const std::string& path, unsigned mode);

// The folder for temporary files: $TMPDIR when it names a folder, else /tmp.
std::string GetTempFolder();

// Creates a new empty file with a unique name in folder (mkstemp: never an
// existing file, readable and writable by the user only) and returns its path.
// prefix starts the name; extension, if not empty, ends it (".bmp").
std::string CreateTempFile(const std::string& folder, const std::string& prefix,
                           const std::string& extension = "");

}  // namespace lumaro
