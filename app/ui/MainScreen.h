#pragma once
// The picture view and the thumbnail strip paint in the colour profile of the
// screen the window is on, and follow the window to another screen.
#include <functional>

class QWidget;

namespace lumaro {

class TImgView32;
class TThumbStrip;

// Called once the window has its native window (when first shown): takes the
// profile of the window's screen now and again whenever it moves to another,
// then calls remakeTiles on a move, since the strip's tiles were made for the
// screen before (its profile, its device pixel ratio).
void FollowScreenProfile(QWidget* window, TImgView32* view, TThumbStrip* strip,
                         std::function<void()> remakeTiles);

}  // namespace lumaro
