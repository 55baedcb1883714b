// The neighbour cache: prefetched pictures are taken while their files are
// unchanged, within the picture and memory caps, and a prefetch the user has
// moved past stops and hands nothing over. The suite's name holds "Thread"
// so that the ThreadSanitizer run takes it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/ForegroundGate.h"
#include "base/ThreadStart.h"
#include "picture/ImageFormats.h"
#include "tests/support/ExifBuilder.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/PixelCompare.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WaitUntil.h"
#include "view/NeighbourCache.h"

namespace lumaro::test {
namespace {
namespace neighbour_cache_test {

class NeighbourCacheThreadTest : public ::testing::Test {
 protected:
  std::string Bmp(const std::string& name, int w, int h) {
    const std::filesystem::path path = Dir / name;
    WriteFile(path, MakeBmp(w, h, {}));
    return path.string();
  }

  // Runs the hand-overs until the cache's prefetch has finished.
  void WaitIdle(TNeighbourCache& cache) {
    ASSERT_TRUE(Dispatcher.RunUntil([&] { return !cache.Busy(); }, 60000));
  }

  TTempDir Dir;
  TQueueDispatcher Dispatcher;
};

TEST_F(NeighbourCacheThreadTest, PrefetchedPictureIsTaken) {
  const std::string next = Bmp("next.bmp", 47, 33), prev = Bmp("prev.bmp", 5, 9);
  TNeighbourCache cache(Dispatcher);
  std::vector<std::string> cached;
  cache.OnCached = [&](const std::string& path) { cached.push_back(path); };
  cache.Prefetch({next, prev});
  EXPECT_TRUE(cache.Busy());
  WaitIdle(cache);
  EXPECT_EQ(cached, (std::vector<std::string>{next, prev}));  // next first
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_EQ(cache.Bytes(), uint64_t(47 * 33 + 5 * 9) * 4);

  TBitmap32 expected, out(3, 3);
  LoadPicture(next, expected);
  ASSERT_TRUE(cache.Take(next, out));
  EXPECT_TRUE(SamePixels(out, expected));
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_FALSE(cache.Take(next, out));  // taken once
  EXPECT_TRUE(cache.Has(prev));

  // Asking again for what is cached decodes nothing.
  int loads = 0;
  cache.Load = [&](const std::string& path, TBitmap32& b, const TDecodeOptions&) {
    ++loads;
    return LoadPicture(path, b);
  };
  cache.Prefetch({prev});
  EXPECT_FALSE(cache.Busy());
  EXPECT_EQ(loads, 0);
}

// While the picture the user waits for opens, the worker starts no decode;
// it starts at once when the open is on screen.
TEST_F(NeighbourCacheThreadTest, NoDecodeStartsWhileThePictureShownOpens) {
  const std::string next = Bmp("next.bmp", 8, 8);
  TNeighbourCache cache(Dispatcher);
  std::atomic<int> loads{0};
  cache.LoadPacked = nullptr;
  cache.Load = [&](const std::string& path, TBitmap32& b, const TDecodeOptions&) {
    ++loads;
    return LoadPicture(path, b);
  };
  ForegroundGate().Hold();
  cache.Prefetch({next});
  // The worker reaches the gate and waits there, with nothing decoded.
  ASSERT_TRUE(WaitUntil([] { return ForegroundGate().Waiting() == 1; }));
  EXPECT_EQ(loads.load(), 0);
  ForegroundGate().Release();
  WaitIdle(cache);
  EXPECT_EQ(loads.load(), 1);
  EXPECT_TRUE(cache.Has(next));
}

// A picture whose header says its pixels are over the memory cap is not
// decoded at all: it could only be thrown away after the decode.
TEST_F(NeighbourCacheThreadTest, APictureOverTheCapIsNotDecoded) {
  const std::string big = Bmp("big.bmp", 64, 64), small = Bmp("small.bmp", 8, 8);
  TNeighbourCache cache(Dispatcher, 64 * 64 * 3 - 1);
  std::vector<std::string> loaded;
  std::mutex mutex;
  cache.LoadPacked = nullptr;
  cache.Load = [&](const std::string& path, TBitmap32& b, const TDecodeOptions&) {
    {
      std::lock_guard lock(mutex);
      loaded.push_back(path);
    }
    return LoadPicture(path, b);
  };
  cache.Prefetch({big, small});
  WaitIdle(cache);
  EXPECT_EQ(loaded, std::vector<std::string>{small});
  EXPECT_FALSE(cache.Has(big));
  EXPECT_TRUE(cache.Has(small));
}

// What the worker makes besides the picture goes with it, counts against the
// memory cap, and a fitted view too big for the cap drops the picture.
TEST_F(NeighbourCacheThreadTest, ExtrasMadeOnTheWorkerComeWithThePicture) {
  const std::string next = Bmp("next.bmp", 300, 200);
  TNeighbourCache cache(Dispatcher);
  const TViewFit fit{false, 1.0f, 0, 100, 80, 2, 15, 3};
  cache.Prepare = [&](const TNeighbourPixels& picture, TNeighbourExtras& extras) {
    picture.Visit([&](const auto& pixels) {
      MakeFittedView(pixels, fit, extras.Fitted);
      CountHistograms(pixels, extras.Counts);
    });
    extras.Counted = true;
  };
  cache.Prefetch({next});
  WaitIdle(cache);
  ASSERT_TRUE(cache.Has(next));

  TBitmap32 picture;
  TFittedView expectedFit;
  THistograms expectedCounts;
  LoadPicture(next, picture);
  MakeFittedView(picture, fit, expectedFit);
  CountHistograms(picture, expectedCounts);
  ASSERT_FALSE(expectedFit.Pixels.Empty());
  EXPECT_EQ(cache.Bytes(), uint64_t(300 * 200 + expectedFit.Pixels.PixelCount()) * 4);

  TBitmap32 out;
  TNeighbourExtras extras;
  ASSERT_TRUE(cache.Take(next, out, nullptr, &extras));
  EXPECT_TRUE(SamePixels(extras.Fitted.Pixels, expectedFit.Pixels));
  EXPECT_EQ(extras.Fitted.Scale, expectedFit.Scale);
  EXPECT_EQ(extras.Fitted.Filter, 3);
  ASSERT_TRUE(extras.Counted);
  EXPECT_EQ(extras.Counts.Lum, expectedCounts.Lum);
  EXPECT_EQ(extras.Counts.Blue, expectedCounts.Blue);

  // The picture alone fits the cap, with its fitted view it does not.
  TNeighbourCache small(Dispatcher, uint64_t(300 * 200) * 4 + 100);
  small.Prepare = cache.Prepare;
  small.Prefetch({next});
  WaitIdle(small);
  EXPECT_FALSE(small.Has(next));
}

// The worker reads the file's EXIF too, so that the property tree of a
// picture taken from the cache needs no read of the file.
TEST_F(NeighbourCacheThreadTest, ExifIsReadAhead) {
  const std::filesystem::path photo = Dir / "camera.jpg";
  WriteFile(photo, BuildExifJpeg(SampleCameraLayout(true)));
  const std::string plain = Bmp("plain.bmp", 4, 4);
  TNeighbourCache cache(Dispatcher);
  cache.Prefetch({photo.string(), plain});
  WaitIdle(cache);

  TEXIF expected;
  ASSERT_TRUE(expected.LoadFromFile(photo.string()));
  ASSERT_GT(expected.IFD0Count(), 0);
  TBitmap32 out;
  TNeighbourExtras extras;
  ASSERT_TRUE(cache.Take(photo.string(), out, nullptr, &extras));
  ASSERT_NE(extras.Exif, nullptr);
  EXPECT_EQ(extras.Exif->FileName(), photo.string());
  EXPECT_EQ(extras.Exif->IFD0Count(), expected.IFD0Count());
  EXPECT_EQ(extras.Exif->EXIFCount(), expected.EXIFCount());
  EXPECT_EQ(extras.Exif->MakerNoteCount(), expected.MakerNoteCount());
  EXPECT_EQ(extras.Exif->GetIFD0Entry(0).Text, expected.GetIFD0Entry(0).Text);

  // Taken over by the viewer's reader, it is as if that had read the file.
  TEXIF shown;
  shown.Swap(*extras.Exif);
  EXPECT_EQ(shown.FileName(), photo.string());
  EXPECT_EQ(shown.IFD0Count(), expected.IFD0Count());

  // A file without EXIF comes with an empty reader.
  TNeighbourExtras none;
  ASSERT_TRUE(cache.Take(plain, out, nullptr, &none));
  ASSERT_NE(none.Exif, nullptr);
  EXPECT_EQ(none.Exif->IFD0Count(), 0);
}

// Next pressed while the picture is on its way: one decode serves it,
// whether the worker is still decoding or its hand-over is still queued.
TEST_F(NeighbourCacheThreadTest, PictureOnItsWayIsTakenWithoutASecondDecode) {
  const std::string next = Bmp("next.bmp", 31, 7);
  TBitmap32 expected;
  LoadPicture(next, expected);

  // Queued: the worker has finished, nothing has run the hand-over.
  {
    TNeighbourCache cache(Dispatcher);
    cache.Prefetch({next});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Dispatcher.Pending() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(Dispatcher.Pending(), 2u);  // the picture and the end of the prefetch
    TBitmap32 out;
    ASSERT_TRUE(cache.Take(next, out));
    EXPECT_TRUE(SamePixels(out, expected));
    WaitIdle(cache);  // the queued hand-over finds it taken
    EXPECT_EQ(cache.Count(), 0u);
  }

  // In flight: the decode is held until the take may be waiting for it.
  {
    TNeighbourCache cache(Dispatcher);
    std::mutex m;
    std::condition_variable cv;
    bool started = false, release = false;
    int loads = 0;
    cache.Load = [&](const std::string& path, TBitmap32& b, const TDecodeOptions&) {
      {
        std::unique_lock lock(m);
        ++loads;
        started = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
      }
      return LoadPicture(path, b);
    };
    cache.Prefetch({next});
    {
      std::unique_lock lock(m);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return started; }));
    }
    std::thread releaser([&] {
      std::lock_guard lock(m);
      release = true;
      cv.notify_all();
    });
    TBitmap32 out;
    const bool taken = cache.Take(next, out);
    releaser.join();
    ASSERT_TRUE(taken);
    EXPECT_TRUE(SamePixels(out, expected));
    EXPECT_EQ(loads, 1);
    WaitIdle(cache);
    EXPECT_EQ(cache.Count(), 0u);
  }
}

