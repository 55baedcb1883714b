#pragma once
// The boundary of every paint and event handler. Qt cannot carry an
// exception back through its event loop, so one escaping a handler ends the
// program; each handler runs its body here instead, and a failure (a
// std::bad_alloc in a paint included) ends only that handler, with a
// message.
#include <QString>
#include <functional>

namespace lumaro {

// Runs body and returns true. When a std::exception escapes it, report gets
// its text and false is returned; a report that fails in turn is written to
// stderr. Nothing escapes.
bool RunGuarded(const std::function<void()>& body, const std::function<void(const QString&)>& report) noexcept;

// For handlers that must not open a window (paints, resizes, mouse moves,
// queued events: a message box there would come back into the same
// handler): the report is a line on stderr naming where, and goes to the
// hook when one is set.
bool GuardHandler(const char* where, const std::function<void()>& body) noexcept;

// Where GuardHandler's reports go besides stderr; an empty function for
// none. For tests and for a window that shows them.
void SetHandlerReportHook(std::function<void(const QString&)> hook);

}  // namespace lumaro
