/*
 * Gathers facts about the system and the running program: a display name for an operating system,
 * the physical memory, and the version record embedded in an ELF file. Windows names are derived
 * from a set of version facts, the local one from os-release text and uname. Version data flows
 * from ReadVersionInfo, which maps the file, through FindElfSection to ParseVersionRecord, which
 * fills the record. StartupFacts collects the local facts once, on first use, and the small
 * accessors at the end return parts of that one static object.
 */
#include "sysinfo/Korvan_Routines.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cctype>
#include <cerrno>
#include <functional>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <utility>

#include "base/ByteReader.h"
#include "base/FileIO.h"

namespace lumaro {

namespace {

// The numbers have gaps, such as 19 and 25; ProductInfoEdition searches by number and not by
// index, and a number in a gap gives an empty edition.
constexpr std::pair<uint32_t, const char*> kProductInfo[] = {
    {0, "An unknown product"},
    {1, "Ultimate"},
    {2, "Home Basic"},
    {3, "Home Premium"},
    {4, "Enterprise"},
    {5, "Home Basic N"},
    {6, "Business"},
    {7, "Standard Full"},
    {8, "Datacenter Full"},
    {9, "Windows Small Business Server"},
    {10, "Enterprise Full"},
    {11, "Starter"},
    {12, "Datacenter Core"},
    {13, "Standard Core"},
    {14, "Enterprise Core"},
    {15, "Enterprise for Itanium-based Systems"},
    {16, "Business N"},
    {17, "Web Server Full"},
    {18, "HPC Edition"},
    {20, "Storage Server Express"},
    {21, "Storage Server Standard"},
    {22, "Storage Server Workgroup"},
    {23, "Storage Server Enterprise"},
    {24, "Windows Essential Server Solutions"},
    {26, "Home Premium N"},
    {27, "Enterprise N"},
    {28, "Ultimate N"},
    {29, "Web Server Core"},
    {30, "Windows Essential Business Server Management Server"},
    {31, "Windows Essential Business Server Security Server"},
    {32, "Windows Essential Business Server Messaging Server"},
    {33, "Server Foundation"},
    {35, "without Hyper-V for Windows Essential Server Solutions"},
    {36, "Standard without Hyper-V Full"},
    {37, "Datacenter without Hyper-V Full"},
    {38, "Enterprise without Hyper-V Full"},
    {39, "Datacenter without Hyper-V Core"},
    {40, "Standard without Hyper-V Core"},
    {41, "Enterprise without Hyper-V Core"},
    {42, "Microsoft Hyper-V Server"},
    {47, "Starter N"},
    {48, "Professional"},
    {49, "Professional N"},
    {66, "Starter E"},
    {67, "Home Basic E"},
    {68, "Home Premium E"},
    {69, "Professional E"},
    {70, "Enterprise E"},
    {71, "Ultimate E"},
};

constexpr uint16_t kArchX64 = 9;
constexpr uint16_t kArchItanium = 6;

// Drops control characters as well as blanks. The casts matter: where char is signed, the bytes of
// a non-ASCII letter would be negative and count as blanks.
std::string Trim(std::string_view s) {
  while (!s.empty() && uint8_t(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && uint8_t(s.back()) <= ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string Upper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for negative values, hence the cast of each byte.
  for (char& c : out) c = char(std::toupper(uint8_t(c)));
  return out;
}

// Tells the releases apart by minor version and their editions by the release letter; a version
// not listed gives an empty name and edition.
TOSNaming Name95(const TOSVersionFacts& f) {
  const char letter = f.ReleaseLetter;
  if (f.Major == 4 && f.Minor == 0) {
    const char* edition = letter == 'A' ? "OSR 1" : letter == 'B' ? "OSR 2" : letter == 'C' ? "OSR 2.5" : "";
    return {"Windows 95", edition};
  }
  if (f.Major == 4 && f.Minor == 10) return {"Windows 98", letter == 'A' || letter == 'B' ? "SE" : ""};
  if (f.Major == 4 && f.Minor == 90) return {"Windows Millennium Edition", ""};
  return {};
}

// The architecture is settled first, then the suite bits in order of rank. A mask may have several
// bits set, so the order decides: with both the datacenter and the enterprise bit the answer is a
// datacenter edition.
std::string Server2003Edition(const TOSVersionFacts& f) {
  const uint16_t s = f.SuiteMask;
  if (f.ProcessorArchitecture == kArchItanium) {
    if (s & kSuiteDatacenter) return "Datacenter for Itanium-based Systems";
    if (s & kSuiteEnterprise) return "Enterprise for Itanium-based Systems";
    return "";
  }
  if (f.ProcessorArchitecture == kArchX64) {
    if (s & kSuiteDatacenter) return "Datacenter x64";
    if (s & kSuiteEnterprise) return "Enterprise x64";
    return "Standard x64";
  }
  if (s & kSuiteComputeServer) return "Compute Cluster";
  if (s & kSuiteDatacenter) return "Datacenter";
  if (s & kSuiteEnterprise) return "Enterprise";
  if (s & kSuiteBlade) return "Web";
  return "Standard";
}

TOSNaming NameNT(const TOSVersionFacts& f) {
  const bool workstation = f.ProductType == 1;
  const bool x64 = f.ProcessorArchitecture == kArchX64;
  const uint16_t s = f.SuiteMask;
  TOSNaming n;
  if (f.Major == 6) {
    if (f.Minor == 0) n.Name = workstation ? "Windows Vista" : "Windows Server 2008";
    if (f.Minor == 1) n.Name = workstation ? "Windows 7" : "Windows Server 2008 R2";
    if (f.HasProductInfo) n.Edition = ProductInfoEdition(f.ProductInfoType);
    // The architecture follows the edition after a blank, or stands alone when no edition is
    // known, so that the text does not begin with a blank.
    if (x64) n.Edition += n.Edition.empty() ? "x64" : " x64";
  } else if (f.Major == 5 && f.Minor == 2) {
    // Version 5.2 is shared by the server releases and the 64-bit desktop one, so the product type
    // and the architecture together must tell them apart.
    if (workstation && x64) {
      n = {"Windows XP", "Professional x64"};
    } else {
      // The first match wins, so the R2 metric outranks the suite bits.
      n.Name = f.MetricServerR2                ? "Windows Server 2003 R2"
               : (s & kSuiteStorageServer) != 0 ? "Windows Storage Server 2003"
               : (s & kSuiteHomeServer) != 0    ? "Windows Home Server"
                                                : "Windows Server 2003";
      if (!workstation) n.Edition = Server2003Edition(f);
    }
  } else if (f.Major == 5 && f.Minor == 1) {
    n.Name = "Windows XP";
    n.Edition = (s & kSuitePersonal) ? "Home" : "Professional";
    // At most one suffix is added, with the starter metric tested first.
    if (f.MetricStarter)
      n.Edition += " Starter";
    else if (f.MetricTabletPC)
      n.Edition += " Tablet PC";
    else if (f.MetricMediaCenter)
      n.Edition += " Media Center";
  } else if (f.Major == 5 && f.Minor == 0) {
    n.Name = "Windows 2000";
    n.Edition = workstation                ? "Professional"
                : (s & kSuiteDatacenter) != 0 ? "Datacenter Server"
                : (s & kSuiteEnterprise) != 0 ? "Advanced Server"
                                              : "Server";
  } else if (f.Major == 4) {
    n.Name = "Windows NT 4";
    n.Edition = workstation ? "Workstation" : (s & kSuiteEnterprise) ? "Server 4.0, Enterprise" : "Server 4.0";
    // A known registry type, in any case, replaces the edition worked out above; any other text,
    // or none, leaves it.
    const std::string type = Upper(f.RegistryProductType);
    if (type == "WINNT") n.Edition = "Workstation";
    if (type == "LANMANNT") n.Edition = "Server";
    if (type == "SERVERNT") n.Edition = "Advanced Server";
  }
  return n;
}

}  // namespace

std::string ProductInfoEdition(uint32_t type) {
  for (const auto& [t, text] : kProductInfo)
    if (t == type) return text;
  return {};
}

TOSNaming NameOperatingSystem(const TOSVersionFacts& facts) {
  // Platform 1 goes to the Windows 95 line and 2 to the NT line; other numbers give an empty name
  // and edition.
  TOSNaming n = facts.PlatformId == 1 ? Name95(facts) : facts.PlatformId == 2 ? NameNT(facts) : TOSNaming{};
  n.Edition = Trim(n.Edition);
  return n;
}

// Takes the first PRETTY_NAME line and returns its value without quotes and escapes; text without
// such a line gives an empty name.
std::string OSNameFromOsRelease(std::string_view osRelease) {
  constexpr std::string_view kKey = "PRETTY_NAME=";
  size_t start = 0;
  while (start < osRelease.size()) {
    size_t end = osRelease.find('\n', start);
    if (end == std::string_view::npos) end = osRelease.size();
    const std::string_view line = osRelease.substr(start, end - start);
    // Set before the tests below so that continue moves on to the next line. After a last line
    // without a line break, start lies past the end and the loop stops.
    start = end + 1;
    if (line.substr(0, kKey.size()) != kKey) continue;
    std::string_view value = line.substr(kKey.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.remove_suffix(1);
    // The length check keeps a value that is a single quote character from being taken as its own
    // closing quote.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // Shell-style escapes of the double-quoted form.
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
      // The backslash is skipped and the character after it kept, so \" gives a plain quote; a
      // backslash at the very end has nothing to escape and stays.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return {};
}

std::string OSEditionFromMachine(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") return "x64";
  return std::string(machine);
}

std::string VersionText(uint32_t major, uint32_t minor, uint32_t release, uint32_t build, bool preRelease) {
  char text[64];
  // Four numbers of at most 10 digits, three dots and the closing NUL need 44 bytes.
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", major, minor, release, build);
  std::string version = text;
  if (preRelease) version += build != 0 ? " BETA " + std::to_string(build) : std::string(" BETA");
  return version;
}

namespace {

constexpr std::string_view kRecordMagic = "LumaroVersionInfo 1";

// "a.b.c.d" into four numbers; false unless exactly four numbers.
bool ParseFour(std::string_view text, uint32_t (&out)[4]) {
  // part counts the numbers already closed by a dot, and digits tells whether the current one has
  // begun. So "1..2.3" fails at the second dot, "1.2.3" fails after the loop with part at 2, and a
  // fourth dot fails at once.
  int part = 0;
  uint64_t value = 0;
  bool digits = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + uint64_t(c - '0');
      // Tested after each digit, so a long run of digits is refused before value could overflow.
      if (value > 0xFFFF) return false;  // each part is a 16-bit word
      digits = true;
    } else if (c == '.' && digits && part < 3) {
      out[part++] = uint32_t(value);
      value = 0;
      digits = false;
    } else {
      return false;
    }
  }
  if (!digits || part != 3) return false;
  out[3] = uint32_t(value);
  return true;
}

}  // namespace

// Resets info except for its file name, then reads the "name=value" lines below the magic line.
// False means that the first line is not the magic one or the record is empty; missing or
// malformed entries merely leave their fields at the defaults.
bool ParseVersionRecord(std::string_view record, TVersionInfo& info) {
  const std::string fileName = info.FileName;
  info = TVersionInfo{};
  info.FileName = fileName;
  std::map<std::string, std::string, std::less<>> values;
  bool first = true;
  size_t start = 0;
  while (start < record.size()) {
    size_t end = record.find('\n', start);
    if (end == std::string_view::npos) end = record.size();
    const std::string_view line = record.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != kRecordMagic) return false;
      first = false;
      continue;
    }
    const size_t eq = line.find('=');
    // The split is at the first equals sign, so a value may contain more of them. emplace does not
    // overwrite, so the first of two equal names counts; lines without an equals sign are passed
    // over.
    if (eq != std::string_view::npos) values.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }
  if (first) return false;

