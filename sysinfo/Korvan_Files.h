#pragma once
// Routines of the routine library about files and folders: the size of a
// file by name, its last write time, the program file, the drive it lies on
// and the user's special folders.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace lumaro {

// The size in bytes of the file or folder entry at path; -1 when there is
// none. A folder counts 0, as it holds no bytes of its own.
int64_t FileSizeByName(const std::string& path);

// The last write time of path; none when it cannot be found.
std::optional<std::time_t> FileLastWriteTime(const std::string& path);

// The full path of the running program file.
std::string ProgramFilePath();

// True when the block device holding path's file system says it is
// removable (a USB stick, a memory card). Network and virtual file
// systems, and anything that cannot be told, are not removable.
bool IsOnRemovableDevice(const std::string& path);

// The rule of IsOnRemovableDevice for the block device major:minor, read in
// the sysfs tree at sysRoot ("/sys"; tests give a tree of their own). An
// optical drive (sr*) says removable too, but its discs are read-only, so
// settings kept beside the program could never be written: it counts as
// not removable.
bool IsRemovableBlockDevice(const std::string& sysRoot, unsigned major, unsigned minor);

// Whether the program file lies on a removable drive. The probe is
// IsOnRemovableDevice unless a test has set another (an empty function
// restores it).
using TRemovableProbe = std::function<bool(const std::string& path)>;
void SetRemovableDriveProbe(TRemovableProbe probe);
bool IsExeOnRemovableDrive();

// Special folders asked for by their classic numbers.
constexpr int kAppDataFolder = 26;
// The user's folder for the given number: for kAppDataFolder the
// configuration folder ($XDG_CONFIG_HOME when absolute, else ~/.config).
// Empty when it cannot be determined or the number is unknown.
std::string GetShellFolderPath(int folder);

}  // namespace lumaro
