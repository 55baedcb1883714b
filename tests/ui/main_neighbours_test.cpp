// The pictures beside the shown one, decoded ahead: Next and Previous take
// them without a decode, and a file changed on disk after its prefetch is
// decoded again and shows its new pixels. Decodes of the window's open are
// counted through its decoder hook.
#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <filesystem>
#include <string>

#include "app/ui/LaunchDecode.h"
#include "app/ui/NeighbourPrefetch.h"
#include "base/ForegroundGate.h"
#include "app/ui/ShellTree.h"
#include "browse/TFindFile.h"
#include "info/ui/InfoTree.h"
#include "main_fixture.h"
#include "picture/ImageFormats.h"
#include "support/ExifBuilder.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"
#include "view/ui/ImgView32.h"

namespace lumaro {
namespace {
namespace main_neighbours_test {

namespace fs = std::filesystem;
using test::TTempDir;

const TColor32 kColours[] = {Color32(230, 20, 20), Color32(20, 200, 30), Color32(20, 30, 210)};

void WritePicture(const fs::path& path, TColor32 colour) {
  TBitmap32 b(23, 17);
  b.Clear(colour);
  test::WriteFile(path, test::MakePngFromBitmap(b));
}

class NeighbourPrefetch : public test::TMainWindowTest {
 protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    ShowWindow();
    Window->DecodePicture = [this](const std::string& path, TBitmap32& out) {
      ++decodes;
      return LoadPicture(path, out);
    };
    for (int i = 0; i < 3; ++i) WritePicture(Path(i), kColours[i]);
  }

  fs::path Path(int i) const { return dir / ("p" + std::to_string(i) + ".png"); }

  void List() {
    Window->ShellTree->SetPath(QString::fromStdString(dir.Path().string()));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
          return Window->FindFile && !Window->FindFile->Busy() && !Window->FindThumbnail->Busy();
        },
        60000));
    ASSERT_EQ(Window->CurrentIndex, 1);
  }

  // Waits until the pictures of files a and b (-1 none) are cached.
  void WaitCached(int a, int b = -1) {
    ASSERT_NE(Window->Neighbours, nullptr);
    const TNeighbourCache& cache = Window->Neighbours->Cache;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return cache.Has(Path(a).string()) && (b < 0 || cache.Has(Path(b).string())); },
        60000));
  }

  TColor32 Shown() const { return Window->ImgView1->Bitmap().Pixel(11, 8); }

  TTempDir dir;
  int decodes = 0;
};

TEST_F(NeighbourPrefetch, NextAndPreviousTakeThePicturesDecodedAhead) {
  List();
  EXPECT_EQ(decodes, 1);  // the first picture itself
  WaitCached(1);
  Window->acNextExecute();
  EXPECT_EQ(Window->CurrentIndex, 2);
  EXPECT_EQ(decodes, 1) << "Next decoded a picture that was cached";
  EXPECT_EQ(Shown(), kColours[1]);
  EXPECT_EQ(Window->StatusPanelText(2), "p1.png (23 x 17)");

  // Now both sides are fetched: the previous picture too.
  WaitCached(2, 0);
  Window->acPrevExecute();
  EXPECT_EQ(Window->CurrentIndex, 1);
  EXPECT_EQ(decodes, 1);
  EXPECT_EQ(Shown(), kColours[0]);
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}

// The window holds the background back from the start of an open to the
// view's first paint after it, or a moment after the open when no paint comes.
TEST_F(NeighbourPrefetch, BackgroundDecodesWaitForThePictureOnScreen) {
  bool heldWhileDecoding = false;
  Window->DecodePicture = [&](const std::string& path, TBitmap32& out) {
    heldWhileDecoding = ForegroundGate().Held();
    return LoadPicture(path, out);
  };
  List();
  EXPECT_TRUE(heldWhileDecoding);
  EXPECT_TRUE(QTest::qWaitFor([] { return !ForegroundGate().Held(); }, 10000));

  Window->acNextExecute();
  EXPECT_TRUE(ForegroundGate().Held());  // not painted yet
  EXPECT_TRUE(QTest::qWaitFor([] { return !ForegroundGate().Held(); }, 10000));

  Window->ImgView1->hide();  // no paint to wait for
  Window->acNextExecute();
  EXPECT_TRUE(ForegroundGate().Held());
  EXPECT_TRUE(QTest::qWaitFor([] { return !ForegroundGate().Held(); }, 10000));
}

