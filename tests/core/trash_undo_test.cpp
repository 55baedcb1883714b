// Culling a folder: where the view goes after a delete, where a restored file
// goes back into the listing, the undo stack, and putting a file back from
// the trash without ever replacing another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "browse/TrashUndo.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace trash_undo_test {

namespace fs = std::filesystem;
using test::TTempDir;

TEST(TrashUndo, PositionAfterDelete) {
  struct TCase {
    int deleted, count, shown;
  } cases[] = {
      {1, 3, 1},  // the first: the next one takes its number
      {2, 3, 2},  // a middle one: the next
      {3, 3, 2},  // the last: the previous
      {1, 1, 0},  // the only one: nothing left
      {0, 3, 0}, {4, 3, 0}, {1, 0, 0},  // nothing listed was deleted
  };
  for (const TCase& c : cases)
    EXPECT_EQ(PositionAfterDelete(c.deleted, c.count), c.shown) << c.deleted << " of " << c.count;
}

TEST(TrashUndo, StackGivesTheNewestFirst) {
  TTrashUndo undo;
  EXPECT_TRUE(undo.Empty());
  for (const char* name : {"a", "b", "c"}) undo.Push({std::string("/p/") + name, name, ""});
  EXPECT_EQ(undo.Size(), 3u);
  EXPECT_EQ(undo.Top().OriginalPath, "/p/c");
  for (const char* name : {"/p/c", "/p/b", "/p/a"}) EXPECT_EQ(undo.Pop().OriginalPath, name);
  EXPECT_TRUE(undo.Empty());
}

// Two pictures of one name: the second gets a name of its own in the trash,
// each with its record; a trash that cannot be made keeps the file.
TEST(TrashUndo, MoveToTrashRecordsAndNeverReusesAName) {
  TTempDir dir;
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", (dir / "data").string().c_str(), 1);
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  test::WriteFile(dir / "a/x y.jpg", "first");
  test::WriteFile(dir / "b/x y.jpg", "second");
  TTrashedPicture one, two;
  std::string error;
  ASSERT_TRUE(MoveToTrash((dir / "a/x y.jpg").string(), one, error)) << error;
  ASSERT_TRUE(MoveToTrash((dir / "b/x y.jpg").string(), two, error)) << error;
  EXPECT_EQ(one.TrashPath, (dir / "data/Trash/files/x y.jpg").string());
  EXPECT_EQ(two.TrashPath, (dir / "data/Trash/files/x y.2.jpg").string());
  EXPECT_EQ(two.InfoPath, (dir / "data/Trash/info/x y.2.jpg.trashinfo").string());
  EXPECT_EQ(test::ReadFile(two.TrashPath), "second");
  const std::string info = test::ReadFile(two.InfoPath);
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + (dir / "b/x%20y.jpg").string() + "\nDeletionDate=", 0), 0u) << info;
  EXPECT_FALSE(fs::exists(dir / "b/x y.jpg"));

  fs::remove_all(dir / "data");
  test::WriteFile(dir / "data", "no folder");
  test::WriteFile(dir / "a/z.jpg", "stays");
  TTrashedPicture none;
  EXPECT_FALSE(MoveToTrash((dir / "a/z.jpg").string(), none, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(test::ReadFile(dir / "a/z.jpg"), "stays");
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

// The listing delivers a folder pattern by pattern, each in name order,
// letter case ignored: a restored file goes back exactly where a new
// listing would put it.
TEST(TrashUndo, ListingPlaceFollowsPatternThenName) {
  const std::string mask = "*.bmp;*.jpg;*.png";
  const std::vector<std::string> listed = {"/f/b.bmp", "/f/a.jpg", "/f/C.jpg", "/f/e.jpg", "/f/a.png"};
  struct TCase {
    const char* path;
    int place;
  } cases[] = {
      {"/f/a.bmp", 1},  {"/f/c.bmp", 2},   // among the first pattern's files
      {"/f/B.jpg", 3},  {"/f/d.JPG", 4},   // between names, case ignored
      {"/f/z.jpg", 5},  {"/f/z.png", 6},   // at the end of its pattern, of the list
      {"/f/sub/a.jpg", 0}, {"/g/a.jpg", 0},  // another folder
      {"/f/a.txt", 0},                       // no pattern
  };
  for (const TCase& c : cases) EXPECT_EQ(ListingPlace(listed, "/f", mask, c.path), c.place) << c.path;
  EXPECT_EQ(ListingPlace({}, "/f/", mask, "/f/x.png"), 1);
}

class TRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "Trash/files");
    fs::create_directories(dir / "Trash/info");
    fs::create_directories(dir / "pics");
    picture = {(dir / "pics/x.jpg").string(), (dir / "Trash/files/x.jpg").string(),
               (dir / "Trash/info/x.jpg.trashinfo").string()};
    test::WriteFile(picture.TrashPath, "picture bytes");
    test::WriteFile(picture.InfoPath, "[Trash Info]\nPath=/x\n");
  }
  TTempDir dir;
  TTrashedPicture picture;
};

TEST_F(TRestoreTest, PutsTheFileBackAndDropsTheRecord) {
  std::string error;
  ASSERT_TRUE(RestoreTrashed(picture, error)) << error;
  EXPECT_EQ(test::ReadFile(picture.OriginalPath), "picture bytes");
  EXPECT_FALSE(fs::exists(picture.TrashPath));
  EXPECT_FALSE(fs::exists(picture.InfoPath));
}

TEST_F(TRestoreTest, RefusesAFileThatTookTheName) {
  test::WriteFile(picture.OriginalPath, "newcomer");
  std::string error;
  EXPECT_FALSE(RestoreTrashed(picture, error));
  EXPECT_NE(error.find("taken its name"), std::string::npos) << error;
  EXPECT_EQ(test::ReadFile(picture.OriginalPath), "newcomer");
  EXPECT_EQ(test::ReadFile(picture.TrashPath), "picture bytes");
  EXPECT_TRUE(fs::exists(picture.InfoPath));
}

TEST_F(TRestoreTest, FailsWhenTheTrashCopyOrTheFolderIsGone) {
  std::string error;
  TTrashedPicture noFolder = picture;
  noFolder.OriginalPath = (dir / "gone/x.jpg").string();
  EXPECT_FALSE(RestoreTrashed(noFolder, error));
  EXPECT_TRUE(fs::exists(picture.TrashPath));
  EXPECT_TRUE(fs::exists(picture.InfoPath));

  fs::remove(picture.TrashPath);
  error.clear();
  EXPECT_FALSE(RestoreTrashed(picture, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(picture.OriginalPath));
}

}  // namespace trash_undo_test
}  // namespace
}  // namespace lumaro
