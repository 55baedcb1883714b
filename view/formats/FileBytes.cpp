#include "view/formats/FileBytes.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "sysinfo/FileIO.h"
#include "view/ImageError.h"

namespace lumaro {

namespace {

// Below this a plain read is as cheap as setting up a mapping.
constexpr uint64_t kMapThreshold = uint64_t(1) << 20;

EImageError FormatError(const std::string& format, const EFileError& e) {
  return EImageError(format + ": " + e.what());
}

TFileHandle OpenForReading(const std::string& path, const std::string& format, uint64_t& size) {
  try {
    TFileHandle file = OpenRegularFile(path, size);
    if (size > kDefaultReadCap)
      throw EFileError("cannot read \"" + path + "\": the file is larger than " +
                           std::to_string(kDefaultReadCap) + " bytes",
                       0);
    return file;
  } catch (const EFileError& e) {
    throw FormatError(format, e);
  }
}

size_t ReadInto(const TFileHandle& file, void* data, size_t size, const std::string& path,
                const std::string& format) {
  try {
    return ReadAt(file.Get(), 0, data, size, path);
  } catch (const EFileError& e) {
    throw FormatError(format, e);
  }
}

}  // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path, const std::string& format) {
  uint64_t size = 0;
  const TFileHandle file = OpenForReading(path, format, size);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  bytes.resize(ReadInto(file, bytes.data(), bytes.size(), path, format));  // a file that shrank
  return bytes;
}

TFileView::TFileView(const std::string& path, const std::string& format) {
  uint64_t size = 0;
  const TFileHandle file = OpenForReading(path, format, size);
  if (size < kMapThreshold) {
    copy_.resize(static_cast<size_t>(size));
    copy_.resize(ReadInto(file, copy_.data(), copy_.size(), path, format));
    data_ = copy_.data();
    size_ = copy_.size();
    return;
  }
  // Read into anonymous memory with huge pages rather than mapping the file:
  // a mapped file that another program truncates meanwhile would kill us with
  // SIGBUS, and huge pages make the copy's page faults cheap.
  void* p = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
  if (p == MAP_FAILED)
    throw EImageError(format + ": cannot read \"" + path + "\": " + std::strerror(errno));
  ::madvise(p, size_t(size), MADV_HUGEPAGE);
  map_ = p;
  mapSize_ = size_t(size);
  try {
    size_ = ReadInto(file, p, size_t(size), path, format);
  } catch (...) {
    ::munmap(map_, mapSize_);
    throw;
  }
  data_ = static_cast<const uint8_t*>(p);
}

TFileView::~TFileView() {
  if (map_) ::munmap(map_, mapSize_);
}

}  // namespace lumaro
