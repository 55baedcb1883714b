#pragma once
// The picture view and the thumbnail strip paint in the colour profile of the
// screen the window is on, and follow the window to another screen.
class QWidget;

namespace lumaro {

class TImgView32;
class TThumbStrip;

// Called once the window has its native window (when first shown): takes the
// profile of the window's screen now and again whenever it moves to another.
void FollowScreenProfile(QWidget* window, TImgView32* view, TThumbStrip* strip);

}  // namespace lumaro
