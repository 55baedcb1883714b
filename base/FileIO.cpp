#include "base/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lumaro {

namespace {

EFileError Fail(const char* verb, const std::string& path, int error) {
  return EFileError(std::string("cannot ") + verb + " \"" + path + "\": " + std::strerror(error),
                    error);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t CurrentUmask() {
  // umask can only be read by setting it; done once, before threads matter.
  static const mode_t mask = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

// The file a write to path lands in: path itself, or when path is a symbolic
// link, the file the chain of links ends at (made when it does not exist).
// Replacing the link by a plain file would cut it from its target, which
// users link on purpose (a settings file kept in a synced folder).
std::string FinalTarget(const std::string& path) {
  std::string current = path;
  // As many hops as the kernel follows; a loop then fails in rename.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n <= 0 || size_t(n) >= link.size()) return current;
    link.resize(size_t(n));
    current = link.front() == '/' ? link : FolderOf(current) + "/" + link;
  }
  return current;
}

// The directory entry of a rename reaches the disk only with the folder's own
// sync; without it a crash can bring back the old file after we said "saved".
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

void TFileHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

TFileHandle OpenRegularFile(const std::string& path, uint64_t& size) {
  TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.Valid()) throw Fail("open", path, errno);
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) throw Fail("open", path, errno);
  if (S_ISDIR(st.st_mode)) throw Fail("open", path, EISDIR);
  if (!S_ISREG(st.st_mode))
    throw EFileError("cannot open \"" + path + "\": it is not a regular file", 0);
  // O_NONBLOCK only kept a FIFO from blocking the open; reads of a regular
  // file are unaffected, but clear it all the same.
  ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
  size = uint64_t(st.st_size);
  return file;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path, uint64_t cap) {
  uint64_t size = 0;
  const TFileHandle file = OpenRegularFile(path, size);
  if (size > cap)
    throw EFileError("cannot read \"" + path + "\": the file is larger than " +
                         std::to_string(cap) + " bytes",
                     0);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  bytes.resize(ReadAt(file.Get(), 0, bytes.data(), bytes.size(), path));
  return bytes;
}

size_t ReadAt(int fd, uint64_t offset, void* data, size_t size, const std::string& path) {
  auto* dst = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, dst + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Fail("read", path, errno);
    if (n == 0) break;
    done += size_t(n);
  }
  return done;
}

void WriteAll(int fd, const void* data, size_t size, const std::string& path) {
  // A large block starts on its way to the disk at once, while the writer
  // makes the next one: the sync that ends an atomic write then waits for
  // little. Only a hint; a descriptor that is no file ignores it.
  constexpr size_t kWriteBackFrom = size_t(1) << 20;
  const off_t start = size >= kWriteBackFrom ? ::lseek(fd, 0, SEEK_CUR) : off_t(-1);
  const size_t total = size;
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Fail("write", path, errno);
    if (n == 0) throw Fail("write", path, EIO);
    p += n;
    size -= size_t(n);
  }
  if (start >= 0) ::sync_file_range(fd, start, off_t(total), SYNC_FILE_RANGE_WRITE);
}

void WriteFileAtomic(const std::string& path, const std::function<void(int fd)>& write) {
  const std::string target = FinalTarget(path);
  const std::string folder = FolderOf(target);
  std::string temp = folder + "/." + NameOf(target) + ".XXXXXX";
  TFileHandle file(::mkostemp(temp.data(), O_CLOEXEC));
  if (!file.Valid()) throw Fail("write", path, errno);
  try {
    struct stat old {};
    // The new file is ours, not the old one's owner's: set-user-ID and
    // set-group-ID bits would hand our rights to whoever runs it.
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 0777)
                                                           : (0666 & ~CurrentUmask());
    if (::fchmod(file.Get(), mode) != 0) throw Fail("write", path, errno);
    write(file.Get());
    if (::fsync(file.Get()) != 0) throw Fail("write", path, errno);
    const int fd = file.Release();
    if (::close(fd) != 0) throw Fail("write", path, errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) throw Fail("write", path, errno);
  } catch (...) {
    file.Close();
    ::unlink(temp.c_str());
    throw;
  }
  SyncFolder(folder);
}

void WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes) {
  WriteFileAtomic(path, [&](int fd) { WriteAll(fd, bytes.data(), bytes.size(), path); });
}

void CreateFolders(const std::string& path, unsigned mode) {
  if (path.empty()) throw EFileError("cannot create \"\": no folder named", ENOENT);
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    // "a//b" and a trailing '/' give empty steps, which exist already.
    if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), mode_t(mode)) != 0 && errno != EEXIST)
      throw Fail("create", part, errno);
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw Fail("create", path, errno);
  if (!S_ISDIR(st.st_mode)) throw Fail("create", path, ENOTDIR);
}

std::string GetTempFolder() {
  const char* dir = std::getenv("TMPDIR");
  struct stat st {};
  if (dir && *dir && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string folder = dir;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  return "/tmp";
}

std::string CreateTempFile(const std::string& folder, const std::string& prefix,
                           const std::string& extension) {
  std::string path = folder + "/" + prefix + "XXXXXX" + extension;
  const int fd = ::mkostemps(path.data(), int(extension.size()), O_CLOEXEC);
  if (fd < 0) throw Fail("create", path, errno);
  ::close(fd);
  return path;
}

}  // namespace lumaro
