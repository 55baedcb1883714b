// The format registry: order, descriptions, the file-type rows derived from
// it, the search mask, the format names, reader choice by extension, and
// lumaro-cli info and convert on top of it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "picture/ImageFormats.h"
#include "picture/formats/PnmReader.h"
#include "tests/support/FileTypeRows.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/ModernFixtures.h"
#include "tests/support/TestPaths.h"

namespace lumaro {
namespace {
namespace formats_registry_test {

// The first 40 are the classic extensions, unchanged in order; today's web and
// camera formats follow them.
TEST(FormatRegistry, HoldsTheFortyClassicExtensionsFirstThenTheModernOnes) {
  const std::vector<std::string> want = {
      "bmp", "ico", "wmf", "emf", "jfif", "jpg", "jpe", "jpeg", "rle", "dib", "win", "vst", "vda", "tga",
      "icb", "tiff", "tif", "fax", "eps", "pcx", "pcc", "scr", "rpf", "rla", "sgi", "rgba", "rgb", "bw",
      "psd", "pdd", "ppm", "pgm", "pbm", "cel", "pic", "pcd", "gif", "cut", "psp", "png",
      "webp", "avif", "heic", "heif", "jxl",
      "cr2", "cr3", "nef", "nrw", "arw", "srf", "sr2", "orf", "rw2", "raf", "pef", "srw", "dng"};
  std::vector<std::string> got;
  for (const TFormatEntry& e : RegisteredFormats()) got.emplace_back(e.extension);
  EXPECT_EQ(got, want);
}

// The first 38 patterns are the classic ones, unchanged; the modern follow.
TEST(FormatRegistry, SearchMaskSkipsJpegAndTiff) {
  EXPECT_EQ(BuildSearchMask(),
            "*.bmp;*.ico;*.wmf;*.emf;*.jfif;*.jpg;*.jpe;*.rle;*.dib;*.win;*.vst;*.vda;*.tga;*.icb;"
            "*.tif;*.fax;*.eps;*.pcx;*.pcc;*.scr;*.rpf;*.rla;*.sgi;*.rgba;*.rgb;*.bw;*.psd;*.pdd;"
            "*.ppm;*.pgm;*.pbm;*.cel;*.pic;*.pcd;*.gif;*.cut;*.psp;*.png;"
            "*.webp;*.avif;*.heic;*.heif;*.jxl;*.cr2;*.cr3;*.nef;*.nrw;*.arw;*.srf;*.sr2;*.orf;*.rw2;*.raf;"
            "*.pef;*.srw;*.dng;");
}

// The 31 classic rows keep their texts and relative order; the five modern
// descriptions sort in among them.
TEST(FormatRegistry, FileTypeRowsAreSortedAndUnique) {
  const std::vector<std::pair<std::string, std::string>>& want = test::ExpectedFileTypeRows();
  std::vector<std::pair<std::string, std::string>> got;
  for (const TFileTypeRow& r : FileTypeRows()) got.emplace_back(r.extension, r.description);
  EXPECT_EQ(got, want);
}

TEST(FormatNames, ComeFromTheirOwnTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.bmp", "Standard Windows Bitmap"}, {"a.RLE", "Standard Windows Bitmap"},
      {"a.Dib", "Standard Windows Bitmap"}, {"a.emf", "Windows Metafile"},
      {"a.png", "Portable network Graphic"}, {"a.ico", "Windows Icon"},
      {"a.tiff", "TIFF Image"},           {"a.TIF", "TIFF Image"},
      {"a.fax", "GFI Fax Image"},         {"a.rgba", "SGI Image"},
      {"a.bw", "SGI Image"},              {"a.pic", "Autodesk Image"},
      {"a.icb", "Truevision Image"},      {"a.scr", "ZSoft Paintbrush Image"},
      {"a.pcd", "Kodak Photo-CD Image"},  {"a.pbm", "Portable Pixel/Gray Map Image"},
      {"a.pal", "Dr.Halo Image"},         {"a.cut", "Dr.Halo Image"},
      {"a.gif", "Compuserve GIF Image"},  {"a.rpf", "SGI Alias/Wavefront Image"},
      {"a.pdd", "Photoshop Image"},       {"a.PspImage", "PaintShop Pro Image"},
      {"/x/IMG_0042.JPG", "JPEG Image"},  {"a.jpeg", "JPEG Image"},
      {"a.webp", "WebP Image"},           {"a.AVIF", "AVIF Image"},
      {"a.heic", "HEIF Image"},           {"a.heif", "HEIF Image"},
      {"a.jxl", "JPEG XL Image"},         {"a.CR3", "Camera RAW Image"},
      {"a.nef", "Camera RAW Image"},      {"a.dng", "Camera RAW Image"},
      // Registered but nameless, and not registered at all.
      {"a.jfif", ""}, {"a.jpe", ""}, {"a.eps", ""}, {"a.txt", ""}, {"noext", ""},
      {"dir.png/file", ""}, {"a.", ""},
  };
  for (const auto& [file, name] : cases) EXPECT_EQ(GetFormatName(file), name) << file;
}

TEST(FindReader, ChoosesByExtensionWithoutRegardToCase) {
  EXPECT_EQ(FindReader("a.JPG")->Name(), "JPEG");
  EXPECT_EQ(FindReader("a.jfif")->Name(), "JPEG");
  EXPECT_EQ(FindReader("a.Dib")->Name(), "BMP");
  EXPECT_EQ(FindReader("a.rle")->Name(), "BMP");
  EXPECT_EQ(FindReader("a.FAX")->Name(), "TIFF");
  EXPECT_EQ(FindReader("a.pgm")->Name(), "PNM");
  EXPECT_EQ(FindReader("a.ico")->Name(), "ICO");
  EXPECT_EQ(FindReader("a.WEBP")->Name(), "WebP");
  EXPECT_EQ(FindReader("a.heif")->Name(), "HEIF");
  EXPECT_EQ(FindReader("a.Arw")->Name(), "RAW");
  EXPECT_EQ(FindReader("a.pspimage"), nullptr);
  EXPECT_EQ(FindReader("a.pal"), nullptr);
  EXPECT_EQ(FindReader("png"), nullptr);
  EXPECT_EQ(FindReader("a.png/b"), nullptr);
}

// lumaro-cli thumbnail loads the metafile module (and Qt with it) only for a
// folder holding a type whose reader may hand a file to it.
TEST(FindReader, NamesTheTypesTheMetafileModuleMayDraw) {
  for (const char* name : {"a.wmf", "a.EMF", "a.eps", "/x/y/Chart.Wmf"}) EXPECT_TRUE(MayUseMetafileModule(name)) << name;
  for (const char* name : {"a.png", "a.jpg", "a.tif", "wmf", "a.wmf/b", "a.wmfx", "a."})
    EXPECT_FALSE(MayUseMetafileModule(name)) << name;
}

TEST(LoadPicture, FailsWithTheMessageOfTheReaderOfTheExtension) {
  test::TTempDir dir;
  const std::string png = test::MakePng(5, 4, {});
  test::WriteFile(dir / "photo.JPG", png);
  test::WriteFile(dir / "art.tga", png);
  test::WriteFile(dir / "scan.pcx", png);
  test::WriteFile(dir / "a.pspimage", png);
  struct TCase {
    std::string file, message;
  };
  const TCase cases[] = {
      {"photo.JPG", "JPEG: Not a JPEG file: starts with 0x89 0x50"},
      {"art.tga", "TGA: unsupported image type 78"},
      {"scan.pcx", "PCX: not a PCX file (bad signature)"},
      {"a.pspimage", "\".pspimage\" is not a picture file type that can be opened"},
  };
  for (const TCase& c : cases) {
    TBitmap32 b(3, 3);
    try {
      LoadPicture((dir / c.file).string(), b);
      ADD_FAILURE() << c.file << " opened";
    } catch (const EImageError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.file;
    }
    EXPECT_EQ(b.Width(), 3) << "the previous picture must stay when the header is refused";
  }
  try {
    TBitmap32 b;
    LoadPicture((dir / "missing.png").string(), b);
    ADD_FAILURE() << "missing file opened";
  } catch (const EImageError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("PNG: cannot open \"", 0), 0u) << e.what();
  }
}

TEST(LoadPicture, EveryImplementedReaderThroughItsExtension) {
  test::TTempDir dir;
  const std::pair<std::string, std::string> files[] = {
      {"a.bmp", test::MakeBmp(7, 5, {})},
      {"a.DIB", test::MakeBmp(7, 5, {test::TBmpKind::kRgb, 24, false, false})},
      {"a.rle", test::MakeBmp(7, 5, {test::TBmpKind::kRle8, 8})},
      {"a.ico", test::MakeIco({{7, 32}})},
      {"a.png", test::MakePng(7, 5, {})},
      {"a.gif", test::MakeGif(7, 5, {})},
      {"a.tif", test::MakeTiff(7, 5, {})},
      {"a.fax", test::MakeTiff(7, 5, {test::TTiffColor::kBilevel, 1, 4})},
      {"a.pbm", test::MakePnm(7, 5, 4)},
      {"a.jfif", test::MakeJpeg(test::PhotoLikeBitmap(7, 5), 80)},
  };
  for (const auto& [name, bytes] : files) {
    test::WriteFile(dir / name, bytes);
    TBitmap32 b;
    LoadPicture((dir / name).string(), b);
    EXPECT_EQ(b.Width(), 7) << name;
    EXPECT_EQ(b.Height(), name == "a.ico" ? 7 : 5) << name;
  }
}

// ---- lumaro-cli ----------------------------------------------------------------

// A size query reads a head of a file whose format states its size at the
// start: a 3 GB (sparse) file behind a small picture's header answers at
// once, where a read of the whole file would be refused; a JPEG whose frame
// header lies past that head is still measured, from the whole file.
TEST(QueryPictureSize, ReadsAHeadWhereTheFormatStatesItsSizeAtTheStart) {
  test::TTempDir dir;
  const std::string png = (dir / "sparse.png").string();
  test::WriteFile(png, test::MakePng(7, 5, {}));
  ASSERT_EQ(::truncate(png.c_str(), off_t(3) << 30), 0);
  const TPictureSize size = QueryPictureSize(png);
  EXPECT_EQ(size.Width, 7);
  EXPECT_EQ(size.Height, 5);

  const std::string plain = test::MakeJpeg(test::PhotoLikeBitmap(9, 4), 90);
  std::string padded = plain.substr(0, 2);
  for (int i = 0; i < 24; ++i) padded += std::string("\xFF\xE5\xFF\xFF", 4) + std::string(0xFFFD, 'x');
  padded += plain.substr(2);
  ASSERT_GT(padded.size(), size_t(1) << 20);
  const std::string jpeg = (dir / "padded.jpg").string();
  test::WriteFile(jpeg, padded);
  EXPECT_EQ(QueryPictureSize(jpeg).Width, 9);
}

// Every reader's size query refuses a header cut short with an error in its
// own words: the reader's name, then what is wrong. The cuts keep the start
// of a real header (the signature, where the format has one).
TEST(QueryPictureSize, EveryReaderRefusesAHeaderCutShortInItsOwnWords) {
  const TBitmap32 picture = test::PhotoLikeBitmap(7, 5);
  const std::pair<const char*, std::string> cases[] = {
      {"bmp", test::MakeBmp(7, 5, {}).substr(0, 20)},
      {"ico", test::MakeIco({{7, 32}}).substr(0, 10)},
      {"wmf", std::string("\xD7\xCD\xC6\x9A\0\0", 6)},
      {"emf", std::string("\x01\0\0\0\x6C\0\0\0", 8)},
      {"jpg", test::MakeJpeg(picture, 80).substr(0, 30)},
      {"tga", std::string("\0\0\x02\0\0\0\0\0\0\0", 10)},
      {"tif", test::MakeTiff(7, 5, {}).substr(0, 12)},
      {"eps", std::string("\xC5\xD0\xD3\xC6\x1E\0\0\0", 8)},
      {"pcx", std::string("\x0A\x05\x01\x08\0\0\0\0", 8)},
      {"rla", std::string(100, '\0')},
      {"sgi", std::string("\x01\xDA\x00\x01\x00\x03", 6)},
      {"psd", std::string("8BPS\0\x01\0\0", 8)},
      {"ppm", test::MakePnm(7, 5, 6).substr(0, 5)},
      {"cel", std::string("\x19\x91\x07\0", 4)},
      {"pcd", std::string(0x800, '\0') + "PCD_IPI"},
      {"gif", test::MakeGif(7, 5, {}).substr(0, 8)},
      {"cut", std::string("\x07\0\x05\0", 4)},
      {"psp", std::string("Paint Shop Pro Image File\n\x1a\0\0\0\0\0\x05\0", 34)},
      {"png", test::MakePng(7, 5, {}).substr(0, 20)},
      {"webp", test::MakeWebp(picture, {}).substr(0, 20)},
      {"avif", test::MakeAvif(picture, {}).substr(0, 40)},
      {"heic", test::MakeHeic(picture, {}).substr(0, 40)},
      {"jxl", test::MakeJxl(picture, {}).substr(0, 3)},
      {"dng", test::MakeDng({}).substr(0, 12)},
  };
  std::set<std::string> covered;  // reader names
  for (const auto& [extension, bytes] : cases) {
    const TPictureReader* reader = FindReader(std::string("x.") + extension);
    ASSERT_NE(reader, nullptr) << extension;
    covered.insert(reader->Name());
    try {
      const TPictureSize size =
          reader->QuerySize(TByteSpan(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      ADD_FAILURE() << extension << ": a size of " << size.Width << " x " << size.Height;
    } catch (const EImageError& e) {
      const std::string text = e.what(), start = reader->Name() + ": ";
      EXPECT_EQ(text.rfind(start, 0), 0u) << extension << ": " << text;
      EXPECT_GT(text.size(), start.size()) << extension << ": " << text;
    }
  }
  for (const TFormatEntry& e : RegisteredFormats())
    EXPECT_TRUE(covered.count(FindReader("x." + std::string(e.extension))->Name())) << e.extension << " has no case";
}

// A PNG is decoded as it is read from its file, a piece at a time: behind a
// small picture, a 3 GB (sparse) tail that a read of the whole file would
// refuse plays no part.
TEST(LoadPicture, PngIsReadFromItsFileAPieceAtATime) {
  test::TTempDir dir;
  const std::string png = (dir / "sparse.png").string();
  const TBitmap32 picture = test::PhotoLikeBitmap(31, 17);
  test::WriteFile(png, test::MakePngFromBitmap(picture));
  ASSERT_EQ(::truncate(png.c_str(), off_t(3) << 30), 0);
  TBitmap32 out;
  EXPECT_FALSE(LoadPicture(png, out).Incomplete);
  ASSERT_EQ(out.Width(), 31);
  EXPECT_EQ(out.Pixel(30, 16), picture.Pixel(30, 16));
}

TEST(CliInfo, PrintsOneLinePerFileAndFailsWhenAnyFailed) {
  test::TTempDir dir;
  test::WriteFile(dir / "a.png", test::MakePng(47, 33, {}));
  test::WriteFile(dir / "b.jpg", test::MakePng(4, 4, {}));
  test::WriteFile(dir / "c.jfif", test::MakeJpeg(test::PhotoLikeBitmap(9, 8), 80));
  const std::string a = (dir / "a.png").string(), b = (dir / "b.jpg").string(), c = (dir / "c.jfif").string();
  std::string out;
  int status = test::RunCommand(test::CliPath().string() + " info " + a + " " + c, out);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, a + "\tPortable network Graphic\tPNG\t47\t33\n" + c + "\t\tJPEG\t9\t8\n");
  status = test::RunCommand(test::CliPath().string() + " info " + a + " " + b, out);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, a + "\tPortable network Graphic\tPNG\t47\t33\n" + b +
                     "\tERROR\tJPEG: Not a JPEG file: starts with 0x89 0x50\n");
}

TEST(CliConvert, RoundTripsThroughEveryWriter) {
  test::TTempDir dir;
  // Alpha survives PNG and 32-bit BMP; PPM keeps the colours only.
  TBitmap32 src(47, 33);
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 47; ++x)
      src.SetPixel(x, y, (test::PatternColor(x, y) & 0x00FFFFFFu) | TColor32(test::PatternAlpha(x, y)) << 24);
  test::WriteFile(dir / "in.png", test::MakePngFromBitmap(src));
  for (const char* ext : {"png", "bmp", "ppm"}) {
    SCOPED_TRACE(ext);
    const std::string out = (dir / (std::string("out.") + ext)).string();
    std::string text;
    ASSERT_EQ(test::RunCommand(test::CliPath().string() + " convert " + (dir / "in.png").string() + " " + out, text), 0);
    TBitmap32 b;
    LoadPicture(out, b);
    ASSERT_EQ(b.Width(), 47);
    ASSERT_EQ(b.Height(), 33);
    const bool keepsAlpha = std::string(ext) != "ppm";
    for (int y = 0; y < 33; ++y)
      for (int x = 0; x < 47; ++x) {
        const TColor32 want = keepsAlpha ? src.Pixel(x, y) : (src.Pixel(x, y) | 0xFF000000u);
        ASSERT_EQ(b.Pixel(x, y), want) << x << "," << y;
      }
  }
  // An opaque picture goes to the plain 40-byte 32-bit header.
  test::WriteFile(dir / "opaque.ppm", test::MakePnm(5, 3, 6));
  std::string text;
  ASSERT_EQ(test::RunCommand(test::CliPath().string() + " convert " + (dir / "opaque.ppm").string() + " " +
                                 (dir / "o.bmp").string(), text), 0);
  const std::string bmp = test::ReadFile(dir / "o.bmp");
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(uint8_t(bmp[14]), 40);
  EXPECT_EQ(uint8_t(bmp[28]), 32);
  EXPECT_EQ(bmp.size(), 54u + 5 * 3 * 4);
}

TEST(CliConvert, RefusesUnknownOutputAndReportsReadErrors) {
  test::TTempDir dir;
  test::WriteFile(dir / "in.png", test::MakePng(4, 4, {}));
  std::string out;
  EXPECT_EQ(test::RunCommand(test::CliPath().string() + " convert " + (dir / "in.png").string() + " " +
                                 (dir / "x.tga").string() + " 2>&1", out), 2);
  EXPECT_EQ(test::RunCommand(test::CliPath().string() + " convert " + (dir / "nope.png").string() + " " +
                                 (dir / "x.png").string() + " 2>&1", out), 1);
  EXPECT_NE(out.find("PNG: cannot open"), std::string::npos) << out;
}

}  // namespace formats_registry_test
}  // namespace
}  // namespace lumaro
