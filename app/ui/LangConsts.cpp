#include "app/ui/LangConsts.h"

#include <QHash>

namespace lumaro {

QString LangConst(const QString& name) {
  static const QHash<QString, QString> builtIn = {
      {"lc_Comment", "Comment"},
      {"lc_Dimensions", "Dimensions"},
      {"lc_EXIF", "EXIF"},
      {"lc_GPS", "GPS"},
      {"lc_ImageFormat", "Image format"},
      {"lc_Images", "images"},
      {"lc_Magnification", "Magnification"},
      {"lc_MakerNote", "Maker Note"},
      {"lc_Opacity", "Opacity"},
      {"lc_Overview", "Overview"},
      {"lc_Rotation", "Rotation"},
      {"lc_Size", "Size"},
      {"lc_Text", "Text"},
      {"lc_ThumbsCreated", "thumbs created"},
      {"lc_Timestamp", "Timestamp"},
  };
  return builtIn.value(name, name);
}

}  // namespace lumaro
