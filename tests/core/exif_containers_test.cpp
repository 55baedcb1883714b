// EXIF blocks inside WebP, HEIF/AVIF, JPEG XL and camera RAW files: the same
// block must read exactly as it does from a JPEG APP1, and broken containers
// must end in no EXIF rather than a crash or a read past the end.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <cstring>
#include <functional>

#include "exif/EXIF_Intf.h"
#include "support/ExifBuilder.h"
#include "support/ImageFixtures.h"
#include "support/IsoFixtures.h"
#include "support/ModernFixtures.h"
#include "support/TestPaths.h"
#include "sysinfo/Korvan_StrUtils.h"

namespace lumaro {
namespace {
namespace exif_containers_test {

using namespace lumaro::test;

struct TSnapshot {
  std::vector<TTagEntry> IFD0, EXIF, Interop, MakerNote, IFD1, GPS;
  uint8_t MakerType = 0;
  bool Motorola = false;
  int ThumbnailWidth = 0, ThumbnailHeight = 0;
};

TSnapshot Snap(const TEXIF& x) {
  TSnapshot s;
  for (int i = 0; i < x.IFD0Count(); ++i) s.IFD0.push_back(x.GetIFD0Entry(uint16_t(i)));
  for (int i = 0; i < x.EXIFCount(); ++i) s.EXIF.push_back(x.GetEXIFEntry(uint16_t(i)));
  for (int i = 0; i < x.InteropCount(); ++i) s.Interop.push_back(x.GetInteropEntry(uint16_t(i)));
  for (int i = 0; i < x.MakerNoteCount(); ++i) s.MakerNote.push_back(x.GetMakerNoteEntry(uint16_t(i)));
  for (int i = 0; i < x.IFD1Count(); ++i) s.IFD1.push_back(x.GetIFD1Entry(uint16_t(i)));
  for (int i = 0; i < x.GPSCount(); ++i) s.GPS.push_back(x.GetGPSEntry(uint16_t(i)));
  s.MakerType = x.MakerType();
  s.Motorola = x.Motorola();
  s.ThumbnailWidth = x.ThumbnailWidth();
  s.ThumbnailHeight = x.ThumbnailHeight();
  return s;
}

TBitmap32 Picture() {
  TBitmap32 b;
  b.SetSize(19, 13);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 19; ++x) b.SetPixel(x, y, Color32(uint8_t(x * 13), uint8_t(y * 19), 90));
  return b;
}

TModernOptions Exif(const std::string& tiff, bool lossless = true) {
  TModernOptions o;
  o.exif = tiff;
  o.lossless = lossless;
  return o;
}

std::string WithMagic(std::string tiff, uint16_t magic) {
  const bool mm = tiff[0] == 'M';
  tiff[2] = char(mm ? magic >> 8 : magic & 0xFF);
  tiff[3] = char(mm ? magic & 0xFF : magic >> 8);
  return tiff;
}

void Put32BE(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (24 - 8 * i));
}

// A Fujifilm RAW: its header names an embedded camera JPEG.
std::string MakeRaf(const std::string& jpeg) {
  std::string f = "FUJIFILMCCD-RAW 0201FF383501";
  f.resize(160, '\0');
  Put32BE(f, 84, uint32_t(f.size()));
  Put32BE(f, 88, uint32_t(jpeg.size()));
  return f + jpeg;
}

// The JPEG XL file with its "Exif" box Brotli-compressed into a "brob" box,
// as the format's encoder writes it by default.
std::string CompressJxlExifBox(const std::string& jxl) {
  const size_t type = jxl.find("Exif");
  if (type == std::string::npos || type < 4) throw std::runtime_error("no Exif box");
  const size_t start = type - 4;
  const uint32_t size = (uint32_t(uint8_t(jxl[start])) << 24) | (uint32_t(uint8_t(jxl[start + 1])) << 16) |
                        (uint32_t(uint8_t(jxl[start + 2])) << 8) | uint8_t(jxl[start + 3]);
  const std::string payload = jxl.substr(start + 8, size - 8);
  std::string packed(BrotliEncoderMaxCompressedSize(payload.size()) + 16, '\0');
  size_t packedSize = packed.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, payload.size(),
                             reinterpret_cast<const uint8_t*>(payload.data()), &packedSize,
                             reinterpret_cast<uint8_t*>(packed.data())))
    throw std::runtime_error("brotli");
  packed.resize(packedSize);
  std::string box(8, '\0');
  Put32BE(box, 0, uint32_t(12 + packed.size()));
  box.replace(4, 4, "brob");
  box += "Exif" + packed;
  return jxl.substr(0, start) + box + jxl.substr(start + size);
}

