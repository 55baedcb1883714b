// The pictures beside the shown one, decoded ahead: Next and Previous take
// them without a decode, and a file changed on disk after its prefetch is
// decoded again and shows its new pixels. Decodes of the window's open are
// counted through its decoder hook.
#include <fcntl.h>
#include <sys/stat.h>

#include <QTest>
#include <filesystem>
#include <string>

#include "app/ui/ShellTree.h"
#include "browse/TFindFile.h"
#include "main_fixture.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"
#include "view/ImageFormats.h"
#include "view/ui/ImgView32.h"
#include "view/ui/NeighbourPrefetch.h"

namespace lumaro {
namespace {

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

}  // namespace
}  // namespace lumaro
