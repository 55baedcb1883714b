// The window's folder browsing end to end: listing, start file, refresh,
// navigation keys and actions, thumbnails, and folder changes while the
// background searches run.
#include <QAction>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <random>

#include "app/ui/ShellTree.h"
#include "browse/TFindFile.h"
#include "browse/ui/Korvan_WheelScrollBox.h"
#include "browse/ui/ThumbStrip.h"
#include "main_fixture.h"
#include "picture/formats/BmpWriter.h"
#include "support/SampleJpeg.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace browse_window_test {

namespace fs = std::filesystem;
using test::TTempDir;

void EnsureApp() { test::EnsureTestApplication(); }

// The two colours lie 210 apart in red and 180 in green, far beyond the tolerance of 20 in
// ThumbIs, so a thumbnail of one is not taken for the other.
const TColor32 kRed = Color32(230, 20, 20), kGreen = Color32(20, 200, 30);

// The picture has a single colour, so JPEG loss hardly shifts it and its centre pixel can speak
// for the whole thumbnail.
void WriteJpeg(const fs::path& path, TColor32 colour, int w = 16, int h = 12) {
  TBitmap32 b(w, h);
  b.Clear(colour);
  WriteBytes(path.string(), EncodeJpegBytes(b));
}

// Each test writes real files to a temporary folder, drives the shown window with List, Key or its
// actions, and then reads the window's public state. Tile and file positions count from 1.
class BrowseWindow : public test::TMainWindowTest {
 protected:
  // Runs before the first fixture object is made, since no QWidget may exist before the
  // QApplication.
  static void SetUpTestSuite() { EnsureApp(); }
  void SetUp() override {
    TMainWindowTest::SetUp();
    ShowWindow();
  }

  // FindFile may still be null, so it is tested before its use. Both searches have to be idle: the
  // thumbnails can still be under way after the listing has ended.
  bool Idle() const {
    return Window->FindFile && !Window->FindFile->Busy() && !Window->FindThumbnail->Busy();
  }
  // qWaitFor runs the event loop while it waits, and the window needs that loop to take in
  // background results. The ASSERT needs a void function and leaves only this helper: after a
  // timeout the failure is recorded and the calling test goes on.
  void WaitIdle() { ASSERT_TRUE(QTest::qWaitFor([this] { return Idle(); }, 60000)); }

  // WaitIdle returns at once when nothing is busy, so this relies on SetPath having started the
  // search by the time it returns.
  void List(const fs::path& folder) {
    Window->ShellTree->SetPath(QString::fromStdString(folder.string()));
    WaitIdle();
  }

  QString P(const TTempDir& dir, const char* name) const {
    return QString::fromStdString((dir / name).string());
  }

  // The listed paths, in listing order.
  QStringList Listed() const {
    QStringList paths;
    for (int p = 1; p <= Window->FileCount(); ++p) paths << Window->FilePath(p);
    return paths;
  }

  // Counts over all tiles, because a highlight left behind on the previous tile would not show in
  // a check of the current tile alone.
  int HighlightCount() const {
    int n = 0;
    for (int i = 1; i <= Window->FlowPanel->Count(); ++i) n += Window->FlowPanel->IsHighlighted(i);
    return n;
  }

  // Presses a key where the user would: at the focused folder tree. A key
  // with modifiers goes as one event carrying them; the window's key preview
  // skips an event at the address of the one it saw last, and a separate
  // press of the modifier key just before can have that address.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    if (mods == Qt::NoModifier) {
      QTest::keyClick(Window->ShellTree, Qt::Key(key));
      return;
    }
    // Press and release live in the same scope, so the two events have different addresses and the
    // release cannot pass for the press.
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(Window->ShellTree, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(Window->ShellTree, &release);
  }

  // The tile's thumbnail is mostly this colour.
  static bool ThumbIs(const QImage& image, TColor32 c) {
    // A missing thumbnail counts as a mismatch, so callers need no separate HasThumbnail check.
    if (image.isNull()) return false;
    const QColor px = image.pixelColor(image.width() / 2, image.height() / 2);
    // Leaves room for loss in JPEG coding and scaling: kRed accepts red 211 to 249 and green 1 to
    // 39. Blue is not compared; the colours used in these tests already differ in red or green.
    return std::abs(px.red() - RedOf(c)) < 20 && std::abs(px.green() - GreenOf(c)) < 20;
  }
};