// The file is rewritten between the prefetch and the take: the picture in
// the cache is no longer the file's.
TEST_F(NeighbourCacheThreadTest, ChangedFileIsAMiss) {
  const std::string sized = Bmp("sized.bmp", 8, 6), timed = Bmp("timed.bmp", 8, 6);
  TNeighbourCache cache(Dispatcher);
  cache.Prefetch({sized, timed});
  WaitIdle(cache);
  ASSERT_EQ(cache.Count(), 2u);

  Bmp("sized.bmp", 9, 6);  // other size
  struct stat st {};
  ASSERT_EQ(::stat(timed.c_str(), &st), 0);
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;  // same size, other time
  ASSERT_EQ(::utimensat(AT_FDCWD, timed.c_str(), times, 0), 0);

  TBitmap32 out(2, 2);
  for (const std::string& path : {sized, timed}) {
    EXPECT_FALSE(cache.Has(path)) << path;
    EXPECT_FALSE(cache.Take(path, out)) << path;
  }
  EXPECT_EQ(out.Width(), 2);  // untouched by a miss
  EXPECT_EQ(cache.Count(), 0u);

  // A file deleted after its prefetch is a miss as well.
  cache.Prefetch({sized});
  WaitIdle(cache);
  std::filesystem::remove(sized);
  EXPECT_FALSE(cache.Take(sized, out));
}

