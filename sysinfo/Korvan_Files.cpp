/*
 * Answers questions about files through stat, about the program file through /proc, and about the
 * drive it lies on through sysfs. IsExeOnRemovableDrive takes the program's path to the probe set
 * in shared static state, or else to IsOnRemovableDevice, which hands the device numbers to
 * IsRemovableBlockDevice. Failures come back as -1, an empty value or false, not as errors thrown
 * by these functions.
 */
#include "sysinfo/Korvan_Files.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace lumaro {

namespace {

TRemovableProbe& Probe() {
  static TRemovableProbe probe;
  return probe;
}

// A missing or empty flag file counts as not set.
bool SysFlagSet(const std::filesystem::path& file) {
  std::ifstream in(file);
  char c = 0;
  return in.get(c) && c == '1';
}

}  // namespace

int64_t FileSizeByName(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return -1;
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

std::optional<std::time_t> FileLastWriteTime(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtime;
}

std::string ProgramFilePath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

bool IsRemovableBlockDevice(const std::string& sysRoot, unsigned major, unsigned minor) {
  // The file system's device in sysfs; a partition has no "removable" of its
  // own, its disk (the parent folder) has.
  const std::filesystem::path link =
      std::filesystem::path(sysRoot) / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor));
  std::error_code error;
  // The entry is a symbolic link and must be resolved first: 8:1 may lead to ".../block/sda/sda1",
  // whose parent is the disk, while the parent of the link itself is just "dev/block".
  const auto device = std::filesystem::canonical(link, error);
  if (error) return false;
  const bool partition = !std::filesystem::exists(device / "removable", error);
  const auto disk = partition ? device.parent_path() : device;
  if (disk.filename().string().rfind("sr", 0) == 0) return false;
  return SysFlagSet(disk / "removable");
}

bool IsOnRemovableDevice(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Virtual file systems have device numbers without an entry under dev/block, so they end as not
  // removable.
  return IsRemovableBlockDevice("/sys", major(st.st_dev), minor(st.st_dev));
}

void SetRemovableDriveProbe(TRemovableProbe probe) { Probe() = std::move(probe); }

bool IsExeOnRemovableDrive() {
  const std::string exe = ProgramFilePath();
  return Probe() ? Probe()(exe) : IsOnRemovableDevice(exe);
}

std::string GetShellFolderPath(int folder) {
  if (folder != kAppDataFolder) return {};
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative value is passed over and HOME is tried instead.
  if (config && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config";
  return {};
}

}  // namespace lumaro
