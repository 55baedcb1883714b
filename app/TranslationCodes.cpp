#include "app/TranslationCodes.h"

#include <iterator>

#include "app/LangFile.h"

namespace lumaro {

namespace {

// A Windows language identifier: bits 0-9 the primary language, 10-15 the
// sub-language (mostly the region), 16-19 a sort order that says nothing
// about the language; the bits above are reserved and set in no valid one.
constexpr int kMaxLangId = 0xFFFFF;
constexpr int kLangMask = 0xFFFF;
constexpr int kPrimaryMask = 0x3FF;
constexpr int kPrimaryEnglish = 0x09;

struct TPrimaryCode {
  int Primary;
  const char* Code;
};

// ISO 639-1 codes of the primary languages.
constexpr TPrimaryCode kPrimaryCodes[] = {
    {0x01, "ar"}, {0x02, "bg"}, {0x03, "ca"}, {0x04, "zh"}, {0x05, "cs"}, {0x06, "da"}, {0x07, "de"},
    {0x08, "el"}, {0x0A, "es"}, {0x0B, "fi"}, {0x0C, "fr"}, {0x0D, "he"}, {0x0E, "hu"}, {0x0F, "is"},
    {0x10, "it"}, {0x11, "ja"}, {0x12, "ko"}, {0x13, "nl"}, {0x14, "nb"}, {0x15, "pl"}, {0x16, "pt"},
    {0x18, "ro"}, {0x19, "ru"}, {0x1A, "hr"}, {0x1B, "sk"}, {0x1C, "sq"}, {0x1D, "sv"}, {0x1E, "th"},
    {0x1F, "tr"}, {0x20, "ur"}, {0x21, "id"}, {0x22, "uk"}, {0x23, "be"}, {0x24, "sl"}, {0x25, "et"},
    {0x26, "lv"}, {0x27, "lt"}, {0x29, "fa"}, {0x2A, "vi"}, {0x2B, "hy"}, {0x2D, "eu"}, {0x2F, "mk"},
    {0x36, "af"}, {0x37, "ka"}, {0x38, "fo"}, {0x39, "hi"}, {0x3C, "ga"}, {0x3E, "ms"}, {0x3F, "kk"},
    {0x41, "sw"}, {0x52, "cy"}, {0x56, "gl"}, {0x91, "gd"},
};

// Sub-languages that are a language of their own under a shared primary one.
constexpr TPrimaryCode kOwnLanguages[] = {
    {0x0814, "nn"},                                  // Norwegian (Nynorsk)
    {0x081A, "sr"}, {0x0C1A, "sr"}, {0x181A, "sr"},  // Serbian
    {0x141A, "bs"}, {0x201A, "bs"},                  // Bosnian
};

const char* CodeOf(const TPrimaryCode* begin, const TPrimaryCode* end, int key) {
  for (const TPrimaryCode* c = begin; c != end; ++c)
    if (c->Primary == key) return c->Code;
  return nullptr;
}

}  // namespace

std::vector<std::string> LangIdTranslationCodes(int langId) {
  if (langId <= 0 || langId > kMaxLangId) return {};
  const int lang = langId & kLangMask;
  const int primary = lang & kPrimaryMask;
  if (primary == kPrimaryEnglish) return {};
  const char* code = CodeOf(std::begin(kOwnLanguages), std::end(kOwnLanguages), lang);
  if (!code) code = CodeOf(std::begin(kPrimaryCodes), std::end(kPrimaryCodes), primary);
  if (!code) return {};
  std::vector<std::string> codes;
  // The region comes from the locale table, and only when that table agrees
  // on the language ("cs-CZ" for Czech).
  const std::string locale = LangIdLocale(lang);
  const std::string language = code;
  if (locale.size() > language.size() + 1 && locale.compare(0, language.size(), language) == 0 &&
      locale[language.size()] == '-')
    codes.push_back(language + "_" + locale.substr(language.size() + 1));
  codes.push_back(language);
  return codes;
}

}  // namespace lumaro
