// Culling a folder: Delete moves the shown picture to the desktop's trash
// (in a scratch home) and shows the next one; Ctrl+Z puts the pictures back,
// newest first, at their place. Without a usable trash the file stays.
#include <QApplication>
#include <QFileInfo>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/ui/ShellTree.h"
#include "browse/TFindFile.h"
#include "browse/ThumbnailCache.h"
#include "browse/ui/ThumbStrip.h"
#include "main_fixture.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"
#include "view/ui/ImgView32.h"

namespace lumaro {
namespace {
namespace main_trash_test {

namespace fs = std::filesystem;

// Sets an environment variable for the test's life, then puts the old value back.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~TScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class TTrashTest : public test::TMainWindowTest {
 protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    // An existing home on the pictures' file system: the trash is the home
    // trash under XDG_DATA_HOME, inside the scratch folder.
    fs::create_directories(trash.parent_path());
    fs::create_directories(pics);
    const TColor32 colours[] = {Color32(230, 20, 20), Color32(20, 200, 30), Color32(20, 30, 210)};
    for (int i = 0; i < 3; ++i) {
      TBitmap32 b(23, 17);
      b.Clear(colours[i]);
      test::WriteFile(Path(i), test::MakePngFromBitmap(b));
      bytes[i] = test::ReadFile(Path(i));
    }
    ShowWindow();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    Window->ShellTree->SetPath(QString::fromStdString(pics.string()));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return Window->FindFile && !Window->FindFile->Busy() && !Window->FindThumbnail->Busy(); }, 60000));
    ASSERT_EQ(Window->FileCount(), 3);
    Window->ImgView1->setFocus();
  }

  fs::path Path(int i) const { return pics / (std::string(1, char('a' + i)) + ".png"); }
  QString Q(const fs::path& p) const { return QString::fromStdString(p.string()); }
  void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), mods);
  }
  // The picture shown and its tile, and the tiles in order.
  void ExpectShown(int position, int i, int count) {
    EXPECT_EQ(Window->FileCount(), count);
    EXPECT_EQ(Window->FlowPanel->Count(), count);
    EXPECT_EQ(Window->CurrentIndex, position);
    EXPECT_EQ(Window->CurrentFile, Q(Path(i)));
    EXPECT_EQ(Window->FilePath(position), Q(Path(i)));
    EXPECT_EQ(Window->FlowPanel->TileHint(position), QFileInfo(Q(Path(i))).fileName());
    EXPECT_TRUE(Window->FlowPanel->IsHighlighted(position));
  }

  test::TTempDir dir;
  TScopedEnv home{"HOME", (dir / "home").string()};
  TScopedEnv data{"XDG_DATA_HOME", (dir / "home/data").string()};
  fs::path pics = dir / "pics";
  fs::path trash = dir / "home/data/Trash";
  std::string bytes[3];
};

TEST_F(TTrashTest, DeleteTrashesAndUndoPutsBackNewestFirst) {
  TBitmap32 thumb(8, 8);
  thumb.Clear(Color32(1, 2, 3));
  for (const TSharedSize size : {TSharedSize::Normal, TSharedSize::Large}) {
    ASSERT_TRUE(StoreThumbnail(Path(1).string(), thumb, 0, 0, size));
    ASSERT_TRUE(fs::exists(SharedThumbnailPath(Path(1).string(), size)));
  }
  Window->ThumbnailClick(2);
  Press(Qt::Key_Delete);
  EXPECT_FALSE(fs::exists(Path(1)));
  for (const TSharedSize size : {TSharedSize::Normal, TSharedSize::Large})
    EXPECT_FALSE(fs::exists(SharedThumbnailPath(Path(1).string(), size)));
  EXPECT_EQ(test::ReadFile(trash / "files/b.png"), bytes[1]);
  const std::string info = test::ReadFile(trash / "info/b.png.trashinfo");
  EXPECT_NE(info.find("Path=" + Path(1).string() + "\n"), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
  ExpectShown(2, 2, 2);  // the next picture

  Press(Qt::Key_Delete);  // the last one: the previous is shown
  EXPECT_FALSE(fs::exists(Path(2)));
  ExpectShown(1, 0, 1);

  Press(Qt::Key_Z, Qt::ControlModifier);  // c first, at its place
  EXPECT_EQ(test::ReadFile(Path(2)), bytes[2]);
  EXPECT_FALSE(fs::exists(trash / "files/c.png"));
  EXPECT_FALSE(fs::exists(trash / "info/c.png.trashinfo"));
  ExpectShown(2, 2, 2);

  Press(Qt::Key_Z, Qt::ControlModifier);  // then b, between a and c
  EXPECT_EQ(test::ReadFile(Path(1)), bytes[1]);
  EXPECT_FALSE(fs::exists(trash / "info/b.png.trashinfo"));
  ExpectShown(2, 1, 3);
  EXPECT_EQ(Window->FilePath(3), Q(Path(2)));
  EXPECT_EQ(Window->FlowPanel->TileHint(3), QFileInfo(Q(Path(2))).fileName());
  EXPECT_EQ(Window->ImgView1->Bitmap().Pixel(11, 8), Color32(20, 200, 30));

  Press(Qt::Key_Z, Qt::ControlModifier);  // nothing more to undo
  ExpectShown(2, 1, 3);
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}

// A picture trashed in one folder comes back there while another is shown;
// a file that took its name meanwhile is never replaced.
TEST_F(TTrashTest, UndoAfterAFolderChangeAndOverAFileThatTookTheName) {
  Press(Qt::Key_Delete);  // a.png
  Press(Qt::Key_Delete);  // b.png
  ASSERT_FALSE(fs::exists(Path(0)));
  test::WriteFile(Path(1), "newcomer");
  fs::create_directories(dir / "other");
  Window->ShellTree->SetPath(Q(dir / "other"));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->FindFile->Busy(); }, 60000));
  ASSERT_EQ(Window->FileCount(), 0);

  Press(Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(Reports.size(), 1);
  EXPECT_TRUE(Reports[0].contains(Q(Path(1)))) << Reports[0].toStdString();
  EXPECT_EQ(test::ReadFile(Path(1)), "newcomer");
  EXPECT_TRUE(fs::exists(trash / "files/b.png"));

  Press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(test::ReadFile(Path(0)), bytes[0]);
  EXPECT_EQ(Window->FileCount(), 0);
  EXPECT_TRUE(Window->StatusPanelText(2).contains(Q(Path(0))));
}

TEST_F(TTrashTest, WithoutAUsableTrashTheFileStays) {
  test::WriteFile(trash, "a file where the trash should be");
  Press(Qt::Key_Delete);
  EXPECT_EQ(test::ReadFile(Path(0)), bytes[0]);
  ASSERT_EQ(Reports.size(), 1);
  EXPECT_TRUE(Reports[0].contains("trash")) << Reports[0].toStdString();
  EXPECT_TRUE(Reports[0].contains(Q(Path(0))));
  ExpectShown(1, 0, 3);
  Press(Qt::Key_Z, Qt::ControlModifier);  // nothing was trashed
  EXPECT_EQ(Reports.size(), 1);
}

}  // namespace main_trash_test
}  // namespace
}  // namespace lumaro
