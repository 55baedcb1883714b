#include "view/NeighbourCache.h"

#include <sys/resource.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <type_traits>

#include "base/ForegroundGate.h"
#include "base/ThreadStart.h"
#include "picture/ImageFormats.h"

namespace lumaro {

// One prefetch: its paths in order and its own stop flag, so that stopping
// one never stops the next.
struct TNeighbourCache::TJob {
  uint64_t Generation = 0;
  std::vector<std::string> Paths;
  std::function<bool(const std::string&, TPackedBitmap&, TDecodeResult&, const TDecodeOptions&)> LoadPacked;
  std::function<TDecodeResult(const std::string&, TBitmap32&, const TDecodeOptions&)> Load;
  std::function<void(const TNeighbourPixels&, TNeighbourExtras&)> Prepare;
  uint64_t MemoryCap = 0;
  bool Urgent = false;
  std::atomic<bool> Stop{false};
};

// What the worker and the owner share. The worker and the closures it posts
// hold it, so it outlives the cache when a hand-over is still queued.
struct TNeighbourCache::TShared {
  TDispatcher* Dispatcher = nullptr;
  std::mutex Mutex;
  std::condition_variable Wake;
  std::shared_ptr<TJob> Pending;  // guarded by Mutex
  std::shared_ptr<TJob> Running;  // guarded by Mutex
  bool Quit = false;              // guarded by Mutex
  std::vector<TBitmap32> Spares;            // guarded by Mutex
  std::vector<TPackedBitmap> PackedSpares;  // guarded by Mutex
  size_t MaxSpares = 0;                     // set once, before the worker starts
  // The path the worker is working on, empty between files; Done is raised
  // when it changes. guarded by Mutex.
  std::string InFlight;
  std::condition_variable Done;
  // Entries posted to the owner and not yet arrived there; guarded by Mutex.
  std::vector<std::shared_ptr<TEntry>> Posted;
  std::thread Thread;
  // Read and cleared on the owner's thread only: the posted closures run there.
  TNeighbourCache* Owner = nullptr;
};

namespace {

uint64_t PixelBytes(const TBitmap32& b) { return uint64_t(b.PixelCount()) * 4; }

// A picture whose pixels alone, packed at three bytes each, are over the cap
// could only be decoded to be thrown away: for a big picture that is seconds
// of a core the shown picture needs, and its memory on top. The header says
// so first. A header that cannot be read leaves it to the decode to say why.
bool OverTheCap(const std::string& path, uint64_t cap) {
  try {
    const TPictureSize size = QueryPictureSize(path);
    return uint64_t(size.Width) * uint64_t(size.Height) * 3 > cap;
  } catch (const std::exception&) {
    return false;
  }
}
uint64_t PixelBytes(const TPackedBitmap& b) { return uint64_t(b.PixelCount()) * 3; }

template <class TEntryLike>
uint64_t EntryBytes(const TEntryLike& e) {
  return PixelBytes(e.Picture) + PixelBytes(e.Packed) + PixelBytes(e.Extras.Fitted.Pixels);
}

// Takes a spare buffer out of spares, if there is one.
template <class TBuffer>
void TakeSpare(std::vector<TBuffer>& spares, TBuffer& into) {
  if (spares.empty()) return;
  into = std::move(spares.back());
  spares.pop_back();
}

void LowerThreadPriority() {
  // Below the viewer, but above the thumbnail worker, which runs in the idle
  // class: right after launch both work at once, and the next picture is what
  // the user waits for first. Best effort: without it the prefetch merely
  // competes with the viewer.
  ::setpriority(PRIO_PROCESS, ::gettid(), 10);
}

}  // namespace

bool ReadFileStamp(const std::string& path, TFileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp.Size = uint64_t(st.st_size);
  stamp.MTimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

TNeighbourCache::TNeighbourCache(TDispatcher& dispatcher, uint64_t memoryCap, size_t maxPictures)
    : LoadPacked([](const std::string& path, TPackedBitmap& packed, TDecodeResult& decoded,
                    const TDecodeOptions& options) { return LoadPicturePacked(path, packed, decoded, options); }),
      Load([](const std::string& path, TBitmap32& bitmap, const TDecodeOptions& options) {
        return LoadPicture(path, bitmap, options);
      }),
      dispatcher_(dispatcher),
      memoryCap_(memoryCap),
      maxPictures_(maxPictures),
      shared_(std::make_shared<TShared>()) {
  shared_->Dispatcher = &dispatcher_;
  shared_->Owner = this;
  shared_->MaxSpares = maxPictures_;
}

TNeighbourCache::~TNeighbourCache() {
  shared_->Owner = nullptr;
  {
    std::lock_guard lock(shared_->Mutex);
    shared_->Quit = true;
    if (shared_->Running) shared_->Running->Stop = true;
    shared_->Pending.reset();
  }
  shared_->Wake.notify_all();
  if (shared_->Thread.joinable()) shared_->Thread.join();
}

void TNeighbourCache::Prefetch(const std::vector<std::string>& paths, bool urgent) {
  Stop();
  order_ = paths;
  for (size_t i = entries_.size(); i-- > 0;)
    if (Rank(entries_[i].Path) < 0) Evict(i);

  auto job = std::make_shared<TJob>();
  job->Generation = generation_;
  job->LoadPacked = LoadPacked;
  job->Load = Load;
  job->Prepare = Prepare;
  job->MemoryCap = memoryCap_;
  job->Urgent = urgent;
  for (const std::string& path : paths)
    if (!Has(path) && std::find(job->Paths.begin(), job->Paths.end(), path) == job->Paths.end())
      job->Paths.push_back(path);
  if (job->Paths.empty()) return;

  busy_ = true;
  {
    std::lock_guard lock(shared_->Mutex);
    shared_->Pending = job;
  }
  shared_->Wake.notify_all();
  if (shared_->Thread.joinable() || TryStartThread(shared_->Thread, Work, shared_)) return;
  // No thread for the prefetch: the pictures open when the user gets there,
  // and the next prefetch tries again.
  {
    std::lock_guard lock(shared_->Mutex);
    shared_->Pending.reset();
  }
  busy_ = false;
}

void TNeighbourCache::Stop() {
  // Whatever is on its way belongs to an older generation from now on.
  ++generation_;
  busy_ = false;
  std::lock_guard lock(shared_->Mutex);
  if (shared_->Running) shared_->Running->Stop = true;
  shared_->Pending.reset();
}

void TNeighbourCache::MovingTo(const std::string& path) {
  if (Rank(path) < 0) Stop();
}

void TNeighbourCache::ListingFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path listed = (fs::path(folder) / "").lexically_normal();
  const auto inFolder = [&](const std::string& path) {
    return fs::path(path).lexically_normal().remove_filename() == listed;
  };
  if (!std::all_of(order_.begin(), order_.end(), inFolder)) Stop();
}

bool TNeighbourCache::Take(const std::string& path, TBitmap32& out, TDecodeResult* decoded,
                           TNeighbourExtras* extras, TBitmap32* reuse) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const TEntry& e) { return e.Path == path; });
  if (it == entries_.end()) return TakeInFlight(path, out, decoded, extras, reuse);
  TEntry entry = std::move(*it);
  entries_.erase(it);
  return TakeEntry(entry, out, decoded, extras, reuse);
}

