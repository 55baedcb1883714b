/*
 * Sends the text of a failed handler to the hook when one is set, and otherwise to a modal message
 * box.
 */
#include "app/ui/ErrorReport.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>

#include "sysinfo/ui/HandlerGuard.h"

namespace lumaro {

namespace {
std::function<void(const QString&)>& ErrorReportHook() {
  // Built on first use, so a hook can be set even while other static objects are being
  // constructed.
  static std::function<void(const QString&)> hook;
  return hook;
}
}  // namespace

void SetErrorReportHook(std::function<void(const QString&)> hook) { ErrorReportHook() = std::move(hook); }

void ShowErrorReport(QWidget* parent, const QString& text) {
  if (ErrorReportHook()) {
    ErrorReportHook()(text);
    return;
  }
  QMessageBox::critical(parent, QApplication::applicationName(), text);
}

bool RunHandler(QWidget* parent, const std::function<void()>& body) {
  return RunGuarded(body, [parent](const QString& text) { ShowErrorReport(parent, text); });
}

}  // namespace lumaro
