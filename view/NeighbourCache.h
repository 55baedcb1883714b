#pragma once
// The pictures beside the one shown, decoded ahead so that Next and Previous
// show them at once. A prefetch runs on one worker thread at idle priority
// over a list of paths (the next picture first, then the previous one); its
// results reach the owner's thread through a TDispatcher, and only there is
// the cache changed, so the owner never waits on a lock held by a decode.
//
// A JPEG waits packed at three bytes a pixel (a quarter less memory), every
// other picture as a TBitmap32; a packed one is expanded when it is taken.
//
// Entries are keyed by path, file size and modification time: a file changed
// on disk after its decode is a miss. The cache holds at most MaxPictures
// pictures and MemoryCap bytes of pixels (whichever is less); memory of
// pictures taken out or dropped is kept as spare buffers (within the same
// cap) and reused by the next decodes, saving a fresh allocation's page
// faults for every picture.
//
// All members but the worker's own are for the owner's thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/Dispatcher.h"
#include "exif/EXIF_Intf.h"
#include "histogram/Histogram.h"
#include "picture/PackedBitmap.h"
#include "picture/TBitmap32.h"
#include "picture/formats/DecodeControl.h"
#include "view/FittedView.h"

namespace lumaro {

// What tells one version of a file from the next.
struct TFileStamp {
  uint64_t Size = 0;
  int64_t MTimeNs = 0;
  bool operator==(const TFileStamp&) const = default;
};

// False when path is not a regular file that can be stat'ed.
bool ReadFileStamp(const std::string& path, TFileStamp& stamp);

// What the worker makes of a picture besides decoding it, so that showing it
// costs the viewer no resample and no count of its pixels.
struct TNeighbourExtras {
  TFittedView Fitted;  // empty when none was asked for or the view needs none
  THistograms Counts{};
  bool Counted = false;
  // The file's EXIF, read by the worker after the decode; null when it could
  // not be read (the viewer reads it itself then).
  std::unique_ptr<TEXIF> Exif;
};

// A decoded neighbour as the worker holds it: packed rows where its decoder
// writes them, else a TBitmap32. Exactly one is set.
struct TNeighbourPixels {
  const TBitmap32* Full = nullptr;
  const TPackedBitmap* Packed = nullptr;
  // Runs f on whichever is set.
  template <class F>
  void Visit(F&& f) const {
    if (Packed)
      f(*Packed);
    else
      f(*Full);
  }
};

constexpr uint64_t kNeighbourMemoryCap = uint64_t(256) << 20;
constexpr size_t kNeighbourPictures = 2;

class TNeighbourCache {
 public:
  explicit TNeighbourCache(TDispatcher& dispatcher, uint64_t memoryCap = kNeighbourMemoryCap,
                           size_t maxPictures = kNeighbourPictures);
  // Stops the prefetch and waits for the worker (at most the decode under way).
  ~TNeighbourCache();
  TNeighbourCache(const TNeighbourCache&) = delete;
  TNeighbourCache& operator=(const TNeighbourCache&) = delete;

  // The decoders, called on the worker thread (set them before the first
  // Prefetch). LoadPacked is tried first (LoadPicturePacked unless replaced;
  // none when empty); when it declines a file, Load decodes it (LoadPicture
  // unless replaced). options.Stop is the prefetch's stop flag: a decode
  // that honours it ends (EDecodeStopped) as soon as the user moves on.
  std::function<bool(const std::string& path, TPackedBitmap& packed, TDecodeResult& decoded,
                     const TDecodeOptions& options)>
      LoadPacked;
  std::function<TDecodeResult(const std::string& path, TBitmap32& bitmap, const TDecodeOptions& options)> Load;
  // Called on the worker thread after each decode; what it sets goes with the
  // picture. Copied by Prefetch, so a later change takes effect with the next
  // prefetch.
  std::function<void(const TNeighbourPixels& picture, TNeighbourExtras& extras)> Prepare;
  // Raised on the owner's thread when a picture of the current prefetch has
  // been added to the cache.
  std::function<void(const std::string& path)> OnCached;
  // Raised on the owner's thread when the worker has finished a prefetch,
  // whether it ran through, failed on some files or was stopped.
  std::function<void()> OnIdle;

