#pragma once
// Pixel-for-pixel comparison of a decoded or processed bitmap with what a
// test expects; a failure names the first pixel that differs (or the sizes),
// so that a broken row or channel shows at once.
#include <gtest/gtest.h>

#include <functional>

#include "picture/TBitmap32.h"

namespace lumaro::test {

// Every pixel of b against expected(x, y), b being w x h; each channel,
// alpha included, may differ by tolerance. Reports the first mismatch only.
::testing::AssertionResult SamePixels(const TBitmap32& b, int w, int h,
                                      const std::function<TColor32(int, int)>& expected, int tolerance = 0);

// Same size and the same four bytes in every pixel.
::testing::AssertionResult SamePixels(const TBitmap32& got, const TBitmap32& want);

}  // namespace lumaro::test
