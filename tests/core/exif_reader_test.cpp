// The EXIF container and directory walks, on files made by the EXIF builder.
#include <gtest/gtest.h>

#include "exif/EXIF_Intf.h"
#include "support/ExifBuilder.h"
#include "support/TestPaths.h"
#include "sysinfo/Korvan_StrUtils.h"

namespace lumaro {
namespace {
namespace exif_reader_test {

using namespace lumaro::test;

class ExifReader : public ::testing::Test {
 protected:
  void SetUp() override { SetDecimalSeparator('.'); }

  // Loads the bytes through a real file, as the viewer does.
  void Load(const std::string& bytes) {
    const auto path = dir_ / ("f" + std::to_string(++n_) + ".jpg");
    WriteFile(path, bytes);
    ASSERT_TRUE(exif_.LoadFromFile(path.string()));
  }

  std::vector<TTagEntry> List(int (TEXIF::*count)() const,
                              TTagEntry (TEXIF::*get)(uint16_t) const) const {
    std::vector<TTagEntry> v;
    for (int i = 0; i < (exif_.*count)(); ++i) v.push_back((exif_.*get)(uint16_t(i)));
    return v;
  }

  TTempDir dir_;
  int n_ = 0;
  TEXIF exif_;
};

TExifLayout Minimal(bool motorola = false) {
  TExifLayout s;
  s.Motorola = motorola;
  s.IFD0 = {Ascii(272, "Model X")};
  return s;
}

TEST_F(ExifReader, BaseOffsetFollowsTheSegmentsInFront) {
  EXPECT_EQ(exif_.BaseOffset(), 0u);
  Load(BuildExifJpeg(Minimal()));
  EXPECT_EQ(exif_.BaseOffset(), 12u);
  Load(BuildExifJpeg(Minimal(), Segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14))));
  EXPECT_EQ(exif_.BaseOffset(), 30u);
  EXPECT_EQ(exif_.FindIFD0Tag(272).Text, "Model X");
  // Another APP1 in front (here XMP) is skipped past its signature to the
  // next marker; bytes that are no marker move the scan on two at a time.
  struct TCase {
    const char* What;
    std::string Before;
    uint32_t Base;
  } cases[] = {
      {"XMP APP1", Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 34)), 12 + 38},
      {"short APP1", Segment(0xE1, "abcd"), 12 + 8},
      {"stray bytes", std::string("\x01\x02\x03\x04", 4), 12 + 4},
  };
  for (const TCase& c : cases) {
    Load(BuildExifJpeg(Minimal(), c.Before));
    EXPECT_EQ(exif_.BaseOffset(), c.Base) << c.What;
    EXPECT_EQ(exif_.FindIFD0Tag(272).Text, "Model X") << c.What;
  }
}

// Through a long run of bytes that are no marker (entropy-coded data) the
// scan keeps its two-byte step: a marker at an odd distance is never seen,
// one at an even distance is, however far into the file.
TEST_F(ExifReader, LongStrayRunsKeepTheTwoByteStep) {
  std::string stray(200000, '\x01');
  stray.replace(70001, 8, std::string("\xFF\xFE\x00\x06oops", 8));
  stray.replace(150000, 8, std::string("\xFF\xFE\x00\x06real", 8));
  Load(BuildExifJpeg(Minimal(), stray));
  EXPECT_EQ(exif_.Comment(), "real");
  EXPECT_EQ(exif_.BaseOffset(), 12u + 200000u);
  EXPECT_EQ(exif_.FindIFD0Tag(272).Text, "Model X");
}

TEST_F(ExifReader, SignatureIsMatchedWithoutRegardToCase) {
  struct TCase {
    std::string Signature;
    bool Found;
  } cases[] = {{"Exif", true}, {"exif", true}, {"EXIF", true}, {"Exiv", false},
               {std::string("Ex\0f", 4), false}};
  for (const TCase& c : cases) {
    const std::string app1 = BuildExifApp1(Minimal(), c.Signature);
    Load(EncodeJpeg(8, 8, Segment(0xE1, app1)));
    EXPECT_EQ(exif_.IFD0Count(), c.Found ? 1 : 0) << c.Signature;
    EXPECT_EQ(exif_.BaseOffset() != 0, c.Found) << c.Signature;
  }
}

