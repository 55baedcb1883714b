// System facts: the naming rules on their version facts, the version record
// that the build stores in the executables, and the About dialog's lines.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "sysinfo/AboutTexts.h"
#include "sysinfo/Korvan_Routines.h"
#include "tests/support/TestPaths.h"

using namespace lumaro;

namespace {
namespace sysinfo_facts_test {

// Feeds hand-made facts, literal texts and real executables to the sysinfo functions and compares
// the exact strings that come back. The naming tests start from NT, which fills in platform 2 and
// product type 1 or 3, then adjust single fields or add a product type through WithProduct before
// NameOperatingSystem sees them. The version tests go from formatting to parsing a literal record,
// and then to reading the record out of the command-line program's file, also after that file was
// replaced or removed. The last test checks the finished About lines in both languages.
TOSVersionFacts NT(uint32_t major, uint32_t minor, bool workstation, uint16_t arch = 0) {
  TOSVersionFacts f;
  f.PlatformId = 2;
  f.Major = major;
  f.Minor = minor;
  f.ProductType = workstation ? 1 : 3;
  f.ProcessorArchitecture = arch;
  return f;
}

// Takes the facts by value, so the caller's copy stays as it was. The flag is set together with
// the type; the row without product info skips this call.
TOSVersionFacts WithProduct(TOSVersionFacts f, uint32_t type) {
  f.HasProductInfo = true;
  f.ProductInfoType = type;
  return f;
}

TEST(NamingRules, CasesOfTheOriginalPlatform) {
  // Several facts below are copies of an earlier one plus one change, so the order of these lines
  // matters: xpStarterTablet inherits the personal suite and the starter flag, and nt4Reg inherits
  // the Enterprise suite.
  TOSVersionFacts xpHomeStarter = NT(5, 1, true);
  xpHomeStarter.SuiteMask = kSuitePersonal;
  xpHomeStarter.MetricStarter = true;
  TOSVersionFacts xpStarterTablet = xpHomeStarter;
  xpStarterTablet.MetricTabletPC = true;
  TOSVersionFacts xpMedia = NT(5, 1, true);
  xpMedia.MetricMediaCenter = true;
  TOSVersionFacts r2 = NT(5, 2, false);
  r2.MetricServerR2 = true;
  r2.SuiteMask = kSuiteEnterprise;
  TOSVersionFacts storage = NT(5, 2, false, 9);
  // Two bits at once: the storage bit changes the name to Windows Storage Server 2003, while the
  // edition still comes out as Datacenter x64.
  storage.SuiteMask = kSuiteStorageServer | kSuiteDatacenter;
  TOSVersionFacts itanium = NT(5, 2, false, 6);
  TOSVersionFacts web = NT(5, 2, false);
  web.SuiteMask = kSuiteBlade;
  TOSVersionFacts w2k = NT(5, 0, false);
  // Both suites are set, and the expected edition is Datacenter Server, so Datacenter has to be
  // tested before Enterprise.
  w2k.SuiteMask = kSuiteDatacenter | kSuiteEnterprise;
  TOSVersionFacts nt4 = NT(4, 0, false);
  nt4.SuiteMask = kSuiteEnterprise;
  TOSVersionFacts nt4Reg = nt4;
  // The registry's product type outranks the suite mask: the same facts give "Server 4.0,
  // Enterprise" without it and plain "Server" with it.
  nt4Reg.RegistryProductType = "lanmanNT";
  TOSVersionFacts win95;
  win95.PlatformId = 1;
  win95.Major = 4;
  win95.ReleaseLetter = 'C';
  // Keeps platform 1 and major 4 from Windows 95; minor 10 alone turns the name into Windows 98,
  // and the letter then reads as SE instead of an OSR number.
  TOSVersionFacts win98 = win95;
  win98.Minor = 10;
  win98.ReleaseLetter = 'B';

  struct Case {
    const char* what;
    TOSVersionFacts facts;
    const char* name;
    const char* edition;
  };
  // Name and edition are decided separately. Version 6.2 has no name but keeps "Professional x64",
  // while version 10 with the same type 48 gives two empty strings. For 6.0, the types 19, 25 and
  // 34 add no edition text, which leaves just "x64".
  const Case cases[] = {
      {"7 Professional x64", WithProduct(NT(6, 1, true, 9), 48), "Windows 7", "Professional x64"},
      {"2008 R2 Standard", WithProduct(NT(6, 1, false), 7), "Windows Server 2008 R2", "Standard Full"},
      {"6.2 and later", WithProduct(NT(6, 2, true, 9), 48), "", "Professional x64"},
      {"6.0 type 19", WithProduct(NT(6, 0, true, 9), 19), "Windows Vista", "x64"},
      {"6.0 type 25", WithProduct(NT(6, 0, false, 9), 25), "Windows Server 2008", "x64"},
      {"6.0 type 34", WithProduct(NT(6, 0, true, 9), 34), "Windows Vista", "x64"},
      {"6.0 no product info", NT(6, 0, true), "Windows Vista", ""},
      {"XP Home Starter", xpHomeStarter, "Windows XP", "Home Starter"},
      {"XP Starter wins over Tablet", xpStarterTablet, "Windows XP", "Home Starter"},
      {"XP Media Center", xpMedia, "Windows XP", "Professional Media Center"},
      {"XP x64", NT(5, 2, true, 9), "Windows XP", "Professional x64"},
      {"2003 workstation not x64", NT(5, 2, true), "Windows Server 2003", ""},
      {"2003 R2", r2, "Windows Server 2003 R2", "Enterprise"},
      {"Storage Server x64", storage, "Windows Storage Server 2003", "Datacenter x64"},
      {"2003 Itanium plain", itanium, "Windows Server 2003", ""},
      {"2003 Web", web, "Windows Server 2003", "Web"},
      {"2000 Datacenter", w2k, "Windows 2000", "Datacenter Server"},
      {"NT 4 Enterprise", nt4, "Windows NT 4", "Server 4.0, Enterprise"},
      {"NT 4 registry override", nt4Reg, "Windows NT 4", "Server"},
      {"95 OSR 2.5", win95, "Windows 95", "OSR 2.5"},
      {"98 SE", win98, "Windows 98", "SE"},
      {"NT 10", WithProduct(NT(10, 0, true, 9), 48), "", ""},
      {"unknown platform", TOSVersionFacts{}, "", ""},
  };
  for (const Case& c : cases) {
    const TOSNaming n = NameOperatingSystem(c.facts);
    EXPECT_EQ(n.Name, c.name) << c.what;
    EXPECT_EQ(n.Edition, c.edition) << c.what;
  }
  EXPECT_EQ(ProductInfoEdition(35), "without Hyper-V for Windows Essential Server Solutions");
  // An empty text here is why the "6.0 type 19" row above ends up with "x64" alone.
  EXPECT_EQ(ProductInfoEdition(19), "");
}

TEST(LinuxFacts, OsReleaseAndMachine) {
  EXPECT_EQ(OSNameFromOsRelease("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  // Past the C++ escapes the value is in single quotes and holds backslash-quote pairs; the outer
  // quotes go and each pair becomes a plain quote. The missing newline at the end must not matter.
  EXPECT_EQ(OSNameFromOsRelease("PRETTY_NAME='Odd \\\"one\\\"'"), "Odd \"one\"");
  EXPECT_EQ(OSNameFromOsRelease("PRETTY_NAME=Plain\r\n"), "Plain");
  // The key has to match from the start of the line, so XPRETTY_NAME does not count, and NAME is
  // no fallback.
  EXPECT_EQ(OSNameFromOsRelease("NAME=x\nXPRETTY_NAME=y\n"), "");
  EXPECT_EQ(OSEditionFromMachine("x86_64"), "x64");
  // A machine name without a special case passes through unchanged.
  EXPECT_EQ(OSEditionFromMachine("aarch64"), "aarch64");
  // The start-up facts of this machine: whatever they are, the memory is known.
  EXPECT_GT(TotalPhysMemory(), 0u);
}

TEST(VersionInfo, BetaTextsAndRecordRules) {
  EXPECT_EQ(VersionText(1, 4, 0, 0, false), "1.4.0.0");
  // The fourth number doubles as the beta number: 7 gives "BETA 7", and 0 gives "BETA" with no
  // number.
  EXPECT_EQ(VersionText(2, 1, 0, 7, true), "2.1.0.7 BETA 7");
  EXPECT_EQ(VersionText(2, 1, 0, 0, true), "2.1.0.0 BETA");

  TVersionInfo info;
  info.FileName = "x";
  // The flags are accepted as hexadecimal 0x3 here and as plain 2 in the next record; both have
  // the bit of value 2 set, and both come out as a beta. The file name was put in by the caller
  // and has to survive the parse.
  ASSERT_TRUE(ParseVersionRecord("LumaroVersionInfo 1\nFixedFileVersion=2.1.0.7\nFileFlags=0x3\n"
                                 "StringFileInfo\\040904E4\\ProductName=Fallback\n"
                                 "StringFileInfo\\040504E2\\ProductName=Czech\n",
                                 info));
  EXPECT_EQ(info.FileName, "x");
  EXPECT_EQ(info.Version, "2.1.0.7 BETA 7");
  EXPECT_TRUE(info.PreRelease);
  EXPECT_EQ(info.ProductName, "Fallback");  // no translation: 040904E4

  // The translation is written in lower case but selects the block named 040504E2, so the
  // comparison ignores case. The same info is reused, which shows that the earlier product name is
  // overwritten.
  ASSERT_TRUE(ParseVersionRecord("LumaroVersionInfo 1\nTranslation=040504e2\nFixedFileVersion=2.1.0.0\n"
                                 "FileFlags=2\nStringFileInfo\\040904E4\\ProductName=Fallback\n"
                                 "StringFileInfo\\040504E2\\ProductName=Czech\n",
                                 info));
  EXPECT_EQ(info.ProductName, "Czech");
  EXPECT_EQ(info.Version, "2.1.0.0 BETA");

  // Without the right first line the valid version line below it is ignored, and the version left
  // over from the previous parse is cleared.
  EXPECT_FALSE(ParseVersionRecord("something else\nFixedFileVersion=1.0.0.0\n", info));
  EXPECT_TRUE(info.Version.empty());
}

TEST(VersionInfo, ReadFromTheExecutableSection) {
  TVersionInfo info;
  ASSERT_TRUE(ReadVersionInfo(test::CliPath().string(), info));
  EXPECT_EQ(info.ProductName, "Lumaro");
  // A literal, as in the upgrade test below, so both must change along with the program's version.
  EXPECT_EQ(info.Version, "1.4.0.0");
  EXPECT_EQ(info.Major, 1u);
  EXPECT_EQ(info.Minor, 4u);
  EXPECT_FALSE(info.PreRelease);
  EXPECT_FALSE(info.LegalCopyright.empty());
  EXPECT_FALSE(info.Comments.empty());
  EXPECT_FALSE(info.FileDescription.empty());
  EXPECT_EQ(info.InternalName, "lumaro-cli");

  // This test program has no version section; a text file and a cut-off
  // executable are no ELF files with one.
  test::TTempDir dir;
  const std::string cli = test::ReadFile(test::CliPath());
  // 200 bytes keep the ELF header, but the section table it points to, normally near the end of
  // the file, is gone.
  test::WriteFile(dir / "head", cli.substr(0, 200));
  test::WriteFile(dir / "text", "just text");
  for (const std::string& path : {std::string("/proc/self/exe"), (dir / "head").string(), (dir / "text").string(),
                                 (dir / "missing").string()}) {
    // The info still holds the values of the successful read, so the empty fields prove that a
    // failed read clears them. The file name is set to the path asked for even then.
    EXPECT_FALSE(ReadVersionInfo(path, info)) << path;
    EXPECT_EQ(info.FileName, path);
    EXPECT_TRUE(info.Version.empty());
    EXPECT_TRUE(info.ProductName.empty());
  }
}

// The program keeps running after an upgrade replaced or removed its file;
// its version is read through the kernel's link to the file it runs from
// (here a descriptor's link stands in for /proc/self/exe), not through the
// name, which now holds the new program or nothing.
TEST(VersionInfo, RunningProgramIsReadThroughItsLinkAfterAnUpgrade) {
  test::TTempDir dir;
  const std::string old = (dir / "lumaro-cli").string();
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed" : "replaced");
    // Written anew in each round, since the replaced round leaves a text file under this name.
    test::WriteFile(old, test::ReadFile(test::CliPath()));
    // The open descriptor keeps the old file's contents alive after its name is gone, so it must
    // stay open until the version has been read.
    const int fd = ::open(old.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (removed) {
      std::filesystem::remove(old);
    } else {
      test::WriteFile(dir / "new", "the next version, not an ELF file");
      // Renaming gives the name to a new file and leaves the opened one untouched; writing into
      // the old path would change the contents the descriptor refers to.
      std::filesystem::rename(dir / "new", old);
    }
    TVersionInfo info;
    EXPECT_TRUE(ReadRunningProgramVersion("/proc/self/fd/" + std::to_string(fd), info));
    EXPECT_EQ(info.Version, "1.4.0.0");
    // In both rounds the kernel's link text ends in " (deleted)", which must not show up in the
    // file name.
    EXPECT_EQ(info.FileName, old);
    ::close(fd);
  }
}

// One version everywhere: the record in the program file, --version and the
// build's number the thumbnail cache writes into its Software tag.
TEST(VersionInfo, CliVersionIsTheRecordsVersion) {
  TVersionInfo info;
  ASSERT_TRUE(ReadVersionInfo(test::CliPath().string(), info));
  std::string out;
  ASSERT_EQ(test::RunCommand(test::CliPath().string() + " --version", out), 0);
  EXPECT_EQ(out, "lumaro-cli " + info.Version + "\n");
  EXPECT_EQ(info.Version, LUMARO_VERSION);
}

TEST(AboutTexts, EnglishAndCzechLines) {
  const TAboutTexts& en = AboutTexts(false);
  const TAboutTexts& cz = AboutTexts(true);
  EXPECT_EQ(AboutCaption(en), "About....");
  EXPECT_EQ(AboutCaption(cz), "O programu....");
  EXPECT_EQ(AboutVersionLine(en, "1.4.0.0"), "Version 1.4.0.0");
  EXPECT_EQ(AboutVersionLine(cz, "1.4.0.0"), "Verze 1.4.0.0");
  // Kilobytes are rounded, not cut: 2147483647 / 1024 is just under 2097152 and shows as that.
  // Likewise 1023 bytes give 1 KB, and 511 bytes, just under half, give 0.
  EXPECT_EQ(AboutMemoryLine(en, 2147483647u, ","), "Memory: 2,097,152 KB");
  EXPECT_EQ(AboutMemoryLine(cz, 2147483647u, "\u00a0"), "Paměť: 2\u00a0097\u00a0152 KB");
  EXPECT_EQ(AboutMemoryLine(en, 1023, ","), "Memory: 1 KB");
  EXPECT_EQ(AboutMemoryLine(en, 511, ","), "Memory: 0 KB");
  // An empty name still leaves its space, hence two spaces before the edition; an empty edition
  // leaves no space at the end.
  EXPECT_EQ(AboutOSLine(en, "", "Professional x64"), "OS:  Professional x64");
  EXPECT_EQ(AboutOSLine(en, "Debian GNU/Linux 12 (bookworm)", ""), "OS: Debian GNU/Linux 12 (bookworm)");
  EXPECT_NE(en.Terms, cz.Terms);
  EXPECT_NE(cz.Terms.find("vlastní nebezpečí"), std::string_view::npos);
  EXPECT_EQ(LinkCaption(kDefaultEmailLink), "lumaro@example.org");
  EXPECT_EQ(LinkCaption(kDefaultHomepageLink), "lumaro.example.org");
  // Rounding comes before grouping: 999.5 becomes 1000 first and so gets a separator.
  EXPECT_EQ(FormatGroupedWhole(999.5, "."), "1.000");
}

}  // namespace sysinfo_facts_test
}  // namespace
