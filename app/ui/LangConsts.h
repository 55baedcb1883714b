#pragma once
// The Qt face of the program's translation table: the languages on offer,
// the one chosen, and the texts asked for by name ("lc_...") or by number.
#include <QString>

#include "app/LangFile.h"
#include "picture/formats/DecodeControl.h"
#include "sysinfo/ui/LangTexts.h"

namespace lumaro {

// The program's one translator; the windows and dialogs read their texts
// from it, so a window opened later starts in the language chosen.
TTranslator& AppTranslator();

// The text of the constant in the current language; the name itself when
// it is unknown.
QString LangConst(const QString& name);
// The constants by name in the current language, for the core's texts.
TLangWords AppWords();
// The count of the pictures listed as the status bar shows it ("12 images").
QString ImageCountText(qsizetype count);

}  // namespace lumaro
