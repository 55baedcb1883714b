#pragma once
// The rows of the property tree as data: five sections (Overview, EXIF, GPS,
// Maker Note, Comment) of name and value rows for one picture file, the
// texts the copy commands put on the clipboard, and the rule that carries
// the sections' open or shut state from one picture to the next. The tree
// widget and lumaro-cli both show what this unit builds.
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/formats/DecodeControl.h"

namespace lumaro {

class TEXIF;

struct TRGB {
  uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(const TRGB&, const TRGB&) = default;
};

// Colours of the tree.
constexpr TRGB kSectionColor{251, 239, 208};  // section rows and the indent strip
constexpr TRGB kWhite{255, 255, 255};
constexpr TRGB kTreeColor{236, 235, 230};
constexpr TRGB kMakerNoteColor{214, 211, 201};
constexpr TRGB kGrey{128, 128, 128};
constexpr TRGB kSilver{192, 192, 192};
constexpr TRGB kBlack{0, 0, 0};
constexpr TRGB kSelectionColor{149, 184, 219};

// Texts of a row hold at most this many characters.
constexpr size_t kInfoTextLimit = 255;

// The record of one row. A new row is all zero: empty texts, false flags,
// tag 0, black colours.
struct TInfoNode {
  std::string Caption;  // a translation constant's name when CaptionIsKey
  bool IsItem = false;
  std::string Value;
  int32_t TagNo = 0;  // EXIF tag of an entry row, -1 for the comment row
  TRGB BackColor{};
  TRGB FontColor{};
  bool CaptionIsKey = false;
  friend bool operator==(const TInfoNode&, const TInfoNode&) = default;
};

// The first kInfoTextLimit characters of a UTF-8 text (never half a character).
std::string CutInfoText(std::string_view text);

enum TInfoSection { isOverview, isEXIF, isGPS, isMakerNote, isComment };
constexpr int kInfoSectionCount = 5;
// The constant names of the five section rows, in tree order.
extern const std::array<const char*, kInfoSectionCount> kInfoSectionCaptions;
// The section rows as they are made with the window.
TInfoNode InfoSectionNode(TInfoSection section);

using TInfoRows = std::array<std::vector<TInfoNode>, kInfoSectionCount>;

// What the Overview's file rows say about the picture shown.
struct TInfoFile {
  std::string Path;
  int Width = 0;  // of the picture as loaded, before any turn
  int Height = 0;
  // A camera RAW's preview or half-size development: the row says so.
  TDecodedAs DecodedAs = TDecodedAs::Picture;
  // The words of that remark in the window's language; English when empty.
  TLangWords Words = {};
};

// Appends the rows for a file whose EXIF data reader has read, section by
// section. When a value text fails, the rows made so far stay in rows and the
// error goes on to the caller.
void BuildInfoRows(const TEXIF& reader, const TInfoFile& file, TInfoRows& rows);

// The time one play of an animation takes: "1250 ms".
std::string AnimationDurationText(int64_t ms);

// "%1.0n B": whole bytes with separator between groups of three digits.
std::string FormatFileSizeText(int64_t size, std::string_view thousandsSeparator);
// The user's thousands separator (from the locale of the environment).
std::string UserThousandsSeparator();
// The time as a file's date and time of the old DOS form keep it (odd
// seconds go down), in local time, as the user's short date and long time;
// only the date when the time is exactly midnight.
std::string FormatFileTimeText(std::time_t time);

// The open state of the five sections for the next picture: as they were,
// unless all were shut (as at the start), when all open.
std::array<bool, kInfoSectionCount> NextExpansion(const std::array<bool, kInfoSectionCount>& before);

// "%s = %s" of a row's name as shown and its value.
std::string CopyRowText(std::string_view name, std::string_view value);
// Every row of a section as CopyRowText, each line ending in CR LF.
std::string CopySectionText(const std::vector<std::pair<std::string, std::string>>& rows);

// The tree as text: per section a line "[Name]" and its rows as Copy Section
// gives them, tabs, line breaks and backslashes in texts written as \t, \n,
// \r and \\. translate gives the shown text of a constant's name.
std::string InfoRowsText(const TInfoRows& rows, const std::function<std::string(std::string_view)>& translate);

}  // namespace lumaro
