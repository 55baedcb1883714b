// What a folder search delivers and in which order, and the component's
// begin / match / finish contract on the owner's thread.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/Dispatcher.h"
#include "base/ThreadStart.h"
#include "browse/LaunchPicture.h"
#include "browse/NameOrder.h"
#include "browse/TFindFile.h"
#include "support/TestPaths.h"
#include "support/WaitUntil.h"

namespace lumaro {
namespace {
namespace findfile_order_test {

namespace fs = std::filesystem;
using test::TTempDir;
using test::WriteFile;

// The viewer's mask: one pattern per registered extension but jpeg and tiff.
const char* const kMask =
    "*.bmp;*.ico;*.wmf;*.emf;*.jfif;*.jpg;*.jpe;*.rle;*.dib;*.win;*.vst;*.vda;*.tga;*.icb;"
    "*.tif;*.fax;*.eps;*.pcx;*.pcc;*.scr;*.rpf;*.rla;*.sgi;*.rgba;*.rgb;*.bw;*.psd;*.pdd;"
    "*.ppm;*.pgm;*.pbm;*.cel;*.pic;*.pcd;*.gif;*.cut;*.psp;*.png;";

std::vector<std::string> Search(const std::string& folder, const std::string& mask,
                                bool subfolders = false) {
  std::atomic<bool> stop{false};
  std::vector<std::string> names;
  SearchFolder(folder, mask, subfolders, stop,
               [&](TFileDetails&& d) { names.push_back(d.Path().substr(folder.size() + 1)); });
  return names;
}

TEST(FindFileOrder, GroupsByMaskInMaskOrderAndNameOrderWithin) {
  TTempDir dir;
  // Created out of order, so that the file system's own order shows through
  // should the listing not sort.
  for (const char* n : {"tahoe.jpg", "IMG_0008.JPG", "b.bmp", "img_0001.jpg", "Zeta.png",
                        "c.jpeg", "a.JPE", "B.jpe", "scan.TIFF", "Scan.tif", "alpha.png",
                        "\xc3\xa9t\xc3\xa9.jpg", "\xc3\x89TA.jpg", "E.bmp", "e.bmp"})
    WriteFile(dir / n, "x");
  // bmp, jpg, jpe (with .jpeg), tif (with .tiff), png in mask order; within
  // each, upper-cased names byte by byte, an exact tie by the names' own bytes.
  const std::vector<std::string> want = {
      "b.bmp", "E.bmp", "e.bmp",                    // B < E, and the tie: E < e
      "img_0001.jpg", "IMG_0008.JPG", "tahoe.jpg",
      "\xc3\x89TA.jpg", "\xc3\xa9t\xc3\xa9.jpg",                          // ÉTA < ÉTÉ
      "a.JPE", "B.jpe", "c.jpeg",
      "Scan.tif", "scan.TIFF",
      "alpha.png", "Zeta.png"};
  EXPECT_EQ(Search(dir.Path(), "*.bmp;*.jpg;*.jpe;*.tif;*.png;"), want);
}

// The launch's first picture, named before the window lists the folder: the
// file named, else the folder's first in listing order, spelt as the listing
// spells it.
TEST(FindFileOrder, LaunchPictureIsWhatTheListingShowsFirst) {
  TTempDir dir;
  for (const char* n : {"z.png", "m.jpg", "b.bmp", "a.txt"}) WriteFile(dir / n, "x");
  fs::create_directory(dir / "empty");
  const std::string mask = "*.bmp;*.jpg;*.png;";
  const std::string first = Search(dir.Path(), mask).front();
  EXPECT_EQ(first, "b.bmp");
  const std::string root = dir.Path().string();
  const struct {
    std::string Argument;
    std::string Want;
  } cases[] = {
      {root, root + "/b.bmp"},
      {root + "/", root + "/b.bmp"},
      {root + "/empty/../", root + "/b.bmp"},
      {root + "/z.png", root + "/z.png"},
      {root + "/./m.jpg", root + "/m.jpg"},
      {root + "/empty", ""},
      {root + "/missing.jpg", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LaunchPicture(c.Argument, mask), c.Want) << c.Argument;
  // A relative name is taken from the working folder.
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  EXPECT_EQ(LaunchPicture("m.jpg", mask), root + "/m.jpg");
  EXPECT_EQ(LaunchPicture(".", mask), root + "/b.bmp");
  fs::current_path(before);
}

TEST(FindFileOrder, UpperCaseKeys) {
  struct TCase {
    const char* name;
    const char* upper;
  } cases[] = {
      {"abc.jpg", "ABC.JPG"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"},  // été
      {"\xce\xb1\xce\xb2", "\xce\x91\xce\x92"},    // Greek alpha beta
      {"a\xff\xc3(b", "A\xff\xc3(B"},                   // invalid bytes kept
      {"", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(Utf8Upper(c.name), c.upper) << c.name;
}

TEST(FindFileOrder, SkipsHiddenFoldersAndNonRegularEntries) {
  TTempDir dir;
  WriteFile(dir / "shown.jpg", "x");
  WriteFile(dir / ".hidden.jpg", "x");
  fs::create_directory(dir / "folder.jpg");
  WriteFile(dir / "folder.jpg" / "inner.jpg", "x");
  ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  fs::create_symlink(dir / "shown.jpg", dir / "link.jpg");
  fs::create_symlink(dir / "missing.jpg", dir / "dangling.jpg");
  std::vector<std::string> got = Search(dir.Path(), kMask);
  std::sort(got.begin(), got.end());
  // A link to a picture is a picture to the user; a dangling one is nothing.
  EXPECT_EQ(got, (std::vector<std::string>{"link.jpg", "shown.jpg"}));

  TTempDir onlyHidden;
  WriteFile(onlyHidden / ".a.jpg", "x");
  WriteFile(onlyHidden / ".b.png", "x");
  EXPECT_TRUE(Search(onlyHidden.Path(), kMask).empty());
}

TEST(FindFileOrder, LongExtensionsListedOnceAtTheirShortPatterns) {
  TTempDir dir;
  for (const char* n : {"a.jpeg", "b.tiff", "c.tif", "d.JPEG", "e.rgba", "f.rgb", "g.pspimage",
                        "h.jpgx", "i.jpe", "noext", "j."})
    WriteFile(dir / n, "x");
  const std::vector<std::string> got = Search(dir.Path(), kMask);
  auto pos = [&](const std::string& n) {
    return std::find(got.begin(), got.end(), n) - got.begin();
  };
  for (const char* n : {"a.jpeg", "b.tiff", "c.tif", "d.JPEG", "e.rgba", "f.rgb", "i.jpe"})
    EXPECT_EQ(std::count(got.begin(), got.end(), n), 1) << n;
  EXPECT_EQ(got.size(), 7u);
  // .jpeg with jpe (after jpg, before tif); .tiff with tif; .rgba at rgba, before rgb.
  EXPECT_LT(pos("a.jpeg"), pos("b.tiff"));
  EXPECT_LT(pos("e.rgba"), pos("f.rgb"));
  const auto jpe = std::minmax({pos("a.jpeg"), pos("d.JPEG"), pos("i.jpe")});
  EXPECT_EQ(jpe.second - jpe.first, 2);  // one group
  const auto tif = std::minmax({pos("b.tiff"), pos("c.tif")});
  EXPECT_EQ(tif.second - tif.first, 1);
}

TEST(FindFileOrder, MaskCasesAndRepeats) {
  TTempDir dir;
  WriteFile(dir / "Photo.JpG", "x");
  WriteFile(dir / "a1.png", "x");
  WriteFile(dir / "a22.png", "x");
  struct TCase {
    const char* mask;
    std::vector<std::string> want;
  } cases[] = {
      {"*.jpg", {"Photo.JpG"}},
      {"*.JPG;*.jpg;", {"Photo.JpG"}},  // a file is delivered once per run
      {" *.jpg ; ;", {"Photo.JpG"}},
      {"a?.png", {"a1.png"}},
      {"photo*", {"Photo.JpG"}},
      {"", {}},
      {"*.gif", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Search(dir.Path(), c.mask), c.want) << c.mask;
  EXPECT_TRUE(MatchesMask("X.JPEG", "x*.jpe"));
  EXPECT_FALSE(MatchesMask("X.JPEGS", "*.jpe"));
}

TEST(FindFileOrder, MissingFolderAndEmptyLocationFindNothing) {
  TTempDir dir;
  WriteFile(dir / "a.jpg", "x");
  EXPECT_TRUE(Search((dir / "gone").string(), kMask).empty());
  EXPECT_TRUE(Search("", kMask).empty());
  // A trailing separator makes no difference.
  EXPECT_EQ(Search(dir.Path().string() + "/", kMask).size(), 1u);
}

TEST(FindFileOrder, SubfoldersAfterTheFolderItself) {
  TTempDir dir;
  WriteFile(dir / "top.jpg", "x");
  fs::create_directory(dir / "sub");
  WriteFile(dir / "sub" / "inner.png", "x");
  fs::create_directory(dir / ".secret");
  WriteFile(dir / ".secret" / "no.png", "x");
  EXPECT_EQ(Search(dir.Path(), kMask, true),
            (std::vector<std::string>{"top.jpg", "sub/inner.png"}));
  EXPECT_EQ(Search(dir.Path(), kMask, false), (std::vector<std::string>{"top.jpg"}));
}

// --- the component -------------------------------------------------------

struct TLog {
  std::vector<std::string> events;
};

class FindFileComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 20; ++i) WriteFile(dir / ("p" + std::to_string(i) + ".jpg"), "x");
    find.Mask = kMask;
    find.Location = dir.Path();
    find.OnSearchBegin = [this] {
      log.push_back("begin");
      beginThread = std::this_thread::get_id();
      busyAtBegin = find.Busy();
    };
    find.OnFileMatch = [this](TFileDetails& d) {
      EXPECT_EQ(d.Location, dir.Path().string() + "/");
      log.push_back(d.Name);
    };
    find.OnSearchFinish = [this] {
      log.push_back(find.Aborted() ? "finish-stopped" : "finish");
      busyAtFinish = find.Busy();
    };
  }
  bool Finished() const {
    return !log.empty() && log.back().starts_with("finish");
  }

  TTempDir dir;
  TQueueDispatcher queue;
  TFindFile find{queue};
  std::vector<std::string> log;
  std::thread::id beginThread;
  bool busyAtBegin = false, busyAtFinish = true;
};

TEST_F(FindFileComponent, RunDeliversEveryMatchThenFinishes) {
  find.Execute();
  EXPECT_EQ(log, std::vector<std::string>{"begin"});  // inside the call, on this thread
  EXPECT_EQ(beginThread, std::this_thread::get_id());
  EXPECT_TRUE(busyAtBegin);
  find.Execute();  // busy: does nothing
  ASSERT_TRUE(queue.RunUntil([this] { return Finished(); }));
  EXPECT_EQ(log.size(), 22u);
  EXPECT_EQ(log.back(), "finish");
  EXPECT_FALSE(busyAtFinish);
  EXPECT_FALSE(find.Busy());
  EXPECT_EQ(std::count(log.begin(), log.end(), "begin"), 1);
  // The criteria were copied: a new location counts from the next run.
  EXPECT_EQ(queue.RunPending(), 0u);
}

TEST_F(FindFileComponent, MatchesAlreadyHandedOverAreDroppedOnceStopped) {
  find.OnWorkerMatch = [](TFileDetails&, const std::atomic<bool>&) { return true; };
  find.Execute();
  // Let the worker hand everything over before the stop request.
  ASSERT_TRUE(test::WaitUntil([this] { return queue.Pending() >= 21; }));
  find.Abort();
  EXPECT_TRUE(find.Aborted());
  EXPECT_TRUE(find.Busy());  // Abort does not wait
  ASSERT_TRUE(queue.RunUntil([this] { return Finished(); }));
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "finish-stopped"}));
  // The flag stays set until the next start, which clears it.
  EXPECT_TRUE(find.Aborted());
  log.clear();
  find.Execute();
  EXPECT_FALSE(find.Aborted());
  ASSERT_TRUE(queue.RunUntil([this] { return Finished(); }));
  EXPECT_EQ(log.back(), "finish");
  find.Abort();  // idle: nothing to stop
  EXPECT_FALSE(find.Aborted());
}

TEST_F(FindFileComponent, AbortAndWaitFinishesAtOnceAndOnlyOnce) {
  std::atomic<int> made{0};
  // The third match holds the worker until the stop request reaches it, so
  // the request lands mid-run whatever the machine's speed.
  find.OnWorkerMatch = [&](TFileDetails&, const std::atomic<bool>& stop) {
    if (++made == 3) test::WaitUntil([&stop] { return stop.load(); });
    return true;
  };
  find.Execute();
  ASSERT_TRUE(test::WaitUntil([&made] { return made.load() >= 3; }));
  find.AbortAndWait();
  EXPECT_FALSE(find.Busy());
  EXPECT_EQ(log.back(), "finish-stopped");
  queue.RunPending();
  EXPECT_EQ(std::count(log.begin(), log.end(), "finish-stopped"), 1);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(made.load(), 3) << "the worker went on after the stop";
}

TEST_F(FindFileComponent, WorkerPriorityFollowsTheSetting) {
  std::atomic<int> policy{-1};
  find.OnWorkerMatch = [&](TFileDetails&, const std::atomic<bool>&) {
    policy = sched_getscheduler(0);
    return false;  // dropped: no match event
  };
  find.Priority = TSearchPriority::Idle;
  find.Execute();
  ASSERT_TRUE(queue.RunUntil([this] { return Finished(); }));
  EXPECT_EQ(policy.load(), SCHED_IDLE);
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "finish"}));
  log.clear();
  find.Priority = TSearchPriority::Normal;
  find.Execute();
  ASSERT_TRUE(queue.RunUntil([this] { return Finished(); }));
  EXPECT_EQ(policy.load(), SCHED_OTHER);
}

