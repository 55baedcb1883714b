/*
 * Turns a decoded tag entry into the text a user reads, with one entry point per directory: IFD,
 * EXIF, Interop and GPS. The IFD and EXIF paths look the tag up in constant tables, then the value
 * in that tag's own list. GPS entries go through their own tables, keyed by tag number, and EXIF
 * components are read as a bit mask. A tag that none of these claims falls through to
 * GenericValueText, which formats by field type alone. The tables are constexpr and the functions
 * keep no state between calls, so the order of calls does not matter.
 */
#include "exif/ValueTexts.h"

#include <charconv>

#include "picture/formats/TiffTags.h"
#include "sysinfo/Korvan_StrUtils.h"

namespace lumaro {

namespace {

// ------------------------------------------------------------ IFD0 and IFD1

constexpr TValueText kCompression[] = {{1, "Uncompressed"}, {6, "JPEG Compression (thumbnails only)"}};
constexpr TValueText kPhotometric[] = {{0, "none"}, {2, "RGB"}, {6, "YCbCr"}};
constexpr TValueText kOrientation[] = {
    {1, "Top Left-hand"},    {2, "Top Right-hand"}, {3, "Bottom Right-hand"},
    {4, "Bottom Left-hand"}, {5, "Left-hand Top"},  {6, "Right-hand Top"},
    {7, "Right-hand Bottom"}, {8, "Left-hand Bottom"}};
constexpr TValueText kPlanar[] = {{1, "Chunky Format"}, {2, "Planar Format"}};
constexpr TValueText kResolutionUnit[] = {{1, "none"}, {2, "inch"}, {3, "cm"}};

// A tag needs a row here to get worded values; without one IFDValueText prints the plain number.
// The spans point at the arrays above, which have static storage and so outlive every lookup.
constexpr TTagTexts kIFDTexts[] = {
    {259, kCompression}, {262, kPhotometric}, {274, kOrientation},
    {284, kPlanar},      {296, kResolutionUnit}};

// ------------------------------------------------------------ EXIF sub-IFD

constexpr TValueText kExposureProgram[] = {
    {0, "Not defined"},
    {1, "Manual"},
    {2, "Normal program"},
    {3, "Aperture priority"},
    {4, "Shutter priority"},
    {5, "Creative program (biased toward depth of field)"},
    {6, "Action program (biased toward fast shutter speed)"},
    {7, "Portrait mode (for closeup photos with the background out of focus)"},
    {8, "Landscape mode (for landscape photos with the background in focus)"}};
constexpr TValueText kMeteringMode[] = {{0, "unknown"}, {1, "Average"},
                                        {2, "Center-weighted-average"},
                                        {3, "Spot"},    {4, "MultiSpot"},
                                        {5, "Pattern"}, {6, "Partial"}};
constexpr TValueText kLightSource[] = {
    {1, "Daylight"},
    {2, "Fluorescent"},
    {3, "Tungsten (incandescent light)"},
    {4, "Flash"},
    {9, "Fine weather"},
    {10, "Cloudy weather"},
    {11, "Shade"},
    {12, "Daylight fluorescent (D 5700 \u2013 7100K)"},
    {13, "Day white fluorescent (N 4600 \u2013 5400K)"},
    {14, "Cool white fluorescent (W 3900 \u2013 4500K)"},
    {15, "White fluorescent (WW 3200 \u2013 3700K)"},
    {17, "Standard light A"},
    {18, "Standard light B"},
    {19, "Standard light C"},
    {20, "D55"},
    {21, "D65"},
    {22, "D75"},
    {23, "D50"},
    {24, "ISO studio tungsten"},
    {255, "other light source"}};
// Keys are complete flag combinations, not single bits, and are matched whole: 25 gives "Flash
// fired, auto mode", while an unlisted 3 gives "unknown(3)" even though its lowest bit is set.
constexpr TValueText kFlash[] = {
    {0, "Flash did not fire"},
    {1, "Flash fired"},
    {5, "Strobe return light not detected"},
    {7, "Strobe return light detected"},
    {9, "Flash fired, compulsory flash mode"},
    {13, "Flash fired, compulsory flash mode, return light not detected"},
    {15, "Flash fired, compulsory flash mode, return light detected"},
    {16, "Flash did not fire, compulsory flash mode"},
    {24, "Flash did not fire, auto mode"},
    {25, "Flash fired, auto mode"},
    {29, "Flash fired, auto mode, return light not detected"},
    {31, "Flash fired, auto mode, return light detected"},
    {32, "No flash function"},
    {65, "Flash fired, red-eye reduction mode"},
    {69, "Flash fired, red-eye reduction mode, return light not detected"},
    {71, "Flash fired, red-eye reduction mode, return light detected"},
    {73, "Flash fired, compulsory flash mode, red-eye reduction mode"},
    {77, "Flash fired, compulsory flash mode, red-eye reduction mode, return light not detected"},
    {79, "Flash fired, compulsory flash mode, red-eye reduction mode, return light detected"},
    {89, "Flash fired, auto mode, red-eye reduction mode"},
    {93, "Flash fired, auto mode, return light not detected, red-eye reduction mode"},
    {95, "Flash fired, auto mode, return light detected, red-eye reduction mode"}};
constexpr TValueText kColorSpace[] = {{1, "sRGB"}, {65535, "Uncalibrated"}};
constexpr TValueText kSensingMethod[] = {{1, "Not defined"},
                                         {2, "One-chip color area sensor"},
                                         {3, "Two-chip color area sensor"},
                                         {4, "Three-chip color area sensor"},
                                         {5, "Color sequential area sensor"},
                                         {7, "Trilinear sensor"},
                                         {8, "Color sequential linear sensor"}};
constexpr TValueText kSceneType[] = {{0, "Directly photographed image"}};
constexpr TValueText kExposureMode[] = {{0, "Auto"}, {1, "Manual"}, {2, "Auto bracket"}};
constexpr TValueText kWhiteBalance[] = {{0, "Auto"}, {1, "Manual"}};
constexpr TValueText kSceneCapture[] = {{0, "Standard"}, {1, "Landscape"}, {2, "Portrait"},
                                        {3, "Night scene"}};
constexpr TValueText kGainControl[] = {{0, "None"}, {1, "Low gain up"}, {2, "High gain up"},
                                       {3, "Low gain down"}, {4, "High gain down"}};
constexpr TValueText kNormalSoftHard[] = {{0, "Normal"}, {1, "Soft"}, {2, "Hard"}};
constexpr TValueText kNormalLowHigh[] = {{0, "Normal"}, {1, "Low"}, {2, "High"}};
constexpr TValueText kDistanceRange[] = {{0, "unknown"}, {1, "Macro"}, {2, "Close view"},
                                         {3, "Distant view"}};

// One value list may serve several tags, as kNormalSoftHard does for 41992 and 41994. The lookup
// is a linear scan, so rows need not be sorted, but a second row for the same tag would never be
// reached.
constexpr TTagTexts kEXIFTexts[] = {
    {34850, kExposureProgram}, {37383, kMeteringMode}, {37384, kLightSource},
    {37385, kFlash},           {40961, kColorSpace},   {41495, kSensingMethod},
    {41729, kSceneType},       {41986, kExposureMode}, {41987, kWhiteBalance},
    {41990, kSceneCapture},    {41991, kGainControl},  {41992, kNormalSoftHard},
    {41993, kNormalLowHigh},   {41994, kNormalSoftHard}, {41996, kDistanceRange}};

// Components configuration: the mask's bits name the channels in this order.
struct TComponentBit {
  uint32_t Bit;
  std::string_view Text;
};
// Table order is output order, whatever the order in the file. A mask of 14 (2 + 4 + 8) gives
// "YCbCr" and 112 (16 + 32 + 64) gives "RGB".
constexpr TComponentBit kComponentBits[] = {{2, "Y"},   {4, "Cb"},  {8, "Cr"},
                                            {16, "R"},  {32, "G"}, {64, "B"}};

// ------------------------------------------------------------ GPS

constexpr std::string_view kDegree = "\u00B0";
constexpr std::string_view kMinute = "\u2019";
constexpr std::string_view kSecond = "\u201C";

// A reference letter and the word it stands for; the last row (empty letter)
// is the word for anything else.
struct TRefText {
  std::string_view Letter;
  std::string_view Text;
};
constexpr TRefText kStatusRefs[] = {{"A", "Measurement Active"}, {"", "Measurement Void"}};
constexpr TRefText kMeasureRefs[] = {{"2", "2D Measurement"}, {"", "3D Measurement"}};
constexpr TRefText kSpeedRefs[] = {{"K", "km/h"}, {"M", "mph"}, {"", "knots"}};
constexpr TRefText kNorthRefs[] = {{"M", "Magnetic North"}, {"", "True North"}};

struct TGpsRefRow {
  uint16_t Tag;
  std::span<const TRefText> Refs;
};
// The same letter can mean different things under different tags: "M" is "mph" for tag 12 but
// "Magnetic North" for tag 14.
constexpr TGpsRefRow kGpsRefRows[] = {{9, kStatusRefs},  {10, kMeasureRefs}, {12, kSpeedRefs},
                                      {25, kSpeedRefs},  {14, kNorthRefs},   {16, kNorthRefs},
                                      {23, kNorthRefs}};

// Numbers that are zero or not: the text for zero, then for anything else.
struct TGpsZeroRow {
  uint16_t Tag;
  std::string_view IfZero;
  std::string_view Otherwise;
};
constexpr TGpsZeroRow kGpsZeroRows[] = {{5, "Above Sea Level", "Below Sea Level"},
                                        {30, "No Correction ", "Differential Corrected"}};

constexpr uint16_t kGpsCoordinateTags[] = {2, 4, 7, 20, 22};

// `explained` reports whether the tag has a row, not whether the value was found. Tag 274 with
// value 9 therefore returns "unknown(9)" with `explained` true, and the caller keeps that text.
// Only a tag without a row leaves it false, which sends the caller to GenericValueText.
std::string EnumText(std::span<const TTagTexts> table, const TTagEntry& e, bool& explained) {
  explained = false;
  const TTagTexts* row = FindTagTexts(table, e.Tag);
  if (!row) return {};
  explained = true;
  const int64_t n = EnumKey(e);
  const std::string_view* text = FindValueText(row->Texts, n);
  return text ? std::string(*text) : UnknownValueText(n);
}

// Bits 1 and 128 have no row and add nothing, so a mask holding none of the listed bits yields an
// empty string.
std::string ComponentsText(const TTagEntry& e) {
  const uint32_t mask = uint32_t(EnumKey(e)) & 0xFF;
  std::string s;
  for (const TComponentBit& b : kComponentBits)
    if (mask & b.Bit) s += b.Text;
  return s;
}

std::string CoordinateText(const TTagEntry& e) {
  std::string s = FormatFixed(e.Values[0], 4);
  s += kDegree;
  s += ' ';
  s += FormatFixed(e.Values[1], 4);
  s += kMinute;
  // Seconds are left out when exactly zero, as when the position is stored in decimal minutes: 48,
  // 51.5, 0 reads as 48.0000 degrees and 51.5000 minutes with nothing after.
  if (e.Values[2] != 0) {
    s += ' ';
    s += FormatFixed(e.Values[2], 4);
    s += kSecond;
  }
  return s;
}

}  // namespace

// The result points into the caller's table, so it is valid only as long as that table. On
// duplicate values the first row wins.
const std::string_view* FindValueText(std::span<const TValueText> texts, int64_t n) {
  for (const TValueText& t : texts)
    if (t.Value == n) return &t.Text;
  return nullptr;
}

const TTagTexts* FindTagTexts(std::span<const TTagTexts> table, uint16_t tag) {
  for (const TTagTexts& row : table)
    if (row.Tag == tag) return &row;
  return nullptr;
}

std::string UnknownValueText(int64_t n) {
  // The longest int64_t takes 20 characters with its sign, so 24 bytes always suffice and the
  // to_chars error code needs no check. to_chars writes no terminator, hence the string built from
  // the range up to r.ptr.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return "unknown(" + std::string(buf, r.ptr) + ")";
}

std::string GenericValueText(const TTagEntry& e, bool gps) {
  switch (e.DataType) {
    case 1: case 3: case 4: case 6: case 8: case 9:
      return FormatFixed(e.Values[0], 0) + e.Units;
    case 2: case 7:
      return e.Text;
    case 5: case 10:
      return FormatFixed(e.Values[0], 4) + " (" + e.Text + (gps ? ") " : ")") + e.Units;
    default:
      return FormatFixed(e.Values[0], 2) + e.Units;
  }
}

std::string IFDValueText(const TTagEntry& entry) {
  bool explained = false;
  std::string s = EnumText(kIFDTexts, entry, explained);
  return explained ? s : GenericValueText(entry);
}

std::string EXIFValueText(const TTagEntry& entry) {
  // Must come before the table lookup, since this value is a set of bits and not one key from a
  // list.
  if (entry.Tag == kTagComponents) return ComponentsText(entry);
  bool explained = false;
  std::string s = EnumText(kEXIFTexts, entry, explained);
  return explained ? s : GenericValueText(entry);
}

std::string InteropValueText(const TTagEntry& entry) { return GenericValueText(entry); }

std::string GPSValueText(const TTagEntry& entry) {
  if (entry.Tag == 0) {
    // The version bytes as one number; a negative one shows its 32-bit pattern.
    const int64_t v = RoundToInt64(entry.Values[0]);
    // Going through uint32_t keeps a negative 32-bit value from being sign-extended to 64 bits: -2
    // becomes FFFFFFFE, without eight more leading F digits.
    return FormatHex(v < 0 && v >= INT32_MIN ? uint64_t(uint32_t(v)) : uint64_t(v), 4);
  }
  for (uint16_t tag : kGpsCoordinateTags)
    if (entry.Tag == tag) return CoordinateText(entry);
  // The test is against exact zero with no truncation, so any nonzero value, negative ones
  // included, takes the second text.
  for (const TGpsZeroRow& row : kGpsZeroRows)
    if (entry.Tag == row.Tag) return std::string(entry.Values[0] == 0 ? row.IfZero : row.Otherwise);
  for (const TGpsRefRow& row : kGpsRefRows) {
    if (entry.Tag != row.Tag) continue;
    // The letter comparison below is exact, so control characters around the stored text have to
    // go first.
    const std::string_view letter = TrimControls(entry.Text);
    // Rows are tried in order and an empty Letter accepts everything, so it has to stay last;
    // placed earlier it would hide the rows after it. For tag 12, "K" gives "km/h", while "N" or
    // an empty text reaches "knots".
    for (const TRefText& ref : row.Refs)
      if (ref.Letter.empty() || ref.Letter == letter) return std::string(ref.Text);
  }
  return GenericValueText(entry, true);
}

}  // namespace lumaro
