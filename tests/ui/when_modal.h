#pragma once
// Acting on a modal dialog from within the event loop of its exec.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace lumaro::test {

// Runs act on the modal dialog of type T once it is up (it is looked for
// from the event loop of its exec), with a generous deadline.
template <class T>
void WhenModal(std::function<void(T*)> act) {
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [act, timer, poll] {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      act(dialog);
      *poll = nullptr;  // break the cycle
      return;
    }
    if (timer->elapsed() > 30000) {
      ADD_FAILURE() << "no modal dialog appeared";
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
      return;
    }
    QTimer::singleShot(10, *poll);
  };
  QTimer::singleShot(0, *poll);
}

}  // namespace lumaro::test
