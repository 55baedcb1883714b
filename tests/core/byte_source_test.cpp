// The byte source over a file: the head is kept, bytes beyond it come
// through a moving window, and either way a span holds the file's bytes. An
// EXIF block far into a file reads as it does from memory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/ByteSource.h"
#include "exif/EXIF_Intf.h"
#include "tests/support/ExifBuilder.h"
#include "tests/support/TestPaths.h"

namespace lumaro::test {
namespace {
namespace byte_source_test {

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + (i >> 12)) & 0xFF);
  return s;
}

TEST(ByteSource, SpansAnywhereInALargeFileHoldItsBytes) {
  TTempDir dir;
  const std::string bytes = Pattern(3'000'017);
  const std::filesystem::path path = dir / "big.bin";
  WriteFile(path, bytes);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  TByteSource src;
  src.AssignFile(fd, path.string());
  ASSERT_EQ(src.Size(), bytes.size());

  // The head, across its end, far on, back again, a span larger than the
  // window, and the last bytes.
  const uint64_t places[][2] = {{0, 16},          {1'048'570, 12},      {2'000'000, 65536},
                                {1'990'000, 20},  {1'200'000, 700'000}, {bytes.size() - 4, 4},
                                {100'000, 3}};
  for (const auto& p : places) {
    SCOPED_TRACE(std::to_string(p[0]) + "+" + std::to_string(p[1]));
    TByteSpan span;
    ASSERT_TRUE(src.View(p[0], p[1], span));
    ASSERT_EQ(span.size(), p[1]);
    EXPECT_EQ(std::memcmp(span.data(), bytes.data() + p[0], p[1]), 0);
  }
  uint32_t v = 0;
  ASSERT_TRUE(src.U32(2'500'001, false, v));
  uint32_t expected = 0;
  std::memcpy(&expected, bytes.data() + 2'500'001, 4);
  EXPECT_EQ(v, expected);

  TByteSpan span;
  EXPECT_FALSE(src.View(bytes.size() - 3, 4, span));
  EXPECT_FALSE(src.View(uint64_t(1) << 40, 1, span));

  // The file shrinks behind the source's back: what is gone is not there.
  ASSERT_EQ(::truncate(path.c_str(), 1'500'000), 0);
  EXPECT_FALSE(src.View(2'800'000, 8, span));
  EXPECT_LE(src.Size(), 2'800'000u);
  src.Release();
  ::close(fd);
}

TEST(ByteSource, ExifFarIntoTheFileReadsAsFromMemory) {
  // Comment segments in front push the EXIF block past the first megabyte.
  std::string before;
  for (int i = 0; i < 24; ++i) before += Segment(0xFE, std::string(65000, char('a' + i % 26)));
  const std::string file = BuildExifJpeg(SampleCameraLayout(true), before);
  ASSERT_GT(file.size(), size_t(1) << 20);
  TTempDir dir;
  WriteFile(dir / "far.jpg", file);

  TEXIF fromFile, fromMemory;
  ASSERT_TRUE(fromFile.LoadFromFile((dir / "far.jpg").string()));
  fromMemory.LoadFromMemory(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  ASSERT_GT(fromMemory.IFD0Count(), 0);
  EXPECT_EQ(fromFile.IFD0Count(), fromMemory.IFD0Count());
  EXPECT_EQ(fromFile.EXIFCount(), fromMemory.EXIFCount());
  EXPECT_EQ(fromFile.GPSCount(), fromMemory.GPSCount());
  EXPECT_EQ(fromFile.MakerNoteCount(), fromMemory.MakerNoteCount());
  EXPECT_EQ(fromFile.IFD1Count(), fromMemory.IFD1Count());
  EXPECT_EQ(fromFile.Comment(), fromMemory.Comment());
  EXPECT_EQ(fromFile.HasThumbnail(), fromMemory.HasThumbnail());
  EXPECT_EQ(fromFile.ThumbnailWidth(), fromMemory.ThumbnailWidth());
}

}  // namespace byte_source_test
}  // namespace
}  // namespace lumaro::test
