#include "view/ui/DisplayProfile.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace lumaro {

namespace {

// Real display profiles are a few kilobytes to a few hundred; anything past
// this is no profile worth reading.
constexpr uint32_t kMaxProfileBytes = 16u << 20;

}  // namespace

std::vector<uint8_t> ReadRootWindowProfile(xcb_connection_t* connection) {
  if (!connection || xcb_connection_has_error(connection)) return {};
  const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
  if (!screen.data) return {};
  static constexpr char kName[] = "_ICC_PROFILE";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, uint16_t(std::strlen(kName)), kName), nullptr);
  const xcb_atom_t property = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(atom);
  if (property == XCB_ATOM_NONE) return {};  // nobody ever set one
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, screen.data->root, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                       kMaxProfileBytes / 4),
      nullptr);
  std::vector<uint8_t> bytes;
  if (reply && reply->format == 8 && reply->bytes_after == 0) {
    const auto* value = static_cast<const uint8_t*>(xcb_get_property_value(reply));
    bytes.assign(value, value + xcb_get_property_value_length(reply));
  }
  std::free(reply);
  return bytes;
}

std::shared_ptr<const TColorTransform> DisplayTransform() {
  static const std::shared_ptr<const TColorTransform> transform = []() -> std::shared_ptr<const TColorTransform> {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return nullptr;
    return MakeSrgbToDisplay(ReadRootWindowProfile(x11->connection()));
  }();
  return transform;
}

}  // namespace lumaro
