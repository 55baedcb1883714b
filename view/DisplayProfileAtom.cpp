/*
 * Builds a screen's property name from its index: 2 gives _ICC_PROFILE_2.
 */
#include "view/DisplayProfileAtom.h"

namespace lumaro {

std::string IccProfileAtomName(int screenIndex) {
  std::string name = "_ICC_PROFILE";
  if (screenIndex > 0) name += "_" + std::to_string(screenIndex);
  return name;
}

}  // namespace lumaro
