#include "base/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/ImageError.h"

namespace lumaro {

namespace {

// The first read takes this much: enough for the EXIF block of nearly every
// camera file (at most 64 KiB) with an APP0 segment in front.
constexpr uint64_t kFirstRead = 96 * 1024;
// The head of a file is kept up to this size; further bytes go through the
// window, which reads this much at a time.
constexpr uint64_t kHeadCap = uint64_t(1) << 20;
constexpr uint64_t kWindow = uint64_t(256) << 10;
constexpr uint64_t kWindowBack = uint64_t(16) << 10;

[[noreturn]] void ThrowReadError(const std::string& path, int err) {
  throw EImageError("EXIF: cannot read \"" + path + "\": " + std::strerror(err));
}

}  // namespace

void TByteSource::AssignMemory(const uint8_t* data, size_t size) {
  fd_ = -1;
  data_ = data;
  loaded_ = size_ = size;
}

void TByteSource::AssignFile(int fd, const std::string& path) {
  struct stat st {};
  if (fstat(fd, &st) != 0) ThrowReadError(path, errno);
  if (S_ISDIR(st.st_mode)) ThrowReadError(path, EISDIR);
  fd_ = fd;
  data_ = buffer_.Data();
  loaded_ = 0;
  windowStart_ = windowLength_ = 0;
  size_ = st.st_size > 0 ? uint64_t(st.st_size) : 0;
  // A read error right at the start is the file's, not the data's.
  const uint64_t first = std::min(size_, kFirstRead);
  if (first > 0 && !Ensure(first) && errno != 0 && size_ != 0) ThrowReadError(path, errno);
}

void TByteSource::Release() {
  // Small buffers serve the next file; a large one (a long scan) goes: the
  // viewer's memory peak matters more than the page faults it would spare.
  if (buffer_.Size() > 4 * kFirstRead) buffer_.Reset();
  if (window_.Size() > kWindow) window_.Reset();
  windowStart_ = windowLength_ = 0;
  fd_ = -1;
  data_ = nullptr;
  loaded_ = size_ = 0;
}

bool TByteSource::Ensure(uint64_t end) {
  if (end <= loaded_) return true;
  if (end > size_ || fd_ < 0) return false;
  // Grow by doubling so that a walk through the head costs few reads.
  const uint64_t want = std::min({size_, std::max({end, loaded_ * 2, kFirstRead}), kHeadCap});
  if (want > buffer_.Size()) {
    THugeBuffer bigger{size_t(want)};
    if (loaded_) std::memcpy(bigger.Data(), buffer_.Data(), size_t(loaded_));
    buffer_ = std::move(bigger);
  }
  data_ = buffer_.Data();
  errno = 0;
  while (loaded_ < want) {
    const ssize_t got = pread(fd_, buffer_.Data() + loaded_, size_t(want - loaded_), off_t(loaded_));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      size_ = loaded_;  // the file shrank or cannot be read further: it ends here
      return end <= size_;
    }
    loaded_ += uint64_t(got);
  }
  return true;
}

bool TByteSource::EnsureWindow(uint64_t pos, uint64_t n) {
  if (pos >= windowStart_ && pos + n <= windowStart_ + windowLength_) return true;
  // A little in front of pos too: directories point back to values near them.
  const uint64_t start = pos - std::min(pos, kWindowBack);
  const uint64_t want = std::min(size_ - start, std::max(pos - start + n, kWindow));
  if (want > window_.Size()) {
    window_.Reset();
    window_ = THugeBuffer(size_t(want));
  }
  windowStart_ = start;
  windowLength_ = 0;
  errno = 0;
  while (windowLength_ < want) {
    const ssize_t got =
        pread(fd_, window_.Data() + windowLength_, size_t(want - windowLength_), off_t(start + windowLength_));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      size_ = start + windowLength_;  // the file shrank or cannot be read further: it ends here
      return pos + n <= size_;
    }
    windowLength_ += uint64_t(got);
  }
  return true;
}

bool TByteSource::Read(uint64_t pos, void* dst, size_t n) {
  TByteSpan s;
  if (!View(pos, n, s)) return false;
  if (n) std::memcpy(dst, s.data(), n);
  return true;
}

bool TByteSource::View(uint64_t pos, uint64_t n, TByteSpan& out) {
  if (!Has(pos, n)) return false;
  if (fd_ < 0 || pos + n <= kHeadCap) {
    if (!Ensure(pos + n)) return false;
    out = TByteSpan(data_ + pos, size_t(n));
    return true;
  }
  if (!EnsureWindow(pos, n)) return false;
  out = TByteSpan(window_.Data() + (pos - windowStart_), size_t(n));
  return true;
}

bool TByteSource::U16(uint64_t pos, bool motorola, uint16_t& v) {
  TByteSpan s;
  if (!View(pos, 2, s)) return false;
  v = LoadU16(s, 0, motorola);
  return true;
}

bool TByteSource::U32(uint64_t pos, bool motorola, uint32_t& v) {
  TByteSpan s;
  if (!View(pos, 4, s)) return false;
  v = LoadU32(s, 0, motorola);
  return true;
}

bool TByteSource::U64(uint64_t pos, bool motorola, uint64_t& v) {
  TByteSpan s;
  if (!View(pos, 8, s)) return false;
  v = LoadU64(s, 0, motorola);
  return true;
}

}  // namespace lumaro
