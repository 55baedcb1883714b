#pragma once
// The one QApplication of a GUI test process.
#include <QApplication>

namespace lumaro::test {

// Creates the application on first use. It lives until the process ends on
// purpose: destroyed among the static objects at exit, it would outlive parts
// of Qt it still calls on, and the process would crash after its tests passed.
inline void EnsureTestApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "lumaro-test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  QApplication::setApplicationName("Lumaro");
}

}  // namespace lumaro::test
