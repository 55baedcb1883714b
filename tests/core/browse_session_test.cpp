// The browse session against real folders and its real workers: rapid folder
// changes, stopped runs, the thumbnail run after the listing, the start file.
// Starts workers, so it also runs under ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/Dispatcher.h"
#include "browse/BrowseSession.h"
#include "support/TestPaths.h"
#include "support/WaitUntil.h"

namespace lumaro {
namespace {
namespace browse_session_test {

using test::TTempDir;
using test::WriteFile;

// Matches both extensions MakeFolder writes, so the tests can expect exactly as many tiles as the
// files they made.
constexpr const char* kMask = "*.bmp;*.jpg;*.png;";

// What the owner sees, checked as it arrives.
struct TRecorder {
  // The callbacks capture this recorder by address, so it must not be copied or moved while the
  // session can still call them. A test may replace one of them afterwards and then loses that
  // callback's checks and counts.
  explicit TRecorder(TBrowseSession& s) : session(s) {
    s.OnListingBegin = [this] {
      // The lists describe the latest listing alone, while the counters below keep adding up over
      // the whole session, which is how a test sees how many listings began or ended.
      paths.clear();
      thumbnails.clear();
      ended = false;
      ++begins;
    };
    s.OnListed = [this](int index, const std::string& path, const std::string& name) {
      // Indexes count from 1 and arrive without gaps: the first match comes with index 1 while
      // paths is still empty.
      EXPECT_EQ(size_t(index), paths.size() + 1);
      EXPECT_TRUE(path.starts_with(folder + "/")) << "a match of an earlier folder: " << path;
      EXPECT_TRUE(path.ends_with("/" + name));
      paths.push_back(path);
      // One zero per path keeps both vectors the same length, so Index - 1 addresses the same tile
      // in each.
      thumbnails.push_back(0);
    };
    s.OnListingEnd = [this] {
      EXPECT_FALSE(session.Thumbnails().Busy()) << "thumbnails before the listing ended";
      ended = true;
      ++ends;
    };
    s.OnThumbnail = [this](const TThumbnailResult& r) {
      // The ASSERT forms leave the callback on failure, so an index out of range does not reach
      // the vector accesses below.
      ASSERT_GE(r.Index, 1);
      ASSERT_LE(size_t(r.Index), paths.size()) << "a thumbnail for a tile that is gone";
      EXPECT_EQ(paths[size_t(r.Index) - 1], r.Path) << "a thumbnail of another folder";
      EXPECT_TRUE(ended) << "a thumbnail before its listing ended";
      ++thumbnails[size_t(r.Index) - 1];
    };
    s.OnThumbnailsEnd = [this] { ++thumbnailEnds; };
  }

