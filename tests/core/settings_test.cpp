// The settings file: INI round trips, the typed record, placement rules and
// where the file lives.
#include <gtest/gtest.h>

#include <filesystem>

#include "prefs/IniFile.h"
#include "prefs/Settings.h"
#include "support/TestPaths.h"
#include "sysinfo/Korvan_Files.h"

namespace lumaro {
namespace {

using test::TTempDir;

TEST(IniFile, AwkwardValuesSurviveARoundTripThroughTheFile) {
  const std::string values[] = {"",
                                "plain",
                                "  leading and trailing  ",
                                "a=b=c",
                                "\"quoted\"",
                                "line one\nline two\r\n",
                                "tab\there",
                                "back\\slash \\n not a break",
                                "[not a section]",
                                "; not a comment",
                                "Čeština – ünïcödé ✓",
                                "/home/user/My Pictures/2024 [trip]"};
  TTempDir dir;
  const std::string path = (dir / "x.ini").string();
  TIniFile ini;
  for (size_t i = 0; i < std::size(values); ++i) ini.Write("Main", "Key" + std::to_string(i), values[i]);
  ini.Write("Main", "NormPos(1920x1080)", "1,2,3,4");
  ini.Save(path);
  const TIniFile back = TIniFile::Load(path);
  for (size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(back.Read("Main", "Key" + std::to_string(i)), values[i]) << i;
  // Key names stay exactly as written, brackets and all.
  EXPECT_NE(test::ReadFile(path).find("\nNormPos(1920x1080)=1,2,3,4\n"), std::string::npos);
}

TEST(IniFile, BrokenFilesReadAsEmpty) {
  TTempDir dir;
  const std::string binary("[Main]\nLanguage=1\n\0\x01\x02", 21);
  const std::string notUtf8 = "[Main]\nLanguage=1\n\xff\xfe";
  const std::string huge = "[Main]\nLanguage=1\n" + std::string(TIniFile::kMaxFileSize, 'x');
  for (const std::string& bytes : {binary, notUtf8, huge}) {
    test::WriteFile(dir / "bad.ini", bytes);
    EXPECT_TRUE(TIniFile::Load((dir / "bad.ini").string()).Sections().empty());
  }
  EXPECT_TRUE(TIniFile::Load((dir / "missing.ini").string()).Sections().empty());
  // Lines without '=' and stray text are skipped; good keys still count.
  const TIniFile partial = TIniFile::Parse("junk\n[Main]\n=nameless\nLanguage = 2 \nnoequals\n[Main\n");
  EXPECT_EQ(partial.Read("main", "language"), "2");
}

TEST(Settings, RecordRoundTripsAndBadValuesGiveDefaults) {
  const TScreenFacts screen{1920, 1080, 96};
  TSettings s;
  s.LastFolder = "/home/ann/Fotky/léto 2024";
  s.Language = 2;
  s.FlipContainer_Width = 300;
  s.FlipContainer_Visible = false;
  s.FlipPanel1_Expanded = false;
  s.ShellTree_Width = 180;
  s.ThumbPanel_Height = 99;
  s.ShowCmd = 3;
  s.PixelsPerInch = 96;
  s.NormPos = TQuad{10, 20, 900, 750};
  s.MinMaxPos = TQuad{-1, -1, -1, -1};
  TIniFile ini;
  WriteSettings(ini, s, screen);
  const TSettings back = ReadSettings(TIniFile::Parse(ini.Text()), screen);
  EXPECT_EQ(back.LastFolder, s.LastFolder);
  EXPECT_EQ(back.Language, 2);
  EXPECT_EQ(back.FlipContainer_Width, 300);
  EXPECT_FALSE(back.FlipContainer_Visible);
  EXPECT_FALSE(back.FlipPanel1_Expanded);
  EXPECT_TRUE(back.FlipPanel2_Expanded);
  EXPECT_EQ(back.ShellTree_Width, 180);
  EXPECT_EQ(back.ThumbPanel_Height, 99);
  EXPECT_EQ(back.ShowCmd, 3);
  EXPECT_EQ(back.NormPos, s.NormPos);
  EXPECT_EQ(back.MinMaxPos, s.MinMaxPos);
  EXPECT_EQ(ini.Read("Main", "FormVersion"), "0");

  const TSettings bad = ReadSettings(
      TIniFile::Parse("[Main]\nLanguage=two\nFlipContainer_Width=12px\nFlipPanel2_Expanded=maybe\nNormPos=1,2,3\n"),
      screen);
  const TSettings defaults;
  EXPECT_EQ(bad.Language, defaults.Language);
  EXPECT_EQ(bad.FlipContainer_Width, defaults.FlipContainer_Width);
  EXPECT_EQ(bad.FlipPanel2_Expanded, defaults.FlipPanel2_Expanded);
  EXPECT_FALSE(bad.NormPos);
}

TEST(Settings, BooleanWords) {
  const struct {
    const char* Text;
    std::optional<bool> Value;
  } cases[] = {{"TRUE", true}, {"YES", true}, {"Y", true},  {"yes", true},         {"FALSE", false},
               {"NO", false},  {"N", false},  {"1", {}},    {"", {}},              {"TRUEISH", {}}};
  for (const auto& c : cases) EXPECT_EQ(ParseIniBool(c.Text), c.Value) << c.Text;
}

TEST(Settings, PlacementFollowsResolutionAndPixelsPerInch) {
  TIniFile ini = TIniFile::Parse(
      "[Main]\nPixelsPerInch=96\nShowCmd=1\nNormPos=1,1,101,101\nNormPos(1920x1080)=5,5,505,405\n");
  // At the stored resolution its own key wins; elsewhere the plain key applies.
  EXPECT_EQ(ReadSettings(ini, {1920, 1080, 96}).NormPos, (TQuad{5, 5, 505, 405}));
  EXPECT_EQ(ReadSettings(ini, {1280, 1024, 96}).NormPos, (TQuad{1, 1, 101, 101}));
  // Another pixels-per-inch value: no rectangle is applied.
  EXPECT_TRUE(RestorePlacement(ReadSettings(ini, {1920, 1080, 96}), {1920, 1080, 96}).NormPos);
  EXPECT_FALSE(RestorePlacement(ReadSettings(ini, {1920, 1080, 120}), {1920, 1080, 120}).NormPos);

  // Writing at another resolution keeps the key of the first.
  TSettings s = ReadSettings(ini, {1280, 1024, 96});
  s.NormPos = TQuad{7, 7, 70, 70};
  WriteSettings(ini, s, {1280, 1024, 96});
  EXPECT_EQ(ini.Read("Main", "NormPos(1920x1080)"), "5,5,505,405");
  EXPECT_EQ(ini.Read("Main", "NormPos(1280x1024)"), "7,7,70,70");

  const struct {
    int ShowCmd;
    TWindowState State;
  } states[] = {{1, TWindowState::Normal},    {3, TWindowState::Maximized}, {2, TWindowState::Minimized},
                {6, TWindowState::Minimized}, {7, TWindowState::Minimized}, {5, TWindowState::Normal}};
  for (const auto& c : states) {
    TSettings t;
    t.ShowCmd = c.ShowCmd;
    EXPECT_EQ(RestorePlacement(t, {}).State, c.State) << c.ShowCmd;
  }
}

TEST(Settings, FileLivesBesideTheProgramOnlyOnARemovableDrive) {
  EXPECT_EQ(SettingsFilePath("/media/stick/lumaro", true, "/home/a/.config"), "/media/stick/lumaro.ini");
  EXPECT_EQ(SettingsFilePath("/usr/bin/lumaro", false, "/home/a/.config"), "/home/a/.config/lumaro.ini");
  EXPECT_EQ(SettingsFilePath("/opt/x/lumaro.bin", false, "/cfg/"), "/cfg/lumaro.ini");
  EXPECT_EQ(SettingsFilePath("/opt/x.d/lumaro", false, ""), "/lumaro.ini");

  // The probe decides, and it is asked about the program file itself.
  std::string asked;
  SetRemovableDriveProbe([&](const std::string& path) {
    asked = path;
    return true;
  });
  EXPECT_TRUE(IsExeOnRemovableDrive());
  EXPECT_EQ(asked, ProgramFilePath());
  SetRemovableDriveProbe([](const std::string&) { return false; });
  EXPECT_FALSE(IsExeOnRemovableDrive());
  SetRemovableDriveProbe({});
  // The test binary is on no USB stick here; the real probe must say so
  // without failing.
  EXPECT_FALSE(IsOnRemovableDevice("/proc/self/exe"));
}

TEST(Settings, ConfigFolderFromTheEnvironment) {
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = oldXdg ? oldXdg : "";
  setenv("XDG_CONFIG_HOME", "/tmp/xdg-here", 1);
  EXPECT_EQ(GetShellFolderPath(kAppDataFolder), "/tmp/xdg-here");
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  EXPECT_EQ(GetShellFolderPath(kAppDataFolder), std::string(std::getenv("HOME")) + "/.config");
  EXPECT_EQ(GetShellFolderPath(5), "");
  if (oldXdg)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

TEST(FileSizeByName, SizesOfFilesFoldersAndNothing) {
  TTempDir dir;
  test::WriteFile(dir / "empty", "");
  test::WriteFile(dir / "five", "12345");
  EXPECT_EQ(FileSizeByName((dir / "empty").string()), 0);
  EXPECT_EQ(FileSizeByName((dir / "five").string()), 5);
  EXPECT_EQ(FileSizeByName((dir / "gone").string()), -1);
  EXPECT_EQ(FileSizeByName(""), -1);
  EXPECT_EQ(FileSizeByName(dir.Path().string()), 0);
}

}  // namespace
}  // namespace lumaro