TEST_F(NeighbourCacheThreadTest, CapsKeepTheMostWantedPictures) {
  const std::string a = Bmp("a.bmp", 100, 100), b = Bmp("b.bmp", 100, 100), c = Bmp("c.bmp", 10, 10);
  const std::string big = Bmp("big.bmp", 200, 200);
  struct TCase {
    const char* name;
    uint64_t memoryCap;
    size_t pictures;
    std::vector<std::string> order;
    std::set<std::string> kept;
  };
  const TCase cases[] = {
      {"two pictures at most", 1 << 20, 2, {a, b, c}, {a, b}},
      {"memory for one of the big ones", 60000, 2, {a, b, c}, {a, c}},
      {"a picture over the cap is never kept", 100000, 2, {big, c}, {c}},
      {"one picture", 1 << 20, 1, {c, a}, {c}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.name);
    TNeighbourCache cache(Dispatcher, t.memoryCap, t.pictures);
    cache.Prefetch(t.order);
    WaitIdle(cache);
    std::set<std::string> kept;
    for (const std::string& path : {a, b, c, big})
      if (cache.Has(path)) kept.insert(path);
    EXPECT_EQ(kept, t.kept);
    EXPECT_LE(cache.Bytes(), t.memoryCap);
  }

  // A new list drops what is no longer a neighbour and ranks by the new order.
  TNeighbourCache cache(Dispatcher, 1 << 20, 2);
  cache.Prefetch({a, b});
  WaitIdle(cache);
  cache.Prefetch({c, a});
  WaitIdle(cache);
  EXPECT_FALSE(cache.Has(b));
  EXPECT_TRUE(cache.Has(a));
  EXPECT_TRUE(cache.Has(c));
}

