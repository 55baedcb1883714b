// The settings file: INI round trips, the typed record, placement rules and
// where the file lives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "base/FileIO.h"
#include "prefs/IniFile.h"
#include "prefs/Settings.h"
#include "support/TestPaths.h"
#include "sysinfo/Korvan_Files.h"

namespace lumaro {
namespace {
namespace settings_test {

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

// The slideshow's two keys: stored, and a stored interval that is no number
// of seconds from 1 to 60 gives 4.
TEST(Settings, SlideshowKeysAndTheirFallback) {
  const TScreenFacts screen{1920, 1080, 96};
  TSettings s;
  s.SlideshowSeconds = 17;
  s.SlideshowLoop = true;
  TIniFile ini;
  WriteSettings(ini, s, screen);
  EXPECT_EQ(ini.Read("Main", "SlideshowSeconds"), "17");
  EXPECT_EQ(ini.Read("Main", "SlideshowLoop"), "TRUE");
  const TSettings back = ReadSettings(TIniFile::Parse(ini.Text()), screen);
  EXPECT_EQ(back.SlideshowSeconds, 17);
  EXPECT_TRUE(back.SlideshowLoop);

  struct TCase {
    const char* stored;
    int seconds;
  } cases[] = {{"1", 1}, {"60", 60}, {"0", 4}, {"61", 4}, {"-5", 4}, {"4.5", 4}, {"fast", 4}, {"", 4}};
  for (const TCase& c : cases) {
    const TSettings read =
        ReadSettings(TIniFile::Parse(std::string("[Main]\nSlideshowSeconds=") + c.stored + "\nSlideshowLoop=often\n"),
                     screen);
    EXPECT_EQ(read.SlideshowSeconds, c.seconds) << c.stored;
    EXPECT_FALSE(read.SlideshowLoop) << c.stored;
  }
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

// The removable rule on a sysfs tree of our own: a USB stick (whole disk or
// partition) is removable, an optical drive that says removable=1 is not,
// nor a fixed disk or a device sysfs does not know.
TEST(Settings, OpticalDrivesAreNotRemovableForTheSettingsRule) {
  TTempDir dir;
  const auto sys = dir / "sys";
  const auto disk = [&](const std::string& name, const char* removable) {
    const auto folder = sys / "devices/pci0000:00/block" / name;
    std::filesystem::create_directories(folder);
    test::WriteFile(folder / "removable", removable);
    return folder;
  };
  const auto link = [&](const std::string& devno, const std::filesystem::path& target) {
    std::filesystem::create_directories(sys / "dev/block");
    std::filesystem::create_directory_symlink(target, sys / "dev/block" / devno);
  };
  const auto stick = disk("sdb", "1\n");
  std::filesystem::create_directories(stick / "sdb1");
  link("8:16", stick);
  link("8:17", stick / "sdb1");
  link("11:0", disk("sr0", "1\n"));
  link("8:0", disk("sda", "0\n"));
  const struct {
    unsigned major, minor;
    bool removable;
  } cases[] = {{8, 16, true}, {8, 17, true}, {11, 0, false}, {8, 0, false}, {9, 9, false}};
  for (const auto& c : cases)
    EXPECT_EQ(IsRemovableBlockDevice(sys.string(), c.major, c.minor), c.removable) << c.major << ":" << c.minor;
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

// A stored rectangle is whatever the file says: sides whose difference
// overflows an int, or a window wholly off the screens, are not used.
TEST(Settings, StoredWindowRectangleMustFitAndBeOnScreen) {
  const TQuad desktop{0, 0, 3840, 1080};  // two screens side by side
  const int kMax = INT32_MAX, kMin = INT32_MIN;
  const struct {
    TQuad stored;
    std::optional<TWindowRect> want;
  } cases[] = {
      {{100, 50, 900, 650}, TWindowRect{100, 50, 800, 600}},
      {{3000, 100, 3500, 500}, TWindowRect{3000, 100, 500, 400}},   // on the second screen
      {{-300, -20, 10, 300}, TWindowRect{-300, -20, 310, 320}},     // partly visible
      {{kMin, 0, kMax, 600}, std::nullopt},                         // width overflows an int
      {{0, kMin + 1, 800, kMax}, std::nullopt},                     // height overflows
      {{kMax - 10, 0, kMax, 600}, std::nullopt},                    // far right, off screen
      {{5000, 100, 5800, 700}, std::nullopt},                       // right of both screens
      {{100, -900, 900, -100}, std::nullopt},                       // above
      {{100, 50, 100, 650}, std::nullopt},                          // no width
      {{900, 650, 100, 50}, std::nullopt},                          // turned round
  };
  for (const auto& c : cases) {
    const auto got = NormalWindowRect(c.stored, desktop);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << QuadText(c.stored);
    if (!got) continue;
    EXPECT_EQ(got->Left, c.want->Left) << QuadText(c.stored);
    EXPECT_EQ(got->Top, c.want->Top) << QuadText(c.stored);
    EXPECT_EQ(got->Width, c.want->Width) << QuadText(c.stored);
    EXPECT_EQ(got->Height, c.want->Height) << QuadText(c.stored);
  }
  // No screen known: only the size is checked.
  EXPECT_TRUE(NormalWindowRect({5000, 100, 5800, 700}, {0, 0, 0, 0}));
}

// Sets an environment variable for one scope; unset when value is null.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old) saved_ = old;
    had_ = old != nullptr;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~TScopedEnv() {
    if (had_)
      setenv(name_, saved_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string saved_;
  bool had_ = false;
};

// A new account has no configuration folder: the first save makes it (and
// its missing parents), private, and nothing below it.
TEST(Settings, FirstSaveMakesTheMissingConfigFolder) {
  TTempDir dir;
  const std::string home = (dir / "home").string(), xdg = (dir / "x" / "y" / "cfg").string();
  const struct {
    const char* what;
    const char* xdg;
    std::string folder;
  } cases[] = {{"~/.config", nullptr, home + "/.config"}, {"$XDG_CONFIG_HOME", xdg.c_str(), xdg}};
  for (const auto& c : cases) {
    const TScopedEnv h("HOME", home.c_str()), x("XDG_CONFIG_HOME", c.xdg);
    const std::string config = GetShellFolderPath(kAppDataFolder);
    ASSERT_EQ(config, c.folder) << c.what;
    TIniFile ini;
    TSettings s;
    s.LastFolder = "/pictures";
    WriteSettings(ini, s, {1920, 1080, 96});
    const std::string path = SettingsFilePath("/usr/bin/lumaro", false, config);
    ASSERT_NO_THROW(SaveSettingsFile(ini, path, config)) << c.what;
    EXPECT_EQ(ReadSettings(TIniFile::Load(path), {1920, 1080, 96}).LastFolder, "/pictures") << c.what;
    struct stat st {};
    ASSERT_EQ(::stat(config.c_str(), &st), 0) << c.what;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
  }
  // Beside the program (a removable drive) no folder is made.
  const std::string beside = (dir / "stick" / "lumaro.ini").string();
  EXPECT_THROW(SaveSettingsFile(TIniFile(), beside, home + "/.config"), EFileError);
  EXPECT_FALSE(std::filesystem::exists(dir / "stick"));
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

}  // namespace settings_test
}  // namespace
}  // namespace lumaro
