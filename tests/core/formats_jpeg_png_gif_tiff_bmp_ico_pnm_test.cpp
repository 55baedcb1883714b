// Each reader on fixtures made here: every bit depth and compression that
// matters, odd sizes, truncation, and a table of malformed inputs.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>
#include <cmath>
#include <cstring>

#include <cstdlib>
#include <functional>

#include "picture/formats/BmpReader.h"
#include "picture/formats/GifReader.h"
#include "picture/formats/IcoReader.h"
#include "picture/formats/JpegReader.h"
#include "picture/formats/PngReader.h"
#include "picture/formats/PnmReader.h"
#include "picture/formats/TiffReader.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/PixelCompare.h"
#include "tests/support/TestPaths.h"

namespace lumaro {
namespace {
namespace formats_jpeg_png_gif_tiff_bmp_ico_pnm_test {

using test::TBmpKind;
using test::TBmpOptions;

// The span only points into the string, so the string must outlive it. A temporary such as
// Span(f.substr(0, 8)) lives until the end of the full expression, which covers a decode call made
// in the same statement.
TByteSpan Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

using test::SamePixels;

// Neither size is a multiple of 8 or 16, so rows and tiles end unevenly. A 1-bit row needs 47
// bits, which leaves one spare bit in its sixth byte. With 16 x 16 tiles the picture takes 3 x 3
// tiles, the right ones 15 columns wide and the bottom ones holding a single row.
constexpr int kW = 47, kH = 33;

// ---- BMP --------------------------------------------------------------------

struct TBmpCase {
  const char* name;
  TBmpOptions options;
};

TEST(BmpReader, DecodesEveryLayout) {
  // Options left out at the end of an entry take the defaults of TBmpOptions, so each entry spells
  // out only as much as it needs to differ. The same options go to MakeBmp and to
  // ExpectedBmpPixel, which keeps the fixture and its expected colours in step.
  const TBmpCase cases[] = {
      {"1 bit", {TBmpKind::kIndexed, 1}},
      {"2 bits", {TBmpKind::kIndexed, 2}},
      {"4 bits", {TBmpKind::kIndexed, 4}},
      {"8 bits", {TBmpKind::kIndexed, 8}},
      {"8 bits top-down", {TBmpKind::kIndexed, 8, true}},
      {"8 bits OS/2 core header", {TBmpKind::kIndexed, 8, false, true, 12}},
      {"24 bits OS/2 core header", {TBmpKind::kRgb, 24, false, true, 12}},
      {"16 bits 5-5-5", {TBmpKind::kRgb, 16}},
      {"24 bits", {TBmpKind::kRgb, 24}},
      {"24 bits top-down", {TBmpKind::kRgb, 24, true}},
      {"32 bits, reserved byte ignored", {TBmpKind::kRgb, 32}},
      {"16 bits 5-6-5 bit fields", {TBmpKind::kBitfields, 16}},
      {"32 bits bit fields", {TBmpKind::kBitfields, 32}},
      {"32 bits alpha mask, v4 header", {TBmpKind::kBitfields, 32, false, true, 108, true}},
      {"32 bits alpha mask, v5 header top-down", {TBmpKind::kBitfields, 32, true, true, 124, true}},
      {"RLE8", {TBmpKind::kRle8, 8}},
      {"RLE4", {TBmpKind::kRle4, 4}},
      {"bare DIB, 24 bits", {TBmpKind::kRgb, 24, false, false}},
      {"bare DIB, bit fields after the header", {TBmpKind::kBitfields, 32, false, false}},
      {"bare DIB, 4 bits", {TBmpKind::kIndexed, 4, false, false}},
  };
  for (const TBmpCase& c : cases) {
    // The trace adds the case's name to a failure, which would otherwise give only the line shared
    // by the whole table.
    SCOPED_TRACE(c.name);
    const std::string file = test::MakeBmp(kW, kH, c.options);
    TBitmap32 b;
    DecodeBmp(Span(file), b);
    EXPECT_TRUE(SamePixels(b, kW, kH, [&](int x, int y) { return test::ExpectedBmpPixel(c.options, x, y); }));
  }
}

TEST(BmpReader, RleDeltaSkipsPixelsAndStopsAtEnd) {
  // 4 x 3, 8 bits: row 0 (bottom) = two pixels of 1, delta (1, 1) moves to
  // x 3 of row 1, one pixel of 2, then end of picture.
  TBmpOptions o{TBmpKind::kRle8, 8};
  std::string f = test::MakeBmp(4, 3, o);
  // Bytes 10 to 12 hold the low part of the little-endian offset of the pixel data. The casts to
  // uint8_t matter where char is signed: a byte of 0x80 or more would otherwise extend its sign
  // over the higher bits.
  const uint32_t offset = uint8_t(f[10]) | uint8_t(f[11]) << 8 | uint8_t(f[12]) << 16;
  // Cutting at the offset keeps the headers and the palette but drops the generated pixel data, so
  // the hand-written stream starts exactly where the header says.
  f.resize(offset);
  // The explicit length of 10 is needed because the stream contains zero bytes. It reads as 02 01
  // (two pixels of 1), 00 02 01 01 (delta of 1, 1), 01 02 (one pixel of 2) and 00 01 (end). After
  // the first run x is 2, so the delta leads to x 3.
  f += std::string("\x02\x01\x00\x02\x01\x01\x01\x02\x00\x01", 10);
  TBitmap32 b;
  DecodeBmp(Span(f), b);
  const TColor32 black = Color32(0, 0, 0);
  // The file's row 0 is the bottom one, so in a picture 3 high it appears at y 2, and the row
  // reached by the delta at y 1.
  EXPECT_EQ(b.Pixel(0, 2), test::PaletteColor(1));
  EXPECT_EQ(b.Pixel(1, 2), test::PaletteColor(1));
  // Pixels jumped over by the delta, and rows after the end marker, must come out as Color32(0, 0,
  // 0) and not as leftovers.
  EXPECT_EQ(b.Pixel(2, 2), black);
  EXPECT_EQ(b.Pixel(3, 1), test::PaletteColor(2));
  EXPECT_EQ(b.Pixel(0, 0), black);
}

TEST(BmpReader, PixelDataCutShortKeepsTheRowsTheFileHolds) {
  const TBmpOptions o{TBmpKind::kRgb, 24};
  const std::string whole = test::MakeBmp(kW, kH, o);
  const size_t stride = (kW * 3 + 3) & ~3;  // 144: three bytes of padding
  TBitmap32 b;
  // Only the last row's padding missing: the whole picture, not incomplete.
  EXPECT_FALSE(DecodeBmp(Span(whole.substr(0, whole.size() - 3)), b).Incomplete);
  EXPECT_EQ(b.Height(), kH);
  EXPECT_EQ(b.Pixel(46, 0), test::ExpectedBmpPixel(o, 46, 0));
  // The top 10 rows and 5 bytes gone (the file is stored bottom-up): the 23
  // rows it holds, the one cut short completed with zero bytes.
  const std::string cut = whole.substr(0, whole.size() - stride * 10 - 5);
  EXPECT_TRUE(DecodeBmp(Span(cut), b).Incomplete);
  // The picture gets shorter instead of keeping empty rows. The row cut short was the last one
  // stored, so it becomes y 0 and corresponds to row 10 of the whole picture.
  ASSERT_EQ(b.Height(), kH - 10);
  EXPECT_EQ(b.Pixel(5, 0), test::ExpectedBmpPixel(o, 5, 10));
  EXPECT_EQ(GreenOf(b.Pixel(46, 0)), 0);
  EXPECT_EQ(b.Pixel(5, kH - 11), test::ExpectedBmpPixel(o, 5, kH - 1));
  // Less than one row: an error naming the format.
  const std::string header = whole.substr(0, whole.size() - stride * kH + 100);
  try {
    DecodeBmp(Span(header), b);
    FAIL() << "no error";
  } catch (const EImageError& e) {
    // With a start position of 0, rfind can match only at index 0, so this tests that the message
    // starts with the prefix. The other tests use the same idiom.
    EXPECT_EQ(std::string(e.what()).rfind("BMP: ", 0), 0u) << e.what();
  }
}

TEST(BmpReader, AlphaMaskWithAllZeroAlphaIsOpaque) {
  TBmpOptions o{TBmpKind::kBitfields, 32, false, true, 108, true};
  std::string f = test::MakeBmp(5, 4, o);
  const uint32_t offset = uint8_t(f[10]) | uint8_t(f[11]) << 8;
  // Alpha is the fourth byte of each pixel. Rows of 32-bit pixels need no padding, so a step of 4
  // stays on the alpha bytes through the whole pixel data.
  for (size_t i = offset + 3; i < f.size(); i += 4) f[i] = 0;
  TBitmap32 b;
  DecodeBmp(Span(f), b);
  // A picture whose alpha is zero throughout would be invisible if taken literally, so the reader
  // must treat it as having no alpha.
  EXPECT_EQ(AlphaOf(b.Pixel(2, 2)), 255);
}

TEST(BmpReader, BitFieldWithoutMaskGivesZero) {
  // Found by fuzzing: an empty red mask divided by zero when widening.
  const TBmpOptions o{TBmpKind::kBitfields, 32};
  std::string f = test::MakeBmp(5, 4, o);
  f.replace(54, 4, std::string(4, '\0'));  // the red mask follows the 40-byte header
  TBitmap32 b;
  DecodeBmp(Span(f), b);
  // The mask clears only the red byte of the expected colour, so green, blue and alpha must still
  // come out unchanged.
  EXPECT_EQ(b.Pixel(2, 1), test::ExpectedBmpPixel(o, 2, 1) & 0xFF00FFFFu);
}

// ---- ICO --------------------------------------------------------------------

TEST(IcoReader, PicksTheLargestThenDeepestEntry) {
  struct TCase {
    const char* name;
    std::vector<test::TIconImage> images;
    test::TIconImage want;
  };
  // Size is compared before depth: the 48 pixel entry beats the 32-bit one of 16 pixels. In the
  // first and third cases the winner stands in the middle, so simply taking the first or the last
  // entry would fail. An ICO directory stores each side in one byte, where 0 stands for 256.
  const TCase cases[] = {
      {"32-bit alpha", {{16, 4}, {32, 32}, {24, 8}}, {32, 32}},
      {"8-bit with AND mask", {{16, 4}, {17, 8}}, {17, 8}},
      {"deeper wins at equal size", {{20, 4}, {20, 8}, {20, 4}}, {20, 8}},
      {"4-bit odd size", {{13, 4}}, {13, 4}},
      {"PNG entry", {{16, 32}, {48, 0}}, {48, 0}},
      {"256 pixels, size byte 0", {{256, 32}, {16, 8}}, {256, 32}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string f = test::MakeIco(c.images);
    TBitmap32 b;
    DecodeIco(Span(f), b);
    EXPECT_TRUE(SamePixels(b, c.want.size, c.want.size,
                           [&](int x, int y) { return test::ExpectedIconPixel(c.want, x, y); }));
  }
}

// ---- PNG --------------------------------------------------------------------

TEST(PngReader, DecodesEveryColourTypeAndDepth) {
  struct TCase {
    int colorType;
    // Shorter lists are filled up with zeros, which the loop takes as "no depth" and skips.
    int depths[5];
  };
  // These are the combinations of colour type and bit depth that PNG allows. With and without
  // interlacing, and with tRNS where it may occur, they make 52 files.
  const TCase cases[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  for (const TCase& c : cases)
    for (int depth : c.depths) {
      if (depth == 0) continue;
      for (int interlace = 0; interlace < 2; ++interlace)
        for (int trns = 0; trns < 2; ++trns) {
          // PNG forbids a tRNS chunk for types 4 and 6, which already carry a full alpha channel.
          if (trns && (c.colorType == 4 || c.colorType == 6)) continue;
          const test::TPngOptions o{c.colorType, depth, interlace == 1, trns == 1};
          SCOPED_TRACE(testing::Message() << "colour type " << c.colorType << ", depth " << depth
                                          << (interlace ? ", interlaced" : "") << (trns ? ", tRNS" : ""));
          const std::string f = test::MakePng(kW, kH, o);
          TBitmap32 b;
          DecodePng(Span(f), b);
          EXPECT_TRUE(SamePixels(b, kW, kH, [&](int x, int y) { return test::ExpectedPngPixel(o, x, y); }));
        }
    }
}

// Found by the fuzzer: a chunk before IHDR, which the progressive reader
// skipped, gave a picture of a size the header query did not know.
TEST(PngReader, AChunkBeforeTheHeaderIsRefused) {
  const std::string f = test::MakePng(9, 7, test::TPngOptions{2, 8});
  // A complete chunk of 13 bytes: length 1, type pIHD, one data byte and four bytes in the place
  // of the CRC. The lowercase first letter marks the chunk as ancillary, which a reader may skip
  // when it does not know the type.
  const std::string extra = std::string("\0\0\0\x01pIHD", 8) + "x" + std::string(4, '\0');
  // The first 8 bytes are the PNG signature, so the extra chunk lands directly before IHDR.
  const std::string odd = f.substr(0, 8) + extra + f.substr(8);
  TBitmap32 b;
  try {
    DecodePng(Span(odd), b);
    ADD_FAILURE() << "no error";
  } catch (const EImageError& e) {
    EXPECT_NE(std::string(e.what()).find("IHDR"), std::string::npos) << e.what();
  }
  // The size query must refuse the same file as the decoder, or a caller could prepare for a size
  // that decoding does not confirm.
  EXPECT_THROW(QueryPngSize(Span(odd)), EImageError);
  // The bitmap from the failed decode is used again: an error must not keep the next good file
  // from decoding into it.
  DecodePng(Span(f), b);
  EXPECT_EQ(b.Width(), 9);
}

TEST(PngReader, TruncatedFileShowsTheRowsThatArrivedUnlessInterlaced) {
  const test::TPngOptions plain{2, 8}, interlaced{2, 8, true};
  const std::string f = test::MakePng(kW, kH, plain);
  TBitmap32 b;
  EXPECT_TRUE(DecodePng(Span(f.substr(0, f.size() / 2)), b).Incomplete);
  // Unlike a BMP cut short, the picture keeps its full height, and the rows that did not arrive
  // stay zero.
  ASSERT_EQ(b.Height(), kH);
  EXPECT_EQ(b.Pixel(3, 1), test::ExpectedPngPixel(plain, 3, 1));
  EXPECT_EQ(b.Pixel(3, kH - 1), 0u);  // never arrived: transparent
  EXPECT_FALSE(DecodePng(Span(f), b).Incomplete);
  // Cut inside the first row, or an interlaced file cut anywhere: the
  // library's message.
  const std::string g = test::MakePng(kW, kH, interlaced);
  // In the first cut the signature and IHDR take 33 of the 60 bytes, and the next chunk's length
  // and type another 8. At most 19 bytes of compressed data are left for a first row of 142 raw
  // bytes, a filter byte and 47 * 3 samples. In an interlaced file the early passes scatter pixels
  // over the whole picture, so a cut leaves no finished block of rows at the top.
  for (const std::string& cut : {f.substr(0, 60), g.substr(0, g.size() / 2)}) {
    try {
      DecodePng(Span(cut), b);
      ADD_FAILURE() << "no error";
    } catch (const EImageError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("PNG: ", 0), 0u) << e.what();
    }
  }
}

// ---- GIF --------------------------------------------------------------------

TEST(GifReader, DecodesPlainInterlacedAndTransparent) {
  // A transparent index of -1 means none, while index 0 is a real one and must not be mistaken for
  // none. Two colours need only one bit per pixel, yet GIF's LZW codes start from a minimum size
  // of 2 bits, so that case differs from the larger palettes.
  const test::TGifOptions cases[] = {{false, -1, 2}, {false, -1, 16}, {true, -1, 256}, {true, 3, 16}, {false, 0, 4}};
  for (const test::TGifOptions& o : cases) {
    SCOPED_TRACE(testing::Message() << o.colors << " colours" << (o.interlace ? ", interlaced" : "")
                                    << ", transparent " << o.transparentIndex);
    const std::string f = test::MakeGif(kW, kH, o);
    TBitmap32 b;
    DecodeGif(Span(f), b);
    EXPECT_TRUE(SamePixels(b, kW, kH, [&](int x, int y) { return test::ExpectedGifPixel(o, x, y); }));
  }
}

TEST(GifReader, TruncatedFileShowsTheRowsThatArrived) {
  const test::TGifOptions o{false, -1, 256};
  const std::string f = test::MakeGif(200, 150, o);
  TBitmap32 b;
  // Cut short, and cut short with the data's terminator and the trailer after
  // the cut (an LZW stream that ends early, which giflib reports at the row).
  const std::string cut = f.substr(0, f.size() * 2 / 3);
  // The second variant appends a zero byte, which ends a chain of data blocks, and a semicolon,
  // which is the GIF trailer. Its length is given because a literal that starts with a zero byte
  // would otherwise make an empty string.
  for (const std::string& bytes : {cut, cut + std::string("\0;", 2)}) {
    EXPECT_TRUE(DecodeGif(Span(bytes), b).Incomplete);
    ASSERT_EQ(b.Width(), 200);
    // An early row must be right in both variants, while the last row must stay untouched.
    EXPECT_EQ(b.Pixel(7, 3), test::ExpectedGifPixel(o, 7, 3));
    EXPECT_EQ(b.Pixel(7, 149), 0u);  // never arrived: transparent
  }
}

// ---- TIFF -------------------------------------------------------------------

TEST(TiffReader, DecodesLayoutsAndCompressions) {
  using test::TTiffColor;
  struct TCase {
    const char* name;
    test::TTiffOptions o;
    // The difference from the expected colour that SamePixels accepts. Lossless cases use 0, CMYK
    // gets 1 for rounding in the conversion, and JPEG gets 40 because its compression changes the
    // samples.
    int tolerance;
  };
  const TCase cases[] = {
      {"RGB 8, none", {TTiffColor::kRgb, 8, COMPRESSION_NONE}, 0},
      {"RGB 8, LZW", {TTiffColor::kRgb, 8, COMPRESSION_LZW}, 0},
      {"RGB 8, Deflate", {TTiffColor::kRgb, 8, COMPRESSION_ADOBE_DEFLATE}, 0},
      {"RGB 8, PackBits", {TTiffColor::kRgb, 8, COMPRESSION_PACKBITS}, 0},
      {"RGB 8, LZW, tiles", {TTiffColor::kRgb, 8, COMPRESSION_LZW, true}, 0},
      {"RGB 8, JPEG", {TTiffColor::kRgb, 8, COMPRESSION_JPEG, false, 16}, 40},
      {"RGB 16", {TTiffColor::kRgb, 16, COMPRESSION_NONE}, 0},
      {"grey 4", {TTiffColor::kGrey, 4, COMPRESSION_NONE}, 0},
      {"grey 8, LZW", {TTiffColor::kGrey, 8, COMPRESSION_LZW}, 0},
      {"grey 16", {TTiffColor::kGrey, 16, COMPRESSION_NONE}, 0},
      {"palette 4", {TTiffColor::kPalette, 4, COMPRESSION_NONE}, 0},
      {"palette 8, PackBits", {TTiffColor::kPalette, 8, COMPRESSION_PACKBITS}, 0},
      {"CMYK 8", {TTiffColor::kCmyk, 8, COMPRESSION_LZW}, 1},
      {"bilevel, CCITT G3", {TTiffColor::kBilevel, 1, COMPRESSION_CCITTFAX3}, 0},
      {"bilevel, CCITT G4", {TTiffColor::kBilevel, 1, COMPRESSION_CCITTFAX4}, 0},
      {"bilevel, tiles", {TTiffColor::kBilevel, 1, COMPRESSION_NONE, true}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string f = test::MakeTiff(kW, kH, c.o);
    TBitmap32 b;
    DecodeTiff(Span(f), b);
    EXPECT_TRUE(SamePixels(b, kW, kH, [&](int x, int y) { return test::ExpectedTiffPixel(c.o, x, y); },
                           c.tolerance));
  }
}

TEST(TiffReader, AlphaComesOutStraight) {
  const test::TTiffOptions o{test::TTiffColor::kRgba, 8, COMPRESSION_LZW};
  const std::string f = test::MakeTiff(kW, kH, o);
  TBitmap32 b;
  DecodeTiff(Span(f), b);
  ASSERT_EQ(b.Width(), kW);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const TColor32 got = b.Pixel(x, y), want = test::ExpectedTiffPixel(o, x, y);
      // Alpha itself is not multiplied by anything, so it must match exactly at every pixel, even
      // where the colour is too imprecise to compare.
      ASSERT_EQ(AlphaOf(got), AlphaOf(want));
      // Colours went through libtiff's premultiplication: exact only where
      // alpha leaves enough precision.
      if (AlphaOf(want) >= 128) {
        ASSERT_NEAR(RedOf(got), RedOf(want), 2) << x << "," << y;
      }
    }
}

TEST(TiffReader, LostStripsAreTransparentAndTheRestShows) {
  // RGB takes the strip-by-strip path, grey libtiff's general one.
  for (test::TTiffColor color : {test::TTiffColor::kRgb, test::TTiffColor::kGrey}) {
    const test::TTiffOptions o{color, 8, COMPRESSION_ADOBE_DEFLATE, false, 4};
    SCOPED_TRACE(color == test::TTiffColor::kRgb ? "RGB" : "grey");
    std::string f = test::MakeTiff(kW, kH, o);
    // Find the last strip through libtiff itself and spoil its zlib header.
    test::TTempDir dir;
    test::WriteFile(dir / "a.tif", f);
    TIFF* tif = TIFFOpen((dir / "a.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // The offsets array belongs to libtiff and is valid only while the file is open, so the value
    // needed is copied out before TIFFClose.
    uint64_t* offsets = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
    const uint64_t last = offsets[TIFFNumberOfStrips(tif) - 1];
    TIFFClose(tif);
    // Two bytes of 0xFF cannot start a zlib stream: the low four bits of the first must be 8 for
    // deflate, and the pair read as a number must be divisible by 31, while 65535 leaves 1.
    // Decompression of this strip therefore fails at once and the other strips stay intact.
    for (size_t i = size_t(last); i < size_t(last) + 2; ++i) f[i] = char(0xFF);
    TBitmap32 b;
    DecodeTiff(Span(f), b);
    EXPECT_EQ(b.Pixel(3, 3), test::ExpectedTiffPixel(o, 3, 3));
    // The bottom row lies in the spoiled strip and must be fully transparent, while the decode as
    // a whole still returns without an error.
    EXPECT_EQ(b.Pixel(3, kH - 1), 0u);
  }
}

// A TIFF of any sample layout, written through libtiff: sample k of pixel
// (x, y) is value(x, y, k) in 0..1 (floats may be outside), stored as the
// layout says.
struct TSampleTiff {
  uint16_t photometric = PHOTOMETRIC_RGB, bps = 8, spp = 3, format = SAMPLEFORMAT_UINT;
  uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
  bool tiled = false;
  // With -1 the ExtraSamples tag is not written at all, even when spp exceeds the number of
  // colours.
  int extraType = -1;  // ExtraSamples of the samples after the colours, or none
};

// Sets the tags, then fills one strip or tile at a time from the callback and hands it to libtiff,
// which compresses it. The file goes through a temporary directory and comes back as bytes. An
// empty icc means no embedded profile, and a failure to create the file or write a block throws
// std::runtime_error.
std::string WriteSampleTiff(int w, int h, const TSampleTiff& o, const std::function<double(int, int, int)>& value,
                            const std::string& icc = {}) {
  test::TTempDir dir;
  const std::string path = (dir / "s.tif").string();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot create");
  // TIFFSetField takes variable arguments, so the compiler does not convert them. Each value must
  // already have the type that libtiff reads for that tag.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, o.spp);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, o.bps);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, o.format);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, o.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, o.planar);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, o.compression);
  if (o.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, uint16_t(INKSET_CMYK));
  // RGB has three colour samples, CMYK four and the grey kinds one. Samples beyond these count as
  // extra.
  const int colours = o.photometric == PHOTOMETRIC_RGB ? 3 : o.photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
  if (o.extraType >= 0 && o.spp > colours) {
    std::vector<uint16_t> extra(size_t(o.spp - colours), uint16_t(EXTRASAMPLE_UNSPECIFIED));
    // Only the first extra sample gets the requested meaning, such as alpha, and the others are
    // declared unspecified.
    extra[0] = uint16_t(o.extraType);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(extra.size()), extra.data());
  }
  if (!icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.data());
  // TIFF requires tile sides to be multiples of 16. Strips span the full width, so the loop over
  // x0 runs once, and 33 rows at 5 per strip make 7 strips, the last with 3 rows.
  const int bw = o.tiled ? 16 : w, bh = o.tiled ? 16 : 5;
  if (o.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(bw));
    TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(bh));
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(bh));
  }
  const bool planar = o.planar == PLANARCONFIG_SEPARATE;
  // In the planar layout a block holds one sample per pixel and every plane gets its own set of
  // blocks. In the chunky layout all samples of a pixel lie side by side.
  const int perPixel = planar ? 1 : o.spp;
  // Each row starts on a whole byte: 47 samples of 12 bits are 564 bits, rounded up to 71 bytes.
  const size_t rowBytes = (size_t(bw) * perPixel * o.bps + 7) / 8;
  // The number runs on across planes, in the order libtiff counts blocks: left to right, top to
  // bottom, then the next plane. Three planes of 9 tiles use 0 to 26, and plane 1 starts at 9.
  // Changing the order of the loops would put data into the wrong blocks.
  uint32_t block = 0;
  for (int p = 0; p < (planar ? o.spp : 1); ++p)
    for (int y0 = 0; y0 < h; y0 += bh)
      for (int x0 = 0; x0 < w; x0 += bw, ++block) {
        // The buffer must start out zero because the bit packing below only sets bits. The part of
        // an edge tile outside the picture also keeps these zeros.
        std::vector<uint8_t> buf(rowBytes * size_t(bh), 0);
        for (int yy = 0; yy < bh && y0 + yy < h; ++yy)
          for (int xx = 0; xx < bw && x0 + xx < w; ++xx)
            for (int k = 0; k < perPixel; ++k) {
              const double v = value(x0 + xx, y0 + yy, planar ? p : k);
              const size_t i = size_t(xx) * perPixel + size_t(k);
              uint8_t* row = buf.data() + rowBytes * size_t(yy);
              if (o.format == SAMPLEFORMAT_IEEEFP && o.bps == 32) {
                // The samples are copied in the machine's own byte order, which is what libtiff
                // expects from its caller.
                const float f = float(v);
                std::memcpy(row + i * 4, &f, 4);
              } else if (o.format == SAMPLEFORMAT_IEEEFP && o.bps == 64) {
                std::memcpy(row + i * 8, &v, 8);
              } else if (o.format == SAMPLEFORMAT_IEEEFP) {  // half: exact for n / 256 steps used here
                int e = 0;
                // frexp gives v as m * 2^e with m from 0.5 up to 1. A half stores 1.xxx * 2^(e -
                // 1) with a bias of 15, hence e + 14, and the mask drops the implied leading 1.
                // For 0.5, m is 0.5 and e is 0, which gives 0x3800. This holds only for normal
                // halves: the smallest pattern value above zero, 1/255, has e = -7 and still
                // stores an exponent of 7.
                const double m = std::frexp(std::fabs(v), &e);
                uint16_t hbits = v == 0 ? 0 : uint16_t(((e + 14) << 10) | (uint16_t(std::lround(m * 2048)) & 0x3FF));
                if (v < 0) hbits |= 0x8000;
                std::memcpy(row + i * 2, &hbits, 2);
              } else {
                // Integer samples need v within 0 to 1. For 12 bits the maximum is 4095, so
                // 100/255 becomes 1606, which scales back to 100 in 8 bits. The shift is done in
                // 64 bits because 1 << 32 does not fit into 32.
                const uint64_t max = (uint64_t(1) << o.bps) - 1;
                const uint64_t q = uint64_t(std::llround(v * double(max)));
                if (o.bps == 16) {
                  const uint16_t s = uint16_t(q);
                  std::memcpy(row + i * 2, &s, 2);
                } else if (o.bps == 32) {
                  const uint32_t s = uint32_t(q);
                  std::memcpy(row + i * 4, &s, 4);
                } else {
                  // The remaining depths, 8 and 12 bits among them, are packed with the highest
                  // bit first and without gaps. At 12 bits, sample 1 starts at bit 12, which is
                  // mask 0x08 of byte 1.
                  for (int b = 0; b < o.bps; ++b)
                    if ((q >> (o.bps - 1 - b)) & 1) {
                      const size_t bit = i * o.bps + size_t(b);
                      row[bit / 8] |= uint8_t(0x80 >> (bit % 8));
                    }
                }
              }
            }
        // A tile is written at full size even at the edge of the picture, but the last strip holds
        // only the rows that are left.
        const tmsize_t n = tmsize_t(rowBytes * size_t(o.tiled ? bh : std::min(bh, h - y0)));
        if ((o.tiled ? TIFFWriteEncodedTile(tif, block, buf.data(), n) : TIFFWriteEncodedStrip(tif, block, buf.data(), n)) < 0)
          throw std::runtime_error("cannot write a block");
      }
  // Closing writes the TIFF directory, so the file is complete only after this and must not be
  // read back earlier.
  TIFFClose(tif);
  return test::ReadFile(path);
}

// Colour k of the test pattern, in 256ths, so that every depth holds it exactly.
double PatternSample(int x, int y, int k) { return double((x * 5 + y * 7 + k * 60) % 256) / 255.0; }
// The same n as an 8-bit level. The formula must stay equal to the one in PatternSample, since one
// writes the files and the other states what decoding must return.
uint8_t Pattern8(int x, int y, int k) { return uint8_t((x * 5 + y * 7 + k * 60) % 256); }

TEST(TiffReader, DeepAndFloatSamplesScaleToEightBits) {
  struct TCase {
    const char* name;
    TSampleTiff o;
  };
  constexpr uint16_t kRgb = PHOTOMETRIC_RGB, kGrey = PHOTOMETRIC_MINISBLACK, kWhite = PHOTOMETRIC_MINISWHITE;
  constexpr uint16_t kU = SAMPLEFORMAT_UINT, kF = SAMPLEFORMAT_IEEEFP;
  constexpr uint16_t kChunky = PLANARCONFIG_CONTIG, kPlanar = PLANARCONFIG_SEPARATE;
  const TCase cases[] = {
      {"grey 12, strips", {kGrey, 12, 1, kU}},
      {"min-is-white 12, LZW", {kWhite, 12, 1, kU, kChunky, COMPRESSION_LZW}},
      {"RGB 12, tiles", {kRgb, 12, 3, kU, kChunky, COMPRESSION_NONE, true}},
      {"RGB 12, planar tiles, Deflate", {kRgb, 12, 3, kU, kPlanar, COMPRESSION_ADOBE_DEFLATE, true}},
      {"RGB 32 integer, planar strips", {kRgb, 32, 3, kU, kPlanar}},
      {"grey 32 integer, tiles", {kGrey, 32, 1, kU, kChunky, COMPRESSION_NONE, true}},
      {"grey float 32", {kGrey, 32, 1, kF}},
      {"RGB float 32, planar tiles, LZW", {kRgb, 32, 3, kF, kPlanar, COMPRESSION_LZW, true}},
      {"RGB float 16", {kRgb, 16, 3, kF}},
      {"RGB float 64, tiles", {kRgb, 64, 3, kF, kChunky, COMPRESSION_NONE, true}},
      // Six extra samples of 12 bits, none of them alpha: read past, not into.
      {"grey 12 with six extra samples", {kGrey, 12, 7, kU, kChunky, COMPRESSION_NONE, false, -1}},
      {"CMYK 16, LZW", {PHOTOMETRIC_SEPARATED, 16, 4, kU, kChunky, COMPRESSION_LZW}},
      {"CMYK 16, planar tiles", {PHOTOMETRIC_SEPARATED, 16, 4, kU, kPlanar, COMPRESSION_NONE, true}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool cmyk = c.o.photometric == PHOTOMETRIC_SEPARATED;
    // CMYK: ink is 1 - colour, black at a quarter of the width's steps.
    auto value = [&](int x, int y, int k) {
      if (!cmyk) return PatternSample(x, y, k);
      // Black takes only the levels 0 to 3, so it darkens each colour slightly without hiding it.
      return k == 3 ? double(x % 4) / 255.0 : 1.0 - PatternSample(x, y, k);
    };
    const std::string f = WriteSampleTiff(kW, kH, c.o, value);
    TBitmap32 b;
    DecodeTiff(Span(f), b);
    // The expected colours are worked out apart from the reader. Grey kinds repeat one level in
    // all channels, inverted for min-is-white where a stored 0 means white. Only CMYK is allowed
    // to be off by one.
    EXPECT_TRUE(SamePixels(b, kW, kH, [&](int x, int y) {
      if (c.o.photometric != kRgb && !cmyk) {
        const uint8_t v = c.o.photometric == kWhite ? uint8_t(255 - Pattern8(x, y, 0)) : Pattern8(x, y, 0);
        return Color32(v, v, v);
      }
      if (cmyk) {
        // This is the share of light that the black ink lets through, and adding 127 rounds the
        // division. With x = 3 and a colour of 200, k is 252, and (50400 + 127) / 255 gives 198.
        const unsigned k = 255u - unsigned(x % 4);
        return Color32(uint8_t((Pattern8(x, y, 0) * k + 127) / 255), uint8_t((Pattern8(x, y, 1) * k + 127) / 255),
                       uint8_t((Pattern8(x, y, 2) * k + 127) / 255));
      }
      return Color32(Pattern8(x, y, 0), Pattern8(x, y, 1), Pattern8(x, y, 2));
    }, cmyk ? 1 : 0));
  }
}

TEST(TiffReader, FloatSamplesOutsideZeroToOneAreClamped) {
  const double values[] = {-0.5, 1.0, 3.0, std::nan(""), 0.5};
  for (uint16_t bps : {uint16_t(32), uint16_t(64)}) {
    SCOPED_TRACE(bps);
    const std::string f = WriteSampleTiff(5, 1, {PHOTOMETRIC_MINISBLACK, bps, 1, SAMPLEFORMAT_IEEEFP},
                                          [&](int x, int, int) { return values[x]; });
    TBitmap32 b;
    DecodeTiff(Span(f), b);
    // Values below 0 and above 1 go to the ends of the range, NaN becomes 0, and 0.5 * 255 = 127.5
    // rounds up to 128. NaN needs a case of its own because every ordered comparison with it is
    // false.
    const uint8_t want[] = {0, 255, 255, 0, 128};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b.Pixel(x, 0), Color32(want[x], want[x], want[x])) << x;
  }
}

TEST(TiffReader, SixteenBitAlphaAssociatedIsDividedOutUnassociatedKept) {
  // Alpha steps down to 1/255 and up to opaque; colours are kept exact where
  // the division leaves them representable.
  auto alpha = [](int x, int y) { return double((x * 11 + y * 3) % 255 + 1) / 255.0; };
  for (int extra : {EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNASSALPHA}) {
    const bool associated = extra == EXTRASAMPLE_ASSOCALPHA;
    SCOPED_TRACE(associated ? "associated" : "unassociated");
    TSampleTiff o{PHOTOMETRIC_RGB, 16, 4};
    o.extraType = extra;
    const std::string f = WriteSampleTiff(kW, kH, o, [&](int x, int y, int k) {
      if (k == 3) return alpha(x, y);
      // The two variants store different numbers, but both stand for the same straight colours, so
      // one set of checks below serves both.
      return associated ? PatternSample(x, y, k) * alpha(x, y) : PatternSample(x, y, k);
    });
    TBitmap32 b;
    DecodeTiff(Span(f), b);
    ASSERT_EQ(b.Width(), kW);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const TColor32 got = b.Pixel(x, y);
        ASSERT_EQ(AlphaOf(got), uint8_t(std::lround(alpha(x, y) * 255))) << x << "," << y;
        // 16 bits of premultiplied colour hold the straight one to about
        // 1/alpha of a 16-bit step: within a level from alpha 1/255 upwards.
        ASSERT_NEAR(RedOf(got), Pattern8(x, y, 0), 1) << x << "," << y;
        ASSERT_NEAR(BlueOf(got), Pattern8(x, y, 2), 1) << x << "," << y;
      }
  }
}

// An RGB matrix profile with wide primaries and a 2.2 curve, as lcms2 saves it.
std::string WideGamutProfile() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  // One curve serves all three channels. The profile keeps its own copies, so the curve can be
  // freed as soon as the profile exists.
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsUInt32Number size = 0;
  // Called without a buffer, the function only reports the size needed. The second call fills the
  // string.
  cmsSaveProfileToMem(p, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsCloseProfile(p);
  return bytes;
}

TEST(TiffReader, EmbeddedProfileIsConvertedToSrgb) {
  const std::string icc = WideGamutProfile();
  cmsHPROFILE wide = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // The expected colours come from lcms2 directly, using the same embedded bytes and sRGB as the
  // target.
  cmsHTRANSFORM t = cmsCreateTransform(wide, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(t, nullptr);
  // 8-bit RGB takes the strip path, 16-bit libtiff's reader, 12-bit the
  // sample path: all three end in the conversion.
  for (uint16_t bps : {uint16_t(8), uint16_t(16), uint16_t(12)}) {
    SCOPED_TRACE(bps);
    // The run without a profile is the control: the same samples must then come through unchanged,
    // with no tolerance.
    for (bool withProfile : {true, false}) {
      const std::string f = WriteSampleTiff(kW, kH, {PHOTOMETRIC_RGB, bps, 3}, PatternSample, withProfile ? icc : "");
      TBitmap32 b;
      DecodeTiff(Span(f), b);
      int differ = 0;
      EXPECT_TRUE(SamePixels(b, kW, kH, [&](int x, int y) {
        uint8_t in[3] = {Pattern8(x, y, 0), Pattern8(x, y, 1), Pattern8(x, y, 2)}, out[3];
        if (!withProfile) return Color32(in[0], in[1], in[2]);
        cmsDoTransform(t, in, out, 1);
        // Counts the pixels that the conversion really changes. Without the check on it below, a
        // profile close to sRGB would let a reader that ignores profiles pass.
        differ += out[0] != in[0] || out[1] != in[1] || out[2] != in[2];
        return Color32(out[0], out[1], out[2]);
      }, withProfile ? 2 : 0));
      if (withProfile) {
        EXPECT_GT(differ, kW * kH / 2);
      }
    }
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(wide);
}

// ---- PNM --------------------------------------------------------------------

TEST(PnmReader, DecodesEveryKindAndMaxval) {
  struct TCase {
    int kind, maxval;
  };
  // Kinds 1 to 3 store text and 4 to 6 binary samples. P1 and P4 have no maxval in the file, so
  // their 1 only describes the range. In binary files a maxval above 255 means two bytes per
  // sample, which 300 tests without using the full 16-bit range, while 7 and 15 must be scaled up
  // to 255.
  const TCase cases[] = {{1, 1}, {2, 255}, {2, 1000}, {3, 255}, {3, 15}, {4, 1}, {5, 255},
                         {5, 65535}, {5, 7}, {6, 255}, {6, 65535}, {6, 300}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "P" << c.kind << " maxval " << c.maxval);
    const std::string f = test::MakePnm(kW, kH, c.kind, c.maxval);
    TBitmap32 b;
    DecodePnm(Span(f), b);
    EXPECT_TRUE(SamePixels(b, kW, kH, [&](int x, int y) { return test::ExpectedPnmPixel(c.kind, c.maxval, x, y); }));
  }
}

// ---- JPEG -------------------------------------------------------------------

TEST(JpegReader, ColourAndGreyAreOpaqueAndClose) {
  TBitmap32 src = test::PhotoLikeBitmap(kW, kH);
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "colour");
    const std::string f = test::MakeJpeg(src, 98, grey);
    TBitmap32 b;
    DecodeJpeg(reinterpret_cast<const uint8_t*>(f.data()), f.size(), b);
    ASSERT_EQ(b.Width(), kW);
    ASSERT_EQ(b.Height(), kH);
    long diff = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const TColor32 c = b.Pixel(x, y), s = src.Pixel(x, y);
        ASSERT_EQ(AlphaOf(c), 255);
        // Green alone is summed as a measure of closeness for both variants. The limit applies to
        // the mean over all 1551 pixels, since single pixels may differ more after lossy
        // compression.
        diff += std::abs(int(GreenOf(c)) - int(GreenOf(s)));
        if (grey) {
          // A grey file must give three equal channels, not merely similar ones.
          ASSERT_TRUE(RedOf(c) == GreenOf(c) && BlueOf(c) == GreenOf(c));
        }
      }
    EXPECT_LT(double(diff) / (kW * kH), 6.0);
  }
}