struct TContainer {
  const char* Name;
  const char* Ext;
  std::function<std::string(const std::string& tiff, const TExifLayout& layout)> Make;
};

const std::vector<TContainer>& Containers() {
  static const std::vector<TContainer> list = {
      {"WebP chunk", "webp",
       [](const std::string& t, const TExifLayout&) { return MakeWebp(Picture(), Exif(t)); }},
      {"WebP chunk with signature", "webp",
       [](const std::string& t, const TExifLayout&) {
         return MakeWebp(Picture(), Exif(std::string("Exif\0\0", 6) + t));
       }},
      {"AVIF item", "avif",
       [](const std::string& t, const TExifLayout&) { return MakeAvif(Picture(), Exif(t)); }},
      {"HEIC item", "heic",
       [](const std::string& t, const TExifLayout&) { return MakeHeic(Picture(), Exif(t, false)); }},
      {"HEIF item in 2 extents", "heic",
       [](const std::string& t, const TExifLayout&) { return MakeIsoExifFile(SplitExifItem(t, 2), false); }},
      {"HEIF item in 3 extents", "heic",
       [](const std::string& t, const TExifLayout&) { return MakeIsoExifFile(SplitExifItem(t, 3), false); }},
      {"HEIF item in 3 idat extents", "heic",
       [](const std::string& t, const TExifLayout&) { return MakeIsoExifFile(SplitExifItem(t, 3), true); }},
      {"JPEG XL box", "jxl",
       [](const std::string& t, const TExifLayout&) { return MakeJxl(Picture(), Exif(t)); }},
      {"JPEG XL compressed box", "jxl",
       [](const std::string& t, const TExifLayout&) { return CompressJxlExifBox(MakeJxl(Picture(), Exif(t))); }},
      {"TIFF-shaped RAW", "dng", [](const std::string& t, const TExifLayout&) { return t; }},
      {"Olympus magic", "orf",
       [](const std::string& t, const TExifLayout&) { return WithMagic(t, 0x4F52); }},
      {"Panasonic magic", "rw2", [](const std::string& t, const TExifLayout&) { return WithMagic(t, 0x55); }},
      {"Fujifilm JPEG", "raf",
       [](const std::string&, const TExifLayout& l) { return MakeRaf(BuildExifJpeg(l)); }},
  };
  return list;
}

class ExifContainers : public ::testing::Test {
 protected:
  void SetUp() override { SetDecimalSeparator('.'); }
  TSnapshot LoadFile(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    WriteFile(path, bytes);
    EXPECT_TRUE(exif_.LoadFromFile(path.string()));
    return Snap(exif_);
  }
  TTempDir dir_;
  TEXIF exif_;
};

// The camera layout (IFD0, EXIF, interoperability, GPS, a Canon maker note,
// IFD1 with its thumbnail) read from each container must equal its reading
// from a JPEG, in both byte orders.
TEST_F(ExifContainers, EachContainerReadsAsTheSameBlockInAJpeg) {
  for (bool motorola : {false, true}) {
    const TExifLayout layout = SampleCameraLayout(motorola);
    const TSnapshot jpeg = LoadFile("ref.jpg", BuildExifJpeg(layout));
    ASSERT_EQ(jpeg.MakerType, mkCanon);
    ASSERT_FALSE(jpeg.MakerNote.empty());
    ASSERT_EQ(jpeg.ThumbnailWidth, 16);
    const std::string tiff = BuildTiff(layout);
    for (const TContainer& c : Containers()) {
      SCOPED_TRACE(std::string(c.Name) + (motorola ? " MM" : " II"));
      if (motorola && std::string(c.Ext) == "rw2") continue;  // Panasonic writes Intel order only
      const TSnapshot got = LoadFile(std::string("f.") + c.Ext, c.Make(tiff, layout));
      EXPECT_EQ(got.IFD0, jpeg.IFD0);
      EXPECT_EQ(got.EXIF, jpeg.EXIF);
      EXPECT_EQ(got.Interop, jpeg.Interop);
      EXPECT_EQ(got.GPS, jpeg.GPS);
      EXPECT_EQ(got.MakerNote, jpeg.MakerNote);
      EXPECT_EQ(got.IFD1, jpeg.IFD1);
      EXPECT_EQ(got.MakerType, jpeg.MakerType);
      EXPECT_EQ(got.Motorola, motorola);
      EXPECT_EQ(got.ThumbnailWidth, 16);
      EXPECT_EQ(got.ThumbnailHeight, 12);
      EXPECT_EQ(exif_.FindIFD0Tag(272).Text, "Canon PowerShot S40");
      EXPECT_DOUBLE_EQ(exif_.FindEXIFTag(33434).Values[0], 1.0 / 250);
    }
  }
}