TEST_F(ExifReader, OnlyCommentsBeforeTheExifBlockAreRead) {
  Load(BuildExifJpeg(Minimal(), Segment(0xFE, "before")));
  EXPECT_EQ(exif_.Comment(), "before");
  Load(BuildExifJpeg(Minimal(), "", Segment(0xFE, "after")));
  EXPECT_EQ(exif_.Comment(), "");
  Load(BuildExifJpeg(Minimal(), Segment(0xFE, "first") + Segment(0xFE, "second")));
  EXPECT_EQ(exif_.Comment(), "second");
  // Without EXIF the whole file is scanned.
  Load(EncodeJpeg(8, 8, Segment(0xFE, "plain")));
  EXPECT_EQ(exif_.Comment(), "plain");
  EXPECT_EQ(exif_.IFD0Count(), 0);
}

TEST_F(ExifReader, CommentIsCutAtNulThen256CharactersAndDecoded) {
  Load(EncodeJpeg(8, 8, Segment(0xFE, std::string("ab\0cd", 5))));
  EXPECT_EQ(exif_.Comment(), "ab");
  Load(EncodeJpeg(8, 8, Segment(0xFE, std::string(300, 'x'))));
  EXPECT_EQ(exif_.Comment(), std::string(256, 'x'));
  // Windows-1252 bytes become UTF-8; valid UTF-8 stays; a cut never splits.
  Load(EncodeJpeg(8, 8, Segment(0xFE, "caf\xE9 \x93q\x94")));
  EXPECT_EQ(exif_.Comment(), "caf\u00E9 \u201Cq\u201D");
  std::string umlauts;
  for (int i = 0; i < 300; ++i) umlauts += "\u00FC";
  Load(EncodeJpeg(8, 8, Segment(0xFE, umlauts)));
  EXPECT_EQ(exif_.Comment(), umlauts.substr(0, 512));
}

TEST_F(ExifReader, IFD1OfMoreThan30EntriesIsLeftOut) {
  for (int entries : {30, 31}) {
    TExifLayout s = Minimal();
    s.Thumbnail = EncodeJpeg(16, 8);
    for (int i = 0; i < entries - 2; ++i) s.IFD1.push_back(Short(296, {2}));
    Load(BuildExifJpeg(s));
    EXPECT_EQ(exif_.IFD1Count(), entries == 30 ? 30 : 0);
    EXPECT_EQ(exif_.HasThumbnail(), entries == 30);
  }
}

TEST_F(ExifReader, UnknownTagsAreDroppedDuplicatesKeptFindReturnsTheFirst) {
  TExifLayout s;
  s.IFD0 = {Short(0x1234, {1}), Ascii(305, "one"), Ascii(305, "two"), Short(274, {3})};
  Load(BuildExifJpeg(s));
  ASSERT_EQ(exif_.IFD0Count(), 3);
  TTagEntry e;
  EXPECT_EQ(exif_.FindIFD0Tag(305, e), 0);
  EXPECT_EQ(e.Text, "one");
  EXPECT_EQ(e.Name, "Software");
  EXPECT_EQ(exif_.GetIFD0Entry(1).Text, "two");
  // Absent: all zero, result the list's count; -1 for an empty list.
  e.Text = "stale";
  EXPECT_EQ(exif_.FindIFD0Tag(0x1234, e), 3);
  EXPECT_EQ(e, TTagEntry());
  EXPECT_EQ(exif_.FindEXIFTag(33434, e), -1);
  EXPECT_EQ(e.Tag, 0);
  EXPECT_THROW(exif_.GetIFD0Entry(3), std::out_of_range);
}

