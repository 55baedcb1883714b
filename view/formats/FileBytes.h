#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumaro {

// Reads a whole regular file of at most kDefaultReadCap bytes in one go.
// Throws EImageError("<format>: cannot open|read \"<path>\": <reason>") with
// the errno of the call that failed; a FIFO or device "is not a regular file".
std::vector<uint8_t> ReadFileBytes(const std::string& path, const std::string& format);

// A whole file as read-only bytes. Large files go to memory with huge pages
// requested: a fresh heap copy of a big uncompressed picture costs more in
// page faults than decoding it. Same errors as ReadFileBytes.
class TFileView {
 public:
  TFileView(const std::string& path, const std::string& format);
  ~TFileView();
  TFileView(const TFileView&) = delete;
  TFileView& operator=(const TFileView&) = delete;
  std::span<const uint8_t> Bytes() const { return {data_, size_}; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  void* map_ = nullptr;
  size_t mapSize_ = 0;
  std::vector<uint8_t> copy_;
};

}  // namespace lumaro
