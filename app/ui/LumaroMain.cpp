// Program entry of the viewer: one window, one optional parameter (a folder,
// or a picture file whose folder is listed and which is then shown).
#include <QApplication>
#include <QLocale>

#include "app/ui/LaunchDecode.h"
#include "app/ui/Main.h"
#include "picture/formats/MetafileHook.h"
#include "picture/metafile/MetafileModule.h"
#include "sysinfo/Korvan_StrUtils.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  lumaro::SetMetafileRenderer(lumaro::metafile::RenderMetafileJob);
  QApplication::setApplicationName("Lumaro");
  QApplication::setApplicationDisplayName("Lumaro");
  // EXIF numbers are shown with the user's decimal separator.
  const QString point = QLocale().decimalPoint();
  if (!point.isEmpty()) lumaro::SetDecimalSeparator(char32_t(point.toUcs4().value(0, U'.')));
  const QStringList params = QApplication::arguments().mid(1);
  // The first picture decodes on a worker while the window is made.
  lumaro::TNeighbourPrefetch* launch = lumaro::StartLaunchDecode(params);
  lumaro::Twnd_lm_Main window;
  window.AdoptNeighbours(launch);
  window.UseSettings = true;
  window.SetCommandLine(params);
  window.show();
  return app.exec();
}
