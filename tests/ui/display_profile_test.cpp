// The display profile as X11 colour-management tools publish it. Needs an X
// server (run under Xvfb with DISPLAY set); skipped without one, and on a
// server whose root window carries a profile already.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "view/ui/DisplayProfile.h"

namespace lumaro {
namespace {
namespace display_profile_test {

struct TConnection {
  xcb_connection_t* handle = nullptr;
  ~TConnection() {
    if (handle) xcb_disconnect(handle);
  }
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return atom;
}

TEST(DisplayProfile, RootWindowPropertyIsReadWhole) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
  TConnection c;
  c.handle = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c.handle)) GTEST_SKIP() << "no X server";
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.handle)).data->root;
  const xcb_atom_t property = Atom(c.handle, "_ICC_PROFILE");
  // A desktop's own display profile is never overwritten by a test.
  xcb_get_property_reply_t* existing = xcb_get_property_reply(
      c.handle, xcb_get_property(c.handle, 0, root, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
  const bool taken = existing && existing->type != XCB_ATOM_NONE;
  std::free(existing);
  if (taken) GTEST_SKIP() << "the X server has a display profile already";
  // Larger than one request's worth of reply would be if read in words, and
  // with bytes of every value.
  std::vector<uint8_t> profile(70001);
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = uint8_t(i * 7 + i / 256);
  xcb_change_property(c.handle, XCB_PROP_MODE_REPLACE, root, property, XCB_ATOM_CARDINAL, 8,
                      uint32_t(profile.size()), profile.data());
  std::free(xcb_get_input_focus_reply(c.handle, xcb_get_input_focus(c.handle), nullptr));
  EXPECT_EQ(ReadRootWindowProfile(c.handle), profile);

  // 32-bit items are no byte stream: not taken for a profile.
  const uint32_t words[2] = {1, 2};
  xcb_change_property(c.handle, XCB_PROP_MODE_REPLACE, root, property, XCB_ATOM_CARDINAL, 32, 2, words);
  std::free(xcb_get_input_focus_reply(c.handle, xcb_get_input_focus(c.handle), nullptr));
  EXPECT_TRUE(ReadRootWindowProfile(c.handle).empty());

  xcb_delete_property(c.handle, root, property);
  std::free(xcb_get_input_focus_reply(c.handle, xcb_get_input_focus(c.handle), nullptr));
  EXPECT_TRUE(ReadRootWindowProfile(c.handle).empty());
  EXPECT_TRUE(ReadRootWindowProfile(nullptr).empty());
}

// Screen n > 0 has its own property, _ICC_PROFILE_n, on the first screen's
// root window; without one it shares the first screen's.
TEST(DisplayProfile, LaterScreensReadTheirOwnPropertyElseTheFirst) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
  TConnection c;
  c.handle = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c.handle)) GTEST_SKIP() << "no X server";
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.handle)).data->root;
  const xcb_atom_t first = Atom(c.handle, "_ICC_PROFILE"), second = Atom(c.handle, "_ICC_PROFILE_1");
  for (const xcb_atom_t property : {first, second}) {
    xcb_get_property_reply_t* existing = xcb_get_property_reply(
        c.handle, xcb_get_property(c.handle, 0, root, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
    const bool taken = existing && existing->type != XCB_ATOM_NONE;
    std::free(existing);
    if (taken) GTEST_SKIP() << "the X server has display profiles already";
  }
  const auto set = [&](xcb_atom_t property, const std::vector<uint8_t>& bytes) {
    xcb_change_property(c.handle, XCB_PROP_MODE_REPLACE, root, property, XCB_ATOM_CARDINAL, 8,
                        uint32_t(bytes.size()), bytes.data());
    std::free(xcb_get_input_focus_reply(c.handle, xcb_get_input_focus(c.handle), nullptr));
  };
  const std::vector<uint8_t> a(300, 0xA1), b(400, 0xB2);
  set(first, a);
  EXPECT_EQ(ReadRootWindowProfile(c.handle, 1), a) << "no profile of its own: the first screen's";
  set(second, b);
  EXPECT_EQ(ReadRootWindowProfile(c.handle, 0), a);
  EXPECT_EQ(ReadRootWindowProfile(c.handle, 1), b);
  EXPECT_EQ(ReadRootWindowProfile(c.handle, 2), a);
  xcb_delete_property(c.handle, root, first);
  xcb_delete_property(c.handle, root, second);
  std::free(xcb_get_input_focus_reply(c.handle, xcb_get_input_focus(c.handle), nullptr));
  EXPECT_TRUE(ReadRootWindowProfile(c.handle, 1).empty());
}

}  // namespace display_profile_test
}  // namespace
}  // namespace lumaro