// Three pictures share the folder with three entries that must stay out: a hidden file, a
// directory with a picture's name and a text file. The BMP is listed first although a.jpg sorts
// before it by name, because the place of the extension in the mask counts before the name.
TEST_F(BrowseWindow, ListsByMaskOrderOpensTheFirstAndMakesEveryThumbnail) {
  TTempDir dir;
  WriteJpeg(dir / "a.jpg", kRed);
  TBitmap32 bmp(20, 10);
  bmp.Clear(kGreen);
  WriteBmp(bmp, (dir / "b.bmp").string());
  WriteJpeg(dir / "c.jpeg", kRed, 10, 20);
  WriteJpeg(dir / ".hidden.jpg", kRed);
  fs::create_directory(dir / "folder.jpg");
  test::WriteFile(dir / "notes.txt", "x");

  List(dir.Path());
  EXPECT_EQ(Listed(), (QStringList{P(dir, "b.bmp"), P(dir, "a.jpg"), P(dir, "c.jpeg")}));
  EXPECT_TRUE(Window->ScrollBox->isVisible());
  EXPECT_EQ(Window->CurrentIndex, 1);
  EXPECT_EQ(Window->TargetTile, 1);
  EXPECT_EQ(Window->CurrentFile, P(dir, "b.bmp"));
  EXPECT_TRUE(Window->FlowPanel->IsHighlighted(1));
  EXPECT_EQ(Window->FlowPanel->TileHint(2), "a.jpg");
  EXPECT_EQ(Window->StatusPanelText(0), "3 images");
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(Window->FlowPanel->HasThumbnail(i)) << i;
  // Thumbnails keep the proportions and are enlarged to a longer side of 100: 20 x 10 becomes 100
  // x 50, and 10 x 20 becomes 50 x 100.
  EXPECT_EQ(Window->FlowPanel->Thumbnail(1).size(), QSize(100, 50));
  EXPECT_EQ(Window->FlowPanel->Thumbnail(3).size(), QSize(50, 100));
  EXPECT_TRUE(ThumbIs(Window->FlowPanel->Thumbnail(1), kGreen));
  // The strip was fitted to its rows when the listing ended.
  EXPECT_EQ(Window->FlowPanel->height(), TThumbStrip::HeightFor(3, Window->FlowPanel->width()));
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}

// The broken file is not the first, so the window does not open it as its start picture. Only the
// thumbnail search meets it, which is why no report is expected here, unlike in the next test.
TEST_F(BrowseWindow, ABrokenFileMidFolderGetsAMarkedTileAndTheRestTheirThumbnails) {
  TTempDir dir;
  for (int i = 1; i <= 9; ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    if (i == 5) test::WriteFile(dir / name, "this is no JPEG");
    else WriteJpeg(dir / name, kGreen);
  }
  List(dir.Path());
  ASSERT_EQ(Window->FileCount(), 9);
  // Looked up by path, so the test does not depend on where the listing puts the file.
  const int broken = Window->FilePosition(P(dir, "p5.jpg"));
  for (int i = 1; i <= 9; ++i) {
    if (i == broken) {
      EXPECT_TRUE(Window->FlowPanel->IsBroken(i));
      EXPECT_FALSE(Window->FlowPanel->HasThumbnail(i));
      EXPECT_FALSE(Window->FlowPanel->HintAt(Window->FlowPanel->PictureRect(i).center()).isEmpty());
    } else {
      EXPECT_TRUE(ThumbIs(Window->FlowPanel->Thumbnail(i), kGreen)) << i;
    }
  }
  EXPECT_EQ(Window->StatusPanelText(0), "9 images");
  EXPECT_TRUE(Reports.isEmpty()) << "no box from background work";
}

TEST_F(BrowseWindow, AFirstPictureThatCannotOpenStillLetsTheThumbnailsBeMade) {
  TTempDir dir;
  test::WriteFile(dir / "a.bmp", "this is no BMP");  // bmp comes before jpg in the mask
  WriteJpeg(dir / "b.jpg", kGreen);
  WriteJpeg(dir / "c.jpg", kGreen);
  List(dir.Path());
  ASSERT_EQ(Window->FileCount(), 3);
  // The window opens the first file itself, and that failure gives the one report. The thumbnail
  // search fails on the same file too and adds none, only the broken mark on the tile.
  EXPECT_EQ(Reports.size(), 1) << "the failed open is reported";
  EXPECT_EQ(Window->CurrentIndex, 1);
  EXPECT_TRUE(Window->FlowPanel->IsHighlighted(1));
  EXPECT_TRUE(Window->FlowPanel->IsBroken(1));
  for (int i = 2; i <= 3; ++i) EXPECT_TRUE(ThumbIs(Window->FlowPanel->Thumbnail(i), kGreen)) << i;
  EXPECT_EQ(Window->StatusPanelText(0), "3 images");
}

