/*
 * Reads INI text into ordered sections of keys, answers lookups and writes the sections back as
 * text. Load and Parse fill the sections, Read and Write work on them in memory, and changes reach
 * the disk only through Save. Names match without regard to ASCII case throughout. Comment lines
 * and blank lines are not kept, so saving a loaded file drops them.
 */
#include "prefs/IniFile.h"

#include <cerrno>
#include <exception>

#include "base/FileIO.h"

namespace lumaro {

namespace {

bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many continuation bytes follow; 9 marks a byte that cannot start a
    // sequence. 0xC3 gives 1, since 0xC3 >> 5 is 6.
    const size_t more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (more > 3 || more >= s.size() - i) return more == 0;
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += more + 1;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string Unquote(std::string_view v) {
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
  std::string out;
  for (size_t i = 1; i + 1 < v.size(); ++i) {
    char c = v[i];
    // A backslash right before the closing quote has nothing to escape and stays as it is. An
    // escape other than n, r or t yields the character itself, which covers the quote and the
    // backslash.
    if (c == '\\' && i + 2 < v.size()) {
      const char e = v[++i];
      c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
    }
    out += c;
  }
  return out;
}

// True for values that Parse would not give back unchanged if written bare: outer blanks are
// trimmed, a leading quote may be taken for quoting, and a line break ends the entry. Inner
// backslashes need no quotes, as Unquote decodes only quoted values.
bool NeedsQuotes(std::string_view v) {
  if (v.empty()) return false;
  if (v.front() == '"' || v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t') return true;
  return v.find_first_of("\n\r") != std::string_view::npos;
}

std::string Quoted(std::string_view v) {
  std::string out = "\"";
  for (const char c : v) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

TIniFile TIniFile::Parse(std::string_view text) {
  TIniFile ini;
  // Text with a NUL byte or malformed UTF-8 is refused whole, giving an empty result.
  if (text.find('\0') != std::string_view::npos || !IsUtf8(text)) return ini;
  // Left in place, the byte order mark would keep a header on the first line from being
  // recognised.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Set anew by each SectionFor call, so it is not used after a later append to the sections.
  TSection* section = nullptr;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = &ini.SectionFor(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    // Keys ahead of the first header go to a section with an empty name.
    if (!section) section = &ini.SectionFor("");
    const std::string_view name = Trim(line.substr(0, eq));
    // A later duplicate does not replace the first: lookups find the first.
    section->Keys.push_back({std::string(name), Unquote(Trim(line.substr(eq + 1)))});
  }
  return ini;
}

TIniFile TIniFile::Load(const std::string& path) {
  try {
    return Parse(
        [&] {
          const std::vector<uint8_t> bytes = ReadWholeFile(path, kMaxFileSize);
          return std::string(bytes.begin(), bytes.end());
        }());
  } catch (const std::exception&) {
    // A failed read looks the same to the caller as an empty file.
    return {};
  }
}

std::string TIniFile::Text() const {
  std::string out;
  for (const TSection& s : sections_) {
    if (!out.empty()) out += "\n";
    // The unnamed section can go without a header only when it comes first; further down, its keys
    // would be read back into the section above.
    if (!s.Name.empty() || &s != &sections_.front()) out += "[" + s.Name + "]\n";
    for (const TKey& k : s.Keys) out += k.Name + "=" + (NeedsQuotes(k.Value) ? Quoted(k.Value) : k.Value) + "\n";
  }
  return out;
}

void TIniFile::Save(const std::string& path) const {
  const std::string text = Text();
  WriteFileAtomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view name) const {
  for (const TSection& s : sections_)
    if (SameName(s.Name, name)) return &s;
  return nullptr;
}

std::optional<std::string> TIniFile::Read(std::string_view section, std::string_view key) const {
  if (const TSection* s = FindSection(section))
    for (const TKey& k : s->Keys)
      if (SameName(k.Name, key)) return k.Value;
  return std::nullopt;
}

// The default stands in only for a missing key; a key stored with an empty value returns the empty
// string.
std::string TIniFile::ReadString(std::string_view section, std::string_view key, const std::string& def) const {
  return Read(section, key).value_or(def);
}

TIniFile::TSection& TIniFile::SectionFor(std::string_view name) {
  for (TSection& s : sections_)
    if (SameName(s.Name, name)) return s;
  sections_.push_back({std::string(name), {}});
  return sections_.back();
}

// Replaces the first match, the one Read finds, and keeps its place and the spelling of its name;
// otherwise the key is added at the section's end.
void TIniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  TSection& s = SectionFor(section);
  for (TKey& k : s.Keys)
    if (SameName(k.Name, key)) {
      k.Value = value;
      return;
    }
  s.Keys.push_back({std::string(key), std::string(value)});
}

}  // namespace lumaro
