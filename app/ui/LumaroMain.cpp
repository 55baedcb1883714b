// Program entry of the viewer: one window, one optional parameter (a folder,
// or a picture file whose folder is listed and which is then shown).
#include <QApplication>
#include <QLocale>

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
  lumaro::Twnd_lm_Main window;
  window.UseSettings = true;
  window.SetCommandLine(QApplication::arguments().mid(1));
  window.show();
  return app.exec();
}