// Needs a file system that tells letter case apart; elsewhere the second write would replace the
// first file and the count would be 1.
TEST_F(BrowseWindow, FilesDifferingOnlyInLetterCaseKeepTheirOwnTiles) {
  TTempDir dir;
  WriteJpeg(dir / "x.jpg", kRed);
  WriteJpeg(dir / "X.jpg", kGreen);
  List(dir.Path());
  ASSERT_EQ(Window->FileCount(), 2);
  const int red = Window->FilePosition(P(dir, "x.jpg"));
  const int green = Window->FilePosition(P(dir, "X.jpg"));
  EXPECT_TRUE(ThumbIs(Window->FlowPanel->Thumbnail(red), kRed));
  EXPECT_TRUE(ThumbIs(Window->FlowPanel->Thumbnail(green), kGreen));
  // The start file is the one spelt exactly so, whichever was listed first.
  for (const int want : {red, green}) {
    // A match that ignored case would stop at the same tile in both passes and fail one of them.
    Window->StartFile = Window->FilePath(want);
    Window->acRefreshExecute();
    WaitIdle();
    EXPECT_EQ(Window->CurrentIndex, want);
  }
}

TEST_F(BrowseWindow, AnEmptyFolderShowsAnEmptyStripAndKeepsThePictureOnShow) {
  TTempDir pictures, empty;
  WriteJpeg(pictures / "a.jpg", kRed);
  WriteJpeg(pictures / "b.jpg", kRed);
  // The folder is not empty on disk, only after the mask is applied.
  test::WriteFile(empty / "notes.txt", "x");
  List(pictures.Path());
  const QString shown = Window->CurrentFile;
  ASSERT_FALSE(shown.isEmpty());
  List(empty.Path());
  EXPECT_EQ(Window->FileCount(), 0);
  EXPECT_EQ(Window->FlowPanel->Count(), 0);
  EXPECT_TRUE(Window->ScrollBox->isVisible());
  // With no files the index is -1; 0 stands for a list with files of which none is current, as in
  // StartFileCases.
  EXPECT_EQ(Window->CurrentIndex, -1);
  EXPECT_EQ(Window->TargetTile, 0);
  EXPECT_EQ(Window->CurrentFile, shown);
  EXPECT_EQ(Window->StatusPanelText(0), "0 images");
  // Nothing to step to.
  Window->acNextExecute();
  Key(Qt::Key_End);
  EXPECT_EQ(Window->CurrentIndex, -1);
  EXPECT_EQ(Window->CurrentFile, shown);
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}

TEST_F(BrowseWindow, StartFileCases) {
  TTempDir dir;
  WriteJpeg(dir / "a.jpg", kRed);
  WriteJpeg(dir / "b.jpg", kRed);
  test::WriteFile(dir / "readme.txt", "x");
  // The position exists only after a listing, so the folder is listed first. The start file cases
  // then run by refresh on the same folder.
  const int posB = [&] {
    List(dir.Path());
    return Window->FilePosition(P(dir, "b.jpg"));
  }();

  // Another letter case still finds the file; it is used once.
  Window->StartFile = P(dir, "B.JPG");
  Window->acRefreshExecute();
  WaitIdle();
  EXPECT_EQ(Window->CurrentIndex, posB);
  EXPECT_TRUE(Window->FlowPanel->IsHighlighted(posB));
  EXPECT_TRUE(Window->StartFile.isEmpty());
  // Refresh opens the first image, not the one on show.
  Window->acRefreshExecute();
  WaitIdle();
  EXPECT_EQ(Window->CurrentIndex, 1);

  // A file the mask leaves out: nothing opens, CurrentIndex 0; Next opens the first.
  Window->StartFile = P(dir, "readme.txt");
  // Cleared so that the check below proves nothing was opened; otherwise the name of the earlier
  // picture would still stand there.
  Window->CurrentFile.clear();
  Window->acRefreshExecute();
  WaitIdle();
  EXPECT_EQ(Window->CurrentIndex, 0);
  EXPECT_EQ(Window->TargetTile, 0);
  EXPECT_TRUE(Window->StartFile.isEmpty());
  EXPECT_EQ(HighlightCount(), 0);
  EXPECT_TRUE(Window->CurrentFile.isEmpty());
  // From index 0 a step forward lands on 1, so no special case is needed to begin browsing.
  Window->acNextExecute();
  EXPECT_EQ(Window->CurrentIndex, 1);
  EXPECT_EQ(Window->CurrentFile, Window->FilePath(1));
  EXPECT_EQ(HighlightCount(), 1);

  // A start file deleted meanwhile: the first image opens, the name is kept.
  Window->StartFile = P(dir, "gone.jpg");
  Window->acRefreshExecute();
  WaitIdle();
  EXPECT_EQ(Window->CurrentIndex, 1);
  // This is the one case here in which StartFile survives the refresh; a file that is found or
  // masked out uses it up.
  EXPECT_EQ(Window->StartFile, P(dir, "gone.jpg"));
}

