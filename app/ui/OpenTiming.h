#pragma once
// Timing of what the user waits for, logged to stderr when the environment
// has LUMARO_TIMING=1: for every navigation key, the milliseconds from the
// key event to the end of the paint that shows the new picture
// ("lumaro-timing: next 23.4 ms /path/file.jpg"), and once the time from the
// process's start to the end of the first paint showing a picture
// ("lumaro-timing: launch 412.0 ms /path/file.jpg"). Each line ends with
// where the time went, step by step, each step's milliseconds since the one
// before ("[open 0.1, decode 40.2, adopt 0.4, layout 0.1, tree 3.0, turn 0.0,
// histogram 0.2, status 0.1, paint 9.8]"), the last one being the paint
// itself; a picture decoded ahead shows its take-over as "decode". LUMARO_TIMING_PLAIN=1
// makes the neighbour prefetch decode only (no fitted view, no counts), to
// compare.
#include <QElapsedTimer>
#include <QString>

class QKeyEvent;

namespace lumaro {

class TOpenTiming {
 public:
  TOpenTiming();
  // A key reached the window: a navigation key starts a measurement.
  void KeyPressed(const QKeyEvent& event);
  // The key's handler has run: a key that opened nothing is not measured.
  void KeyHandled();
  // A step of the open under way has ended; name must outlive the line.
  void Step(const char* name);
  // A picture was opened; the next paint shows it.
  void PictureOpened(const QString& file);
  // The window has painted (and flushed) its changed parts.
  void Painted();

 private:
  bool enabled_ = false;
  bool launchPending_ = true;
  double launchOffsetMs_ = 0;  // process start to the timer's start
  QElapsedTimer launch_;
  QElapsedTimer key_;
  const char* keyName_ = nullptr;  // the measured key, none when null
  QString opened_;                 // the picture opened and not yet painted
  QElapsedTimer step_;             // since the last step's end
  QString steps_;                  // the steps of the measurement under way
};

}  // namespace lumaro
