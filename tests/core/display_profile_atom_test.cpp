// The X11 property that carries each screen's colour profile.
#include <gtest/gtest.h>

#include "view/DisplayProfileAtom.h"

namespace lumaro {
namespace {
namespace display_profile_atom_test {

TEST(DisplayProfileAtom, FirstScreenHasThePlainNameOthersTheirNumber) {
  const std::pair<int, const char*> cases[] = {
      {0, "_ICC_PROFILE"}, {1, "_ICC_PROFILE_1"}, {2, "_ICC_PROFILE_2"}, {12, "_ICC_PROFILE_12"}, {-1, "_ICC_PROFILE"}};
  for (const auto& [screen, name] : cases) EXPECT_EQ(IccProfileAtomName(screen), name) << screen;
}

}  // namespace display_profile_atom_test
}  // namespace
}  // namespace lumaro
