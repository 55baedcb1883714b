/*
 * Catches the std::exception a handler's body throws and turns it into a report. GuardHandler is
 * RunGuarded with a report that writes to stderr before calling the hook, so a hook that throws
 * still leaves the first line behind.
 */
#include "sysinfo/ui/HandlerGuard.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace lumaro {

namespace {

// A local static is built on first use, whatever the order of start-up.
std::function<void(const QString&)>& HandlerReportHook() {
  static std::function<void(const QString&)> hook;
  return hook;
}

void Log(const char* where, const char* what) noexcept { std::fprintf(stderr, "lumaro: %s: %s\n", where, what); }

}  // namespace

bool RunGuarded(const std::function<void()>& body, const std::function<void(const QString&)>& report) noexcept {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    try {
      report(QString::fromUtf8(e.what()));
    } catch (const std::exception& again) {
      Log(e.what(), again.what());
    }
  }
  return false;
}

bool GuardHandler(const char* where, const std::function<void()>& body) noexcept {
  return RunGuarded(body, [where](const QString& text) {
    Log(where, text.toLocal8Bit().constData());
    if (HandlerReportHook()) HandlerReportHook()(QString::fromUtf8(where) + ": " + text);
  });
}

void SetHandlerReportHook(std::function<void(const QString&)> hook) { HandlerReportHook() = std::move(hook); }

}  // namespace lumaro
