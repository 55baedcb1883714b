// What the program says of an animated file besides playing it: the frame
// count and play time in the Overview rows and in lumaro-cli info (for an
// animation only), and a thumbnail of the first frame.
#include <gtest/gtest.h>

#include <sstream>

#include "browse/ThumbnailMaker.h"
#include "exif/EXIF_Intf.h"
#include "info/InfoRows.h"
#include "picture/ImageFormats.h"
#include "support/AnimationFixtures.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace animation_info_test {

using namespace lumaro::test;

class AnimationInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    // Red for 0.5 s, then green for 0 s (played at 0.1 s), then blue for 0.25 s.
    std::vector<TGifFrameSpec> frames(3);
    const int colors[] = {1, 2, 3}, delays[] = {50, 0, 25};
    for (int i = 0; i < 3; ++i) {
      frames[size_t(i)].w = 64, frames[size_t(i)].h = 48;
      frames[size_t(i)].index = [c = colors[i]](int, int) { return c; };
      frames[size_t(i)].delayCs = delays[i];
    }
    WriteFile(dir_ / "moving.gif", MakeAnimatedGif(64, 48, frames, 0));
    WriteFile(dir_ / "still.gif", MakeAnimatedGif(64, 48, {frames[0]}, 0));
  }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  TTempDir dir_;
};

TEST_F(AnimationInfo, CliInfoAddsFramesAndMillisecondsForAnAnimationOnly) {
  std::string out;
  ASSERT_EQ(RunCommand(CliPath().string() + " info '" + Path("moving.gif") + "' '" + Path("still.gif") + "'", out), 0)
      << out;
  std::istringstream lines(out);
  std::string moving, still;
  std::getline(lines, moving);
  std::getline(lines, still);
  EXPECT_EQ(moving, Path("moving.gif") + "\tCompuserve GIF Image\tGIF\t64\t48\t3\t850") << out;
  EXPECT_EQ(still, Path("still.gif") + "\tCompuserve GIF Image\tGIF\t64\t48") << out;
}

TEST_F(AnimationInfo, OverviewRowsCountFramesAndPlayTime) {
  auto overview = [this](const char* name) {
    TEXIF exif;
    exif.LoadFromFile(Path(name));
    TInfoRows rows;
    BuildInfoRows(exif, {Path(name), 64, 48}, rows);
    std::vector<std::pair<std::string, std::string>> out;
    for (const TInfoNode& r : rows[isOverview]) out.emplace_back(r.Caption, r.Value);
    return out;
  };
  const auto moving = overview("moving.gif");
  ASSERT_GE(moving.size(), 4u);
  EXPECT_EQ(moving[1].first, "lc_Dimensions");
  EXPECT_EQ(moving[2], (std::pair<std::string, std::string>{"lc_Frames", "3"}));
  EXPECT_EQ(moving[3], (std::pair<std::string, std::string>{"lc_Duration", "850 ms"}));
  for (const auto& row : overview("still.gif")) EXPECT_NE(row.first, "lc_Frames");
}

TEST_F(AnimationInfo, ThumbnailShowsTheFirstFrame) {
  TThumbnailMaker maker;
  maker.LoadFull = [](const std::string& p, TBitmap32& b, const TDecodeOptions& o) { LoadPicture(p, b, o); };
  TBitmap32 thumb;
  maker.Make(Path("moving.gif"), thumb);
  ASSERT_FALSE(thumb.Empty());
  EXPECT_EQ(thumb.Pixel(thumb.Width() / 2, thumb.Height() / 2), AnimColor(1));
}

}  // namespace animation_info_test
}  // namespace
}  // namespace lumaro
