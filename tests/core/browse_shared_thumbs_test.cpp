// The thumbnail run and the desktop's shared thumbnail cache: a folder listed
// again gets its tiles from the cache without decoding, a file changed since
// is decoded again, a recorded failure is not tried again, and the cache's
// own files are never stored back into it. Decodes are counted through the
// session's own maker. Starts workers.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Dispatcher.h"
#include "browse/BrowseSession.h"
#include "browse/Md5.h"
#include "browse/ThumbnailCache.h"
#include "browse/ThumbnailMaker.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace browse_shared_thumbs_test {

using test::ReadFile;
using test::TTempDir;
using test::WriteFile;

constexpr const char* kMask = "*.bmp;*.jpg;*.png;";

TBitmap32 Pattern(int w, int h) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.ScanLine(y)[x] = test::PatternColor(x, y);
  b.Changed();
  return b;
}

// One listing of a folder through a session whose maker counts its calls.
struct TTile {
  int Width = 0, Height = 0;
  std::string Error;
};

struct TListing {
  std::map<std::string, TTile> Tiles;  // by file name
  std::map<std::string, int> Decodes;  // maker calls by file name
};

TListing ListFolder(const std::filesystem::path& folder, const std::string& mask = kMask,
                    int box = kThumbnailBox) {
  TListing out;
  TQueueDispatcher queue;
  TBrowseSession session(queue);
  session.ThumbnailBox = box;
  const TMakeThumbnail real = session.MakeThumbnail;
  std::map<std::string, int>* decodes = &out.Decodes;  // the worker's alone until Idle
  session.MakeThumbnail = [real, decodes](const std::string& path, TBitmap32& bitmap,
                                          const std::atomic<bool>& stop, TSharedThumbnail& shared) {
    ++(*decodes)[std::filesystem::path(path).filename().string()];
    real(path, bitmap, stop, shared);
  };
  session.OnThumbnail = [&](const TThumbnailResult& r) {
    out.Tiles[std::filesystem::path(r.Path).filename().string()] =
        TTile{r.Bitmap.Width(), r.Bitmap.Height(), r.Error};
  };
  session.ChangeFolder(folder.string(), mask);
  EXPECT_TRUE(queue.RunUntil([&] { return session.Idle(); }, 600000));
  return out;
}

