// Linked into every test executable (not through the support library, whose
// unreferenced objects the linker would drop): the desktop's thumbnail cache
// of a test run is a scratch folder, so that listing folders in tests neither
// reads the user's thumbnails nor leaves test files among them. At the end
// the run checks that the user's cache was not written to.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestPaths.h"

namespace lumaro::test {
namespace {

// The user's cache folder as the program would find it before the switch.
std::filesystem::path UserThumbnailRoot() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') return std::filesystem::path(cache) / "thumbnails";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".cache" / "thumbnails";
  return {};
}

// Each folder of the cache with its modification time: a file added,
// replaced or removed anywhere in it changes its folder's time.
using TSnapshot = std::vector<std::pair<std::string, int64_t>>;

TSnapshot Snapshot(const std::filesystem::path& root) {
  TSnapshot shot;
  if (root.empty()) return shot;
  const auto add = [&](const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0)
      shot.emplace_back(p.string(), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
  };
  add(root);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec)) add(it->path());
  return shot;
}

class TIsolatedCache : public ::testing::Environment {
 public:
  TIsolatedCache()
      : userRoot_(UserThumbnailRoot()), before_(Snapshot(userRoot_)),
        dir_(std::make_unique<TTempDir>()) {
    ::setenv("XDG_CACHE_HOME", (dir_->Path() / "cache").c_str(), 1);
  }

  void TearDown() override {
    EXPECT_EQ(Snapshot(userRoot_), before_)
        << "the tests wrote to the user's thumbnail cache " << userRoot_;
    dir_.reset();
  }

 private:
  std::filesystem::path userRoot_;
  TSnapshot before_;
  std::unique_ptr<TTempDir> dir_;
};

// Before main, so that nothing in the run can see the user's cache.
[[maybe_unused]] ::testing::Environment* const kIsolatedCache =
    ::testing::AddGlobalTestEnvironment(new TIsolatedCache);

}  // namespace
}  // namespace lumaro::test
