#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/HugeBuffer.h"

namespace lumaro {

// Reads a whole regular file of at most kDefaultReadCap bytes in one go.
// Throws EImageError("<format>: cannot open|read \"<path>\": <reason>") with
// the errno of the call that failed; a FIFO or device "is not a regular file".
std::vector<uint8_t> ReadFileBytes(const std::string& path, const std::string& format);

// A whole file as read-only bytes, large files in memory with huge pages
// requested (see THugeBuffer). Same errors as ReadFileBytes. With a limit,
// only the file's first limit bytes are read (and the size cap applies to
// those), so a header costs the same in a file of any length.
class TFileView {
 public:
  TFileView(const std::string& path, const std::string& format, uint64_t limit = UINT64_MAX);
  TFileView(const TFileView&) = delete;
  TFileView& operator=(const TFileView&) = delete;
  std::span<const uint8_t> Bytes() const { return {data_, size_}; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  THugeBuffer buffer_;
};

}  // namespace lumaro
