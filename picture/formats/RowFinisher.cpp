/*
 * Finishes decoded rows in bands between two marks: rows numbered under done_ are finished, those
 * from done_ up to decoded_ are waiting. The decoder raises decoded_, and the thread takes the
 * whole gap as one band. Start must come before Decoded, and the picture and follower must outlive
 * the work.
 */
#include "picture/formats/RowFinisher.h"

#include "base/ThreadStart.h"

namespace lumaro {

TRowFinisher::~TRowFinisher() { Quit(); }

void TRowFinisher::Start(TBitmap32& picture, TRowFollower& follower, std::unique_ptr<TColorTransform> toSrgb) {
  picture_ = &picture;
  follower_ = &follower;
  toSrgb_ = std::move(toSrgb);
  TryStartThread(thread_, [this] { Work(); });
}

void TRowFinisher::Decoded(int y) {
  if (!thread_.joinable()) {
    // No thread: the band is finished here and now.
    if (y > done_) Finish(done_, y);
    done_ = decoded_ = y;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    decoded_ = y;
  }
  wake_.notify_one();
}

void TRowFinisher::Wait() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  // A failed band ends the thread with done_ behind decoded_, so without error_ in the test this
  // would wait forever.
  finished_.wait(lock, [&] { return done_ == decoded_ || error_; });
  if (error_) std::rethrow_exception(error_);
}

void TRowFinisher::Work() {
  for (;;) {
    int y0 = 0, y1 = 0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || decoded_ > done_; });
      if (quit_) return;
      y0 = done_;
      y1 = decoded_;
    }
    try {
      // Runs unlocked, so Decoded can move its mark meanwhile: rows 0 to 39 now, perhaps 40 to 99
      // next pass.
      Finish(y0, y1);
    } catch (...) {
      std::lock_guard lock(mutex_);
      error_ = std::current_exception();
      finished_.notify_all();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      done_ = y1;
    }
    finished_.notify_all();
  }
}

void TRowFinisher::Finish(int y0, int y1) {
  if (toSrgb_) toSrgb_->ApplyRows(*picture_, y0, y1);
  follower_->Rows(*picture_, y0, y1);
}

void TRowFinisher::Quit() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

}  // namespace lumaro
