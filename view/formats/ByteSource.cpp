#include "view/formats/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "view/ImageError.h"

namespace lumaro {

namespace {

// The first read takes this much: enough for the EXIF block of nearly every
// camera file (at most 64 KiB) with an APP0 segment in front.
constexpr uint64_t kFirstRead = 96 * 1024;
// Files up to this size are read whole once a walk goes deep into them.
constexpr uint64_t kReadWholeUpTo = 16 << 20;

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
  size_ = st.st_size > 0 ? uint64_t(st.st_size) : 0;
  // A read error right at the start is the file's, not the data's.
  const uint64_t first = std::min(size_, kFirstRead);
  if (first > 0 && !Ensure(first) && errno != 0 && size_ != 0) ThrowReadError(path, errno);
}

void TByteSource::Release() {
  // Small buffers serve the next file; a large one (a long scan) goes: the
  // viewer's memory peak matters more than the page faults it would spare.
  if (buffer_.Size() > 4 * kFirstRead) buffer_.Reset();
  fd_ = -1;
  data_ = nullptr;
  loaded_ = size_ = 0;
}

bool TByteSource::Ensure(uint64_t end) {
  if (end <= loaded_) return true;
  if (end > size_ || fd_ < 0) return false;
  // Grow by doubling so that a walk to the end of a large file costs few
  // reads; in a file of a photo's size, a walk that has gone this far is
  // most likely a scan to the end, which then takes the rest in one read
  // instead of copying it on each growth.
  uint64_t want = std::min(size_, std::max({end, loaded_ * 2, kFirstRead}));
  if (want > 4 * kFirstRead && size_ <= kReadWholeUpTo) want = size_;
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

bool TByteSource::Read(uint64_t pos, void* dst, size_t n) {
  TByteSpan s;
  if (!View(pos, n, s)) return false;
  if (n) std::memcpy(dst, s.data(), n);
  return true;
}

bool TByteSource::View(uint64_t pos, uint64_t n, TByteSpan& out) {
  if (!Has(pos, n) || !Ensure(pos + n)) return false;
  out = TByteSpan(data_ + pos, size_t(n));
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
