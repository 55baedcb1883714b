// lumaro-cli's --json forms say what the plain forms say, stay valid JSON for
// any bytes a file or its name holds, and keep the exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/AnimationFixtures.h"
#include "support/CliJsonText.h"
#include "support/ExifBuilder.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace cli_json_test {

using namespace lumaro::test;

struct TListingCase {
  const char* Command;  // with the options of the plain run
  TCliListing Listing;
};

const TListingCase kListings[] = {
    {"exif", TCliListing::Exif},
    {"info", TCliListing::Info},
    {"info --check", TCliListing::Info},
    {"properties", TCliListing::Properties},
};

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Runs lumaro-cli with standard error thrown away.
int RunCli(const std::string& args, std::string& out) {
  return RunCommand(CliPath().string() + " " + args + " 2>/dev/null", out);
}

class CliJson : public ::testing::Test {
 protected:
  void SetUp() override {
    // A camera file whose texts need escapes, an animation, a still PNG, a
    // picture cut short, a missing file and a folder.
    TExifLayout camera = SampleCameraLayout(true);
    WriteFile(dir / "camera.jpg", BuildExifJpeg(camera, Segment(0xFE, "tab\there \\ line\nend")));
    TGifFrameSpec frame;
    frame.w = frame.h = 4;
    WriteFile(dir / "moving.gif", MakeAnimatedGif(4, 4, {frame, frame, frame}));
    WriteFile(dir / "still.png", MakeBlankPng(5, 3));
    const std::string whole = MakeJpeg(PhotoLikeBitmap(64, 64), 90);
    WriteFile(dir / "short.jpg", whole.substr(0, whole.size() * 3 / 4));
    files = {dir / "camera.jpg", dir / "moving.gif", dir / "still.png",
             dir / "short.jpg",  dir / "missing.jpg", dir.Path()};
  }

  std::string FileArgs() const {
    std::string args;
    for (const auto& f : files) args += " " + Quoted(f);
    return args;
  }

  TTempDir dir;
  std::vector<std::filesystem::path> files;
};

TEST_F(CliJson, SaysWhatThePlainFormSays) {
  for (const TListingCase& c : kListings) {
    SCOPED_TRACE(c.Command);
    std::string plain, json;
    const int plainStatus = RunCli(std::string(c.Command) + FileArgs(), plain);
    const int jsonStatus = RunCli(std::string(c.Command) + " --json" + FileArgs(), json);
    EXPECT_EQ(plainStatus, 1);  // the missing file and the folder fail
    EXPECT_EQ(jsonStatus, plainStatus);
    ASSERT_FALSE(plain.empty());
    std::string remade;
    ASSERT_NO_THROW(remade = PlainFromJson(c.Listing, json, files.size() > 1)) << json;
    EXPECT_EQ(remade, plain);

    // One object per file, in argument order; the failed ones say why.
    const nlohmann::json list = nlohmann::json::parse(json);
    ASSERT_EQ(list.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(list[i]["file"], files[i].string());
    EXPECT_TRUE(list[4].contains("error"));
    EXPECT_TRUE(list[5].contains("error"));
    EXPECT_FALSE(list[2].contains("error"));
  }
}

TEST_F(CliJson, CarriesTheFactsScriptsLookFor) {
  std::string out;
  RunCli("info --check --json" + FileArgs(), out);
  const nlohmann::json info = nlohmann::json::parse(out);
  EXPECT_EQ(info[1]["frames"], 3);
  EXPECT_EQ(info[1]["playMs"], 300);
  EXPECT_EQ(info[2]["incomplete"], false);
  EXPECT_EQ(info[3]["incomplete"], true) << out;

  RunCli("exif --json " + Quoted(files[0]), out);
  const nlohmann::json exif = nlohmann::json::parse(out);
  ASSERT_EQ(exif.size(), 1u);
  EXPECT_EQ(exif[0]["comment"], "tab\there \\ line\nend");
  EXPECT_EQ(exif[0]["thumbnail"]["width"], 16);
  EXPECT_EQ(exif[0]["directories"][0]["name"], "IFD 0");
  EXPECT_EQ(exif[0]["directories"][0]["tags"][0]["number"], 0x10F);
  EXPECT_EQ(exif[0]["directories"][0]["tags"][0]["value"], "Canon");

  // Nothing to list is still an array.
  EXPECT_EQ(RunCli("exif --json -- " + Quoted(dir / "none.jpg"), out), 1);
  EXPECT_EQ(nlohmann::json::parse(out).size(), 1u);
}

// A file name is bytes, not always UTF-8: the output must stay JSON, with
// the bytes it cannot carry as U+FFFD, and every file still listed.
TEST_F(CliJson, NamesThatAreNotUtf8StayValidJson) {
  const auto odd = dir / "caf\xE9.png";
  WriteFile(odd, MakeBlankPng(2, 2));
  for (const char* command : {"exif --json", "info --json", "properties --json"}) {
    SCOPED_TRACE(command);
    std::string out;
    EXPECT_EQ(RunCli(std::string(command) + " " + Quoted(odd) + " " + Quoted(files[2]), out), 0);
    nlohmann::json list;
    ASSERT_NO_THROW(list = nlohmann::json::parse(out)) << out;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list[0]["file"].get<std::string>().find("caf\xEF\xBF\xBD.png"), std::string::npos);
    EXPECT_EQ(list[1]["file"], files[2].string());
  }
}

}  // namespace cli_json_test
}  // namespace
}  // namespace lumaro
