// The committed fuzz seeds come from the fixture builders. With
// LUMARO_WRITE_SEEDS=<fuzz/seeds folder> this test writes them anew; without
// it, it checks that each committed seed still decodes, so that the seeds
// keep reaching past the headers.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "picture/formats/BmpReader.h"
#include "picture/formats/GifReader.h"
#include "picture/formats/IcoReader.h"
#include "picture/formats/JpegReader.h"
#include "picture/formats/PngReader.h"
#include "picture/formats/PnmReader.h"
#include "picture/formats/TiffReader.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TestPaths.h"

namespace lumaro {
namespace {
namespace formats_seeds_test {

using namespace test;

// The fuzzer field does two jobs: Decode picks the decoder by it, and the writing step uses it as
// the subfolder. The bytes are the whole seed file, including the leading selector byte that the
// bmp_fuzzer seeds carry.
struct TSeed {
  std::string fuzzer, name, bytes;
};

std::vector<TSeed> Seeds() {
  std::vector<TSeed> s;
  // Both JPEG seeds share this picture. Neither 19 nor 13 is a multiple of 8, so the right and
  // bottom edges end in partly used blocks.
  const TBitmap32 photo = PhotoLikeBitmap(19, 13);
  s.push_back({"jpeg_fuzzer", "colour.jpg", MakeJpeg(photo, 75)});
  s.push_back({"jpeg_fuzzer", "grey.jpg", MakeJpeg(photo, 60, true)});
  s.push_back({"png_fuzzer", "rgb8.png", MakePng(9, 7, {2, 8})});
  s.push_back({"png_fuzzer", "palette4-trns-interlaced.png", MakePng(9, 7, {3, 4, true, true})});
  s.push_back({"png_fuzzer", "grey16.png", MakePng(9, 7, {0, 16})});
  s.push_back({"png_fuzzer", "rgba16.png", MakePng(9, 7, {6, 16})});
  // The BMP fuzzer's first byte: even for bitmaps, odd for icons.
  s.push_back({"bmp_fuzzer", "pal8.bmp", std::string(1, 0) + MakeBmp(9, 7, {TBmpKind::kIndexed, 8})});
  // std::string(1, 0) is one zero byte. Adding the literal "\0" instead would append nothing, and
  // the decoder would then lose the first byte of the bitmap to the selector.
  s.push_back({"bmp_fuzzer", "rle4.bmp", std::string(1, 0) + MakeBmp(9, 7, {TBmpKind::kRle4, 4})});
  s.push_back({"bmp_fuzzer", "rle8.bmp", std::string(1, 0) + MakeBmp(9, 7, {TBmpKind::kRle8, 8})});
  s.push_back({"bmp_fuzzer", "v5-alpha.bmp", std::string(1, 0) + MakeBmp(9, 7, {TBmpKind::kBitfields, 32, true, true, 124, true})});
  s.push_back({"bmp_fuzzer", "os2.bmp", std::string(1, 0) + MakeBmp(9, 7, {TBmpKind::kIndexed, 4, false, true, 12})});
  s.push_back({"bmp_fuzzer", "bare565.dib", std::string(1, 0) + MakeBmp(9, 7, {TBmpKind::kBitfields, 16, false, false})});
  s.push_back({"bmp_fuzzer", "icons.ico", std::string(1, 1) + MakeIco({{8, 4}, {8, 32}, {9, 0}})});
  s.push_back({"gif_fuzzer", "plain.gif", MakeGif(9, 7, {false, -1, 16})});
  s.push_back({"gif_fuzzer", "interlaced-transparent.gif", MakeGif(9, 7, {true, 2, 4})});
  s.push_back({"tiff_fuzzer", "rgb-lzw.tif", MakeTiff(9, 7, {TTiffColor::kRgb, 8, COMPRESSION_LZW, false, 2})});
  s.push_back({"tiff_fuzzer", "palette-tiles.tif", MakeTiff(9, 7, {TTiffColor::kPalette, 8, COMPRESSION_PACKBITS, true})});
  s.push_back({"tiff_fuzzer", "g4.tif", MakeTiff(9, 7, {TTiffColor::kBilevel, 1, COMPRESSION_CCITTFAX4})});
  s.push_back({"tiff_fuzzer", "cmyk-deflate.tif", MakeTiff(9, 7, {TTiffColor::kCmyk, 8, COMPRESSION_ADOBE_DEFLATE})});
  s.push_back({"tiff_fuzzer", "rgba16.tif", MakeTiff(9, 7, {TTiffColor::kRgb, 16, COMPRESSION_NONE})});
  // Writes p1.pnm to p6.pnm. Kind 5 alone is made with 65535 in place of 255.
  for (int kind = 1; kind <= 6; ++kind)
    s.push_back({"pnm_fuzzer", "p" + std::to_string(kind) + ".pnm", MakePnm(5, 4, kind, kind == 5 ? 65535 : 255)});
  return s;
}

// Runs the decoder that belongs to the fuzzer's name. A name that matches none of the tests
// decodes nothing, so b stays as constructed and the check at the end reports it.
void Decode(const std::string& fuzzer, const std::string& bytes) {
  TBitmap32 b;
  const TByteSpan span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (fuzzer == "jpeg_fuzzer") DecodeJpeg(span.data(), span.size(), b);
  if (fuzzer == "png_fuzzer") DecodePng(span, b);
  if (fuzzer == "gif_fuzzer") DecodeGif(span, b);
  if (fuzzer == "tiff_fuzzer") DecodeTiff(span, b);
  if (fuzzer == "pnm_fuzzer") DecodePnm(span, b);
  if (fuzzer == "bmp_fuzzer") {
    // Bit 0 of the first byte chooses between icon and bitmap, and subspan(1) drops that byte
    // before decoding. The icon seed starts with 1 and goes to DecodeIco; the bitmap seeds start
    // with 0.
    if (span[0] & 1)
      DecodeIco(span.subspan(1), b);
    else
      DecodeBmp(span.subspan(1), b);
  }
  EXPECT_FALSE(b.Empty());
}

TEST(FuzzSeeds, AreMadeByTheFixturesAndDecode) {
  const char* out = std::getenv("LUMARO_WRITE_SEEDS");
  for (const TSeed& s : Seeds()) {
    SCOPED_TRACE(s.fuzzer + "/" + s.name);
    // A non-fatal check, so one seed that fails does not keep the later ones from being tried.
    EXPECT_NO_THROW(Decode(s.fuzzer, s.bytes));
    if (out) {
      // create_directories accepts a folder that already exists, so the seeds of one fuzzer can
      // share it.
      std::filesystem::create_directories(std::filesystem::path(out) / s.fuzzer);
      WriteFile(std::filesystem::path(out) / s.fuzzer / s.name, s.bytes);
    }
  }
}

}  // namespace formats_seeds_test
}  // namespace
}  // namespace lumaro
