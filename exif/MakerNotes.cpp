// The camera makers' private directories inside the EXIF sub-IFD: where each
// maker's entries start, the Canon and Minolta settings arrays expanded into
// rows, and the makers' value texts.
#include <cstdio>

#include "exif/ExifParser.h"
#include "exif/ValueTexts.h"
#include "sysinfo/Korvan_StrUtils.h"

namespace lumaro {

namespace {

// Turns a camera maker's private entries into rows of c_.MakerNote. ReadMakerNote relies on the
// maker type, base offset, byte order and pointer entries that earlier parse steps left in the
// content, then steps through 12-byte entries. An ordinary entry is read by ReadTagValue; a Canon
// or Minolta settings entry leads to an array that CanonSettings or MinoltaSettings expands
// through DecodeArrayValue, one row per listed position. Texts of ordinary entries are looked up
// when MakerNoteValueText is called. A failed read ends the walk, and the rows gathered so far
// stay.
constexpr uint16_t kTagMakerNote = 37500;

// Where a maker's first entry lies, counted from the start of the maker note
// (its header and the unused entry count are skipped).
constexpr uint8_t kFirstEntry[] = {0, 2, 20, 10, 14, 14, 2, 2};

// ------------------------------------------------------------ settings arrays

enum class TRowKind : uint8_t { Text, Number, Lens, FlashBias };

// One listed position of a settings array and how its number becomes a row. Name, Texts and Units
// only refer to their data, so they must point to storage that lives as long as the tables, as the
// constants here do.
struct TArrayField {
  // Counts array elements from 1; index 0 is the length word in Canon arrays and an unused slot
  // for Minolta.
  uint16_t Position;
  std::string_view Name;
  TRowKind Kind;
  std::span<const TValueText> Texts;  // TRowKind::Text
  // The stored number is multiplied by this: Self Timer has factor 100 and units " ms", so a
  // stored 100 is shown as 10000 ms.
  int Factor = 1;                     // TRowKind::Number
  std::string_view Units = {};
};

constexpr TValueText kCanonMacro[] = {{1, "Macro"}, {2, "Normal"}};
constexpr TValueText kCanonQuality[] = {{2, "Normal"}, {3, "Fine"}, {5, "Superfine"}};
constexpr TValueText kCanonFlash[] = {{0, "Flash not fired"},
                                      {1, "Auto"},
                                      {2, "On"},
                                      {3, "Red-eye reduction"},
                                      {4, "Slow synchro"},
                                      {5, "Auto + Red-eye reduction"},
                                      {6, "On + Red-eye reduction"},
                                      {16, "External flash"}};
constexpr TValueText kCanonDrive[] = {{0, "Timer"}, {1, "Continuous"}};
constexpr TValueText kCanonFocus[] = {{0, "One-Shot"}, {1, "AI Servo"}, {2, "AI Focus"},
                                      {3, "MF"},       {4, "Single"},   {5, "Continuous"},
                                      {6, "MF"}};
constexpr TValueText kCanonImageSize[] = {{0, "Large"}, {1, "Medium"}, {2, "Small"}};
constexpr TValueText kCanonProgram[] = {
    {0, "Full Auto"},   {1, "Manual"},      {2, "Landscape"}, {3, "Fast Shutter"},
    {4, "Slow Shutter"}, {5, "Night"},      {6, "B&W"},       {7, "Sepia"},
    {8, "Portrait"},    {9, "Sports"},      {10, "Macro/Close-Up"}, {11, "Pan Focus"}};
constexpr TValueText kCanonZoom[] = {{0, "None"}, {1, "2x"}, {2, "4x"}};
// The words are read as unsigned 16-bit numbers, so a stored -1 arrives as 65535 and has to be
// listed in that form.
constexpr TValueText kCanonNormalHighLow[] = {{0, "Normal"}, {1, "High"}, {65535, "Low"}};
constexpr TValueText kCanonISO[] = {{15, "Auto"}, {16, "50"}, {17, "100"}, {18, "200"}, {19, "400"}};
constexpr TValueText kCanonMetering[] = {{3, "Evaluative"}, {4, "Partial"}, {5, "Center-weighted"}};
constexpr TValueText kCanonFocusType[] = {{0, "Manual"}, {1, "Auto"}, {3, "Close-Up (Macro)"},
                                          {8, "Locked (Pan Mode)"}};
constexpr TValueText kCanonAFPoint[] = {{0x3000, "None (MF)"}, {0x3001, "Auto-selected"},
                                        {0x3002, "Right"},     {0x3003, "Center"},
                                        {0x3004, "Left"}};
constexpr TValueText kCanonExposure[] = {{0, "Easy Shooting"}, {1, "Program"},
                                         {2, "Tv Priority"},   {3, "Av Priority"},
                                         {4, "Manual"},        {5, "A-DEP"}};
constexpr TValueText kCanonFlashActivity[] = {{0, "Did not fired"}, {1, "Fired"}};

// Fields of the array behind Canon tag 1. Positions left out, such as 6, 8 and 9, are still read
// but give no row.
constexpr TArrayField kCanonSettings1[] = {
    {1, "Macro Mode", TRowKind::Text, kCanonMacro},
    {2, "Self Timer", TRowKind::Number, {}, 100, " ms"},
    {3, "Quality", TRowKind::Text, kCanonQuality},
    {4, "Flash Mode", TRowKind::Text, kCanonFlash},
    {5, "Drive Mode", TRowKind::Text, kCanonDrive},
    {7, "Focus Mode", TRowKind::Text, kCanonFocus},
    {10, "Image Size", TRowKind::Text, kCanonImageSize},
    {11, "Program", TRowKind::Text, kCanonProgram},
    {12, "Digital Zoom", TRowKind::Text, kCanonZoom},
    {13, "Contrast", TRowKind::Text, kCanonNormalHighLow},
    {14, "Saturation", TRowKind::Text, kCanonNormalHighLow},
    {15, "Sharpness", TRowKind::Text, kCanonNormalHighLow},
    {16, "ISO", TRowKind::Text, kCanonISO},
    {17, "Metering Mode", TRowKind::Text, kCanonMetering},
    {18, "Focus Type", TRowKind::Text, kCanonFocusType},
    {19, "AF Point Selected", TRowKind::Text, kCanonAFPoint},
    {20, "Exposure Mode", TRowKind::Text, kCanonExposure},
    {24, "Lens Attached", TRowKind::Lens, {}},
    {25, "Focal Units per mm", TRowKind::Number, {}, 1},
    {28, "Flash Activity", TRowKind::Text, kCanonFlashActivity},
};

constexpr TValueText kCanonWhiteBalance[] = {{0, "Auto"},     {1, "Sunny"},       {2, "Cloudy"},
                                             {3, "Tungsten"}, {4, "Fluorescent"}, {5, "Flash"},
                                             {6, "Custom"}};

// Fields of the array behind Canon tag 4, numbered from its own length word.
constexpr TArrayField kCanonSettings2[] = {
    {7, "White Balance", TRowKind::Text, kCanonWhiteBalance},
    {9, "Sequence Number", TRowKind::Number, {}, 1},
    {15, "Flash Bias", TRowKind::FlashBias, {}},
};

// Canon flash bias codes and the exposure values they stand for.
struct TFlashBias {
  // The code as the unsigned word read from the file. Taken as signed 16-bit, whole and half steps
  // count in 1/32 EV: 0x0020 is 32, or 1.0, and 0xFFE0 is -32, or -1.0.
  uint16_t Code;
  double EV;
};
// A table rather than a division, because the thirds are not exact in 1/32 steps: 0x000C is 12,
// which would give 0.375 where 0.33 is meant.
constexpr TFlashBias kCanonFlashBias[] = {
    {0x0000, 0},     {0x000C, 0.33},  {0x0010, 0.5},   {0x0014, 0.67},  {0x0020, 1.0},
    {0x002C, 1.33},  {0x0030, 1.5},   {0x0034, 1.67},  {0x0040, 2.0},   {0xFFC0, -2.0},
    {0xFFCC, -1.67}, {0xFFD0, -1.5},  {0xFFD4, -1.33}, {0xFFE0, -1.0},  {0xFFEC, -0.67},
    {0xFFF0, -0.5},  {0xFFF4, -0.33}};

constexpr TValueText kMinoltaExposure[] = {{0, "P"}, {1, "A"}, {2, "S"}, {3, "M"}};
constexpr TValueText kMinoltaFlash[] = {{0, "Fill-Flash"}, {1, "Red-eye Reduction"},
                                        {2, "Rear Flash Sync"}, {3, "Wireless"}};
// Keys 4, 6, 9 and 10 are not listed; an array value without a text gives no row at all, not a row
// with the bare number.
constexpr TValueText kMinoltaWhiteBalance[] = {
    {0, "Auto"},        {1, "Daylight"},      {2, "Cloudy"},     {3, "Tungsten"}, {5, "Custom"},
    {7, "Fluorescent"}, {8, "Fluorescent 2"}, {11, "Custom 2"}, {12, "Custom 3"}};
constexpr TValueText kMinoltaImageSize[] = {{0, "2560 x 1920 (2048 x 1536)"},
                                            {1, "1600 x 1200"},
                                            {2, "1280 x 960"},
                                            {3, "640 x 480"}};
constexpr TValueText kMinoltaQuality[] = {{0, "Raw"},      {1, "Super Fine"}, {2, "Fine"},
                                          {3, "Standard"}, {4, "Economy"},    {5, "Extra Fine"}};

constexpr TArrayField kMinoltaSettings[] = {
    {1, "Exposure Mode", TRowKind::Text, kMinoltaExposure},
    {2, "Flash Mode", TRowKind::Text, kMinoltaFlash},
    {3, "White Balance", TRowKind::Text, kMinoltaWhiteBalance},
    {4, "Image Size", TRowKind::Text, kMinoltaImageSize},
    {5, "Image Quality", TRowKind::Text, kMinoltaQuality},
};
// The number of 32-bit values read from a Minolta array, 200 bytes in all. It must not be less
// than the highest position in kMinoltaSettings, or that row would never be made.
constexpr int kMinoltaValues = 50;

// Makes the row for the value at position (values[0..position] read so far);
// false when the position or the value is not listed.
bool DecodeArrayValue(std::span<const TArrayField> fields, uint16_t position,
                      std::span<const uint32_t> values, TTagEntry& row) {
  // Positions are unique within each table; with a duplicate the last one would win, since the
  // loop does not stop at a match.
  const TArrayField* field = nullptr;
  for (const TArrayField& f : fields)
    if (f.Position == position) field = &f;
  if (!field) return false;
  // There is no bounds check here: the caller must pass a span that reaches at least to position.
  const uint32_t v = values[position];
  // Starts from an empty row so that nothing from an earlier use of the caller's object remains.
  // On a false return the row may be half filled and must be dropped.
  row = TTagEntry();
  row.Tag = position;
  row.Name = field->Name;
  // Type 2 is ASCII in TIFF terms, which suits the kinds that give a text; Number changes it to 3,
  // an unsigned short.
  row.DataType = 2;
  switch (field->Kind) {
    case TRowKind::Text: {
      const std::string_view* text = FindValueText(field->Texts, v);
      if (!text) return false;
      row.Text = *text;
      return true;
    }
    case TRowKind::Number:
      row.DataType = 3;
      row.Values[0] = double(v) * field->Factor;
      row.Units = field->Units;
      return true;
    case TRowKind::Lens: {
      // Short focal length here, the long one just before it in the array.
      char buf[64];
      // Reads the element before this one, so a Lens field must not sit at position 0 and values
      // must be filled in ascending order. With 55 at position 23 and 18 at position 24 the text
      // is "(18 - 55) mm".
      std::snprintf(buf, sizeof buf, "(%u - %u) mm", unsigned(v), unsigned(values[position - 1]));
      row.Text = buf;
      return true;
    }
    case TRowKind::FlashBias:
      for (const TFlashBias& b : kCanonFlashBias) {
        if (b.Code != v) continue;
        row.Values[0] = b.EV;
        // The row carries both the number and its text, for example 0.33 and "0.33 EV".
        row.Text = FormatFixed(b.EV, 2) + " EV";
        return true;
      }
      // A code outside the table gives no row, since no exposure value is known for it.
      return false;
  }
  return false;
}

// ------------------------------------------------------------ value texts

constexpr TValueText kNikonQuality[] = {
    {1, "VGA Basic"},  {2, "VGA Normal"},  {3, "VGA Fine"},  {4, "SXGA Basic"},
    {5, "SXGA Normal"}, {6, "SXGA Fine"},  {7, "XGA Basic"}, {8, "XGA Normal"},
    {9, "XGA Fine"},   {10, "UXGA Basic"}, {11, "UXGA Normal"}, {12, "UXGA Fine"}};
constexpr TValueText kNikonColor[] = {{1, "Colour"}, {2, "Monochrome"}};
constexpr TValueText kNikonAdjust[] = {{0, "Normal"}, {1, "Bright +"}, {2, "Bright -"},
                                       {3, "Contrast +"}, {4, "Contrast -"}};
constexpr TValueText kNikonCCD[] = {{0, "ISO 80"}, {2, "ISO 160"}, {4, "ISO 320"}, {5, "ISO 100"}};
constexpr TValueText kNikonWhiteBalance[] = {{0, "Auto"},          {1, "Preset"},
                                             {2, "Daylight"},      {3, "Incandescence"},
                                             {4, "Fluorescence"}, {5, "Cloudy"},
                                             {6, "Speedlight"}};
constexpr TValueText kNikonConverter[] = {{0, "None"}, {1, "Fish-eye"}};
// Pairs a tag with the texts for its values. Unlike in the settings arrays, a value missing here
// keeps its row, and MakerNoteValueText falls back to the generic text.
constexpr TTagTexts kNikonTexts[] = {{3, kNikonQuality}, {4, kNikonColor},        {5, kNikonAdjust},
                                     {6, kNikonCCD},     {7, kNikonWhiteBalance}, {11, kNikonConverter}};

constexpr TValueText kOlympusSpecial[] = {{0, "Normal"}, {1, "unknown"}, {2, "Fast"}, {3, "Panorama"}};
constexpr TValueText kOlympusQuality[] = {{1, "Standard"}, {2, "High"}, {3, "Super High"}};
constexpr TValueText kOlympusMacro[] = {{0, "Normal"}, {1, "Macro"}};
constexpr TTagTexts kOlympusTexts[] = {{512, kOlympusSpecial}, {513, kOlympusQuality},
                                       {514, kOlympusMacro}};

constexpr TValueText kPanaQuality[] = {{2, "High"}, {3, "Standard"}};
constexpr TValueText kPanaWhiteBalance[] = {{1, "Auto"},    {2, "Daylight"}, {3, "Cloudy"},
                                            {4, "Halogen"}, {5, "Manual"},   {6, "Flash"}};
constexpr TValueText kPanaFocus[] = {{1, "Auto"}, {2, "Manual"}};
constexpr TValueText kPanaSpot[] = {{1, "On"}, {16, "Off"}};
constexpr TValueText kPanaStabilizer[] = {{2, "Mode 1"}, {3, "Off"}, {4, "Mode 2"}};
constexpr TValueText kPanaMacro[] = {{1, "Macro"}, {2, "Normal"}};
constexpr TValueText kPanaShooting[] = {
    {2, "Portrait"},          {3, "Scenery"},           {4, "Sports"},   {5, "Night Portrait"},
    {6, "Program"},           {7, "Aperture Priority"}, {8, "Shutter Priority"},
    {9, "Macro"},             {11, "Manual"},           {13, "Panning"}, {18, "Fireworks"},
    {19, "Party"},            {20, "Snow"},             {21, "Night Scenery"}};
constexpr TValueText kPanaAudio[] = {{1, "Yes"}, {2, "No"}};
constexpr TValueText kPanaColorEffect[] = {{1, "Off"}, {2, "Warm"}, {3, "Cool"}, {4, "B&W"},
                                           {5, "Sepia"}};
constexpr TValueText kPanaStandardLowHigh[] = {{0, "Standard"}, {1, "Low"}, {2, "High"}};
constexpr TTagTexts kPanasonicTexts[] = {
    {1, kPanaQuality}, {3, kPanaWhiteBalance}, {7, kPanaFocus},    {15, kPanaSpot},
    {26, kPanaStabilizer}, {28, kPanaMacro},   {31, kPanaShooting}, {32, kPanaAudio},
    {40, kPanaColorEffect}, {44, kPanaStandardLowHigh}, {45, kPanaStandardLowHigh}};

constexpr TValueText kFujiSharpness[] = {{1, "Soft"}, {2, "Soft"}, {3, "Normal"}, {4, "Hard"}, {5, "Hard"}};
constexpr TValueText kFujiWhiteBalance[] = {{0, "Auto"},
                                            {256, "Daylight"},
                                            {512, "Cloudy"},
                                            {768, "DaylightColor-Fluorescence"},
                                            {769, "DaywhiteColor-Fluorescence"},
                                            {770, "White-Fluorescence"},
                                            {1024, "Incandenscence"},
                                            {3840, "Custom"}};
// Serves both tag 4099 and tag 4100, so a changed text shows up under each of them.
constexpr TValueText kFujiNormalHighLow[] = {{0, "Normal"}, {256, "High"}, {512, "Low"}};
constexpr TValueText kFujiFlash[] = {{0, "Auto"}, {1, "On"}, {2, "Off"}, {3, "Red-eye reduction"}};
constexpr TValueText kFujiOffOn[] = {{0, "Off"}, {1, "On"}};
constexpr TValueText kFujiFocus[] = {{0, "Auto"}, {1, "Manual"}};
constexpr TValueText kFujiPicture[] = {
    {0, "Auto"},    {1, "Portrait"}, {2, "Landscape"},           {4, "Sports"},
    {5, "Night Scene"}, {6, "Program"}, {256, "Aperture Priority"}, {512, "Shutter Priority"},
    {768, "Manual"}};
// The tags are not in ascending order: 4129 and 4145 come after 4866. A lookup that relied on
// sorted rows would miss some of them.
constexpr TTagTexts kFujifilmTexts[] = {
    {4097, kFujiSharpness}, {4098, kFujiWhiteBalance}, {4099, kFujiNormalHighLow},
    {4100, kFujiNormalHighLow}, {4112, kFujiFlash},     {4128, kFujiOffOn},
    {4144, kFujiOffOn},     {4352, kFujiOffOn},        {4864, kFujiOffOn},
    {4865, kFujiOffOn},     {4866, kFujiOffOn},        {4129, kFujiFocus},
    {4145, kFujiPicture}};

// Several keys share a text, such as 2 and 7 for Panorama, and are grouped by meaning instead of
// sorted by number.
constexpr TValueText kCasioRecording[] = {{0, "Normal"},      {1, "Single Shutter"}, {2, "Panorama"},
                                          {7, "Panorama"},    {3, "Night Scene"},    {10, "Night Scene"},
                                          {4, "Portrait"},    {15, "Portrait"},      {5, "Landscape"},
                                          {16, "Landscape"}};
constexpr TValueText kCasioQuality[] = {{1, "Economy"}, {2, "Normal"}, {3, "Fine"}};
constexpr TValueText kCasioFocusing[] = {{2, "Macro"}, {3, "Auto Focus"}, {4, "Manual Focus"},
                                         {5, "Infinity"}};
constexpr TValueText kCasioFlash[] = {{1, "Auto"}, {2, "On"}, {3, "Off"}, {4, "Red-eye reduction"}};
constexpr TValueText kCasioIntensity[] = {{11, "Weak"}, {13, "Normal"}, {15, "Strong"}};
constexpr TValueText kCasioWhiteBalance[] = {{1, "Auto"},        {2, "Tungsten"}, {3, "Daylight"},
                                             {4, "Fluorescent"}, {5, "Shade"},    {129, "Manual"}};
// Both keys lie above 65535, so the key must stay wider than 16 bits; cut to 16 bits they would
// become 0 and 1 and match nothing here.
constexpr TValueText kCasioZoom[] = {{65536, "Off"}, {65537, "2x"}};
constexpr TValueText kCasioNormalSoftHigh[] = {{0, "Normal"}, {1, "Soft"}, {2, "High"}};
constexpr TValueText kCasioSensitivity[] = {{64, "Normal"}, {80, "Normal"}, {100, "High"},
                                            {125, "+1"},    {244, "+3"},    {250, "+2"}};
constexpr TTagTexts kCasioTexts[] = {
    {1, kCasioRecording}, {2, kCasioQuality},       {3, kCasioFocusing},
    {4, kCasioFlash},     {5, kCasioIntensity},     {7, kCasioWhiteBalance},
    {10, kCasioZoom},     {11, kCasioNormalSoftHigh}, {12, kCasioNormalSoftHigh},
    {13, kCasioNormalSoftHigh}, {20, kCasioSensitivity}};

// The span returned refers to constant tables, so it stays valid after the call; an empty one
// makes the tag lookup find nothing.
std::span<const TTagTexts> MakerTexts(uint8_t makerType) {
  switch (makerType) {
    case mkNikon: return kNikonTexts;
    case mkOlympus: return kOlympusTexts;
    case mkPanasonic: return kPanasonicTexts;
    case mkFujifilm: return kFujifilmTexts;
    case mkCasio: return kCasioTexts;
    default: return {};  // Canon and Minolta rows carry their texts already
  }
}

}  // namespace

// Canon settings arrays: a little-endian length word in bytes (counting
// itself), then the values. Reading L div 2 values after the length word
// reaches one word past the array, as the cameras' own readers do.
bool TExifParser::CanonSettings(const TRawEntry& raw, int which) {
  // The entry's value field is an offset from the base and follows the directory's byte order,
  // while the array it leads to is read as little-endian whatever that order is.
  const uint64_t at = uint64_t(c_.BaseOffset) + raw.ValueU32(c_.Motorola);
  uint16_t length = 0;
  if (!src_.U16(at, false, length)) return false;
  // An empty array is no error: returning true lets the maker note walk go on with the next entry.
  if (length == 0) return true;
  const std::span<const TArrayField> fields =
      which == 1 ? std::span<const TArrayField>(kCanonSettings1) : kCanonSettings2;
  // A length of 10 bytes covers the length word and four values, yet n is 5, so the fifth read
  // takes the word after the array. n is at most 32767, so the 16-bit loop counter cannot wrap.
  const uint16_t n = length / 2;
  // One element more than n, so that an index equals the position used in the field tables;
  // element 0 stays 0.
  std::vector<uint32_t> values(size_t(n) + 1, 0);
  for (uint16_t i = 1; i <= n; ++i) {
    uint16_t v = 0;
    // Running off the end of the file returns false, which also ends the caller's walk; rows
    // pushed before that are kept.
    if (!src_.U16(at + 2 * uint64_t(i), false, v)) return false;
    values[i] = v;
    TTagEntry row;
    // Decoding right after each read is enough, because a field looks no further than its own
    // element and the one before.
    if (DecodeArrayValue(fields, i, values, row)) c_.MakerNote.push_back(std::move(row));
  }
  return true;
}

// Expands a Minolta array, which is taken to have a fixed number of values and no length word. The
// values are read as big-endian 32-bit numbers, while the offset to them follows the current byte
// order.
bool TExifParser::MinoltaSettings(const TRawEntry& raw) {
  const uint64_t at = uint64_t(c_.BaseOffset) + raw.ValueU32(c_.Motorola);
  uint32_t values[kMinoltaValues + 1] = {};
  for (uint16_t i = 1; i <= kMinoltaValues; ++i) {
    // Position 1 lies at the very start of the array, hence i - 1: position 5 is read 16 bytes in.
    if (!src_.U32(at + 4 * uint64_t(i - 1), true, values[i])) return false;
    TTagEntry row;
    if (DecodeArrayValue(kMinoltaSettings, i, values, row)) c_.MakerNote.push_back(std::move(row));
  }
  return true;
}

void TExifParser::ReadMakerNote() {
  const uint8_t maker = c_.MakerType;
  // The pointer must have been kept by an earlier directory walk; an offset of zero or below means
  // there is no maker note to read.
  const int64_t offset = PointerOffset(kTagMakerNote);
  // The size check keeps the maker type a valid index into kFirstEntry, so a new maker needs an
  // entry there before its notes are walked.
  if (offset <= 0 || maker == mkNone || maker >= std::size(kFirstEntry)) return;
  const std::span<const TTagDef> table = MakerTags(maker);
  const uint64_t start = uint64_t(c_.BaseOffset) + uint64_t(offset);
  // Fujifilm writes its maker note little-endian, with offsets from its start.
  uint64_t dataBase = c_.BaseOffset;
  if (maker == mkFujifilm) {
    // Must be set before the first ReadEntry, which decodes in the current byte order. It is not
    // set back on return, so whatever needs the file's own order has to be read before this walk.
    c_.Motorola = false;
    dataBase = start;
  }
  // Remembers that an entry with tag 0 was kept, and is handed to FindTagDef so that the search
  // can take this into account for later zero tags.
  bool zeroTagKept = false;
  // The loop has no entry count to go by. It stops at the end of the file, at an entry or value
  // that cannot be read, or at a tag 0 for which no definition is found. With a first entry at 10,
  // entries are read at 10, 22, 34 and so on from the start.
  for (uint64_t pos = start + kFirstEntry[maker];; pos += 12) {
    if (pos >= src_.Size()) return;
    TRawEntry raw;
    if (!ReadEntry(pos, raw)) return;
    const TTagDef* def = FindTagDef(table, raw.Tag, zeroTagKept);
    if (!def) {
      // Zero bytes after the last entry read as tag 0, which serves as the end mark; any other
      // unknown tag is just passed over.
      if (raw.Tag == 0) return;
      continue;
    }
    bool ok = true;
    // Reached only for tags that the maker's table defines, so removing tag 1 or 4 from the Canon
    // table would also drop its settings rows.
    if (maker == mkCanon && (raw.Tag == 1 || raw.Tag == 4)) {
      ok = CanonSettings(raw, raw.Tag == 1 ? 1 : 2);
    } else if (maker == mkMinolta && (raw.Tag == 1 || raw.Tag == 3 || raw.Tag == 0x0F00)) {
      ok = MinoltaSettings(raw);
    } else {
      TTagEntry e = TTagEntry::FromDef(*def);
      // dataBase matters only for values stored outside the entry: it is the start of the note for
      // Fujifilm and the base offset for the others.
      ok = ReadTagValue(raw, dataBase, e);
      if (ok) c_.MakerNote.push_back(std::move(e));
    }
    // A value that cannot be read suggests that the walk has left the real entries, so it stops
    // instead of trying the next 12 bytes.
    if (!ok) return;
    if (raw.Tag == 0) zeroTagKept = true;
  }
}

// Looks up the tag among the maker's tables, then the value among that tag's texts. Nikon tag 3
// with value 5 gives "SXGA Normal"; if either step finds nothing, control drops to the generic
// text.
std::string MakerNoteValueText(uint8_t makerType, const TTagEntry& entry) {
  if (const TTagTexts* row = FindTagTexts(MakerTexts(makerType), entry.Tag))
    if (const std::string_view* text = FindValueText(row->Texts, EnumKey(entry)))
      return std::string(*text);
  return GenericValueText(entry);
}

}  // namespace lumaro
