/*
 * Makes the argument an absolute path: a regular file is returned whatever the mask, a folder is
 * walked to its first match.
 */
#include "browse/LaunchPicture.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "browse/TFindFile.h"

namespace lumaro {

std::string LaunchPicture(const std::string& argument, const std::string& mask) {
  if (argument.empty()) return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path = fs::absolute(argument, ec).lexically_normal();
  if (ec) return {};
  const fs::file_status status = fs::status(path, ec);
  if (ec) return {};
  if (fs::is_regular_file(status)) return path.string();
  if (!fs::is_directory(status)) return {};
  // The listing walks the folder the same way and lists this one first.
  std::string first;
  // Doubles as the walk's stop flag, so setting it at the first match ends the walk.
  std::atomic<bool> found{false};
  try {
    // Masks are tried in order: with "*.png;*.jpg", b.png comes before a.jpg.
    SearchFolder(path.string(), mask, false, found, [&](TFileDetails&& details) {
      if (found.exchange(true)) return;
      first = details.Path();
    });
  } catch (const std::exception&) {
    return {};
  }
  return first;
}

}  // namespace lumaro
