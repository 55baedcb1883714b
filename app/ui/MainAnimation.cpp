// Playing an animated picture in the view: started after each open, stopped
// before the next, paused by Space and by every picture command. The player
// and its timer live in TAnimationDriver; the frames go to the view.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>

#include "app/ui/AnimationDriver.h"
#include "app/ui/Main.h"
#include "view/ui/ImgView32.h"

namespace lumaro {

void Twnd_lm_Main::StartAnimation(const QString& fileName, bool turned) {
  StopAnimation();
  if (turned) return;
  if (!AnimationDriver)
    AnimationDriver = new TAnimationDriver(this, AnimationClock ? AnimationClock : SteadyAnimationClock(),
                                           [this](TBitmap32& frame) { ImgView1->ShowFrame(frame); });
  AnimationDriver->Player().StartFile(QFile::encodeName(fileName).toStdString());
}

void Twnd_lm_Main::StopAnimation() {
  if (!AnimationDriver) return;
  AnimationDriver->Player().Stop();
  AnimationDriver->Arm();
}

void Twnd_lm_Main::PauseAnimation() {
  if (!AnimationDriver) return;
  AnimationDriver->Player().Pause();
  AnimationDriver->Arm();
}

bool Twnd_lm_Main::AnimationKeyDown(QKeyEvent* event) {
  if (event->key() != Qt::Key_Space || (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
    return false;
  if (!AnimationDriver || !AnimationDriver->Player().Active()) return false;
  // Space stays with the controls that have a use for it: text, buttons, boxes.
  const QWidget* focus = QApplication::focusWidget();
  if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractButton*>(focus) ||
      qobject_cast<const QAbstractSpinBox*>(focus) || qobject_cast<const QComboBox*>(focus))
    return false;
  TAnimationPlayer& player = AnimationDriver->Player();
  if (player.Paused())
    player.Resume();
  else
    player.Pause();
  AnimationDriver->Arm();
  return true;
}

}  // namespace lumaro
