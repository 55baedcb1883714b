/*
 * Holds the About dialog's wording in two languages and assembles its lines from plain values.
 * AboutTexts picks a set, and the line functions join its words with the facts they are given,
 * with no state of their own.
 */
#include "sysinfo/AboutTexts.h"

#include <cmath>

namespace lumaro {

namespace {

// Filled by position, so the order must follow the members of TAboutTexts: title, version, terms,
// system, memory.
const TAboutTexts kEnglish = {
    "About",
    "Version",
    "This program is free for private and commercial use. You use it at your own risk. "
    "All rights reserved; the program and its name are protected by copyright and trademark law.",
    "OS",
    "Memory",
};

const TAboutTexts kCzech = {
    "O programu",
    "Verze",
    "Tento program je zdarma pro soukromé i komerční použití. Používáte jej na vlastní nebezpečí. "
    "Všechna práva vyhrazena; program a jeho název jsou chráněny autorským a známkovým právem.",
    "OS",
    "Paměť",
};

std::string TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

const TAboutTexts& AboutTexts(bool czech) { return czech ? kCzech : kEnglish; }

std::string AboutVersionLine(const TAboutTexts& texts, std::string_view version) {
  return std::string(texts.VersionWord) + " " + std::string(version);
}

std::string AboutOSLine(const TAboutTexts& texts, std::string_view name, std::string_view edition) {
  // With an empty edition the trim removes the blank left at the end.
  return TrimBlanks(std::string(texts.OSWord) + ": " + std::string(name) + " " + std::string(edition));
}

std::string FormatGroupedWhole(double value, std::string_view groupSeparator) {
  const double rounded = std::round(value);  // halves away from zero
  // Tested after rounding: -0.4 becomes negative zero, which is not below 0, so the result is "0"
  // and not "-0".
  const bool negative = rounded < 0;
  std::string digits = std::to_string(static_cast<unsigned long long>(std::fabs(rounded)));
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in where the digits left are a multiple of three: 2097152 gets one before
    // index 1 (six left) and one before index 4 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out += groupSeparator;
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

std::string AboutMemoryLine(const TAboutTexts& texts, uint64_t bytes, std::string_view groupSeparator) {
  return std::string(texts.MemoryWord) + ": " + FormatGroupedWhole(double(bytes) / 1024.0, groupSeparator) +
         " KB";
}

std::string AboutCaption(const TAboutTexts& texts) { return std::string(texts.TitleWord) + "...."; }

std::string LinkCaption(std::string_view link) { return link.size() > 7 ? std::string(link.substr(7)) : std::string(); }

}  // namespace lumaro