TEST_F(NeighbourPrefetch, AFileChangedAfterItsPrefetchIsDecodedAgain) {
  List();
  WaitCached(1);
  // Same size on disk, a new colour and a later time.
  struct stat st {};
  ASSERT_EQ(::stat(Path(1).c_str(), &st), 0);
  const TColor32 fresh = Color32(250, 250, 10);
  WritePicture(Path(1), fresh);
  const struct timespec later[2] = {{st.st_mtim.tv_sec + 60, 0}, {st.st_mtim.tv_sec + 60, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path(1).c_str(), later, 0), 0);

  Window->acNextExecute();
  EXPECT_EQ(Window->CurrentIndex, 2);
  EXPECT_EQ(decodes, 2) << "a stale picture was taken from the cache";
  EXPECT_EQ(Shown(), fresh);
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}

// Every row of the property tree, section by section.
QStringList TreeRows(Twnd_lm_Main& w) {
  QStringList rows;
  const TInfoModel* model = w.Tree->Model();
  for (int i = 0; i < model->RootCount(); ++i)
    for (const auto& child : model->RootNode(i)->Children)
      rows << model->DisplayCaption(child.get()) + " = " + QString::fromStdString(child->Data.Value);
  return rows;
}

// The EXIF of a picture taken from the cache was read on the worker: the tree
// and the upright turn are those of a cold open of the file.
TEST_F(NeighbourPrefetch, NextTakesTheExifReadAhead) {
  const std::string camera = test::EncodeJpeg(24, 10, test::Segment(0xE1, test::BuildExifApp1(test::SampleCameraLayout(true))));
  for (int i = 0; i < 3; ++i) fs::remove(Path(i));
  const fs::path first = dir / "a.jpg", photo = dir / "b.jpg";
  test::WriteFile(first, test::EncodeJpeg(12, 12));
  test::WriteFile(photo, camera);
  Window->ShellTree->SetPath(QString::fromStdString(dir.Path().string()));
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->CurrentIndex == 1 && Window->Neighbours; }, 60000));
  const TNeighbourCache& cache = Window->Neighbours->Cache;
  ASSERT_TRUE(QTest::qWaitFor([&] { return cache.Has(photo.string()); }, 60000));

  Window->acNextExecute();
  EXPECT_EQ(decodes, 1) << "Next decoded a picture that was cached";
  const QStringList fromCache = TreeRows(*Window);
  EXPECT_EQ(Window->StatusPanelText(2), "b.jpg (10 x 24)");  // turned by its orientation
  EXPECT_TRUE(fromCache.contains("Camera Model = Canon PowerShot S40")) << fromCache.join("\n").toStdString();

  Window->OpenImage(Window->FilePath(2));
  EXPECT_EQ(decodes, 2);
  EXPECT_EQ(fromCache, TreeRows(*Window));
  EXPECT_EQ(Window->StatusPanelText(2), "b.jpg (10 x 24)");
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}

// What the window shows of the current picture: the view's pixels, the four
// histograms and the status text.
struct TSeen {
  QImage View;
  THistTable Lum, Red, Green, Blue;
  QString Status;
};

TSeen Seen(Twnd_lm_Main& w) {
  return {w.ImgView1->viewport()->grab().toImage(), w.HistLum, w.HistRed, w.HistGreen, w.HistBlue,
          w.StatusPanelText(2)};
}

