#pragma once
// The action icons, drawn by our own code so the program ships no image
// files. Index i is the icon of the actions with image index i.
#include <QIcon>
#include <QPixmap>

namespace lumaro {

constexpr int ActionIconCount = 19;

// Icon number index (0 .. ActionIconCount-1); a null icon for any other number.
// It holds a drawing at each size the tool bar may ask for, also at device
// pixel ratio 2 (16, 24 and 32 pixels, and twice those), so that no size is
// an enlarged copy of a smaller one.
QIcon ActionIcon(int index);

// The glyph of icon index drawn at side x side pixels (device pixel ratio 1).
QPixmap ActionGlyph(int index, int side);

}  // namespace lumaro
