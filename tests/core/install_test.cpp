// make install: an install into a scratch prefix holds the programs, the
// module, the language files, the desktop entry and the icons, and the entry
// offers the viewer for every format it reads.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "picture/ImageFormats.h"
#include "picture/formats/PngReader.h"
#include "tests/support/TestPaths.h"

namespace lumaro::test {
namespace {
namespace install_test {

namespace fs = std::filesystem;

const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The build folder of this test: lumaro-cli is built in its app/ folder.
fs::path BuildDir() { return CliPath().parent_path().parent_path(); }

class InstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TTempDir;
    if (!fs::exists(BuildDir() / "CMakeCache.txt")) return;
    std::string output;
    status_ = RunCommand("cmake --install '" + BuildDir().string() + "' --prefix '" + prefix_->Path().string() +
                             "' 2>&1",
                         output);
    log_ = output;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  void SetUp() override {
    if (!fs::exists(BuildDir() / "CMakeCache.txt")) GTEST_SKIP() << "no build folder beside lumaro-cli";
    ASSERT_EQ(status_, 0) << log_;
  }

  static fs::path Prefix() { return prefix_->Path(); }
  static std::string DesktopFile() { return (Prefix() / "share/applications/lumaro.desktop").string(); }

 private:
  static inline TTempDir* prefix_ = nullptr;
  static inline int status_ = -1;
  static inline std::string log_;
};

TEST_F(InstallTest, PrefixHoldsEveryFile) {
  std::vector<fs::path> expected = {"bin/lumaro-cli", "share/lumaro/cs.lng", "share/lumaro/de.lng",
                                    "share/applications/lumaro.desktop",
                                    "share/icons/hicolor/scalable/apps/lumaro.svg"};
  // The viewer and the module exist in builds with Qt only.
  for (const char* built : {"lumaro", "liblumaro_metafile.so"})
    if (fs::exists(BuildDir() / "app" / built)) expected.push_back(fs::path("bin") / built);
  for (int size : kIconSizes) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    expected.push_back(fs::path("share/icons/hicolor") / folder / "apps/lumaro.png");
  }
  for (const fs::path& file : expected) EXPECT_TRUE(fs::is_regular_file(Prefix() / file)) << file;
  for (const char* program : {"bin/lumaro-cli", "bin/lumaro"}) {
    if (!fs::exists(Prefix() / program)) continue;
    EXPECT_NE(fs::status(Prefix() / program).permissions() & fs::perms::owner_exec, fs::perms::none) << program;
  }

  // Each PNG is the size its folder names.
  for (int size : kIconSizes) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    const fs::path icon = Prefix() / "share/icons/hicolor" / folder / "apps/lumaro.png";
    const std::string bytes = ReadFile(icon);
    TBitmap32 bitmap;
    DecodePng(TByteSpan(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), bitmap);
    EXPECT_EQ(bitmap.Width(), size) << icon;
    EXPECT_EQ(bitmap.Height(), size) << icon;
  }
}

// The installed viewer finds the module beside it, not the build's copy.
TEST_F(InstallTest, ViewerLinksTheInstalledModule) {
  const fs::path viewer = Prefix() / "bin/lumaro";
  if (!fs::exists(viewer)) GTEST_SKIP() << "built without the viewer";
  std::string output;
  ASSERT_EQ(RunCommand("ldd '" + viewer.string() + "'", output), 0);
  EXPECT_NE(output.find((Prefix() / "bin/liblumaro_metafile.so").string()), std::string::npos) << output;
  EXPECT_EQ(output.find("not found"), std::string::npos) << output;
}

TEST_F(InstallTest, DesktopEntryIsValid) {
  std::string output;
  if (RunCommand("command -v desktop-file-validate", output) != 0)
    GTEST_SKIP() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
  const int status = RunCommand("desktop-file-validate '" + DesktopFile() + "' 2>&1", output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "");  // not even hints
}