TEST_F(ExifReader, PointerTagsLocateDirectoriesAndNeverShowAsEntries) {
  Load(BuildExifJpeg(SampleCameraLayout(false)));
  for (uint16_t tag : {0x8769, 0x8825, 0xA005, 0x927C}) {
    EXPECT_NE(exif_.FindPointerTag(tag).Tag, 0) << tag;
    EXPECT_EQ(exif_.FindEXIFTag(tag).Tag, 0) << tag;
  }
  EXPECT_EQ(exif_.FindPointerTag(0x927C).DataType, 7);
  EXPECT_TRUE(exif_.FindPointerTag(0x9286).Text.empty());
}

TEST_F(ExifReader, IntelAndMotorolaFilesGiveEqualLists) {
  Load(BuildExifJpeg(SampleCameraLayout(false)));
  EXPECT_FALSE(exif_.Motorola());
  using L = std::vector<TTagEntry>;
  const L ifd0 = List(&TEXIF::IFD0Count, &TEXIF::GetIFD0Entry);
  const L ex = List(&TEXIF::EXIFCount, &TEXIF::GetEXIFEntry);
  const L interop = List(&TEXIF::InteropCount, &TEXIF::GetInteropEntry);
  const L maker = List(&TEXIF::MakerNoteCount, &TEXIF::GetMakerNoteEntry);
  const L ifd1 = List(&TEXIF::IFD1Count, &TEXIF::GetIFD1Entry);
  const L gps = List(&TEXIF::GPSCount, &TEXIF::GetGPSEntry);
  Load(BuildExifJpeg(SampleCameraLayout(true)));
  EXPECT_TRUE(exif_.Motorola());
  EXPECT_EQ(ifd0, List(&TEXIF::IFD0Count, &TEXIF::GetIFD0Entry));
  EXPECT_EQ(ex, List(&TEXIF::EXIFCount, &TEXIF::GetEXIFEntry));
  EXPECT_EQ(interop, List(&TEXIF::InteropCount, &TEXIF::GetInteropEntry));
  EXPECT_EQ(maker, List(&TEXIF::MakerNoteCount, &TEXIF::GetMakerNoteEntry));
  EXPECT_EQ(ifd1, List(&TEXIF::IFD1Count, &TEXIF::GetIFD1Entry));
  // All GPS entries agree but the version, whose four bytes are one number
  // in the file's byte order.
  L gpsM = List(&TEXIF::GPSCount, &TEXIF::GetGPSEntry);
  ASSERT_EQ(gps.size(), gpsM.size());
  ASSERT_EQ(gps[0].Tag, 0);
  EXPECT_EQ(GPSValueText(gps[0]), "0202");
  EXPECT_EQ(GPSValueText(gpsM[0]), "2020000");
  EXPECT_EQ(L(gps.begin() + 1, gps.end()), L(gpsM.begin() + 1, gpsM.end()));
  EXPECT_GT(ex.size(), 8u);
  EXPECT_GT(maker.size(), 5u);
}

TEST_F(ExifReader, ValuesDecodeByTypeInBothOrders) {
  for (bool mm : {false, true}) {
    SCOPED_TRACE(mm ? "Motorola" : "Intel");
    Load(BuildExifJpeg(SampleCameraLayout(mm)));
    const TTagEntry lat = [&] {
      for (int i = 0; i < exif_.GPSCount(); ++i)
        if (exif_.GetGPSEntry(uint16_t(i)).Tag == 2) return exif_.GetGPSEntry(uint16_t(i));
      return TTagEntry();
    }();
    EXPECT_EQ(lat.Count, 3);
    EXPECT_EQ(lat.Values[0], 50);
    EXPECT_EQ(lat.Values[1], 5);
    EXPECT_EQ(lat.Values[2], 30);
    EXPECT_EQ(lat.Text, "50/1 5/1 30/1");

    const TTagEntry version = exif_.FindEXIFTag(36864);
    EXPECT_EQ(version.DataType, 7);
    EXPECT_EQ(version.Text, "0220");

    const TTagEntry comp = exif_.FindEXIFTag(37121);
    EXPECT_EQ(comp.Values[0], 14);
    EXPECT_EQ(comp.Text, "");
    EXPECT_EQ(EXIFValueText(comp), "YCbCr");

    const TTagEntry bias = exif_.FindEXIFTag(37380);
    EXPECT_DOUBLE_EQ(bias.Values[0], -2.0 / 3.0);
    EXPECT_EQ(bias.Text, "-2/3");

    EXPECT_EQ(EXIFValueText(exif_.FindEXIFTag(33434)), "0.0040 (1/250) s");
    EXPECT_EQ(EXIFValueText(exif_.FindEXIFTag(33437)), "4.9000 (49/10)");
    EXPECT_EQ(exif_.FindIFD0Tag(274).Values[0], 6);
    EXPECT_EQ(exif_.MakerType(), mkCanon);
  }
}