void SetMTime(const std::filesystem::path& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Sizes where a tile made from the 128-pixel cache entry would round
// differently from one made from the picture, unless the entry's picture size
// is used: 300 x 200 is 128 x 85 in the cache, 100 x 66 by that, 100 x 67 by
// the picture. Plus one smaller than the cache's size, stored as it is, one
// JPEG (a scaled decode) and a portrait one.
struct TFixture {
  const char* Name;
  int Width, Height;
  TThumbSize Tile;
};
const TFixture kFixtures[] = {
    {"wide.png", 300, 200, {100, 67}},
    {"small.png", 47, 33, {100, 70}},
    {"photo.jpg", 900, 600, {100, 67}},
    {"tall.bmp", 130, 301, {43, 100}},
};

void WriteFixtures(const TTempDir& dir) {
  for (const TFixture& f : kFixtures) {
    const TBitmap32 picture = Pattern(f.Width, f.Height);
    const std::string name = f.Name;
    if (name.ends_with(".png")) WriteFile(dir / name, test::MakePngFromBitmap(picture));
    else if (name.ends_with(".jpg")) WriteFile(dir / name, test::MakeJpeg(picture, 90));
    else WriteFile(dir / name, test::MakeBmp(f.Width, f.Height, {}));
  }
}

TEST(SharedThumbnailsThread, ASecondListingTakesEveryTileFromTheCache) {
  TTempDir dir;
  WriteFixtures(dir);
  const TListing first = ListFolder(dir.Path());
  const TListing second = ListFolder(dir.Path());
  for (const TFixture& f : kFixtures) {
    SCOPED_TRACE(f.Name);
    EXPECT_EQ(first.Decodes.count(f.Name), 1u);
    EXPECT_EQ(second.Decodes.count(f.Name), 0u) << "decoded although the cache holds it";
    ASSERT_TRUE(second.Tiles.count(f.Name));
    const TTile& tile = second.Tiles.at(f.Name);
    EXPECT_EQ(tile.Error, "");
    // The same box rule as a decode: the tile does not change its size.
    EXPECT_EQ(TThumbSize(tile.Width, tile.Height), f.Tile);
    EXPECT_EQ(TThumbSize(first.Tiles.at(f.Name).Width, first.Tiles.at(f.Name).Height), f.Tile);
    // Stored under the name every desktop program computes.
    TBitmap32 cached;
    int w = 0, h = 0;
    ASSERT_TRUE(LoadCachedThumbnail((dir / f.Name).string(), cached, &w, &h));
    EXPECT_EQ(TThumbSize(w, h), TThumbSize(f.Width, f.Height));
    EXPECT_LE(std::max(cached.Width(), cached.Height()), kSharedThumbnailSize);
  }
}

size_t FilesIn(const std::filesystem::path& folder) {
  if (!std::filesystem::exists(folder)) return 0;
  return size_t(std::distance(std::filesystem::directory_iterator(folder),
                              std::filesystem::directory_iterator()));
}

bool HasKey(const std::string& png, const std::string& key, const std::string& value) {
  return png.find(key + std::string(1, '\0') + value) != std::string::npos;
}

std::string MTimeOf(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return std::to_string(int64_t(st.st_mtim.tv_sec));
}

// A screen of device pixel ratio 2: the 200-pixel box is served from the
// large size, 256 pixels, which the normal size's 128 cannot cover.
TEST(SharedThumbnailsThread, ABoxOf200IsServedFromTheLargeSize) {
  TTempDir dir;
  WriteFixtures(dir);
  const std::string root = SharedThumbnailRoot();
  const size_t normalBefore = FilesIn(root + "/normal");
  const TListing first = ListFolder(dir.Path(), kMask, 200);
  const TListing second = ListFolder(dir.Path(), kMask, 200);
  for (const TFixture& f : kFixtures) {
    SCOPED_TRACE(f.Name);
    const std::string path = (dir / f.Name).string();
    EXPECT_EQ(first.Decodes.count(f.Name), 1u);
    EXPECT_EQ(second.Decodes.count(f.Name), 0u) << "decoded although large/ holds it";
    const TThumbSize tile = ThumbnailSize(f.Width, f.Height, 200);
    EXPECT_EQ(TThumbSize(first.Tiles.at(f.Name).Width, first.Tiles.at(f.Name).Height), tile);
    EXPECT_EQ(TThumbSize(second.Tiles.at(f.Name).Width, second.Tiles.at(f.Name).Height), tile);
    // Under the standard name, with the keys other programs check.
    const std::string cached = root + "/large/" + Md5Hex(FileUri(path)) + ".png";
    ASSERT_TRUE(std::filesystem::exists(cached));
    const std::string bytes = ReadFile(cached);
    EXPECT_TRUE(HasKey(bytes, "Thumb::URI", FileUri(path)));
    EXPECT_TRUE(HasKey(bytes, "Thumb::MTime", MTimeOf(dir / f.Name)));
    TBitmap32 thumb;
    int w = 0, h = 0;
    ASSERT_TRUE(LoadCachedThumbnail(path, thumb, &w, &h, TSharedSize::Large));
    EXPECT_EQ(TThumbSize(w, h), TThumbSize(f.Width, f.Height));
    const bool small = f.Width <= 256 && f.Height <= 256;
    EXPECT_EQ(std::max(thumb.Width(), thumb.Height()), small ? std::max(f.Width, f.Height) : 256);
  }
  EXPECT_EQ(FilesIn(root + "/normal"), normalBefore) << "the normal size is not written at 200";

  // A stale entry (the file's time moved) is decoded again and replaced.
  const auto wide = dir / "wide.png";
  SetMTime(wide, time(nullptr) + 120);
  const TListing again = ListFolder(dir.Path(), kMask, 200);
  EXPECT_EQ(again.Decodes, (std::map<std::string, int>{{"wide.png", 1}}));
  EXPECT_TRUE(HasKey(ReadFile(SharedThumbnailPath(wide.string(), TSharedSize::Large)), "Thumb::MTime",
                     MTimeOf(wide)));
  EXPECT_TRUE(ListFolder(dir.Path(), kMask, 200).Decodes.empty());
}

// A normal entry alone is never enlarged for the 200-pixel box; at 100 the
// normal size serves as before and nothing goes to large/.
TEST(SharedThumbnailsThread, EachBoxReadsOnlyItsOwnSize) {
  TTempDir dir;
  WriteFixtures(dir);
  const TListing normal = ListFolder(dir.Path());
  EXPECT_EQ(normal.Decodes.size(), std::size(kFixtures));
  for (const TFixture& f : kFixtures)
    EXPECT_FALSE(std::filesystem::exists(SharedThumbnailPath((dir / f.Name).string(), TSharedSize::Large)));
  const TListing large = ListFolder(dir.Path(), kMask, 200);
  EXPECT_EQ(large.Decodes.size(), std::size(kFixtures)) << "a 128-pixel entry enlarged to 200";
  EXPECT_TRUE(ListFolder(dir.Path()).Decodes.empty());
  EXPECT_TRUE(ListFolder(dir.Path(), kMask, 200).Decodes.empty());
}

// The window moved to a screen of device pixel ratio 2: the listed folder's
// tiles are made again at 200 pixels without listing it again, and once more
// from large/ alone.
TEST(SharedThumbnailsThread, RemadeTilesTakeTheNewBox) {
  TTempDir dir;
  WriteFixtures(dir);
  TQueueDispatcher queue;
  TBrowseSession session(queue);
  const TMakeThumbnail real = session.MakeThumbnail;
  std::map<std::string, int> decodes;  // the worker's alone until Idle
  session.MakeThumbnail = [real, &decodes](const std::string& path, TBitmap32& bitmap,
                                           const std::atomic<bool>& stop, TSharedThumbnail& shared) {
    ++decodes[std::filesystem::path(path).filename().string()];
    real(path, bitmap, stop, shared);
  };
  std::map<std::string, TThumbSize> tiles;
  int listed = 0;
  session.OnListed = [&](int, const std::string&, const std::string&) { ++listed; };
  session.OnThumbnail = [&](const TThumbnailResult& r) {
    tiles[std::filesystem::path(r.Path).filename().string()] = {r.Bitmap.Width(), r.Bitmap.Height()};
  };
  session.RemakeThumbnails();  // nothing listed yet: nothing to make
  EXPECT_TRUE(session.Idle());
  bool listingEnded = false;
  session.OnListingEnd = [&] { listingEnded = true; };
  session.ChangeFolder(dir.Path().string(), kMask);
  // The first remake comes while the 100-pixel run is (most likely) still
  // going: whatever it had made, every tile ends at 200.
  ASSERT_TRUE(queue.RunUntil([&] { return listingEnded; }, 600000));
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    // Only while no worker runs: the counts are the worker's.
    if (pass) decodes.clear();
    tiles.clear();
    session.ThumbnailBox = 200;
    session.RemakeThumbnails();
    ASSERT_TRUE(queue.RunUntil([&] { return session.Idle(); }, 600000));
    for (const TFixture& f : kFixtures) {
      SCOPED_TRACE(f.Name);
      ASSERT_TRUE(tiles.count(f.Name));
      EXPECT_EQ(tiles.at(f.Name), ThumbnailSize(f.Width, f.Height, 200));
    }
  }
  EXPECT_TRUE(decodes.empty()) << "the second remake is served from large/";
  EXPECT_EQ(listed, int(std::size(kFixtures))) << "the folder was listed once";
}