  // Replaces the prefetch under way by one over paths, in order of
  // importance. Entries of other paths go (their memory kept for reuse);
  // paths cached and unchanged are not decoded again.
  // urgent: the user waits for the first of them now (the launch's first
  // picture), so the worker keeps the viewer's priority for them; else it
  // runs below the viewer from then on.
  void Prefetch(const std::vector<std::string>& paths, bool urgent = false);
  // The user moved on: the prefetch stops, its decode under way included,
  // and what it hands over from now on is dropped. Does not wait.
  void Stop();
  // The user is about to open path: a prefetch that was not made for it
  // (path is none of its paths) is stopped at once, so that its decode
  // neither competes with the open nor keeps a Take waiting.
  void MovingTo(const std::string& path);
  // The window lists folder anew: what is cached or on its way stays when
  // all of it lies in that folder (the launch's first picture, decoded before
  // the folder was listed; the same folder listed again), else it stops.
  void ListingFolder(const std::string& folder);

  // Moves the cached picture of path into out and returns true when the file
  // still has the size and time it had when decoded. out's former memory is
  // kept for reuse. A miss leaves out alone and drops a stale entry.
  // decoded, when given, gets what the decode said of the picture, and
  // extras what Prepare made of it. A picture the worker is decoding right
  // now is waited for (the rest of its decode is never longer than a decode
  // of the file from the start) unless the prefetch was stopped, and one
  // whose hand-over is still queued is taken at once.
  // A packed picture is expanded into out. When out's memory is too small
  // and reuse's is large enough, out takes reuse's memory first and reuse
  // gets out's: the expansion then writes over reuse's picture (the one being
  // replaced) instead of faulting in fresh memory. That happens only once the
  // take can no longer fail.
  bool Take(const std::string& path, TBitmap32& out, TDecodeResult* decoded = nullptr,
            TNeighbourExtras* extras = nullptr, TBitmap32* reuse = nullptr);
  // Whether path is cached and unchanged, without taking it.
  bool Has(const std::string& path) const;

  bool Busy() const { return busy_; }
  size_t Count() const { return entries_.size(); }
  uint64_t Bytes() const;  // pixel memory of the cached pictures and their fitted views
  uint64_t MemoryCap() const { return memoryCap_; }

 private:
  struct TEntry {
    std::string Path;
    TFileStamp Stamp;
    TBitmap32 Picture;
    TPackedBitmap Packed;  // set instead of Picture for a packed picture
    TDecodeResult Decoded;
    TNeighbourExtras Extras;
    bool Claimed = false;  // taken by a Take that waited for it, owner's thread only
  };
  struct TJob;
  struct TShared;

  bool TakeInFlight(const std::string& path, TBitmap32& out, TDecodeResult* decoded,
                    TNeighbourExtras* extras, TBitmap32* reuse);
  bool TakeEntry(TEntry& entry, TBitmap32& out, TDecodeResult* decoded, TNeighbourExtras* extras,
                 TBitmap32* reuse);
  void Arrive(uint64_t generation, TEntry entry);
  void Finished(uint64_t generation);
  void Keep(TBitmap32&& buffer);
  void Keep(TPackedBitmap&& buffer);
  template <class TBuffer>
  void KeepSpare(TBuffer&& buffer, std::vector<std::remove_reference_t<TBuffer>>& spares);
  void KeepPixels(TEntry& entry);
  uint64_t SpareBytes() const;  // under shared_->Mutex
  void Evict(size_t index);
  int Rank(const std::string& path) const;
  // Decodes path into entry on the worker: packed when LoadPacked takes it.
  static void Decode(TShared& shared, TJob& job, const std::string& path, TEntry& entry);
  // Gives back a packed spare that a decode took and did not use.
  static void ReturnSpare(TShared& shared, TPackedBitmap& buffer);
  static void Work(std::shared_ptr<TShared> shared);

  TDispatcher& dispatcher_;
  const uint64_t memoryCap_;
  const size_t maxPictures_;
  std::vector<TEntry> entries_;
  std::vector<std::string> order_;  // the current prefetch's paths
  uint64_t generation_ = 0;
  bool busy_ = false;
  std::shared_ptr<TShared> shared_;
};

}  // namespace lumaro
