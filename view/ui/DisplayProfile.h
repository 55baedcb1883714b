#pragma once
// The display's colour profile, as X11 colour-management tools publish it:
// the _ICC_PROFILE property of the root window for the first screen,
// _ICC_PROFILE_n for screen n > 0. The view and the thumbnail strip convert
// what they paint from sRGB to it. Other platforms (Wayland, offscreen) have
// none here.
#include <cstdint>
#include <memory>
#include <vector>

#include "picture/ColorManage.h"

class QScreen;
struct xcb_connection_t;

namespace lumaro {

// The profile bytes of screen screenIndex (0 for the first) on the first
// screen's root window of the connection, where the tools put every screen's
// property; a later screen without a property of its own gets the first
// screen's. Empty when there is none or it is not a list of bytes.
std::vector<uint8_t> ReadRootWindowProfile(xcb_connection_t* connection, int screenIndex = 0);

// The sRGB-to-display transform of the first screen, read once on first use
// (only when Qt runs on xcb). Null when there is no profile, it is sRGB, or
// it cannot be used.
std::shared_ptr<const TColorTransform> DisplayTransform();

// The same for the screen a window is on (its index among the application's
// screens), read afresh: called when a window moves to another screen, whose
// profile a colour manager may have set since the start.
std::shared_ptr<const TColorTransform> DisplayTransformOf(const QScreen* screen);

}  // namespace lumaro