TEST(JpegReader, TruncatedStreamShowsWhatDecoded) {
  const TBitmap32 src = test::PhotoLikeBitmap(64, 64);
  const std::string f = test::MakeJpeg(src, 90);
  const auto* data = reinterpret_cast<const uint8_t*>(f.data());
  TBitmap32 b;
  EXPECT_FALSE(DecodeJpeg(data, f.size(), b).Incomplete);
  // Cut in the last rows of blocks: the rows before the cut show.
  EXPECT_TRUE(DecodeJpeg(data, f.size() * 3 / 4, b).Incomplete);
  // The size comes from the header, so a stream cut later on still gives the full width.
  ASSERT_EQ(b.Width(), 64);
  EXPECT_NEAR(GreenOf(b.Pixel(4, 2)), GreenOf(src.Pixel(4, 2)), 12);
  // Cut inside the first row of blocks (the headers take a third of this
  // small file): no whole row, an error.
  try {
    DecodeJpeg(data, f.size() / 2, b);
    FAIL() << "no error";
  } catch (const EImageError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("JPEG: ", 0), 0u) << e.what();
  }
}

// ---- Malformed input, every reader ---------------------------------------------

using TDecode = TDecodeResult (*)(TByteSpan, TBitmap32&, const TDecodeOptions&);
// DecodeJpeg takes a pointer, a size and one more argument before the options, so it needs this
// adapter to fit into the table.
TDecodeResult Jpeg(TByteSpan s, TBitmap32& b, const TDecodeOptions& o) { return DecodeJpeg(s.data(), s.size(), b, 1, o); }

