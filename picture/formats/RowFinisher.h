#pragma once
// The rows a decoder has made, finished on another core while it makes the
// ones below: brought to sRGB through the picture's profile, then handed to
// the decode's row follower (see TRowFollower). Where no thread can be
// started the same work runs on the decoder's thread, a band at a time.
//
// The decoder never waits here: the thread takes every row decoded since its
// last pass in one go. A one-band hand-off (TSideThread) makes the decoder
// wait whenever the other core is busy, as it is with the window's start-up
// during a launch; tried, it made a 192 MP launch decode 520 -> 600 ms and more.
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "picture/ColorManage.h"
#include "picture/TBitmap32.h"
#include "picture/formats/DecodeControl.h"

namespace lumaro {

class TRowFinisher {
 public:
  TRowFinisher() = default;
  // Stops the thread, leaving rows unfinished: for a decode that failed.
  ~TRowFinisher();
  TRowFinisher(const TRowFinisher&) = delete;
  TRowFinisher& operator=(const TRowFinisher&) = delete;

  // Finishes picture's rows from now on; toSrgb may be null.
  void Start(TBitmap32& picture, TRowFollower& follower, std::unique_ptr<TColorTransform> toSrgb);
  bool Started() const { return picture_ != nullptr; }
  // The rows above y are decoded and the decoder is done with them.
  void Decoded(int y);
  // Waits until every decoded row is finished, and throws what the work on
  // them threw.
  void Wait();

 private:
  void Work();
  void Finish(int y0, int y1);
  void Quit();

  TBitmap32* picture_ = nullptr;
  TRowFollower* follower_ = nullptr;
  std::unique_ptr<TColorTransform> toSrgb_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  int decoded_ = 0;   // guarded by mutex_ when there is a thread
  int done_ = 0;      // guarded by mutex_ when there is a thread
  bool quit_ = false;  // guarded by mutex_
  std::exception_ptr error_;  // guarded by mutex_
};

}  // namespace lumaro