bool TNeighbourCache::TakeInFlight(const std::string& path, TBitmap32& out, TDecodeResult* decoded,
                                   TNeighbourExtras* extras, TBitmap32* reuse) {
  std::shared_ptr<TEntry> done;
  {
    std::unique_lock lock(shared_->Mutex);
    if (shared_->InFlight == path && shared_->Running && !shared_->Running->Stop)
      shared_->Done.wait(lock, [&] {
        return shared_->InFlight != path || !shared_->Running || shared_->Running->Stop;
      });
    // Finished just now, or a moment ago with its hand-over still queued
    // behind the key that asks for it.
    for (const std::shared_ptr<TEntry>& e : shared_->Posted)
      if (e->Path == path && !e->Claimed) done = e;
  }
  if (!done) return false;  // the decode failed or its picture was not kept
  // Its hand-over, still queued, finds it claimed.
  done->Claimed = true;
  return TakeEntry(*done, out, decoded, extras, reuse);
}

bool TNeighbourCache::TakeEntry(TEntry& entry, TBitmap32& out, TDecodeResult* decoded,
                                TNeighbourExtras* extras, TBitmap32* reuse) {
  TFileStamp now;
  if (!ReadFileStamp(entry.Path, now) || now != entry.Stamp) {
    KeepPixels(entry);
    return false;
  }
  if (decoded) *decoded = entry.Decoded;
  if (extras) *extras = std::move(entry.Extras);
  if (!entry.Packed.Empty()) {
    const size_t need = entry.Packed.PixelCount() * 4;
    if (reuse && out.Capacity() < need && reuse->Capacity() >= need) out.Swap(*reuse);
    entry.Packed.ExpandTo(out);
    Keep(std::move(entry.Packed));
    return true;
  }
  out.Swap(entry.Picture);
  Keep(std::move(entry.Picture));  // out's former memory
  return true;
}

