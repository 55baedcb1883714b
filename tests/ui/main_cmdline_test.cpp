// The command line as FormShow reads it when the window is first shown.
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTest>

#include "app/ui/ShellTree.h"
#include "browse/TFindFile.h"
#include "main_fixture.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TestPaths.h"

namespace lumaro::test {
namespace {
namespace main_cmdline_test {

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }
QString Canon(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

class TCommandLineTest : public TMainWindowTest {
 protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    std::filesystem::create_directory(Dir / "sub");
    std::filesystem::create_directory(Dir / ".hidden");
    WriteFile(Dir / "a.jpg", "x");
    WriteFile(Dir / "sub" / "b.jpg", "x");
  }

  // Starts the window with params on its command line.
  void Start(const QStringList& params) {
    Window->SetCommandLine(params);
    ShowWindow();
  }

  TTempDir Dir;
};

TEST_F(TCommandLineTest, FileSelectsItsFolderAndBecomesTheStartFile) {
  const QString file = Q(Dir / "sub" / "b.jpg");
  Start({file});
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
  EXPECT_EQ(Canon(Window->ShellTree->Path()), Canon(Q(Dir / "sub")));
  EXPECT_EQ(Window->StartFile, file);
  // The selected folder is in sight in the tree.
  const QModelIndex current = Window->ShellTree->currentIndex();
  EXPECT_TRUE(Window->ShellTree->visualRect(current).intersects(Window->ShellTree->viewport()->rect()));
}

TEST_F(TCommandLineTest, FolderIsSelected) {
  Start({Q(Dir / "sub")});
  EXPECT_TRUE(Reports.isEmpty());
  EXPECT_EQ(Canon(Window->ShellTree->Path()), Canon(Q(Dir / "sub")));
  EXPECT_TRUE(Window->StartFile.isEmpty());
}

// The tree reads folders in the background and sorts them when they arrive;
// the selected folder must survive that.
TEST_F(TCommandLineTest, SelectionSurvivesTheBackgroundLoad) {
  const QString folder = SamplesDir().empty() ? Q(Dir / "sub") : Q(SamplesDir());
  QFileSystemModel* model = Window->ShellTree->FileModel();
  QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
  Start({folder});
  // The folder's own parent arrives and is sorted in the background.
  const QString parent = Canon(QFileInfo(folder).absolutePath());
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (const QList<QVariant>& args : loaded)
      if (Canon(args.at(0).toString()) == parent) return true;
    return false;
  }, 60000));
  QApplication::processEvents();
  EXPECT_EQ(Canon(Window->ShellTree->Path()), Canon(folder));
  EXPECT_TRUE(Window->ShellTree->isExpanded(Window->ShellTree->currentIndex().parent()));
}

TEST_F(TCommandLineTest, OnlyTheFirstParameterCounts) {
  Start({Q(Dir / "sub"), Q(Dir / "a.jpg")});
  EXPECT_EQ(Canon(Window->ShellTree->Path()), Canon(Q(Dir / "sub")));
  EXPECT_TRUE(Window->StartFile.isEmpty());

  TearDown();
  SetUp();
  Start({"/no/such/folder", Q(Dir / "sub")});
  EXPECT_EQ(Reports, QStringList({"Error setting path: \"/no/such/folder\""}));
  EXPECT_TRUE(Window->ShellTree->Path().isEmpty());
}

// A path the tree cannot select is reported with its text as given, and the
// program runs on with no folder selected.
TEST_F(TCommandLineTest, UnselectablePathIsReportedAndTheWindowGoesOn) {
  const QString cases[] = {Q(Dir / "missing"), Q(Dir / "missing.jpg"), Q(Dir / ".hidden"), "relative/nowhere"};
  for (const QString& param : cases) {
    SCOPED_TRACE(param.toStdString());
    TearDown();
    SetUp();
    Start({param});
    EXPECT_EQ(Reports, QStringList({QString("Error setting path: \"%1\"").arg(param)}));
    EXPECT_TRUE(Window->ShellTree->Path().isEmpty());
    EXPECT_TRUE(Window->StartFile.isEmpty());
    EXPECT_TRUE(Window->isVisible());
    // Still usable: the user picks a folder and commands run.
    Window->ShellTree->SetPath(Q(Dir / "sub"));
    EXPECT_EQ(Canon(Window->ShellTree->Path()), Canon(Q(Dir / "sub")));
    Window->acFullScreen->trigger();
    EXPECT_FALSE(Window->ShellTree->isVisible());
    EXPECT_EQ(Reports.size(), 1);
  }
}

