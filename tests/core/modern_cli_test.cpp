// lumaro-cli on the newer containers and a camera RAW: the EXIF they carry,
// the property rows (a RAW says it shows a preview), the size and the strip.
// The tool is not linked with the AVIF, HEIF and JPEG XL libraries: it opens
// them when a file of theirs is first read, which the strip shows it does.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "picture/ImageFormats.h"
#include "support/ExifBuilder.h"
#include "support/ImageFixtures.h"
#include "support/ModernFixtures.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace modern_cli_test {

using namespace lumaro::test;

class ModernCli : public ::testing::Test {
 protected:
  void SetUp() override {
    TBitmap32 picture;
    picture.SetSize(45, 30);
    picture.Clear(Color32(30, 160, 220));
    TModernOptions o;
    o.exif = BuildTiff(SampleCameraLayout(false));
    WriteFile(dir_ / "photo.webp", MakeWebp(picture, o));
    o.lossless = false;
    WriteFile(dir_ / "photo.heic", MakeHeic(picture, o));
    // Without EXIF: the AVIF encoder would turn its orientation into the
    // container's rotation.
    TModernOptions plain;
    plain.lossless = false;
    WriteFile(dir_ / "photo.avif", MakeAvif(picture, plain));
    WriteFile(dir_ / "photo.jxl", MakeJxl(picture, plain));
    TDngOptions raw;
    TBitmap32 big(600, 400), small(150, 100);
    big.Clear(Color32(200, 40, 40));
    small.Clear(Color32(40, 200, 40));
    raw.previews = {MakeJpeg(big, 90), MakeJpeg(small, 90)};
    raw.exifAndGps = true;
    WriteFile(dir_ / "raw.dng", MakeDng(raw));
  }

  // The command's output lines; its status must be 0.
  std::vector<std::string> Run(const std::string& args) {
    std::string out;
    EXPECT_EQ(RunCommand(CliPath().string() + " " + args, out), 0) << args << "\n" << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }

  std::string File(const char* name) const { return "'" + (dir_ / name).string() + "'"; }

  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  TTempDir dir_, out_;
};

TEST_F(ModernCli, ExifAndPropertiesReadTheContainersAndTheRaw) {
  for (const char* name : {"photo.webp", "photo.heic"}) {
    const auto lines = Run("exif " + File(name));
    EXPECT_TRUE(Has(lines, "IFD 0\t0x10F\tEquipment Make\tCanon")) << name;
    EXPECT_TRUE(Has(lines, "EXIF Sub IFD\t0x829A\tExposure Time\t0.0040 (1/250) s")) << name;
    EXPECT_TRUE(Has(lines, "GPS\t0x2\tLatitude\t50.0000\u00B0 5.0000\u2019 30.0000\u201C")) << name;
  }
  const auto raw = Run("exif " + File("raw.dng"));
  EXPECT_TRUE(Has(raw, "IFD 0\t0x10F\tEquipment Make\tLumaro"));
  // libtiff writes 1/250 as a fraction of its own.
  EXPECT_TRUE(std::any_of(raw.begin(), raw.end(), [](const std::string& l) {
    return l.starts_with("EXIF Sub IFD\t0x829A\tExposure Time\t0.0040 (");
  }));
  EXPECT_TRUE(Has(raw, "GPS\t0x2\tLatitude\t48.0000\u00B0 51.0000\u2019 30.0000\u201C"));

  const auto props = Run("properties " + File("raw.dng"));
  EXPECT_TRUE(Has(props, "Dimensions = 600 x 400 (preview)"));
  EXPECT_TRUE(Has(props, "Equipment Make = Lumaro"));
  EXPECT_TRUE(Has(Run("properties " + File("photo.heic")), "Dimensions = 45 x 30"));
}

TEST_F(ModernCli, InfoAndThumbnailsCoverTheRaw) {
  const auto info = Run("info " + File("raw.dng"));
  ASSERT_EQ(info.size(), 1u);
  EXPECT_TRUE(info[0].ends_with("\tRAW\t600\t400")) << info[0];
  const auto strip = Run("thumbnail '" + dir_.Path().string() + "' '" + (out_.Path() / "t").string() + "'");
  for (const char* line : {"raw.dng\t100x67", "photo.webp\t100x67", "photo.heic\t100x67",
                           "photo.avif\t100x67", "photo.jxl\t100x67"})
    EXPECT_TRUE(Has(strip, line)) << line << " in\n" << Joined(strip);
  TBitmap32 thumb;
  LoadPicture((out_.Path() / "t" / "raw.dng.png").string(), thumb);
  // From the small green preview, not the large red one.
  EXPECT_GT(GreenOf(thumb.Pixel(50, 33)), 150);
  EXPECT_LT(RedOf(thumb.Pixel(50, 33)), 90);
}

}  // namespace modern_cli_test
}  // namespace
}  // namespace lumaro
