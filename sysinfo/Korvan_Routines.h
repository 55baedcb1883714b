#pragma once
// The routine library's system facts: the operating system's name and
// edition, the total physical memory and the program file's version
// information, gathered once and read by the About dialog.
//
// The naming rules of the maker's original platform are kept as one pure
// function of its version facts, so they hold for those facts wherever they
// come from; on Linux the name comes from os-release and the edition from the
// machine architecture.
#include <cstdint>
#include <string>
#include <string_view>

namespace lumaro {

// ---- Naming rules -----------------------------------------------------------

// The version facts the naming rules look at. Numbers the platform did not
// give stay 0; a metric counts as set when true.
struct TOSVersionFacts {
  int PlatformId = 0;  // 1: the 95 family, 2: the NT family
  uint32_t Major = 0, Minor = 0;
  char ReleaseLetter = 0;  // second character of the service-pack text (95 family)
  uint16_t ServicePackMajor = 0, ServicePackMinor = 0;
  uint8_t ProductType = 0;  // 1: workstation, anything else: server
  uint16_t SuiteMask = 0;
  uint16_t ProcessorArchitecture = 0;  // 9: x64, 6: Itanium
  bool HasProductInfo = false;         // the product-info query exists and succeeded
  uint32_t ProductInfoType = 0;
  bool MetricServerR2 = false, MetricStarter = false, MetricTabletPC = false, MetricMediaCenter = false;
  std::string RegistryProductType;  // "WINNT", "LANMANNT", "SERVERNT" or empty (NT 4 only)
};

enum : uint16_t {
  kSuiteEnterprise = 0x0002,
  kSuiteDatacenter = 0x0080,
  kSuitePersonal = 0x0200,
  kSuiteBlade = 0x0400,
  kSuiteStorageServer = 0x2000,
  kSuiteComputeServer = 0x4000,
  kSuiteHomeServer = 0x8000,
};

struct TOSNaming {
  std::string Name;
  std::string Edition;
};

TOSNaming NameOperatingSystem(const TOSVersionFacts& facts);

// The edition text of a product-info type; empty for types not in the table.
std::string ProductInfoEdition(uint32_t type);

// ---- Linux facts ------------------------------------------------------------

// PRETTY_NAME of an os-release file's text, unquoted; empty when absent.
std::string OSNameFromOsRelease(std::string_view osRelease);
// "x64" for x86_64 (and amd64), the machine name as given otherwise.
std::string OSEditionFromMachine(std::string_view machine);

// ---- Version information ----------------------------------------------------

struct TVersionInfo {
  std::string FileName;
  std::string FileVersion;
  std::string Version;
  std::string ProductName;
  std::string CompanyName;
  std::string FileDescription;
  std::string Comments;
  std::string LegalCopyright;
  std::string LegalTrademarks;
  std::string InternalName;
  std::string OriginalFileName;
  std::string ProductVersion;
  uint32_t Major = 0, Minor = 0, Release = 0, Build = 0;
  uint32_t ProductMajor = 0, ProductMinor = 0, ProductRelease = 0, ProductBuild = 0;
  std::string SpecialBuild;
  bool PreRelease = false;
};

// The ELF section in which the build stores the program's version record.
inline constexpr std::string_view kVersionSectionName = ".lumaro_version";

// "%d.%d.%d.%d", and for a pre-release " BETA %d" with the build number, or
// " BETA" alone when the build is 0.
std::string VersionText(uint32_t major, uint32_t minor, uint32_t release, uint32_t build, bool preRelease);

// Fills info from a version record (the section's text; see VersionInfo.cpp.in).
// Strings are looked up under the record's first translation, or "040904E4"
// when it has none. False, with info cleared, when the text is no record.
bool ParseVersionRecord(std::string_view record, TVersionInfo& info);

// Reads the version record of an ELF file. Clears info and sets FileName;
// false (all other fields empty) when the file cannot be read, is no ELF file
// or has no version section.
bool ReadVersionInfo(const std::string& fileName, TVersionInfo& info);

// Reads the version record of the running program through exeLink (the
// kernel's link to the program, "/proc/self/exe"), which opens the file the
// process runs from even after an upgrade replaced or removed it on disk.
// FileName is where the link points, without the " (deleted)" the kernel
// adds to a removed file.
bool ReadRunningProgramVersion(const std::string& exeLink, TVersionInfo& info);

// ---- Start-up facts ---------------------------------------------------------

// Gathered on first use, once; read-only afterwards.
const std::string& OSName();
const std::string& OSEdition();
uint64_t TotalPhysMemory();  // bytes
const TVersionInfo& AppVersionInfo();
// The program's version as About and lumaro-cli --version say it: the
// record's, or the build's own number when the record cannot be read.
std::string AppVersionText();

}  // namespace lumaro
