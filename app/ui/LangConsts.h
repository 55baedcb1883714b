#pragma once
// Texts asked for by name ("lc_..."): the built-in English texts. Language
// files may replace them later; callers always go through LangConst.
#include <QString>

namespace lumaro {

// The text of the constant; the name itself when it is unknown.
QString LangConst(const QString& name);

}  // namespace lumaro
