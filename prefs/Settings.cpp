/*
 * Converts between the settings file's text and the typed settings record, and turns a stored
 * placement into a window state and rectangle. One table of keys drives both ReadSettings and
 * WriteSettings: the member pointer in a row picks the parser in Assign and the format in TextOf,
 * so the two directions stay in step. The position quads bypass the table because one of their two
 * key names carries the screen size. A stored rectangle passes two filters: RestorePlacement drops
 * it at another pixel density, and NormalWindowRect drops it when its size or place is unusable.
 */
#include "prefs/Settings.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <variant>

#include "base/FileIO.h"

namespace lumaro {

namespace {

using TField = std::variant<std::string TSettings::*, int TSettings::*, bool TSettings::*>;

// The member type held in Field selects parsing and formatting, so a new plain setting of one of
// these three types needs only a record member and one table row.
struct TSettingDef {
  const char* Key;
  TField Field;
  const char* Default;  // read like a value from the file
};

// Every plain key of section "Main", in the order it is written. The two
// position keys depend on the screen and are handled apart.
constexpr TSettingDef kSettingDefs[] = {
    {"FormVersion", &TSettings::FormVersion, "0"},
    {"ShowCmd", &TSettings::ShowCmd, "1"},
    {"Flags", &TSettings::Flags, "0"},
    {"PixelsPerInch", &TSettings::PixelsPerInch, "0"},
    {"FlipContainer_Width", &TSettings::FlipContainer_Width, "225"},
    {"FlipContainer_Visible", &TSettings::FlipContainer_Visible, "TRUE"},
    {"FlipPanel1_Expanded", &TSettings::FlipPanel1_Expanded, "TRUE"},
    {"FlipPanel2_Expanded", &TSettings::FlipPanel2_Expanded, "TRUE"},
    {"ShellTree_Width", &TSettings::ShellTree_Width, "214"},
    {"ThumbPanel_Height", &TSettings::ThumbPanel_Height, "150"},
    {"LastFolder", &TSettings::LastFolder, ""},
    {"Language", &TSettings::Language, "0"},
    {"SlideshowSeconds", &TSettings::SlideshowSeconds, "4"},
    {"SlideshowLoop", &TSettings::SlideshowLoop, "FALSE"},
};

// Only blanks go; a tab stays and makes a number or boolean unreadable.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// False when text does not read as the field's type; the field is unchanged.
bool Assign(TSettings& s, const TField& field, const std::string& text) {
  if (auto p = std::get_if<std::string TSettings::*>(&field)) {
    s.*(*p) = text;
    return true;
  }
  if (auto p = std::get_if<int TSettings::*>(&field)) {
    const auto v = ParseIniInt(text);
    if (v) s.*(*p) = *v;
    return v.has_value();
  }
  const auto v = ParseIniBool(text);
  if (v) s.*std::get<bool TSettings::*>(field) = *v;
  return v.has_value();
}

std::string TextOf(const TSettings& s, const TField& field) {
  if (auto p = std::get_if<std::string TSettings::*>(&field)) return s.*(*p);
  if (auto p = std::get_if<int TSettings::*>(&field)) return std::to_string(s.*(*p));
  return s.*std::get<bool TSettings::*>(field) ? "TRUE" : "FALSE";
}

std::string ResolutionKey(const char* key, const TScreenFacts& screen) {
  return std::string(key) + "(" + std::to_string(screen.Width) + "x" + std::to_string(screen.Height) + ")";
}

std::optional<TQuad> ReadQuad(const TIniFile& ini, const char* key, const TScreenFacts& screen) {
  // The key for this resolution wins even when its value is malformed; the plain key is asked only
  // when that one is absent.
  auto text = ini.Read(kSettingsSection, ResolutionKey(key, screen));
  if (!text) text = ini.Read(kSettingsSection, key);
  return text ? ParseQuad(*text) : std::nullopt;
}

}  // namespace

std::optional<bool> ParseIniBool(std::string_view text) {
  text = Trimmed(text);
  for (const char* word : {"TRUE", "YES", "Y"})
    if (SameName(text, word)) return true;
  for (const char* word : {"FALSE", "NO", "N"})
    if (SameName(text, word)) return false;
  return std::nullopt;
}

std::optional<int> ParseIniInt(std::string_view text) {
  text = Trimmed(text);
  // from_chars takes a minus but no plus sign, so a leading plus is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end check turns down "12px"; a
  // number beyond int comes back as an error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<TQuad> ParseQuad(std::string_view text) {
  TQuad quad{};
  for (int i = 0; i < 4; ++i) {
    // The first three numbers need a comma after them and the fourth takes all the rest, so
    // "1,2,3,4,5" fails when ParseIniInt gets "4,5".
    const size_t comma = i < 3 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    const auto v = ParseIniInt(text.substr(0, comma));
    if (!v) return std::nullopt;
    quad[i] = *v;
    text = i < 3 ? text.substr(comma + 1) : std::string_view();
  }
  return quad;
}

std::string QuadText(const TQuad& q) {
  char buffer[64];
  // Four 32-bit numbers of at most 11 characters, three commas and the closing NUL need 48 bytes.
  std::snprintf(buffer, sizeof buffer, "%d,%d,%d,%d", q[0], q[1], q[2], q[3]);
  return buffer;
}

int ValidSlideshowSeconds(int seconds) {
  return seconds >= kSlideshowSecondsMin && seconds <= kSlideshowSecondsMax ? seconds : kSlideshowSecondsDefault;
}

TSettings ReadSettings(const TIniFile& ini, const TScreenFacts& screen) {
  TSettings s;
  for (const TSettingDef& def : kSettingDefs) {
    const auto text = ini.Read(kSettingsSection, def.Key);
    // A failed Assign leaves the field as it was, so the default text then goes through the same
    // parser.
    if (!text || !Assign(s, def.Field, *text)) Assign(s, def.Field, def.Default);
  }
  // A stored 0 or 90 reads well as an int, so the loop lets it pass and only this check turns it
  // into 4.
  s.SlideshowSeconds = ValidSlideshowSeconds(s.SlideshowSeconds);
  s.MinMaxPos = ReadQuad(ini, "MinMaxPos", screen);
  s.NormPos = ReadQuad(ini, "NormPos", screen);
  return s;
}

void WriteSettings(TIniFile& ini, const TSettings& s, const TScreenFacts& screen) {
  for (const TSettingDef& def : kSettingDefs) ini.Write(kSettingsSection, def.Key, TextOf(s, def.Field));
  const std::pair<const char*, const std::optional<TQuad>*> quads[] = {{"MinMaxPos", &s.MinMaxPos},
                                                                       {"NormPos", &s.NormPos}};
  for (const auto& [key, quad] : quads) {
    // An absent quad leaves the position the file already holds.
    if (!*quad) continue;
    // The plain key holds the position saved last at whatever resolution, which ReadQuad falls
    // back on for a screen size without its own key.
    ini.Write(kSettingsSection, key, QuadText(**quad));
    ini.Write(kSettingsSection, ResolutionKey(key, screen), QuadText(**quad));
  }
}

TPlacement RestorePlacement(const TSettings& s, const TScreenFacts& screen) {
  TPlacement p;
  // A file without PixelsPerInch gives 0, which does not match a screen of 96, so its rectangle is
  // not used.
  if (s.PixelsPerInch == screen.PixelsPerInch) p.NormPos = s.NormPos;
  switch (s.ShowCmd) {
    case 3: p.State = TWindowState::Maximized; break;
    case 2:
    case 6:
    case 7: p.State = TWindowState::Minimized; break;
    default: p.State = TWindowState::Normal;
  }
  return p;
}

std::optional<TWindowRect> NormalWindowRect(const TQuad& r, const TQuad& desktop) {
  const int64_t width = int64_t(r[2]) - r[0], height = int64_t(r[3]) - r[1];
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
  const bool known = int64_t(desktop[2]) > desktop[0] && int64_t(desktop[3]) > desktop[1];
  // The comparisons are strict because right and bottom lie just outside: a window starting at
  // 1920 on a desktop that ends at 1920 shares no pixel with it.
  const bool overlaps = r[0] < desktop[2] && r[2] > desktop[0] && r[1] < desktop[3] && r[3] > desktop[1];
  if (known && !overlaps) return std::nullopt;
  return TWindowRect{r[0], r[1], int(width), int(height)};
}

int ShowCmdOf(TWindowState state) {
  return state == TWindowState::Maximized ? 3 : state == TWindowState::Minimized ? 2 : 1;
}

std::string SettingsFilePath(const std::string& programFile, bool removable, const std::string& configFolder) {
  const size_t slash = programFile.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = programFile.rfind('.');
  // A dot before the file name belongs to a folder: "/opt/app.d/viewer" becomes
  // "/opt/app.d/viewer.ini", not "/opt/app.ini".
  std::string path = (dot == std::string::npos || dot < nameStart ? programFile : programFile.substr(0, dot)) + ".ini";
  if (removable) return path;
  std::string folder = configFolder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + path.substr(nameStart);
}

void SaveSettingsFile(const TIniFile& ini, const std::string& path, const std::string& configFolder) {
  std::string folder = configFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const size_t slash = path.rfind('/');
  // The folder part of path must equal folder exactly, which is why trailing slashes were stripped
  // above; a path in a subfolder does not match.
  if (!folder.empty() && slash != std::string::npos && path.compare(0, slash, folder) == 0 && slash == folder.size())
    CreateFolders(folder, 0700);
  ini.Save(path);
}

}  // namespace lumaro
