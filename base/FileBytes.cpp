#include "base/FileBytes.h"

#include <algorithm>

#include "base/FileIO.h"
#include "base/ImageError.h"

namespace lumaro {

namespace {

EImageError FormatError(const std::string& format, const EFileError& e) {
  return EImageError(format + ": " + e.what());
}

TFileHandle OpenForReading(const std::string& path, const std::string& format, uint64_t& size,
                           uint64_t limit = UINT64_MAX) {
  try {
    TFileHandle file = OpenRegularFile(path, size);
    size = std::min(size, limit);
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

TFileView::TFileView(const std::string& path, const std::string& format, uint64_t limit) {
  uint64_t size = 0;
  const TFileHandle file = OpenForReading(path, format, size, limit);
  // Read into memory of our own rather than mapping the file: a mapped file
  // that another program truncates meanwhile would kill us with SIGBUS.
  buffer_ = THugeBuffer(size_t(size));
  size_ = ReadInto(file, buffer_.Data(), size_t(size), path, format);  // a file that shrank
  data_ = buffer_.Data();
}

}  // namespace lumaro