TEST_F(FindFileComponent, WalkFailureIsReportedBeforeTheFinish) {
  find.OnWorkerMatch = [](TFileDetails& d, const std::atomic<bool>&) -> bool {
    if (d.Name == "p3.jpg") throw std::runtime_error("disk on fire");
    return true;
  };
  find.OnSearchError = [this](const std::string& m) { log.push_back("error:" + m); };
  find.Execute();
  ASSERT_TRUE(queue.RunUntil([this] { return Finished(); }));
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 2], "error:disk on fire");
  EXPECT_EQ(log.back(), "finish");
}

TEST_F(FindFileComponent, AThreadThatCannotStartEndsTheRunWithAnError) {
  find.OnSearchError = [this](const std::string& m) { log.push_back("error:" + m); };
  {
    TThreadStartRefusals refuse(1);
    EXPECT_NO_THROW(find.Execute());
    EXPECT_EQ(refuse.Refused(), 1);
  }
  ASSERT_TRUE(queue.RunUntil([this] { return Finished(); }));
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "error:the search could not start a thread", "finish"}));
  EXPECT_FALSE(find.Busy());
  // The next run gets its thread.
  log.clear();
  find.Execute();
  ASSERT_TRUE(queue.RunUntil([this] { return Finished(); }));
  EXPECT_EQ(log.size(), 22u);
}

TEST_F(FindFileComponent, QueuedEventsOfADestroyedComponentDoNothing) {
  auto gone = std::make_unique<TFindFile>(queue);
  int events = 0;
  gone->Mask = kMask;
  gone->Location = dir.Path();
  gone->OnFileMatch = [&](TFileDetails&) { ++events; };
  gone->OnSearchFinish = [&] { ++events; };
  gone->Execute();
  // Wait until the worker has handed something over, so that the queue holds
  // events of the component when it goes.
  ASSERT_TRUE(test::WaitUntil([this] { return queue.Pending() > 0; }));
  gone.reset();  // stops and joins
  queue.RunPending();
  EXPECT_EQ(events, 0);
}

}  // namespace findfile_order_test
}  // namespace
}  // namespace lumaro
