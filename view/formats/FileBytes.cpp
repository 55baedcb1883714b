/*
 * Loads regular files into memory, either whole or just their first bytes, and reports failures as
 * EImageError prefixed with the caller's format name. Each entry point opens the file, sizes its
 * buffer from the size found at that moment, and trims the result to the count that was really
 * read. Whole-file reads go through the size cap; the head read does not.
 */
#include "view/formats/FileBytes.h"

#include <algorithm>


#include "sysinfo/FileIO.h"
#include "view/ImageError.h"

namespace lumaro {

namespace {

EImageError FormatError(const std::string& format, const EFileError& e) {
  return EImageError(format + ": " + e.what());
}

TFileHandle OpenForReading(const std::string& path, const std::string& format, uint64_t& size) {
  try {
    TFileHandle file = OpenRegularFile(path, size);
    // Thrown inside the try, so the handler below gives it the format prefix like any other open
    // failure.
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

std::vector<uint8_t> ReadFileHead(const std::string& path, const std::string& format, size_t maxBytes,
                                  uint64_t& fileSize) {
  TFileHandle file;
  try {
    file = OpenRegularFile(path, fileSize);
  } catch (const EFileError& e) {
    throw FormatError(format, e);
  }
  // The cap on whole files is not applied here, as at most maxBytes are held: a 10,000-byte file
  // with maxBytes 512 yields 512 bytes while fileSize says 10,000.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(fileSize, maxBytes)));
  bytes.resize(ReadInto(file, bytes.data(), bytes.size(), path, format));
  return bytes;
}

TFileView::TFileView(const std::string& path, const std::string& format) {
  uint64_t size = 0;
  const TFileHandle file = OpenForReading(path, format, size);
  // Read into memory of our own rather than mapping the file: a mapped file
  // that another program truncates meanwhile would kill us with SIGBUS.
  buffer_ = THugeBuffer(size_t(size));
  size_ = ReadInto(file, buffer_.Data(), size_t(size), path, format);  // a file that shrank
  data_ = buffer_.Data();
}

}  // namespace lumaro
