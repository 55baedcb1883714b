/*
 * Fetches the display's colour profile from a root window property over XCB and turns it into an
 * sRGB-to-display transform. Both transform functions borrow Qt's connection, read the bytes with
 * ReadRootWindowProfile and hand them to MakeSrgbToDisplay; without an xcb connection they return
 * null. DisplayTransform keeps its first result, while DisplayTransformOf asks the server at each
 * call.
 */
#include "view/ui/DisplayProfile.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

#include "view/DisplayProfileAtom.h"

namespace lumaro {

namespace {

// Real display profiles are a few kilobytes to a few hundred; anything past
// this is no profile worth reading.
constexpr uint32_t kMaxProfileBytes = 16u << 20;

// The bytes of the named property on root; empty when the atom or the
// property does not exist or holds no bytes.
std::vector<uint8_t> ReadProperty(xcb_connection_t* connection, xcb_window_t root,
                                  const std::string& name) {
  // The argument 1 asks for an existing atom only, so looking does not create one. XCB replies are
  // allocated with malloc, hence std::free, which also accepts null.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.c_str()), nullptr);
  const xcb_atom_t property = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(atom);
  if (property == XCB_ATOM_NONE) return {};  // nobody ever set one
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, root, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                       kMaxProfileBytes / 4),
      nullptr);
  std::vector<uint8_t> bytes;
  // The request counts in 4-byte units, so it covers at most 16 MiB. Bytes left over mean a longer
  // property, which is dropped whole because a cut profile is useless.
  if (reply && reply->format == 8 && reply->bytes_after == 0) {
    const auto* value = static_cast<const uint8_t*>(xcb_get_property_value(reply));
    bytes.assign(value, value + xcb_get_property_value_length(reply));
  }
  std::free(reply);
  return bytes;
}

// The connection stays Qt's and must not be closed by callers.
xcb_connection_t* QtConnection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

std::vector<uint8_t> ReadRootWindowProfile(xcb_connection_t* connection, int screenIndex) {
  if (!connection || xcb_connection_has_error(connection)) return {};
  const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
  if (!screen.data) return {};
  std::vector<uint8_t> bytes = ReadProperty(connection, screen.data->root, IccProfileAtomName(screenIndex));
  if (bytes.empty() && screenIndex > 0)
    bytes = ReadProperty(connection, screen.data->root, IccProfileAtomName(0));
  return bytes;
}

std::shared_ptr<const TColorTransform> DisplayTransform() {
  // A null result is kept as well, so a profile set later is not noticed here.
  static const std::shared_ptr<const TColorTransform> transform = []() -> std::shared_ptr<const TColorTransform> {
    xcb_connection_t* connection = QtConnection();
    return connection ? MakeSrgbToDisplay(ReadRootWindowProfile(connection)) : nullptr;
  }();
  return transform;
}

std::shared_ptr<const TColorTransform> DisplayTransformOf(const QScreen* screen) {
  xcb_connection_t* connection = QtConnection();
  if (!connection) return nullptr;
  // indexOf gives -1 for a null or unknown screen, which then counts as the first.
  const int index = int(QGuiApplication::screens().indexOf(const_cast<QScreen*>(screen)));
  return MakeSrgbToDisplay(ReadRootWindowProfile(connection, index > 0 ? index : 0));
}

}  // namespace lumaro