// The user moves on while a neighbour is being decoded: the rest of that
// list is not decoded, the picture on its way is dropped, and the new
// list's pictures arrive.
// Listing a folder stops what was decoded ahead for another one, but keeps
// what lies in it (the launch's first picture, decoded before the listing).
TEST_F(NeighbourCacheThreadTest, ListingTheFolderOfThePicturesKeepsThem) {
  const std::string first = Bmp("first.bmp", 9, 5);
  const std::filesystem::path other = Dir / "other";
  std::filesystem::create_directory(other);
  for (const bool sameFolder : {true, false}) {
    SCOPED_TRACE(sameFolder);
    TNeighbourCache cache(Dispatcher);
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false;
    cache.Load = [&](const std::string& path, TBitmap32& bitmap, const TDecodeOptions&) {
      std::unique_lock lock(mutex);
      entered = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
      lock.unlock();
      return LoadPicture(path, bitmap);
    };
    cache.Prefetch({first}, true);
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return entered; }));
    }
    cache.ListingFolder(sameFolder ? Dir.Path().string() + "/" : other.string());
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    changed.notify_all();
    TBitmap32 out;
    EXPECT_EQ(cache.Take(first, out), sameFolder);
    if (sameFolder) {
      EXPECT_EQ(out.Width(), 9);
    }
  }
}

TEST_F(NeighbourCacheThreadTest, StopOnMove) {
  std::vector<std::string> old;
  for (int i = 0; i < 4; ++i) old.push_back(Bmp("old" + std::to_string(i) + ".bmp", 6, 4));
  const std::string fresh = Bmp("fresh.bmp", 7, 7);

  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, release = false;
  std::vector<std::string> loaded;
  TNeighbourCache cache(Dispatcher);
  cache.Load = [&](const std::string& path, TBitmap32& bitmap, const TDecodeOptions&) {
    std::unique_lock lock(mutex);
    loaded.push_back(path);
    if (path == old[0]) {
      entered = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    }
    lock.unlock();
    return LoadPicture(path, bitmap);
  };
  std::vector<std::string> cached;
  cache.OnCached = [&](const std::string& path) { cached.push_back(path); };

  cache.Prefetch(old);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return entered; }));
  }
  cache.Stop();
  EXPECT_FALSE(cache.Busy());
  cache.Prefetch({fresh});
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  WaitIdle(cache);
  ASSERT_TRUE(Dispatcher.RunUntil([&] { return !cached.empty(); }, 60000));
  Dispatcher.RunPending();

  std::lock_guard lock(mutex);
  EXPECT_EQ(loaded, (std::vector<std::string>{old[0], fresh}));
  EXPECT_EQ(cached, std::vector<std::string>{fresh});
  EXPECT_FALSE(cache.Has(old[0]));
  EXPECT_TRUE(cache.Has(fresh));
}

