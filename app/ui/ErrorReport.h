#pragma once
// The application's default error report. Every event handler runs its body
// through RunHandler: an exception ends only that handler, its text is shown
// in a message box, and the program goes on.
#include <QString>
#include <functional>
#include <stdexcept>

class QWidget;

namespace lumaro {

// A failure of the application shell (for example a folder the tree cannot
// select). The text is shown to the user as it is.
class EAppError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  explicit EAppError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Runs body; a std::exception escaping it is reported and swallowed.
// Returns false when the body failed.
bool RunHandler(QWidget* parent, const std::function<void()>& body);

// Shows text the way an escaped exception is shown.
void ShowErrorReport(QWidget* parent, const QString& text);

// While a hook is set, reports go to it instead of a modal message box, so
// tests can observe them. Pass an empty function to restore the box.
void SetErrorReportHook(std::function<void(const QString&)> hook);

}  // namespace lumaro