// Every format with a reader is offered; the MIME types come from the
// shared MIME database's names for the extensions. A reader added without a
// row here fails, so the entry cannot silently fall behind.
TEST_F(InstallTest, DesktopEntryOffersEveryReadableFormat) {
  const std::map<std::string, std::vector<std::string>> kTypes = {
      {"bmp", {"image/bmp"}}, {"rle", {"image/bmp"}}, {"dib", {"image/bmp"}},
      {"ico", {"image/vnd.microsoft.icon"}}, {"wmf", {"image/wmf"}}, {"emf", {"image/emf"}},
      {"jfif", {"image/jpeg"}}, {"jpg", {"image/jpeg"}}, {"jpe", {"image/jpeg"}}, {"jpeg", {"image/jpeg"}},
      {"tiff", {"image/tiff"}}, {"tif", {"image/tiff"}}, {"fax", {"image/tiff"}},
      {"eps", {"image/x-eps"}}, {"psd", {"image/vnd.adobe.photoshop"}}, {"pdd", {"image/vnd.adobe.photoshop"}},
      {"ppm", {"image/x-portable-pixmap"}}, {"pgm", {"image/x-portable-graymap"}},
      {"pbm", {"image/x-portable-bitmap"}}, {"gif", {"image/gif"}}, {"png", {"image/png"}},
      {"tga", {"image/x-tga"}}, {"vst", {"image/x-tga"}}, {"vda", {"image/x-tga"}}, {"icb", {"image/x-tga"}},
      {"win", {"image/x-tga"}}, {"pcx", {"image/vnd.zbrush.pcx"}}, {"pcc", {"image/vnd.zbrush.pcx"}},
      {"sgi", {"image/x-sgi"}}, {"rgb", {"image/x-sgi"}}, {"rgba", {"image/x-sgi"}}, {"bw", {"image/x-sgi"}},
      {"pcd", {"image/x-photo-cd"}},
      {"webp", {"image/webp"}}, {"avif", {"image/avif"}}, {"heic", {"image/heif"}},
      {"heif", {"image/heif"}}, {"jxl", {"image/jxl"}},
      {"cr2", {"image/x-canon-cr2"}}, {"cr3", {"image/x-canon-cr3"}}, {"nef", {"image/x-nikon-nef"}},
      {"nrw", {"image/x-nikon-nrw"}}, {"arw", {"image/x-sony-arw"}}, {"srf", {"image/x-sony-srf"}},
      {"sr2", {"image/x-sony-sr2"}}, {"orf", {"image/x-olympus-orf"}},
      {"rw2", {"image/x-panasonic-rw2"}}, {"raf", {"image/x-fuji-raf"}},
      {"pef", {"image/x-pentax-pef"}}, {"srw", {"image/x-samsung-srw"}}, {"dng", {"image/x-adobe-dng"}},
      // No registered type: the file manager offers these by name only.
      {"rla", {}}, {"rpf", {}}, {"psp", {}}, {"cel", {}}, {"pic", {}}, {"cut", {}}, {"scr", {}},
  };
  const std::string entry = ReadFile(DesktopFile());
  const size_t line = entry.find("\nMimeType=");
  ASSERT_NE(line, std::string::npos);
  std::set<std::string> offered;
  std::istringstream list(entry.substr(line + 10, entry.find('\n', line + 1) - line - 10));
  for (std::string type; std::getline(list, type, ';');) offered.insert(type);
  EXPECT_NE(entry.find("\nExec=lumaro %f\n"), std::string::npos);

  for (const TFormatEntry& format : RegisteredFormats()) {
    const std::string ext(format.extension);
    const auto types = kTypes.find(ext);
    ASSERT_NE(types, kTypes.end()) << "no MIME type known for ." << ext;
    for (const std::string& type : types->second) EXPECT_TRUE(offered.count(type)) << type << " for ." << ext;
  }
}

}  // namespace install_test
}  // namespace
}  // namespace lumaro::test
