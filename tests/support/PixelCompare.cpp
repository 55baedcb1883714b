/*
 * Compares a bitmap with expected colours pixel by pixel and channel by channel, stopping at the
 * first mismatch. The overload for two bitmaps feeds the second one's pixels to the callback
 * version with no tolerance.
 */
#include "tests/support/PixelCompare.h"

#include <cstdlib>

namespace lumaro::test {

::testing::AssertionResult SamePixels(const TBitmap32& b, int w, int h,
                                      const std::function<TColor32(int, int)>& expected, int tolerance) {
  // Checked first, so that the loops below read b only within its bounds.
  if (b.Width() != w || b.Height() != h)
    return ::testing::AssertionFailure() << "size " << b.Width() << " x " << b.Height() << ", want " << w << " x "
                                         << h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TColor32 got = b.Pixel(x, y), want = expected(x, y);
      for (int shift = 0; shift < 32; shift += 8) {
        // The int casts keep the difference signed: 3 against 5 gives -2, where unsigned
        // arithmetic would wrap.
        const int d = int((got >> shift) & 255) - int((want >> shift) & 255);
        if (std::abs(d) > tolerance)
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex << got
                                               << ", want " << want;
      }
    }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SamePixels(const TBitmap32& got, const TBitmap32& want) {
  return SamePixels(got, want.Width(), want.Height(), [&want](int x, int y) { return want.Pixel(x, y); });
}

}  // namespace lumaro::test
