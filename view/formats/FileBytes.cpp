#include "view/formats/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "view/ImageError.h"

namespace lumaro {

std::vector<uint8_t> ReadFileBytes(const std::string& path, const std::string& format) {
  auto fail = [&](int e) -> EImageError {
    return EImageError(format + ": cannot open \"" + path + "\": " + std::strerror(e));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = S_ISREG(st.st_mode) ? errno : EISDIR;
    ::close(fd);
    throw fail(e);
  }
  std::vector<uint8_t> bytes(size_t(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      throw fail(e);
    }
    if (n == 0) break;  // the file shrank meanwhile
    done += size_t(n);
  }
  bytes.resize(done);
  ::close(fd);
  return bytes;
}

}  // namespace lumaro
