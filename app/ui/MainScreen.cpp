#include "app/ui/MainScreen.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "browse/ui/ThumbStrip.h"
#include "sysinfo/ui/HandlerGuard.h"
#include "view/ui/DisplayProfile.h"
#include "view/ui/ImgView32.h"

namespace lumaro {

namespace {

void ApplyProfile(QScreen* screen, TImgView32* view, TThumbStrip* strip) {
  // Each screen may have a profile of its own; re-read, since a colour
  // manager may have changed it since the start.
  const std::shared_ptr<const TColorTransform> transform = DisplayTransformOf(screen);
  if (view) view->SetDisplayTransform(transform);
  if (strip) strip->SetColorTransform(transform);
}

}  // namespace

void FollowScreenProfile(QWidget* window, TImgView32* view, TThumbStrip* strip,
                         std::function<void()> remakeTiles) {
  QWindow* handle = window ? window->windowHandle() : nullptr;
  if (!handle) return;
  const QPointer<TImgView32> v(view);
  const QPointer<TThumbStrip> s(strip);
  QObject::connect(handle, &QWindow::screenChanged, window,
                   [v, s, remake = std::move(remakeTiles)](QScreen* screen) {
                     GuardHandler("screen change", [&] { ApplyProfile(screen, v.data(), s.data()); });
                     if (remake) remake();
                   });
  // The widgets start with the first screen's profile.
  if (QGuiApplication::screens().indexOf(handle->screen()) > 0)
    ApplyProfile(handle->screen(), view, strip);
}

}  // namespace lumaro
