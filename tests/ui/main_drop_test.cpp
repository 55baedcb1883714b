// Files and folders dropped on the window open as the command line's
// parameter does.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "app/ui/ShellTree.h"
#include "browse/TFindFile.h"
#include "main_fixture.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TestPaths.h"

namespace lumaro::test {
namespace {
namespace main_drop_test {

// Sends hand-made drag and drop events to a live main window and checks which folder it lists and
// which picture it shows. Each test starts from two folders of three small bitmaps, written before
// the window appears. Drop sends the drag enter first and goes on to the drop only if that was
// accepted. The listing and thumbnails go on after the event returns, so tests that read them call
// WaitForListing in between.
QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }
// Resolves symbolic links, so two spellings of one path compare equal. A path that does not exist
// gives an empty string, so two missing paths would compare equal as well.
QString Canon(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

class TDropTest : public TMainWindowTest {
 protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    for (const char* folder : {"one", "two"}) {
      std::filesystem::create_directory(Dir / folder);
      WriteFile(Dir / folder / "a.bmp", MakeBmp(8, 6, {}));
      WriteFile(Dir / folder / "b.bmp", MakeBmp(6, 8, {}));
      WriteFile(Dir / folder / "c.bmp", MakeBmp(5, 5, {}));
    }
    ShowWindow();
  }

  static std::unique_ptr<QMimeData> Urls(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
  }

  // Drags data over the window; true when the window would take it.
  bool DragEnter(const QMimeData* data) {
    const QPoint centre = Window->rect().center();
    QDragEnterEvent event(centre, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window.get(), &event);
    return event.isAccepted();
  }

  void Drop(const QString& path) {
    // Qt events keep only a pointer to the mime data, so this local has to outlive both events.
    const auto data = Urls({QUrl::fromLocalFile(path)});
    ASSERT_TRUE(DragEnter(data.get()));
    QDropEvent event(QPointF(Window->rect().center()), Qt::CopyAction, data.get(), Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(Window.get(), &event);
    EXPECT_TRUE(event.isAccepted());
  }

  void WaitForListing() {
    // A stopped wait fails only this helper: the test itself carries on after a fatal assertion
    // made in here.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Window->FindFile && !Window->FindFile->Busy() && !Window->FindThumbnail->Busy(); }, 30000));
  }

  // The base TearDown destroys the window before the fixture's members go, so the folder outlives
  // the window that lists it.
  TTempDir Dir;
};

TEST_F(TDropTest, DroppedFolderIsListedAndItsFirstPictureShown) {
  Drop(Q(Dir / "one"));
  WaitForListing();
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
  EXPECT_EQ(Canon(Window->ShellTree->Path()), Canon(Q(Dir / "one")));
  ASSERT_EQ(Window->FileCount(), 3);
  EXPECT_EQ(Window->CurrentIndex, 1);
  EXPECT_EQ(Window->CurrentFile, Window->FilePath(1));

  // The same folder again is listed afresh.
  WriteFile(Dir / "one" / "d.bmp", MakeBmp(4, 4, {}));
  Drop(Q(Dir / "one"));
  WaitForListing();
  // The path has not changed, so only a second reading of the folder can raise the count from 3 to
  // 4.
  EXPECT_EQ(Window->FileCount(), 4);
}

TEST_F(TDropTest, DroppedFileIsShownInItsFolder) {
  Drop(Q(Dir / "one"));
  WaitForListing();

  // A file of another folder: its folder is listed, and the file shown.
  const QString other = Q(Dir / "two" / "c.bmp");
  Drop(other);
  WaitForListing();
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
  EXPECT_EQ(Canon(Window->ShellTree->Path()), Canon(Q(Dir / "two")));
  EXPECT_EQ(Canon(Window->CurrentFile), Canon(other));
  EXPECT_EQ(Canon(Window->FilePath(Window->CurrentIndex)), Canon(other));

  // A file of the folder on show opens at its tile.
  for (const char* name : {"a.bmp", "b.bmp"}) {
    SCOPED_TRACE(name);
    const QString file = Q(Dir / "two" / name);
    Drop(file);
    WaitForListing();
    EXPECT_EQ(Canon(Window->CurrentFile), Canon(file));
    EXPECT_EQ(Canon(Window->FilePath(Window->CurrentIndex)), Canon(file));
    EXPECT_EQ(Window->FileCount(), 3);
  }
}

TEST_F(TDropTest, OnlyLocalPathsAreTaken) {
  EXPECT_FALSE(DragEnter(Urls({QUrl("https://example.org/a.jpg")}).get()));
  QMimeData text;
  text.setText(Q(Dir / "one"));
  // The text is a valid local path, but it is not offered as a URL, so it is refused.
  EXPECT_FALSE(DragEnter(&text));
  // Several items: the first local one counts.
  EXPECT_TRUE(DragEnter(Urls({QUrl("https://example.org/a.jpg"), QUrl::fromLocalFile(Q(Dir / "two"))}).get()));
}

TEST_F(TDropTest, PathThatCannotBeSelectedIsReported) {
  const QString missing = Q(Dir / "gone");
  Drop(missing);
  // There is no wait before this check: the report must have been made by the time the drop event
  // returns, and exactly once.
  EXPECT_EQ(Reports, QStringList({QString("Error setting path: \"%1\"").arg(missing)}));
  EXPECT_TRUE(Window->isVisible());
}

}  // namespace main_drop_test
}  // namespace
}  // namespace lumaro::test
