// A big folder at window level: every tile present and the first picture shown
// soon after the folder change, without a widget per tile; with
// LUMARO_BIG_FOLDER set (bench/folder-listing.sh), also the peak memory once
// every thumbnail is made.
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/ui/ShellTree.h"
#include "browse/TFindFile.h"
#include "browse/ui/ThumbStrip.h"
#include "main_fixture.h"
#include "support/SampleJpeg.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace browse_bigfolder_test {

namespace fs = std::filesystem;

long PeakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

class BrowseBigFolder : public test::TMainWindowTest {};

TEST_F(BrowseBigFolder, TenThousandFilesListedAndFirstShownQuickly) {
  const char* given = std::getenv("LUMARO_BIG_FOLDER");
  std::unique_ptr<test::TTempDir> own;
  fs::path folder;
  if (given && *given) {
    folder = given;
  } else {
    own = std::make_unique<test::TTempDir>();
    folder = own->Path();
    TBitmap32 b(64, 48);
    b.Clear(Color32(90, 140, 200));
    const std::vector<uint8_t> bytes = EncodeJpegBytes(b);
    for (int i = 0; i < 10000; ++i)
      WriteBytes((folder / ("img" + std::to_string(100000 + i) + ".jpg")).string(), bytes);
  }
  int expected = 0;
  for (const auto& e : fs::directory_iterator(folder)) expected += e.is_regular_file();

  ShowWindow();
  const auto start = std::chrono::steady_clock::now();
  Window->ShellTree->SetPath(QString::fromStdString(folder.string()));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Window->CurrentIndex == 1 && !Window->CurrentFile.isEmpty(); }, 60000));
  const double listed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(Window->FileCount(), expected);
  EXPECT_EQ(Window->FlowPanel->Count(), expected);
  EXPECT_TRUE(Window->FlowPanel->findChildren<QWidget*>().isEmpty());
  std::printf("folder change to %d tiles and the first picture shown: %.3f s\n", expected, listed);
  // The time is a benchmark figure (bench/folder-listing.sh), not a test.

  if (!given) return;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Window->FindThumbnail->Busy(); }, 1800000));
  const double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int made = 0;
  for (int i = 1; i <= Window->FlowPanel->Count(); ++i) made += Window->FlowPanel->HasThumbnail(i);
  std::printf("%d thumbnails made in %.1f s; peak memory %.0f MB\n", made, all,
              PeakMemoryKiB() / 1024.0);
  EXPECT_EQ(made, expected);
  EXPECT_LE(PeakMemoryKiB(), 450 * 1024);
}

}  // namespace browse_bigfolder_test
}  // namespace
}  // namespace lumaro
