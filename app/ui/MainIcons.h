#pragma once
// The action icons, drawn by our own code so the program ships no image
// files. Index i is the icon of the actions with image index i.
#include <QIcon>

namespace lumaro {

constexpr int ActionIconCount = 19;

// Icon number index (0 .. ActionIconCount-1); a null icon for any other number.
QIcon ActionIcon(int index);

}  // namespace lumaro
