// Broken and hostile files: no error but for a file that cannot be opened,
// no read past the end, no hang.
#include <gtest/gtest.h>


#include "exif/EXIF_Intf.h"
#include "support/ExifBuilder.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace exif_hostile_test {

using namespace lumaro::test;

void LoadBytes(TEXIF& exif, const std::string& bytes) {
  // A copy of exactly the size, so that a sanitizer sees any read past it.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  exif.LoadFromMemory(copy.data(), copy.size());
}

std::string U16BE(uint16_t v) { return {char(v >> 8), char(v)}; }

TEST(ExifHostile, EveryPrefixOfACameraFileLoads) {
  for (bool mm : {false, true}) {
    const std::string file = BuildExifJpeg(SampleCameraLayout(mm), Segment(0xFE, "c"));
    TEXIF exif;
    for (size_t n = 0; n <= file.size(); ++n)
      ASSERT_NO_THROW(LoadBytes(exif, file.substr(0, n))) << n;
    EXPECT_TRUE(exif.HasThumbnail());
  }
}

TEST(ExifHostile, EveryByteFlippedLoads) {
  const std::string file = BuildExifJpeg(SampleCameraLayout(false));
  TEXIF exif;
  // Only the EXIF block: the picture data behind it is not read.
  for (size_t i = 0; i < std::min<size_t>(file.size(), 1200); ++i) {
    for (uint8_t x : {0xFF, 0x80, 0x01}) {
      std::string bad = file;
      bad[i] = char(bad[i] ^ x);
      ASSERT_NO_THROW(LoadBytes(exif, bad)) << i;
    }
  }
}

TEST(ExifHostile, MalformedStructures) {
  const std::string exifSig = std::string("Exif\0\0", 6);
  // A TIFF block whose IFD0 has 65535 entries and whose pointers lead back.
  std::string loop = std::string("II*\0\x08\0\0\0", 8) + std::string("\xFF\xFF", 2);
  for (int i = 0; i < 4; ++i)
    loop += std::string("\x69\x87\x04\0\x01\0\0\0\x08\0\0\0", 12);  // EXIF IFD at IFD0
  loop += std::string("\x25\x88\x04\0\x01\0\0\0\x08\0\0\0", 12);    // GPS IFD at IFD0
  // GPS through garbage without a zero tag.
  std::string garbage = std::string("MM\0*\0\0\0\x08\0\x01", 10) +
                        std::string("\x88\x25\0\x04\0\0\0\x01\0\0\0\x1A", 12) +
                        std::string("\0\0\0\0", 4) + std::string(3000, '\x05');
  struct TCase {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"SOI only", "\xFF\xD8"},
      {"one byte", "\xFF"},
      {"APP1 length 0", "\xFF\xD8\xFF\xE1" + U16BE(0) + "Exif"},
      {"APP1 length 5", "\xFF\xD8\xFF\xE1" + U16BE(5) + "Exif"},
      {"COM length 1", "\xFF\xD8\xFF\xFE" + U16BE(1) + "xx"},
      {"COM past the end", "\xFF\xD8\xFF\xFE" + U16BE(500) + "short"},
      {"segment length 0", "\xFF\xD8\xFF\xE0" + U16BE(0) + std::string(10, '\0')},
      {"all 0xFF", std::string(4096, '\xFF')},
      {"APP1 at the very end", "\xFF\xD8\xFF\xE1" + U16BE(8) + exifSig},
      {"header cut", "\xFF\xD8\xFF\xE1" + U16BE(14) + exifSig + "II*"},
      {"IFD0 offset huge", "\xFF\xD8\xFF\xE1" + U16BE(30) + exifSig +
                               std::string("II*\0\xFF\xFF\xFF\xFF\x01\0", 10) +
                               std::string(12, '\0')},
      {"65535 entries, loops", "\xFF\xD8\xFF\xE1" + U16BE(uint16_t(loop.size() + 8)) + exifSig +
                                   loop},
      {"GPS through garbage", "\xFF\xD8\xFF\xE1" + U16BE(uint16_t(garbage.size() + 8)) +
                                  exifSig + garbage},
  };
  TEXIF exif;
  // A walk that never ends shows as the test's time-out.
  for (const TCase& c : cases) EXPECT_NO_THROW(LoadBytes(exif, c.Bytes)) << c.Name;
  LoadBytes(exif, "\xFF\xD8\xFF\xFE" + U16BE(500) + "short");
  EXPECT_EQ(exif.Comment(), "");
}

TEST(ExifHostile, MakerNoteAndThumbnailWithWildOffsets) {
  TExifLayout s = SampleCameraLayout(true);
  s.MakerNote->Fields.push_back(RawField(9, 2, 0xFFFFFFFF, "\xFF\xFF\xFF\xFF"));
  s.IFD1 = {Long(513, {0xFFFFFFFF}), Long(514, {0xFFFFFFFF})};
  s.Thumbnail.clear();
  TEXIF exif;
  EXPECT_NO_THROW(LoadBytes(exif, BuildExifJpeg(s)));
  EXPECT_FALSE(exif.HasThumbnail());
  EXPECT_GT(exif.MakerNoteCount(), 10);
  // A negative thumbnail length, or a huge one cut at the end of the file.
  s.IFD1 = {Long(513, {16}), SLong(514, -5)};
  EXPECT_NO_THROW(LoadBytes(exif, BuildExifJpeg(s)));
  EXPECT_FALSE(exif.HasThumbnail());
}

TEST(ExifHostile, ThumbnailPixelLimitSkipsLargeThumbnails) {
  TExifLayout s;
  s.IFD0 = {Short(274, {1})};
  s.Thumbnail = EncodeJpeg(64, 64);
  TEXIF exif;
  exif.SetThumbnailPixelLimit(1000);
  LoadBytes(exif, BuildExifJpeg(s));
  EXPECT_FALSE(exif.HasThumbnail());
  exif.SetThumbnailPixelLimit(4096);
  LoadBytes(exif, BuildExifJpeg(s));
  EXPECT_TRUE(exif.HasThumbnail());
}

}  // namespace exif_hostile_test
}  // namespace
}  // namespace lumaro
