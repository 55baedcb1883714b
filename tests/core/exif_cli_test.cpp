// lumaro-cli exif: the line format, the tab order, escapes and errors.
#include <gtest/gtest.h>

#include <sstream>

#include "support/ExifBuilder.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace exif_cli_test {

using namespace lumaro::test;

// Runs the built command-line program on JPEG files made in a temporary folder and checks its exit
// status and the text it prints. Each test writes its files first, hands their quoted paths to
// RunCommand, then splits the captured output with the helper below and compares line by line. The
// helper keeps blank lines but adds none for a final newline, so exact line counts and indexes
// hold.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ExifCli, ListsTabsInDialogOrderThenCommentAndThumbnail) {
  TTempDir dir;
  const auto path = dir / "camera.jpg";
  WriteFile(path, BuildExifJpeg(SampleCameraLayout(true), Segment(0xFE, "a\tb\\c\nd")));
  std::string out;
  ASSERT_EQ(RunCommand(CliPath().string() + " exif '" + path.string() + "'", out), 0) << out;
  const std::vector<std::string> lines = Lines(out);
  // Stops the test here if output is short, since the fixed indexes below would otherwise read
  // past the vector.
  ASSERT_GT(lines.size(), 30u);
  EXPECT_EQ(lines[0], "== " + path.string());
  EXPECT_EQ(lines[1], "IFD 0\t0x10F\tEquipment Make\tCanon");
  // Titles appear in the dialog's order, each in one run.
  std::vector<std::string> titles;
  // Starts at 1 to skip the "== path" header. Only neighbouring repeats are merged, so a tab whose
  // lines were split into two runs would show up twice and fail the comparison.
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string title = lines[i].substr(0, lines[i].find('\t'));
    if (titles.empty() || titles.back() != title) titles.push_back(title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"IFD 0", "EXIF Sub IFD", "EXIF Interoperability IFD",
                                              "Maker Note", "IFD 1", "GPS", "Comment",
                                              "Thumbnail"}));
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("EXIF Sub IFD\t0x829A\tExposure Time\t0.0040 (1/250) s"));
  EXPECT_TRUE(has("EXIF Interoperability IFD\t0x1\tInteroperability Index\tR98"));
  EXPECT_TRUE(has("Maker Note\t0x14\tExposure Mode\tAv Priority"));
  EXPECT_TRUE(has("GPS\t0x2\tLatitude\t50.0000\u00B0 5.0000\u2019 30.0000\u201C"));
  // Tab, backslash and newline in the comment each come out as two characters; a raw newline would
  // break this entry into two lines.
  EXPECT_TRUE(has("Comment\ta\\tb\\\\c\\nd"));
  EXPECT_EQ(lines.back(), "Thumbnail\t16x12");
}

TEST(ExifCli, UnreadableFilesGiveErrorLinesAndStatusOne) {
  TTempDir dir;
  const auto good = dir / "good.jpg";
  TExifLayout s;
  s.IFD0 = {Ascii(272, "M")};
  // Begins with the JPEG start marker but holds no picture, so the IFD 1 entries are listed while
  // no size can be given.
  s.Thumbnail = "\xFF\xD8 broken";
  WriteFile(good, BuildExifJpeg(s));
  std::string out;
  const int status = RunCommand(CliPath().string() + " exif '" + (dir / "missing.jpg").string() +
                                    "' '" + good.string() + "' '" + dir.Path().string() + "'",
                                out);
  EXPECT_EQ(status, 1);
  const std::vector<std::string> lines = Lines(out);
  // Two lines for the missing file, four for the good one, two for the folder.
  ASSERT_EQ(lines.size(), 8u) << out;
  // rfind with position 0 tests only the prefix, leaving the message's wording free.
  EXPECT_EQ(lines[1].rfind("Error\t", 0), 0u);
  EXPECT_EQ(lines[2], "== " + good.string());
  EXPECT_EQ(lines[3], "IFD 0\t0x110\tCamera Model\tM");
  EXPECT_EQ(lines[4].rfind("IFD 1\t0x201\t", 0), 0u);
  EXPECT_EQ(lines[5].rfind("IFD 1\t0x202\t", 0), 0u);  // and no Thumbnail line
  EXPECT_EQ(lines[6], "== " + dir.Path().string());
  EXPECT_EQ(lines[7].rfind("Error\t", 0), 0u);
}

// A long list is shared among the cores; the output keeps the argument order
// and each file its own lines.
TEST(ExifCli, LongListsShareThreadsAndKeepTheArgumentOrder) {
  TTempDir dir;
  TExifLayout a, b;
  a.IFD0 = {Ascii(272, "Model A")};
  b.IFD0 = {Ascii(272, "Model B")};
  WriteFile(dir / "a.jpg", BuildExifJpeg(a));
  WriteFile(dir / "b.jpg", BuildExifJpeg(b));
  std::string command = CliPath().string() + " exif";
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    // Index 157 would otherwise be b.jpg (157 % 3 is 1), so the failure falls in the middle of the
    // list.
    const std::string name = i == 157 ? "missing.jpg" : (i % 3 == 0 ? "a.jpg" : "b.jpg");
    const std::string path = (dir / name).string();
    command += " '" + path + "'";
    expected.push_back("== " + path);
    if (i == 157)
      expected.push_back("Error");
    else
      expected.push_back(std::string("IFD 0\t0x110\tCamera Model\tModel ") + (name[0] == 'a' ? "A" : "B"));
  }
  std::string out;
  EXPECT_EQ(RunCommand(command, out), 1);
  std::vector<std::string> lines = Lines(out);
  // Cuts the message off so that the line equals the bare "Error" expected above.
  for (std::string& line : lines)
    if (line.rfind("Error\t", 0) == 0) line = "Error";
  EXPECT_EQ(lines, expected);
}

}  // namespace exif_cli_test
}  // namespace
}  // namespace lumaro
