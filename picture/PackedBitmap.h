#pragma once
// A picture kept at three bytes a pixel: blue, green, red, rows from the top,
// opaque. Pictures that only wait in memory (a neighbour decoded ahead) take
// a quarter less this way than as a TBitmap32, and become one in a single
// pass over memory when they are shown.
#include <cstddef>
#include <cstdint>

#include "base/HugeBuffer.h"
#include "picture/TBitmap32.h"

namespace lumaro {

class TPackedBitmap {
 public:
  TPackedBitmap() = default;
  TPackedBitmap(TPackedBitmap&& other) noexcept;
  TPackedBitmap& operator=(TPackedBitmap&& other) noexcept;
  TPackedBitmap(const TPackedBitmap&) = delete;
  TPackedBitmap& operator=(const TPackedBitmap&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  size_t PixelCount() const { return size_t(width_) * size_t(height_); }
  size_t RowBytes() const { return size_t(width_) * 3; }
  // The memory held, which may be more than the pixels need.
  size_t Capacity() const { return buffer_.Size(); }

  uint8_t* ScanLine(int y) { return buffer_.Data() + size_t(y) * RowBytes(); }
  const uint8_t* ScanLine(int y) const { return buffer_.Data() + size_t(y) * RowBytes(); }

  // Resizes to width x height (contents undefined), reusing the memory held
  // when it is large enough. Checks the size as TBitmap32 does.
  void SetSize(int width, int height);
  void Release();
  void Swap(TPackedBitmap& other) noexcept;

  // Row y as opaque TColor32 pixels, Width() of them.
  void ExpandRow(int y, TColor32* out) const;
  // Row y from Width() TColor32 pixels; their alpha is dropped.
  void PackRow(int y, const TColor32* in);
  // The whole picture into out, resized (its memory reused when large
  // enough), split over the cores.
  void ExpandTo(TBitmap32& out) const;

 private:
  THugeBuffer buffer_;
  int width_ = 0;
  int height_ = 0;
};

// The order of a packed row's bytes: blue, green, red as a TPackedBitmap
// keeps them, or red, green, blue as files store them.
enum class TPackedOrder { kBgr, kRgb };

// Takes a picture's rows as a decoder makes them, a band at a time, so that
// the picture is never held whole: Begin once with the size of what follows,
// then Rows with each band of packed rows, top to bottom.
class TPackedRowSink {
 public:
  virtual ~TPackedRowSink() = default;
  // The byte order the sink would rather take; a decoder that cannot make
  // it hands blue, green, red.
  virtual TPackedOrder Order() const { return TPackedOrder::kBgr; }
  virtual void Begin(int width, int height) = 0;
  // The next band, its bytes in the order given. The sink may keep the
  // band's memory and leave a buffer of its own in its place, so the caller
  // makes no assumption about band's size or contents afterwards.
  virtual void Rows(TPackedBitmap& band, TPackedOrder order) = 0;
};

}  // namespace lumaro
