#pragma once
// Which X11 property holds the colour profile of a screen. Colour-management
// tools publish the first screen's profile as _ICC_PROFILE on the root window
// and that of screen n > 0 as _ICC_PROFILE_n.
#include <string>

namespace lumaro {

// "_ICC_PROFILE" for screen 0 (and for a negative index, which no screen
// has), "_ICC_PROFILE_<n>" for screen n > 0.
std::string IccProfileAtomName(int screenIndex);

}  // namespace lumaro