  uint32_t fixed[4] = {}, product[4] = {};
  // ParseFour may have filled part of the array before it fails, so the numbers are copied only on
  // success.
  if (auto it = values.find("FixedFileVersion"); it != values.end() && ParseFour(it->second, fixed)) {
    info.Major = fixed[0], info.Minor = fixed[1], info.Release = fixed[2], info.Build = fixed[3];
  }
  if (auto it = values.find("FixedProductVersion"); it != values.end() && ParseFour(it->second, product)) {
    info.ProductMajor = product[0], info.ProductMinor = product[1];
    info.ProductRelease = product[2], info.ProductBuild = product[3];
  }
  // Base 0 lets the flags be written in decimal or, with 0x, in hexadecimal; the bit of value 2
  // marks a pre-release, so both "3" and "0x2" set it.
  if (auto it = values.find("FileFlags"); it != values.end())
    info.PreRelease = (std::strtoul(it->second.c_str(), nullptr, 0) & 2) != 0;

  std::string language = "040904E4";
  // The strings are stored under a language block named by eight characters. The map tells upper
  // from lower case, so the name is brought to upper case; without a usable entry the default
  // block is searched.
  if (auto it = values.find("Translation"); it != values.end() && it->second.size() == 8) language = Upper(it->second);
  const std::pair<const char*, std::string TVersionInfo::*> strings[] = {
      {"FileVersion", &TVersionInfo::FileVersion},
      {"ProductName", &TVersionInfo::ProductName},
      {"CompanyName", &TVersionInfo::CompanyName},
      {"FileDescription", &TVersionInfo::FileDescription},
      {"Comments", &TVersionInfo::Comments},
      {"LegalCopyright", &TVersionInfo::LegalCopyright},
      {"LegalTrademarks", &TVersionInfo::LegalTrademarks},
      {"InternalName", &TVersionInfo::InternalName},
      {"OriginalFileName", &TVersionInfo::OriginalFileName},
      {"ProductVersion", &TVersionInfo::ProductVersion},
      {"SpecialBuild", &TVersionInfo::SpecialBuild},
  };
  for (const auto& [name, field] : strings)
    if (auto it = values.find("StringFileInfo\\" + language + "\\" + name); it != values.end())
      info.*field = it->second;
  info.Version = VersionText(info.Major, info.Minor, info.Release, info.Build, info.PreRelease);
  return true;
}

namespace {

// The bytes of the named section of an ELF file (32 or 64 bits, either byte
// order); empty when there is none. Every offset comes from the file, so all
// reads go through the bounds-checked reader, which throws past the end.
TByteSpan FindElfSection(TByteSpan file, std::string_view wanted) {
  TByteReader r(file, "ELF");
  // The 16 identification bytes must be there before any is looked at; bytes 4 and 5 then give the
  // word size and the byte order, which steer the readers below.
  if (r.Size() < 16 || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F') return {};
  const bool is64 = file[4] == 2;
  const bool big = file[5] == 2;
  if ((file[4] != 1 && !is64) || (file[5] != 1 && !big)) return {};
  auto u16 = [&] { return big ? r.U16BE() : r.U16LE(); };
  auto u32 = [&] { return big ? r.U32BE() : r.U32LE(); };
  auto word = [&]() -> uint64_t {
    if (!is64) return u32();
    // The half read first is the high one in a big-endian file and the low one otherwise.
    const uint64_t a = u32(), b = u32();
    return big ? (a << 32) | b : (b << 32) | a;
  };
  // The fields of the ELF header up to here include addresses, whose width depends on the class,
  // so the section table's offset and the three counts lie at different places in 32-bit and
  // 64-bit files.
  r.Seek(is64 ? 0x28 : 0x20);
  const uint64_t shoff = word();
  r.Seek(is64 ? 0x3A : 0x2E);
  const uint16_t shentsize = u16(), shnum = u16(), shstrndx = u16();
  // An entry may be larger than the standard 64 or 40 bytes, since the steps below use the file's
  // own entry size, but a smaller one could not hold the fields read from it.
  if (shoff == 0 || shnum == 0 || shstrndx >= shnum || shentsize < (is64 ? 64 : 40)) return {};

  struct TSection {
    uint32_t name;
    uint64_t offset, size;
  };
  auto section = [&](uint32_t i) {
    r.Seek(shoff + uint64_t(i) * shentsize);
    TSection s{};
    s.name = u32();
    // Type takes 4 bytes, and flags and address 8 each in the 64-bit form or 4 each in the 32-bit
    // form: 20 or 12 bytes.
    r.Skip(is64 ? 20 : 12);  // type, flags, address
    s.offset = word();
    s.size = word();
    return s;
  };
  // Section names are stored as offsets into this one section, so its bytes are needed before any
  // name can be compared.
  const TSection names = section(shstrndx);
  r.Seek(names.offset);
  const TByteSpan nameTable = r.Take(names.size);
  for (uint32_t i = 0; i < shnum; ++i) {
    const TSection s = section(i);
    // An offset outside the name table cannot name anything; the entry is skipped and the search
    // goes on.
    if (s.name >= nameTable.size()) continue;
    std::string_view name(reinterpret_cast<const char*>(nameTable.data()) + s.name, nameTable.size() - s.name);
    // The table holds NUL-terminated names one after another, so without the cut the view would
    // run on into the names that follow.
    name = name.substr(0, name.find('\0'));
    if (name != wanted) continue;
    r.Seek(s.offset);
    return r.Take(s.size);
  }
  return {};
}

}  // namespace

// True only with a complete parse; otherwise info holds nothing but the file name, whichever step
// failed. Exceptions derived from std::exception end here.
bool ReadVersionInfo(const std::string& fileName, TVersionInfo& info) {
  info = TVersionInfo{};
  info.FileName = fileName;
  try {
    // Mapped, not read: the record is a few hundred bytes of a file that
    // carries its debugging information too.
    uint64_t size = 0;
    const TFileHandle file = OpenRegularFile(fileName, size);
    // mmap refuses a length of zero, so an empty file is answered before it.
    if (size == 0) return false;
    void* base = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, file.Get(), 0);
    if (base == MAP_FAILED) throw EFileError("cannot read \"" + fileName + "\"", errno);
    // Frees the mapping on each way out, including the exceptions the reader throws for offsets
    // past the end. section and record point into the mapping, so the parse must finish within
    // this block; it copies what it keeps into strings.
    const std::unique_ptr<void, std::function<void(void*)>> unmap(base, [size](void* p) { ::munmap(p, size_t(size)); });
    const TByteSpan bytes(static_cast<const uint8_t*>(base), size_t(size));
    const TByteSpan section = FindElfSection(bytes, kVersionSectionName);
    if (section.empty()) return false;
    std::string_view record(reinterpret_cast<const char*>(section.data()), section.size());
    // Cuts off NUL padding after the record, which would otherwise end up in the last value.
    record = record.substr(0, record.find('\0'));
    if (ParseVersionRecord(record, info)) return true;
  } catch (const std::exception&) {
    // An unreadable or malformed file has no version information.
  }
  info = TVersionInfo{};
  info.FileName = fileName;
  return false;
}

// Reads the version through the link itself, since /proc/self/exe still opens the running program
// after its file has been replaced or deleted. Only then is the name for display worked out from
// the link's target.
bool ReadRunningProgramVersion(const std::string& exeLink, TVersionInfo& info) {
  const bool found = ReadVersionInfo(exeLink, info);
  std::error_code error;
  std::string shown = std::filesystem::read_symlink(exeLink, error).string();
  // Linux appends this to the link's target once the file is gone; "/opt/viewer (deleted)" is
  // shown as "/opt/viewer".
  constexpr std::string_view kDeleted = " (deleted)";
  if (shown.size() > kDeleted.size() && shown.compare(shown.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    shown.resize(shown.size() - kDeleted.size());
  // When exeLink cannot be read as a link, for instance because it is a plain file, its own path
  // is the name.
  info.FileName = error ? exeLink : shown;
  return found;
}

namespace {

struct TStartupFacts {
  std::string OSName, OSEdition;
  uint64_t TotalPhysMemory = 0;
  TVersionInfo AppVersionInfo;
};

// The static is initialised by the first call, and the language makes other threads wait for that.
// Each source may fail without stopping the rest: its fields keep their empty or zero values.
const TStartupFacts& StartupFacts() {
  static const TStartupFacts facts = [] {
    TStartupFacts f;
    try {
      const std::vector<uint8_t> text = ReadWholeFile("/etc/os-release", 1 << 20);
      f.OSName = OSNameFromOsRelease(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    } catch (const std::exception&) {
      // No os-release: the name stays empty, as for an unknown system.
    }
    utsname uts{};
    if (::uname(&uts) == 0) f.OSEdition = OSEditionFromMachine(uts.machine);
    struct sysinfo si {};
    // totalram counts units of mem_unit bytes. It is widened before the multiplication, as 1048576
    // units of 4096 bytes make 4294967296, one more than 32 bits can hold; a unit of 0 is taken as
    // 1.
    if (::sysinfo(&si) == 0) f.TotalPhysMemory = uint64_t(si.totalram) * (si.mem_unit ? si.mem_unit : 1);
    ReadRunningProgramVersion("/proc/self/exe", f.AppVersionInfo);
    return f;
  }();
  return facts;
}

}  // namespace

// This and the other reference-returning accessors refer to the static facts, so callers may keep
// the result while the program runs.
const std::string& OSName() { return StartupFacts().OSName; }
const std::string& OSEdition() { return StartupFacts().OSEdition; }
uint64_t TotalPhysMemory() { return StartupFacts().TotalPhysMemory; }
const TVersionInfo& AppVersionInfo() { return StartupFacts().AppVersionInfo; }

std::string AppVersionText() {
  const std::string& version = AppVersionInfo().Version;
  // Version is empty only when no record could be read from the program file; the version set at
  // build time then stands in.
  return version.empty() ? std::string(LUMARO_VERSION) : version;
}

}  // namespace lumaro
