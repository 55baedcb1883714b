#pragma once
// Small jobs every window and dialog shares: where a window first appears,
// the wait cursor of a long command, and the two texts of an action's hint.
#include <QString>

class QAction;
class QWidget;

namespace lumaro {

// Moves window so that its frame is centred on the free area of the screen
// it is on (the primary screen while it is on none), rather than on its
// owner.
void CentreOnScreen(QWidget& window);

// The hourglass while a command runs: shown by the constructor and taken
// away by the destructor, so it goes on every way out of the command,
// exceptions included.
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Sets an action's hint, "short|long": the part before the bar becomes the
// tool tip and the part after it the status bar text; a hint without a bar
// serves as both. The whole hint stays in the action's "Hint" property.
void SetHint(QAction& action, const QString& hint);

}  // namespace lumaro
