#pragma once
// The window's side of playing an animation: the player with its hand-over
// to this thread and a single-shot timer set to the player's schedule. Each
// frame due goes to show; the window decides nothing else here.
#include <QObject>
#include <QTimer>
#include <functional>

#include "app/ui/QtDispatcher.h"
#include "view/AnimationPlayer.h"

namespace lumaro {

class TAnimationDriver : public QObject {
  Q_OBJECT
 public:
  // show takes the frame due (it may swap its pixels away).
  TAnimationDriver(QObject* parent, TAnimationClock clock, std::function<void(TBitmap32& frame)> show);
  ~TAnimationDriver() override;

  // Shows the frame due, if any, and sets the timer for the next.
  void Tick();
  // Sets the timer to the player's schedule (stopped while nothing is due).
  void Arm();

  TAnimationPlayer& Player() { return player_; }
  const QTimer& Timer() const { return timer_; }

 private:
  TQtDispatcher dispatcher_;  // before the player: it outlives the player's hand-overs
  TAnimationPlayer player_;
  QTimer timer_;
};

}  // namespace lumaro