bool TNeighbourCache::Has(const std::string& path) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const TEntry& e) { return e.Path == path; });
  TFileStamp now;
  return it != entries_.end() && ReadFileStamp(path, now) && now == it->Stamp;
}

uint64_t TNeighbourCache::Bytes() const {
  uint64_t total = 0;
  for (const TEntry& e : entries_) total += EntryBytes(e);
  return total;
}

int TNeighbourCache::Rank(const std::string& path) const {
  const auto it = std::find(order_.begin(), order_.end(), path);
  return it == order_.end() ? -1 : int(it - order_.begin());
}

void TNeighbourCache::Evict(size_t index) {
  TEntry entry = std::move(entries_[index]);
  entries_.erase(entries_.begin() + std::ptrdiff_t(index));
  KeepPixels(entry);
}

void TNeighbourCache::KeepPixels(TEntry& entry) {
  Keep(std::move(entry.Picture));
  Keep(std::move(entry.Packed));
}

uint64_t TNeighbourCache::SpareBytes() const {
  uint64_t held = 0;
  for (const TBitmap32& spare : shared_->Spares) held += PixelBytes(spare);
  for (const TPackedBitmap& spare : shared_->PackedSpares) held += PixelBytes(spare);
  return held;
}

// Spare memory counts against the same cap as the pictures, and there are
// never more spares than pictures.
template <class TBuffer>
void TNeighbourCache::KeepSpare(TBuffer&& buffer, std::vector<std::remove_reference_t<TBuffer>>& spares) {
  const uint64_t bytes = PixelBytes(buffer);
  if (bytes == 0) return;
  const uint64_t cached = Bytes();
  std::lock_guard lock(shared_->Mutex);
  if (cached + SpareBytes() + bytes <= memoryCap_ &&
      shared_->Spares.size() + shared_->PackedSpares.size() < shared_->MaxSpares)
    spares.push_back(std::move(buffer));
  else
    buffer.Release();
}

void TNeighbourCache::Keep(TBitmap32&& buffer) { KeepSpare(std::move(buffer), shared_->Spares); }

void TNeighbourCache::Keep(TPackedBitmap&& buffer) {
  KeepSpare(std::move(buffer), shared_->PackedSpares);
}

void TNeighbourCache::Arrive(uint64_t generation, TEntry entry) {
  if (generation != generation_) {
    KeepPixels(entry);
    return;
  }
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].Path == entry.Path) Evict(i--);
  const int rank = Rank(entry.Path);
  const uint64_t bytes = EntryBytes(entry);
  // Room is made by dropping pictures that matter less than the new one;
  // when none does, the new one is dropped.
  while (entries_.size() >= maxPictures_ || Bytes() + bytes > memoryCap_) {
    size_t worst = entries_.size();
    int worstRank = rank;
    for (size_t i = 0; i < entries_.size(); ++i) {
      const int r = Rank(entries_[i].Path);
      const int effective = r < 0 ? std::numeric_limits<int>::max() : r;
      if (effective > worstRank) {
        worst = i;
        worstRank = effective;
      }
    }
    if (worst == entries_.size()) {
      KeepPixels(entry);
      return;
    }
    Evict(worst);
  }
  const std::string path = entry.Path;
  entries_.push_back(std::move(entry));
  if (OnCached) OnCached(path);
}

void TNeighbourCache::Finished(uint64_t generation) {
  if (generation != generation_) return;
  busy_ = false;
  if (OnIdle) OnIdle();
}

