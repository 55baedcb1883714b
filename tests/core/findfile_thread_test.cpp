// Rapid folder changes against the two background searches, as the window
// drives them: the listing is stopped and restarted, the thumbnail worker is
// stopped and waited for before the list is rebuilt. Also run under
// ThreadSanitizer (the suite name carries "Thread").
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "browse/Dispatcher.h"
#include "browse/TFindFile.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {

using test::TTempDir;
using test::WriteFile;

// Drives one listing search and one worker search through 200 quick folder changes, then stops a
// single search while its results may still be queued. Matches from the listing build two parallel
// lists. Its unaborted finish starts the worker search, which attaches a checksum to each path it
// finds in a copy of the list, and the delivered match is checked against the live list. A folder
// change must stop the worker search before the listing can clear those lists.
constexpr int kFolders = 4;
constexpr int kFilesPerFolder = 300;

// Travels from the worker to the delivered match in TFileDetails::Data. Index is the tile's place
// in the list when the search started; Path lets the receiver notice that the list has since
// changed.
struct TThumbData {
  size_t Index;
  std::string Path;
  uint64_t Checksum;
};

// Depends on the path alone, so the receiver can recompute it and compare. The fifty passes give
// the worker some work for each file.
uint64_t FakeThumbnail(const std::string& path) {
  uint64_t h = 1469598103934665603ull;
  for (int round = 0; round < 50; ++round)
    for (char c : path) h = (h ^ uint8_t(c)) * 1099511628211ull;
  return h;
}

// The window's part of the protocol, cut down to the lists it keeps.
class TBrowser {
 public:
  explicit TBrowser(TDispatcher& q) : listing_(q), thumbs_(q) {
    const char* mask = "*.bmp;*.jpg;*.png;";
    listing_.Mask = thumbs_.Mask = mask;
    thumbs_.Priority = TSearchPriority::Idle;
    listing_.OnSearchBegin = [this] {
      fileList_.clear();
      thumbnails_.clear();
    };
    listing_.OnFileMatch = [this](TFileDetails& d) {
      EXPECT_EQ(d.Location, folder_ + "/") << "a match of an earlier folder";
      fileList_.push_back(d.Path());
      thumbnails_.push_back(0);
    };
    // An aborted listing is restarted only here, once it has reported its end. Several changes
    // before that share one restart, which lists the last folder set.
    listing_.OnSearchFinish = [this] {
      if (listing_.Aborted()) {
        if (restart_) {
          restart_ = false;
          listing_.Execute();
        }
        return;
      }
      StartThumbnails();
    };
    thumbs_.OnFileMatch = [this](TFileDetails& d) {
      const auto& t = std::any_cast<const TThumbData&>(d.Data);
      // On failure ASSERT_LT returns from the lambda, so the indexing below stays in range.
      ASSERT_LT(t.Index, fileList_.size()) << "a thumbnail for a tile that is gone";
      EXPECT_EQ(fileList_[t.Index], t.Path) << "a thumbnail of another folder";
      EXPECT_EQ(t.Checksum, FakeThumbnail(t.Path));
      ++thumbnails_[t.Index];
    };
    thumbs_.OnSearchFinish = [this] { ++thumbFinishes_; };
  }

  void ChangeFolder(const std::string& folder) {
    // Tiles must not go while a thumbnail is being made for one of them.
    thumbs_.AbortAndWait();
    const bool wasBusy = listing_.Busy();
    if (wasBusy) listing_.Abort();
    folder_ = folder;
    listing_.Location = thumbs_.Location = folder;
    // The pending finish must report Aborted(), or restart_ stays set and Idle() never becomes
    // true.
    if (wasBusy) restart_ = true;
    else listing_.Execute();
  }

  bool Idle() const { return !listing_.Busy() && !thumbs_.Busy() && !restart_; }
  const std::vector<std::string>& FileList() const { return fileList_; }
  const std::vector<int>& Thumbnails() const { return thumbnails_; }

 private:
  void StartThumbnails() {
    // The worker sees an immutable copy of the list, so its lookup needs no lock.
    auto index = std::make_shared<std::unordered_map<std::string, size_t>>();
    for (size_t i = 0; i < fileList_.size(); ++i) index->emplace(fileList_[i], i);
    // The captured shared_ptr keeps the map alive as long as the callback. A path missing from the
    // list is turned down before any checksum is computed.
    thumbs_.OnWorkerMatch = [index](TFileDetails& d, const std::atomic<bool>&) {
      const auto it = index->find(d.Path());
      if (it == index->end()) return false;
      d.Data = TThumbData{it->second, d.Path(), FakeThumbnail(d.Path())};
      return true;
    };
    thumbs_.Execute();
  }

  TFindFile listing_, thumbs_;
  std::string folder_;
  bool restart_ = false;
  std::vector<std::string> fileList_;
  std::vector<int> thumbnails_;
  int thumbFinishes_ = 0;
};

TEST(FindFileThread, TwoHundredRapidFolderChanges) {
  std::vector<std::unique_ptr<TTempDir>> folders;
  for (int f = 0; f < kFolders; ++f) {
    folders.push_back(std::make_unique<TTempDir>());
    for (int i = 0; i < kFilesPerFolder; ++i)
      WriteFile(*folders.back() / ("f" + std::to_string(f) + "_" + std::to_string(i) +
                                   (i % 3 == 0 ? ".png" : ".jpg")),
                "x");
  }
  TQueueDispatcher queue;
  TBrowser browser(queue);
  std::mt19937 rng(7);
  int last = 0;
  for (int change = 0; change < 200; ++change) {
    last = change % kFolders;
    browser.ChangeFolder(folders[size_t(last)]->Path());
    // Sometimes at once, sometimes mid-listing, sometimes mid-thumbnails.
    const int pause = int(rng() % 4);
    if (pause == 1) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (pause >= 2) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    // At most 399 calls, and none when k starts at 0, so undelivered results can still be queued
    // at the next change.
    for (int k = int(rng() % 400); k > 0 && queue.RunPending() > 0; --k) {
    }
  }
  ASSERT_TRUE(queue.RunUntil([&] { return browser.Idle(); }));
  const std::vector<std::string>& list = browser.FileList();
  ASSERT_EQ(list.size(), size_t(kFilesPerFolder));
  const std::string prefix = folders[size_t(last)]->Path().string() + "/f" + std::to_string(last) + "_";
  for (const std::string& p : list) EXPECT_TRUE(p.starts_with(prefix)) << p;
  // A count of 0 is a lost thumbnail, 2 a repeated one.
  for (int count : browser.Thumbnails()) EXPECT_EQ(count, 1);
}

TEST(FindFileThread, WaitingNeverDeadlocksWithAHandOverInFlight) {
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
    // Waits 0, 50, 100, 150 or 200 microseconds, so the stop meets the search at different stages.
    std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 5)));
    find.AbortAndWait();  // nobody drains the queue meanwhile
    EXPECT_FALSE(find.Busy());
    // The queue has not run yet, so the finish must have been reported by the time AbortAndWait
    // returns; running the queue afterwards must not report it again.
    EXPECT_EQ(finishes, 1);
    queue.RunPending();
    EXPECT_EQ(finishes, 1);
  }
}

}  // namespace
}  // namespace lumaro
