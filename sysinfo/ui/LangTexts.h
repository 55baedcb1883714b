#pragma once
// The numbered texts of windows and dialogs in the language chosen. The
// program's translator lives above the dialogs (app/), so it hands its lookup
// down here; until it does, every text is the built-in English one.
#include <QString>
#include <functional>
#include <string>

namespace lumaro {

using TLangTextSource = std::function<std::string(const char* section, int number, const char* builtIn)>;

// Where LangText looks its texts up; an empty function for the built-in ones.
void SetLangTextSource(TLangTextSource source);

// A numbered text of a window's section in the current language.
QString LangText(const char* section, int number, const char* builtIn);

}  // namespace lumaro
