// The fuzzer's seed files are made here. With LUMARO_WRITE_EXIF_SEEDS=DIR the
// files are written to DIR (fuzz/seeds/exif_fuzzer/ is where they are kept);
// every run checks that each seed reaches the part of the reader it is for.
#include <gtest/gtest.h>

#include <cstdlib>

#include "exif/EXIF_Intf.h"
#include "support/ExifBuilder.h"
#include "support/IsoFixtures.h"
#include "support/ModernFixtures.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace exif_seeds_test {

using namespace lumaro::test;

// Builds a set of small image files in memory, loads each one with the EXIF reader and checks that
// a predicate stored beside its bytes holds for the result. Seeds() makes the JPEG cases and hands
// the same vector to AddContainerSeeds for the other containers; the test then walks the list,
// passing CameraRaw on to the reader. If the environment variable names a folder, the bytes that
// were checked are also written there.
struct TSeed {
  std::string Name;
  std::string Bytes;
  bool (*Reaches)(const TEXIF&);
  bool CameraRaw = false;  // read under a RAW extension's rules
};

// Needs three results at once, so a reader that stops after the maker note, or loses the GPS
// entries or the thumbnail, fails it.
bool CameraBlock(const TEXIF& x) { return x.MakerType() == mkCanon && x.GPSCount() > 3 && x.HasThumbnail(); }

// The camera block in each container the reader finds EXIF in.
void AddContainerSeeds(std::vector<TSeed>& seeds) {
  const std::string tiff = BuildTiff(SampleCameraLayout(false));
  TBitmap32 picture;
  picture.SetSize(9, 7);
  picture.Clear(Color32(200, 120, 40));
  // One options object serves four formats: lossless is switched off for the HEIC seed only and
  // must be on again before the JXL one.
  TModernOptions o;
  o.exif = tiff;
  seeds.push_back({"container.webp", MakeWebp(picture, o), CameraBlock});
  seeds.push_back({"container.avif", MakeAvif(picture, o), CameraBlock});
  o.lossless = false;
  seeds.push_back({"container.heic", MakeHeic(picture, o), CameraBlock});
  o.lossless = true;
  seeds.push_back({"container.jxl", MakeJxl(picture, o), CameraBlock});
  seeds.push_back({"container-split.heic", MakeIsoExifFile(SplitExifItem(tiff, 3), false), CameraBlock});
  seeds.push_back({"container-idat.heic", MakeIsoExifFile(SplitExifItem(tiff, 2), true), CameraBlock});
  // An item table of zero-width extents past the walk's caps: no EXIF, at once.
  seeds.push_back({"iloc-bomb.heic", MakeIlocBombFile(64, 65535, tiff), [](const TEXIF& x) { return x.IFD0Count() == 0; }});
  seeds.push_back({"raw-tiff.dng", tiff, CameraBlock, true});
  std::string orf = BuildTiff(SampleCameraLayout(true));
  // Overwrites the two bytes after the byte order mark, so the big-endian header starts MMOR
  // instead of MM, 0, 42.
  orf[2] = 'O', orf[3] = 'R';
  seeds.push_back({"raw-olympus.orf", orf, CameraBlock, true});
  std::string raf = "FUJIFILMCCD-RAW 0201";
  raf.resize(100, '\0');
  const std::string jpeg = BuildExifJpeg(SampleCameraLayout(false));
  // Big-endian offset of the JPEG at byte 84 and its length at byte 88. The header is padded to
  // exactly 100 bytes, so the JPEG appended to it starts at 100, stored as 0, 0, 0, 100.
  for (int i = 0; i < 4; ++i) raf[84 + i] = char(100u >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) raf[88 + i] = char(uint32_t(jpeg.size()) >> (24 - 8 * i));
  seeds.push_back({"raw-fujifilm.raf", raf + jpeg, CameraBlock, true});
}

