/*
 * Supplies the interface texts in the chosen language, with the English ones built in as the
 * fallback. FindLanguageFiles collects valid language files through LoadLanguageFile; the list
 * then goes to TTranslator::SetLanguageFiles, and Switch picks a language by index. From then on
 * Const and Text ask the current file first and fall back to the built-in text when it has no
 * entry. The static tables here hold the names of languages by Windows identifier, the named
 * constants and the numbered texts of the main window.
 */
#include "app/LangFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "picture/formats/DecodeControl.h"
#include "prefs/Settings.h"

namespace lumaro {

namespace {

// One known Windows language identifier with its locale and the language's name for itself. Both
// strings are literals, so a row may be pointed to for the life of the program.
struct TLangIdName {
  int LangId;
  const char* Locale;
  const char* Native;
};

// Searched from the front by identifier, so the rows need no order, but a repeated identifier
// would hide the later row. Locales may repeat: 1034 and 3082 both give "es-ES".
constexpr TLangIdName kLangIds[] = {
    {1026, "bg-BG", "Български"},     {1027, "ca-ES", "Català"},          {1028, "zh-TW", "中文(繁體)"},
    {1029, "cs-CZ", "Čeština"},       {1030, "da-DK", "Dansk"},           {1031, "de-DE", "Deutsch"},
    {1032, "el-GR", "Ελληνικά"},      {1033, "en-US", "English"},         {1034, "es-ES", "Español"},
    {1035, "fi-FI", "Suomi"},         {1036, "fr-FR", "Français"},        {1037, "he-IL", "עברית"},
    {1038, "hu-HU", "Magyar"},        {1040, "it-IT", "Italiano"},        {1041, "ja-JP", "日本語"},
    {1042, "ko-KR", "한국어"},        {1043, "nl-NL", "Nederlands"},      {1044, "nb-NO", "Norsk bokmål"},
    {1045, "pl-PL", "Polski"},        {1046, "pt-BR", "Português (Brasil)"}, {1048, "ro-RO", "Română"},
    {1049, "ru-RU", "Русский"},       {1050, "hr-HR", "Hrvatski"},        {1051, "sk-SK", "Slovenčina"},
    {1053, "sv-SE", "Svenska"},       {1055, "tr-TR", "Türkçe"},          {1058, "uk-UA", "Українська"},
    {1060, "sl-SI", "Slovenščina"},   {1061, "et-EE", "Eesti"},           {1062, "lv-LV", "Latviešu"},
    {1063, "lt-LT", "Lietuvių"},      {2052, "zh-CN", "中文(简体)"},      {2057, "en-GB", "English (United Kingdom)"},
    {2070, "pt-PT", "Português"},     {3082, "es-ES", "Español"},         {3079, "de-AT", "Deutsch (Österreich)"},
    {2055, "de-CH", "Deutsch (Schweiz)"},
};

// The row of langId, or null when the table has none; LangIdLocale and LangIdNativeName each turn
// that null into their own fallback.
const TLangIdName* FindLangId(int langId) {
  for (const TLangIdName& n : kLangIds)
    if (n.LangId == langId) return &n;
  return nullptr;
}

}  // namespace

// The header fixes the size at 22, so adding a row means raising the number in both places.
// Raising it without adding a row would compile and leave null pointers at the end, which Const
// would then compare names with.
const TLangConst kLangConsts[22] = {
    {"lc_Comment", "Comment"},
    {"lc_Dimensions", "Dimensions"},
    {"lc_Duration", "Duration"},
    {"lc_EXIF", "EXIF"},
    {"lc_Frames", "Frames"},
    {"lc_GPS", "GPS"},
    {DecodedAsKey(TDecodedAs::RawHalfSize), DecodedAsWord(TDecodedAs::RawHalfSize)},
    {"lc_ImageFormat", "Image format"},
    {"lc_Images", "images"},
    {"lc_Magnification", "Magnification"},
    {"lc_MakerNote", "Maker Note"},
    {"lc_NotRestored", "The picture could not be put back:"},
    {"lc_NotTrashed", "The picture could not be moved to the trash and stays where it is:"},
    {"lc_Opacity", "Opacity"},
    {"lc_Overview", "Overview"},
    {DecodedAsKey(TDecodedAs::RawPreview), DecodedAsWord(TDecodedAs::RawPreview)},
    {"lc_Restored", "Put back:"},
    {"lc_Rotation", "Rotation"},
    {"lc_Size", "Size"},
    {"lc_Text", "Text"},
    {"lc_ThumbsCreated", "thumbs created"},
    {"lc_Timestamp", "Timestamp"},
};

// The numbers are the keys in a language file's "Main" section, so changing one cuts that text off
// from existing translations. A caption and a hint of the same component have numbers of their
// own, as acRotateLeft has 60 and 61.
const TMainText kMainTexts[] = {
    {1, "wnd_lm_Main", TTextProp::Caption, "Lumaro"},
    {60, "acRotateLeft", TTextProp::Caption, "Rotate Left"},
    {61, "acRotateLeft", TTextProp::Hint, "Rotate Left"},
    {62, "acRotateRight", TTextProp::Caption, "Rotate Right"},
    {63, "acRotateRight", TTextProp::Hint, "Rotate Right"},
    {64, "acFlipHorz", TTextProp::Caption, "Flip Horizontally"},
    {65, "acFlipHorz", TTextProp::Hint, "Flip Horizontally"},
    {66, "acFlipVert", TTextProp::Caption, "Flip Vertically"},
    {67, "acFlipVert", TTextProp::Hint, "Flip Vertically"},
    {68, "acAbout", TTextProp::Caption, "About..."},
    {69, "acAbout", TTextProp::Hint, "About"},
    {70, "acMode", TTextProp::Caption, "Scale Mode"},
    {71, "acMode", TTextProp::Hint, "Scale Mode"},
    {74, "acMagnifier", TTextProp::Caption, "Magnifier"},
    {75, "acMagnifier", TTextProp::Hint, "Magnifier"},
    {76, "acExit", TTextProp::Caption, "E&xit"},
    {77, "acExit", TTextProp::Hint, "Exit|Quits the application"},
    {78, "acInvert", TTextProp::Caption, "Invert"},
    {79, "acInvert", TTextProp::Hint, "Invert"},
    {80, "acGrayScale", TTextProp::Caption, "GrayScale"},
    {81, "acGrayScale", TTextProp::Hint, "GrayScale"},
    {82, "acNext", TTextProp::Caption, "Next image"},
    {83, "acNext", TTextProp::Hint, "Next image"},
    {84, "acPrev", TTextProp::Caption, "Previous image"},
    {85, "acPrev", TTextProp::Hint, "Previous image"},
    {86, "acEqualize", TTextProp::Caption, "Equalize"},
    {87, "acEqualize", TTextProp::Hint, "Equalize"},
    {88, "acPrefs", TTextProp::Caption, "Preferences..."},
    {89, "acPrefs", TTextProp::Hint, "Preferences"},
    {90, "acFullScreen", TTextProp::Caption, "Full Screen"},
    {91, "acFullScreen", TTextProp::Hint, "Full Screen"},
    {92, "acCopy", TTextProp::Caption, "Copy"},
    {93, "acCopy", TTextProp::Hint, "Copy"},
    {94, "acCopySection", TTextProp::Caption, "Copy Section"},
    {95, "acCopySection", TTextProp::Hint, "Copy Section"},
    {96, "acSave", TTextProp::Caption, "&Save..."},
    {97, "acSave", TTextProp::Hint, "Save"},
    {98, "SavePreview", TTextProp::Hint, "Preview"},
    {99, "acRefresh", TTextProp::Caption, "Refresh"},
    {100, "acRefresh", TTextProp::Hint, "Refresh"},
    {101, "mmFile", TTextProp::Caption, "File"},
    {106, "mmEdit", TTextProp::Caption, "Edit"},
    {107, "mmView", TTextProp::Caption, "View"},
    {109, "mmHelp", TTextProp::Caption, "Help"},
    {146, "mmLang", TTextProp::Caption, "Language"},
    {148, "FlipPanel1", TTextProp::Caption, "Histogram"},
    {172, "FlipPanel2", TTextProp::Caption, "Magnifier Properties"},
    {174, "lOpa", TTextProp::Caption, "Opacity:"},
    {176, "lMag", TTextProp::Caption, "Magnification:"},
    {178, "lRot", TTextProp::Caption, "Rotation:"},
    {180, "MagnInterpolate", TTextProp::Caption, "Interpolated"},
    {181, "acEXIF", TTextProp::Caption, "EXIF Properties"},
    {183, "acEXIF", TTextProp::Hint, "EXIF properties"},
    {230, "acDelete", TTextProp::Caption, "Move to &Trash"},
    {231, "acDelete", TTextProp::Hint, "Move to Trash|Moves the picture to the trash"},
    {232, "acUndo", TTextProp::Caption, "&Undo"},
    {233, "acUndo", TTextProp::Hint, "Undo|Puts the last picture moved to the trash back"},
    {234, "acSlideshow", TTextProp::Caption, "Slideshow"},
    {235, "acSlideshow", TTextProp::Hint, "Slideshow|Shows the folder full screen, one picture after another"},
};
// The header declares the array without a bound, so other sources cannot take its size and need
// this count.
const size_t kMainTextCount = std::size(kMainTexts);

// An identifier that kLangIds does not know is accepted all the same; the language is then offered
// as "Language N".
std::optional<TLanguageFile> LoadLanguageFile(const std::string& path) {
  TLanguageFile file;
  file.Path = path;
  file.Texts = TIniFile::Load(path);
  // The empty section name stands for the lines before the first section, where LANGID is
  // declared.
  const auto id = ParseIniInt(file.Texts.ReadString("", "LANGID", ""));
  // The built-in identifier 1033 is refused because index 0 already offers that language.
  if (!id || *id == 0 || *id == kBuiltInLangId) return std::nullopt;
  file.LangId = *id;
  return file;
}

// Two files with the same LANGID are both kept, and each becomes a language of its own in the
// list.
std::vector<TLanguageFile> FindLanguageFiles(const std::vector<std::string>& folders) {
  std::vector<TLanguageFile> result;
  for (const std::string& folder : folders) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms keep a missing or unreadable folder from throwing: error is set, the
    // loop ends and the next folder follows. A failure in is_regular_file passes over just that
    // entry, as increment sets error anew before the loop tests it.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const auto& p = it->path();
      if (p.extension() == ".lng" && it->is_regular_file(error)) names.push_back(p.string());
    }
    // A directory is read in no specified order; sorting keeps the language indexes the same from
    // run to run while the files stay the same.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      if (auto file = LoadLanguageFile(name)) result.push_back(std::move(*file));
  }
  return result;
}

