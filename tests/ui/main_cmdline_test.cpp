// The command line as FormShow reads it when the window is first shown.
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "tests/support/TestPaths.h"
#include "app/ShellTree.h"
#include "main_fixture.h"

namespace lumaro::test {
namespace {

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
  Start({folder});
  QTest::qWait(1500);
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

TEST_F(TCommandLineTest, SetPathRejectsFilesAndSelectsFolders) {
  EXPECT_THROW(Window->ShellTree->SetPath(Q(Dir / "a.jpg")), EAppError);
  EXPECT_THROW(Window->ShellTree->SetPath(""), EAppError);
  Window->ShellTree->SetPath(Q(Dir.Path()) + "/sub/../sub/");
  EXPECT_EQ(Canon(Window->ShellTree->Path()), Canon(Q(Dir / "sub")));
  Window->ShellTree->SetPath("/");
  EXPECT_EQ(Window->ShellTree->Path(), "/");
}

}  // namespace
}  // namespace lumaro::test
