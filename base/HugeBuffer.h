#pragma once
// Memory for a large buffer that is filled from end to end right away (a
// file read for a decode, a picture's packed rows). Fresh pages cost a page fault
// each; on virtual machines one fault can cost tens of microseconds, so an
// 8 MB buffer of small pages took longer to fill than the walk through it.
// From kHugeFrom bytes on the buffer is anonymous memory with huge pages
// requested; smaller ones come from the heap.
#include <cstddef>
#include <cstdint>

namespace lumaro {

class THugeBuffer {
 public:
  static constexpr size_t kHugeFrom = size_t(1) << 20;

  THugeBuffer() = default;
  // Throws std::bad_alloc when the memory cannot be had.
  explicit THugeBuffer(size_t size);
  ~THugeBuffer();
  THugeBuffer(THugeBuffer&& other) noexcept;
  THugeBuffer& operator=(THugeBuffer&& other) noexcept;
  THugeBuffer(const THugeBuffer&) = delete;
  THugeBuffer& operator=(const THugeBuffer&) = delete;

  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  void Reset();

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;  // the mapping's length; 0 for heap memory
};

// Hands the memory that the heap's arenas hold free (a codec's working
// buffers, just released) back to the system, so that the pages stay out of
// the process's peak when the next large buffer is made.
void ReleaseFreedMemory();

}  // namespace lumaro
