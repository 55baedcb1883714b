// lumaro-cli thumbnail: listing order, one line per file, PNG files named
// after the pictures, and a broken file in the middle that spoils nothing.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "picture/ImageFormats.h"
#include "picture/formats/PngWriter.h"
#include "support/SampleJpeg.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace thumbnail_cli_test {

using test::TTempDir;

TEST(ThumbnailCli, ListsInMaskOrderAndGoesOnPastABrokenFile) {
  TTempDir dir, out;
  TBitmap32 wide(400, 100);
  wide.Clear(Color32(10, 120, 200));
  TBitmap32 tall(60, 240);
  tall.Clear(Color32(200, 100, 10));
  WriteBytes((dir / "b.jpg").string(), EncodeJpegBytes(wide));
  WriteBytes((dir / "a.jpeg").string(), EncodeJpegBytes(tall));
  test::WriteFile(dir / "c.jpg", "broken bytes");
  WritePng(tall, (dir / "d.png").string());
  WritePng(wide, (dir / ".e.png").string());

  std::string output;
  const int status = test::RunCommand(
      test::CliPath().string() + " thumbnail " + dir.Path().string() + " " +
          (out.Path() / "thumbs").string(),
      output);
  EXPECT_EQ(status, 1) << output;  // one file failed

  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // jpg before jpe (a.jpeg is found there) before png; the broken file keeps
  // its place among the jpg files.
  ASSERT_EQ(lines.size(), 4u) << output;
  std::vector<std::string> jpgs = {lines[0], lines[1]};
  std::sort(jpgs.begin(), jpgs.end());
  EXPECT_EQ(jpgs[0], "b.jpg\t100x25");
  EXPECT_TRUE(jpgs[1].starts_with("c.jpg\tERROR\t")) << jpgs[1];
  EXPECT_EQ(lines[2], "a.jpeg\t25x100");
  EXPECT_EQ(lines[3], "d.png\t25x100");
  for (const char* name : {"b.jpg.png", "a.jpeg.png", "d.png.png"}) {
    TBitmap32 back;
    LoadPicture((out.Path() / "thumbs" / name).string(), back);
    EXPECT_EQ(back.Width() * back.Height(), 2500) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(out.Path() / "thumbs" / "c.jpg.png"));

  EXPECT_EQ(test::RunCommand(test::CliPath().string() + " thumbnail", output), 2);
}

}  // namespace thumbnail_cli_test
}  // namespace
}  // namespace lumaro