TEST_F(ExifReader, EveryFieldTypeDecodes) {
  TExifLayout s;
  s.Exif = {Byte(37510 + 1, "\x05"),  // not in the table: dropped
            RawField(41729, 1, 1, "\x07"),
            RawField(41730, 1, 4, "\x01\x02\x03\x04"),
            RawField(41486, 6, 1, "\xFE"),
            SShort(41487, -5),
            SLong(41488, -70000),
            SRational(41493, {{2, -3}, {0, 0}}),
            SRational(37379, {{-2, -3}}),
            Rational(0x1235, {{1, 2}}),  // dropped
            Rational(37382, {{5, 0}}),
            Float(41988, 1.5f),
            Double(41483, {2.25}),
            RawField(37522, 13, 1, "abcd"),
            Undefined(42016, "  padded text\x01  "),
            Ascii(36867, std::string(300, 'a'))};
  for (bool mm : {false, true}) {
    s.Motorola = mm;
    Load(BuildExifJpeg(s));
    EXPECT_EQ(exif_.FindEXIFTag(41729).Values[0], 7);
    // The table's count (1), not the file's, says one byte.
    EXPECT_EQ(exif_.FindEXIFTag(41730).Values[0], 1);
    EXPECT_EQ(exif_.FindEXIFTag(41486).Values[0], -2);
    EXPECT_EQ(exif_.FindEXIFTag(41487).Values[0], -5);
    EXPECT_EQ(exif_.FindEXIFTag(41488).Values[0], -70000);
    const TTagEntry sr = exif_.FindEXIFTag(41493);
    EXPECT_DOUBLE_EQ(sr.Values[0], -2.0 / 3.0);
    EXPECT_EQ(sr.Text, "-2/3");  // table count 1: one pair only
    EXPECT_EQ(exif_.FindEXIFTag(37379).Text, "-2/-3");
    const TTagEntry zero = exif_.FindEXIFTag(37382);
    EXPECT_EQ(zero.Values[0], 0);
    EXPECT_EQ(zero.Text, "5/0");
    EXPECT_EQ(exif_.FindEXIFTag(41988).Values[0], 1.5);
    EXPECT_EQ(exif_.FindEXIFTag(41483).Values[0], 2.25);
    EXPECT_EQ(exif_.FindEXIFTag(37522).DataType, 13);
    EXPECT_EQ(exif_.FindEXIFTag(42016).Text, "padded text");
    EXPECT_EQ(exif_.FindEXIFTag(36867).Text, std::string(255, 'a'));
    EXPECT_EQ(exif_.EXIFCount(), 13);
  }
}

TEST_F(ExifReader, ThumbnailIsDecodedAndItsRulesHold) {
  TExifLayout s = Minimal(true);
  s.Thumbnail = EncodeJpeg(24, 16);
  Load(BuildExifJpeg(s));
  ASSERT_TRUE(exif_.HasThumbnail());
  EXPECT_EQ(exif_.Thumbnail().Width(), 24);
  EXPECT_EQ(exif_.Thumbnail().Height(), 16);
  EXPECT_EQ(exif_.ThumbnailWidth(), 24);

  // No length tag: the whole file is the thumbnail (here the 8 x 8 picture).
  s.ThumbnailLengthTag = false;
  Load(BuildExifJpeg(s));
  ASSERT_TRUE(exif_.HasThumbnail());
  EXPECT_EQ(exif_.Thumbnail().Width(), 8);

  // A thumbnail that cannot be decoded is simply absent.
  s.ThumbnailLengthTag = true;
  s.Thumbnail = "\xFF\xD8 not a picture at all";
  Load(BuildExifJpeg(s));
  EXPECT_FALSE(exif_.HasThumbnail());
  EXPECT_TRUE(exif_.Thumbnail().Empty());
  EXPECT_EQ(exif_.IFD0Count(), 1);
  EXPECT_EQ(exif_.IFD1Count(), 2);

  // Offset beyond the end of the file: no thumbnail, no error.
  TExifLayout far = Minimal();
  far.IFD1 = {Long(513, {0x7FFFFFF0}), Long(514, {100})};
  Load(BuildExifJpeg(far));
  EXPECT_FALSE(exif_.HasThumbnail());
}