// The camera makers' magic numbers belong to their RAW extensions; other
// files (a TIFF, a RAW layout under a picture extension) keep showing no EXIF.
TEST_F(ExifContainers, RawLayoutsCountOnlyUnderRawExtensions) {
  const TExifLayout layout = SampleCameraLayout(false);
  const std::string tiff = BuildTiff(layout);
  struct TCase {
    const char* Name;
    std::string Bytes;
    bool Found;
  } cases[] = {
      {"a.tif", tiff, false},
      {"a.webp", WithMagic(tiff, 0x4F52), false},
      {"a.ORF", WithMagic(tiff, 0x4F52), true},
      {"a.nef", tiff, true},
      {"a.jpg", MakeRaf(BuildExifJpeg(layout)), false},
      {"a.pef", WithMagic(tiff, 43), false},
  };
  for (const TCase& c : cases) {
    LoadFile(c.Name, c.Bytes);
    EXPECT_EQ(exif_.IFD0Count() > 0, c.Found) << c.Name;
  }
}

// A DNG as libtiff writes it, with EXIF and GPS directories of its own making.
TEST_F(ExifContainers, LibtiffDngGivesCameraExposureAndPosition) {
  TDngOptions o;
  o.previews = {EncodeJpeg(40, 30)};
  o.exifAndGps = true;
  LoadFile("camera.dng", MakeDng(o));
  EXPECT_EQ(exif_.FindIFD0Tag(271).Text, "Lumaro");
  EXPECT_EQ(exif_.FindIFD0Tag(272).Text, "Fixture");
  EXPECT_NEAR(exif_.FindEXIFTag(33434).Values[0], 1.0 / 250, 1e-9);
  EXPECT_NEAR(exif_.FindEXIFTag(33437).Values[0], 5.6, 1e-6);
  const TTagEntry latitude = [&] {
    for (int i = 0; i < exif_.GPSCount(); ++i)
      if (exif_.GetGPSEntry(uint16_t(i)).Tag == 2) return exif_.GetGPSEntry(uint16_t(i));
    return TTagEntry();
  }();
  ASSERT_EQ(latitude.Tag, 2);
  EXPECT_NEAR(latitude.Values[0], 48, 1e-6);
  EXPECT_NEAR(latitude.Values[1], 51, 1e-6);
  EXPECT_NEAR(latitude.Values[2], 30, 1e-6);
  EXPECT_NE(GPSValueText(latitude).find("48"), std::string::npos);
}

// Offset of the first occurrence of a box or chunk type in the file.
size_t Find(const std::string& bytes, const char* type) {
  const size_t at = bytes.find(type);
  if (at == std::string::npos || at < 4) throw std::runtime_error(std::string("no ") + type);
  return at;
}

void Put32LE(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}

