// Each reader on fixtures made here: every bit depth and compression that
// matters, odd sizes, truncation, and a table of malformed inputs.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <functional>

#include "tests/support/ImageFixtures.h"
#include "tests/support/TestPaths.h"
#include "view/formats/BmpReader.h"
#include "view/formats/GifReader.h"
#include "view/formats/IcoReader.h"
#include "view/formats/JpegReader.h"
#include "view/formats/PngReader.h"
#include "view/formats/PnmReader.h"
#include "view/formats/TiffReader.h"

namespace lumaro {
namespace {

using test::TBmpKind;
using test::TBmpOptions;

// The span borrows the string's bytes through its pointer and size, so the string has to outlive
// the decode. A temporary such as whole.substr(...) does, because it lives until the end of the
// full expression that holds the call.
TByteSpan Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Every pixel against expected(x, y); each channel may differ by tolerance.
// Reports the first mismatch only.
::testing::AssertionResult SamePixels(const TBitmap32& b, int w, int h,
                                      const std::function<TColor32(int, int)>& expected,
                                      int tolerance = 0) {
  // The size comes first because the loops below read w x h pixels from b; with a smaller bitmap
  // they would read outside it.
  if (b.Width() != w || b.Height() != h)
    return ::testing::AssertionFailure() << "size " << b.Width() << " x " << b.Height() << ", want " << w
                                         << " x " << h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TColor32 got = b.Pixel(x, y), want = expected(x, y);
      // Shifts 0, 8, 16 and 24 visit all four channels, so alpha is held to the same tolerance as
      // the colours.
      for (int shift = 0; shift < 32; shift += 8) {
        // Both sides become int before the subtraction: 10 against 12 gives -2 and abs makes it 2,
        // where unsigned arithmetic would wrap to a huge difference.
        const int d = int((got >> shift) & 255) - int((want >> shift) & 255);
        if (std::abs(d) > tolerance)
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex << got
                                               << ", want " << want;
      }
    }
  return ::testing::AssertionSuccess();
}

// Odd sizes make packed rows end inside a byte: 47 pixels take 5 bytes and 7 bits at 1 bit, and 23
// and a half bytes at 4 bits. A 24-bit BMP row of 141 bytes also needs padding.
constexpr int kW = 47, kH = 33;

// ---- BMP --------------------------------------------------------------------

struct TBmpCase {
  const char* name;
  // Goes both to MakeBmp and to ExpectedBmpPixel, so the file and the expected picture follow from
  // one description.
  TBmpOptions options;
};

TEST(BmpReader, DecodesEveryLayout) {
  // The options are positional: kind, bits per pixel, top-down, file header present, info header
  // size, alpha mask. A case that sets a later one has to spell out those before it, which is why
  // the core header cases carry "false, true" ahead of the 12.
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
    SCOPED_TRACE(c.name);
    const std::string file = test::MakeBmp(kW, kH, c.options);
    // A new bitmap for each case, so pixels left by the previous case can't make a decode that
    // wrote nothing pass.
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
  // The file header holds the offset of the pixel data at byte 10, low byte first. The uint8_t
  // casts keep a byte of 128 or more from being sign-extended into the higher bits.
  const uint32_t offset = uint8_t(f[10]) | uint8_t(f[11]) << 8 | uint8_t(f[12]) << 16;
  // Drops the generated pixel stream but keeps the headers and palette, so the hand-written codes
  // below start just where the header says the pixels are.
  f.resize(offset);
  // The length is given because the codes contain zero bytes, at the first of which a plain
  // literal would end. After the run of two, x is 2 in row 0, and the delta adds 1 to each, giving
  // x 3 in row 1.
  f += std::string("\x02\x01\x00\x02\x01\x01\x01\x02\x00\x01", 10);
  TBitmap32 b;
  DecodeBmp(Span(f), b);
  const TColor32 black = Color32(0, 0, 0);
  // Pixel counts y from the top while the stream starts at the bottom: row 0 of the stream is y 2
  // here and row 1 is y 1.
  EXPECT_EQ(b.Pixel(0, 2), test::PaletteColor(1));
  EXPECT_EQ(b.Pixel(1, 2), test::PaletteColor(1));
  // Black is expected both for a pixel the stream jumped over, as here, and for one it ended
  // before reaching, as at (0, 0).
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
  // In a bottom-up file the top row is stored last, so its rightmost pixel sits right before the
  // missing padding and would be the first to suffer if the row were taken as cut.
  EXPECT_EQ(b.Pixel(46, 0), test::ExpectedBmpPixel(o, 46, 0));
  // The top 10 rows and 5 bytes gone (the file is stored bottom-up): the 23
  // rows it holds, the one cut short completed with zero bytes.
  const std::string cut = whole.substr(0, whole.size() - stride * 10 - 5);
  EXPECT_TRUE(DecodeBmp(Span(cut), b).Incomplete);
  // Rows that are missing altogether are dropped from the height, unlike in the PNG and GIF tests
  // below, where the full height stays and lost rows are transparent.
  ASSERT_EQ(b.Height(), kH - 10);
  // The missing rows are the top ones, so row 0 of the shortened picture is row 10 of the whole
  // one.
  EXPECT_EQ(b.Pixel(5, 0), test::ExpectedBmpPixel(o, 5, 10));
  // The 23rd stored row keeps 144 - 5 = 139 bytes. Pixel 46 takes bytes 138 to 140, so its blue
  // byte is there, while green and red are filled with zero.
  EXPECT_EQ(GreenOf(b.Pixel(46, 0)), 0);
  EXPECT_EQ(b.Pixel(5, kH - 11), test::ExpectedBmpPixel(o, 5, kH - 1));
  // Less than one row: an error naming the format.
  const std::string header = whole.substr(0, whole.size() - stride * kH + 100);
  // The size less stride * kH is where the pixels start, so this cut holds the headers and 100
  // bytes of a first row that takes 144.
  try {
    DecodeBmp(Span(header), b);
    FAIL() << "no error";
  } catch (const EImageError& e) {
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with the prefix", and the prefix further inside the message doesn't count.
    EXPECT_EQ(std::string(e.what()).rfind("BMP: ", 0), 0u) << e.what();
  }
}

TEST(BmpReader, AlphaMaskWithAllZeroAlphaIsOpaque) {
  TBmpOptions o{TBmpKind::kBitfields, 32, false, true, 108, true};
  std::string f = test::MakeBmp(5, 4, o);
  const uint32_t offset = uint8_t(f[10]) | uint8_t(f[11]) << 8;
  // Clears the alpha of every pixel. The step of 4 relies on alpha being the fourth byte of each
  // pixel and on 32-bit rows having no padding between them.
  for (size_t i = offset + 3; i < f.size(); i += 4) f[i] = 0;
  TBitmap32 b;
  DecodeBmp(Span(f), b);
  // An alpha channel that is zero throughout is taken as unused; otherwise the whole picture would
  // be invisible.
  EXPECT_EQ(AlphaOf(b.Pixel(2, 2)), 255);
}

TEST(BmpReader, BitFieldWithoutMaskGivesZero) {
  // Found by fuzzing: an empty red mask divided by zero when widening.
  const TBmpOptions o{TBmpKind::kBitfields, 32};
  std::string f = test::MakeBmp(5, 4, o);
  // Four bytes replace four, so the pixel offset in the header stays right.
  f.replace(54, 4, std::string(4, '\0'));  // the red mask follows the 40-byte header
  TBitmap32 b;
  DecodeBmp(Span(f), b);
  // The AND clears bits 16 to 23, the red channel, in the expected colour: only red may become 0,
  // while green, blue and alpha must come out as before.
  EXPECT_EQ(b.Pixel(2, 1), test::ExpectedBmpPixel(o, 2, 1) & 0xFF00FFFFu);
}

// ---- ICO --------------------------------------------------------------------

TEST(IcoReader, PicksTheLargestThenDeepestEntry) {
  struct TCase {
    const char* name;
    std::vector<test::TIconImage> images;
    test::TIconImage want;
  };
  // Each entry is {size, bits}, with 0 bits standing for an entry stored as PNG. The winner is
  // placed first, in the middle or last, so a reader that simply took a fixed position would fail.
  // In an ICO directory a size byte of 0 means 256, so comparing the raw bytes would wrongly
  // prefer the 16-pixel entry in the last case.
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
    // Colour types with fewer than five depths leave the rest zero, which the loop below skips.
    int depths[5];
  };
  const TCase cases[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  for (const TCase& c : cases)
    for (int depth : c.depths) {
      if (depth == 0) continue;
      for (int interlace = 0; interlace < 2; ++interlace)
        for (int trns = 0; trns < 2; ++trns) {
          // PNG forbids a tRNS chunk for these two types, since their pixels already carry an
          // alpha channel.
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
  // A whole chunk: a big-endian length of 1, the type pIHD, one data byte and four bytes in the
  // place of the CRC.
  const std::string extra = std::string("\0\0\0\x01pIHD", 8) + "x" + std::string(4, '\0');
  // The signature takes the first 8 bytes, so the extra chunk lands between it and IHDR.
  const std::string odd = f.substr(0, 8) + extra + f.substr(8);
  TBitmap32 b;
  try {
    DecodePng(Span(odd), b);
    ADD_FAILURE() << "no error";
  } catch (const EImageError& e) {
    EXPECT_NE(std::string(e.what()).find("IHDR"), std::string::npos) << e.what();
  }
  EXPECT_THROW(QueryPngSize(Span(odd)), EImageError);
  // The same picture without the extra chunk must still open, into the bitmap the refused decode
  // was given.
  DecodePng(Span(f), b);
  EXPECT_EQ(b.Width(), 9);
}

TEST(PngReader, TruncatedFileShowsTheRowsThatArrivedUnlessInterlaced) {
  const test::TPngOptions plain{2, 8}, interlaced{2, 8, true};
  const std::string f = test::MakePng(kW, kH, plain);
  TBitmap32 b;
  EXPECT_TRUE(DecodePng(Span(f.substr(0, f.size() / 2)), b).Incomplete);
  ASSERT_EQ(b.Height(), kH);
  EXPECT_EQ(b.Pixel(3, 1), test::ExpectedPngPixel(plain, 3, 1));
  EXPECT_EQ(b.Pixel(3, kH - 1), 0u);  // never arrived: transparent
  EXPECT_FALSE(DecodePng(Span(f), b).Incomplete);
  // Cut inside the first row, or an interlaced file cut anywhere: the
  // library's message.
  const std::string g = test::MakePng(kW, kH, interlaced);
  // The signature and the IHDR chunk take 33 of the first 60 bytes, leaving at most 27 for a row
  // of 47 * 3 = 141 bytes before compression. In an interlaced file the early passes hold only
  // scattered pixels, so half of it gives no run of finished rows.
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
  // The fields are interlace, transparent index and number of colours. An index of -1 means no
  // transparency, and the last case uses index 0 to make sure that 0 counts as a real one.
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
  for (const std::string& bytes : {cut, cut + std::string("\0;", 2)}) {
    EXPECT_TRUE(DecodeGif(Span(bytes), b).Incomplete);
    ASSERT_EQ(b.Width(), 200);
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
    // Largest difference allowed per channel: 0 for lossless storage, 1 for the conversion from
    // CMYK, and a wide margin for JPEG, which is lossy.
    int tolerance;
  };
  // The fourth option asks for tiles and the fifth sets the rows per strip. JPEG gets 16 because
  // libtiff wants its strips to be whole rows of blocks.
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
  // An ASSERT, so that a wrong width ends the test before the loops read pixels by it.
  ASSERT_EQ(b.Width(), kW);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const TColor32 got = b.Pixel(x, y), want = test::ExpectedTiffPixel(o, x, y);
      // Alpha isn't changed by premultiplication, so it must match exactly everywhere, also where
      // the colours are too coarse to compare.
      ASSERT_EQ(AlphaOf(got), AlphaOf(want));
      // Colours went through libtiff's premultiplication: exact only where
      // alpha leaves enough precision.
      if (AlphaOf(want) >= 128) {
        // A colour of 200 at alpha 128 is stored as 100 and comes back as 199, within the 2
        // allowed. At alpha 16 it would be stored as 13 and come back as 207.
        ASSERT_NEAR(RedOf(got), RedOf(want), 2) << x << "," << y;
      }
    }
}

TEST(TiffReader, LostStripsAreTransparentAndTheRestShows) {
  // RGB takes the strip-by-strip path, grey libtiff's general one.
  for (test::TTiffColor color : {test::TTiffColor::kRgb, test::TTiffColor::kGrey}) {
    // With 4 rows per strip, 33 rows make nine strips, and the last one holds only row 32.
    // Spoiling it leaves row 3, in the first strip, untouched.
    const test::TTiffOptions o{color, 8, COMPRESSION_ADOBE_DEFLATE, false, 4};
    SCOPED_TRACE(color == test::TTiffColor::kRgb ? "RGB" : "grey");
    std::string f = test::MakeTiff(kW, kH, o);
    // Find the last strip through libtiff itself and spoil its zlib header.
    test::TTempDir dir;
    // TIFFOpen wants a path, so the bytes go to disk just for this lookup. The damage is done to f
    // in memory, which is what DecodeTiff gets.
    test::WriteFile(dir / "a.tif", f);
    TIFF* tif = TIFFOpen((dir / "a.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint64_t* offsets = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
    // The offsets array belongs to the open TIFF, so the value has to be copied out before
    // TIFFClose.
    const uint64_t last = offsets[TIFFNumberOfStrips(tif) - 1];
    TIFFClose(tif);
    // A zlib stream starts with two bytes naming the method and holding a check. Two bytes of 0xFF
    // fail both, so the strip is refused at its start and yields no pixels.
    for (size_t i = size_t(last); i < size_t(last) + 2; ++i) f[i] = char(0xFF);
    TBitmap32 b;
    DecodeTiff(Span(f), b);
    EXPECT_EQ(b.Pixel(3, 3), test::ExpectedTiffPixel(o, 3, 3));
    EXPECT_EQ(b.Pixel(3, kH - 1), 0u);
  }
}

// ---- PNM --------------------------------------------------------------------

TEST(PnmReader, DecodesEveryKindAndMaxval) {
  struct TCase {
    int kind, maxval;
  };
  // P1 and P4 have no maxval in the file, so they carry 1. In the binary kinds a maxval above 255
  // means two bytes per sample, which 300 and 65535 cover; small ones such as 7 and 15 check the
  // scaling up to 255.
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
        // Green stands for the whole colour. It works for the grey run as well, because green has
        // the largest weight in the luma that JPEG stores.
        diff += std::abs(int(GreenOf(c)) - int(GreenOf(s)));
        if (grey) {
          ASSERT_TRUE(RedOf(c) == GreenOf(c) && BlueOf(c) == GreenOf(c));
        }
      }
    // An average, so single pixels may be further off at sharp edges: over 47 * 33 = 1551 pixels
    // the differences must add up to less than 9306.
    EXPECT_LT(double(diff) / (kW * kH), 6.0);
  }
}

TEST(JpegReader, TruncatedStreamShowsWhatDecoded) {
  const TBitmap32 src = test::PhotoLikeBitmap(64, 64);
  const std::string f = test::MakeJpeg(src, 90);
  const auto* data = reinterpret_cast<const uint8_t*>(f.data());
  TBitmap32 b;
  // The whole stream must not be marked incomplete, or the check of the cut one below would prove
  // nothing.
  EXPECT_FALSE(DecodeJpeg(data, f.size(), b).Incomplete);
  // Cut in the last rows of blocks: the rows before the cut show.
  EXPECT_TRUE(DecodeJpeg(data, f.size() * 3 / 4, b).Incomplete);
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
// DecodeJpeg takes a pointer and a size and has one more argument before the options, so it
// doesn't fit TDecode. This adapter unpacks the span and fixes that argument at 1.
TDecodeResult Jpeg(TByteSpan s, TBitmap32& b, const TDecodeOptions& o) { return DecodeJpeg(s.data(), s.size(), b, 1, o); }

// Low byte first, as BMP and ICO store numbers: 1000000 is 0x0F4240 and gives the bytes 40 42 0F
// 00.
std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

TEST(Readers, MalformedInputFailsCleanly) {
  const std::string bmp = test::MakeBmp(8, 8, {TBmpKind::kIndexed, 8});
  std::string bmpHuge = bmp;  // 1,000,000 x 1,000,000
  // Width and height lie next to each other, at 18 and 22, behind the 14-byte file header and the
  // info header's own size field.
  bmpHuge.replace(18, 8, Le32(1000000) + Le32(1000000));
  std::string bmpDepth = bmp;
  bmpDepth[28] = 7;
  // File header, info header and a palette of 256 entries of 4 bytes: the file ends exactly where
  // its pixels should begin.
  std::string bmpNoPixels = bmp.substr(0, 14 + 40 + 1024);
  std::string bmpZeroWidth = bmp;
  bmpZeroWidth.replace(18, 4, Le32(0));
  std::string icoHugeOffset = test::MakeIco({{16, 32}});
  // The directory header takes 6 bytes and the offset is the last field of the 16-byte entry, at 6
  // + 12 = 18. The value still fits a signed 32-bit number, but adding just 16 to it no longer
  // does.
  icoHugeOffset.replace(18, 4, Le32(0x7FFFFFF0));
  const std::string png = test::MakePng(8, 8, {2, 8});
  std::string pngHuge = png;  // IHDR says 100000 x 100000 (the CRC is then wrong too)
  // Width and height follow the 8-byte signature and the length and type of IHDR, hence 16. PNG
  // stores them high byte first, so Le32 can't be used here.
  pngHuge.replace(16, 8, std::string("\x00\x01\x86\xA0\x00\x01\x86\xA0", 8));
  const std::string tiff = test::MakeTiff(8, 8, {test::TTiffColor::kRgb, 8, COMPRESSION_NONE});

  struct TCase {
    const char* name;
    TDecode decode;
    std::string bytes;
    // The error has to begin with the name of the reader that was called, even when the bytes are
    // a good picture of another format, as in the "not PNG" or "not GIF" cases.
    const char* prefix;
  };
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
    // Only EImageError is caught. If a reader tried to allocate a huge picture and std::bad_alloc
    // came out, it would leave the loop and fail the test.
    try {
      c.decode(Span(c.bytes), b, {});
      // Unlike FAIL, this doesn't return from the test, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const EImageError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.prefix, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace lumaro
