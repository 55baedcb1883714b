#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "picture/TBitmap32.h"

using namespace lumaro;

TEST(Bitmap32, LayoutIsArgbRowsFromTheTop) {
  TBitmap32 b(47, 33);
  b.Clear(Color32(0, 0, 0));
  b.SetPixel(46, 32, Color32(1, 2, 3, 4));
  EXPECT_EQ(b.Bits()[47 * 33 - 1], 0x04010203u);
  EXPECT_EQ(RedOf(b.Pixel(46, 32)), 1);
  EXPECT_EQ(AlphaOf(b.Pixel(46, 32)), 4);
}

TEST(Bitmap32, ReusesMemoryWhenTheNextPictureFits) {
  TBitmap32 b(3000, 2000);  // large enough to be mapped
  const TColor32* first = b.Bits();
  b.SetSize(2000, 3000);
  EXPECT_EQ(b.Bits(), first);
  b.SetSize(10, 10);
  EXPECT_EQ(b.Bits(), first);
}

TEST(Bitmap32, VersionsAreUniqueAcrossBitmaps) {
  TBitmap32 a(4, 4), b(4, 4);
  EXPECT_NE(a.Version(), b.Version());
  const uint64_t before = a.Version();
  int calls = 0;
  a.OnChange = [&] { ++calls; };
  a.Changed();
  EXPECT_GT(a.Version(), before);
  EXPECT_EQ(calls, 1);
  a.Swap(b);
  EXPECT_NE(a.Version(), b.Version());
}

TEST(Bitmap32, RefusesSizesOutOfRange) {
  TBitmap32 b;
  EXPECT_THROW(b.SetSize(30001, 10), EImageError);
  EXPECT_THROW(b.SetSize(20000, 20000), EImageError);  // 1.6 GB of pixels
  EXPECT_THROW(b.SetSize(-5, 10), EImageError);
  EXPECT_NO_THROW(b.SetSize(30000, 1));
  try {
    CheckImageSize(40000, 2, "PNG");
    FAIL();
  } catch (const EImageError& e) {
    EXPECT_NE(std::string(e.what()).find("PNG: picture of 40000 x 2 pixels is too large"),
              std::string::npos);
  }
}

// A lowered limit (the fuzz harnesses') refuses what lies over it, naming
// it, still allows what lies under it, and is not raised again by a larger
// value. In a child process, since the limit holds for the rest of it.
TEST(Bitmap32, LoweredLimitHoldsForTheRestOfTheProcess) {
  EXPECT_EXIT(
      {
        LimitImageBytes(uint64_t(64) << 22);
        LimitImageBytes(kMaxImageBytes);
        int status = 0;
        try {
          CheckImageSize(8192, 8193, "WebP");
          status = 1;
        } catch (const EImageError& e) {
          if (std::string(e.what()).find("and 256 MiB of pixels") == std::string::npos) status = 2;
        }
        TBitmap32 fits(8192, 8192);
        std::_Exit(status);
      },
      testing::ExitedWithCode(0), "");
}