// Gives the four bytes lowest first, as BMP and ICO store them: 1000000 is 0xF4240 and becomes 40
// 42 0F 00. The brace list keeps zero bytes in the string.
std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

TEST(Readers, MalformedInputFailsCleanly) {
  const std::string bmp = test::MakeBmp(8, 8, {TBmpKind::kIndexed, 8});
  std::string bmpHuge = bmp;  // 1,000,000 x 1,000,000
  // In a BMP with a 14-byte file header and a 40-byte info header, width is at offset 18 and
  // height at 22, four bytes each. The product of the two is 10^12 pixels, more than 32 bits can
  // count.
  bmpHuge.replace(18, 8, Le32(1000000) + Le32(1000000));
  std::string bmpDepth = bmp;
  // Offset 28 holds the number of bits per pixel, and 7 is not a depth BMP defines.
  bmpDepth[28] = 7;
  // Keeps the two headers and the palette of 256 entries of 4 bytes, so the file ends exactly
  // where the pixels would begin.
  std::string bmpNoPixels = bmp.substr(0, 14 + 40 + 1024);
  std::string bmpZeroWidth = bmp;
  bmpZeroWidth.replace(18, 4, Le32(0));
  std::string icoHugeOffset = test::MakeIco({{16, 32}});
  // The ICO header takes 6 bytes, and an entry stores its data offset 12 bytes in, hence 18. The
  // value lies just below the largest signed 32-bit number, so adding an entry's size to it in
  // that type could overflow.
  icoHugeOffset.replace(18, 4, Le32(0x7FFFFFF0));
  const std::string png = test::MakePng(8, 8, {2, 8});
  std::string pngHuge = png;  // IHDR says 100000 x 100000 (the CRC is then wrong too)
  // The signature, the chunk length and the type IHDR take 16 bytes, after which width and height
  // follow with the highest byte first. 100000 is 0x000186A0.
  pngHuge.replace(16, 8, std::string("\x00\x01\x86\xA0\x00\x01\x86\xA0", 8));
  const std::string tiff = test::MakeTiff(8, 8, {test::TTiffColor::kRgb, 8, COMPRESSION_NONE});

  struct TCase {
    const char* name;
    TDecode decode;
    // Each case owns its bytes, so the span passed to the decoder stays valid for the whole call.
    std::string bytes;
    const char* prefix;
  };
  // Entries with an explicit length contain zero bytes that must reach the reader, since a plain
  // literal ends at its first zero byte. Feeding one format's file to another's reader checks that
  // it looks at the signature itself.
  const TCase cases[] = {
      {"BMP empty", DecodeBmp, "", "BMP: "},
      {"BMP Utah RLE", DecodeBmp, std::string("\x52\xCC\x00\x00\x00\x00\x46\x00\x2e\x00", 10), "BMP: "},
      {"BMP header cut", DecodeBmp, bmp.substr(0, 30), "BMP: "},
      {"BMP huge", DecodeBmp, bmpHuge, "BMP: "},
      {"BMP 7 bits", DecodeBmp, bmpDepth, "BMP: "},
      {"BMP no pixels", DecodeBmp, bmpNoPixels, "BMP: "},
      {"BMP zero width", DecodeBmp, bmpZeroWidth, "BMP: "},
      {"ICO empty", DecodeIco, "", "ICO: "},
      {"ICO no entries", DecodeIco, std::string("\0\0\1\0\0\0", 6), "ICO: "},
      {"ICO entry past the end", DecodeIco, icoHugeOffset, "ICO: "},
      {"ICO directory cut", DecodeIco, test::MakeIco({{16, 32}}).substr(0, 12), "ICO: "},
      {"PNG empty", DecodePng, "", "PNG: "},
      {"PNG signature only", DecodePng, png.substr(0, 8), "PNG: "},
      {"PNG huge", DecodePng, pngHuge, "PNG: "},
      {"PNG not PNG", DecodePng, bmp, "PNG: "},
      {"GIF empty", DecodeGif, "", "GIF: "},
      {"GIF header only", DecodeGif, test::MakeGif(8, 8, {}).substr(0, 13), "GIF: "},
      {"GIF not GIF", DecodeGif, png, "GIF: "},
      {"TIFF empty", DecodeTiff, "", "TIFF: "},
      {"TIFF header only", DecodeTiff, tiff.substr(0, 8), "TIFF: "},
      {"TIFF bad magic", DecodeTiff, "II\x2b\x01garbage", "TIFF: "},
      {"TIFF not TIFF", DecodeTiff, png, "TIFF: "},
      {"PNM empty", DecodePnm, "", "PNM: "},
      {"PNM no size", DecodePnm, "P6\n", "PNM: "},
      {"PNM negative", DecodePnm, "P6\n-5 4\n255\n", "PNM: "},
      {"PNM maxval 0", DecodePnm, "P5 2 2 0\n\0\0\0\0", "PNM: "},
      {"PNM maxval too big", DecodePnm, "P5 2 2 70000\n", "PNM: "},
      {"PNM huge", DecodePnm, "P6 100000 100000 255\n", "PNM: "},
      {"PNM pixels cut", DecodePnm, test::MakePnm(8, 8, 6).substr(0, 40), "PNM: "},
      {"PNM plain cut", DecodePnm, test::MakePnm(8, 8, 3).substr(0, 60), "PNM: "},
      {"PNM plain bad sample", DecodePnm, "P1 2 1\n0x", "PNM: "},
      {"JPEG empty", Jpeg, "", "JPEG: "},
      {"JPEG not JPEG", Jpeg, png, "JPEG: "},
      {"JPEG SOI only", Jpeg, "\xFF\xD8", "JPEG: "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap32 b;
    // Only EImageError counts as a clean failure. An exception of any other type passes this
    // handler and fails the test.
    try {
      c.decode(Span(c.bytes), b, {});
      // ADD_FAILURE records the problem and carries on, so the remaining cases still run. FAIL
      // would leave the test here.
      ADD_FAILURE() << "no error";
    } catch (const EImageError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.prefix, 0), 0u) << e.what();
    }
  }
}

}  // namespace formats_jpeg_png_gif_tiff_bmp_ico_pnm_test
}  // namespace
}  // namespace lumaro