TEST_F(TCommandLineTest, RelativeFileIsMadeAbsolute) {
  const QString old = QDir::currentPath();
  QDir::setCurrent(Q(Dir.Path()));
  Start({"sub/b.jpg"});
  QDir::setCurrent(old);
  EXPECT_TRUE(Reports.isEmpty());
  EXPECT_EQ(Canon(Window->ShellTree->Path()), Canon(Q(Dir / "sub")));
  EXPECT_EQ(Canon(Window->StartFile), Canon(Q(Dir / "sub" / "b.jpg")));
  EXPECT_TRUE(QFileInfo(Window->StartFile).isAbsolute());
}

// Without a parameter the stored folder is selected; when it is gone (or was
// never stored) nothing is reported and nothing is selected.
TEST_F(TCommandLineTest, NoParameterUsesTheLastFolderQuietly) {
  Window->LastFolder = Q(Dir / "sub");
  Start({});
  EXPECT_EQ(Canon(Window->ShellTree->Path()), Canon(Q(Dir / "sub")));

  for (const QString& last : {QString(), Q(Dir / "gone")}) {
    TearDown();
    SetUp();
    Window->LastFolder = last;
    Start({});
    EXPECT_TRUE(Reports.isEmpty());
    EXPECT_TRUE(Window->ShellTree->Path().isEmpty());
  }
}

// The whole start: the parameter's folder is listed, and the picture shown is
// the named file whichever place it has in the listing, or the first one
// when a folder is named.
TEST_F(TCommandLineTest, StartShowsTheNamedFileOrTheFirstPicture) {
  const std::filesystem::path pics = Dir / "pics";
  std::filesystem::create_directory(pics);
  WriteFile(pics / "one.bmp", MakeBmp(8, 6, {}));
  WriteFile(pics / "two.bmp", MakeBmp(6, 8, {}));
  const auto startWith = [&](const QString& param) {
    TearDown();
    SetUp();
    Start({param});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Window->FindFile && !Window->FindFile->Busy() && !Window->FindThumbnail->Busy(); }, 30000));
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
    ASSERT_EQ(Window->FileCount(), 2);
  };

  for (const char* name : {"one.bmp", "two.bmp"}) {
    SCOPED_TRACE(name);
    const QString file = Q(pics / name);
    startWith(file);
    EXPECT_EQ(Canon(Window->CurrentFile), Canon(file));
    EXPECT_EQ(Canon(Window->FilePath(Window->CurrentIndex)), Canon(file));
    EXPECT_TRUE(Window->StartFile.isEmpty());
  }

  startWith(Q(pics));
  EXPECT_EQ(Window->CurrentIndex, 1);
  EXPECT_EQ(Window->CurrentFile, Window->FilePath(1));
}

// Selections made before the window is on screen start no listing; the one
// the start makes does.
TEST_F(TCommandLineTest, ListingStartsWithTheFirstShow) {
  Window->ShellTree->SetPath(Q(Dir / "sub"));
  QApplication::processEvents();
  EXPECT_EQ(Window->FindFile, nullptr);
  Window->LastFolder = Q(Dir.Path());
  Start({});
  ASSERT_NE(Window->FindFile, nullptr);
  EXPECT_EQ(Canon(QString::fromStdString(Window->FindFile->Location)), Canon(Q(Dir.Path())));
}

// The tree shows the folders as they were when it read them: one made later
// appears only after a new start.
TEST_F(TCommandLineTest, TreeDoesNotFollowTheDisk) {
  Start({Q(Dir / "sub")});
  QFileSystemModel* model = Window->ShellTree->FileModel();
  const QModelIndex parent = model->index(Q(Dir.Path()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(parent) == 1; }, 5000));
  // A model that does follow the disk shows when a watcher would have seen
  // the new folder.
  QFileSystemModel watching;
  watching.setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  const QModelIndex watched = watching.setRootPath(Q(Dir.Path()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return watching.rowCount(watched) == 1; }, 60000));
  std::filesystem::create_directory(Dir / "later");
  ASSERT_TRUE(QTest::qWaitFor([&] { return watching.rowCount(watched) == 2; }, 60000));
  QApplication::processEvents();
  EXPECT_EQ(model->rowCount(parent), 1);
}

TEST_F(TCommandLineTest, SetPathRejectsFilesAndSelectsFolders) {
  EXPECT_THROW(Window->ShellTree->SetPath(Q(Dir / "a.jpg")), EAppError);
  EXPECT_THROW(Window->ShellTree->SetPath(""), EAppError);
  Window->ShellTree->SetPath(Q(Dir.Path()) + "/sub/../sub/");
  EXPECT_EQ(Canon(Window->ShellTree->Path()), Canon(Q(Dir / "sub")));
  Window->ShellTree->SetPath("/");
  EXPECT_EQ(Window->ShellTree->Path(), "/");
}

}  // namespace main_cmdline_test
}  // namespace
}  // namespace lumaro::test
