#pragma once
// Plays an animation in the viewer: a worker composes the frames ahead, at
// most kFramesAhead of them, and the thread that owns the player (the UI
// thread) takes each one when it is due. The owner drives the timing: it
// asks MsUntilDue() when to come back and calls Tick() then, so no thread of
// the player ever waits on a clock, and a test clock makes tests exact.
//
// The first frame is already on screen when playback starts (the open
// decoded it as the picture); the worker composes it again only for its
// delay and goes on from the second.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/Dispatcher.h"
#include "picture/TBitmap32.h"
#include "picture/formats/FrameSource.h"

namespace lumaro {

// Milliseconds on a clock that only moves forward.
using TAnimationClock = std::function<int64_t()>;
// The steady clock of the system.
TAnimationClock SteadyAnimationClock();

class TAnimationPlayer {
 public:
  // Frames composed ahead of the one shown.
  static constexpr size_t kFramesAhead = 2;

  // dispatcher runs closures on the owner's thread; it must outlive the
  // player or drop what is posted after the player is gone (closures hold
  // the player only weakly).
  TAnimationPlayer(TDispatcher& dispatcher, TAnimationClock clock = SteadyAnimationClock());
  ~TAnimationPlayer();
  TAnimationPlayer(const TAnimationPlayer&) = delete;
  TAnimationPlayer& operator=(const TAnimationPlayer&) = delete;

  // Plays source from its second frame, the first being shown now; stops
  // what played before. A worker that cannot be started leaves the first
  // frame shown, as for a still picture.
  void Start(std::unique_ptr<TFrameSource> source);
  // The same for the file at path, opened on the worker (see
  // OpenFrameSource); a still picture ends playback at once.
  void StartFile(const std::string& path);
  // Ends playback and waits for the worker (it is asked to stop first, so
  // the wait is for a row or a frame's decode at most).
  void Stop();
  void Pause();
  void Resume();
  // True from Start until the last frame was shown (or Stop), paused or not.
  bool Active() const;
  bool Paused() const { return paused_; }

  // The frame due now, handed to OnFrame; returns whether one was shown.
  // OnFrame may swap the frame's pixels into its own bitmap: whatever it
  // leaves in frame serves a later frame.
  bool Tick();
  // Milliseconds until Tick has a frame to show; -1 while there is nothing
  // to wait for (paused, ended, or the next frame still being composed: a
  // frame's arrival calls OnReady).
  int64_t MsUntilDue() const;
  // Whether the next frame is composed and waiting (paused or not), or the
  // worker has ended; false while it is still composing.
  bool NextFrameReady() const;

  // On the owner's thread: a frame is due, in frame; index counts frames
  // shown since Start, the first frame (already shown) being 0.
  std::function<void(TBitmap32& frame, int64_t index)> OnFrame;
  // On the owner's thread: the worker composed a frame or ended; the schedule
  // may have changed (ask MsUntilDue again).
  std::function<void()> OnReady;

  // For tests and the bench: the frame bitmaps the player held at most at
  // once (queued, being composed, kept for reuse), since Start.
  int PeakFramesHeld() const;
  // Frames shown since Start, and whether playback ended on a broken frame.
  int64_t FramesShown() const { return shown_; }
  bool EndedBroken() const;

 private:
  struct TShared;
  void Launch(std::shared_ptr<TShared> shared);
  void Run(std::shared_ptr<TShared> shared);

  TDispatcher& dispatcher_;
  TAnimationClock clock_;
  std::shared_ptr<TShared> shared_;
  std::thread worker_;
  bool active_ = false;
  bool paused_ = false;
  int64_t dueAt_ = 0;        // when the next frame shows, on clock_
  int64_t pausedLeft_ = 0;   // what was left of the shown frame's time at Pause
  int64_t shown_ = 0;
};

}  // namespace lumaro
