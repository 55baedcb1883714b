// The rows of the property tree for real files, the copy texts and the
// open/shut rule of the sections.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "app/LangFile.h"
#include "exif/EXIF_Intf.h"
#include "info/InfoRows.h"
#include "picture/ImageFormats.h"
#include "support/ExifBuilder.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"
#include "sysinfo/Korvan_StrUtils.h"

namespace lumaro {
namespace {
namespace info_rows_test {

using test::TTempDir;

// Writes generated image bytes to a temporary file, reads them through one TEXIF reader and checks
// the rows that BuildInfoRows puts into each section of the property tree. RowsOf runs that path
// and leaves the reader loaded, so a test can take its expected captions, counts and values from
// the tags of the same file. A later RowsOf call in the same test would replace those tags. The
// plain tests at the end need no file: they check size and time texts, the open or shut state of
// sections, copy texts and the text dump.
class InfoRowsTest : public ::testing::Test {
 protected:
  // Pins the decimal separator before each test of the fixture, so value texts do not depend on a
  // setting left by other code.
  void SetUp() override { SetDecimalSeparator('.'); }

  // The size is handed on as given and not read from the bytes, so callers must pass the numbers
  // they expect in the Dimensions row. The file stays in dir_ and can be used again by its name.
  TInfoRows RowsOf(const std::string& name, const std::string& bytes, int w, int h) {
    const std::string path = (dir_ / name).string();
    test::WriteFile(path, bytes);
    reader_.LoadFromFile(path);
    TInfoRows rows;
    BuildInfoRows(reader_, {path, w, h}, rows);
    return rows;
  }

  static std::vector<std::string> Captions(const std::vector<TInfoNode>& rows) {
    std::vector<std::string> out;
    for (const TInfoNode& r : rows) out.push_back(r.Caption);
    return out;
  }

