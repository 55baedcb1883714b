/*
 * Places windows, stacks wait cursors and splits hints through plain Qt calls, keeping no state
 * here.
 */
#include "sysinfo/ui/DialogUtils.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace lumaro {

void CentreOnScreen(QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame(QPoint(0, 0), window.size());
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

// Qt stacks override cursors, so nested objects each remove one level.
TWaitCursor::TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

TWaitCursor::~TWaitCursor() { QApplication::restoreOverrideCursor(); }

void SetHint(QAction& action, const QString& hint) {
  const qsizetype bar = hint.indexOf('|');
  action.setProperty("Hint", hint);
  // "Open|Opens a file" has its bar at 4: tool tip "Open", status tip "Opens a file".
  action.setToolTip(bar < 0 ? hint : hint.left(bar));
  action.setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

}  // namespace lumaro