void TNeighbourCache::Decode(TShared& shared, TJob& job, const std::string& path, TEntry& entry) {
  TDecodeOptions options;
  options.Stop = &job.Stop;
  // The picture the user waits for now is shown as soon as it is done: in
  // the shown form, with nothing left to expand.
  if (job.LoadPacked && !job.Urgent) {
    {
      std::lock_guard lock(shared.Mutex);
      TakeSpare(shared.PackedSpares, entry.Packed);
    }
    bool packed = false;
    try {
      packed = job.LoadPacked(path, entry.Packed, entry.Decoded, options);
    } catch (...) {
      ReturnSpare(shared, entry.Packed);
      throw;
    }
    if (packed) return;
    ReturnSpare(shared, entry.Packed);
  }
  {
    std::lock_guard lock(shared.Mutex);
    TakeSpare(shared.Spares, entry.Picture);
  }
  // Counted as the rows come, on another core where the decoder can.
  THistogramFollower counting;
  options.Follower = &counting;
  entry.Decoded = job.Load(path, entry.Picture, options);
  entry.Extras.Counted = counting.Take(entry.Picture, entry.Extras.Counts);
}

void TNeighbourCache::ReturnSpare(TShared& shared, TPackedBitmap& buffer) {
  if (buffer.Capacity() == 0) return;
  std::lock_guard lock(shared.Mutex);
  if (shared.Spares.size() + shared.PackedSpares.size() < shared.MaxSpares)
    shared.PackedSpares.push_back(std::move(buffer));
  else
    buffer.Release();
}

void TNeighbourCache::Work(std::shared_ptr<TShared> shared) {
  // A thread may lower its priority but not raise it again: it stays at the
  // viewer's until the first prefetch that is not urgent.
  bool lowered = false;
  for (;;) {
    std::shared_ptr<TJob> job;
    {
      std::unique_lock lock(shared->Mutex);
      shared->Wake.wait(lock, [&] { return shared->Quit || shared->Pending; });
      if (shared->Quit) return;
      job = std::move(shared->Pending);
      shared->Running = job;
    }
    if (!job->Urgent && !lowered) {
      LowerThreadPriority();
      lowered = true;
    }
    for (const std::string& path : job->Paths) {
      // Not before the picture being opened is on screen; a Take finds no
      // decode in flight meanwhile and decodes the file itself.
      ForegroundGate().WaitOpen(job->Stop);
      if (job->Stop) break;
      auto entry = std::make_shared<TEntry>();
      entry->Path = path;
      {
        std::lock_guard lock(shared->Mutex);
        shared->InFlight = path;
      }
      // However the file ends, a Take waiting for it is woken.
      struct TFileDone {
        TShared& s;
        ~TFileDone() {
          {
            std::lock_guard lock(s.Mutex);
            s.InFlight.clear();
          }
          s.Done.notify_all();
        }
      } fileDone{*shared};
      if (!ReadFileStamp(path, entry->Stamp)) continue;
      if (OverTheCap(path, job->MemoryCap)) continue;
      try {
        Decode(*shared, *job, path, *entry);
      } catch (const std::exception&) {
        // Stopped, or failed: the open reports the error when the user gets there.
        continue;
      }
      if (job->Prepare && !job->Stop) {
        try {
          TNeighbourPixels pixels;
          if (entry->Packed.Empty())
            pixels.Full = &entry->Picture;
          else
            pixels.Packed = &entry->Packed;
          job->Prepare(pixels, entry->Extras);
        } catch (const std::exception&) {
          // The viewer makes them itself then.
          entry->Extras = TNeighbourExtras{};
        }
      }
      if (!job->Stop) {
        try {
          auto exif = std::make_unique<TEXIF>();
          if (exif->LoadFromFile(path)) entry->Extras.Exif = std::move(exif);
        } catch (const std::exception&) {
          // The open reads it again and reports what goes wrong.
        }
      }
      // A file written while it was read may have been read half old, half new.
      TFileStamp after;
      if (job->Stop || EntryBytes(*entry) > job->MemoryCap ||
          !ReadFileStamp(path, after) ||
          after != entry->Stamp)
        continue;
      {
        std::lock_guard lock(shared->Mutex);
        shared->Posted.push_back(entry);
      }
      shared->Dispatcher->Post([shared, generation = job->Generation, entry] {
        {
          std::lock_guard lock(shared->Mutex);
          std::erase(shared->Posted, entry);
        }
        if (shared->Owner && !entry->Claimed) shared->Owner->Arrive(generation, std::move(*entry));
      });
    }
    {
      std::lock_guard lock(shared->Mutex);
      shared->Running.reset();
    }
    shared->Dispatcher->Post([shared, generation = job->Generation] {
      if (shared->Owner) shared->Owner->Finished(generation);
    });
  }
}

}  // namespace lumaro
