// Every sample file of the implemented formats opens with the size the
// manifest gives; broken (BAD) files fail cleanly or open, and files of
// another format under our extension (NEGATIVE) are refused.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "picture/ImageFormats.h"
#include "tests/support/TestPaths.h"

namespace lumaro {
namespace {
namespace formats_corpus_test {

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream s(line);
  std::string part;
  while (std::getline(s, part, '\t')) parts.push_back(part);
  return parts;
}

std::string LowerExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(uint8_t(c)));
  return ext;
}

TEST(SampleCorpus, ImplementedFormatsOpenWithTheirSize) {
  const auto dir = test::SamplesDir();
  if (dir.empty()) GTEST_SKIP() << "sample corpus not present";
  const std::set<std::string> exts = {"bmp", "dib", "rle", "ico", "gif", "tif", "tiff", "fax", "ppm",
                                      "pgm", "pbm", "png", "jpg", "jpeg", "jpe", "jfif"};
  std::ifstream manifest(dir / "MANIFEST.tsv");
  ASSERT_TRUE(manifest) << "no MANIFEST.tsv";
  std::string line;
  std::getline(manifest, line);  // column names
  int checked = 0;
  TBitmap32 bitmap;  // reused, as the viewer does
  while (std::getline(manifest, line)) {
    const auto f = SplitTabs(line);
    if (f.size() < 6 || !exts.count(LowerExtension(f[0]))) continue;
    const std::string path = (dir / f[0]).string(), notes = f[5];
    SCOPED_TRACE(f[0] + ": " + notes.substr(0, 80));
    const bool bad = notes.find("BAD") != std::string::npos;
    const bool negative = notes.find("NEGATIVE") != std::string::npos;
    ++checked;
    if (bad || negative) {
      try {
        LoadPicture(path, bitmap);
        EXPECT_FALSE(negative) << "a file of another format was decoded";
      } catch (const EImageError& e) {
        EXPECT_NE(std::string(e.what()), "");
      }
      continue;
    }
    try {
      LoadPicture(path, bitmap);
    } catch (const EImageError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    const int w = std::stoi(f[3]), h = std::stoi(f[4]);
    // The manifest gives an icon's first image; the viewer shows the largest.
    if (LowerExtension(f[0]) == "ico" && notes.find("frames") != std::string::npos) {
      EXPECT_GE(bitmap.Width(), w);
      EXPECT_GE(bitmap.Height(), h);
    } else {
      EXPECT_EQ(bitmap.Width(), w);
      EXPECT_EQ(bitmap.Height(), h);
    }
  }
  EXPECT_GT(checked, 50);
}

}  // namespace formats_corpus_test
}  // namespace
}  // namespace lumaro