TEST_F(ExifReader, SizeOnlyModeReportsTheSizeWithoutPixels) {
  TExifLayout s = Minimal();
  s.Thumbnail = EncodeJpeg(24, 16);
  exif_.SetThumbnailMode(TEXIF::TThumbnailMode::SizeOnly);
  Load(BuildExifJpeg(s));
  EXPECT_TRUE(exif_.HasThumbnail());
  EXPECT_EQ(exif_.ThumbnailWidth(), 24);
  EXPECT_EQ(exif_.ThumbnailHeight(), 16);
  EXPECT_TRUE(exif_.Thumbnail().Empty());
}

// A thumbnail whose header reads well but whose decoding fails (here an
// unknown marker after its scan) counts as absent in both modes.
TEST_F(ExifReader, ThumbnailThatFailsLateCountsAsAbsentInBothModes) {
  TExifLayout s = Minimal();
  std::string thumb = EncodeJpeg(24, 16);
  thumb.insert(thumb.size() - 2, "\xFF\xC8", 2);
  s.Thumbnail = thumb;
  for (auto mode : {TEXIF::TThumbnailMode::Decode, TEXIF::TThumbnailMode::SizeOnly}) {
    exif_.SetThumbnailMode(mode);
    Load(BuildExifJpeg(s));
    EXPECT_FALSE(exif_.HasThumbnail());
    EXPECT_GT(exif_.IFD0Count(), 0);
  }
}

TEST_F(ExifReader, MissingFileKeepsEverything) {
  Load(BuildExifJpeg(SampleCameraLayout(false), Segment(0xFE, "note")));
  const int count = exif_.EXIFCount();
  ASSERT_GT(count, 0);
  EXPECT_FALSE(exif_.LoadFromFile((dir_ / "no-such-file.jpg").string()));
  EXPECT_EQ(exif_.EXIFCount(), count);
  EXPECT_EQ(exif_.Comment(), "note");
  EXPECT_TRUE(exif_.HasThumbnail());
  EXPECT_NE(exif_.FileName().find("f1.jpg"), std::string::npos);
  // A folder exists but is no file: an error, and the lists are emptied.
  EXPECT_THROW(exif_.LoadFromFile(dir_.Path().string()), EImageError);
  EXPECT_EQ(exif_.EXIFCount(), 0);
}

TEST_F(ExifReader, NotAJpegOrNoExifGivesEmptyLists) {
  Load(BuildExifJpeg(SampleCameraLayout(false)));
  Load("GIF89a not a jpeg");
  EXPECT_EQ(exif_.IFD0Count() + exif_.EXIFCount() + exif_.GPSCount() + exif_.MakerNoteCount(), 0);
  EXPECT_EQ(exif_.BaseOffset(), 0u);
  EXPECT_EQ(exif_.MakerType(), 0);
  EXPECT_FALSE(exif_.HasThumbnail());
  Load("");
  EXPECT_EQ(exif_.IFD0Count(), 0);
}

