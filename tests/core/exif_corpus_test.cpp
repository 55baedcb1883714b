// The reader over the real JPEG files of the sample corpus (skipped when the
// corpus is absent): no crash, no error, and what the cameras wrote.
#include <gtest/gtest.h>

#include "exif/EXIF_Intf.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace exif_corpus_test {

using namespace lumaro::test;

// One reader object loads each file in turn, so anything left over from one picture would still be
// there when the next is read. The texts are made and thrown away: the loops only prove that the
// entries of these four lists can be turned into text.
TEST(ExifCorpus, EveryJpegLoadsAndGivesTexts) {
  const auto samples = SamplesDir();
  if (samples.empty()) GTEST_SKIP() << "sample corpus not present";
  TEXIF exif;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(samples)) {
    std::string ext = entry.path().extension().string();
    // tolower is undefined for a negative char, which a non-ASCII extension can give, hence the
    // cast.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".jpg" && ext != ".jpeg" && ext != ".jpe" && ext != ".jfif") continue;
    SCOPED_TRACE(entry.path().string());
    ASSERT_NO_THROW(exif.LoadFromFile(entry.path().string()));
    for (int i = 0; i < exif.IFD0Count(); ++i) IFDValueText(exif.GetIFD0Entry(uint16_t(i)));
    for (int i = 0; i < exif.EXIFCount(); ++i) EXIFValueText(exif.GetEXIFEntry(uint16_t(i)));
    for (int i = 0; i < exif.GPSCount(); ++i) GPSValueText(exif.GetGPSEntry(uint16_t(i)));
    for (int i = 0; i < exif.MakerNoteCount(); ++i)
      MakerNoteValueText(exif.MakerType(), exif.GetMakerNoteEntry(uint16_t(i)));
    ++files;
  }
  // A corpus folder without pictures would pass the loop untouched, so at least six files must
  // have been loaded.
  EXPECT_GT(files, 5);
}

TEST(ExifCorpus, CameraFiles) {
  const auto samples = SamplesDir();
  if (samples.empty()) GTEST_SKIP() << "sample corpus not present";
  TEXIF exif;
  ASSERT_TRUE(exif.LoadFromFile((samples / "jpeg/flower.jpg").string()));
  EXPECT_EQ(exif.MakerType(), mkCanon);
  // SOI takes 2 bytes, APP0 2 + 16, the APP1 marker and length 4 and the Exif signature 6: 2 + 18
  // + 4 + 6 = 30.
  EXPECT_EQ(exif.BaseOffset(), 30u);  // behind a JFIF APP0 of length 16
  EXPECT_EQ(exif.FindIFD0Tag(272).Text, "Canon PowerShot S40");
  // Tag 20 is a row number made from the Canon settings array, not the tag of a directory entry.
  EXPECT_EQ(MakerNoteValueText(mkCanon, exif.FindMakerNoteTag(20)), "Program");
  EXPECT_EQ(exif.Thumbnail().Width(), 160);
  EXPECT_EQ(exif.Thumbnail().Height(), 120);
  EXPECT_EQ(exif.InteropCount(), 4);

  ASSERT_TRUE(exif.LoadFromFile((samples / "jpeg/fujifilm-finepix40i.jpg").string()));
  EXPECT_EQ(exif.MakerType(), mkFujifilm);
  // After loading, the flag gives the byte order of the maker note, which is Intel for Fujifilm
  // even in a Motorola file.
  EXPECT_FALSE(exif.Motorola());
  EXPECT_EQ(exif.GetMakerNoteEntry(0).Name, "Version");
  EXPECT_EQ(MakerNoteValueText(mkFujifilm, exif.FindMakerNoteTag(0x1031)), "Portrait");

  ASSERT_TRUE(exif.LoadFromFile((samples / "jpeg/hopper_orientation_6.jpg").string()));
  EXPECT_EQ(exif.FindIFD0Tag(274).Values[0], 6);

  ASSERT_TRUE(exif.LoadFromFile((samples / "jpeg/tahoe-gps.jpg").string()));
  EXPECT_GT(exif.GPSCount(), 3);

  ASSERT_TRUE(exif.LoadFromFile((samples / "jpeg/hopper.jpg").string()));
  EXPECT_EQ(exif.Comment(), "File written by Adobe Photoshop\u00A8 4.0");
}

}  // namespace exif_corpus_test
}  // namespace
}  // namespace lumaro
