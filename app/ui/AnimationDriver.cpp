#include "app/ui/AnimationDriver.h"

#include <algorithm>

#include "sysinfo/ui/HandlerGuard.h"

namespace lumaro {

TAnimationDriver::TAnimationDriver(QObject* parent, TAnimationClock clock, std::function<void(TBitmap32&)> show)
    : QObject(parent), player_(dispatcher_, std::move(clock)) {
  timer_.setSingleShot(true);
  // Frames are shown on time to the millisecond where the system allows.
  timer_.setTimerType(Qt::PreciseTimer);
  player_.OnFrame = [show = std::move(show)](TBitmap32& frame, int64_t) { show(frame); };
  player_.OnReady = [this] { Arm(); };
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

TAnimationDriver::~TAnimationDriver() { player_.Stop(); }

void TAnimationDriver::Tick() {
  // A timer event: a failure is reported on stderr, and playback goes on.
  GuardHandler("animation frame", [this] { player_.Tick(); });
  Arm();
}

void TAnimationDriver::Arm() {
  const int64_t ms = player_.MsUntilDue();
  if (ms < 0) {
    timer_.stop();
    return;
  }
  timer_.start(int(std::min<int64_t>(ms, 1 << 30)));
}

}  // namespace lumaro
