#pragma once
// The seven picture commands on the working bitmap. Each works in place (the
// rotations through a scratch bitmap) and ends with bitmap.Changed(), so the
// view repaints and lays itself out again. Big pictures are shared out over
// the cores (base/RowWorkers.h); the result is the same on any number.
#include <array>
#include <cstdint>

#include "picture/TBitmap32.h"

namespace lumaro {

// Clockwise: W x H becomes H x W, pixel (x, y) goes to (H - 1 - y, x).
// The turned picture is built in scratch, whose memory then serves the next
// call; without one a temporary bitmap is made.
void RotateRight(TBitmap32& bitmap, TBitmap32& scratch);
void RotateRight(TBitmap32& bitmap);
// Counter-clockwise: pixel (x, y) goes to (y, W - 1 - x).
void RotateLeft(TBitmap32& bitmap, TBitmap32& scratch);
void RotateLeft(TBitmap32& bitmap);

// (x, y) to (W - 1 - x, y), in place through one row of extra memory a
// thread.
void FlipHorizontal(TBitmap32& bitmap);
// (x, y) to (x, H - 1 - y), in place.
void FlipVertical(TBitmap32& bitmap);

// Every word XOR 0xFFFFFFFF: alpha is inverted too.
void Invert(TBitmap32& bitmap);

// Grey value (61 R + 174 G + 21 B) >> 8 in all three channels, alpha 255.
void GrayScale(TBitmap32& bitmap);

// The equalize transfer table from a luminance histogram of pixelCount
// pixels: T(v) = 255 / N * (lum[0] + ... + lum[v]), capped at 255 and rounded
// to the nearest integer, halves to even.
std::array<uint8_t, 256> EqualizeTable(const std::array<uint32_t, 256>& lum, uint64_t pixelCount);
// Every pixel becomes alpha 255 with T applied to R, G and B. lum must be the
// luminance histogram of the bitmap as it is now.
void Equalize(TBitmap32& bitmap, const std::array<uint32_t, 256>& lum);

}  // namespace lumaro
