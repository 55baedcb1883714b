#pragma once
// Builders of small picture files for the reader tests, the fuzz seeds and the
// benchmarks. Each returns the file's bytes; the pixels follow the pattern
// functions below so that tests can say what a decoder must give.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "picture/TBitmap32.h"

namespace lumaro::test {

// An opaque RGB pattern that changes in both directions and uses all of each
// channel's range.
TColor32 PatternColor(int x, int y);
// Alpha of the alpha-carrying fixtures.
uint8_t PatternAlpha(int x, int y);
// A palette entry of the indexed fixtures, and the index used at (x, y).
TColor32 PaletteColor(int index);
int PatternIndex(int x, int y, int colors);

// ---- BMP --------------------------------------------------------------------
enum class TBmpKind {
  kIndexed,    // bpp 1, 2, 4, 8 with a palette of PaletteColor
  kRgb,        // bpp 16 (5-5-5), 24, 32 (BGRX)
  kBitfields,  // bpp 16 (5-6-5) or 32 (with alpha mask when alphaMask)
  kRle8,
  kRle4,
};
struct TBmpOptions {
  TBmpKind kind = TBmpKind::kRgb;
  int bpp = 24;
  bool topDown = false;
  bool fileHeader = true;  // false: a bare DIB starting at the info header
  int headerSize = 40;     // 12 (OS/2 core), 40, 108, 124
  bool alphaMask = false;  // 32-bit bit fields with alpha
};
std::string MakeBmp(int w, int h, const TBmpOptions& options);
// What a reader must give at (x, y) for a file made with options.
TColor32 ExpectedBmpPixel(const TBmpOptions& options, int x, int y);

// ---- PNG --------------------------------------------------------------------
// colorType and bitDepth as in the PNG header; samples follow PngSample.
struct TPngOptions {
  int colorType = 2;
  int bitDepth = 8;
  bool interlace = false;
  bool trns = false;  // palette: entries 0..3 get alpha 0, 60, 120, 180;
                      // grey/RGB: sample value 0 is transparent
};
std::string MakePng(int w, int h, const TPngOptions& options);
TColor32 ExpectedPngPixel(const TPngOptions& options, int x, int y);
// Encodes a bitmap as 8-bit RGBA.
std::string MakePngFromBitmap(const TBitmap32& bitmap);
// A 1-bit grey PNG, every pixel black, written a row at a time: a picture of
// any size costs only its compressed bytes (16384 x 16384 is about 34 KB).
std::string MakeBlankPng(int w, int h);

// ---- GIF --------------------------------------------------------------------
struct TGifOptions {
  bool interlace = false;
  int transparentIndex = -1;
  int colors = 16;  // palette size, a power of two
};
std::string MakeGif(int w, int h, const TGifOptions& options);
TColor32 ExpectedGifPixel(const TGifOptions& options, int x, int y);

// ---- TIFF -------------------------------------------------------------------
enum class TTiffColor { kGrey, kRgb, kRgba, kPalette, kCmyk, kBilevel };
struct TTiffOptions {
  TTiffColor color = TTiffColor::kRgb;
  int bitsPerSample = 8;  // 1, 4, 8, 16 as the colour allows
  int compression = 1;    // libtiff COMPRESSION_* value
  bool tiled = false;
  int rowsPerStrip = 8;
};
std::string MakeTiff(int w, int h, const TTiffOptions& options);
TColor32 ExpectedTiffPixel(const TTiffOptions& options, int x, int y);

// ---- PNM --------------------------------------------------------------------
// kind 1..6; maxval for the grey and colour kinds.
std::string MakePnm(int w, int h, int kind, int maxval = 255);
TColor32 ExpectedPnmPixel(int kind, int maxval, int x, int y);

// ---- JPEG -------------------------------------------------------------------
std::string MakeJpeg(const TBitmap32& bitmap, int quality, bool grey = false);
// A JPEG of w x h with 1 (grey), 3 (RGB) or 4 (CMYK, the bytes written as
// given) channels, each sample from sample(x, y, channel); baseline or
// progressive.
std::string MakeSampledJpeg(int w, int h, int channels, int quality, bool progressive,
                            const std::function<uint8_t(int x, int y, int channel)>& sample);
// Smooth gradients with texture and edges, like a photo, for benchmarks.
TBitmap32 PhotoLikeBitmap(int w, int h);

// ---- ICO --------------------------------------------------------------------
struct TIconImage {
  int size = 16;        // square
  int bpp = 32;         // 32 (own alpha), 8 or 4 (AND mask), or 0 for PNG
};
std::string MakeIco(const std::vector<TIconImage>& images);
// Pixel of the icon image made for image: colour from PatternColor, alpha from
// PatternAlpha (32 bits, PNG) or the AND mask (set where (x + y) % 5 == 0).
TColor32 ExpectedIconPixel(const TIconImage& image, int x, int y);

}  // namespace lumaro::test