  TTempDir dir_;
  TEXIF reader_;
};

TEST_F(InfoRowsTest, APngHasTheFourFileRowsAndNothingElse) {
  const std::string png = test::MakePng(47, 33, {});
  const TInfoRows rows = RowsOf("p.png", png, 47, 33);
  // Stops the test on a wrong count, because o[0] to o[3] are indexed below.
  ASSERT_EQ(rows[isOverview].size(), 4u);
  for (int s = isEXIF; s <= isComment; ++s) EXPECT_TRUE(rows[s].empty()) << s;
  const auto& o = rows[isOverview];
  EXPECT_EQ(Captions(o), (std::vector<std::string>{"lc_ImageFormat", "lc_Dimensions", "lc_Size", "lc_Timestamp"}));
  for (const TInfoNode& r : o) {
    EXPECT_TRUE(r.IsItem && r.CaptionIsKey);
    EXPECT_EQ(r.BackColor, kWhite);
    EXPECT_EQ(r.FontColor, kGrey);
    EXPECT_EQ(r.TagNo, 0);
  }
  EXPECT_EQ(o[0].Value, GetFormatName("p.png"));
  EXPECT_EQ(o[1].Value, "47 x 33");
  // What the view shows of a camera RAW is named in the row.
  // Its words come from the language shipped beside the program.
  TTranslator tr;
  tr.SetLanguageFiles(FindLanguageFiles({test::CliPath().parent_path().string()}));
  // Searches from index 1 and falls back to 0 when no language has the id. The cases with LangId 0
  // rely on this to select the built-in language.
  const auto language = [&](int langId) {
    for (int i = 1; i < tr.Count(); ++i)
      if (tr.LangId(i) == langId) return i;
    return 0;
  };
  // Holds tr by reference, so the same function gives the words of whichever language was switched
  // to last.
  const TLangWords words = [&](std::string_view name) { return tr.Const(name); };
  const struct {
    TDecodedAs As;
    int LangId;
    const char* Value;
  } kinds[] = {{TDecodedAs::Picture, 0, "47 x 33"},
               {TDecodedAs::RawPreview, 0, "47 x 33 (preview)"},
               {TDecodedAs::RawHalfSize, 0, "47 x 33 (half-size)"},
               {TDecodedAs::Picture, 1029, "47 x 33"},
               {TDecodedAs::RawPreview, 1029, "47 x 33 (náhled)"},
               {TDecodedAs::RawHalfSize, 1029, "47 x 33 (poloviční velikost)"},
               {TDecodedAs::RawPreview, 1031, "47 x 33 (Vorschau)"},
               {TDecodedAs::RawHalfSize, 1031, "47 x 33 (halbe Größe)"}};
  for (const auto& k : kinds) {
    TInfoRows kindRows;
    tr.Switch(language(k.LangId));
    // A language file that was not found would leave index 0 selected, and its id would not match
    // 1029 or 1031, so the test stops here and not at a confusing text difference.
    ASSERT_EQ(tr.LangId(tr.Current()), k.LangId ? k.LangId : kBuiltInLangId);
    // With LangId 0 an empty function is passed, which shows that the English suffixes need no
    // translator.
    BuildInfoRows(reader_, {(dir_ / "p.png").string(), 47, 33, k.As, k.LangId ? words : TLangWords()}, kindRows);
    EXPECT_EQ(kindRows[isOverview][1].Value, k.Value);
  }
  EXPECT_EQ(o[2].Value, FormatFileSizeText(int64_t(png.size()), UserThousandsSeparator()));
  EXPECT_FALSE(o[3].Value.empty());
}

TEST_F(InfoRowsTest, ACanonJpegShowsCameraRowsWithTheCanonSettingsAndNoSceneType) {
  test::TExifLayout layout = test::SampleCameraLayout(false);
  // Both tags are in the file, but for a Canon only 41987 may reach the overview; 41990 is checked
  // to be absent further down.
  layout.Exif.push_back(test::Short(41990, {2}));
  layout.Exif.push_back(test::Short(41987, {1}));
  const TInfoRows rows = RowsOf("c.jpg", test::BuildExifJpeg(layout, test::Segment(0xFE, "hello\tthere")), 8, 8);
  ASSERT_EQ(reader_.MakerType(), 1);
  const auto& o = rows[isOverview];
  // Four file rows (0 to 3), the camera row (4), six camera tags (5 to 10) and two maker note rows
  // (11 and 12) make 13.
  ASSERT_EQ(o.size(), 4u + 1 + 6 + 2);
  EXPECT_EQ(o[4].Caption, reader_.FindIFD0Tag(272).Name);
  EXPECT_EQ(o[4].Value, "Canon PowerShot S40 (Canon)");
  EXPECT_EQ(o[4].FontColor, kBlack);
  EXPECT_FALSE(o[4].CaptionIsKey);
  // The camera tags in their fixed order (no ISO speed or focal length in the file).
  const uint16_t order[] = {33434, 33437, 37380, 37383, 37385, 41987};
  for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(o[5 + i].Caption, reader_.FindEXIFTag(order[i]).Name) << i;
  EXPECT_EQ(o[11].Caption, reader_.FindMakerNoteTag(20).Name);
  EXPECT_EQ(o[11].Value, MakerNoteValueText(1, reader_.FindMakerNoteTag(20)));
  EXPECT_EQ(o[12].Caption, reader_.FindMakerNoteTag(11).Name);
  for (const TInfoNode& r : o) EXPECT_NE(r.Caption, reader_.FindEXIFTag(41990).Name);

  ASSERT_EQ(rows[isEXIF].size(), size_t(reader_.IFD0Count() + reader_.EXIFCount()));
  EXPECT_EQ(rows[isEXIF][0].TagNo, reader_.GetIFD0Entry(0).Tag);
  EXPECT_EQ(rows[isEXIF][0].BackColor, kTreeColor);
  // IFD0 entries come first and EXIF entries after them, so the last row must be the last EXIF
  // entry.
  EXPECT_EQ(rows[isEXIF].back().Value, EXIFValueText(reader_.GetEXIFEntry(uint16_t(reader_.EXIFCount() - 1))));
  EXPECT_EQ(rows[isGPS].size(), size_t(reader_.GPSCount()));
  ASSERT_EQ(rows[isMakerNote].size(), size_t(reader_.MakerNoteCount()));
  EXPECT_EQ(rows[isMakerNote][0].BackColor, kMakerNoteColor);
  ASSERT_EQ(rows[isComment].size(), 1u);
  EXPECT_EQ(rows[isComment][0].Caption, "lc_Text");
  // The tab stays as it is in the row; only the text dump escapes it.
  EXPECT_EQ(rows[isComment][0].Value, "hello\tthere");
  EXPECT_EQ(rows[isComment][0].TagNo, -1);
}

TEST_F(InfoRowsTest, OtherMakersShowTheSceneCaptureTypeAndAModelWithoutMake) {
  test::TExifLayout layout = test::SampleCameraLayout(true);
  layout.MakerNote.reset();
  layout.IFD0 = {test::Ascii(272, "Model X")};
  layout.Exif.push_back(test::Short(41990, {2}));
  const TInfoRows rows = RowsOf("n.jpg", test::BuildExifJpeg(layout), 8, 8);
  ASSERT_NE(reader_.MakerType(), 1);
  const auto& o = rows[isOverview];
  // Without a make tag the brackets remain and hold the text of an empty entry.
  EXPECT_EQ(o[4].Value, "Model X (" + IFDValueText(TTagEntry{}) + ")");
  EXPECT_EQ(o.back().Caption, reader_.FindEXIFTag(41990).Name);
  EXPECT_EQ(o.back().Value, EXIFValueText(reader_.FindEXIFTag(41990)));
}

TEST_F(InfoRowsTest, LongTextsAreCutTo255Characters) {
  std::string comment;
  // The repeating alphabet makes a shifted cut visible: the last character kept, index 254, is 'u'
  // (254 % 26 = 20).
  for (int i = 0; i < 300; ++i) comment += char('a' + i % 26);
  const TInfoRows rows = RowsOf("long.jpg", test::EncodeJpeg(4, 4, test::Segment(0xFE, comment)), 4, 4);
  ASSERT_EQ(rows[isComment].size(), 1u);
  EXPECT_EQ(rows[isComment][0].Value, comment.substr(0, 255));
  // Counted in characters, never splitting one.
  std::string czech;
  for (int i = 0; i < 300; ++i) czech += "č";
  // Each of these letters takes two bytes in UTF-8, so 255 characters are 510 of the 600 bytes.
  EXPECT_EQ(CutInfoText(czech), czech.substr(0, 255 * 2));
}

TEST(InfoRowsText, SizesAndTimesInTheUsersForm) {
  EXPECT_EQ(FormatFileSizeText(1234567, ","), "1,234,567 B");
  EXPECT_EQ(FormatFileSizeText(123, "."), "123 B");
  EXPECT_EQ(FormatFileSizeText(1000, "\u00a0"), "1\u00a0000 B");
  EXPECT_EQ(FormatFileSizeText(-1, ","), "-1 B");
  EXPECT_EQ(FormatFileSizeText(0, ","), "0 B");

  std::tm t{};
  // 5 March 2024, 14:30:07 local time; tm_isdst of -1 lets mktime work out daylight saving.
  t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 14, t.tm_min = 30, t.tm_sec = 7, t.tm_isdst = -1;
  const std::time_t odd = std::mktime(&t);
  // Whole DOS steps of two seconds: 7 s shows as 6 s.
  EXPECT_EQ(FormatFileTimeText(odd), FormatFileTimeText(odd - 1));
  // One second more is 8 s, which starts the next two-second step.
  EXPECT_NE(FormatFileTimeText(odd), FormatFileTimeText(odd + 1));
  t.tm_hour = 0, t.tm_min = 0, t.tm_sec = 0;
  const std::string midnight = FormatFileTimeText(std::mktime(&t));
  // Two seconds, because 1 s would round down to 0. The text at midnight leaves the time out, so
  // it is shorter and is the beginning of the later text.
  t.tm_sec = 2;
  const std::string later = FormatFileTimeText(std::mktime(&t));
  EXPECT_LT(midnight.size(), later.size());
  EXPECT_EQ(later.substr(0, midnight.size()), midnight);
}

TEST(InfoExpansion, FirstPictureOpensAllShutSectionsStayShut) {
  using E = std::array<bool, kInfoSectionCount>;
  // Five shut sections count as the starting state and all open; one open section is enough to
  // keep the state as it is.
  EXPECT_EQ(NextExpansion(E{}), (E{true, true, true, true, true}));
  EXPECT_EQ(NextExpansion(E{true, false, true, false, false}), (E{true, false, true, false, false}));
  EXPECT_EQ(NextExpansion(E{false, false, false, false, true}), (E{false, false, false, false, true}));
}

TEST(InfoCopy, RowAndSectionTexts) {
  EXPECT_EQ(CopyRowText("Dimensions", "4000 x 3000"), "Dimensions = 4000 x 3000");
  // Every row of a section ends in CR LF, the last one too, while a single copied row has no line
  // end.
  EXPECT_EQ(CopySectionText({{"Image format", "PNG"}, {"Dimensions", "1 x 1"}}),
            "Image format = PNG\r\nDimensions = 1 x 1\r\n");
  EXPECT_EQ(CopySectionText({}), "");
}

TEST(InfoRowsTextDump, SectionsAndEscapes) {
  TInfoRows rows;
  TInfoNode a;
  a.IsItem = true;
  a.Caption = "lc_Text";
  a.CaptionIsKey = true;
  a.Value = "one\ttwo\nthree\\";
  rows[isComment].push_back(a);
  const std::string text = InfoRowsText(rows, [](std::string_view n) { return "<" + std::string(n) + ">"; });
  // Empty sections still print their heading, and the name function is applied to headings and to
  // captions that are keys. Tab, line feed and backslash are escaped, which keeps each row on one
  // line.
  EXPECT_EQ(text, "[<lc_Overview>]\n[<lc_EXIF>]\n[<lc_GPS>]\n[<lc_MakerNote>]\n[<lc_Comment>]\n"
                  "<lc_Text> = one\\ttwo\\nthree\\\\\n");
}

}  // namespace info_rows_test
}  // namespace
}  // namespace lumaro
