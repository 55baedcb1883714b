// Readers of Targa, PCX, SGI, Autodesk cels, Dr. Halo cuts and Photo-CD packs
// on files encoded here: every pixel layout and compression that matters, odd
// sizes, runs across row ends, cut-short files, and a table of hostile
// headers; then the sample corpus and, where ImageMagick is installed, its
// decode of the same samples.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>

#include "picture/ImageFormats.h"
#include "picture/formats/CelReader.h"
#include "picture/formats/CutReader.h"
#include "picture/formats/PcdReader.h"
#include "picture/formats/PcxReader.h"
#include "picture/formats/SgiReader.h"
#include "picture/formats/TgaReader.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/PixelCompare.h"
#include "tests/support/TestPaths.h"

namespace lumaro {
namespace {
namespace formats_tga_pcx_sgi_cel_cut_pcd_test {

using test::PaletteColor;
using test::PatternAlpha;
using test::PatternColor;
using test::PatternIndex;

using TDecode = std::function<void(TByteSpan, TBitmap32&, const std::atomic<bool>*)>;
using TExpect = std::function<TColor32(int, int)>;

// The span borrows the string's bytes. A temporary may be passed straight into a decode call,
// because it lives until that call has returned; keeping the span in a variable needs a string
// that outlives it.
TByteSpan Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Little file builder.
struct TOut {
  std::string s;
  // Keeps the low eight bits of v. The wider writers rely on this to pass values unmasked, and
  // negative values wrap as two's complement.
  void U8(int v) { s.push_back(char(uint8_t(v))); }
  void U16LE(int v) { U8(v); U8(v >> 8); }
  void U16BE(int v) { U8(v >> 8); U8(v); }
  // The value is split into 16-bit halves before the conversion to int, so each half fits whatever
  // the top bit is.
  void U32LE(uint32_t v) { U16LE(int(v & 0xFFFF)); U16LE(int(v >> 16)); }
  void U32BE(uint32_t v) { U16BE(int(v >> 16)); U16BE(int(v & 0xFFFF)); }
  void Zeros(size_t n) { s.append(n, '\0'); }
  void Put(size_t at, int v) { s[at] = char(uint8_t(v)); }
};

using test::SamePixels;

// Turns a failed decode into its message, so tests can compare text. It catches EImageError alone;
// another exception type escapes and fails the calling test. The stop flag is handed on to the
// decoder and may be null.
std::string ErrorOf(const TDecode& decode, const std::string& bytes, const std::atomic<bool>* stop = nullptr) {
  TBitmap32 b;
  try {
    decode(Span(bytes), b, stop);
  } catch (const EImageError& e) {
    return e.what();
  }
  return "";
}

// Repeats the top three of the five bits at the bottom, so the range ends stay exact: 0 gives 0,
// 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
uint8_t Expand5(int v) { return uint8_t((v << 3) | (v >> 2)); }
// The colour left after storing five bits a channel and widening them again. Color32(10, 200, 30)
// becomes 8, 206, 24: for green, 200 >> 3 is 25, and 200 | 6 is 206.
TColor32 Quantize555(TColor32 c, uint8_t alpha) {
  return Color32(Expand5(RedOf(c) >> 3), Expand5(GreenOf(c) >> 3), Expand5(BlueOf(c) >> 3), alpha);
}

// ============================== Targa =======================================

struct TTgaCase {
  const char* name;
  // 1 and 9 are colour-mapped, 2 and 10 true colour, 3 and 11 grey. MakeTga run-length encodes the
  // types from 9 up.
  int type;
  // Bits of one stored pixel. For colour-mapped types that is the width of the index, while
  // mapBits gives the width of the colour.
  int bpp;
  int mapBits;  // colour-mapped types: bits of a map entry
  // Goes into the low bits of the descriptor byte. TgaExpected looks at it for 16-bit colours
  // only; the fourth byte of a 32-bit colour is expected to count as alpha even when this is 0.
  int alphaBits;
  bool topDown;
  bool rightToLeft;
};

// The colour the file holds at (x, y) and what the reader must show there.
// Rows 1 and 2 of every three are one colour, so that runs cross row ends.
TColor32 TgaSource(int x, int y) { return y % 3 ? Color32(10, 200, 30) : PatternColor(x, y); }
// Indexes count from 0 within the 40 map entries. The file stores them shifted by 2, which
// TgaPixel adds.
int TgaIndex(int x, int y) { return y % 3 ? 5 : PatternIndex(x, y, 40); }
// The sum wraps at 256 by the cast: x = 9 in row 0 gives 261, stored as 5. TgaPixel and
// TgaExpected both call this, so the wrap matches on both sides.
uint8_t TgaGrey(int x, int y) { return y % 3 ? 99 : uint8_t(x * 29 + y * 7); }

// Writes one colour, either as a map entry or as a true-colour pixel. 15 and 16 bits share one
// little-endian word, with red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4. The top bit
// is set for alpha from 128 up even at 15 bits, where TgaExpected wants it ignored.
void PutTgaEntry(TOut& o, TColor32 c, uint8_t a, int bits) {
  if (bits == 15 || bits == 16) {
    o.U16LE(((RedOf(c) >> 3) << 10) | ((GreenOf(c) >> 3) << 5) | (BlueOf(c) >> 3) | (a >= 128 ? 0x8000 : 0));
    return;
  }
  // Whole-byte colours are stored blue first; the alpha byte follows for 32 bits only.
  o.U8(BlueOf(c));
  o.U8(GreenOf(c));
  o.U8(RedOf(c));
  if (bits == 32) o.U8(a);
}

// Computes the result from the same pattern functions that TgaPixel and MakeTga write from, never
// from the file bytes. A change to the pattern of one side has to be made on the other too.
TColor32 TgaExpected(const TTgaCase& c, int x, int y) {
  const bool grey = c.type == 3 || c.type == 11, mapped = c.type == 1 || c.type == 9;
  if (grey) {
    const uint8_t g = TgaGrey(x, y);
    return Color32(g, g, g, c.bpp == 16 ? PatternAlpha(x, y) : 255);
  }
  const int bits = mapped ? c.mapBits : c.bpp;
  const TColor32 col = mapped ? PaletteColor(TgaIndex(x, y)) : TgaSource(x, y);
  // A mapped pixel has the alpha of its map entry, which MakeTga writes as index * 20 cut to a
  // byte: index 5 gives 100, index 39 gives 780 - 768 = 12.
  const uint8_t a = mapped ? uint8_t(TgaIndex(x, y) * 20) : PatternAlpha(x, y);
  // The top bit of the word counts as alpha only at 16 bits with alphaBits set, and then means 0
  // or 255. In the other 15-bit and 16-bit cases the pixel is opaque.
  if (bits == 15 || bits == 16) return Quantize555(col, bits == 16 && c.alphaBits ? (a >= 128 ? 255 : 0) : 255);
  return (col & 0x00FFFFFFu) | (TColor32(bits == 32 ? a : 255) << 24);
}

// The stored bytes of one pixel.
std::string TgaPixel(const TTgaCase& c, int x, int y) {
  TOut o;
  if (c.type == 1 || c.type == 9) {
    const int stored = TgaIndex(x, y) + 2;  // the map starts at entry 2
    if (c.bpp == 16) o.U16LE(stored); else o.U8(stored);
  } else if (c.type == 3 || c.type == 11) {
    o.U8(TgaGrey(x, y));
    if (c.bpp == 16) o.U8(PatternAlpha(x, y));
  } else {
    PutTgaEntry(o, TgaSource(x, y), PatternAlpha(x, y), c.bpp);
  }
  return o.s;
}

// Builds a whole file: 18 header bytes, a 3-byte id, the map if there is one, then the pixels. The
// pixels are first gathered as one string each, so that the packet coder can compare whole pixels
// of any width.
std::string MakeTga(const TTgaCase& c, int w, int h) {
  const bool mapped = c.type == 1 || c.type == 9;
  TOut o;
  o.U8(3);  // image id length
  o.U8(mapped ? 1 : 0);
  o.U8(c.type);
  // The map's first entry is number 2 and it has 40 entries, so stored indexes run from 2 to 41. A
  // reader that ignores this start value shows colours two entries off.
  o.U16LE(mapped ? 2 : 0);
  o.U16LE(mapped ? 40 : 0);
  o.U8(mapped ? c.mapBits : 0);
  o.U16LE(0);
  o.U16LE(0);
  o.U16LE(w);
  o.U16LE(h);
  o.U8(c.bpp);
  // Low bits hold the alpha count, 0x10 marks rows running from the right, 0x20 rows running from
  // the top. Eight alpha bits with both flags give 0x38.
  o.U8(c.alphaBits | (c.rightToLeft ? 0x10 : 0) | (c.topDown ? 0x20 : 0));
  // Three bytes to match the id length written first. The map or the pixels start after them, so a
  // reader that does not skip them is out of step from there on.
  o.s += "id!";
  if (mapped)
    for (int i = 0; i < 40; ++i) PutTgaEntry(o, PaletteColor(i), uint8_t(i * 20), c.mapBits);
  // The pixels in file order; runs run on across the ends of rows.
  std::vector<std::string> stream;
  // Loops in file order and asks TgaPixel for the picture position shown there. With h = 7 and a
  // bottom-up file, the first file row holds picture row 6; with w = 13 from the right, the first
  // column holds x = 12.
  for (int r = 0; r < h; ++r)
    for (int col = 0; col < w; ++col)
      stream.push_back(TgaPixel(c, c.rightToLeft ? w - 1 - col : col, c.topDown ? r : h - 1 - r));
  if (c.type < 9) {
    for (const auto& p : stream) o.s += p;
    return o.s;
  }
  // Each pass writes one packet and moves i by at least one pixel. A packet covers at most 128
  // pixels, since its length less one has to fit in seven bits.
  for (size_t i = 0; i < stream.size();) {
    size_t run = 1;
    while (i + run < stream.size() && run < 128 && stream[i + run] == stream[i]) ++run;
    if (run >= 2) {
      // The set top bit marks a run, and the one pixel that follows is repeated. A run of 26, two
      // flat rows of 13, is written as 0x80 | 25 = 0x99.
      o.U8(0x80 | int(run - 1));
      o.s += stream[i];
      i += run;
      continue;
    }
    // A literal grows while neighbours differ. For pixels A B C C it stops at three, having
    // already taken the first C.
    size_t lit = 1;
    while (i + lit < stream.size() && lit < 128 && stream[i + lit] != stream[i + lit - 1]) ++lit;
    // Gives that C back, so A B C C becomes a literal of two and a run of two. The test for lit >
    // 1 keeps the packet from shrinking to nothing, which would stall the loop.
    if (i + lit < stream.size() && lit > 1) --lit;  // leave the first of a run to the run
    o.U8(int(lit - 1));
    for (size_t k = 0; k < lit; ++k) o.s += stream[i + k];
    i += lit;
  }
  return o.s;
}

// GoogleTest finds this overload through the argument's namespace and prints the case's name on
// failure in place of its raw bytes.
void PrintTo(const TTgaCase& c, std::ostream* os) { *os << c.name; }

class TgaVariants : public ::testing::TestWithParam<TTgaCase> {};

TEST_P(TgaVariants, DecodesEveryPixel) {
  const TTgaCase& c = GetParam();
  // Seven rows give two flat pairs, rows 1 and 2 and rows 4 and 5, so 26 equal pixels in a row can
  // span a row end. The odd width shows up any mix-up of left and right.
  const int w = 13, h = 7;
  const std::string file = MakeTga(c, w, h);
  TBitmap32 b;
  // Fatal, because the pixel comparison below means nothing if the decode threw.
  ASSERT_NO_THROW(DecodeTga(Span(file), b));
  EXPECT_TRUE(SamePixels(b, w, h, [&](int x, int y) { return TgaExpected(c, x, y); }));
  // The size query has to agree with the decoded picture, whichever corner the rows start from.
  const TPictureSize size = TTgaReader().QuerySize(Span(file));
  EXPECT_EQ(size.Width, w);
  EXPECT_EQ(size.Height, h);
}

// The last argument names each test after its case. GoogleTest wants such names unique and made of
// letters, digits and underscores, so a new case's name has to keep to that.
INSTANTIATE_TEST_SUITE_P(
    Targa, TgaVariants,
    ::testing::Values(TTgaCase{"mapped8_map24", 1, 8, 24, 0, false, false},
                      TTgaCase{"mapped8_map16", 1, 8, 16, 0, true, false},
                      TTgaCase{"mapped8_map32", 1, 8, 32, 8, false, true},
                      TTgaCase{"mapped16_map15", 1, 16, 15, 0, true, true},
                      TTgaCase{"rle_mapped8_map24", 9, 8, 24, 0, false, false},
                      TTgaCase{"rgb15", 2, 15, 0, 0, false, false},
                      TTgaCase{"rgb16_alpha", 2, 16, 0, 1, true, false},
                      TTgaCase{"rgb24_bottom_right", 2, 24, 0, 0, false, true},
                      TTgaCase{"rgb32_alpha_top_right", 2, 32, 0, 8, true, true},
                      TTgaCase{"rgb32_alpha_uncounted", 2, 32, 0, 0, true, false},
                      TTgaCase{"rle_rgb16", 10, 16, 0, 0, false, false},
                      TTgaCase{"rle_rgb24_top_left", 10, 24, 0, 0, true, false},
                      TTgaCase{"rle_rgb32_alpha", 10, 32, 0, 8, false, true},
                      TTgaCase{"grey8", 3, 8, 0, 0, false, false},
                      TTgaCase{"grey16_alpha", 3, 16, 0, 8, true, true},
                      TTgaCase{"rle_grey8", 11, 8, 0, 0, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Targa, ZeroAlphaEverywhereMeansOpaque) {
  // Writers often leave the alpha byte of 32-bit pixels at zero.
  TOut o;
  // The header by offsets: two zero bytes, the type at 2, nine zeros for map and origin, then
  // width at 12 and height at 14. The descriptor 0x28 means eight alpha bits and rows from the
  // top.
  o.Zeros(2);
  o.U8(2);
  o.Zeros(9);
  o.U16LE(3);
  o.U16LE(2);
  o.U8(32);
  o.U8(0x28);
  // Six pixels with colour but alpha 0. Rows run from the top, so pixel i lands at x + 3 * y = i,
  // which the expectation undoes: (2, 1) is pixel 5.
  for (int i = 0; i < 6; ++i) PutTgaEntry(o, PatternColor(i, 0), 0, 32);
  TBitmap32 b;
  DecodeTga(Span(o.s), b);
  EXPECT_TRUE(SamePixels(b, 3, 2, [](int x, int y) { return PatternColor(x + 3 * y, 0); }));
}

TEST(Targa, CutShortRunsKeepTheRowsThatDecoded) {
  // Rows from the top, so the part that survives the cut holds the top of the picture, and the
  // bottom right corner is the last pixel stored.
  const TTgaCase c{"rle", 10, 24, 0, 0, true, false};
  const int w = 13, h = 7;
  const std::string file = MakeTga(c, w, h);
  TBitmap32 whole, cut;
  DecodeTga(Span(file), whole);
  DecodeTga(Span(file.substr(0, file.size() * 2 / 3)), cut);
  ASSERT_EQ(cut.Height(), h);
  EXPECT_EQ(cut.Pixel(0, 0), whole.Pixel(0, 0));
  EXPECT_EQ(cut.Pixel(w - 1, h - 1), Color32(0, 0, 0));  // not reached: opaque black
  // 18 header bytes and 3 of id leave one byte, the first packet's length, with no pixel behind
  // it. Such a file has nothing to show and has to fail, unlike the cut above.
  EXPECT_NE(ErrorOf(DecodeTga, file.substr(0, 22)).find("TGA:"), std::string::npos);
}

// ================================ PCX =======================================

struct TPcxCase {
  const char* name;
  // Bits of a pixel within one plane. The index has bits * planes bits, so 2 bits in 2 planes make
  // 16 colours. 8 bits in 3 or 4 planes hold direct colour samples instead.
  int bits;
  int planes;
  bool rle;
  int padding;  // extra bytes at the end of each plane line
  // Appends the 256-colour block after the pixels. Without it, an 8-bit single-plane picture is
  // expected as greys.
  bool vgaPalette;
};

// Takes the cases in order: direct colour, black and white, grey, then palette. The one-bit case
// is tested before the palette, as it shows index 1 white whatever colours MakePcx put in the
// header.
TColor32 PcxExpected(const TPcxCase& c, int x, int y) {
  if (c.bits == 8 && c.planes >= 3)
    return (PatternColor(x, y) & 0x00FFFFFFu) | (TColor32(c.planes == 4 ? PatternAlpha(x, y) : 255) << 24);
  const int colours = 1 << (c.bits * c.planes);
  const int index = PatternIndex(x, y, colours);
  if (c.bits == 1 && c.planes == 1) return index ? Color32(255, 255, 255) : Color32(0, 0, 0);
  if (colours == 256 && !c.vgaPalette) return Color32(uint8_t(index), uint8_t(index), uint8_t(index));
  return PaletteColor(index);
}

// Packs the lines of all planes into one raw string first and compresses that afterwards, so raw
// and run-length files hold the same lines.
std::string MakePcx(const TPcxCase& c, int w, int h) {
  // Bytes in one plane's line, rounded up to whole bytes before the padding. For w = 19, one bit
  // gives 26 / 8 = 3 bytes and four bits give 83 / 8 = 10.
  const int bpl = (w * c.bits + 7) / 8 + c.padding;
  TOut o;
  o.U8(0x0A);
  o.U8(5);
  o.U8(c.rle ? 1 : 0);
  o.U8(c.bits);
  o.U16LE(10);  // the picture need not start at 0, 0
  o.U16LE(20);
  // The window's far corner is inclusive: w = 19 from 10 ends at 28, so a reader gets the width as
  // 28 - 10 + 1.
  o.U16LE(10 + w - 1);
  o.U16LE(20 + h - 1);
  o.U16LE(72);
  o.U16LE(72);
  for (int i = 0; i < 16; ++i) {
    o.U8(RedOf(PaletteColor(i)));
    o.U8(GreenOf(PaletteColor(i)));
    o.U8(BlueOf(PaletteColor(i)));
  }
  o.U8(0);
  o.U8(c.planes);
  o.U16LE(bpl);
  o.U16LE(1);
  // Fills the header up to its fixed 128 bytes; the pixels start there.
  o.Zeros(128 - o.s.size());
  std::string raw;
  for (int y = 0; y < h; ++y)
    for (int p = 0; p < c.planes; ++p) {
      std::string line(size_t(bpl), '\0');
      for (int x = 0; x < w; ++x) {
        if (c.bits == 8 && c.planes >= 3) {
          const TColor32 col = PatternColor(x, y);
          // Planes come as red, green, blue and then alpha. The shifts 16, 8 and 0 pick the first
          // three from the colour; plane 3 takes the pattern's alpha and does not reach the shift.
          line[size_t(x)] = char(p == 3 ? PatternAlpha(x, y) : uint8_t(col >> (16 - 8 * p)));
          continue;
        }
        const int index = PatternIndex(x, y, 1 << (c.bits * c.planes));
        // Plane p holds the index's bits from p * bits up, lowest plane first. Index 13 is 1101 in
        // binary: four one-bit planes hold 1, 0, 1, 1, and two two-bit planes hold 1 and 3.
        const int v = (index >> (p * c.bits)) & ((1 << c.bits) - 1);
        const int perByte = 8 / c.bits;
        // The leftmost pixel sits in the highest bits. With two bits, x = 5 falls in byte 1 and is
        // shifted by 8 - 2 * 2 = 4.
        line[size_t(x / perByte)] = char(line[size_t(x / perByte)] | (v << (8 - c.bits * (x % perByte + 1))));
      }
      raw += line;
    }
  if (!c.rle) {
    o.s += raw;
  } else {
    // One stream over the whole picture, so runs cross the ends of lines.
    for (size_t i = 0; i < raw.size();) {
      // The count has six bits, so a run stops at 63, written as 0xFF.
      size_t run = 1;
      while (i + run < raw.size() && run < 63 && raw[i + run] == raw[i]) ++run;
      // A byte with both top bits set would be read as a count, so even a single one is written as
      // a run of one: 0xC5 becomes 0xC1 0xC5. Other single bytes go out as they are.
      if (run > 1 || (uint8_t(raw[i]) & 0xC0) == 0xC0) {
        o.U8(0xC0 | int(run));
        o.U8(uint8_t(raw[i]));
      } else {
        o.U8(uint8_t(raw[i]));
      }
      i += run;
    }
  }
  if (c.vgaPalette) {
    // The marker and 256 entries of three bytes make a tail of 769 bytes, which is not compressed
    // even in run-length files.
    o.U8(0x0C);
    for (int i = 0; i < 256; ++i) {
      o.U8(RedOf(PaletteColor(i)));
      o.U8(GreenOf(PaletteColor(i)));
      o.U8(BlueOf(PaletteColor(i)));
    }
  }
  return o.s;
}

void PrintTo(const TPcxCase& c, std::ostream* os) { *os << c.name; }

class PcxVariants : public ::testing::TestWithParam<TPcxCase> {};

TEST_P(PcxVariants, DecodesEveryPixel) {
  const TPcxCase& c = GetParam();
  // 19 is no multiple of 8, 4 or 2, so the last byte of a line is partly unused in the packed
  // layouts.
  const int w = 19, h = 6;
  const std::string file = MakePcx(c, w, h);
  TBitmap32 b;
  ASSERT_NO_THROW(DecodePcx(Span(file), b));
  EXPECT_TRUE(SamePixels(b, w, h, [&](int x, int y) { return PcxExpected(c, x, y); }));
  const TPictureSize size = TPcxReader().QuerySize(Span(file));
  EXPECT_EQ(size.Width, w);
  EXPECT_EQ(size.Height, h);
}

// Some cases pad their lines, so a reader has to step by the header's bytes per line and cannot
// derive the step from the width.
INSTANTIATE_TEST_SUITE_P(Pcx, PcxVariants,
                         ::testing::Values(TPcxCase{"mono", 1, 1, true, 1, false},
                                           TPcxCase{"ega_2planes", 1, 2, true, 0, false},
                                           TPcxCase{"ega_4planes", 1, 4, true, 1, false},
                                           TPcxCase{"cga_2bit", 2, 1, true, 0, false},
                                           TPcxCase{"bits2_planes2", 2, 2, true, 0, false},
                                           TPcxCase{"nibbles", 4, 1, false, 1, false},
                                           TPcxCase{"vga", 8, 1, true, 1, true},
                                           TPcxCase{"vga_raw", 8, 1, false, 0, true},
                                           TPcxCase{"grey_without_palette", 8, 1, true, 0, false},
                                           TPcxCase{"rgb", 8, 3, true, 1, false},
                                           TPcxCase{"rgba", 8, 4, true, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pcx, FilesWithoutPaletteShowTheDefaultColours) {
  // Version 3 files have no palette: colour 1 of the EGA's default is blue,
  // colour 6 brown.
  const TPcxCase c{"nibbles", 4, 1, false, 0, false};
  std::string file = MakePcx(c, 19, 6);
  // Byte 1 is the version. MakePcx has still written its own 16 colours to the header, so the
  // expected default colours also show that the reader ignores those.
  file[1] = 3;
  TBitmap32 b;
  DecodePcx(Span(file), b);
  // These two check the pattern, not the reader: if PatternIndex changes, the test stops here
  // rather than blaming the colours.
  ASSERT_EQ(PatternIndex(3, 0, 16), 1);
  ASSERT_EQ(PatternIndex(18, 0, 16), 6);
  EXPECT_EQ(b.Pixel(3, 0), Color32(0, 0, 170));
  EXPECT_EQ(b.Pixel(18, 0), Color32(170, 85, 0));
}

TEST(Pcx, CutShortKeepsTheRowsThatDecoded) {
  const TPcxCase c{"rgb", 8, 3, true, 0, false};
  const std::string file = MakePcx(c, 19, 6);
  TBitmap32 b;
  // Keeps the 128 header bytes and half of the compressed pixels. The top row is then complete,
  // and the last of the six rows stays black.
  DecodePcx(Span(file.substr(0, 128 + (file.size() - 128) / 2)), b);
  EXPECT_EQ(b.Pixel(4, 0), PcxExpected(c, 4, 0));
  EXPECT_EQ(b.Pixel(4, 5), Color32(0, 0, 0));
  // 148 bytes leave 20 after the header, too few here for the first row's three planes of 19
  // bytes.
  EXPECT_EQ(ErrorOf(DecodePcx, file.substr(0, 148)), "PCX: the file ends before the first row of pixels");
  // Uncompressed rows cannot be fewer bytes than the picture needs.
  const std::string raw = MakePcx({"rgb", 8, 3, false, 0, false}, 19, 6);
  // rfind with position 0 tests whether the message starts with the text. One missing byte is
  // enough for raw data to be refused, while a cut run-length file keeps what it has.
  EXPECT_EQ(ErrorOf(DecodePcx, raw.substr(0, raw.size() - 1)).rfind("PCX: the file is too short", 0), 0u);
}

// ================================ SGI =======================================

struct TSgiCase {
  const char* name;
  int channels;
  // Bytes of one channel sample, 1 or 2. In 16-bit run-length files the packet counts are two
  // bytes wide as well.
  int bpc;
  bool rle;
};

// The sample of channel z at a picture position, counted from the top. One or two channels mean
// grey and alpha; with more, z = 3 is alpha and the rest are colour. The alpha varies even in the
// flat rows, as does the grey.
uint8_t SgiSample(int channels, int z, int x, int y) {
  if (channels <= 2) return z == 0 ? uint8_t(x * 13 + y * 5) : PatternAlpha(x, y);
  if (z == 3) return PatternAlpha(x, y);
  // Rows 2 and 3 are flat, so that the run-length rows have runs.
  if (y == 2 || y == 3) return uint8_t(60 + z);
  // Channels 0, 1 and 2 are red, green and blue, at shifts 16, 8 and 0.
  return uint8_t(PatternColor(x, y) >> (16 - 8 * z));
}

// Widens the samples to a colour by channel count: one channel is opaque grey, two are grey with
// alpha, three are opaque colour, and four add alpha.
TColor32 SgiExpected(const TSgiCase& c, int x, int y) {
  // The file's rows run from the bottom; the test reads its sample rows so.
  auto s = [&](int z) { return SgiSample(c.channels, z, x, y); };
  switch (c.channels) {
    case 1: return Color32(s(0), s(0), s(0));
    case 2: return Color32(s(0), s(0), s(0), s(1));
    case 3: return Color32(s(0), s(1), s(2));
    default: return Color32(s(0), s(1), s(2), s(3));
  }
}

// Writes big-endian files with the channels stored one after the other, not mixed pixel by pixel.
// Raw files hold the rows directly after the header; run-length files put two row tables in
// between.
std::string MakeSgi(const TSgiCase& c, int w, int h) {
  TOut o;
  o.U16BE(474);
  o.U8(c.rle ? 1 : 0);
  o.U8(c.bpc);
  // The dimension field: 2 for a single channel, 3 when there are several.
  o.U16BE(c.channels == 1 ? 2 : 3);
  o.U16BE(w);
  o.U16BE(h);
  o.U16BE(c.channels);
  o.Zeros(512 - o.s.size());
  // Each channel row (z, file row r) holds picture row h - 1 - r.
  auto rowBytes = [&](int z, int r) {
    std::vector<int> v;
    for (int x = 0; x < w; ++x) {
      const int s = SgiSample(c.channels, z, x, h - 1 - r);
      // Times 257 puts the same byte in both halves: 60 becomes 0x3C3C. A reader that keeps the
      // high byte gets the 8-bit sample back exactly, so one expectation serves both depths.
      v.push_back(c.bpc == 2 ? s * 257 : s);
    }
    return v;
  };
  // Writes a sample, or a packet count, in the width of the file's samples, high byte first.
  auto put = [&](std::string& out, int v) {
    if (c.bpc == 2) out.push_back(char(v >> 8));
    out.push_back(char(v));
  };
  if (!c.rle) {
    for (int z = 0; z < c.channels; ++z)
      for (int r = 0; r < h; ++r)
        for (int v : rowBytes(z, r)) put(o.s, v);
    return o.s;
  }
  const size_t rows = size_t(h) * size_t(c.channels);
  // One packed string per channel row, at z * h + r. The tables and the data below are written in
  // this order, so the three loops have to stay in step.
  std::vector<std::string> packed(rows);
  for (int z = 0; z < c.channels; ++z)
    for (int r = 0; r < h; ++r) {
      const std::vector<int> v = rowBytes(z, r);
      std::string& out = packed[size_t(z) * size_t(h) + size_t(r)];
      for (size_t i = 0; i < v.size();) {
        size_t run = 1;
        while (i + run < v.size() && run < 127 && v[i + run] == v[i]) ++run;
        // Runs of three or more become a count and one value. Shorter ones go out as a literal of
        // one or two values, marked by 0x80 in the count, so 0x81 stands before a single value.
        if (run >= 3) {
          put(out, int(run));
          put(out, v[i]);
        } else {
          run = std::min<size_t>(run, v.size() - i);
          put(out, 0x80 | int(run));
          for (size_t k = 0; k < run; ++k) put(out, v[i + k]);
        }
        i += run;
      }
      // A count of zero ends the row; it is part of the length given in the table.
      put(out, 0);
    }
  // Offsets count from the start of the file, and the data begins after two tables of four bytes
  // per row. Three channels of six rows make 18 rows, so the first offset is 512 + 18 * 8 = 656.
  uint32_t offset = uint32_t(512 + rows * 8);
  for (const auto& p : packed) {
    o.U32BE(offset);
    offset += uint32_t(p.size());
  }
  // The second table holds the packed lengths in bytes, in the same order as the offsets.
  for (const auto& p : packed) o.U32BE(uint32_t(p.size()));
  for (const auto& p : packed) o.s += p;
  return o.s;
}

void PrintTo(const TSgiCase& c, std::ostream* os) { *os << c.name; }

class SgiVariants : public ::testing::TestWithParam<TSgiCase> {};

TEST_P(SgiVariants, DecodesEveryPixel) {
  const TSgiCase& c = GetParam();
  const int w = 11, h = 6;
  const std::string file = MakeSgi(c, w, h);
  TBitmap32 b;
  ASSERT_NO_THROW(DecodeSgi(Span(file), b));
  EXPECT_TRUE(SamePixels(b, w, h, [&](int x, int y) { return SgiExpected(c, x, y); }));
  const TPictureSize size = TSgiReader().QuerySize(Span(file));
  EXPECT_EQ(size.Width, w);
  EXPECT_EQ(size.Height, h);
}

INSTANTIATE_TEST_SUITE_P(Sgi, SgiVariants,
                         ::testing::Values(TSgiCase{"grey", 1, 1, false}, TSgiCase{"grey_rle", 1, 1, true},
                                           TSgiCase{"grey_alpha16", 2, 2, false},
                                           TSgiCase{"grey_alpha_rle", 2, 1, true},
                                           TSgiCase{"rgb", 3, 1, false}, TSgiCase{"rgb_rle", 3, 1, true},
                                           TSgiCase{"rgb16_rle", 3, 2, true},
                                           TSgiCase{"rgba16", 4, 2, false}, TSgiCase{"rgba_rle", 4, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sgi, BrokenRowKeepsTheRowsBelowIt) {
  // Rows are stored from the bottom: a row table pointing past the end leaves
  // that row and the ones above it transparent.
  const TSgiCase c{"rgba_rle", 4, 1, true};
  const int w = 11, h = 6;
  std::string file = MakeSgi(c, w, h);
  // Entry 3 * 6 + 3 = 21 of the offset table, at byte 512 + 84 = 596. File row 3 is picture row 2,
  // so picture rows 3 to 5 are stored before the break.
  const size_t alphaTable = 512 + size_t(3 * h + 3) * 4;  // channel 3, file row 3
  // All four bytes become 0x7F, an offset of about two thousand million, far past this file's end.
  for (int k = 0; k < 4; ++k) file[alphaTable + size_t(k)] = char(0x7F);
  TBitmap32 b;
  DecodeSgi(Span(file), b);
  EXPECT_EQ(b.Pixel(3, h - 1), SgiExpected(c, 3, h - 1));
  EXPECT_EQ(b.Pixel(3, h - 3), SgiExpected(c, 3, h - 3));
  // The colour channels of the top row are intact; it is the alpha channel that was not reached,
  // so the pixel has to come out with alpha 0.
  EXPECT_EQ(AlphaOf(b.Pixel(3, 0)), 0);
}

// ========================== Autodesk Animator ===============================

std::string MakeCelV1(int w, int h, size_t cutTo = std::string::npos) {
  // The header fields add up to 32 bytes, then come 768 palette bytes and one byte a pixel. The
  // cut-short test counts on this layout when it gives 32 + 768 + 10 as the length.
  TOut o;
  o.U16LE(0x9119);
  o.U16LE(w);
  o.U16LE(h);
  o.U16LE(0);
  o.U16LE(0);
  o.U8(8);
  o.U8(0);
  o.U32LE(uint32_t(w * h));
  o.Zeros(16);
  for (int i = 0; i < 256; ++i) {
    // The palette has six bits a channel, so the low two bits of each colour are lost. Scaled6
    // computes what a reader can still show.
    o.U8(RedOf(PaletteColor(i)) >> 2);
    o.U8(GreenOf(PaletteColor(i)) >> 2);
    o.U8(BlueOf(PaletteColor(i)) >> 2);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) o.U8(PatternIndex(x, y, 256));
  // With the default cutTo this returns the whole file, since substr stops at the end of the
  // string.
  return o.s.substr(0, cutTo);
}

// Cuts a channel to six bits and spreads it over 0 to 255 again, rounding down: 255 gives 63 and
// back to 255, while 200 gives 50 and then 12750 / 63 = 202.
TColor32 Scaled6(TColor32 c) {
  auto s = [](uint8_t v) { return uint8_t((v >> 2) * 255 / 63); };
  return Color32(s(RedOf(c)), s(GreenOf(c)), s(BlueOf(c)));
}

// An Animator Pro cel: the flic header, a prefix chunk, then one frame of the
// given chunks.
std::string MakeFlic(int w, int h, const std::vector<std::pair<int, std::string>>& chunks) {
  // The frame's chunks are built first, because the file and frame headers in front of them hold
  // their total size.
  TOut frame;
  for (const auto& [type, data] : chunks) {
    // A chunk's size counts its own six header bytes, so a chunk without data has size 6.
    frame.U32LE(uint32_t(6 + data.size()));
    frame.U16LE(type);
    frame.s += data;
  }
  TOut o;
  const uint32_t prefixSize = 16;
  // The total is the 128-byte file header, the 16-byte prefix chunk, the 16-byte frame header and
  // the chunks.
  o.U32LE(uint32_t(128 + prefixSize + 16 + frame.s.size()));
  o.U16LE(0xAF12);
  o.U16LE(1);
  o.U16LE(w);
  o.U16LE(h);
  o.U16LE(8);
  o.Zeros(80 - o.s.size());
  // Points past the prefix chunk, to byte 144. A reader that takes byte 128 as the first frame
  // meets the prefix instead.
  o.U32LE(128 + prefixSize);  // first frame
  o.Zeros(128 - o.s.size());
  o.U32LE(prefixSize);
  o.U16LE(0xF100);
  o.Zeros(prefixSize - 6);
  o.U32LE(uint32_t(16 + frame.s.size()));
  o.U16LE(0xF1FA);
  o.U16LE(int(chunks.size()));
  o.Zeros(8);
  return o.s + frame.s;
}

// One packet that skips no entries and sets all 256. The caller picks the matching chunk type: the
// tests pair type 11 with six-bit values and type 4 with eight-bit ones.
std::string Colour256Chunk(bool sixBit) {
  TOut o;
  o.U16LE(1);
  o.U8(0);
  o.U8(0);  // 256 entries
  for (int i = 0; i < 256; ++i) {
    const TColor32 c = PaletteColor(i);
    const int shift = sixBit ? 2 : 0;
    o.U8(RedOf(c) >> shift);
    o.U8(GreenOf(c) >> shift);
    o.U8(BlueOf(c) >> shift);
  }
  return o.s;
}

// Each row is w + 1 bytes: packet count, run count, the repeated index, the literal count and w -
// 3 indexes. The width has to be above 3, as the literal count would otherwise not be negative.
std::string ByteRunChunk(int w, int h) {
  TOut o;
  for (int y = 0; y < h; ++y) {
    o.U8(0);  // packet count: not relied upon
    o.U8(3);  // a run of three
    o.U8(PatternIndex(0, y, 256));
    // In this chunk a negative count means literal bytes and a positive one a run. For w = 9 it is
    // -6, stored as 0xFA.
    o.U8(-(w - 3) & 0xFF);  // then literal bytes
    for (int x = 3; x < w; ++x) o.U8(PatternIndex(x, y, 256));
  }
  return o.s;
}

TEST(Autodesk, AnimatorCelWithSixBitPalette) {
  TBitmap32 b;
  DecodeCel(Span(MakeCelV1(320, 200)), b);
  EXPECT_TRUE(SamePixels(b, 320, 200, [](int x, int y) { return Scaled6(PaletteColor(PatternIndex(x, y, 256))); }));
  DecodeCel(Span(MakeCelV1(7, 3)), b);
  EXPECT_TRUE(SamePixels(b, 7, 3, [](int x, int y) { return Scaled6(PaletteColor(PatternIndex(x, y, 256))); }));
  // Raw pixels cut short cannot fill the picture.
  EXPECT_EQ(ErrorOf(DecodeCel, MakeCelV1(7, 3, 32 + 768 + 10)),
            "Autodesk: the file is too short for a picture of 7 x 3 pixels");
}

TEST(Autodesk, AnimatorProCelChunks) {
  const int w = 9, h = 4;
  // ByteRunChunk repeats the index of x = 0 over the first three pixels, so these share one colour
  // and the rest follow the pattern.
  const TExpect expect = [](int x, int y) {
    return PaletteColor(PatternIndex(x < 3 ? 0 : x, y, 256));
  };
  TBitmap32 b;
  // Type 18 is a chunk the picture does not need. Its data is not a valid image, so the reader has
  // to step over it by its size.
  DecodeCel(Span(MakeFlic(w, h, {{18, "stamp"}, {4, Colour256Chunk(false)}, {15, ByteRunChunk(w, h)}})), b);
  EXPECT_TRUE(SamePixels(b, w, h, expect));

  std::string literal;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) literal.push_back(char(PatternIndex(x, y, 256)));
  // The same pattern stored plainly in chunk 16 under a six-bit palette. Here nothing is repeated,
  // so the first three pixels differ from the expectation above.
  DecodeCel(Span(MakeFlic(w, h, {{11, Colour256Chunk(true)}, {16, literal}})), b);
  EXPECT_TRUE(SamePixels(b, w, h, [](int x, int y) { return Scaled6(PaletteColor(PatternIndex(x, y, 256))); }));

  // Black, then a word delta that skips a line and sets two pixel pairs.
  TOut flc;
  flc.U16LE(1);          // lines with packets
  flc.U16LE(0x10000 - 2);  // skip two lines
  flc.U16LE(1);          // one packet
  flc.U8(4);             // skip four pixels
  flc.U8(2);             // copy two pairs
  // The two pairs fill x = 4 to 7 with indexes 7 to 10, which is the 3 + x of the expectation. The
  // black chunk before it leaves index 0 everywhere else.
  flc.U8(7), flc.U8(8), flc.U8(9), flc.U8(10);
  DecodeCel(Span(MakeFlic(w, h, {{4, Colour256Chunk(false)}, {13, ""}, {7, flc.s}})), b);
  EXPECT_TRUE(SamePixels(b, w, h, [](int x, int y) {
    return PaletteColor(y == 2 && x >= 4 && x < 8 ? 3 + x : 0);
  }));

  // A byte delta from line 1: one packet repeating a byte three times.
  TOut lc;
  // The first word is the line to start on, the second the number of lines. The packet then skips
  // two pixels.
  lc.U16LE(1);
  lc.U16LE(1);
  lc.U8(1);
  lc.U8(2);
  // 0xFD is -3. In a byte delta a negative count repeats the next byte, the reverse of the
  // byte-run chunk, so index 42 fills x = 2 to 4. No picture chunk came before, and the rest is
  // expected at index 0.
  lc.U8(0xFD);
  lc.U8(42);
  DecodeCel(Span(MakeFlic(w, h, {{4, Colour256Chunk(false)}, {12, lc.s}})), b);
  EXPECT_TRUE(SamePixels(b, w, h, [](int x, int y) { return PaletteColor(y == 1 && x >= 2 && x < 5 ? 42 : 0); }));

  // A frame without chunks will do here, because the size stands in the file header.
  const TPictureSize size = TCelReader().QuerySize(Span(MakeFlic(w, h, {})));
  EXPECT_EQ(size.Width, w);
  EXPECT_EQ(size.Height, h);
}

TEST(Autodesk, CutShortFlicKeepsTheRowsThatDecoded) {
  const int w = 9, h = 4;
  const std::string file = MakeFlic(w, h, {{4, Colour256Chunk(false)}, {15, ByteRunChunk(w, h)}});
  TBitmap32 b;
  // A row takes w + 1 = 10 bytes, so this removes the last two rows but for two bytes of row 2.
  // Rows 0 and 1 are whole, and row 3 keeps index 0.
  DecodeCel(Span(file.substr(0, file.size() - 2 * (w - 3 + 4) + 2)), b);
  EXPECT_EQ(b.Pixel(5, 1), PaletteColor(PatternIndex(5, 1, 256)));
  EXPECT_EQ(b.Pixel(5, 3), PaletteColor(0));
}

// ============================== Dr. Halo ====================================

std::string MakeCut(int w, int h) {
  TOut o;
  o.U16LE(w);
  o.U16LE(h);
  o.U16LE(0);
  for (int y = 0; y < h; ++y) {
    // The line is built apart, since its length stands in front of it. That length includes the
    // closing zero: for w = 23 it is 2 + 1 + 19 + 1 = 23.
    TOut line;
    line.U8(0x80 | 4);  // four of one index
    line.U8(y + 100);
    // A count without the top bit copies that many indexes. The width has to stay between 5 and
    // 131 for it to be neither the end mark nor a run.
    line.U8(w - 4);  // the rest literal
    for (int x = 4; x < w; ++x) line.U8(PatternIndex(x, y, 120));
    line.U8(0);
    o.U16LE(int(line.s.size()));
    o.s += line.s;
  }
  return o.s;
}
// Mirrors what MakeCut stores, so the two have to change together. With five rows the run indexes
// are 100 to 104, inside the 120 palette entries.
int CutIndex(int x, int y) { return x < 4 ? y + 100 : PatternIndex(x, y, 120); }

// A palette file of 120 entries (the first 512-byte block holds 78), values
// out of 1000.
std::string MakeHaloPalette() {
  TOut o;
  o.U8('A');
  o.U8('H');
  o.U16LE(0xE3);
  o.U16LE(0);
  o.U8(10);
  o.U8(0);
  o.U16LE(0);
  o.U16LE(0);
  // The highest index, not the number of entries; the three values after it are the maximum of
  // each channel.
  o.U16LE(119);
  o.U16LE(1000);
  o.U16LE(1000);
  o.U16LE(1000);
  o.s += std::string("Dr. Halo") + std::string(12, ' ');
  for (int i = 0; i < 120; ++i) {
    // An entry does not straddle two blocks. After the 40-byte header, 78 entries end at byte 508,
    // where six more would not fit, so four zeros are added and entry 78 starts at 512.
    if (o.s.size() % 512 + 6 > 512) o.Zeros(512 - o.s.size() % 512);
    const TColor32 c = PaletteColor(i);
    // Rounds down: 170 becomes 666, which scales back to 169.8. That is why the comparison with
    // these colours allows a difference of 1.
    o.U16LE(RedOf(c) * 1000 / 255);
    o.U16LE(GreenOf(c) * 1000 / 255);
    o.U16LE(BlueOf(c) * 1000 / 255);
  }
  return o.s;
}

TEST(DrHalo, GreyRampWithoutPaletteAndColoursFromThePalFileBeside) {
  const int w = 23, h = 5;
  const std::string cut = MakeCut(w, h);
  TBitmap32 b;
  DecodeCut(Span(cut), b);
  EXPECT_TRUE(SamePixels(b, w, h, [](int x, int y) {
    const uint8_t v = uint8_t(CutIndex(x, y));
    return Color32(v, v, v);
  }));

  test::TTempDir dir;
  // The two names differ in the case of both stem and extension, so the search has to ignore case
  // yet return the name as it stands on disk.
  test::WriteFile(dir / "Picture.CUT", cut);
  test::WriteFile(dir / "picture.Pal", MakeHaloPalette());
  EXPECT_EQ(FindHaloPalette((dir / "Picture.CUT").string()), (dir / "picture.Pal").string());
  TCutReader().LoadFile((dir / "Picture.CUT").string(), b);
  EXPECT_TRUE(SamePixels(b, w, h, [](int x, int y) { return PaletteColor(CutIndex(x, y)); }, 1));

  // The folder still holds picture.Pal, but its stem is not that of this cut.
  test::WriteFile(dir / "other.cut", cut);
  EXPECT_EQ(FindHaloPalette((dir / "other.cut").string()), "");
}

TEST(DrHalo, SixteenLevelPictureSpreadsItsGreys) {
  TOut o;
  o.U16LE(3);
  o.U16LE(1);
  o.U16LE(0);
  // The row record is five bytes: a literal count of three, the indexes 0, 1 and 15, and the end
  // mark.
  o.U16LE(5);
  o.U8(3), o.U8(0), o.U8(1), o.U8(15), o.U8(0);
  TBitmap32 b;
  DecodeCut(Span(o.s), b);
  EXPECT_TRUE(SamePixels(b, 3, 1, [](int x, int) {
    // With 15 as the highest index the greys are spread by 255 / 15 = 17, giving 0, 17 and 255.
    // MakeCut's pictures use higher indexes and keep the index itself as grey.
    const uint8_t v = uint8_t(x == 0 ? 0 : x == 1 ? 17 : 255);
    return Color32(v, v, v);
  }));
}

// ============================== Photo-CD ====================================

// A pack whose base image is luma 200 in the top-left 64 x 32 corner, 50
// elsewhere; the chroma is neutral but for a blue right half.
std::string MakePcd(int rotation, size_t pairs = 256) {
  // The base image starts at 96 * 2048 = 196608. A pair of rows takes 2304 bytes: two luma rows of
  // 768, then two chroma rows of 384. 256 pairs make 512 rows, and fewer pairs give a file cut
  // short.
  std::string f(96 * 2048 + pairs * 2304, '\0');
  f.replace(0x800, 7, "PCD_IPI");
  f[0xE02] = char(rotation);
  for (size_t p = 0; p < pairs; ++p) {
    char* pair = f.data() + 96 * 2048 + p * 2304;
    // The pair p holds picture rows 2 * p and 2 * p + 1, so the bright corner covers the first 16
    // pairs.
    for (int dy = 0; dy < 2; ++dy)
      for (int x = 0; x < 768; ++x) pair[dy * 768 + x] = char(p * 2 + size_t(dy) < 32 && x < 64 ? 200 : 50);
    for (int x = 0; x < 384; ++x) {
      // One chroma sample serves two columns and both rows of its pair, so sample 192 starts the
      // blue half at picture column 384. 156 and 137 are the neutral values.
      pair[1536 + x] = char(x >= 192 ? 200 : 156);
      pair[1536 + 384 + x] = char(137);
    }
  }
  return f;
}

TEST(PhotoCd, BaseImageInPhotoYccTurnedByTheRotationCode) {
  const TColor32 bright = PhotoYccToRgb(200, 156, 137), dark = PhotoYccToRgb(50, 156, 137);
  EXPECT_EQ(bright, Color32(255, 255, 255));  // 1.3584 x 200 clips
  // 1.3584 x 50 is 67.9, rounded to 68; equal channels show that the chroma values add nothing.
  EXPECT_EQ(dark, Color32(68, 68, 68));
  EXPECT_GT(BlueOf(PhotoYccToRgb(50, 200, 137)), RedOf(PhotoYccToRgb(50, 200, 137)));
  struct {
    int rotation, w, h, brightX, brightY;
  } const cases[] = {{0, 768, 512, 0, 0}, {1, 512, 768, 0, 767}, {2, 768, 512, 767, 511}, {3, 512, 768, 511, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    TBitmap32 b;
    DecodePcd(Span(MakePcd(c.rotation)), b);
    ASSERT_EQ(b.Width(), c.w);
    ASSERT_EQ(b.Height(), c.h);
    EXPECT_EQ(b.Pixel(c.brightX, c.brightY), bright);
    // A pack with no row pairs: the size and the turn come from the header, so the query must not
    // need the pixels.
    const TPictureSize size = TPcdReader().QuerySize(Span(MakePcd(c.rotation, 0)));
    EXPECT_EQ(size.Width, c.w);
    EXPECT_EQ(size.Height, c.h);
  }
  TBitmap32 b;
  DecodePcd(Span(MakePcd(0)), b);
  // Below the bright corner and in the left half, so it has dark luma and neutral chroma. The next
  // point, x = 700, uses chroma sample 350 and lies in the blue half.
  EXPECT_EQ(b.Pixel(100, 300), dark);
  EXPECT_EQ(b.Pixel(700, 300), PhotoYccToRgb(50, 200, 137));
  // Cut short: the pairs of rows that are there.
  DecodePcd(Span(MakePcd(0, 20)), b);
  EXPECT_EQ(b.Pixel(10, 10), bright);
  EXPECT_EQ(b.Pixel(10, 100), Color32(0, 0, 0));
}

// ====================== hostile and stopped decodes =========================

std::string Patched(std::string s, size_t at, const std::string& bytes) {
  // Pads with zero bytes when the patch reaches past the end; otherwise the length and the later
  // offsets stay the same. Patches that contain a zero byte need an explicit length, because a
  // plain literal ends at its first zero.
  if (s.size() < at + bytes.size()) s.resize(at + bytes.size());
  s.replace(at, bytes.size(), bytes);
  return s;
}

TEST(Raster1Hostile, MalformedFilesFailNamingTheFormat) {
  const std::string tga = MakeTga({"rgb24", 2, 24, 0, 0, false, false}, 13, 7);
  // The map ends at byte 18 + 3 + 40 * 3 = 141, so cutting this file to 60 bytes breaks off inside
  // it.
  const std::string tgaMapped = MakeTga({"m", 1, 8, 24, 0, false, false}, 13, 7);
  const std::string pcx = MakePcx({"vga", 8, 1, true, 0, true}, 19, 6);
  // Three channels of six rows put the row tables at bytes 512 to 655. The cut at 530 falls inside
  // the first table, and a patch at 512 changes the first row's offset.
  const std::string sgi = MakeSgi({"rgb_rle", 3, 1, true}, 11, 6);
  const std::string cel = MakeCelV1(7, 3);
  // The frame starts at byte 144, with its size there and its type at 148; the file header keeps
  // the first frame's offset at 80. The patches below aim at these three fields.
  const std::string flic = MakeFlic(9, 4, {{4, Colour256Chunk(false)}, {15, ByteRunChunk(9, 4)}});
  const std::string cut = MakeCut(23, 5);
  // The patches overwrite single header fields of files that are otherwise well formed, so each
  // failure comes from that one field. The bytes 10 27 are 10000 in little-endian order; the SGI
  // case writes 27 10 for the same number.
  struct {
    const char* name;
    TDecode decode;
    std::string bytes;
    const char* error;  // the start of the message
  } const cases[] = {
      {"tga empty", DecodeTga, "", "TGA: the file is too short"},
      {"tga image type 5", DecodeTga, Patched(tga, 2, "\x05"), "TGA: unsupported image type 5"},
      {"tga 12-bit true colour", DecodeTga, Patched(tga, 16, "\x0C"), "TGA: true-colour pixels of 12 bits"},
      {"tga mapped without map", DecodeTga, Patched(tgaMapped, 1, std::string(1, '\0')),
       "TGA: colour-mapped picture without"},
      {"tga map past the end", DecodeTga, tgaMapped.substr(0, 60), "TGA: the file ends inside the colour map"},
      {"tga zero width", DecodeTga, Patched(tga, 12, std::string(2, '\0')), "TGA: invalid picture size"},
      {"tga huge in a tiny file", DecodeTga, Patched(tga.substr(0, 40), 12, "\x10\x27\x10\x27"), "TGA: the file is too short for a picture"},
      {"tga huge run-length", DecodeTga, Patched(Patched(tga.substr(0, 40), 2, "\x0A"), 12, "\xFF\xFF\xFF\xFF"),
       "TGA: picture of 65535 x 65535 pixels is too large"},
      {"pcx bad signature", DecodePcx, Patched(pcx, 0, "\x0B"), "PCX: not a PCX file"},
      {"pcx 3 bits", DecodePcx, Patched(pcx, 3, "\x03"), "PCX: 3 bits in 1 planes"},
      {"pcx no bytes per line", DecodePcx, Patched(pcx, 66, std::string(2, '\0')), "PCX: bytes per line too small"},
      {"pcx inverted window", DecodePcx, Patched(pcx, 8, std::string(2, '\0')), "PCX: invalid picture size"},
      {"pcx huge in a tiny file", DecodePcx,
       Patched(Patched(pcx.substr(0, 140), 8, "\x10\x27\x10\x27"), 66, "\x10\x27"), "PCX: the file is too short"},
      // Found by the fuzzer: rows of no bytes let a 200-byte file ask for a
      // picture of 13879 x 11831 pixels.
      {"pcx zero planes", DecodePcx, Patched(Patched(pcx, 65, std::string(1, '\0')), 8, "\x36\x36\x36\x36"),
       "PCX: 0 planes are not supported"},
      {"pcx header only", DecodePcx, pcx.substr(0, 100), "PCX: the file is too short for a PCX header"},
      {"sgi raw rgba bytes", DecodeSgi, std::string(12880, '\x40'), "SGI: not an SGI file"},
      {"sgi 3 bytes a sample", DecodeSgi, Patched(sgi, 3, "\x03"), "SGI: 3 bytes per sample"},
      {"sgi 5 channels", DecodeSgi, Patched(sgi, 10, std::string("\0\x05", 2)), "SGI: 5 channels"},
      {"sgi row tables cut", DecodeSgi, sgi.substr(0, 530), "SGI: the file ends inside the row tables"},
      {"sgi huge", DecodeSgi, Patched(Patched(sgi.substr(0, 800), 2, std::string(1, '\0')), 6, "\x27\x10\x27\x10"),
       "SGI: the file is too short"},
      {"sgi rows beyond the end", DecodeSgi, Patched(sgi, 512, "\x7F\xFF\xFF\xFF"), "SGI: the pixel data of the first row"},
      {"cel pc paint", DecodeCel, Patched(cel, 0, "\x34\x12"), "Autodesk: not an Animator picture"},
      {"cel softimage", DecodeCel, Patched(std::string(200, '\0'), 0, "\x53\x80\xF6\x34"),
       "Autodesk: not an Animator picture"},
      {"cel 16-bit", DecodeCel, Patched(cel, 10, "\x10"), "Autodesk: 16-bit cels"},
      {"cel zero size", DecodeCel, Patched(cel, 2, std::string(4, '\0')), "Autodesk: invalid picture size"},
      {"cel huge", DecodeCel, Patched(cel, 2, "\x10\x27\x10\x27"), "Autodesk: the file is too short"},
      {"flic without frame", DecodeCel, Patched(flic, 148, std::string("\0\xF1", 2)), "Autodesk: the file has no frame"},
      {"flic tiny chunk", DecodeCel, Patched(flic, 144, std::string("\x02\0\0\0", 4)), "Autodesk: a chunk of 2 bytes"},
      {"flic first frame past the end", DecodeCel, Patched(flic, 80, "\xFF\xFF\x00\x00"),
       "Autodesk: the first frame lies past"},
      {"cut reserved field", DecodeCut, Patched(cut, 4, "\x01"), "CUT: not a Dr. Halo picture"},
      {"cut zero height", DecodeCut, Patched(cut, 2, std::string(2, '\0')), "CUT: invalid picture size"},
      {"cut huge", DecodeCut, Patched(cut.substr(0, 30), 0, "\x10\x27\x10\x27"), "CUT: the file is too short"},
      {"cut first row cut", DecodeCut, cut.substr(0, 12), "CUT: the file ends before the first row"},
      {"pcd without signature", DecodePcd, std::string(800000, '\0'), "PCD: not a Photo-CD image pack"},
      {"pcd without base image", DecodePcd, MakePcd(0, 0), "PCD: the file ends before the base image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = ErrorOf(c.decode, c.bytes);
    // Compares the start only, so a message may go on with details; the full text is printed when
    // it differs.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

TEST(Raster1Hostile, SizeQueryRefusesBadHeaders) {
  // Enough bytes that the readers given this file meet a foreign signature or field rather than a
  // short file. The cut reader gets five bytes instead, one fewer than the header MakeCut writes.
  const std::string png = "\x89PNG\r\n\x1a\n" + std::string(1000, 'x');
  const std::pair<std::unique_ptr<TPictureReader>, std::string> cases[] = {
      {std::make_unique<TTgaReader>(), png},  {std::make_unique<TPcxReader>(), png},
      {std::make_unique<TSgiReader>(), png},  {std::make_unique<TCelReader>(), png},
      {std::make_unique<TCutReader>(), std::string(5, '\0')}, {std::make_unique<TPcdReader>(), png},
  };
  for (const auto& [reader, bytes] : cases) {
    try {
      reader->QuerySize(Span(bytes));
      // Reached only when the query threw nothing, which counts as a failure here.
      ADD_FAILURE() << reader->Name() << ": no error";
    } catch (const EImageError& e) {
      // The message has to start with the reader's own name, so a user can tell which format
      // refused the file.
      EXPECT_EQ(std::string(e.what()).rfind(reader->Name() + ": ", 0), 0u) << e.what();
    }
  }
}

TEST(Raster1Hostile, StopRequestEndsEveryDecode) {
  // Set before the decode begins, so a reader has to look at the flag at least once even for these
  // tiny pictures.
  std::atomic<bool> stop{true};
  struct {
    TDecode decode;
    std::string bytes;
    const char* error;
  } const cases[] = {
      {DecodeTga, MakeTga({"rle", 10, 24, 0, 0, false, false}, 13, 7), "TGA: stopped"},
      {DecodePcx, MakePcx({"rgb", 8, 3, true, 0, false}, 19, 6), "PCX: stopped"},
      {DecodeSgi, MakeSgi({"rgb", 3, 1, false}, 11, 6), "SGI: stopped"},
      {DecodeCel, MakeCelV1(7, 3), "Autodesk: stopped"},
      {DecodeCel, MakeFlic(9, 4, {{15, ByteRunChunk(9, 4)}}), "Autodesk: stopped"},
      {DecodeCut, MakeCut(23, 5), "CUT: stopped"},
      {DecodePcd, MakePcd(1), "PCD: stopped"},
  };
  // Compares the whole message, unlike the table of malformed files. Both kinds of Autodesk file
  // are listed, as they hold their pixels in different ways.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.decode, c.bytes, &stop), c.error);
}

TEST(Raster1Registry, ExtensionsReachTheirReaders) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.win", "TGA"}, {"a.vst", "TGA"}, {"a.vda", "TGA"}, {"a.TGA", "TGA"}, {"a.icb", "TGA"},
      {"a.pcx", "PCX"}, {"a.pcc", "PCX"}, {"a.scr", "PCX"}, {"a.sgi", "SGI"}, {"a.rgba", "SGI"},
      {"a.rgb", "SGI"}, {"a.bw", "SGI"},  {"a.cel", "Autodesk"}, {"a.PIC", "Autodesk"},
      {"a.pcd", "PCD"}, {"a.cut", "CUT"}};
  // The lookup goes by the path's extension; the test creates none of these files. Two of the
  // extensions are in capitals, so case must not matter.
  for (const auto& [path, name] : cases) {
    const TPictureReader* reader = FindReader(path);
    ASSERT_NE(reader, nullptr) << path;
    EXPECT_EQ(reader->Name(), name) << path;
  }
}

// ============================ sample corpus =================================

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream s(line);
  std::string part;
  while (std::getline(s, part, '\t')) parts.push_back(part);
  return parts;
}

struct TSample {
  std::string path;  // relative to the corpus folder
  int width = 0;
  int height = 0;
  // Free text, searched for the words BAD and NEGATIVE, which change what the tests below expect
  // of the file.
  std::string notes;
};

// The manifest rows of the folders of these formats.
std::vector<TSample> Samples() {
  std::vector<TSample> out;
  std::ifstream manifest(test::SamplesDir() / "MANIFEST.tsv");
  std::string line;
  // Drops the heading row, whose size columns std::stoi could not read.
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    const auto f = SplitTabs(line);
    // Guards the access up to f[5]; shorter rows are passed over.
    if (f.size() < 6) continue;
    // The first folder of the path stands for the format. Without a slash, find gives npos and the
    // whole path is compared.
    const std::string folder = f[0].substr(0, f[0].find('/'));
    if (folder == "tga" || folder == "pcx" || folder == "sgi" || folder == "cel" || folder == "cut" ||
        folder == "pcd")
      out.push_back({f[0], std::stoi(f[3]), std::stoi(f[4]), f[5]});
  }
  return out;
}

TEST(Raster1Corpus, SamplesOpenWithTheManifestSize) {
  if (test::SamplesDir().empty()) GTEST_SKIP() << "sample corpus not present";
  const auto samples = Samples();
  // Keeps the test from passing with nothing checked when the manifest is missing or its layout
  // has changed.
  ASSERT_GT(samples.size(), 30u);
  // One bitmap takes all the samples in turn, so a reader also has to cope with a target that
  // still holds the previous picture.
  TBitmap32 bitmap;
  for (const TSample& s : samples) {
    SCOPED_TRACE(s.path + ": " + s.notes.substr(0, 70));
    const std::string path = (test::SamplesDir() / s.path).string();
    const bool negative = s.notes.find("NEGATIVE") != std::string::npos;
    // BAD files may open or fail; a picture of no pixels has nothing to show.
    const bool mayFail = s.notes.find("BAD") != std::string::npos || s.width == 0;
    try {
      LoadPicture(path, bitmap);
    } catch (const EImageError& e) {
      // A NEGATIVE file, one of another format, is meant to fail; any other sample may do so only
      // if it is marked BAD or has width 0.
      EXPECT_TRUE(mayFail || negative) << e.what();
      continue;
    }
    EXPECT_FALSE(negative) << "a file of another format was decoded";
    // Files that may fail have no size to hold them to, so opening without another kind of
    // exception is all that is asked of them.
    if (negative || mayFail) continue;
    EXPECT_EQ(bitmap.Width(), s.width);
    EXPECT_EQ(bitmap.Height(), s.height);
  }
}

// ImageMagick's decode of the samples it reads, as 8-bit RGBA turned upright.
bool ReferenceDecode(const std::string& path, int w, int h, std::string& rgba) {
  const std::string cmd = "convert '" + path + "' -auto-orient -depth 8 rgba:- 2>/dev/null";
  // The length check also catches a different picture size or more than one frame, since the
  // output carries no header: w * h pixels of four bytes is all that may come.
  return test::RunCommand(cmd, rgba) == 0 && rgba.size() == size_t(w) * size_t(h) * 4;
}

TEST(Raster1Corpus, PixelsAgreeWithImageMagick) {
  if (test::SamplesDir().empty()) GTEST_SKIP() << "sample corpus not present";
  std::string out;
  // Other systems have a different program called convert, so its version text has to name
  // ImageMagick as well.
  if (test::RunCommand("command -v convert >/dev/null 2>&1 && convert -version", out) != 0 ||
      out.find("ImageMagick") == std::string::npos)
    GTEST_SKIP() << "ImageMagick's convert is not installed";
  // Not compared: files ImageMagick refuses (BAD and NEGATIVE ones, the
  // cels, for which it has no reader); pil184.pcx, whose header palette says
  // index 1 is white while ImageMagick shows it black; hopper.pcd, compared
  // below on its own scale.
  int compared = 0;
  TBitmap32 b;
  for (const TSample& s : Samples()) {
    const std::string name = s.path.substr(s.path.find('/') + 1);
    if (s.notes.find("BAD") != std::string::npos || s.notes.find("NEGATIVE") != std::string::npos ||
        s.path.rfind("cel/", 0) == 0 || name == "pil184.pcx" || name == "hopper.pcd")
      continue;
    SCOPED_TRACE(s.path);
    const std::string path = (test::SamplesDir() / s.path).string();
    LoadPicture(path, b);
    std::string ref;
    // Alias extensions are not ImageMagick's: name the format for it.
    const std::string folder = s.path.substr(0, s.path.find('/'));
    // Gives a prefix such as tga: before the path. The size passed on is that of our own decode,
    // so a disagreement about the size fails here too.
    ASSERT_TRUE(ReferenceDecode(folder + ":" + path, b.Width(), b.Height(), ref));
    // A picture transparent everywhere (UTC16.TGA: the descriptor claims an
    // attribute bit no pixel sets) is shown opaque, where ImageMagick keeps it
    // invisible.
    bool anyAlpha = false;
    // Alpha is the fourth byte of each pixel, so the loop starts at 3 and steps by 4.
    for (size_t i = 3; i < ref.size(); i += 4) anyAlpha = anyAlpha || ref[i] != 0;
    if (!anyAlpha)
      for (size_t i = 3; i < ref.size(); i += 4) ref[i] = char(255);
    size_t close = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const TColor32 p = b.Pixel(x, y);
        const uint8_t* r = reinterpret_cast<const uint8_t*>(ref.data()) + (size_t(y) * size_t(b.Width()) + size_t(x)) * 4;
        const int want[4] = {r[0], r[1], r[2], r[3]}, got[4] = {RedOf(p), GreenOf(p), BlueOf(p), AlphaOf(p)};
        bool ok = true;
        // A pixel counts as close when all four channels are within 2 levels, which leaves room
        // for different rounding when few-bit samples are widened.
        for (int k = 0; k < 4; ++k) ok = ok && std::abs(want[k] - got[k]) <= 2;
        close += ok;
      }
    // One pixel in a hundred may differ by more: in a picture of 10000 pixels, 9900 have to be
    // close.
    EXPECT_GE(double(close), 0.99 * double(b.PixelCount()));
    ++compared;
  }
  // Without this, a corpus whose files are all skipped would pass.
  EXPECT_GE(compared, 20);
}

TEST(Raster1Corpus, PhotoCdFollowsImageMagicksColours) {
  if (test::SamplesDir().empty()) GTEST_SKIP() << "sample corpus not present";
  std::string out;
  if (test::RunCommand("command -v convert >/dev/null 2>&1 && convert -version", out) != 0 ||
      out.find("ImageMagick") == std::string::npos)
    GTEST_SKIP() << "ImageMagick's convert is not installed";
  // Both apply the same PhotoYCC matrix, but ImageMagick then keeps the whole
  // range above reference white through a tone curve and so shows the picture
  // darker, where we put reference white at 255 and clip above it. Levels
  // differ; each channel must still rise and fall with ImageMagick's.
  const std::string path = (test::SamplesDir() / "pcd/hopper.pcd").string();
  TBitmap32 b;
  LoadPicture(path, b);
  std::string ref;
  ASSERT_TRUE(ReferenceDecode(path, b.Width(), b.Height(), ref));
  // Green clips most in this very green picture, so its agreement is the
  // loosest; swapped chroma planes bring red or blue below 0.9.
  double sum = 0;
  // Computes the correlation of our channel with the reference, gathering the sums in one pass. A
  // change of scale or offset leaves it alone: a reference of 0.5 * x + 10 still gives 1, so the
  // darker rendering does not count against us.
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    const double n = double(b.PixelCount());
    // One index walks both pictures, row after row from the top, with four bytes a pixel in the
    // reference.
    for (size_t i = 0; i < b.PixelCount(); ++i) {
      const double x = double((b.Bits()[i] >> (16 - 8 * k)) & 255);
      const double y = double(uint8_t(ref[i * 4 + size_t(k)]));
      sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
    }
    const double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
    // A channel of one flat colour would make this 0 / 0, and a comparison with that result fails
    // too, so a blank decode does not get through.
    EXPECT_GT(r, 0.94);
    sum += r;
  }
  // The mean is held to a tighter limit than the single channels, so all three cannot sit at their
  // lower bound together.
  EXPECT_GT(sum / 3, 0.97);
}

// ============================== fuzz seeds ==================================

// The seeds of fuzz/raster1_fuzzer: its first byte picks the reader (0 Targa,
// 1 PCX, 2 SGI, 3 Autodesk, 4 Dr. Halo, 5 Photo-CD). With
// LUMARO_WRITE_SEEDS=<fuzz/seeds folder> they are written anew; either way
// each must decode, so that the seeds reach past the headers.
TEST(Raster1FuzzSeeds, DecodeAndAreWrittenOnRequest) {
  const std::pair<const char*, std::string> seeds[] = {
      {"tga-rle-mapped.tga", std::string(1, 0) + MakeTga({"m", 9, 8, 24, 0, false, false}, 9, 5)},
      {"tga-rle-rgba.tga", std::string(1, 0) + MakeTga({"a", 10, 32, 0, 8, true, true}, 9, 5)},
      {"pcx-ega.pcx", std::string(1, 1) + MakePcx({"e", 1, 4, true, 1, false}, 9, 5)},
      {"pcx-vga.pcx", std::string(1, 1) + MakePcx({"v", 8, 1, true, 0, true}, 9, 5)},
      {"sgi-rle16.sgi", std::string(1, 2) + MakeSgi({"r", 3, 2, true}, 9, 5)},
      {"sgi-rgba.sgi", std::string(1, 2) + MakeSgi({"a", 4, 1, false}, 9, 5)},
      {"cel-v1.cel", std::string(1, 3) + MakeCelV1(9, 5)},
      {"cel-pro.cel", std::string(1, 3) + MakeFlic(9, 4, {{4, Colour256Chunk(false)}, {15, ByteRunChunk(9, 4)}})},
      {"halo.cut", std::string(1, 4) + MakeCut(23, 5)},
      // The pack's header only: a base image would make a 200 KB seed.
      {"pcd-header.pcd", std::string(1, 5) + MakePcd(1, 0).substr(0, 0xE03)},
  };
  const char* out = std::getenv("LUMARO_WRITE_SEEDS");
  // The order has to match the first byte of the seeds, because that byte is the index into this
  // table.
  const TDecode decoders[] = {DecodeTga, DecodePcx, DecodeSgi, DecodeCel, DecodeCut, DecodePcd};
  for (const auto& [name, bytes] : seeds) {
    SCOPED_TRACE(name);
    // This seed stops at byte 0xE02, the rotation code, so it has no pixels to decode. The size
    // query is what it can reach.
    if (bytes[0] == 5) {
      EXPECT_NO_THROW(TPcdReader().QuerySize(Span(bytes.substr(1))));
    } else {
      // The first byte picks the decoder and is then cut off; the remainder by 6 keeps the index
      // inside the table.
      EXPECT_EQ(ErrorOf(decoders[uint8_t(bytes[0]) % 6], bytes.substr(1)), "");
    }
    if (out) {
      std::filesystem::create_directories(std::filesystem::path(out) / "raster1_fuzzer");
      // Writes the bytes with the selector still in front, as the fuzzer reads it from the file.
      test::WriteFile(std::filesystem::path(out) / "raster1_fuzzer" / name, bytes);
    }
  }
}

}  // namespace formats_tga_pcx_sgi_cel_cut_pcd_test
}  // namespace
}  // namespace lumaro
