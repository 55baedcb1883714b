#include "app/ui/LangConsts.h"

namespace lumaro {

TTranslator& AppTranslator() {
  static TTranslator translator;
  // The dialogs below the window read their numbered texts through it.
  static const bool handedDown = [] {
    SetLangTextSource([](const char* section, int number, const char* builtIn) {
      return translator.Text(section, number, builtIn);
    });
    return true;
  }();
  (void)handedDown;
  return translator;
}

TLangWords AppWords() {
  return [](std::string_view name) { return AppTranslator().Const(name); };
}

QString LangConst(const QString& name) {
  return QString::fromStdString(AppTranslator().Const(name.toStdString()));
}

QString ImageCountText(qsizetype count) { return QString("%1 %2").arg(count).arg(LangConst("lc_Images")); }

// The translator hands its lookup down before the first dialog asks.
[[maybe_unused]] const bool kLangTextsHandedDown = (AppTranslator(), true);

}  // namespace lumaro
