// Maker notes: where each maker's directory starts, its byte order, the
// Canon and Minolta arrays, and the makers' value texts.
#include <gtest/gtest.h>

#include "exif/EXIF_Intf.h"
#include "support/ExifBuilder.h"
#include "support/TestPaths.h"
#include "sysinfo/Korvan_StrUtils.h"

namespace lumaro {
namespace {
namespace exif_makernote_test {

using namespace lumaro::test;

class ExifMakerNote : public ::testing::Test {
 protected:
  // The expected texts, such as 0.5000 and -1.00 EV, are written with a point.
  void SetUp() override { SetDecimalSeparator('.'); }
  void Load(const TExifLayout& layout) {
    // The buffer dies when Load returns, while the tests query the reader afterwards, so the
    // results must not depend on it.
    const std::string bytes = BuildExifJpeg(layout);
    exif_.LoadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  TEXIF exif_;
};

// The make in tag 271 selects the maker, and motorola sets the order of the file, apart from any
// order set in the note's own layout. The single EXIF entry lets a test see that the EXIF
// directory was read whatever became of the maker note.
TExifLayout WithMaker(const std::string& make, TMakerNoteLayout mn, bool motorola = false) {
  TExifLayout s;
  s.Motorola = motorola;
  s.IFD0 = {Ascii(271, make)};
  s.Exif = {Short(37383, {2})};
  s.MakerNote = std::move(mn);
  return s;
}

TEST_F(ExifMakerNote, CanonSettingsArraysBecomeRows) {
  for (bool mm : {false, true}) {
    Load(SampleCameraLayout(mm));
    ASSERT_EQ(exif_.MakerType(), mkCanon);
    TTagEntry e;
    // An absent tag gives the list's count and an empty list gives -1, so it is the name below
    // that proves the row was found.
    ASSERT_GE(exif_.FindMakerNoteTag(20, e), 0);
    EXPECT_EQ(e.Name, "Exposure Mode");
    EXPECT_EQ(MakerNoteValueText(exif_.MakerType(), e), "Av Priority");
    // A listed setting becomes a text row (type 2) that already holds its word, while a number row
    // such as tag 2 keeps type 3 and its value, and gets its unit only in the value text.
    e = exif_.FindMakerNoteTag(11);
    EXPECT_EQ(e.Name, "Program");
    EXPECT_EQ(e.DataType, 2);
    EXPECT_EQ(MakerNoteValueText(mkCanon, e), "Slow Shutter");
    e = exif_.FindMakerNoteTag(2);
    EXPECT_EQ(e.Values[0], 1000);
    EXPECT_EQ(e.DataType, 3);
    EXPECT_EQ(MakerNoteValueText(mkCanon, e), "1000 ms");
    EXPECT_EQ(MakerNoteValueText(mkCanon, exif_.FindMakerNoteTag(24)), "(227 - 682) mm");
    e = exif_.FindMakerNoteTag(15);  // settings 2 position 15 (settings 1 has 0 = Normal first)
    EXPECT_EQ(e.Name, "Sharpness");
    // Settings-2 rows follow settings 1; the flash bias is the last row of them.
    TTagEntry bias;
    // Flash Bias has position 15 in settings 2, the number Sharpness has in settings 1. A find by
    // tag returns the first match, Sharpness, so this row is looked up by name.
    for (int i = 0; i < exif_.MakerNoteCount(); ++i)
      if (exif_.GetMakerNoteEntry(uint16_t(i)).Name == "Flash Bias")
        bias = exif_.GetMakerNoteEntry(uint16_t(i));
    EXPECT_EQ(bias.Values[0], -1);
    EXPECT_EQ(bias.Text, "-1.00 EV");
    // The array entries themselves are not kept; the other Canon tags are.
    EXPECT_EQ(exif_.FindMakerNoteTag(6).Text, "IMG:PowerShot S40 JPEG");
    EXPECT_EQ(exif_.FindMakerNoteTag(8).Values[0], 1001234);
  }
}

TEST_F(ExifMakerNote, CanonUnlistedValuesGiveNoRowAndZeroLengthNoRows) {
  // Position p of the array is at index p - 1 here. 99 matches no listed value, so only the number
  // rows survive; positions 24 and 23 are the short and long end of the lens, 5 and 50.
  std::vector<uint16_t> s1(28, 99);  // no listed value except the number rows
  s1[24 - 1] = 5;
  s1[23 - 1] = 50;
  std::vector<uint16_t> s2(16, 0);
  s2[15 - 1] = 0x0001;  // unlisted flash bias
  TMakerNoteLayout mn;
  // The second tag 4 holds three zero words, so its length word is 0 and it must add no rows to
  // those of the first.
  mn.Fields = {CanonArray(1, s1), CanonArray(4, s2), RawField(4, 3, 3, std::string(6, '\0'))};
  Load(WithMaker("Canon", mn));
  std::vector<uint16_t> tags;
  for (int i = 0; i < exif_.MakerNoteCount(); ++i) tags.push_back(exif_.GetMakerNoteEntry(uint16_t(i)).Tag);
  // Self timer, lens and focal units from settings 1; white balance (0) and
  // sequence number from settings 2; no flash bias row.
  EXPECT_EQ(tags, (std::vector<uint16_t>{2, 24, 25, 7, 9}));
  EXPECT_EQ(exif_.FindMakerNoteTag(24).Text, "(5 - 50) mm");
}

TEST_F(ExifMakerNote, CanonArrayRunningPastTheEndEndsTheWalk) {
  TMakerNoteLayout mn;
  // Claims 200 bytes of values but lies at the very end of the file.
  mn.Fields = {RawField(1, 3, 100, std::string("\xF0\xFF\xFF\x0F", 4)), Ascii(6, "after")};
  Load(WithMaker("Canon", mn));
  // Tag 6 stands behind the bad array and is never reached; the EXIF directory read before keeps
  // its entry.
  EXPECT_EQ(exif_.MakerNoteCount(), 0);
  EXPECT_EQ(exif_.EXIFCount(), 1);
}

TEST_F(ExifMakerNote, FujifilmIsLittleEndianWithOffsetsFromItsStart) {
  TMakerNoteLayout mn;
  // The 8 letters are followed by a little-endian 12, the distance from the start of the note to
  // its directory, which is also the length of this header.
  mn.Header = std::string("FUJIFILM\x0C\0\0\0", 12);
  mn.Motorola = false;
  mn.OffsetsFromStart = true;
  // The first tag 0 is the version and is kept; the second ends the walk, so six of the eight
  // fields remain and 0x1020 is lost.
  mn.Fields = {Undefined(0, "0130"), Ascii(0x1000, "NORMAL "), Short(0x1001, {3}),
               Short(0x1002, {256}), Rational(0x1011, {{-0u + 5, 10}}), Short(0x1031, {768}),
               Undefined(0, "9999"), Short(0x1020, {1})};
  // The file is Motorola and the note Intel, so a reader that kept the file's order would misread
  // the directory.
  Load(WithMaker("FUJIFILM", mn, true));
  EXPECT_EQ(exif_.MakerType(), mkFujifilm);
  EXPECT_FALSE(exif_.Motorola());
  ASSERT_EQ(exif_.MakerNoteCount(), 6);
  EXPECT_EQ(exif_.GetMakerNoteEntry(0).Name, "Version");
  EXPECT_EQ(exif_.GetMakerNoteEntry(0).Text, "0130");
  // The trailing space of the stored text is trimmed.
  EXPECT_EQ(exif_.FindMakerNoteTag(0x1000).Text, "NORMAL");
  EXPECT_EQ(MakerNoteValueText(mkFujifilm, exif_.FindMakerNoteTag(0x1001)), "Normal");
  EXPECT_EQ(MakerNoteValueText(mkFujifilm, exif_.FindMakerNoteTag(0x1002)), "Daylight");
  EXPECT_EQ(MakerNoteValueText(mkFujifilm, exif_.FindMakerNoteTag(0x1011)), "0.5000 (5/10) EV");
  EXPECT_EQ(MakerNoteValueText(mkFujifilm, exif_.FindMakerNoteTag(0x1031)), "Manual");
  // The second tag 0 ended the walk.
  EXPECT_EQ(exif_.FindMakerNoteTag(0x1020).Tag, 0);
  // The EXIF entries before it were read in the file's (Motorola) order.
  EXPECT_EQ(exif_.FindEXIFTag(37383).Values[0], 2);
}

// The Nikon header is 10 bytes plus an 8-byte TIFF header, so its directory starts at 18; Olympus
// starts at 8, Panasonic at 12, and Casio at once. The lower-case make shows that case does not
// matter, and 999, being unlisted, comes out as the plain number.
TEST_F(ExifMakerNote, EachMakerStartsWhereItsHeaderEnds) {
  struct TCase {
    std::string Make;
    std::string Header;
    uint8_t Type;
    TExifField Field;
    std::string Text;
  } cases[] = {
      {"NIKON CORPORATION", std::string("Nikon\0\2\x10\0\0MM\0*\0\0\0\x08", 18), mkNikon,
       Short(7, {2}), "Daylight"},
      {"OLYMPUS OPTICAL", std::string("OLYMP\0\1\0", 8), mkOlympus, Short(513, {3}), "Super High"},
      {"Panasonic", std::string("Panasonic\0\0\0", 12), mkPanasonic, Short(31, {21}),
       "Night Scenery"},
      {"CASIO", "", mkCasio, Long(10, {65537}), "2x"},
      {"casio computer", "", mkCasio, Short(20, {999}), "999"},
  };
  for (const TCase& c : cases) {
    TMakerNoteLayout mn;
    mn.Header = c.Header;
    // Tag 0x7777 is in no table and is dropped. A count of exactly 1 therefore shows that the
    // directory was read from its true start.
    mn.Fields = {Ascii(0x7777, "x"), c.Field};
    // The Nikon header carries its own MM mark, so the file around it is built in Motorola order
    // too.
    Load(WithMaker(c.Make, mn, c.Type == mkNikon));
    EXPECT_EQ(exif_.MakerType(), c.Type) << c.Make;
    ASSERT_EQ(exif_.MakerNoteCount(), 1) << c.Make;
    EXPECT_EQ(MakerNoteValueText(c.Type, exif_.GetMakerNoteEntry(0)), c.Text) << c.Make;
  }
}

TEST_F(ExifMakerNote, MinoltaSettingsAreBigEndianRows) {
  std::string values;
  const uint32_t v[5] = {2, 3, 7, 1, 5};
  // 50 values of 4 bytes fill the 200 bytes declared below. They are written high byte first
  // although the file is Intel. The first five give the five settings rows in order, 2 as S, 3 as
  // Wireless and so on; 77 is unlisted and gives no row.
  for (int i = 0; i < 50; ++i) {
    const uint32_t x = i < 5 ? v[i] : 77;
    values += char(x >> 24);
    values += char(x >> 16);
    values += char(x >> 8);
    values += char(x);
  }
  TMakerNoteLayout mn;
  mn.Fields = {Undefined(0, "MLT0"), RawField(3, 7, 200, values), Long(0x40, {1234})};
  Load(WithMaker("Minolta Co., Ltd.", mn));
  ASSERT_EQ(exif_.MakerType(), mkMinolta);
  std::vector<std::string> texts;
  for (int i = 0; i < exif_.MakerNoteCount(); ++i)
    texts.push_back(exif_.GetMakerNoteEntry(uint16_t(i)).Name + "=" +
                    MakerNoteValueText(mkMinolta, exif_.GetMakerNoteEntry(uint16_t(i))));
  // Here tag 0 is the signature and does not end the walk, and the size from tag 0x40 follows the
  // settings rows.
  EXPECT_EQ(texts, (std::vector<std::string>{"Signature=MLT0", "Exposure Mode=S",
                                             "Flash Mode=Wireless", "White Balance=Fluorescent",
                                             "Image Size=1600 x 1200", "Image Quality=Extra Fine",
                                             "Compressed Image Size=1234 B"}));
}

TEST_F(ExifMakerNote, UnknownMakeReadsNoMakerNote) {
  TMakerNoteLayout mn;
  mn.Fields = {Short(7, {2})};
  Load(WithMaker("Sony", mn));
  EXPECT_EQ(exif_.MakerType(), 0);
  EXPECT_EQ(exif_.MakerNoteCount(), 0);
  // The pointer to the note is still recorded; only its contents are left unread.
  EXPECT_NE(exif_.FindPointerTag(37500).Tag, 0);
}

// The entries are made by hand, so the text can depend only on maker, tag, type, first value and
// stored text. Nikon tag 3 shows the type deciding: 12 as a number is looked up, while type 2
// returns its own text. An unlisted value gives the number for Nikon but the word unknown for
// Olympus.
TEST(ExifMakerNoteText, MakersTablesAndTheirFallbacks) {
  SetDecimalSeparator('.');
  struct TCase {
    uint8_t Maker;
    uint16_t Tag;
    uint16_t Type;
    double Value;
    std::string Text;
    std::string Expected;
  } cases[] = {
      {mkNikon, 3, 3, 12, "", "UXGA Fine"},
      {mkNikon, 3, 2, 0, "FINE", "FINE"},  // stored as text: generic
      {mkNikon, 6, 3, 1, "", "1"},         // unlisted: generic
      {mkNikon, 11, 3, 1, "", "Fish-eye"},
      {mkOlympus, 512, 4, 1, "", "unknown"},
      {mkPanasonic, 45, 3, 2, "", "High"},
      {mkPanasonic, 15, 3, 16, "", "Off"},
      {mkFujifilm, 4098, 3, 1024, "", "Incandenscence"},
      {mkFujifilm, 4866, 3, 1, "", "On"},
      {mkCasio, 1, 3, 15, "", "Portrait"},
      {mkCasio, 20, 3, 244, "", "+3"},
      {mkCanon, 3, 3, 2, "", "2"},  // Canon has no value texts
      {mkMinolta, 1, 2, 0, "P", "P"},
  };
  for (const TCase& c : cases) {
    TTagEntry e;
    e.Tag = c.Tag;
    e.DataType = c.Type;
    e.Values[0] = c.Value;
    e.Text = c.Text;
    // Without the cast the uint8_t maker would be printed as a character.
    EXPECT_EQ(MakerNoteValueText(c.Maker, e), c.Expected) << int(c.Maker) << " " << c.Tag;
  }
}

}  // namespace exif_makernote_test
}  // namespace
}  // namespace lumaro