// The header's IFD0 offset is followed where it leads; one that points past
// the end or inside the 8-byte header itself counts as unreadable, and IFD0
// is then read at offset 8.
TEST_F(ExifReader, IFD0IsReadWhereTheHeaderSaysElseAtOffset8) {
  struct TCase {
    uint32_t Placed;    // where IFD0 really is
    uint32_t Declared;  // what the header says
  } cases[] = {{40, 40}, {8, 0xFFFFFFF0u}, {8, 0}, {8, 2}, {8, 7}};
  for (const TCase& c : cases) {
    for (bool mm : {false, true}) {
      SCOPED_TRACE(testing::Message() << "declared " << c.Declared << (mm ? ", Motorola" : ", Intel"));
      TExifLayout s = Minimal(mm);
      s.IFD0Offset = c.Placed;
      s.Thumbnail = EncodeJpeg(8, 16);
      std::string file = BuildExifJpeg(s);
      const size_t tiff = file.find(std::string("Exif\0\0", 6)) + 6;
      const uint32_t d = c.Declared;
      const char le[4] = {char(d), char(d >> 8), char(d >> 16), char(d >> 24)};
      const char be[4] = {char(d >> 24), char(d >> 16), char(d >> 8), char(d)};
      file.replace(tiff + 4, 4, mm ? be : le, 4);
      Load(file);
      EXPECT_EQ(exif_.FindIFD0Tag(272).Text, "Model X");
      EXPECT_TRUE(exif_.HasThumbnail());  // next-IFD offset read behind it
      EXPECT_GT(exif_.IFD1Offset(), c.Placed);
    }
  }
}

TEST_F(ExifReader, ZeroCountInFrontOfIFD0IsSkipped) {
  // Count 0, then the real count, then the entries.
  std::string tiff = std::string("II*\0\x08\0\0\0", 8) + std::string("\0\0\x01\0", 4);
  tiff += std::string("\x10\x01\x02\0\x04\0\0\0ABC\0", 12);  // Model "ABC"
  tiff += std::string(4, '\0');
  Load(EncodeJpeg(8, 8, Segment(0xE1, std::string("Exif\0\0", 6) + tiff)));
  EXPECT_EQ(exif_.FindIFD0Tag(272).Text, "ABC");
  // A second count of 271 (the Make tag) means no entries.
  std::string make = std::string("II*\0\x08\0\0\0", 8) + std::string("\0\0\x0F\x01", 4) +
                     std::string("\x0F\x01\x02\0\x04\0\0\0ABC\0", 12) + std::string(4, '\0');
  Load(EncodeJpeg(8, 8, Segment(0xE1, std::string("Exif\0\0", 6) + make)));
  EXPECT_EQ(exif_.IFD0Count(), 0);
}

TEST_F(ExifReader, GpsWalkKeepsOneVersionAndEndsAtTheSecondZeroTag) {
  TExifLayout s;
  s.Gps = {Ascii(1, "S"), Byte(0, std::string("\2\3\0\0", 4)), Ascii(3, "W")};
  Load(BuildExifJpeg(s));
  ASSERT_EQ(exif_.GPSCount(), 3);
  EXPECT_EQ(GPSValueText(exif_.GetGPSEntry(1)), "0302");
  // Without a version entry the terminating zero becomes one, and the walk
  // reads on into what follows until the next zero tag.
  s.Gps = {Ascii(1, "S")};
  Load(BuildExifJpeg(s));
  EXPECT_GE(exif_.GPSCount(), 2);
  EXPECT_EQ(exif_.GetGPSEntry(1).Tag, 0);
}

TEST_F(ExifReader, EntryWithDataPastTheEndEndsItsDirectory) {
  TExifLayout s;
  s.IFD0 = {Ascii(272, "Model"), RawField(305, 2, 40, std::string("\xF0\xFF\xFF\x0F", 4)),
            Ascii(315, "Artist")};
  Load(BuildExifJpeg(s));
  EXPECT_EQ(exif_.IFD0Count(), 1);
  s.Exif = {Rational(33434, {{1, 2}}), RawField(33437, 5, 1, std::string("\xF0\xFF\xFF\x0F", 4)),
            Short(37383, {2})};
  s.IFD0 = {};
  Load(BuildExifJpeg(s));
  EXPECT_EQ(exif_.EXIFCount(), 1);
}

}  // namespace exif_reader_test
}  // namespace
}  // namespace lumaro
