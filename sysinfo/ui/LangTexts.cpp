/*
 * Keeps one program-wide lookup function, empty at first; while it is empty, LangText reads
 * builtIn as UTF-8, otherwise it converts the lookup's result.
 */
#include "sysinfo/ui/LangTexts.h"

#include <utility>

namespace lumaro {

namespace {

TLangTextSource& Source() {
  static TLangTextSource source;
  return source;
}

}  // namespace

void SetLangTextSource(TLangTextSource source) { Source() = std::move(source); }

QString LangText(const char* section, int number, const char* builtIn) {
  const TLangTextSource& source = Source();
  return source ? QString::fromStdString(source(section, number, builtIn)) : QString::fromUtf8(builtIn);
}

}  // namespace lumaro
