#pragma once
// The working bitmap: W x H 32-bit pixels, rows from the top, each pixel one
// word with alpha in bits 31-24, red 23-16, green 15-8, blue 7-0.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/ImageError.h"

namespace lumaro {

using TColor32 = uint32_t;

constexpr TColor32 Color32(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return (TColor32(a) << 24) | (TColor32(r) << 16) | (TColor32(g) << 8) | TColor32(b);
}
constexpr uint8_t AlphaOf(TColor32 c) { return uint8_t(c >> 24); }
constexpr uint8_t RedOf(TColor32 c) { return uint8_t(c >> 16); }
constexpr uint8_t GreenOf(TColor32 c) { return uint8_t(c >> 8); }
constexpr uint8_t BlueOf(TColor32 c) { return uint8_t(c); }

// Largest picture any reader may allocate: each side at most 30,000 pixels and
// the pixels at most 1 GiB of memory.
constexpr int kMaxImageSide = 30000;
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 30;

// Throws EImageError("<format>: picture of W x H pixels is too large ...") when
// the size is out of range (zero or negative sides included).
void CheckImageSize(int64_t width, int64_t height, const std::string& format);

// Lowers the memory limit of a picture below kMaxImageBytes for the rest of
// the process (a higher value is ignored). The fuzz harnesses run with a
// smaller limit, so that a header claiming a huge picture in a few bytes
// cannot spend their time clearing a gigabyte that nothing will fill.
void LimitImageBytes(uint64_t bytes);

class TBitmap32 {
 public:
  TBitmap32() = default;
  TBitmap32(int width, int height);
  ~TBitmap32();
  TBitmap32(const TBitmap32& other);
  TBitmap32& operator=(const TBitmap32& other);
  TBitmap32(TBitmap32&& other) noexcept;
  TBitmap32& operator=(TBitmap32&& other) noexcept;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  size_t PixelCount() const { return size_t(width_) * size_t(height_); }
  // The memory held in bytes, which may be more than the pixels need.
  size_t Capacity() const { return capacity_; }

  TColor32* Bits() { return bits_; }
  const TColor32* Bits() const { return bits_; }
  TColor32* ScanLine(int y) { return bits_ + size_t(y) * size_t(width_); }
  const TColor32* ScanLine(int y) const { return bits_ + size_t(y) * size_t(width_); }
  TColor32 Pixel(int x, int y) const { return ScanLine(y)[x]; }
  void SetPixel(int x, int y, TColor32 c) { ScanLine(y)[x] = c; }

  // Resizes to width x height (contents undefined). Reuses the memory already
  // held when it is large enough; big buffers come from the system with
  // transparent huge pages requested, which makes first-touch page faults
  // about twenty times cheaper. Checks the size with CheckImageSize.
  // Returns true when the pixels are such fresh memory, which reads as 0
  // (transparent black) until written: a decode that leaves most of a huge
  // canvas blank need not touch that part at all.
  bool SetSize(int width, int height);
  void Clear(TColor32 color);
  void Release();  // gives the memory back
  void Swap(TBitmap32& other) noexcept;

  // True when a command turned the alpha over (Invert) an odd number of
  // times since the picture was made: its alpha then holds the negative of
  // what the file gave, 0 everywhere for an opaque photo. A save writes such
  // a picture opaque, as the view shows it. SetSize starts a new picture with
  // false; copies, moves and swaps carry it with the pixels.
  bool AlphaInverted() const { return alphaInverted_; }
  void SetAlphaInverted(bool inverted) { alphaInverted_ = inverted; }

  // Every change to the pixels or size should end with Changed(): it bumps the
  // version (caches of scaled renderings key on it) and tells the listener.
  uint64_t Version() const { return version_; }
  void Changed();
  std::function<void()> OnChange;

 private:
  int width_ = 0;
  int height_ = 0;
  TColor32* bits_ = nullptr;
  size_t capacity_ = 0;  // bytes held at bits_
  bool mapped_ = false;  // bits_ came from mmap
  bool alphaInverted_ = false;
  uint64_t version_ = 0;  // unique across bitmaps; 0 = never set
};

}  // namespace lumaro
