/*
 * Owns one block of bytes, taken from malloc below kHugeFrom and from an anonymous mapping
 * otherwise. A nonzero mapped_ marks the mapping and tells the release which call to use. Moves
 * hand over all the fields and empty the source, so that no block is freed twice.
 */
#include "base/HugeBuffer.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <utility>

namespace lumaro {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

}  // namespace

THugeBuffer::THugeBuffer(size_t size) : size_(size) {
  if (size == 0) return;
  if (size < kHugeFrom) {
    data_ = static_cast<uint8_t*>(std::malloc(size));
    if (!data_) throw std::bad_alloc();
    return;
  }
  // Whole huge pages, so that the tail is not left to small ones.
  const size_t mapped = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  ::madvise(p, mapped, MADV_HUGEPAGE);
  // A 5 MiB request that gets here maps 6 MiB: size_ keeps the 5, mapped_ the 6 that munmap needs.
  data_ = static_cast<uint8_t*>(p);
  mapped_ = mapped;
}

THugeBuffer::~THugeBuffer() { Reset(); }

THugeBuffer::THugeBuffer(THugeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

THugeBuffer& THugeBuffer::operator=(THugeBuffer&& other) noexcept {
  if (this != &other) {
    Reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void THugeBuffer::Reset() {
  if (data_) {
    if (mapped_)
      ::munmap(data_, mapped_);
    else
      std::free(data_);
  }
  data_ = nullptr;
  size_ = mapped_ = 0;
}

void ReleaseFreedMemory() {
#ifdef __GLIBC__
  // Concerns the malloc heap only; munmap has already given mapped blocks back.
  malloc_trim(0);
#endif
}

}  // namespace lumaro