TEST_F(ExifContainers, HostileContainersEndInNoExif) {
  const std::string tiff = BuildTiff(SampleCameraLayout(false));
  const std::string webp = MakeWebp(Picture(), Exif(tiff));
  const std::string avif = MakeAvif(Picture(), Exif(tiff));
  const std::string jxl = MakeJxl(Picture(), Exif(tiff));
  using TEdit = std::function<void(std::string&)>;
  const auto boxSize = [](const char* type, uint32_t size) {
    return TEdit([=](std::string& b) { Put32BE(b, Find(b, type) - 4, size); });
  };
  struct TCase {
    const char* What;
    const std::string& Base;
    const char* Ext;
    TEdit Edit;
  } cases[] = {
      {"WebP chunk larger than the file", webp, "webp",
       [](std::string& b) { Put32LE(b, Find(b, "EXIF") + 4, 0xFFFFFFF0u); }},
      {"WebP chunk ends before the header", webp, "webp", [](std::string& b) { b.resize(Find(b, "EXIF") + 10); }},
      {"WebP chunk holds no TIFF", webp, "webp", [](std::string& b) { b[Find(b, "EXIF") + 8] = 'X'; }},
      {"meta larger than the file", avif, "avif", boxSize("meta", 0x7FFFFFF0u)},
      {"meta of size 1 (a 64-bit size follows)", avif, "avif", boxSize("meta", 1)},
      {"meta smaller than its header", avif, "avif", boxSize("meta", 4)},
      {"iloc larger than meta", avif, "avif", boxSize("iloc", 0x00FFFFFFu)},
      {"no item typed Exif", avif, "avif", [](std::string& b) { b[Find(b, "Exif") + 3] = 'v'; }},
      {"Exif item offset past the file", avif, "avif",
       [&](std::string& b) { Put32BE(b, b.find(tiff) - 4, 0x7FFFFFFFu); }},
      {"ftyp larger than the file", avif, "avif", boxSize("ftyp", 0xFFFFFFFFu)},
      {"JXL Exif box larger than the file", jxl, "jxl", boxSize("Exif", 0xFFFFFFF0u)},
      {"JXL Exif offset past the box", jxl, "jxl",
       [](std::string& b) { Put32BE(b, Find(b, "Exif") + 4, 0x10000u); }},
      {"JXL box of size 0 before Exif", jxl, "jxl", boxSize("ftyp", 0)},
  };
  for (const TCase& c : cases) {
    std::string bytes = c.Base;
    c.Edit(bytes);
    LoadFile(std::string("h.") + c.Ext, bytes);
    EXPECT_EQ(exif_.IFD0Count(), 0) << c.What;
  }
}

// Data grown to 6 MB, and as many extents over all of it behind the item's.
void RepeatData(TIsoItemData& d, int times) {
  d.Data.resize(6u << 20, '\0');
  for (int i = 0; i < times; ++i) d.Extents.push_back({0, uint32_t(d.Data.size())});
}

// The pieces of an item split in extents must all lie inside what holds
// them (the file, or idat), and together stay below a sane size; otherwise
// the item gives no EXIF rather than a block joined from stray bytes.
TEST_F(ExifContainers, SplitItemsReadOnlyWithinTheirBounds) {
  const std::string tiff = BuildTiff(SampleCameraLayout(false));
  const std::string payload = U32BE(0) + tiff;
  const uint32_t half = uint32_t(payload.size() / 2);
  const TIsoItemData split = SplitExifItem(tiff, 2);
  using TEdit = std::function<void(TIsoItemData&)>;
  struct TCase {
    const char* What;
    bool InIdat;
    TEdit Edit;
    std::string After;
    bool Found;
  } cases[] = {
      {"as written", false, [](TIsoItemData&) {}, "", true},
      {"second extent starts past the file", false, [](TIsoItemData& d) { d.Extents[1].Offset = 0x7FFFFFF0u; },
       "", false},
      {"first extent runs past the file", false, [](TIsoItemData& d) { d.Extents[0].Length = 0x7FFFFFF0u; }, "",
       false},
      {"first extent ends one byte past the file", false,
       [](TIsoItemData& d) { d.Extents[0].Length = uint32_t(d.Data.size() - d.Extents[0].Offset + 1); }, "",
       false},
      // The pieces copied behind idat, where only an extent that ignores
      // idat's end would find them.
      {"idat extents inside idat", true, [](TIsoItemData&) {}, payload, true},
      {"idat extents behind idat", true,
       [&](TIsoItemData& d) {
         const uint32_t behind = uint32_t(d.Data.size() + 8);  // idat's end, then the free box header
         d.Extents = {{behind, half}, {behind + half, uint32_t(payload.size()) - half}};
       },
       payload, false},
      // The block, then the same 6 MB again and again: 12 MB joined stay
      // below the cap, 18 MB do not.
      {"joined size below the cap", false, [](TIsoItemData& d) { RepeatData(d, 2); }, "", true},
      {"joined size over the cap", false, [](TIsoItemData& d) { RepeatData(d, 3); }, "", false},
  };
  for (const TCase& c : cases) {
    TIsoItemData item = split;
    c.Edit(item);
    const std::string bytes = MakeIsoExifFile(item, c.InIdat, c.After);
    exif_.LoadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false);
    EXPECT_EQ(exif_.IFD0Count() > 0, c.Found) << c.What;
  }
}

