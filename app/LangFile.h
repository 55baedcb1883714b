#pragma once
// Languages of the interface: the built-in English one and one per language
// file ("*.lng", UTF-8, INI form) found beside the program. A file declares
// its Windows language identifier as "LANGID" before its first section and
// gives its texts in sections: "Main" (the main window's texts by number),
// "EXIF" and "Prefs" (the dialogs' texts by number) and "Constants" (the
// texts asked for by name, "lc_...").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prefs/IniFile.h"

namespace lumaro {

constexpr int kBuiltInLangId = 1033;  // English (United States)

struct TLanguageFile {
  std::string Path;
  int LangId = 0;
  TIniFile Texts;
};

// Reads one language file; none when it is unreadable or its LANGID is
// missing, 0 or the built-in language's.
std::optional<TLanguageFile> LoadLanguageFile(const std::string& path);
// The valid language files of the folders, folder by folder, each folder's
// files in the order of their names; sub-folders are not searched.
std::vector<TLanguageFile> FindLanguageFiles(const std::vector<std::string>& folders);

// The locale ("cs-CZ") and the language's own name ("Čeština") of a Windows
// language identifier; an unknown identifier gives an empty locale and
// "Language N".
std::string LangIdLocale(int langId);
std::string LangIdNativeName(int langId);

// The translation constants and their built-in texts.
struct TLangConst {
  const char* Name;
  const char* Text;
};
extern const TLangConst kLangConsts[22];

// A translatable text of the main window: its number in section "Main", the
// component (an action, menu or control's name) and which of its texts.
enum class TTextProp { Caption, Hint };
struct TMainText {
  int Number;
  const char* Component;
  TTextProp Prop;
  const char* Text;  // the built-in text
};
extern const TMainText kMainTexts[];
extern const size_t kMainTextCount;

// The languages on offer and the one chosen. Language 0 is built in; file k
// (from 0) is language k + 1.
class TTranslator {
 public:
  void SetLanguageFiles(std::vector<TLanguageFile> files);
  int Count() const { return static_cast<int>(files_.size()) + 1; }
  std::string Name(int index) const;
  int LangId(int index) const;
  // An index outside 0 .. Count() - 1 chooses the built-in language.
  void Switch(int index);
  int Current() const { return current_; }

  // A constant's text in the current language: the file's when it gives
  // one, else the built-in text, else the name itself.
  std::string Const(std::string_view name) const;
  // A numbered text of a window's section ("Main", "EXIF", "Prefs") in the
  // current language, or builtIn when the language has none.
  std::string Text(std::string_view section, int number, std::string_view builtIn) const;

 private:
  const TLanguageFile* CurrentFile() const;
  std::vector<TLanguageFile> files_;
  int current_ = 0;
};

}  // namespace lumaro
