// The EXIF reader and the thumbnail maker walk a file's segments and
// directories with the same code: on odd files they agree on whether there is
// an embedded thumbnail, and on which one. They differ only where their jobs
// do: the EXIF reader takes a missing length as "the whole file", which the
// thumbnail maker must not (that would be the picture, not a thumbnail).
#include <gtest/gtest.h>

#include <string>

#include "browse/ThumbnailMaker.h"
#include "exif/EXIF_Intf.h"
#include "picture/formats/JpegReader.h"
#include "tests/support/ExifBuilder.h"

namespace lumaro {
namespace {
namespace exif_thumbnail_agreement_test {

using namespace test;

TExifLayout WithThumbnail(bool motorola) {
  TExifLayout s;
  s.Motorola = motorola;
  s.IFD0 = {Ascii(272, "Model X")};
  s.Thumbnail = EncodeJpeg(160, 120);
  return s;
}

size_t TiffStart(const std::string& file) { return file.find(std::string("Exif\0\0", 6)) + 6; }

void PutU32(std::string& file, size_t at, uint32_t v, bool motorola) {
  for (int i = 0; i < 4; ++i) file[at + size_t(i)] = char(v >> (motorola ? 24 - 8 * i : 8 * i));
}

TEST(ExifThumbnailAgreement, OddFilesGiveTheSameAnswerInBoth) {
  struct TCase {
    const char* name;
    std::string (*make)(bool motorola);
    bool exif;   // the EXIF reader has a thumbnail
    bool maker;  // the thumbnail maker finds one
  };
  const TCase cases[] = {
      {"plain", [](bool mm) { return BuildExifJpeg(WithThumbnail(mm)); }, true, true},
      {"signature in lower case",
       [](bool mm) {
         std::string f = BuildExifJpeg(WithThumbnail(mm));
         f.replace(TiffStart(f) - 6, 4, "exif");
         return f;
       },
       true, true},
      {"stray bytes in front of the APP1 segment",
       [](bool mm) { return BuildExifJpeg(WithThumbnail(mm)).insert(2, std::string("\0\0", 2)); },
       true, true},
      {"XMP APP1 and a comment in front",
       [](bool mm) {
         return BuildExifJpeg(WithThumbnail(mm), Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 34)) +
                                                    Segment(0xFE, "a comment"));
       },
       true, true},
      {"APP1 length shorter than its TIFF block",
       [](bool mm) {
         std::string f = BuildExifJpeg(WithThumbnail(mm));
         const size_t length = TiffStart(f) - 8;
         f[length] = 0;
         f[length + 1] = 16;  // the signature, padding and the 8-byte header
         return f;
       },
       true, true},
      {"IFD0 offset inside the TIFF header",
       [](bool mm) {
         std::string f = BuildExifJpeg(WithThumbnail(mm));
         PutU32(f, TiffStart(f) + 4, 2, mm);
         return f;
       },
       true, true},
      {"IFD1 of 31 entries",
       [](bool mm) {
         TExifLayout s = WithThumbnail(mm);
         for (uint16_t i = 0; i < 29; ++i) s.IFD1.push_back(Short(uint16_t(0xC000 + i), {1}));
         return BuildExifJpeg(s);
       },
       false, false},
      {"thumbnail offset past the end",
       [](bool mm) {
         TExifLayout s = WithThumbnail(mm);
         s.Thumbnail.clear();
         s.IFD1 = {Long(0x201, {0x7FFFFFF}), Long(0x202, {5000})};
         return BuildExifJpeg(s);
       },
       false, false},
      {"no EXIF block", [](bool) { return EncodeJpeg(64, 48); }, false, false},
      // Where the two differ by design.
      {"no length tag",
       [](bool mm) {
         TExifLayout s = WithThumbnail(mm);
         s.ThumbnailLengthTag = false;
         return BuildExifJpeg(s);
       },
       true, false},
  };
  for (const TCase& c : cases) {
    for (bool mm : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (mm ? ", Motorola" : ", Intel"));
      const std::string f = c.make(mm);
      const auto* data = reinterpret_cast<const uint8_t*>(f.data());
      TEXIF exif;
      exif.LoadFromMemory(data, f.size());
      size_t offset = 0, length = 0;
      const bool found = FindExifThumbnail(data, f.size(), offset, length);
      EXPECT_EQ(exif.HasThumbnail(), c.exif);
      EXPECT_EQ(found, c.maker);
      if (found && exif.HasThumbnail()) {  // the same one
        TBitmap32 thumb;
        DecodeJpeg(data + offset, length, thumb);
        EXPECT_EQ(thumb.Width(), exif.ThumbnailWidth());
        EXPECT_EQ(thumb.Height(), exif.ThumbnailHeight());
      }
    }
  }
}

}  // namespace exif_thumbnail_agreement_test
}  // namespace
}  // namespace lumaro