TEST_F(BrowseWindow, NavigationKeysAndActions) {
  TTempDir dir;
  for (int i = 0; i < 15; ++i) WriteJpeg(dir / ("n" + std::to_string(100 + i) + ".jpg"), kRed);
  List(dir.Path());
  ASSERT_EQ(Window->FileCount(), 15);
  ASSERT_EQ(Window->CurrentIndex, 1);
  Window->ShellTree->setFocus();
  // The rows run in sequence from tile 1, each starting where the one before ended, so a row put
  // in between changes what the later ones must expect. A step that opens a picture moves the old
  // CurrentIndex into PreviousIndex. Control with PageDown or PageUp jumps ten tiles: 1 goes to
  // 11, while 11 would go to 21, past the 15 files, and changes neither index.
  struct TStep {
    int key;
    Qt::KeyboardModifiers mods;
    int current;   // CurrentIndex after the key
    int previous;  // PreviousIndex after it
  } steps[] = {
      {Qt::Key_Right, Qt::NoModifier, 2, 1},
      {Qt::Key_PageDown, Qt::NoModifier, 3, 2},
      {Qt::Key_PageDown, Qt::NoModifier, 4, 3},
      {Qt::Key_Left, Qt::NoModifier, 3, 4},
      {Qt::Key_PageUp, Qt::NoModifier, 2, 3},
      {Qt::Key_Right, Qt::ShiftModifier, 2, 2},   // opens the same image again
      {Qt::Key_Home, Qt::ControlModifier, 2, 2},  // likewise
      {Qt::Key_End, Qt::NoModifier, 15, 2},
      {Qt::Key_Right, Qt::NoModifier, 15, 2},     // no wrap: nothing happens
      {Qt::Key_Home, Qt::NoModifier, 1, 15},
      {Qt::Key_Left, Qt::NoModifier, 1, 15},
      {Qt::Key_PageUp, Qt::NoModifier, 1, 15},
      {Qt::Key_PageDown, Qt::ControlModifier, 11, 1},
      {Qt::Key_PageDown, Qt::ControlModifier, 11, 1},  // 21: past the end, nothing
      {Qt::Key_PageUp, Qt::ControlModifier, 1, 11},
      {Qt::Key_End, Qt::NoModifier, 15, 1},
      {Qt::Key_Left, Qt::NoModifier, 14, 15},
      {Qt::Key_Left, Qt::NoModifier, 13, 14},
      {Qt::Key_Left, Qt::NoModifier, 12, 13},
      {Qt::Key_Left, Qt::NoModifier, 11, 12},
      {Qt::Key_Left, Qt::NoModifier, 10, 11},
      {Qt::Key_PageDown, Qt::ControlModifier, 10, 11},  // five before the end: nothing
  };
  int n = 0;
  for (const TStep& s : steps) {
    Key(s.key, s.mods);
    EXPECT_EQ(Window->CurrentIndex, s.current) << "step " << n;
    // PreviousIndex tells apart two cases that leave CurrentIndex alone: opening the same image
    // again sets it to the current tile (2, 2), while a key that does nothing leaves it as it was
    // (15, 2).
    EXPECT_EQ(Window->PreviousIndex, s.previous) << "step " << n;
    EXPECT_EQ(HighlightCount(), 1) << "step " << n;
    EXPECT_TRUE(Window->FlowPanel->IsHighlighted(s.current)) << "step " << n;
    ++n;
  }
  // The actions: no wrap either way.
  Key(Qt::Key_End);
  Window->acNextExecute();
  EXPECT_EQ(Window->CurrentIndex, 15);
  // With no tile to step to, TargetTile is 0 while CurrentIndex stays on the last image.
  EXPECT_EQ(Window->TargetTile, 0);
  Window->acPrevExecute();
  EXPECT_EQ(Window->CurrentIndex, 14);
  Key(Qt::Key_Home);
  Window->acPrevExecute();
  EXPECT_EQ(Window->CurrentIndex, 1);
  EXPECT_EQ(Window->CurrentFile, Window->FilePath(1));
  // A step opens its image with the magnifier switched off.
  Window->acMagnifier->setChecked(true);
  Window->acNextExecute();
  EXPECT_EQ(Window->CurrentIndex, 2);
  EXPECT_FALSE(Window->acMagnifier->isChecked());

  // Which keys the window keeps: the six, whatever the modifiers, and also
  // when the picture they open fails (the third file is broken).
  test::WriteFile(Window->FilePath(3).toStdString(), "not a picture");
  // The run starts on tile 2: Left goes to 1, PageDown returns to 2, and the last Right reaches
  // the broken tile 3. No earlier row may open tile 3, or the report counts would be off.
  struct TKey {
    int key;
    Qt::KeyboardModifiers mods;
    bool consumed;
    int reports;  // error reports so far
  } keys[] = {
      {Qt::Key_Left, Qt::NoModifier, true, 0},     {Qt::Key_Right, Qt::AltModifier, true, 0},
      {Qt::Key_Home, Qt::ShiftModifier, true, 0},  {Qt::Key_End, Qt::ControlModifier, true, 0},
      {Qt::Key_PageUp, Qt::AltModifier, true, 0},  {Qt::Key_PageDown, Qt::NoModifier, true, 0},
      {Qt::Key_Up, Qt::NoModifier, false, 0},      {Qt::Key_Down, Qt::NoModifier, false, 0},
      {Qt::Key_A, Qt::NoModifier, false, 0},       {Qt::Key_Return, Qt::NoModifier, false, 0},
      {Qt::Key_Right, Qt::NoModifier, true, 1},    // tile 3 fails to open
  };
  Reports.clear();
  for (const TKey& k : keys) {
    // Handed straight to FormKeyDown, because its result tells whether the window itself took the
    // key; sent to the tree, Up and Down would be handled there as well.
    QKeyEvent e(QEvent::KeyPress, k.key, k.mods);
    EXPECT_EQ(Window->FormKeyDown(&e), k.consumed) << k.key;
    EXPECT_EQ(Reports.size(), k.reports) << k.key;
  }
  // A picture that fails to open still becomes the current one.
  EXPECT_EQ(Window->CurrentIndex, 3);
}

