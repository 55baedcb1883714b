/*
 * Manages a bitmap's pixel memory and takes version numbers from one process-wide counter. SetSize
 * obtains the memory, from the heap for small pictures and by mmap for big ones, and Release
 * returns it by the call that matches mapped_. Copies go through SetSize and so can reuse memory,
 * while moves exchange fields through Swap. Sizes are checked before allocation, against an atomic
 * limit shared by all threads.
 */
#include "picture/TBitmap32.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace lumaro {

namespace {

// Below this a plain heap block is cheaper than a mapping of its own.
constexpr size_t kMapThreshold = size_t(2) << 20;
constexpr size_t kHugePage = size_t(2) << 20;

// Versions are unique across all bitmaps, so a cache keyed on a version can
// never mistake one picture for another, even after a swap or a move.
std::atomic<uint64_t> gLastVersion{0};
// fetch_add returns the value before the addition, so the first version is 1 and 0 stays free for
// "never set".
uint64_t NextVersion() { return gLastVersion.fetch_add(1, std::memory_order_relaxed) + 1; }

std::atomic<uint64_t> gImageBytesLimit{kMaxImageBytes};

// "1 GiB", "256 MiB": the limit as the error states it.
std::string MemoryText(uint64_t bytes) {
  if (bytes >= (uint64_t(1) << 30) && bytes % (uint64_t(1) << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  return std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

void CheckImageSize(int64_t width, int64_t height, const std::string& format) {
  if (width <= 0 || height <= 0)
    throw EImageError(format + ": invalid picture size " + std::to_string(width) + " x " +
                      std::to_string(height));
  const uint64_t limit = gImageBytesLimit.load(std::memory_order_relaxed);
  // The side checks come first, so the product is at most 30,000 x 30,000 x 4 = 3.6 billion, which
  // fits easily in 64 bits. Under the default limit 16,384 x 16,384 is exactly 1 GiB and passes.
  if (width > kMaxImageSide || height > kMaxImageSide || uint64_t(width) * uint64_t(height) * 4 > limit)
    throw EImageError(format + ": picture of " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels is too large (at most " + std::to_string(kMaxImageSide) + " pixels a side and " +
                      MemoryText(limit) + " of pixels)");
}

void LimitImageBytes(uint64_t bytes) {
  uint64_t now = gImageBytesLimit.load(std::memory_order_relaxed);
  // A failed exchange reloads now, so a lower limit set meanwhile by another thread is kept.
  while (bytes < now && !gImageBytesLimit.compare_exchange_weak(now, bytes, std::memory_order_relaxed)) {
  }
}

TBitmap32::TBitmap32(int width, int height) { SetSize(width, height); }

TBitmap32::~TBitmap32() { Release(); }

TBitmap32::TBitmap32(const TBitmap32& other) { *this = other; }

TBitmap32& TBitmap32::operator=(const TBitmap32& other) {
  if (this == &other) return *this;
  if (other.Empty()) {
    width_ = height_ = 0;
  } else {
    SetSize(other.width_, other.height_);
    std::memcpy(bits_, other.bits_, PixelCount() * 4);
  }
  alphaInverted_ = other.alphaInverted_;
  version_ = NextVersion();
  return *this;
}

TBitmap32::TBitmap32(TBitmap32&& other) noexcept { Swap(other); }

TBitmap32& TBitmap32::operator=(TBitmap32&& other) noexcept {
  if (this != &other) {
    Release();
    Swap(other);
    version_ = NextVersion();
  }
  return *this;
}

bool TBitmap32::SetSize(int width, int height) {
  alphaInverted_ = false;
  if (width == 0 || height == 0) {
    width_ = height_ = 0;
    version_ = NextVersion();
    return false;
  }
  CheckImageSize(width, height, "Bitmap");
  const size_t bytes = size_t(width) * size_t(height) * 4;
  bool fresh = false;
  if (bytes > capacity_) {
    // Released before allocating, so the old and new buffers are never held together; if the
    // allocation fails, the bitmap is left empty.
    Release();
    if (bytes >= kMapThreshold) {
      // Rounded up to whole 2 MiB steps: 1000 x 1000 pixels need 4,000,000 bytes and get
      // 4,194,304, which a slightly larger SetSize can later reuse.
      const size_t mapped = (bytes + kHugePage - 1) / kHugePage * kHugePage;
      void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
      madvise(p, mapped, MADV_HUGEPAGE);
      bits_ = static_cast<TColor32*>(p);
      capacity_ = mapped;
      mapped_ = true;
      fresh = true;
    } else {
      // Heap memory may hold old contents, so fresh stays false here.
      bits_ = static_cast<TColor32*>(std::malloc(bytes));
      if (!bits_) throw std::bad_alloc();
      capacity_ = bytes;
      mapped_ = false;
    }
  }
  width_ = width;
  height_ = height;
  version_ = NextVersion();
  return fresh;
}

void TBitmap32::Clear(TColor32 color) {
  std::fill_n(bits_, PixelCount(), color);
  Changed();
}

void TBitmap32::Release() {
  if (bits_) {
    if (mapped_)
      munmap(bits_, capacity_);
    else
      std::free(bits_);
  }
  bits_ = nullptr;
  capacity_ = 0;
  mapped_ = false;
  alphaInverted_ = false;
  width_ = height_ = 0;
}

// OnChange is not exchanged: a listener stays with its bitmap object, and Swap does not call it.
void TBitmap32::Swap(TBitmap32& other) noexcept {
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  std::swap(bits_, other.bits_);
  std::swap(capacity_, other.capacity_);
  std::swap(mapped_, other.mapped_);
  std::swap(version_, other.version_);
  std::swap(alphaInverted_, other.alphaInverted_);
}

void TBitmap32::Changed() {
  version_ = NextVersion();
  if (OnChange) OnChange();
}

}  // namespace lumaro
