#pragma once
// The About dialog's own texts, English and Czech, and the lines it makes
// from the start-up facts. The dialog only shows what these return.
#include <cstdint>
#include <string>
#include <string_view>

namespace lumaro {

struct TAboutTexts {
  std::string_view TitleWord;
  std::string_view VersionWord;
  std::string_view Terms;
  std::string_view OSWord;
  std::string_view MemoryWord;
};

// The Czech set when czech, the English one otherwise.
const TAboutTexts& AboutTexts(bool czech);

// The maker's links as stored; the labels show them without their scheme.
inline constexpr std::string_view kDefaultEmailLink = "mailto:lumaro@example.org";
inline constexpr std::string_view kDefaultHomepageLink = "http://lumaro.example.org";

// "Version 1.4.0.0".
std::string AboutVersionLine(const TAboutTexts& texts, std::string_view version);
// "OS: name edition", trimmed at both ends only, so an empty name leaves two
// blanks after the colon.
std::string AboutOSLine(const TAboutTexts& texts, std::string_view name, std::string_view edition);
// "Memory: 2,097,152 KB": the bytes / 1024 rounded to a whole number, its
// thousands grouped with groupSeparator (the user's locale's).
std::string AboutMemoryLine(const TAboutTexts& texts, uint64_t bytes, std::string_view groupSeparator);
// The window caption: the title word and four dots.
std::string AboutCaption(const TAboutTexts& texts);
// A link's text from its 8th character on ("mailto:" and "http://" are 7).
std::string LinkCaption(std::string_view link);

// value rounded half away from zero, in groups of three digits.
std::string FormatGroupedWhole(double value, std::string_view groupSeparator);

}  // namespace lumaro