// The prefetch's stop flag reaches the decode under way: a move to the
// prepared neighbour lets it run on, a jump elsewhere ends it with
// EDecodeStopped. The decode here runs until it is stopped (or a minute
// passes), so only a stop that reaches it ends it in time.
TEST_F(NeighbourCacheThreadTest, JumpStopsTheDecodeUnderWay) {
  const std::string next = Bmp("next.bmp", 6, 4), prev = Bmp("prev.bmp", 6, 4), far = Bmp("far.bmp", 6, 4);
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, stopped = false, hadFlag = false;
  TNeighbourCache cache(Dispatcher);
  cache.Load = [&](const std::string& path, TBitmap32& bitmap, const TDecodeOptions& options) {
    {
      std::lock_guard lock(mutex);
      entered = true;
      hadFlag = options.Stop != nullptr;
    }
    changed.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!StopRequested(options) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    try {
      ThrowIfStopped(options, "test");
    } catch (const EDecodeStopped&) {
      std::lock_guard lock(mutex);
      stopped = true;
      throw;
    }
    return LoadPicture(path, bitmap);
  };
  cache.Prefetch({next, prev});
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return entered; }));
    EXPECT_TRUE(hadFlag);
  }
  cache.MovingTo(prev);  // a neighbour: its prefetch goes on
  EXPECT_TRUE(cache.Busy());
  cache.MovingTo(far);  // a jump
  EXPECT_FALSE(cache.Busy());
  TBitmap32 out;
  EXPECT_FALSE(cache.Take(far, out));
  // The take of the picture whose decode was stopped waits for nothing.
  EXPECT_FALSE(cache.Take(next, out));
  Dispatcher.RunPending();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (stopped || std::chrono::steady_clock::now() > deadline) break;
    }
    std::this_thread::yield();
  }
  std::lock_guard lock(mutex);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(cache.Count(), 0u);
}

// A real decode of a big picture sees the flag too, and closing the cache
// ends it rather than waiting for it.
TEST_F(NeighbourCacheThreadTest, ClosingStopsARealDecode) {
  const std::string big = Bmp("big.bmp", 4000, 3000);
  std::atomic<int> stops{0};
  std::atomic<bool> started{false};
  {
    TNeighbourCache cache(Dispatcher);
    cache.LoadPacked = nullptr;
    cache.Load = [&](const std::string& path, TBitmap32& bitmap, const TDecodeOptions& options) {
      started = true;
      // Held until the owner has asked the cache to close.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!StopRequested(options) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      try {
        return LoadPicture(path, bitmap, options);
      } catch (const EDecodeStopped&) {
        ++stops;
        throw;
      }
    };
    cache.Prefetch({big});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!started && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(started);
  }
  EXPECT_EQ(stops.load(), 1);
}

// With no thread for the worker the prefetch is skipped, not fatal; the
// next one starts its worker.
TEST_F(NeighbourCacheThreadTest, AWorkerThatCannotStartSkipsThePrefetch) {
  const std::string next = Bmp("next.bmp", 6, 4);
  TNeighbourCache cache(Dispatcher);
  {
    TThreadStartRefusals refuse(1);
    EXPECT_NO_THROW(cache.Prefetch({next}));
    EXPECT_EQ(refuse.Refused(), 1);
  }
  EXPECT_FALSE(cache.Busy());
  EXPECT_FALSE(cache.Has(next));
  cache.Prefetch({next});
  WaitIdle(cache);
  EXPECT_TRUE(cache.Has(next));
}

