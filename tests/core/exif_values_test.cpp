// Value texts of IFD, EXIF, interoperability and GPS entries, and the number
// and text helpers under them.
#include <gtest/gtest.h>

#include "exif/EXIF_Defs.h"
#include "exif/EXIF_Intf.h"
#include "sysinfo/Korvan_StrUtils.h"

namespace lumaro {
namespace {
namespace exif_values_test {

// Checks how single EXIF entries become display text, then the tag tables and the number and text
// helpers. Entry builds a tag entry by hand, so the formatters run without any file; tables of
// cases pair such entries with the exact text expected. The decimal separator is state shared by
// the whole process, so tests whose text depends on it set it first, and the fixture puts the
// point back afterwards.
TTagEntry Entry(uint16_t tag, uint16_t type, double v0, std::string text = "",
                std::string units = "") {
  TTagEntry e;
  e.Tag = tag;
  e.DataType = type;
  e.Values[0] = v0;
  e.Text = std::move(text);
  e.Units = std::move(units);
  return e;
}

// Resets the separator on both sides of a test: before, so that the expected texts with a point
// hold, and after, so that a test that changed it does not affect later ones.
class ExifValues : public ::testing::Test {
 protected:
  void SetUp() override { SetDecimalSeparator('.'); }
  void TearDown() override { SetDecimalSeparator('.'); }
};

TEST_F(ExifValues, EnumerationsAndTheirFallbacks) {
  // Two tags are bit fields. Flash 95 is 1 + 2 + 4 + 8 + 16 + 64: fired, return light detected (2
  // + 4), auto mode (8 + 16) and red-eye reduction (64). For 37121 bit n stands for component n:
  // 14 is 2 + 4 + 8, giving Y, Cb and Cr, while 128 and 256 add no text.
  struct TCase {
    std::string (*Fn)(const TTagEntry&);
    uint16_t Tag;
    uint16_t Type;
    double Value;
    std::string Expected;
  } cases[] = {
      {IFDValueText, 274, 3, 9, "unknown(9)"},
      {IFDValueText, 274, 3, 8, "Left-hand Bottom"},
      {IFDValueText, 259, 3, 6, "JPEG Compression (thumbnails only)"},
      {IFDValueText, 262, 3, 0, "none"},
      {IFDValueText, 284, 3, 2, "Planar Format"},
      {IFDValueText, 296, 3, 3, "cm"},
      {IFDValueText, 296, 5, 3.9, "cm"},  // cut toward zero
      {IFDValueText, 531, 3, 2, "2"},     // not explained
      {EXIFValueText, 37384, 3, 0, "unknown(0)"},
      {EXIFValueText, 37384, 3, 12, "Daylight fluorescent (D 5700 \u2013 7100K)"},
      {EXIFValueText, 37383, 3, 0, "unknown"},
      {EXIFValueText, 37383, 3, 7, "unknown(7)"},
      {EXIFValueText, 40961, 3, 65535, "Uncalibrated"},
      {EXIFValueText, 37385, 3, 95, "Flash fired, auto mode, return light detected, red-eye reduction mode"},
      {EXIFValueText, 34850, 3, 3, "Aperture priority"},
      {EXIFValueText, 41495, 3, 6, "unknown(6)"},
      {EXIFValueText, 41729, 7, 0, "Directly photographed image"},
      {EXIFValueText, 41729, 3, 1, "unknown(1)"},
      {EXIFValueText, 41986, 3, 2, "Auto bracket"},
      {EXIFValueText, 41987, 3, 1, "Manual"},
      {EXIFValueText, 41990, 3, 3, "Night scene"},
      {EXIFValueText, 41991, 3, 4, "High gain down"},
      {EXIFValueText, 41992, 3, 2, "Hard"},
      {EXIFValueText, 41993, 3, 1, "Low"},
      {EXIFValueText, 41994, 3, 1, "Soft"},
      {EXIFValueText, 41996, 3, 3, "Distant view"},
      {EXIFValueText, 41996, 3, -1, "unknown(-1)"},
      {EXIFValueText, 37121, 7, 14, "YCbCr"},
      {EXIFValueText, 37121, 7, 2 + 16 + 32 + 64 + 128 + 256, "YRGB"},
      {EXIFValueText, 37121, 7, 0, ""},
      {InteropValueText, 274, 3, 9, "9"},  // never explained
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Fn(Entry(c.Tag, c.Type, c.Value)), c.Expected) << c.Tag << " " << c.Value;
}

// Goes through InteropValueText because it explains no values, which leaves just the rules by data
// type. Whole-number types print without decimals, rationals with four decimals and the fraction
// in brackets, floating-point and unlisted types with two. Text types return the text alone, so
// Canon does not get the px unit. Units follow without an added space: EV sits right behind the
// bracket.
TEST_F(ExifValues, GenericTextByType) {
  struct TCase {
    uint16_t Type;
    double Value;
    std::string Text;
    std::string Units;
    std::string Expected;
  } cases[] = {
      {1, 7, "", " px", "7 px"},           {3, 2272, "", " px", "2272 px"},
      {4, 1e9, "", "", "1000000000"},      {6, -3, "", "", "-3"},
      {8, -300, "", " mm", "-300 mm"},     {9, -70000, "", "", "-70000"},
      {2, 0, "Canon", " px", "Canon"},     {7, 0, "0100", "", "0100"},
      {5, 0.004, "1/250", " s", "0.0040 (1/250) s"},
      {5, 4.9, "49/10", "", "4.9000 (49/10)"},
      {10, -2.0 / 3, "-2/3", "EV", "-0.6667 (-2/3)EV"},
      {11, 1.5, "", " m", "1.50 m"},       {12, 2.125, "", "", "2.13"},
      {0, 0, "", "", "0.00"},              {13, 3, "", " x", "3.00 x"},
      {5, 1.0 / 32, "1/32", "", "0.0313 (1/32)"},  // ties away from zero
  };
  for (const TCase& c : cases)
    EXPECT_EQ(InteropValueText(Entry(0x1001, c.Type, c.Value, c.Text, c.Units)), c.Expected)
        << c.Type << " " << c.Value;
}

TEST_F(ExifValues, NumbersUseTheUsersDecimalSeparator) {
  SetDecimalSeparator(',');
  EXPECT_EQ(EXIFValueText(Entry(33434, 5, 0.004, "1/250", " s")), "0,0040 (1/250) s");
  // This separator takes two bytes in UTF-8, so the formatter cannot treat it as a single char.
  SetDecimalSeparator(U'\u066B');
  EXPECT_EQ(EXIFValueText(Entry(37378, 12, 2.5)), "2\u066B50");
}

TEST_F(ExifValues, GpsRules) {
  // Makes a rational entry with three values, as degrees, minutes and seconds are stored.
  auto coord = [](uint16_t tag, double a, double b, double c) {
    TTagEntry e = Entry(tag, 5, a);
    e.Values[1] = b;
    e.Values[2] = c;
    return e;
  };
  // A third value of zero is left out, so 50, 5, 0 ends after the minutes. The version is
  // hexadecimal padded to at least four digits: 0x0202 gives 0202, but 0x02020000 gives 2020000.
  // Letters depend on the tag, M being mph for 12 and Magnetic North for 14, and on case, as a
  // lower-case a is not Active. Altitude gets a space before its unit, which the generic text does
  // not add.
  struct TCase {
    TTagEntry E;
    std::string Expected;
  } cases[] = {
      {Entry(0, 1, 0x0202), "0202"},
      {Entry(0, 1, 0x02020000), "2020000"},
      {coord(2, 50, 5, 0), "50.0000\u00B0 5.0000\u2019"},
      {coord(4, 8, 40, 30.5), "8.0000\u00B0 40.0000\u2019 30.5000\u201C"},
      {coord(7, 12, 30, 1), "12.0000\u00B0 30.0000\u2019 1.0000\u201C"},
      {coord(20, 1, 2, 0), "1.0000\u00B0 2.0000\u2019"},
      {coord(22, 1, 2, 3), "1.0000\u00B0 2.0000\u2019 3.0000\u201C"},
      {Entry(5, 1, 0), "Above Sea Level"},
      {Entry(5, 1, 1), "Below Sea Level"},
      {Entry(9, 2, 0, "A"), "Measurement Active"},
      {Entry(9, 2, 0, "a"), "Measurement Void"},
      {Entry(10, 2, 0, " 2"), "2D Measurement"},
      {Entry(10, 2, 0, "3"), "3D Measurement"},
      {Entry(12, 2, 0, "K"), "km/h"},
      {Entry(12, 2, 0, "M"), "mph"},
      {Entry(12, 2, 0, "N"), "knots"},
      {Entry(25, 2, 0, "K"), "km/h"},
      {Entry(14, 2, 0, "M"), "Magnetic North"},
      {Entry(16, 2, 0, "T"), "True North"},
      {Entry(23, 2, 0, "M"), "Magnetic North"},
      {Entry(30, 3, 0), "No Correction "},
      {Entry(30, 3, 1), "Differential Corrected"},
      {Entry(6, 5, 120, "120/1", "m"), "120.0000 (120/1) m"},
      {Entry(18, 2, 0, "WGS-84"), "WGS-84"},
      {Entry(8, 3, 5), "5"},
  };
  for (const TCase& c : cases) EXPECT_EQ(GPSValueText(c.E), c.Expected) << c.E.Tag;
}

TEST(ExifTables, RowsNamesUnitsAndCountsAsPublished) {
  const std::pair<std::span<const TTagDef>, size_t> sizes[] = {
      {PointerTags, 5},  {IFDTags, 30},     {EXIFTags, 52},     {InteropTags, 4},
      {GPSTags, 31},     {CanonTags, 7},    {NikonTags, 14},    {OlympusTags, 9},
      {PanasonicTags, 14}, {FujifilmTags, 16}, {CasioTags, 12}, {MinoltaTags, 5}};
  // A row added to or removed from a table must be matched by its count above.
  for (auto [table, rows] : sizes) EXPECT_EQ(table.size(), rows);

  struct TRow {
    std::span<const TTagDef> Table;
    uint16_t Tag;
    std::string_view Name, Units;
    int Count;
  } rows[] = {
      {IFDTags, 0x0117, "Strip Byte Conunts", "", 1},
      {IFDTags, 0x0100, "Image Width", " px", 1},
      {GPSTags, 0x0003, "Longiture Ref", "", 1},
      {GPSTags, 0x0000, "Version ID", "", 4},
      {GPSTags, 0x0002, "Latitude", "", 3},
      {GPSTags, 0x0007, "Timestamp", "", 3},
      {GPSTags, 0x0016, "Dest Longitude", "", 3},
      {GPSTags, 0x0006, "Altitude", "m", 1},
      {EXIFTags, 0x9204, "Exposure Bias", "EV", 1},
      {EXIFTags, 0x9102, "Compression Mode", " bits per pixel", 1},
      {NikonTags, 0x0082, "Auxilitary Lens", "", 1},
      {NikonTags, 0x0005, "Image Adjustment", "", 1},
      {NikonTags, 0x0080, "Image Adjustment", "", 1},
      {PanasonicTags, 0x002D, "Noise Reducton", "", 1},
      {PanasonicTags, 0x0023, "White Balance Adjust", " 1/3EV", 1},
      {FujifilmTags, 0x0000, "Version", "", 1},
      {MinoltaTags, 0x0000, "Signature", "", 1},
      {MinoltaTags, 0x0040, "Compressed Image Size", " B", 1},
      {PointerTags, 0x9286, "Comment", "", 1},
  };
  // Names and units are compared letter for letter, so a changed spelling in a table fails here.
  // The lookup is by tag: the two Nikon rows named Image Adjustment are found separately.
  for (const TRow& r : rows) {
    const TTagDef* d = FindTagDef(r.Table, r.Tag);
    // Ends the test on a missing row, as the next lines read through the pointer.
    ASSERT_NE(d, nullptr) << r.Name;
    EXPECT_EQ(d->Name, r.Name);
    EXPECT_EQ(d->Units, r.Units);
    EXPECT_EQ(d->Count, r.Count) << r.Name;
  }
  // Tag 0 only where the tables have it; the zero-skip hides it.
  EXPECT_EQ(FindTagDef(IFDTags, 0), nullptr);
  EXPECT_EQ(FindTagDef(EXIFTags, 0x927C), nullptr);
  // The same table gives its Version row for tag 0 when the third argument is left out, as the
  // rows above show.
  EXPECT_EQ(FindTagDef(FujifilmTags, 0, true), nullptr);
  EXPECT_EQ(MakerTags(0).size(), 0u);
  // Comparing addresses shows that the table itself is returned, not a copy of it.
  EXPECT_EQ(MakerTags(mkCasio).data(), CasioTags.data());
}

// 0.5, 2.5, 0.03125 and 2.125 are exact in binary and so are real ties. 1.005 is not: the nearest
// double lies just below it, hence 1.00. A negative value that rounds to zero loses its minus
// sign, and 1e20 shows that the result is not limited to the 64-bit integer range.
TEST(StrUtils, FormatFixedRoundsTiesAwayFromZero) {
  SetDecimalSeparator('.');
  struct TCase {
    double Value;
    int Decimals;
    std::string Expected;
  } cases[] = {{0.5, 0, "1"},       {2.5, 0, "3"},        {-2.5, 0, "-3"},
               {0.03125, 4, "0.0313"}, {-0.03125, 4, "-0.0313"}, {1.005, 2, "1.00"},
               {2.125, 2, "2.13"},  {-0.00001, 4, "0.0000"}, {1e20, 0, "100000000000000000000"},
               {0, 2, "0.00"}};
  for (const TCase& c : cases) EXPECT_EQ(FormatFixed(c.Value, c.Decimals), c.Expected) << c.Value;
  EXPECT_EQ(FormatFixed(std::numeric_limits<double>::quiet_NaN(), 2), "NAN");
  EXPECT_EQ(TruncToInt64(-3.9), -3);
  // Out of range stops at the limit and NaN becomes 0, where a plain cast would be undefined
  // behaviour.
  EXPECT_EQ(TruncToInt64(1e300), INT64_MAX);
  EXPECT_EQ(TruncToInt64(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(RoundToInt64(-2.5), -3);
}

TEST(StrUtils, TextConversions) {
  // 0x80 to 0x96 here map to other code points, such as 0x80 to the euro sign. 0xB0 and 0xFF keep
  // their value, and so does 0x81, which Windows-1252 leaves unassigned.
  EXPECT_EQ(Windows1252ToUtf8("\x80\x92\x93\x96\xB0\xFF\x81"),
            "\u20AC\u2019\u201C\u2013\u00B0\u00FF\u0081");
  EXPECT_EQ(FileTextToUtf8("Gr\xC3\xBC\xC3\x9F"), "Gr\u00FC\u00DF");  // valid UTF-8 stays
  EXPECT_EQ(FileTextToUtf8("Gr\xFC\xDF"), "Gr\u00FC\u00DF");          // else Windows-1252
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));                                // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));                            // surrogate
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));                                // cut short
  // The limit counts characters, not bytes: the first three characters take 1 + 2 + 3 = 6 bytes,
  // and none is cut in the middle.
  EXPECT_EQ(Utf8Left("a\u00FC\u20ACb", 3), "a\u00FC\u20AC");
  EXPECT_EQ(Utf8Left("a\u00FC\u20ACb", 2), "a\u00FC");
  EXPECT_EQ(Utf8Left("abc", 10), "abc");
  // The length 7 is needed because the text starts with a NUL. Blanks and control characters go
  // from both ends, even when mixed.
  EXPECT_EQ(TrimControls(std::string_view("\0 \x1F x \t", 7)), "x");
  // The second argument is a minimum width: A005 is not cut to one digit, and 202 is padded to
  // four.
  EXPECT_EQ(FormatHex(0xA005, 1), "A005");
  EXPECT_EQ(FormatHex(0x202, 4), "0202");
}

}  // namespace exif_values_test
}  // namespace
}  // namespace lumaro
