/*
 * Times how long a picture takes to reach the screen, after a navigation key or the program's
 * start, and prints the result to stderr. A key press starts the clocks, each step adds its share
 * to one text, and opening a picture arms the next paint to print it. That paint disarms
 * everything again, so later repaints print nothing. Unless the environment switches it on,
 * nothing is measured.
 */
#include "app/ui/OpenTiming.h"

#include <time.h>
#include <unistd.h>

#include <QKeyEvent>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace lumaro {

namespace {

// Milliseconds since the process started, from the kernel's record of the
// start (in clock ticks since boot), so that loading the libraries counts.
// 0 when it cannot be read.
double MsSinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The command name may hold spaces; the fields counted here follow it.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  // Skips the bracket and the space after it, so the first word read is field 3.
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  unsigned long long startTicks = 0;
  // Fields 3 .. 21 precede the start time, field 22.
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) startTicks = std::strtoull(field.c_str(), nullptr, 10);
  timespec now {};
  const long ticks = ::sysconf(_SC_CLK_TCK);
  // The boot clock also counts time spent suspended, as the kernel's start time does.
  if (!startTicks || ticks <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0;
  const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
  // With 100 ticks a second, 12345 ticks are 123450 ms.
  const double startMs = double(startTicks) * 1000.0 / double(ticks);
  return nowMs > startMs ? nowMs - startMs : 0;
}

const char* NavigationName(const QKeyEvent& event) {
  // Other modifiers are masked out, so an arrow on the numeric keypad still counts as a plain key.
  const Qt::KeyboardModifiers mods =
      event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (mods == Qt::ControlModifier) {
    if (event.key() == Qt::Key_PageUp) return "previous10";
    if (event.key() == Qt::Key_PageDown) return "next10";
    return nullptr;
  }
  if (mods != Qt::NoModifier) return nullptr;
  switch (event.key()) {
    case Qt::Key_Right:
    case Qt::Key_PageDown: return "next";
    case Qt::Key_Left:
    case Qt::Key_PageUp: return "previous";
    case Qt::Key_Home: return "first";
    case Qt::Key_End: return "last";
    default: return nullptr;
  }
}

}  // namespace

TOpenTiming::TOpenTiming() {
  const char* env = std::getenv("LUMARO_TIMING");
  enabled_ = env && std::strcmp(env, "1") == 0;
  if (!enabled_) return;
  launchOffsetMs_ = MsSinceProcessStart();
  launch_.start();
}

void TOpenTiming::KeyPressed(const QKeyEvent& event) {
  if (!enabled_ || event.isAutoRepeat()) return;
  const char* name = NavigationName(event);
  if (!name) return;
  keyName_ = name;
  // A picture opened earlier but not yet painted must not end this key's measurement.
  opened_.clear();
  steps_.clear();
  key_.start();
  step_.start();
}

void TOpenTiming::Step(const char* name) {
  if (!enabled_ || (!keyName_ && !launchPending_)) return;
  // Before the first key this clock is not running, so the first launch step starts it and shows
  // about 0.0.
  if (!step_.isValid()) step_.start();
  if (!steps_.isEmpty()) steps_ += QStringLiteral(", ");
  steps_ += QString::asprintf("%s %.1f", name, double(step_.nsecsElapsed()) / 1e6);
  step_.start();
}

void TOpenTiming::KeyHandled() {
  // Otherwise a picture opened later by other means would be timed from this key.
  if (opened_.isEmpty()) keyName_ = nullptr;
}

void TOpenTiming::PictureOpened(const QString& file) {
  if (enabled_) opened_ = file;
}

void TOpenTiming::Painted() {
  if (!enabled_ || opened_.isEmpty()) return;
  // Must precede the copy of the steps below, or the line would lack its paint time.
  Step("paint");
  const QByteArray file = opened_.toLocal8Bit();
  const QByteArray steps = steps_.toLocal8Bit();
  steps_.clear();
  if (launchPending_) {
    launchPending_ = false;
    std::fprintf(stderr, "lumaro-timing: launch %.1f ms %s [%s]\n",
                 launchOffsetMs_ + double(launch_.nsecsElapsed()) / 1e6, file.constData(),
                 steps.constData());
  }
  if (keyName_) {
    std::fprintf(stderr, "lumaro-timing: %s %.1f ms %s [%s]\n", keyName_,
                 double(key_.nsecsElapsed()) / 1e6, file.constData(), steps.constData());
    keyName_ = nullptr;
  }
  opened_.clear();
}

}  // namespace lumaro