TEST_F(BrowseWindow, LeftAndRightNeverReachTheFolderTree) {
  TTempDir dir;
  fs::create_directory(dir / "one");
  // The sibling folder gives Down a row to move to at the end of the test.
  fs::create_directory(dir / "two");
  WriteJpeg(dir / "one" / "a.jpg", kRed);
  WriteJpeg(dir / "one" / "b.jpg", kRed);
  List(dir / "one");
  Window->ShellTree->setFocus();
  const QModelIndex before = Window->ShellTree->currentIndex();
  Key(Qt::Key_Right);
  Key(Qt::Key_Left);
  EXPECT_EQ(Window->ShellTree->currentIndex(), before);
  EXPECT_EQ(Window->ShellTree->Path(), QString::fromStdString((dir / "one").string()));
  // Also when the picture the key opens fails.
  test::WriteFile(dir / "one" / "b.jpg", "not a picture");
  // Right and Left above ended on a.jpg, so the next Right tries b.jpg, which is now broken.
  Reports.clear();
  Key(Qt::Key_Right);
  EXPECT_EQ(Reports.size(), 1);
  EXPECT_EQ(Window->ShellTree->currentIndex(), before);
  // Up and Down still move the tree's selection.
  Key(Qt::Key_Down);
  EXPECT_NE(Window->ShellTree->currentIndex(), before);
}

