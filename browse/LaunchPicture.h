#pragma once
// The picture a launch shows first, known before the window exists, so that
// its decode can start while the window is made: the file named on the
// command line, or the first picture of the folder named there in the
// listing's own order. A guess the window does not confirm costs a decode
// and nothing else: the first open takes over a decode of that path only.
#include <string>

namespace lumaro {

// The absolute path (as the window's listing spells it) of the picture a
// launch with argument will open first; empty when there is none.
std::string LaunchPicture(const std::string& argument, const std::string& mask);

}  // namespace lumaro
