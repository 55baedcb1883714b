#pragma once
// What the program remembers between runs, as one typed record, and the one
// table of its keys in section "Main" of the settings file. The window reads
// and writes the record; only this unit knows the key names.
#include <array>
#include <optional>
#include <string>

#include "prefs/IniFile.h"

namespace lumaro {

// Four integers stored as "%d,%d,%d,%d".
using TQuad = std::array<int, 4>;

struct TSettings {
  std::string LastFolder;
  int Language = 0;
  int FlipContainer_Width = 225;
  bool FlipContainer_Visible = true;
  bool FlipPanel1_Expanded = true;
  bool FlipPanel2_Expanded = true;
  int ShellTree_Width = 214;
  int ThumbPanel_Height = 150;
  int ShowCmd = 1;  // 1 normal, 2 minimized, 3 maximized
  int Flags = 0;
  int PixelsPerInch = 0;
  int FormVersion = 0;
  // Seconds each picture of a slideshow stays, and whether it starts over
  // after the last picture.
  int SlideshowSeconds = 4;
  bool SlideshowLoop = false;
  // Minimized x, y and maximized x, y; absent when not stored.
  std::optional<TQuad> MinMaxPos;
  // Left, top, right, bottom of the normal rectangle; absent when not stored.
  std::optional<TQuad> NormPos;
};

// The slideshow's interval in seconds: from 1 to 60, 4 unless chosen.
constexpr int kSlideshowSecondsMin = 1;
constexpr int kSlideshowSecondsMax = 60;
constexpr int kSlideshowSecondsDefault = 4;
// seconds when it lies in the range, else the default: a stored value out of
// range is not what anybody chose.
int ValidSlideshowSeconds(int seconds);

// The screen the placement belongs to: a rectangle stored at one resolution
// is kept apart from those of other resolutions.
struct TScreenFacts {
  int Width = 0;
  int Height = 0;
  int PixelsPerInch = 96;
};

constexpr const char* kSettingsSection = "Main";

// The record from the file's section "Main". A missing key, or a value that
// does not read as its type, gives the key's default.
TSettings ReadSettings(const TIniFile& ini, const TScreenFacts& screen);
// Writes every key into ini, keeping whatever else the file holds (such as
// the placement stored at other resolutions).
void WriteSettings(TIniFile& ini, const TSettings& settings, const TScreenFacts& screen);

enum class TWindowState { Normal, Minimized, Maximized };

struct TPlacement {
  std::optional<TQuad> NormPos;  // only when stored at this pixels-per-inch value
  TWindowState State = TWindowState::Normal;
};

// How the window is placed at start from what was stored.
TPlacement RestorePlacement(const TSettings& settings, const TScreenFacts& screen);
struct TWindowRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};
// The window rectangle a stored NormPos (left, top, right, bottom) gives, or
// none: a file may hold anything, so the width and height are taken in 64
// bits and must be positive and fit an int, and the rectangle must overlap
// desktop (the rectangle of all screens, in the same form) by at least one
// pixel, or the window would open where nobody can see it. An empty desktop
// (no screen known) is not checked.
std::optional<TWindowRect> NormalWindowRect(const TQuad& stored, const TQuad& desktop);

// The ShowCmd value for a window state.
int ShowCmdOf(TWindowState state);

// Booleans read "TRUE", "YES", "Y" and "FALSE", "NO", "N" (any case).
std::optional<bool> ParseIniBool(std::string_view text);
std::optional<int> ParseIniInt(std::string_view text);
std::optional<TQuad> ParseQuad(std::string_view text);
std::string QuadText(const TQuad& quad);

// The settings file: beside the program (its name with ".ini" for its
// extension) when it runs from a removable drive, else the same file name
// in configFolder. An empty configFolder gives the name at the root.
std::string SettingsFilePath(const std::string& programFile, bool removable, const std::string& configFolder);

// Writes ini as the settings file at path. When path lies directly in
// configFolder (the user's configuration folder), that folder is made first
// if it is missing, with its missing parents, mode 0700, as on a new account
// that has no ~/.config yet; nothing is made for a file elsewhere (beside the
// program), and no folder below configFolder. Throws EFileError.
void SaveSettingsFile(const TIniFile& ini, const std::string& path, const std::string& configFolder);

}  // namespace lumaro