TEST(SharedThumbnailsThread, AChangedFileIsDecodedAgainAndShowsItsNewShape) {
  TTempDir dir;
  WriteFixtures(dir);
  ListFolder(dir.Path());
  // Another picture with another aspect, a minute later.
  const auto wide = dir / "wide.png";
  struct stat st {};
  ASSERT_EQ(::stat(wide.c_str(), &st), 0);
  WriteFile(wide, test::MakePngFromBitmap(Pattern(200, 300)));
  SetMTime(wide, st.st_mtim.tv_sec + 60);
  const TListing again = ListFolder(dir.Path());
  EXPECT_EQ(again.Decodes, (std::map<std::string, int>{{"wide.png", 1}}));
  EXPECT_EQ(TThumbSize(again.Tiles.at("wide.png").Width, again.Tiles.at("wide.png").Height),
            TThumbSize(67, 100));
  // The replaced entry serves the next listing.
  EXPECT_TRUE(ListFolder(dir.Path()).Decodes.empty());
}

TEST(SharedThumbnailsThread, ARecordedFailureIsNotDecodedAgainUntilTheFileChanges) {
  TTempDir dir;
  WriteFile(dir / "broken.png", "not a picture at all");
  const TListing first = ListFolder(dir.Path());
  ASSERT_EQ(first.Decodes.at("broken.png"), 1);
  const std::string error = first.Tiles.at("broken.png").Error;
  ASSERT_NE(error, "");
  std::string recorded;
  EXPECT_TRUE(lumaro::HasFailure((dir / "broken.png").string(), &recorded));
  EXPECT_EQ(recorded, error);

  const TListing second = ListFolder(dir.Path());
  EXPECT_TRUE(second.Decodes.empty());
  EXPECT_EQ(second.Tiles.at("broken.png").Error, error) << "the tile says why, as before";
  EXPECT_EQ(second.Tiles.at("broken.png").Width, 0);

  // Repaired: decoded again and stored.
  WriteFile(dir / "broken.png", test::MakePngFromBitmap(Pattern(20, 10)));
  SetMTime(dir / "broken.png", time(nullptr) + 60);
  const TListing repaired = ListFolder(dir.Path());
  EXPECT_EQ(repaired.Decodes.at("broken.png"), 1);
  EXPECT_EQ(repaired.Tiles.at("broken.png").Error, "");
  EXPECT_EQ(repaired.Tiles.at("broken.png").Width, 100);
}

TEST(SharedThumbnailsThread, TheCachesOwnFilesAreNeverStoredIntoIt) {
  TTempDir dir;
  WriteFixtures(dir);
  ListFolder(dir.Path());
  const std::filesystem::path normal = SharedThumbnailRoot() + "/normal";
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(normal)) names.push_back(e.path());
    return names;
  };
  const auto before = entries();
  ASSERT_GE(before.size(), std::size(kFixtures));
  // Browsing the cache folder itself shows its thumbnails, each decoded every
  // time, and adds nothing.
  const TListing first = ListFolder(normal, "*.png");
  const TListing second = ListFolder(normal, "*.png");
  EXPECT_EQ(first.Decodes.size(), before.size());
  EXPECT_EQ(second.Decodes.size(), before.size());
  EXPECT_EQ(entries().size(), before.size());
}

}  // namespace browse_shared_thumbs_test
}  // namespace
}  // namespace lumaro
