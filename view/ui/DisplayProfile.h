#pragma once
// The display's colour profile, as X11 colour-management tools publish it:
// the _ICC_PROFILE property of the root window. The view converts what it
// paints from sRGB to it. Other platforms (Wayland, offscreen) have none here.
#include <cstdint>
#include <memory>
#include <vector>

#include "view/ColorManage.h"

struct xcb_connection_t;

namespace lumaro {

// The profile bytes on the first screen's root window of the connection;
// empty when there is none or it is not a list of bytes.
std::vector<uint8_t> ReadRootWindowProfile(xcb_connection_t* connection);

// The sRGB-to-display transform of this session, read once on first use
// (only when Qt runs on xcb). Null when there is no profile, it is sRGB, or
// it cannot be used.
std::shared_ptr<const TColorTransform> DisplayTransform();

}  // namespace lumaro