std::vector<TSeed> Seeds() {
  std::vector<TSeed> seeds;
  seeds.push_back({"canon-intel.jpg", BuildExifJpeg(SampleCameraLayout(false), Segment(0xFE, "c")),
                   [](const TEXIF& x) { return x.MakerNoteCount() > 10 && x.HasThumbnail(); }});
  seeds.push_back({"canon-motorola.jpg", BuildExifJpeg(SampleCameraLayout(true)),
                   [](const TEXIF& x) { return x.GPSCount() > 3 && x.InteropCount() > 0; }});
  {
    TMakerNoteLayout mn;
    // The length is given because the text holds NUL bytes. The last four bytes are a
    // little-endian 12, the header's own size, so the directory follows directly.
    mn.Header = std::string("FUJIFILM\x0C\0\0\0", 12);
    // The note is little-endian inside a big-endian TIFF block, so a reader that kept the outer
    // byte order would misread it.
    mn.Motorola = false;
    mn.OffsetsFromStart = true;
    mn.Fields = {Undefined(0, "0130"), Ascii(0x1000, "NORMAL "), Short(0x1001, {3}),
                 Rational(0x1011, {{5, 10}})};
    TExifLayout s;
    s.Motorola = true;
    s.IFD0 = {Ascii(271, "FUJIFILM")};
    s.Exif = {Short(37383, {2})};
    s.MakerNote = mn;
    seeds.push_back({"fujifilm.jpg", BuildExifJpeg(s),
                     [](const TEXIF& x) { return x.MakerType() == mkFujifilm && x.MakerNoteCount() == 4; }});
  }
  {
    std::string values;
    // 50 big-endian numbers of 4 bytes make the 200 bytes declared for field 1. Two fields go in
    // but six entries are expected, so the reader must get more than one entry from a field.
    for (int i = 0; i < 50; ++i) values += std::string("\0\0\0\x01", 4);
    TMakerNoteLayout mn;
    mn.Fields = {Undefined(0, "MLT0"), RawField(1, 7, 200, values)};
    TExifLayout s;
    s.IFD0 = {Ascii(271, "Minolta")};
    s.MakerNote = mn;
    seeds.push_back({"minolta.jpg", BuildExifJpeg(s),
                     [](const TEXIF& x) { return x.MakerNoteCount() == 6; }});
  }
  {
    TMakerNoteLayout mn;
    // Ten bytes of signature and version, then a TIFF header of 8 bytes: MM, 42 and offset 8,
    // which puts the directory right behind these 18 bytes.
    mn.Header = std::string("Nikon\0\2\x10\0\0MM\0*\0\0\0\x08", 18);
    mn.Fields = {Short(7, {2}), Ascii(3, "FINE"), Rational(0x86, {{3, 2}})};
    TExifLayout s;
    s.Motorola = true;
    s.IFD0 = {Ascii(271, "NIKON")};
    s.MakerNote = mn;
    seeds.push_back({"nikon.jpg", BuildExifJpeg(s),
                     [](const TEXIF& x) { return x.MakerNoteCount() == 3; }});
  }
  seeds.push_back({"no-exif-comment.jpg", EncodeJpeg(8, 8, Segment(0xFE, "just a comment")),
                   [](const TEXIF& x) { return x.Comment() == "just a comment"; }});
  AddContainerSeeds(seeds);
  return seeds;
}

TEST(ExifSeeds, EachSeedReachesItsPart) {
  const char* out = std::getenv("LUMARO_WRITE_EXIF_SEEDS");
  size_t total = 0;
  for (const TSeed& seed : Seeds()) {
    TEXIF exif;
    exif.LoadFromMemory(reinterpret_cast<const uint8_t*>(seed.Bytes.data()), seed.Bytes.size(), seed.CameraRaw);
    EXPECT_TRUE(seed.Reaches(exif)) << seed.Name;
    total += seed.Bytes.size();
    // An empty variable counts as unset. A failed EXPECT does not stop the loop, so a seed that
    // misses its part is still written.
    if (out && *out) WriteFile(std::filesystem::path(out) / seed.Name, seed.Bytes);
  }
  EXPECT_LT(total, 80u * 1024);
}

}  // namespace exif_seeds_test
}  // namespace
}  // namespace lumaro
