#pragma once
// The bytes of one file for parsers that jump about in it (the EXIF reader,
// the thumbnail maker): from memory, or from an open file descriptor, read in
// large pieces on demand, so that walking a directory costs one or two
// system calls instead of one per field. It hands out checked spans; the
// numbers in them are read with the byte reader's checked loads.
//
// Of a file, the head (where nearly every file keeps its metadata) is kept
// once read; bytes further on are read into a window that moves with the
// walk, so that a scan to the end of a large file holds no copy of it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/ByteReader.h"
#include "base/HugeBuffer.h"

namespace lumaro {

class TByteSource {
 public:
  // Bytes already in memory; they must outlive the source's use.
  void AssignMemory(const uint8_t* data, size_t size);
  // A file open for reading. Throws EImageError when it cannot be read.
  void AssignFile(int fd, const std::string& path);
  void Release();  // forgets the file (the caller closes it)

  uint64_t Size() const { return size_; }
  bool Has(uint64_t pos, uint64_t n) const { return pos <= size_ && n <= size_ - pos; }

  // Copies n bytes at pos; false (dst untouched) when they are not all there.
  bool Read(uint64_t pos, void* dst, size_t n);
  // The n bytes at pos, valid until the next call; false when not all there.
  // (A span within the head stays valid while the same file is read.)
  bool View(uint64_t pos, uint64_t n, TByteSpan& out);

  // Numbers in big-endian (motorola) or little-endian order.
  bool U16(uint64_t pos, bool motorola, uint16_t& v);
  bool U32(uint64_t pos, bool motorola, uint32_t& v);
  bool U64(uint64_t pos, bool motorola, uint64_t& v);

 private:
  bool Ensure(uint64_t end);
  // Loads the window so that it holds [pos, pos + n); false when the file
  // ends before.
  bool EnsureWindow(uint64_t pos, uint64_t n);

  const uint8_t* data_ = nullptr;  // the first loaded_ bytes
  uint64_t loaded_ = 0;
  uint64_t size_ = 0;
  int fd_ = -1;
  THugeBuffer buffer_;  // a small one is kept between files
  // Bytes of the file past the head: [windowStart_, windowStart_ + windowLength_).
  THugeBuffer window_;
  uint64_t windowStart_ = 0;
  uint64_t windowLength_ = 0;
};

}  // namespace lumaro