// LangIdTranslationCodes splits this text at the hyphen: 2070 gives "pt-PT", from which it makes
// "pt_PT" and then "pt".
std::string LangIdLocale(int langId) {
  const TLangIdName* n = FindLangId(langId);
  return n ? n->Locale : "";
}

std::string LangIdNativeName(int langId) {
  const TLangIdName* n = FindLangId(langId);
  return n ? n->Native : "Language " + std::to_string(langId);
}

// Goes back to the built-in language, since the old index could mean another file in the new list.
// Switch has to be called again afterwards, and pointers from CurrentFile are no longer valid.
void TTranslator::SetLanguageFiles(std::vector<TLanguageFile> files) {
  files_ = std::move(files);
  current_ = 0;
}

std::string TTranslator::Name(int index) const {
  return LangIdNativeName(LangId(index));
}

// Index k stands for files_[k - 1]; 0 and any index out of range give 1033, so Name answers
// "English" for them.
int TTranslator::LangId(int index) const {
  return index >= 1 && index <= static_cast<int>(files_.size()) ? files_[index - 1].LangId : kBuiltInLangId;
}

void TTranslator::Switch(int index) { current_ = index >= 0 && index < Count() ? index : 0; }

// Null while the built-in language is current. The pointer goes into files_ and holds until the
// list is replaced.
const TLanguageFile* TTranslator::CurrentFile() const {
  return current_ >= 1 && current_ <= static_cast<int>(files_.size()) ? &files_[current_ - 1] : nullptr;
}

// With the built-in language "lc_Size" gives "Size"; a name found neither in the file nor in the
// table comes back unchanged, so a missing constant shows up as its own name.
std::string TTranslator::Const(std::string_view name) const {
  if (const TLanguageFile* f = CurrentFile())
    if (auto text = f->Texts.Read("Constants", name)) return *text;
  for (const TLangConst& c : kLangConsts)
    if (name == c.Name) return c.Text;
  return std::string(name);
}

// The number is looked up as decimal text, so 60 in "Main" is the key "60". The caller brings the
// built-in text, as this method does not search kMainTexts.
std::string TTranslator::Text(std::string_view section, int number, std::string_view builtIn) const {
  if (const TLanguageFile* f = CurrentFile())
    if (auto text = f->Texts.Read(section, std::to_string(number))) return *text;
  return std::string(builtIn);
}

}  // namespace lumaro