// Going away in the middle of a prefetch neither hangs nor lets a queued
// hand-over reach the gone cache.
TEST_F(NeighbourCacheThreadTest, DestroyedWhileBusy) {
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) paths.push_back(Bmp("p" + std::to_string(i) + ".bmp", 64, 64));
  bool reached = false;
  {
    TNeighbourCache cache(Dispatcher);
    cache.OnCached = [&](const std::string&) { reached = true; };
    cache.Prefetch(paths);
  }
  Dispatcher.RunPending();
  EXPECT_FALSE(reached);
}

// Memory of pictures taken out is handed to the next decodes.
TEST_F(NeighbourCacheThreadTest, TakenMemoryIsReused) {
  const std::string a = Bmp("a.bmp", 300, 200), b = Bmp("b.bmp", 300, 200);
  TNeighbourCache cache(Dispatcher);
  cache.Prefetch({a});
  WaitIdle(cache);
  TBitmap32 shown(300, 200);
  const TColor32* former = shown.Bits();
  ASSERT_TRUE(cache.Take(a, shown));
  cache.Prefetch({b});
  WaitIdle(cache);
  TBitmap32 next;
  ASSERT_TRUE(cache.Take(b, next));
  EXPECT_EQ(next.Bits(), former);
}

// A JPEG waits packed, at three bytes a pixel, and is taken as the pixels
// of an ordinary decode, with the same extras. Taken into a bitmap too small,
// it is expanded over the memory of the picture it replaces; a miss leaves
// that picture alone.
TEST_F(NeighbourCacheThreadTest, JpegWaitsPackedAndIsExpandedOverThePictureItReplaces) {
  const std::filesystem::path photo = Dir / "photo.jpg";
  WriteFile(photo, MakeJpeg(PhotoLikeBitmap(120, 80), 90));
  TNeighbourCache cache(Dispatcher);
  const TViewFit fit{false, 1.0f, 0, 60, 50, 2, 15, 5};
  cache.Prepare = [&](const TNeighbourPixels& picture, TNeighbourExtras& extras) {
    EXPECT_NE(picture.Packed, nullptr);
    picture.Visit([&](const auto& pixels) {
      MakeFittedView(pixels, fit, extras.Fitted);
      CountHistograms(pixels, extras.Counts);
    });
    extras.Counted = true;
  };
  cache.Prefetch({photo.string()});
  WaitIdle(cache);
  TBitmap32 expected;
  LoadPicture(photo.string(), expected);
  TFittedView expectedFit;
  MakeFittedView(expected, fit, expectedFit);
  THistograms expectedCounts;
  CountHistograms(expected, expectedCounts);
  ASSERT_FALSE(expectedFit.Pixels.Empty());
  EXPECT_EQ(cache.Bytes(), uint64_t(120 * 80) * 3 + uint64_t(expectedFit.Pixels.PixelCount()) * 4);

  TBitmap32 out, shown(200, 100);
  shown.Clear(Color32(9, 9, 9));
  const TColor32* shownMemory = shown.Bits();
  TNeighbourExtras extras;
  ASSERT_TRUE(cache.Take(photo.string(), out, nullptr, &extras, &shown));
  EXPECT_TRUE(SamePixels(out, expected));
  EXPECT_EQ(out.Bits(), shownMemory);
  EXPECT_TRUE(shown.Empty());
  EXPECT_TRUE(SamePixels(extras.Fitted.Pixels, expectedFit.Pixels));
  EXPECT_EQ(extras.Counts.Lum, expectedCounts.Lum);

  // Taken again after a change on disk: a miss, and the shown picture stays.
  cache.Prefetch({photo.string()});
  WaitIdle(cache);
  ASSERT_TRUE(cache.Has(photo.string()));
  WriteFile(photo, MakeJpeg(PhotoLikeBitmap(121, 80), 90));
  TBitmap32 spare;
  EXPECT_FALSE(cache.Take(photo.string(), spare, nullptr, nullptr, &out));
  EXPECT_TRUE(SamePixels(out, expected));
  EXPECT_TRUE(spare.Empty());
}

}  // namespace neighbour_cache_test
}  // namespace
}  // namespace lumaro::test