  TBrowseSession& session;
  // Must be set before ChangeFolder is called, because OnListed compares each arriving path with
  // it.
  std::string folder;
  std::vector<std::string> paths;
  // Deliveries per tile of the latest listing. A final count of 1 shows that the tile's thumbnail
  // was neither lost nor delivered twice.
  std::vector<int> thumbnails;
  bool ended = false;
  int begins = 0, ends = 0, thumbnailEnds = 0;
};

// A stand-in for the maker that costs a little time and checks its input.
void FakeThumbnail(const std::string& path, TBitmap32& out, const std::atomic<bool>&,
                   TSharedThumbnail&) {
  // The repeated mixing is there to take time. The result goes into the picture's width, so the
  // loop cannot be dropped as unused, and unsigned overflow simply wraps.
  uint64_t h = 1469598103934665603ull;
  for (int round = 0; round < 50; ++round)
    for (char c : path) h = (h ^ uint8_t(c)) * 1099511628211ull;
  // The width lies between 1 and 7, so the bitmap is not empty.
  out.SetSize(1 + int(h % 7), 1);
}

void MakeFolder(const TTempDir& dir, const std::string& prefix, int files) {
  for (int i = 0; i < files; ++i)
    WriteFile(dir / (prefix + std::to_string(i) + (i % 3 == 0 ? ".png" : ".jpg")), "x");
}

TEST(BrowseSessionThread, TwoHundredRapidFolderChanges) {
  constexpr int kFolders = 4, kFiles = 300;
  std::vector<std::unique_ptr<TTempDir>> folders;
  for (int f = 0; f < kFolders; ++f) {
    folders.push_back(std::make_unique<TTempDir>());
    MakeFolder(*folders.back(), "f" + std::to_string(f) + "_", kFiles);
  }
  TQueueDispatcher queue;
  TBrowseSession session(queue);
  session.MakeThumbnail = FakeThumbnail;
  TRecorder rec(session);
  // The fixed seed repeats the same pauses and drain limits on each run; only the thread timing
  // differs.
  std::mt19937 rng(7);
  int last = 0;
  for (int change = 0; change < 200; ++change) {
    last = change % kFolders;
    rec.folder = folders[size_t(last)]->Path().string();
    session.ChangeFolder(rec.folder, kMask);
    // Sometimes at once, sometimes mid-listing, sometimes mid-thumbnails.
    const int pause = int(rng() % 4);
    if (pause == 1) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (pause >= 2) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    // Makes at most 399 drain calls and stops early once one returns 0. A limit of 0 leaves the
    // hand-overs queued, so the next change meets closures of the folder before it.
    for (int k = int(rng() % 400); k > 0 && queue.RunPending() > 0; --k) {
    }
  }
  ASSERT_TRUE(queue.RunUntil([&] { return session.Idle(); }, 600000));
  // The last change, number 199, picks folder 3. Exactly 300 paths means that its listing ran to
  // the end and nothing was left over from the earlier ones.
  ASSERT_EQ(rec.paths.size(), size_t(kFiles));
  EXPECT_EQ(session.Paths(), rec.paths);
  for (int count : rec.thumbnails) EXPECT_EQ(count, 1);
  // Only a lower bound, since a run for an earlier folder may also have finished during one of the
  // longer pauses.
  EXPECT_GE(rec.thumbnailEnds, 1);
}

// MakeThumbnail is left as the session set it, so the one-byte files go through the real decoders
// and each of them has to fail.
TEST(BrowseSessionThread, RealMakerErrorsReachTheirTiles) {
  TTempDir dir;
  MakeFolder(dir, "p", 30);
  TQueueDispatcher queue;
  TBrowseSession session(queue);
  TRecorder rec(session);
  std::vector<std::string> errors(30);
  // Replaces the recorder's callback, so its thumbnail counts stay at zero here. An error string
  // still empty at the end means that the tile got no result or a result without an error.
  session.OnThumbnail = [&](const TThumbnailResult& r) {
    ASSERT_GE(r.Index, 1);
    errors[size_t(r.Index) - 1] = r.Error;
    EXPECT_TRUE(r.Bitmap.Empty());
  };
  rec.folder = dir.Path().string();
  session.ChangeFolder(rec.folder, kMask);
  ASSERT_TRUE(queue.RunUntil([&] { return session.Idle(); }, 600000));
  ASSERT_EQ(rec.paths.size(), 30u);
  for (const std::string& e : errors) EXPECT_FALSE(e.empty());
}

TEST(BrowseSessionThread, AStoppedListingHandsNothingOverAndRestartsOnTheNewFolder) {
  TTempDir a, b;
  MakeFolder(a, "a", 2000);
  MakeFolder(b, "b", 5);
  TQueueDispatcher queue;
  TBrowseSession session(queue);
  session.MakeThumbnail = FakeThumbnail;
  TRecorder rec(session);
  rec.folder = a.Path().string();
  session.ChangeFolder(rec.folder, kMask);
  // Let the worker hand over at least one match, undelivered, then move on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  // The queue is watched but not run, so what the worker handed over is still waiting when the
  // folder changes.
  while (queue.Pending() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_GE(queue.Pending(), 2u);
  rec.folder = b.Path().string();
  session.ChangeFolder(rec.folder, kMask);
  ASSERT_TRUE(queue.RunUntil([&] { return session.Idle(); }, 600000));
  // The recorder now expects the second folder, so any late match from the first fails its path
  // check as well as this count.
  ASSERT_EQ(rec.paths.size(), 5u);
  EXPECT_EQ(rec.ends, 1) << "the stopped listing ended like a complete one";
  for (int count : rec.thumbnails) EXPECT_EQ(count, 1);
}

TEST(BrowseSessionThread, AFailingListingEndStillStartsTheThumbnails) {
  TTempDir dir;
  MakeFolder(dir, "p", 4);
  TQueueDispatcher queue;
  TBrowseSession session(queue);
  session.MakeThumbnail = FakeThumbnail;
  TRecorder rec(session);
  // Takes the place of the recorder's handler and therefore sets ended itself, which the
  // recorder's OnThumbnail checks. ends is not counted in this test.
  session.OnListingEnd = [&rec] {
    rec.ended = true;
    throw std::runtime_error("cannot open");
  };
  std::vector<std::string> reported;
  session.Guard = [&](const std::function<void()>& event) {
    try {
      event();
    } catch (const std::exception& e) {
      reported.push_back(e.what());
      // The thumbnail run must already have started, or even finished, by the time the exception
      // gets here; starting it only after Guard returns would fail.
      EXPECT_TRUE(session.Thumbnails().Busy() || rec.thumbnailEnds > 0);
    }
  };
  rec.folder = dir.Path().string();
  session.ChangeFolder(rec.folder, kMask);
  ASSERT_TRUE(queue.RunUntil([&] { return session.Idle(); }, 600000));
  EXPECT_EQ(reported, std::vector<std::string>{"cannot open"});
  for (int count : rec.thumbnails) EXPECT_EQ(count, 1);
}

TEST(BrowseSessionThread, AFolderChangeStopsTheThumbnailWorkerThroughItsFlag) {
  TTempDir a, b;
  MakeFolder(a, "a", 3);
  MakeFolder(b, "b", 3);
  TQueueDispatcher queue;
  TBrowseSession session(queue);
  // Both flags are written on the worker and read on the test's thread, hence atomic.
  std::atomic<bool> making{false};
  std::atomic<bool> sawStop{false};
  // Works until told to stop, as a long decode would; the change must reach
  // it through the flag, or the wait below never ends.
  session.MakeThumbnail = [&](const std::string& path, TBitmap32& out,
                              const std::atomic<bool>& stop, TSharedThumbnail& shared) {
    if (path.find("/a") == std::string::npos) return FakeThumbnail(path, out, stop, shared);
    making = true;
    sawStop = test::WaitUntil([&stop] { return stop.load(); });
  };
  TRecorder rec(session);
  rec.folder = a.Path().string();
  session.ChangeFolder(rec.folder, kMask);
  ASSERT_TRUE(queue.RunUntil([&] { return rec.ends == 1; }, 600000));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!making && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // The worker has to be inside the maker before the folder changes, otherwise the stop flag would
  // not be put to the test.
  ASSERT_TRUE(making);
  rec.folder = b.Path().string();
  session.ChangeFolder(rec.folder, kMask);
  // Read straight after ChangeFolder without running the queue, so the call itself must not return
  // before the worker has seen the flag and left its wait.
  EXPECT_TRUE(sawStop);
  ASSERT_TRUE(queue.RunUntil([&] { return session.Idle(); }, 600000));
  ASSERT_EQ(rec.paths.size(), 3u);
  for (int count : rec.thumbnails) EXPECT_EQ(count, 1);
}

TEST(BrowseSessionThread, StopEndsBothRunsWithoutARestart) {
  TTempDir a, b;
  MakeFolder(a, "a", 500);
  MakeFolder(b, "b", 500);
  TQueueDispatcher queue;
  TBrowseSession session(queue);
  session.MakeThumbnail = FakeThumbnail;
  TRecorder rec(session);
  rec.folder = a.Path().string();
  session.ChangeFolder(rec.folder, kMask);
  // rec.folder keeps naming the first folder, so a match from this second one would fail the
  // recorder's path check.
  session.ChangeFolder(b.Path().string(), kMask);  // a restart is pending
  session.Stop();
  ASSERT_TRUE(queue.RunUntil([&] { return session.Idle(); }, 600000));
  EXPECT_EQ(rec.ends, 0);
  // Only the first listing began: Stop has to drop the pending restart as well as end the running
  // work.
  EXPECT_EQ(rec.begins, 1);
  EXPECT_FALSE(session.Thumbnails().Busy());
}

TEST(BrowseSessionThread, DestroyedWithWorkAndHandOversInFlight) {
  TTempDir dir;
  MakeFolder(dir, "p", 300);
  TQueueDispatcher queue;
  for (int round = 0; round < 20; ++round) {
    auto session = std::make_unique<TBrowseSession>(queue);
    session->MakeThumbnail = FakeThumbnail;
    int listed = 0;
    session->OnListed = [&](int, const std::string&, const std::string&) { ++listed; };
    session->ChangeFolder(dir.Path().string(), kMask);
    // Waits of 0 to 400 microseconds, repeating every five rounds, let the destruction fall at
    // different points of the work.
    std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 5)));
    queue.RunPending();
    // The queue outlives the session and may still hold its closures, which the next RunPending
    // then runs.
    session.reset();
    const int before = listed;
    queue.RunPending();  // closures of the session that went do nothing
    EXPECT_EQ(listed, before);
  }
}

TEST(BrowseSessionThread, WaitingNeverDeadlocksWithAHandOverInFlight) {
  TTempDir dir;
  for (int i = 0; i < 200; ++i) WriteFile(dir / ("p" + std::to_string(i) + ".jpg"), "x");
  TQueueDispatcher queue;
  for (int round = 0; round < 50; ++round) {
    TFindFile find(queue);
    find.Mask = "*.jpg";
    find.Location = dir.Path();
    int finishes = 0;
    find.OnSearchFinish = [&] { ++finishes; };
    find.OnWorkerMatch = [](TFileDetails&, const std::atomic<bool>&) { return true; };
    find.Execute();
    std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 5)));
    // This thread is the only one that runs the queue, so a worker that waited for its hand-over
    // to be delivered would block here forever.
    find.AbortAndWait();  // nobody drains the queue meanwhile
    EXPECT_FALSE(find.Busy());
    // The finish is reported by the time AbortAndWait returns, and running the leftover closures
    // must not report it again.
    EXPECT_EQ(finishes, 1);
    queue.RunPending();
    EXPECT_EQ(finishes, 1);
  }
}