// The folders differ in name prefix, colour and file count, so a path, thumbnail or tile left over
// from the first one shows up.
TEST_F(BrowseWindow, FolderChangesDuringListingAndThumbnailsKeepOnlyTheNewFolder) {
  TTempDir a, b;
  for (int i = 0; i < 300; ++i) WriteJpeg(a / ("a" + std::to_string(i) + ".jpg"), kRed);
  for (int i = 0; i < 20; ++i) WriteJpeg(b / ("b" + std::to_string(i) + ".jpg"), kGreen);
  const QString pa = QString::fromStdString(a.Path().string());
  const QString pb = QString::fromStdString(b.Path().string());

  // During the listing.
  Window->ShellTree->SetPath(pa);
  // The test runs no event loop between the two calls, so the second change comes before the
  // window can have finished with the first folder.
  Window->ShellTree->SetPath(pb);
  WaitIdle();
  ASSERT_EQ(Window->FileCount(), 20);
  for (int i = 1; i <= 20; ++i) {
    EXPECT_TRUE(Window->FilePath(i).startsWith(pb + "/b"));
    EXPECT_TRUE(ThumbIs(Window->FlowPanel->Thumbnail(i), kGreen)) << i;
  }

  // During the thumbnails.
  Window->ShellTree->SetPath(pa);
  // Waits for the listing only; WaitIdle would let the thumbnails finish and miss the moment this
  // part is about.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Window->FindFile->Busy(); }, 60000));
  // On a fast machine the thumbnails may be done already; then the last tile must have its own, so
  // the check does not depend on timing.
  EXPECT_TRUE(Window->FindThumbnail->Busy() || Window->FlowPanel->HasThumbnail(300));
  Window->ShellTree->SetPath(pb);
  WaitIdle();
  ASSERT_EQ(Window->FileCount(), 20);
  for (int i = 1; i <= 20; ++i)
    EXPECT_TRUE(ThumbIs(Window->FlowPanel->Thumbnail(i), kGreen)) << i;
  EXPECT_EQ(Window->StatusPanelText(0), "20 images");
}

TEST_F(BrowseWindow, TwoHundredRapidFolderChanges) {
  // Held by pointer, so the vector can grow without moving or copying a TTempDir, and all three
  // folders last until the test ends.
  std::vector<std::unique_ptr<TTempDir>> folders;
  const TColor32 colours[] = {kRed, kGreen, Color32(20, 20, 220)};
  for (int f = 0; f < 3; ++f) {
    folders.push_back(std::make_unique<TTempDir>());
    for (int i = 0; i < 300; ++i)
      WriteJpeg(*folders.back() / ("f" + std::to_string(f) + "_" + std::to_string(i) + ".jpg"),
                colours[f], 8, 8);
  }
  // The fixed seed gives the same sequence of folders and pauses in each run. The same folder may
  // come up twice in a row.
  std::mt19937 rng(11);
  int last = 0;
  for (int change = 0; change < 200; ++change) {
    last = int(rng() % 3);
    Window->ShellTree->SetPath(QString::fromStdString(folders[size_t(last)]->Path().string()));
    const int wait = int(rng() % 4);
    // Pauses of 1 to 3 ms, or a single pass over the pending events for 0, let the changes fall at
    // different stages of the listing and the thumbnails.
    if (wait) QTest::qWait(wait);
    else QApplication::processEvents();
  }
  WaitIdle();
  // Folder and file name both carry the number of the last folder chosen, so a path from either of
  // the other two cannot match.
  const QString prefix =
      QString::fromStdString(folders[size_t(last)]->Path().string()) + QString("/f%1_").arg(last);
  ASSERT_EQ(Window->FileCount(), 300);
  ASSERT_EQ(Window->FlowPanel->Count(), 300);
  for (int i = 1; i <= 300; ++i) {
    EXPECT_TRUE(Window->FilePath(i).startsWith(prefix)) << i;
    EXPECT_TRUE(ThumbIs(Window->FlowPanel->Thumbnail(i), colours[last])) << i;
  }
  // After all the changes, the final listing has opened its first picture and left one highlight,
  // with none remaining from earlier folders.
  EXPECT_EQ(Window->CurrentIndex, 1);
  EXPECT_EQ(HighlightCount(), 1);
}

}  // namespace browse_window_test
}  // namespace
}  // namespace lumaro
