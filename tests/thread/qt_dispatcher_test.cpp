// The hand-over every worker result crosses to reach the window: closures
// posted from worker threads run on the Qt thread, each once, in the order
// each worker posted them, in slices that let other events in between; a
// failing closure ends only itself. Built without widgets, so that the
// ThreadSanitizer stage runs it too.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/ui/QtDispatcher.h"
#include "sysinfo/ui/HandlerGuard.h"

namespace lumaro::test {
namespace {
namespace qt_dispatcher_test {

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "lumaro-test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

// Runs the event loop until done() holds or a minute has passed.
template <class TDone>
bool ProcessEventsUntil(TDone done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 60000) return false;
    App().processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

TEST(QtDispatcher, ClosuresFromWorkersRunOnTheQtThreadOnceAndInOrder) {
  App();
  TQtDispatcher dispatcher;
  constexpr int kWorkers = 4;
  constexpr int kEach = 2000;
  // Touched on the Qt thread only: a closure run elsewhere is a race the
  // sanitizer reports, and a wrong thread is counted below.
  std::vector<std::vector<int>> seen(kWorkers);
  int offThread = 0;
  QThread* const qtThread = QThread::currentThread();
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i)
        dispatcher.Post([&, w, i] {
          if (QThread::currentThread() != qtThread) ++offThread;
          seen[size_t(w)].push_back(i);
        });
    });
  auto all = [&] {
    size_t n = 0;
    for (const auto& s : seen) n += s.size();
    return n == size_t(kWorkers * kEach);
  };
  const bool arrived = ProcessEventsUntil(all);
  for (std::thread& t : workers) t.join();
  ASSERT_TRUE(arrived || ProcessEventsUntil(all));
  EXPECT_EQ(offThread, 0);
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), size_t(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(s[size_t(i)], i) << "out of order";
  }
  // Nothing runs twice: the queue is empty once everything arrived.
  App().processEvents();
  EXPECT_TRUE(all());
}

TEST(QtDispatcher, ALongQueueLetsOtherEventsInBetweenItsSlices) {
  App();
  TQtDispatcher dispatcher;
  dispatcher.SliceMs = 1;
  int ran = 0;
  int ranWhenTimerFired = -1;
  constexpr int kClosures = 400;
  for (int i = 0; i < kClosures; ++i)
    dispatcher.Post([&ran] {
      ++ran;
      // Each closure takes long enough that one slice cannot hold them all.
      QElapsedTimer busy;
      busy.start();
      while (busy.nsecsElapsed() < 100000) {
      }
    });
  QTimer::singleShot(0, [&] { ranWhenTimerFired = ran; });
  ASSERT_TRUE(ProcessEventsUntil([&] { return ran == kClosures && ranWhenTimerFired >= 0; }));
  EXPECT_LT(ranWhenTimerFired, kClosures) << "the timer waited for the whole queue";
}

TEST(QtDispatcher, AFailingClosureEndsOnlyItself) {
  App();
  TQtDispatcher dispatcher;
  std::vector<QString> reports;
  SetHandlerReportHook([&reports](const QString& text) { reports.push_back(text); });
  int ran = 0;
  dispatcher.Post([&ran] { ++ran; });
  dispatcher.Post([] { throw std::runtime_error("worker result was bad"); });
  dispatcher.Post([&ran] { ++ran; });
  const bool done = ProcessEventsUntil([&] { return ran == 2; });
  SetHandlerReportHook({});
  ASSERT_TRUE(done);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].contains("worker result was bad")) << reports[0].toStdString();
}

}  // namespace qt_dispatcher_test
}  // namespace
}  // namespace lumaro::test