// Which tile a completed listing opens, by what the start file names.
TEST(BrowseSession, StartFileChoosesTheFirstTile) {
  TTempDir dir;
  // a.jpg is expected as tile 1 and Photo.jpg as tile 2, although a plain byte comparison would
  // put the capital P first.
  WriteFile(dir / "a.jpg", "x");
  WriteFile(dir / "Photo.jpg", "x");
  WriteFile(dir / "notes.txt", "x");
  TQueueDispatcher queue;
  TBrowseSession session(queue);
  session.MakeThumbnail = FakeThumbnail;
  session.ChangeFolder(dir.Path().string(), "*.jpg");
  ASSERT_TRUE(queue.RunUntil([&] { return session.Idle(); }, 600000));
  ASSERT_EQ(session.Paths().size(), 2u);
  const std::string d = dir.Path().string() + "/";
  struct TCase {
    std::string start;
    int target;
    bool used;
    int current;
  } cases[] = {
      {"", 1, false, -1},                   // no start file: the first tile
      {d + "Photo.jpg", 2, true, 2},        // listed
      {d + "PHOTO.JPG", 2, true, 2},        // listed, spelt in another case
      {d + "notes.txt", 0, true, 0},        // exists, not listed: nothing opens
      {d + "gone.jpg", 1, false, -1},       // names no file: the first tile, kept
  };
  for (const TCase& c : cases) {
    const TListingEnd end = session.ResolveStart(c.start);
    EXPECT_EQ(end.TargetTile, c.target) << c.start;
    EXPECT_EQ(end.StartFileUsed, c.used) << c.start;
    // The -1 in the table marks rows whose CurrentIndex is not compared.
    if (c.used) {
      EXPECT_EQ(end.CurrentIndex, c.current) << c.start;
    }
  }
}

TEST(BrowseSession, EmptyFolderOpensNothing) {
  TTempDir dir;
  TQueueDispatcher queue;
  TBrowseSession session(queue);
  int thumbnailEnds = 0;
  session.OnThumbnailsEnd = [&] { ++thumbnailEnds; };
  session.ChangeFolder(dir.Path().string(), kMask);
  ASSERT_TRUE(queue.RunUntil([&] { return session.Idle(); }, 600000));
  // Target 0 means that no tile opens; the same empty start file gives tile 1 when the folder has
  // pictures.
  EXPECT_EQ(session.ResolveStart("").TargetTile, 0);
  // The end of the thumbnail run is reported once even when there was nothing to make, so an owner
  // waiting for it is not left hanging.
  EXPECT_EQ(thumbnailEnds, 1);
}

}  // namespace browse_session_test
}  // namespace
}  // namespace lumaro
