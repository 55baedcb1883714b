#include "view/formats/FileBytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "view/ImageError.h"

namespace lumaro {

namespace {

// Below this a plain read is as cheap as setting up a mapping.
constexpr size_t kMapThreshold = size_t(1) << 20;

EImageError OpenError(const std::string& path, const std::string& format, int e) {
  return EImageError(format + ": cannot open \"" + path + "\": " + std::strerror(e));
}

// Opens a regular file for reading; returns its size through size.
int OpenRegular(const std::string& path, const std::string& format, size_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw OpenError(path, format, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = S_ISREG(st.st_mode) ? errno : EISDIR;
    ::close(fd);
    throw OpenError(path, format, e);
  }
  size = size_t(st.st_size);
  return fd;
}

std::vector<uint8_t> ReadAll(int fd, size_t size, const std::string& path,
                             const std::string& format) {
  std::vector<uint8_t> bytes(size);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      throw OpenError(path, format, e);
    }
    if (n == 0) break;  // the file shrank meanwhile
    done += size_t(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path, const std::string& format) {
  size_t size = 0;
  const int fd = OpenRegular(path, format, size);
  std::vector<uint8_t> bytes = ReadAll(fd, size, path, format);
  ::close(fd);
  return bytes;
}

TFileView::TFileView(const std::string& path, const std::string& format) {
  size_t size = 0;
  const int fd = OpenRegular(path, format, size);
  if (size < kMapThreshold) {
    copy_ = ReadAll(fd, size, path, format);
    ::close(fd);
    data_ = copy_.data();
    size_ = copy_.size();
    return;
  }
  // Read into anonymous memory with huge pages rather than mapping the file:
  // a mapped file that another program truncates meanwhile would kill us with
  // SIGBUS, and huge pages make the copy's page faults cheap.
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    const int e = errno;
    ::close(fd);
    throw OpenError(path, format, e);
  }
  ::madvise(p, size, MADV_HUGEPAGE);
  map_ = p;
  mapSize_ = size;
  auto* dst = static_cast<uint8_t*>(p);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, dst + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      ::munmap(map_, mapSize_);
      throw OpenError(path, format, e);
    }
    if (n == 0) break;  // the file shrank meanwhile
    done += size_t(n);
  }
  ::close(fd);
  data_ = dst;
  size_ = done;
}

TFileView::~TFileView() {
  if (map_) ::munmap(map_, mapSize_);
}

}  // namespace lumaro