// What a picture taken from the prefetch shows against a cold open of it.
void ExpectSameSeen(const TSeen& a, const TSeen& b) {
  EXPECT_TRUE(a.View == b.View) << "the view shows other pixels than after a cold open";
  EXPECT_EQ(a.Lum, b.Lum);
  EXPECT_EQ(a.Red, b.Red);
  EXPECT_EQ(a.Green, b.Green);
  EXPECT_EQ(a.Blue, b.Blue);
  EXPECT_EQ(a.Status, b.Status);
}

// The launch's first picture, decoded before the window was made, is taken
// over by the first open: no decode of the window's own, and what it shows is
// what a cold open of the file shows. (A launch whose window is made faster
// than the picture decodes waits for the decode under way, as a Next does.)
TEST_F(NeighbourPrefetch, TheLaunchPictureDecodedEarlyIsTakenOver) {
  test::WriteFile(Path(0), test::MakePngFromBitmap(test::PhotoLikeBitmap(300, 200)));
  Window->AdoptNeighbours(StartLaunchDecode({QString::fromStdString(dir.Path().string())}));
  ASSERT_NE(Window->Neighbours, nullptr);
  WaitCached(0);  // the window is made in no time here
  List();
  EXPECT_EQ(decodes, 0) << "the window decoded the launch picture itself";
  const TSeen early = Seen(*Window);
  const QStringList earlyTree = TreeRows(*Window);

  Window->OpenImage(Window->FilePath(1));
  EXPECT_EQ(decodes, 1);
  ExpectSameSeen(early, Seen(*Window));
  EXPECT_EQ(earlyTree, TreeRows(*Window));
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}

// Next from the cache, with the fitted view and the counts made with the
// prefetched picture, shows what a cold open of the same file shows; a view
// resized after the prefetch cannot use its fitted view and renders its own.
class NeighbourPrefetchSeen : public NeighbourPrefetch {
 protected:
  void NextMatchesAColdOpen(bool resized);
};

void NeighbourPrefetchSeen::NextMatchesAColdOpen(bool resized) {
  {
    // Larger than the view, so that it is drawn fitted, and of other sizes
    // each, so that each Next lays the view out anew.
    for (int i = 0; i < 3; ++i)
      test::WriteFile(Path(i), test::MakePngFromBitmap(test::PhotoLikeBitmap(1500 + 37 * i, 1100 - 23 * i)));
    Window->resize(900, 700);
    QApplication::processEvents();
    Window->ImgView1->SetStretchFilter(4);
    decodes = 0;
    List();
    WaitCached(1);
    if (resized) {
      Window->resize(820, 640);
      QApplication::processEvents();
    }
    Seen(*Window);  // paints the first picture
    const uint64_t rendered = Window->ImgView1->Cache().RenderedTiles();

    Window->acNextExecute();
    ASSERT_EQ(decodes, 1) << "Next decoded a picture that was cached";
    const TSeen fromCache = Seen(*Window);
    if (resized)
      EXPECT_GT(Window->ImgView1->Cache().RenderedTiles(), rendered);
    else
      EXPECT_EQ(Window->ImgView1->Cache().RenderedTiles(), rendered)
          << "the view resampled a picture whose fitted view was made ahead";

    const uint64_t beforeCold = Window->ImgView1->Cache().RenderedTiles();
    Window->OpenImage(Window->FilePath(2));
    ASSERT_EQ(decodes, 2);
    const TSeen cold = Seen(*Window);
    ASSERT_GT(Window->ImgView1->Cache().RenderedTiles(), beforeCold) << "the cold open drew no tiles";
    ExpectSameSeen(fromCache, cold);
    EXPECT_EQ(cold.Status, QStringLiteral("p1.png (%1 x %2)").arg(1537).arg(1077));
  }
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}

TEST_F(NeighbourPrefetchSeen, NextWithTheFittedViewMadeAhead) { NextMatchesAColdOpen(false); }
TEST_F(NeighbourPrefetchSeen, NextAfterTheViewWasResized) { NextMatchesAColdOpen(true); }

}  // namespace main_neighbours_test
}  // namespace
}  // namespace lumaro
