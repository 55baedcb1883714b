#include "app/ui/LangConsts.h"

namespace lumaro {

TTranslator& AppTranslator() {
  static TTranslator translator;
  return translator;
}

TLangWords AppWords() {
  return [](std::string_view name) { return AppTranslator().Const(name); };
}

QString LangConst(const QString& name) {
  return QString::fromStdString(AppTranslator().Const(name.toStdString()));
}

QString LangText(const char* section, int number, const char* builtIn) {
  return QString::fromStdString(AppTranslator().Text(section, number, builtIn));
}

}  // namespace lumaro
