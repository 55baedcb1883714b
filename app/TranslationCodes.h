#pragma once
// The codes under which translation files of other components (the widget
// toolkit's own texts: standard buttons, the file dialog) are named for a
// language of the program: "cs", "de", "pt_BR", ...
#include <string>
#include <vector>

namespace lumaro {

// The codes of the language with this Windows language identifier, most
// specific first: the language and region ("pt_BR"), then the language alone
// ("pt"). None for English (the built-in language, which needs no
// translation) and for an identifier of no language known here: a negative
// or oversized number, or one whose language part is unknown.
std::vector<std::string> LangIdTranslationCodes(int langId);

}  // namespace lumaro
