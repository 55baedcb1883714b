#pragma once
// Qt's own texts (standard buttons, the file dialog, the input dialog) in the
// language of the interface, from the translations Qt ships ("qtbase_cs.qm").
#include <QString>

namespace lumaro {

// Installs Qt's translation for the language with this Windows language
// identifier, found in folder (Qt's own translations folder when empty), in
// place of the one installed before. English, a language of no known code
// and a translation missing or unreadable leave Qt's texts in English,
// quietly. True when a translation is installed.
bool InstallQtTranslation(int langId, const QString& folder = {});

}  // namespace lumaro