// The item table is walked within caps: items of many extents that take no
// bytes (zero-width fields) or a table of very many items give no EXIF
// instead of a walk of billions of steps; a table within the caps is read.
TEST_F(ExifContainers, ItemTablesPastTheirCapsEndInNoExif) {
  const std::string tiff = BuildTiff(SampleCameraLayout(false));
  const struct {
    const char* What;
    uint32_t Items;
    uint16_t ExtentsEach;
    bool Found;
  } cases[] = {
      {"a few items of a few extents", 8, 4, true},
      {"items of 65535 extents each", 4, 65535, false},
      {"extents in all past the cap", 100, 200, false},
      {"more items than the cap", 5000, 0, false},
  };
  for (const auto& c : cases) {
    const std::string bytes = MakeIlocBombFile(c.Items, c.ExtentsEach, tiff);
    exif_.LoadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false);
    EXPECT_EQ(exif_.IFD0Count() > 0, c.Found) << c.What;
  }
}

// A compressed box that is broken, or that would inflate beyond any EXIF
// block's size, gives no EXIF.
TEST_F(ExifContainers, BrokenOrOversizedCompressedBoxesEndInNoExif) {
  const std::string tiff = BuildTiff(SampleCameraLayout(false));
  const std::string packed = CompressJxlExifBox(MakeJxl(Picture(), Exif(tiff)));
  std::string broken = packed;
  for (size_t i = broken.find("brob") + 8; i < broken.find("brob") + 40; ++i) broken[i] = char(0xA5);
  LoadFile("broken.jxl", broken);
  EXPECT_EQ(exif_.IFD0Count(), 0);

  // 20 MB of zeros behind the block (over the 16 MB cap): a few hundred
  // bytes compressed.
  const std::string bomb = std::string(4, '\0') + tiff + std::string(20u << 20, '\0');
  std::string out(BrotliEncoderMaxCompressedSize(bomb.size()), '\0');
  size_t outSize = out.size();
  ASSERT_TRUE(BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bomb.size(),
                                    reinterpret_cast<const uint8_t*>(bomb.data()), &outSize,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(outSize);
  const size_t at = packed.find("brob") - 4;
  const uint32_t oldSize = (uint32_t(uint8_t(packed[at])) << 24) | (uint32_t(uint8_t(packed[at + 1])) << 16) |
                           (uint32_t(uint8_t(packed[at + 2])) << 8) | uint8_t(packed[at + 3]);
  std::string box(8, '\0');
  Put32BE(box, 0, uint32_t(12 + out.size()));
  box.replace(4, 4, "brob");
  const std::string huge = packed.substr(0, at) + box + "Exif" + out + packed.substr(at + oldSize);
  // The same box within bounds reads: the bomb is refused for its size alone.
  LoadFile("packed.jxl", packed);
  EXPECT_GT(exif_.IFD0Count(), 0);
  LoadFile("bomb.jxl", huge);
  EXPECT_EQ(exif_.IFD0Count(), 0);
}

// Every cut of every container: the walk ends inside the bytes it has
// (checked here for "no crash, no more than the whole file gives").
TEST_F(ExifContainers, TruncatedContainersNeverReadPastTheirEnd) {
  const TExifLayout layout = SampleCameraLayout(true);
  const std::string tiff = BuildTiff(layout);
  for (const TContainer& c : Containers()) {
    if (std::string(c.Ext) == "rw2") continue;
    const std::string whole = c.Make(tiff, layout);
    const bool raw = std::string(c.Ext) == "dng" || std::string(c.Ext) == "orf" || std::string(c.Ext) == "raf";
    exif_.LoadFromMemory(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), raw);
    const int full = exif_.IFD0Count() + exif_.EXIFCount() + exif_.GPSCount();
    ASSERT_GT(full, 0) << c.Name;
    const size_t step = std::max<size_t>(1, whole.size() / 400);
    for (size_t cut = 0; cut < whole.size(); cut += step) {
      // A copy of just the cut, so that a read past it is a read past a buffer.
      const std::vector<uint8_t> part(whole.begin(), whole.begin() + ptrdiff_t(cut));
      exif_.LoadFromMemory(part.data(), part.size(), raw);
      EXPECT_LE(exif_.IFD0Count() + exif_.EXIFCount() + exif_.GPSCount(), full) << c.Name << " cut " << cut;
    }
  }
}

}  // namespace exif_containers_test
}  // namespace
}  // namespace lumaro
