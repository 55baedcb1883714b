#pragma once
// A small INI file: sections of "key=value" lines, kept in file order. Key
// names are kept exactly as given (with brackets, parentheses and all), which
// the settings file needs for keys such as NormPos(1920x1080). Lookups ignore
// the case of section and key names, as users who edit the file expect.
//
// Values that would not survive a plain line (line breaks, blanks at either
// end, a leading double quote, a backslash inside quotes) are written quoted,
// with \\, \", \n, \r and \t escapes; every other value is written as it is.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumaro {

class TIniFile {
 public:
  struct TKey {
    std::string Name;
    std::string Value;
  };
  struct TSection {
    std::string Name;
    std::vector<TKey> Keys;
  };

  // Settings and language files are a few kilobytes; anything larger is not
  // one of ours and is read as empty.
  static constexpr uint64_t kMaxFileSize = 1 << 20;

  // Parses text. Lines before the first section header belong to a section
  // with an empty name. Text with a NUL byte or that is not UTF-8 is binary
  // and gives an empty file.
  static TIniFile Parse(std::string_view text);
  // The file at path parsed; empty when it is missing, unreadable, binary or
  // larger than kMaxFileSize.
  static TIniFile Load(const std::string& path);

  std::string Text() const;
  // Writes Text() through the atomic writer; throws EFileError.
  void Save(const std::string& path) const;

  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key, const std::string& def) const;
  // Appends the key, or replaces the value of the first key of that name.
  void Write(std::string_view section, std::string_view key, std::string_view value);

  const std::vector<TSection>& Sections() const { return sections_; }
  const TSection* FindSection(std::string_view name) const;

 private:
  TSection& SectionFor(std::string_view name);
  std::vector<TSection> sections_;
};

// Case-insensitive comparison of ASCII names.
bool SameName(std::string_view a, std::string_view b);

}  // namespace lumaro
