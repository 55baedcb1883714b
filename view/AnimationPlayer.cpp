#include "view/AnimationPlayer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <vector>

#include "base/ThreadStart.h"

namespace lumaro {

TAnimationClock SteadyAnimationClock() {
  return [] {
    return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
  };
}

namespace {

// One entry of the queue: a composed frame and how long it stays. The entry
// of the first frame carries only its delay (its pixels are on screen).
struct TQueued {
  TBitmap32 pixels;
  int delayMs = 0;
  bool delayOnly = false;
};

}  // namespace

// What the worker and the owner share, under the mutex. Kept by the worker
// and by the closures it posts, so that neither outlives it.
struct TAnimationPlayer::TShared {
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> stop{false};
  std::unique_ptr<TFrameSource> source;
  std::string path;  // opened by the worker when there is no source yet
  std::deque<TQueued> queue;
  std::vector<TBitmap32> spare;  // bitmaps given back, for the next frames
  int composing = 0;             // bitmaps the worker has out now
  int peakHeld = 0;
  bool ended = false;            // the worker has nothing more to give
  bool broken = false;           // it ended on a frame that failed
  TAnimationPlayer* owner = nullptr;  // touched only on the owner's thread

  int HeldLocked() const { return int(queue.size() + spare.size()) + composing; }
  void NoteHeldLocked() { peakHeld = std::max(peakHeld, HeldLocked()); }
};

TAnimationPlayer::TAnimationPlayer(TDispatcher& dispatcher, TAnimationClock clock)
    : dispatcher_(dispatcher), clock_(std::move(clock)) {}

TAnimationPlayer::~TAnimationPlayer() { Stop(); }

void TAnimationPlayer::Start(std::unique_ptr<TFrameSource> source) {
  Stop();
  if (!source) return;
  auto shared = std::make_shared<TShared>();
  shared->source = std::move(source);
  Launch(std::move(shared));
}

void TAnimationPlayer::StartFile(const std::string& path) {
  Stop();
  auto shared = std::make_shared<TShared>();
  shared->path = path;
  Launch(std::move(shared));
}

void TAnimationPlayer::Launch(std::shared_ptr<TShared> shared) {
  shared_ = std::move(shared);
  shared_->owner = this;
  dueAt_ = clock_();
  paused_ = false;
  shown_ = 0;
  if (!TryStartThread(worker_, &TAnimationPlayer::Run, this, shared_)) {
    shared_.reset();
    return;
  }
  active_ = true;
}

void TAnimationPlayer::Stop() {
  if (shared_) {
    shared_->stop = true;
    {
      const std::lock_guard lock(shared_->mutex);
      shared_->owner = nullptr;
    }
    shared_->wake.notify_all();
  }
  if (worker_.joinable()) worker_.join();
  active_ = false;
  paused_ = false;
}

void TAnimationPlayer::Pause() {
  if (!active_ || paused_) return;
  paused_ = true;
  pausedLeft_ = std::max<int64_t>(0, dueAt_ - clock_());
}

void TAnimationPlayer::Resume() {
  if (!active_ || !paused_) return;
  paused_ = false;
  dueAt_ = clock_() + pausedLeft_;
}

bool TAnimationPlayer::Active() const {
  if (!active_) return false;
  const std::lock_guard lock(shared_->mutex);
  return !(shared_->ended && shared_->queue.empty());
}

int TAnimationPlayer::PeakFramesHeld() const {
  if (!shared_) return 0;
  const std::lock_guard lock(shared_->mutex);
  return shared_->peakHeld;
}

bool TAnimationPlayer::EndedBroken() const {
  if (!shared_) return false;
  const std::lock_guard lock(shared_->mutex);
  return shared_->broken;
}

int64_t TAnimationPlayer::MsUntilDue() const {
  if (!active_ || paused_) return -1;
  const std::lock_guard lock(shared_->mutex);
  if (shared_->queue.empty()) return -1;
  if (shared_->queue.front().delayOnly) return 0;
  return std::max<int64_t>(0, dueAt_ - clock_());
}

bool TAnimationPlayer::NextFrameReady() const {
  if (!shared_) return true;
  const std::lock_guard lock(shared_->mutex);
  if (shared_->ended) return true;
  return std::any_of(shared_->queue.begin(), shared_->queue.end(), [](const TQueued& q) { return !q.delayOnly; });
}

bool TAnimationPlayer::Tick() {
  if (!active_ || paused_) return false;
  TQueued next;
  const int64_t now = clock_();
  {
    const std::lock_guard lock(shared_->mutex);
    // The first frame's own delay starts the clock from Start.
    if (!shared_->queue.empty() && shared_->queue.front().delayOnly) {
      dueAt_ += PlayedDelayMs(shared_->queue.front().delayMs);
      shared_->queue.pop_front();
    }
    if (shared_->queue.empty()) {
      if (shared_->ended) active_ = false;
      return false;
    }
    if (now < dueAt_) return false;
    next = std::move(shared_->queue.front());
    shared_->queue.pop_front();
  }
  const int64_t delay = PlayedDelayMs(next.delayMs);
  // On time, the next frame is due a delay after this one was; behind by
  // more than a frame (a slow decode, a busy machine), from now.
  dueAt_ = now - dueAt_ > delay ? now + delay : dueAt_ + delay;
  ++shown_;
  if (OnFrame) OnFrame(next.pixels, shown_);
  {
    const std::lock_guard lock(shared_->mutex);
    // One bitmap kept for reuse is enough: the worker composes one at a time.
    if (shared_->spare.empty() && !next.pixels.Empty()) shared_->spare.push_back(std::move(next.pixels));
    if (shared_->queue.empty() && shared_->ended) active_ = false;
  }
  // Woken after the shown frame's memory is back, so the worker reuses it.
  shared_->wake.notify_all();
  return true;
}

void TAnimationPlayer::Run(std::shared_ptr<TShared> shared) {
  auto notify = [this, weak = std::weak_ptr<TShared>(shared)] {
    dispatcher_.Post([weak] {
      const std::shared_ptr<TShared> s = weak.lock();
      if (s && s->owner && s->owner->OnReady) s->owner->OnReady();
    });
  };
  if (!shared->source) {
    TDecodeOptions options;
    options.Stop = &shared->stop;
    try {
      shared->source = OpenFrameSource(shared->path, options);
    } catch (const EDecodeStopped&) {
      return;
    }
    if (!shared->source) {
      {
        const std::lock_guard lock(shared->mutex);
        shared->ended = true;
      }
      notify();
      return;
    }
  }
  TFrameSource& source = *shared->source;
  const int plays = source.Facts().LoopCount;
  int played = 0;
  bool first = true;
  for (;;) {
    TQueued item;
    {
      std::unique_lock lock(shared->mutex);
      shared->wake.wait(lock, [&] { return shared->stop || shared->queue.size() < kFramesAhead; });
      if (shared->stop) return;
      if (!shared->spare.empty()) {
        item.pixels = std::move(shared->spare.back());
        shared->spare.pop_back();
      }
      ++shared->composing;
      shared->NoteHeldLocked();
    }
    bool got = false, broken = false;
    try {
      got = source.Next(item.pixels, item.delayMs);
      if (!got && (plays == 0 || ++played < plays)) {
        // Another play: from the first frame, which is shown this time.
        source.Rewind();
        got = source.Next(item.pixels, item.delayMs);
      }
    } catch (const EDecodeStopped&) {
      return;
    } catch (const EImageError&) {
      broken = true;  // the last good frame stays on screen
    } catch (const std::bad_alloc&) {
      broken = true;
    }
    {
      const std::lock_guard lock(shared->mutex);
      --shared->composing;
      if (got) {
        if (first) {
          item.delayOnly = true;
          item.pixels.Release();
        }
        shared->queue.push_back(std::move(item));
        shared->NoteHeldLocked();
      } else {
        shared->ended = true;
        shared->broken = broken;
      }
    }
    first = false;
    notify();
    if (!got) return;
  }
}

}  // namespace lumaro
