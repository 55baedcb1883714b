/*
 * Turns a picture's file facts and EXIF entries into rows of text and colour, and formats the
 * texts for display and copying. BuildInfoRows fills the sections in order: file rows and camera
 * rows go to the Overview, then each entry list goes to its own section. Every row passes through
 * AddRow, which limits its texts. Size and time texts take the separator and date form from one
 * shared locale object, so the process locale stays untouched.
 */
#include "info/InfoRows.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstdio>

#include "exif/EXIF_Intf.h"
#include "picture/ImageFormats.h"
#include "picture/formats/FrameSource.h"
#include "picture/formats/TiffTags.h"
#include "sysinfo/Korvan_Files.h"
#include "sysinfo/Korvan_StrUtils.h"

namespace lumaro {

namespace {

// The camera settings shown in Overview, in this order: exposure time,
// F number, ISO speed, exposure bias, metering mode, flash, focal length,
// white balance.
constexpr uint16_t kOverviewExifTags[] = {33434, 33437, 34855, 37380, 37383, 37385, 37386, 41987};
constexpr uint16_t kModelTag = 272;
constexpr uint16_t kSceneCaptureTypeTag = 41990;
// Rows of the Canon settings arrays that say most about the shot.
constexpr uint16_t kCanonOverviewTags[] = {20, 11};
constexpr uint8_t kCanonMaker = 1;

// The user's locale from the environment, made once and kept for the run;
// the program's own C locale is not changed, so number formatting elsewhere
// stays as it is.
locale_t UserLocale() {
  // newlocale gives null when the environment names a locale that is not installed; the C locale
  // then takes its place.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return loc;
}

// Both texts are cut here, so the limit holds whichever caller makes the row. With key set, the
// caption is a constant's name that InfoRowsText translates when it writes the row; otherwise it
// is shown as it stands.
void AddRow(std::vector<TInfoNode>& section, std::string_view caption, std::string_view value, TRGB back,
            TRGB font, int32_t tag = 0, bool key = false) {
  TInfoNode node;
  node.IsItem = true;
  node.Caption = CutInfoText(caption);
  node.Value = CutInfoText(value);
  node.BackColor = back;
  node.FontColor = font;
  node.TagNo = tag;
  node.CaptionIsKey = key;
  section.push_back(std::move(node));
}

void AddFileRows(const TInfoFile& file, std::vector<TInfoNode>& overview) {
  const auto add = [&](const char* key, const std::string& value) {
    AddRow(overview, key, value, kWhite, kGrey, 0, true);
  };
  add("lc_ImageFormat", GetFormatName(file.Path));
  // Only the magnitude counts for the reader: a height of -600 is shown as 600.
  std::string dimensions = std::to_string(std::abs(file.Width)) + " x " + std::to_string(std::abs(file.Height));
  if (const std::string as = DecodedAsText(file.DecodedAs, file.Words); !as.empty()) dimensions += " (" + as + ")";
  add("lc_Dimensions", dimensions);
  // An animation's frames and the time one play takes.
  if (TAnimationFacts facts; QueryAnimation(file.Path, facts)) {
    add("lc_Frames", std::to_string(facts.FrameCount));
    add("lc_Duration", AnimationDurationText(facts.TotalMs));
  }
  add("lc_Size", FormatFileSizeText(FileSizeByName(file.Path), UserThousandsSeparator()));
  const auto time = FileLastWriteTime(file.Path);
  // A file without a readable time still gets its row, with an empty value.
  add("lc_Timestamp", time ? FormatFileTimeText(*time) : std::string());
}

void AddCameraRows(const TEXIF& x, std::vector<TInfoNode>& overview) {
  const auto add = [&](const TTagEntry& e, const std::string& value) { AddRow(overview, e.Name, value, kWhite, kBlack); };
  // A Tag of 0 marks an entry that was not found. Rows for such tags are left out here and below,
  // so the number of camera rows varies from file to file.
  if (const TTagEntry model = x.FindIFD0Tag(kModelTag); model.Tag != 0)
    add(model, IFDValueText(model) + " (" + IFDValueText(x.FindIFD0Tag(kTagMake)) + ")");
  for (const uint16_t tag : kOverviewExifTags)
    if (const TTagEntry e = x.FindEXIFTag(tag); e.Tag != 0) add(e, EXIFValueText(e));
  // For this maker the two settings rows replace the scene capture type. The else belongs to the
  // maker test, so a file of this maker with neither setting gets no scene row either.
  if (x.MakerType() == kCanonMaker) {
    for (const uint16_t tag : kCanonOverviewTags)
      if (const TTagEntry e = x.FindMakerNoteTag(tag); e.Tag != 0) add(e, MakerNoteValueText(x.MakerType(), e));
  } else if (const TTagEntry e = x.FindEXIFTag(kSceneCaptureTypeTag); e.Tag != 0) {
    add(e, EXIFValueText(e));
  }
}

template <typename Get, typename Text>
void AddEntryRows(int count, Get get, Text text, TRGB back, std::vector<TInfoNode>& section) {
  for (int i = 0; i < count; ++i) {
    const TTagEntry e = get(static_cast<uint16_t>(i));
    // The value text is made before AddRow starts, so an error in it leaves the earlier rows whole
    // and adds no half-filled one. The tag number is kept in the row.
    AddRow(section, e.Name, text(e), back, kBlack, e.Tag);
  }
}

}  // namespace

// Indexed by TInfoSection, so the order here must follow that enum.
const std::array<const char*, kInfoSectionCount> kInfoSectionCaptions = {"lc_Overview", "lc_EXIF", "lc_GPS",
                                                                         "lc_MakerNote", "lc_Comment"};

TInfoNode InfoSectionNode(TInfoSection section) {
  TInfoNode node;
  node.Caption = kInfoSectionCaptions[section];
  node.CaptionIsKey = true;
  return node;
}

// Counts characters, not bytes: each step takes one byte and then the continuation bytes
// (10xxxxxx) that belong to it. A text of 300 two-byte letters is therefore cut after 255 letters,
// which is 510 bytes.
std::string CutInfoText(std::string_view text) {
  size_t chars = 0, i = 0;
  while (i < text.size() && chars < kInfoTextLimit) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return std::string(text.substr(0, i));
}

// Rows are appended and nothing is cleared, so a caller reusing rows for another picture must
// empty them first. IFD0 and EXIF entries share one section, IFD0 first.
void BuildInfoRows(const TEXIF& x, const TInfoFile& file, TInfoRows& rows) {
  AddFileRows(file, rows[isOverview]);
  AddCameraRows(x, rows[isOverview]);
  AddEntryRows(x.IFD0Count(), [&](uint16_t i) { return x.GetIFD0Entry(i); }, IFDValueText, kTreeColor, rows[isEXIF]);
  AddEntryRows(x.EXIFCount(), [&](uint16_t i) { return x.GetEXIFEntry(i); }, EXIFValueText, kTreeColor, rows[isEXIF]);
  AddEntryRows(x.GPSCount(), [&](uint16_t i) { return x.GetGPSEntry(i); }, GPSValueText, kTreeColor, rows[isGPS]);
  AddEntryRows(
      x.MakerNoteCount(), [&](uint16_t i) { return x.GetMakerNoteEntry(i); },
      [&](const TTagEntry& e) { return MakerNoteValueText(x.MakerType(), e); }, kMakerNoteColor, rows[isMakerNote]);
  if (!x.Comment().empty()) AddRow(rows[isComment], "lc_Text", x.Comment(), kWhite, kBlack, -1, true);
}

std::string AnimationDurationText(int64_t ms) { return std::to_string(ms) + " ms"; }

std::string FormatFileSizeText(int64_t size, std::string_view separator) {
  const bool negative = size < 0;
  const std::string digits = std::to_string(negative ? -(size + 1) + 1 : size);
  std::string out = negative ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in wherever a multiple of three digits remains: 1234567 gets one before the
    // 2 (six left) and before the 5 (three left). The test for i > 0 keeps 123456 from starting
    // with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out + " B";
}

// Some locales, C among them, have no separator; the text is then empty and the digits run on
// unbroken.
std::string UserThousandsSeparator() { return nl_langinfo_l(THOUSEP, UserLocale()); }

std::string FormatFileTimeText(std::time_t time) {
  std::tm parts{};
  if (!localtime_r(&time, &parts)) return {};
  // This comes before the midnight test on purpose: 00:00:01 becomes 00:00:00 and so shows the
  // date alone.
  parts.tm_sec -= parts.tm_sec % 2;
  char buffer[128];
  const bool midnight = parts.tm_hour == 0 && parts.tm_min == 0 && parts.tm_sec == 0;
  // The result is 0 when the text does not fit the buffer, which makes the returned string empty.
  const size_t n = strftime_l(buffer, sizeof buffer, midnight ? "%x" : "%x %X", &parts, UserLocale());
  return std::string(buffer, n);
}

std::array<bool, kInfoSectionCount> NextExpansion(const std::array<bool, kInfoSectionCount>& before) {
  for (const bool open : before)
    if (open) return before;
  std::array<bool, kInfoSectionCount> all;
  all.fill(true);
  return all;
}

std::string CopyRowText(std::string_view name, std::string_view value) {
  return std::string(name) + " = " + std::string(value);
}

std::string CopySectionText(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string out;
  for (const auto& [name, value] : rows) out += CopyRowText(name, value) + "\r\n";
  return out;
}

std::string InfoRowsText(const TInfoRows& rows, const std::function<std::string(std::string_view)>& translate) {
  std::string out;
  for (int s = 0; s < kInfoSectionCount; ++s) {
    out += "[" + translate(kInfoSectionCaptions[s]) + "]\n";
    for (const TInfoNode& node : rows[s]) {
      // Name and value are joined and escaped before the line end is added, so a line break inside
      // a comment cannot split its row in two.
      AppendLineEscaped(out, CopyRowText(node.CaptionIsKey ? translate(node.Caption) : node.Caption, node.Value));
      out += "\n";
    }
  }
  return out;
}

}  // namespace lumaro
