// Windows metafiles (WMF, EMF) played by the metafile module, and EPS files
// shown by their preview. Fixtures come from the tiny writers below.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "picture/ImageFormats.h"
#include "picture/formats/EmfReader.h"
#include "picture/formats/EpsReader.h"
#include "picture/formats/PnmReader.h"
#include "picture/formats/WmfReader.h"
#include "picture/metafile/MetafileModule.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TestPaths.h"

namespace lumaro {
namespace {
namespace formats_metafile_test {

using test::ExpectedBmpPixel;
using test::ExpectedTiffPixel;
using test::MakeBmp;
using test::MakeTiff;
using test::TBmpOptions;
using test::TTiffOptions;

void Put16(std::string& s, int v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, int64_t v) {
  Put16(s, int(v & 0xFFFF));
  Put16(s, int((v >> 16) & 0xFFFF));
}
std::string Words(std::initializer_list<int> words) {
  std::string s;
  for (int w : words) Put16(s, w);
  return s;
}

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;

// ---- a tiny WMF writer --------------------------------------------------
struct TWmf {
  std::string records;
  void Rec(uint16_t function, const std::string& params) {
    std::string p = params;
    if (p.size() % 2) p += '\0';
    Put32(records, 3 + int64_t(p.size() / 2));
    Put16(records, function);
    records += p;
  }
  void Rec(uint16_t function, std::initializer_list<int> words) { Rec(function, Words(words)); }
  void Pen(int style, int width, uint32_t colour) {
    std::string p = Words({style, width, 0});
    Put32(p, colour);
    Rec(0x02FA, p);
  }
  void Brush(uint32_t colour, int style = 0) {
    std::string p = Words({style});
    Put32(p, colour);
    Put16(p, 0);
    Rec(0x02FC, p);
  }
  void Select(int index) { Rec(0x012D, {index}); }
  // A blue brush in slot 0 and a hollow pen in slot 1, both selected.
  void BlueFill() {
    Brush(kBlue);
    Pen(5, 0, 0);
    Select(0);
    Select(1);
  }
  std::string Build(bool placeable = true, int left = 0, int top = 0, int right = 100, int bottom = 100,
                    int inch = 96) const {
    std::string s;
    if (placeable) {
      Put32(s, 0x9AC6CDD7);
      s += Words({0, left, top, right, bottom, inch, 0, 0, 0});
    }
    s += Words({1, 9, 0x0300});
    Put32(s, 9 + int64_t(records.size() / 2) + 3);
    Put16(s, 16);
    Put32(s, 100);
    Put16(s, 0);
    s += records;
    s += Words({3, 0, 0});  // end of file
    return s;
  }
};

// ---- a tiny EMF writer --------------------------------------------------
struct TEmf {
  std::string records;
  void Rec(uint32_t type, std::string params) {
    while (params.size() % 4) params += '\0';
    Put32(records, type);
    Put32(records, 8 + int64_t(params.size()));
    records += params;
  }
  static std::string Ints(std::initializer_list<int64_t> values) {
    std::string s;
    for (int64_t v : values) Put32(s, v);
    return s;
  }
  void Brush(int index, uint32_t colour) { Rec(39, Ints({index, 0, colour, 0})); }
  void Pen(int index, int style, int width, uint32_t colour) { Rec(38, Ints({index, style, width, 0, colour})); }
  void Select(int64_t index) { Rec(37, Ints({index})); }
  void BlueFill() {
    Brush(1, kBlue);
    Select(1);
    Select(0x80000008);  // NULL_PEN
  }
  // Frame in hundredths of a millimetre; the reference device has 96
  // pixels per inch, so device pixels are canvas pixels.
  std::string Build(int frameRight = 2646, int frameBottom = 2646) const {
    std::string h = Ints({0, 0, 99, 99, 0, 0, frameRight, frameBottom, 0x464D4520, 0x10000, 0, 0});
    Put16(h, 4);
    Put16(h, 0);
    h += Ints({0, 0, 0, 960, 960, 254, 254});
    std::string s;
    Put32(s, 1);
    Put32(s, 8 + int64_t(h.size()));
    s += h + records;
    Put32(s, 14);
    Put32(s, 20);
    s += Ints({0, 16, 20});
    return s;
  }
};

TByteSpan Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

class MetafileTest : public ::testing::Test {
 protected:
  void SetUp() override { SetMetafileRenderer(metafile::RenderMetafileJob); }
};

bool Near(TColor32 a, TColor32 b, int tolerance = 8) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}
TColor32 Rgb(uint32_t colourRef) {
  return Color32(uint8_t(colourRef), uint8_t(colourRef >> 8), uint8_t(colourRef >> 16));
}
const TColor32 kWhite = Color32(255, 255, 255);

struct TShapeCase {
  const char* name;
  std::function<void(TWmf&)> draw;
  std::vector<std::pair<int, int>> inside, outside;
};

TEST_F(MetafileTest, WmfShapesFillWhereTheyShould) {
  const TShapeCase cases[] = {
      {"rectangle", [](TWmf& w) { w.Rec(0x041B, {90, 90, 10, 10}); }, {{50, 50}, {12, 88}}, {{5, 5}, {95, 50}}},
      {"ellipse", [](TWmf& w) { w.Rec(0x0418, {90, 90, 10, 10}); }, {{50, 50}, {50, 12}}, {{13, 13}, {87, 87}}},
      {"round rectangle", [](TWmf& w) { w.Rec(0x061C, {40, 40, 90, 90, 10, 10}); }, {{50, 12}, {12, 50}},
       {{11, 11}, {89, 89}}},
      // Counter-clockwise from 3 o'clock to 12 o'clock: the upper right quarter.
      {"pie", [](TWmf& w) { w.Rec(0x081A, {10, 50, 50, 90, 90, 90, 10, 10}); }, {{65, 35}}, {{35, 65}, {35, 35}}},
      {"chord", [](TWmf& w) { w.Rec(0x0830, {10, 50, 50, 90, 90, 90, 10, 10}); }, {{75, 25}}, {{60, 40}, {30, 70}}},
      {"polygon", [](TWmf& w) { w.Rec(0x0324, {3, 10, 90, 90, 90, 50, 10}); }, {{50, 70}}, {{15, 20}, {85, 20}}},
      {"poly-polygon", [](TWmf& w) { w.Rec(0x0538, {2, 4, 4, 10, 10, 40, 10, 40, 40, 10, 40, 60, 60, 90, 60, 90, 90, 60, 90}); },
       {{25, 25}, {75, 75}}, {{50, 50}, {75, 25}}},
  };
  for (const TShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TWmf w;
    w.BlueFill();
    c.draw(w);
    TBitmap32 bitmap;
    DecodeWmf(Span(w.Build()), bitmap, nullptr);
    ASSERT_EQ(bitmap.Width(), 100);
    ASSERT_EQ(bitmap.Height(), 100);
    for (auto [x, y] : c.inside) EXPECT_TRUE(Near(bitmap.Pixel(x, y), Rgb(kBlue))) << x << "," << y;
    for (auto [x, y] : c.outside) EXPECT_EQ(bitmap.Pixel(x, y), kWhite) << x << "," << y;
  }
}

TEST_F(MetafileTest, WmfLinesAndArcsUseThePen) {
  TWmf w;
  w.Pen(0, 6, kRed);
  w.Select(0);
  w.Rec(0x0214, {20, 10});  // MoveTo(10, 20)
  w.Rec(0x0213, {20, 90});  // LineTo(90, 20)
  w.Rec(0x0817, {10, 50, 50, 90, 90, 90, 10, 10});  // the upper right quarter of a circle
  w.Rec(0x0325, {2, 10, 95, 90, 95});                // polyline along the bottom
  TBitmap32 bitmap;
  DecodeWmf(Span(w.Build()), bitmap, nullptr);
  EXPECT_TRUE(Near(bitmap.Pixel(50, 20), Rgb(kRed)));
  EXPECT_TRUE(Near(bitmap.Pixel(78, 22), Rgb(kRed), 40));  // on the arc at 45 degrees
  EXPECT_EQ(bitmap.Pixel(22, 78), kWhite);                  // the arc does not go round
  EXPECT_TRUE(Near(bitmap.Pixel(50, 95), Rgb(kRed)));
  EXPECT_EQ(bitmap.Pixel(50, 50), kWhite);
}

TEST_F(MetafileTest, WmfWindowMapsOntoTheFrame) {
  TWmf w;
  w.Rec(0x020B, {-50, -100});  // window origin (-100, -50)
  w.Rec(0x020C, {50, 100});    // window extent 100 x 50 on a 200 x 100 canvas
  w.BlueFill();
  w.Rec(0x041B, {-25, -50, -50, -100});  // the top-left quarter of the window
  TBitmap32 bitmap;
  DecodeWmf(Span(w.Build(true, 0, 0, 200, 100)), bitmap, nullptr);
  ASSERT_EQ(bitmap.Width(), 200);
  EXPECT_TRUE(Near(bitmap.Pixel(90, 45), Rgb(kBlue)));
  EXPECT_EQ(bitmap.Pixel(110, 45), kWhite);
  EXPECT_EQ(bitmap.Pixel(90, 55), kWhite);
}

TEST_F(MetafileTest, WmfObjectSlotsSaveRestoreAndClipping) {
  TWmf w;
  w.Pen(5, 0, 0);     // slot 0
  w.Brush(kRed);      // slot 1
  w.Brush(kGreen);    // slot 2
  w.Select(0);
  w.Rec(0x01F0, {1});  // delete the red brush: slot 1 is free again
  w.Brush(kBlue);      // takes slot 1
  w.Select(1);
  w.Rec(0x001E, {});  // save: blue brush, no clipping
  w.Select(2);
  w.Rec(0x0416, {100, 50, 0, 0});  // clip to the left half
  w.Rec(0x041B, {50, 100, 0, 0});  // green, top half, clipped
  w.Rec(0x0127, {-1});             // restore: blue and no clipping
  w.Rec(0x041B, {100, 100, 50, 0});  // blue, bottom half, not clipped
  w.Rec(0x0999, {1, 2, 3});          // unknown: skipped
  TBitmap32 bitmap;
  DecodeWmf(Span(w.Build()), bitmap, nullptr);
  EXPECT_TRUE(Near(bitmap.Pixel(25, 25), Rgb(kGreen)));
  EXPECT_EQ(bitmap.Pixel(75, 25), kWhite);
  EXPECT_TRUE(Near(bitmap.Pixel(75, 75), Rgb(kBlue)));
  EXPECT_TRUE(Near(bitmap.Pixel(25, 75), Rgb(kBlue)));
}

TEST_F(MetafileTest, WmfEmbeddedDibDrawnThroughTheBmpReader) {
  TBmpOptions options;
  options.fileHeader = false;  // a DIB as metafiles hold it
  const std::string dib = MakeBmp(7, 5, options);
  TWmf w;
  std::string p;
  Put32(p, 0x00CC0020);  // SRCCOPY
  p += Words({0, 5, 7, 0, 0, 5, 7, 0, 0});
  w.Rec(0x0F43, p + dib);
  TBitmap32 bitmap;
  DecodeWmf(Span(w.Build(true, 0, 0, 7, 5)), bitmap, nullptr);
  ASSERT_EQ(bitmap.Width(), 7);
  ASSERT_EQ(bitmap.Height(), 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_TRUE(Near(bitmap.Pixel(x, y), ExpectedBmpPixel(options, x, y), 2)) << x << "," << y;
}

// A region record from scans of (top, bottom, left/right pairs); scanCount
// overrides the count in the header (a hostile record claims more).
struct TScan {
  int top, bottom;
  std::vector<int> xs;
};
std::string RegionRecord(const std::vector<TScan>& scans, int scanCount = -1) {
  std::string s = Words({0, 6});
  Put32(s, 0);
  s += Words({0, scanCount >= 0 ? scanCount : int(scans.size()), 0, 0, 0, 100, 100});
  for (const TScan& scan : scans) {
    s += Words({int(scan.xs.size()), scan.top, scan.bottom});
    for (int x : scan.xs) Put16(s, x);
    Put16(s, int(scan.xs.size()));
  }
  return s;
}
// An L: x 10..90 for y 10..30, then x 10..30 for y 30..90.
const std::vector<TScan> kLShape = {{10, 30, {10, 90}}, {30, 90, {10, 30}}};

TEST_F(MetafileTest, WmfRegionsFillFramePaintAndInvert) {
  struct TCase {
    const char* name;
    std::function<void(TWmf&)> draw;  // slot 0: the L region, slot 1: a blue brush
    TColor32 colour;
    std::vector<std::pair<int, int>> inside, outside;
  } cases[] = {
      {"fill", [](TWmf& w) { w.Rec(0x0228, {0, 1}); }, Rgb(kBlue), {{50, 20}, {20, 80}, {11, 11}},
       {{50, 50}, {80, 80}, {5, 5}, {95, 20}}},
      {"paint with the selected brush",
       [](TWmf& w) {
         w.Select(1);
         w.Rec(0x012B, {0});
       },
       Rgb(kBlue), {{50, 20}, {20, 80}}, {{50, 50}, {5, 50}}},
      // A band 4 units wide along the L's outline, hollow inside.
      {"frame", [](TWmf& w) { w.Rec(0x0429, {0, 1, 4, 4}); }, Rgb(kBlue), {{11, 50}, {28, 60}, {50, 11}, {88, 20}, {20, 88}},
       {{20, 50}, {50, 20}, {50, 50}, {5, 5}}},
      // Two region fills in a row, each kept to its own region.
      {"fill, then frame in red",
       [](TWmf& w) {
         w.Rec(0x0228, {0, 1});
         w.Brush(kRed);
         w.Rec(0x0429, {0, 2, 4, 4});
       },
       Rgb(kRed), {{11, 50}, {50, 11}, {88, 20}}, {{50, 50}, {80, 80}, {5, 5}}},
      {"invert", [](TWmf& w) { w.Rec(0x012A, {0}); }, Color32(0, 0, 0), {{50, 20}, {20, 80}}, {{50, 50}, {80, 80}}},
      // Slot 2 is no region, slot 7 is empty: nothing is drawn.
      {"not a region", [](TWmf& w) { w.Rec(0x0228, {1, 1}); w.Rec(0x012B, {7}); w.Rec(0x012A, {1}); }, kWhite, {},
       {{50, 20}, {20, 80}, {50, 50}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TWmf w;
    w.Rec(0x06FF, RegionRecord(kLShape));
    w.Brush(kBlue);
    c.draw(w);
    TBitmap32 bitmap;
    DecodeWmf(Span(w.Build()), bitmap, nullptr);
    for (auto [x, y] : c.inside) EXPECT_TRUE(Near(bitmap.Pixel(x, y), c.colour)) << x << "," << y;
    for (auto [x, y] : c.outside) EXPECT_EQ(bitmap.Pixel(x, y), kWhite) << x << "," << y;
  }
}

TEST_F(MetafileTest, WmfClipRegionLimitsLaterDrawing) {
  TWmf w;
  w.Rec(0x06FF, RegionRecord(kLShape));  // slot 0
  w.BlueFill();                          // slots 1 and 2
  w.Rec(0x001E, {});                     // save: no clipping
  w.Rec(0x012C, {0});
  w.Rec(0x041B, {100, 100, 0, 0});  // the whole picture, clipped to the L
  w.Rec(0x0220, {50, 50});          // OffsetClipRgn: the L moves to 60..140
  w.Rec(0x0415, {66, 66, 60, 60});  // ExcludeClipRect: a notch in its corner
  w.Brush(kRed);                    // slot 3
  w.Select(3);
  w.Rec(0x041B, {100, 100, 0, 0});
  // Unclipped again, then clipped to the L once more.
  w.Rec(0x0127, {-1});
  w.Rec(0x041B, {100, 5, 95, 0});
  w.Rec(0x012C, {0});
  w.Rec(0x041B, {100, 100, 0, 0});
  TBitmap32 bitmap;
  DecodeWmf(Span(w.Build()), bitmap, nullptr);
  EXPECT_TRUE(Near(bitmap.Pixel(2, 97), Rgb(kBlue)));
  EXPECT_EQ(bitmap.Pixel(95, 95), kWhite);
  EXPECT_TRUE(Near(bitmap.Pixel(50, 20), Rgb(kBlue)));
  EXPECT_TRUE(Near(bitmap.Pixel(20, 50), Rgb(kBlue)));
  EXPECT_EQ(bitmap.Pixel(50, 50), kWhite);
  EXPECT_EQ(bitmap.Pixel(5, 5), kWhite);
  EXPECT_TRUE(Near(bitmap.Pixel(70, 70), Rgb(kRed)));  // the moved L's corner
  EXPECT_EQ(bitmap.Pixel(63, 63), kWhite);              // the notch
  EXPECT_TRUE(Near(bitmap.Pixel(63, 90), Rgb(kRed)));
  EXPECT_EQ(bitmap.Pixel(90, 50), kWhite);
}

// BitBlt and StretchBlt parameters: rop, then (stretch) source height and
// width, source y and x, destination height, width, y, x; BitBlt has one
// height and width for both.
std::string BitBltParams(uint32_t rop, int sx, int sy, int w, int h, int dx, int dy) {
  std::string p;
  Put32(p, rop);
  return p + Words({sy, sx, h, w, dy, dx});
}
// A Bitmap16 header and its rows.
std::string Bitmap16(int width, int height, int rowBytes, int bits, const std::string& rows) {
  std::string s = Words({0, width, height, rowBytes});
  s += char(1);
  s += char(bits);
  return s + rows;
}

TEST_F(MetafileTest, WmfBitmap16BlitsShowTheirPixels) {
  // A 4 x 2 picture; the expected colours of its rows, top first.
  struct TCase {
    const char* name;
    std::string bitmap;
    std::vector<TColor32> pixels;  // 8, row by row from the top
  };
  const TColor32 k = Color32(0, 0, 0), r = Color32(255, 0, 0), g = Color32(0, 255, 0), b = Color32(0, 0, 255);
  const TColor32 text = Rgb(kGreen), back = Rgb(kRed);
  std::string rgb24;
  for (TColor32 c : {r, g, b, k, k, b, g, r}) {
    rgb24 += char(c & 0xFF);
    rgb24 += char((c >> 8) & 0xFF);
    rgb24 += char((c >> 16) & 0xFF);
  }
  const TCase cases[] = {
      // 0 bits take the text colour, 1 bits the background; rows padded to 2 bytes.
      {"1 bit", Bitmap16(4, 2, 2, 1, std::string("\xA0\0\x50\0", 4)), {back, text, back, text, text, back, text, back}},
      // Standard colours 12 (blue), 10 (green), 9 (red), 0 (black).
      {"4 bits", Bitmap16(4, 2, 2, 4, "\xCA\x90\x09\xAC"), {b, g, r, k, k, r, g, b}},
      {"24 bits", Bitmap16(4, 2, 12, 24, rgb24), {r, g, b, k, k, b, g, r}},
      {"24 bits with the bits pointer", Bitmap16(4, 2, 12, 24, std::string(4, '\0') + rgb24), {r, g, b, k, k, b, g, r}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TWmf w;
    w.Rec(0x0209, {int(kGreen & 0xFFFF), int(kGreen >> 16)});  // text colour
    w.Rec(0x0201, {int(kRed & 0xFFFF), int(kRed >> 16)});      // background colour
    w.Rec(0x0922, BitBltParams(0x00CC0020, 0, 0, 4, 2, 3, 5) + c.bitmap);
    // The same picture stretched 4 times each way into (20, 20).
    std::string stretch;
    Put32(stretch, 0x00CC0020);
    stretch += Words({2, 4, 0, 0, 8, 16, 20, 20});
    w.Rec(0x0B23, stretch + c.bitmap);
    TBitmap32 bitmap;
    DecodeWmf(Span(w.Build(true, 0, 0, 40, 40)), bitmap, nullptr);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        const TColor32 want = c.pixels[size_t(y * 4 + x)];
        EXPECT_TRUE(Near(bitmap.Pixel(3 + x, 5 + y), want, 2)) << "blit " << x << "," << y;
        EXPECT_TRUE(Near(bitmap.Pixel(20 + x * 4 + 2, 20 + y * 4 + 2), want, 2)) << "stretch " << x << "," << y << " " << std::hex << bitmap.Pixel(20 + x * 4 + 2, 20 + y * 4 + 2);
      }
    EXPECT_EQ(bitmap.Pixel(7, 5), kWhite);
    EXPECT_EQ(bitmap.Pixel(3, 7), kWhite);
    EXPECT_EQ(bitmap.Pixel(36, 22), kWhite);
  }
}

TEST_F(MetafileTest, WmfBlitRasterOperations) {
  // A 2 x 1 source of green and blue blitted at (4, 4) onto a red
  // background, with a blue brush selected for the pattern operations.
  const std::string source = Bitmap16(2, 1, 6, 24, std::string("\0\xFF\0\xFF\0\0", 6));
  auto play = [](const std::string& blit, uint16_t function) {
    TWmf w;
    w.Brush(kRed);
    w.Select(0);
    std::string fill;
    Put32(fill, 0x00F00021);  // PATCOPY
    w.Rec(0x061D, fill + Words({10, 10, 0, 0}));
    w.Brush(kBlue);
    w.Select(1);
    w.Rec(function, blit);
    TBitmap32 bitmap;
    DecodeWmf(Span(w.Build(true, 0, 0, 10, 10)), bitmap, nullptr);
    return bitmap;
  };
  struct TCase {
    const char* name;
    uint32_t rop;
    TColor32 left, right;
    bool usesSource;
  } cases[] = {
      {"SRCCOPY", 0x00CC0020, Rgb(kGreen), Rgb(kBlue), true},
      {"SRCPAINT", 0x00EE0086, Color32(255, 255, 0), Color32(255, 0, 255), true},
      {"SRCAND", 0x008800C6, Color32(0, 0, 0), Color32(0, 0, 0), true},
      {"SRCINVERT", 0x00660046, Color32(255, 255, 0), Color32(255, 0, 255), true},
      {"other source operations copy", 0x00E20746, Rgb(kGreen), Rgb(kBlue), true},
      {"BLACKNESS", 0x00000042, Color32(0, 0, 0), Color32(0, 0, 0), false},
      {"WHITENESS", 0x00FF0062, kWhite, kWhite, false},
      {"DSTINVERT", 0x00550009, Color32(0, 255, 255), Color32(0, 255, 255), false},
      {"PATCOPY", 0x00F00021, Rgb(kBlue), Rgb(kBlue), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TBitmap32> shown;
    shown.push_back(play(BitBltParams(c.rop, 0, 0, 2, 1, 4, 4) + source, 0x0922));
    if (!c.usesSource) {
      // The forms without a bitmap: rop, source y and x, a reserved word,
      // then the destination; the stretch forms add the source size.
      std::string bare;
      Put32(bare, c.rop);
      bare += Words({0, 0, 0, 1, 2, 4, 4});
      std::string bareStretch;
      Put32(bareStretch, c.rop);
      bareStretch += Words({1, 2, 0, 0, 0, 1, 2, 4, 4});
      shown.push_back(play(bare, 0x0922));
      shown.push_back(play(bare, 0x0940));
      shown.push_back(play(bareStretch, 0x0B23));
      shown.push_back(play(bareStretch, 0x0B41));
    }
    for (size_t i = 0; i < shown.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(Near(shown[i].Pixel(4, 4), c.left, 2));
      EXPECT_TRUE(Near(shown[i].Pixel(5, 4), c.right, 2));
      EXPECT_TRUE(Near(shown[i].Pixel(6, 4), Rgb(kRed), 2));
      EXPECT_TRUE(Near(shown[i].Pixel(4, 5), Rgb(kRed), 2));
    }
  }
}

// Region and bitmap records whose counts and sizes lie: each is skipped (or
// kept to what its bytes hold) and the blue rectangle drawn after it shows.
TEST_F(MetafileTest, WmfHostileRegionAndBitmapRecordsAreSkipped) {
  const std::string bottomScan = Words({2, 50, 100, 0, 100, 2});
  std::string manyScans = RegionRecord({}, 65535) + bottomScan;  // one scan of 65535
  std::string longScan = RegionRecord({}, 1) + Words({60000, 0, 50, 0, 100});  // pairs past the end
  auto blit = [](const std::string& bitmap) { return BitBltParams(0x00CC0020, 0, 0, 40, 40, 0, 0) + bitmap; };
  struct TCase {
    const char* name;
    uint16_t function;
    std::string params;
  } cases[] = {
      {"region scan count past the record", 0x06FF, manyScans},
      {"region scan longer than the record", 0x06FF, longScan},
      {"region header cut short", 0x06FF, Words({0, 6})},
      {"bitmap of zero width", 0x0922, blit(Bitmap16(0, 40, 4, 1, std::string(160, '\0')))},
      {"bitmap wider than its rows", 0x0922, blit(Bitmap16(32767, 40, 4, 1, std::string(160, '\0')))},
      {"bitmap taller than its bytes", 0x0922, blit(Bitmap16(8, 32767, 4, 24, std::string(160, '\0')))},
      {"bitmap of negative row size", 0x0922, blit(Bitmap16(8, 40, -4, 1, std::string(160, '\0')))},
      {"bitmap of 7 bits a pixel", 0x0922, blit(Bitmap16(8, 4, 8, 7, std::string(32, '\0')))},
      {"stretch with a header cut short", 0x0B23, BitBltParams(0x00CC0020, 0, 0, 40, 40, 0, 0) + Words({0, 9})},
      {"blit of a lone raster operation", 0x0922, Words({0x0020, 0x00CC})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TWmf w;
    w.Rec(c.function, c.params);  // a region record takes slot 0 whatever it holds
    const int brush = c.function == 0x06FF ? 1 : 0;
    w.Brush(kBlue);
    w.Select(brush);
    w.Rec(0x0228, {0, brush});  // fills the region's real part, the bottom half
    w.Rec(0x041B, {100, 100, 50, 0});
    TBitmap32 bitmap;
    ASSERT_NO_THROW(DecodeWmf(Span(w.Build()), bitmap, nullptr));
    EXPECT_TRUE(Near(bitmap.Pixel(50, 75), Rgb(kBlue)));
    EXPECT_EQ(bitmap.Pixel(50, 25), kWhite);
    EXPECT_EQ(bitmap.Pixel(5, 5), kWhite);
  }
}

// Dark pixels of drawn text, and their horizontal extent.
struct TInk {
  int count = 0, minX = 1 << 30, maxX = -1;
};
TInk InkOf(const TBitmap32& b, TColor32 near) {
  TInk ink;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (Near(b.Pixel(x, y), near, 90)) {
        ++ink.count;
        ink.minX = std::min(ink.minX, x);
        ink.maxX = std::max(ink.maxX, x);
      }
  return ink;
}

TEST_F(MetafileTest, WmfTextWithColourAndAlignment) {
  auto render = [](int align) {
    TWmf w;
    std::string font = Words({-20, 0, 0, 0, 700, 0, 0, 0});
    font += std::string("Sans\0", 5);
    w.Rec(0x02FB, font);
    w.Select(0);
    w.Rec(0x0209, {int(kRed & 0xFFFF), int(kRed >> 16)});  // text colour
    w.Rec(0x0102, {1});                                   // transparent background
    w.Rec(0x012E, {align});
    w.Rec(0x0521, Words({4}) + "Wide" + Words({50, 100}));  // at (100, 50)
    TBitmap32 bitmap;
    DecodeWmf(Span(w.Build(true, 0, 0, 200, 100)), bitmap, nullptr);
    return InkOf(bitmap, Rgb(kRed));
  };
  const TInk left = render(24), right = render(24 | 2);
  ASSERT_GT(left.count, 20) << "no text drawn";
  ASSERT_GT(right.count, 20);
  EXPECT_GE(left.minX, 99);   // TA_LEFT: the text starts at the point
  EXPECT_LE(right.maxX, 101);  // TA_RIGHT: it ends there
}

TEST_F(MetafileTest, WmfWithoutPlaceableHeaderTakesItsWindow) {
  TWmf w;
  w.Rec(0x020C, {60, 120});  // window extent 120 x 60
  w.BlueFill();
  w.Rec(0x041B, {60, 60, 0, 0});
  TBitmap32 bitmap;
  DecodeWmf(Span(w.Build(false)), bitmap, nullptr);
  EXPECT_EQ(bitmap.Width(), 120);
  EXPECT_EQ(bitmap.Height(), 60);
  EXPECT_TRUE(Near(bitmap.Pixel(30, 30), Rgb(kBlue)));
  EXPECT_EQ(bitmap.Pixel(90, 30), kWhite);
}

TEST_F(MetafileTest, EmfMappingWorldTransformAndPaths) {
  TEmf e;
  e.BlueFill();
  e.Rec(17, TEmf::Ints({8}));        // MM_ANISOTROPIC
  e.Rec(9, TEmf::Ints({10, 10}));    // window extent
  e.Rec(11, TEmf::Ints({50, 50}));   // viewport extent: 5 pixels a unit
  e.Rec(43, TEmf::Ints({0, 0, 4, 4}));  // rectangle to (20, 20)
  e.Rec(17, TEmf::Ints({1}));        // back to MM_TEXT
  std::string xform;  // world: scale 2, move by (0, 50)
  for (float f : {2.0f, 0.0f, 0.0f, 2.0f, 0.0f, 50.0f}) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put32(xform, bits);
  }
  e.Rec(35, xform);
  e.Rec(59, "");                        // begin path: a triangle
  e.Rec(27, TEmf::Ints({0, 0}));
  e.Rec(54, TEmf::Ints({20, 0}));
  e.Rec(54, TEmf::Ints({0, 20}));
  e.Rec(61, "");
  e.Rec(60, "");
  e.Rec(62, TEmf::Ints({0, 0, 0, 0}));  // fill path
  e.Rec(999, TEmf::Ints({1, 2}));       // unknown: skipped
  TBitmap32 bitmap;
  DecodeEmf(Span(e.Build()), bitmap, nullptr);
  ASSERT_EQ(bitmap.Width(), 100);  // 26.46 mm at 96 per inch
  ASSERT_EQ(bitmap.Height(), 100);
  EXPECT_TRUE(Near(bitmap.Pixel(15, 15), Rgb(kBlue)));
  EXPECT_EQ(bitmap.Pixel(25, 25), kWhite);
  EXPECT_TRUE(Near(bitmap.Pixel(8, 58), Rgb(kBlue)));   // inside the scaled triangle
  EXPECT_EQ(bitmap.Pixel(35, 85), kWhite);              // beyond its hypotenuse
}

TEST_F(MetafileTest, EmfClipRegionAndText) {
  TEmf e;
  e.BlueFill();
  // Region: header (size, type, count, bytes, bounds), one rectangle.
  e.Rec(75, TEmf::Ints({48, 5, 32, 1, 1, 16, 0, 0, 50, 100, 0, 0, 50, 100}));
  e.Rec(43, TEmf::Ints({0, 0, 100, 40}));
  e.Rec(75, TEmf::Ints({0, 5}));  // clipping off
  std::string font = TEmf::Ints({1, -20, 0, 0, 0, 400, 0});
  for (char c : std::string("Sans")) Put16(font, c);
  font += std::string(64 - 8, '\0');
  e.Rec(82, font);
  e.Select(1);
  e.Rec(24, TEmf::Ints({kRed}));
  e.Rec(18, TEmf::Ints({1}));
  std::string text = TEmf::Ints({0, 0, 0, 0, 1, 0, 0, 10, 80, 3, 76, 0, 0, 0, 0, 0, 0});
  Put16(text, 'A');
  Put16(text, 'B');
  Put16(text, 'C');
  e.Rec(84, text);
  TBitmap32 bitmap;
  DecodeEmf(Span(e.Build()), bitmap, nullptr);
  EXPECT_TRUE(Near(bitmap.Pixel(25, 20), Rgb(kBlue)));
  EXPECT_EQ(bitmap.Pixel(75, 20), kWhite);
  EXPECT_GT(InkOf(bitmap, Rgb(kRed)).count, 20);
}

TEST_F(MetafileTest, HugeFramesAreDrawnSmallerNotRefused) {
  TWmf w;
  w.BlueFill();
  w.Rec(0x041B, {30000, 30000, 0, 0});
  TBitmap32 bitmap;
  DecodeWmf(Span(w.Build(true, -32000, -32000, 32000, 32000, 1)), bitmap, nullptr);
  EXPECT_LE(bitmap.Width(), kMaxMetafileSide);
  EXPECT_LE(uint64_t(bitmap.Width()) * bitmap.Height(), kMaxMetafilePixels);
  EXPECT_EQ(bitmap.Width(), bitmap.Height());
  EXPECT_EQ(TWmfReader().QuerySize(Span(w.Build(true, -32000, -32000, 32000, 32000, 1))).Width, bitmap.Width());
}

TEST_F(MetafileTest, StopTokenEndsPlayback) {
  TWmf w;
  w.BlueFill();
  std::atomic<bool> stop{true};
  TBitmap32 bitmap;
  try {
    DecodeWmf(Span(w.Build()), bitmap, &stop);
    FAIL() << "not stopped";
  } catch (const EImageError& e) {
    EXPECT_STREQ(e.what(), "WMF: stopped");
  }
}

TEST_F(MetafileTest, TruncatedAndHostileFilesFailCleanly) {
  TWmf drawn;
  drawn.BlueFill();
  drawn.Rec(0x041B, {90, 90, 10, 10});
  const std::string wmf = drawn.Build();
  TEmf emfDrawn;
  emfDrawn.BlueFill();
  const std::string emf = emfDrawn.Build();
  // A DIB header claiming 15000 x 15000 pixels in a few bytes: skipped.
  TWmf hugeDib;
  hugeDib.BlueFill();
  hugeDib.Rec(0x041B, {90, 90, 10, 10});
  std::string dib;
  Put32(dib, 0x00CC0020);
  dib += Words({0, 100, 100, 0, 0, 100, 100, 0, 0});
  Put32(dib, 40);
  Put32(dib, 15000);
  Put32(dib, 15000);
  dib += Words({1, 24});
  dib += std::string(24, '\0');
  hugeDib.Rec(0x0F43, dib);
  std::string hugeRecord = wmf;  // drawn, then a record claiming 4 GiB
  hugeRecord.resize(hugeRecord.size() - 6);
  Put32(hugeRecord, 0x7FFFFFFF);
  Put16(hugeRecord, 0x041B);
  struct TCase {
    const char* name;
    std::string bytes;
    bool emf;
    const char* error;  // nullptr: opens (what came before the damage)
  } cases[] = {
      {"empty WMF", "", false, "WMF: the file is empty"},
      {"placeable key only", wmf.substr(0, 4), false, "WMF: the file ends early"},
      {"not a metafile", "GIF89a and so on and so forth", false, "WMF: not a Windows metafile"},
      {"empty placeable frame", TWmf().Build(true, 5, 5, 5, 50), false, "WMF: the placeable header gives an empty"},
      {"no size at all", TWmf().Build(false), false, "WMF: the picture has no size"},
      {"headers only", wmf.substr(0, 22 + 18), false, "WMF: the file ends before its first record"},
      {"cut in a record", wmf.substr(0, wmf.size() - 10), false, nullptr},
      {"record longer than the file", hugeRecord, false, nullptr},
      {"bitmap bigger than its bytes", hugeDib.Build(), false, nullptr},
      {"empty EMF", "", true, "EMF: the file is empty"},
      {"EMF header cut", emf.substr(0, 40), true, "EMF: not an enhanced metafile"},
      {"EMF signature wrong", std::string(emf).replace(40, 4, "XEMF"), true, "EMF: not an enhanced metafile"},
      {"EMF cut after records", emf.substr(0, emf.size() - 12), true, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap32 bitmap;
    try {
      if (c.emf)
        DecodeEmf(Span(c.bytes), bitmap, nullptr);
      else
        DecodeWmf(Span(c.bytes), bitmap, nullptr);
      EXPECT_EQ(c.error, nullptr) << "opened";
    } catch (const EImageError& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
}

// The core's DIB decoder, as the module gets it, refuses bitmaps whose bytes
// cannot fill them, or which hold more pixels than the playback has left,
// before allocating anything; judged by the payload's own header when a
// 1 x 1 DIB carries a PNG.
TEST(MetafileDib, DecoderKeepsToTheBytesAndPixelBudgets) {
  static std::string (*decodeDib)(TByteSpan, uint64_t, const std::atomic<bool>*, TMetafileDib&) = nullptr;
  SetMetafileRenderer([](const TMetafileJob& job) {
    decodeDib = job.decodeDib;
    return std::string();
  });
  TBitmap32 bitmap;
  DecodeWmf(Span(TWmf().Build()), bitmap, nullptr);
  ASSERT_NE(decodeDib, nullptr);
  std::string hostile;
  Put32(hostile, 40);
  Put32(hostile, 15000);
  Put32(hostile, 15000);
  hostile += Words({1, 24});
  hostile += std::string(100, '\0');
  TMetafileDib out;
  EXPECT_NE(decodeDib(Span(hostile), 1u << 30, nullptr, out).find("too few bytes"), std::string::npos);
  EXPECT_EQ(out.pixels, nullptr);
  TBmpOptions options;
  options.fileHeader = false;
  EXPECT_EQ(decodeDib(Span(MakeBmp(6, 4, options)), 1u << 30, nullptr, out), "");
  EXPECT_EQ(out.width, 6);
  EXPECT_EQ(out.height, 4);
  ASSERT_NE(out.release, nullptr);
  out.release(out.owner);
  // 24 pixels do not fit in 23.
  EXPECT_NE(decodeDib(Span(MakeBmp(6, 4, options)), 23, nullptr, out), "");
  EXPECT_TRUE(out.overBudget);
  EXPECT_EQ(out.pixels, nullptr);
  SetMetafileRenderer(metafile::RenderMetafileJob);
}

// ---- hostile metafiles: budgets -----------------------------------------

std::string MakeDosEps(const std::string& tiff, const std::string& wmf);

// A bare DIB header of 1 x 1 pixels at 24 bits whose payload is an image
// file (compression 5: PNG).
std::string PngDib(const std::string& png) {
  std::string s;
  Put32(s, 40);
  Put32(s, 1);
  Put32(s, 1);
  s += Words({1, 24});
  Put32(s, 5);
  Put32(s, int64_t(png.size()));
  s += std::string(16, '\0');
  return s + png;
}

// StretchDIBits of a DIB over the whole 100 x 100 frame.
void StretchDib(TWmf& w, const std::string& dib) {
  std::string p;
  Put32(p, 0x00CC0020);
  p += Words({0, 1, 1, 0, 0, 100, 100, 0, 0});
  w.Rec(0x0F43, p + dib);
}

TDecodeResult LoadBytes(const std::string& bytes, const char* name, TBitmap32& bitmap) {
  test::TTempDir dir;
  test::WriteFile(dir / name, bytes);
  return LoadPicture((dir / name).string(), bitmap);
}

// The size that counts is the PNG's, not the DIB header's: a 1 x 1 DIB
// carrying 6000 x 5000 pixels (more than a playback may decode) is not drawn,
// in a WMF or in the WMF preview of an EPS, and the picture says it is
// incomplete.
TEST_F(MetafileTest, EmbeddedPngIsJudgedByItsOwnSize) {
  TWmf w;
  StretchDib(w, PngDib(test::MakeBlankPng(6000, 5000)));
  const std::string wmf = w.Build();
  for (const auto& [bytes, name] : {std::pair{wmf, "a.wmf"}, std::pair{MakeDosEps("", wmf), "a.eps"}}) {
    SCOPED_TRACE(name);
    TBitmap32 bitmap;
    EXPECT_TRUE(LoadBytes(bytes, name, bitmap).Incomplete);
    EXPECT_EQ(bitmap.Pixel(50, 50), Color32(255, 255, 255));
  }
  // Within the budget, the same PNG draws (black) and the picture is whole.
  TWmf small;
  StretchDib(small, PngDib(test::MakeBlankPng(300, 200)));
  TBitmap32 bitmap;
  EXPECT_FALSE(LoadBytes(small.Build(), "b.wmf", bitmap).Incomplete);
  EXPECT_EQ(bitmap.Pixel(50, 50), Color32(0, 0, 0));
}

// Pattern brushes share the one pixel budget with every other bitmap: 40
// brushes of 1024 x 1024 would hold 160 MB. Those past the budget are not
// made, so the last one fills with its plain colour (white), not its black
// pattern.
TEST_F(MetafileTest, PatternBrushesShareOnePixelBudget) {
  const std::string dib = PngDib(test::MakeBlankPng(1024, 1024));
  TWmf w;
  TEmf e;
  for (int i = 0; i < 40; ++i) {
    w.Rec(0x0142, Words({5, 0}) + dib);
    std::string p = TEmf::Ints({i + 1, 0, 32, 40, 72, int64_t(dib.size()) - 40});
    e.Rec(94, p + dib);
  }
  w.Pen(5, 0, 0);
  w.Select(39);
  w.Select(40);
  w.Rec(0x041B, {100, 100, 0, 0});
  e.Select(40);
  e.Select(0x80000008);  // NULL_PEN
  e.Rec(43, TEmf::Ints({0, 0, 100, 100}));
  for (const auto& [bytes, name] : {std::pair{w.Build(), "a.wmf"}, std::pair{e.Build(), "a.emf"}}) {
    SCOPED_TRACE(name);
    TBitmap32 bitmap;
    EXPECT_TRUE(LoadBytes(bytes, name, bitmap).Incomplete);
    EXPECT_EQ(bitmap.Pixel(50, 50), Color32(255, 255, 255));
  }
}

// An EMF over a canvas of width x height pixels (96 per inch).
std::string EmfOfSize(const TEmf& e, int width, int height) {
  return e.Build(int(width * 2540 / 96), int(height * 2540 / 96));
}

void Fills(TEmf& e, int count, int width, int height) {
  for (int i = 0; i < count; ++i) e.Rec(43, TEmf::Ints({0, 0, width, height}));
}

// Work that grows past its budget ends the playback: what was drawn stays
// and the picture is incomplete. Each case would otherwise run for tens of
// seconds.
TEST_F(MetafileTest, DrawingWorkEndsAtTheBudget) {
  struct TCase {
    const char* name;
    std::function<std::string()> build;
  };
  const TCase cases[] = {
      {"2000 full-canvas fills", [] {
         TEmf e;
         e.BlueFill();
         Fills(e, 2000, 6000, 4000);
         return EmfOfSize(e, 6000, 4000);
       }},
      {"a 2001-point star as the clip path", [] {
         TEmf e;
         e.BlueFill();
         const int n = 2001, size = 2000;
         std::string points = TEmf::Ints({0, 0, size, size, n});
         for (int i = 0; i < n; ++i) {
           const double a = 2 * M_PI * double((int64_t(i) * 1000) % n) / n;
           points += TEmf::Ints({std::lround(size / 2.0 * (1 + std::cos(a))), std::lround(size / 2.0 * (1 + std::sin(a)))});
         }
         e.Rec(59, "");
         e.Rec(3, points);
         e.Rec(60, "");
         e.Rec(67, TEmf::Ints({1}));  // RGN_AND
         Fills(e, 200, size, size);
         return EmfOfSize(e, size, size);
       }},
      {"600 strips combined into the clip by XOR", [] {
         TEmf e;
         e.BlueFill();
         const int size = 2000;
         for (int i = 0; i < 600; ++i) {
           e.Rec(59, "");
           e.Rec(43, TEmf::Ints({i * 3, 0, i * 3 + 2, size}));
           e.Rec(60, "");
           e.Rec(67, TEmf::Ints({3}));  // RGN_XOR
         }
         Fills(e, 200, size, size);
         return EmfOfSize(e, size, size);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap32 bitmap;
    EXPECT_TRUE(DecodeEmf(Span(c.build()), bitmap, nullptr).Incomplete);
    // The first fill was drawn before the budget ran out.
    bool blue = false;
    for (int x = 0; x < bitmap.Width() && !blue; x += 7) blue = Near(bitmap.Pixel(x, bitmap.Height() / 2), Rgb(kBlue));
    EXPECT_TRUE(blue);
  }
}

// A clip path that crosses itself keeps its fill rule: the centre of a
// five-pointed star is outside it by alternate filling, inside by winding.
TEST_F(MetafileTest, SelfCrossingClipPathKeepsItsFillRule) {
  for (const int fillMode : {1, 2}) {
    SCOPED_TRACE(fillMode);
    TEmf e;
    e.BlueFill();
    e.Rec(19, TEmf::Ints({fillMode}));
    std::string points = TEmf::Ints({0, 0, 100, 100, 5});
    for (int i = 0; i < 5; ++i) {
      const double a = -M_PI / 2 + i * 4 * M_PI / 5;
      points += TEmf::Ints({std::lround(50 + 48 * std::cos(a)), std::lround(50 + 48 * std::sin(a))});
    }
    e.Rec(59, "");
    e.Rec(3, points);
    e.Rec(60, "");
    e.Rec(67, TEmf::Ints({5}));  // RGN_COPY
    Fills(e, 1, 100, 100);
    TBitmap32 bitmap;
    EXPECT_FALSE(DecodeEmf(Span(e.Build()), bitmap, nullptr).Incomplete);
    EXPECT_EQ(Near(bitmap.Pixel(50, 52), Rgb(kBlue)), fillMode == 2);
    EXPECT_TRUE(Near(bitmap.Pixel(50, 10), Rgb(kBlue)));   // the top point
    EXPECT_FALSE(Near(bitmap.Pixel(5, 95), Rgb(kBlue)));   // between points
  }
}

// 40,000 objects never deleted, then two freed and made again: each new
// object still takes the lowest free slot (the blue brush slot 7, the red
// one slot 30000, the hollow pen a new slot 40000).
TEST_F(MetafileTest, WmfObjectTableOfManyObjectsKeepsLowestFreeSlot) {
  TWmf w;
  for (int i = 0; i < 40000; ++i) w.Pen(0, 1, 0);
  w.Rec(0x01F0, {7});
  w.Rec(0x01F0, {30000});
  w.Rec(0x01F0, {7});  // twice: freed once
  w.Brush(kBlue);      // slot 7
  w.Brush(kRed);       // slot 30000
  w.Pen(5, 0, 0);      // slot 40000
  w.Select(7);
  w.Select(40000);
  w.Rec(0x041B, {100, 100, 0, 0});
  TBitmap32 bitmap;
  DecodeWmf(Span(w.Build()), bitmap, nullptr);
  EXPECT_TRUE(Near(bitmap.Pixel(50, 50), Rgb(kBlue)));
}

// A DOS-binary EPS: the 30-byte header, PostScript, then the preview.
std::string MakeDosEps(const std::string& tiff, const std::string& wmf) {
  const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n";
  std::string s;
  Put32(s, 0xC6D3D0C5);
  Put32(s, 30);
  Put32(s, int64_t(ps.size()));
  Put32(s, wmf.empty() ? 0 : int64_t(30 + ps.size()));
  Put32(s, int64_t(wmf.size()));
  Put32(s, tiff.empty() ? 0 : int64_t(30 + ps.size() + wmf.size()));
  Put32(s, int64_t(tiff.size()));
  Put16(s, 0xFFFF);
  return s + ps + wmf + tiff;
}

TEST_F(MetafileTest, EpsShowsItsTiffOrWmfPreview) {
  TTiffOptions options;
  const std::string tiff = MakeTiff(13, 9, options);
  TWmf w;
  w.BlueFill();
  w.Rec(0x041B, {100, 100, 0, 0});
  const std::string wmf = w.Build(true, 0, 0, 30, 20, 96);

  TBitmap32 bitmap;
  const std::string withTiff = MakeDosEps(tiff, "");
  DecodeEps(Span(withTiff), bitmap, nullptr);
  ASSERT_EQ(bitmap.Width(), 13);
  ASSERT_EQ(bitmap.Height(), 9);
  EXPECT_EQ(bitmap.Pixel(4, 7), ExpectedTiffPixel(options, 4, 7));
  EXPECT_EQ(TEpsReader().QuerySize(Span(withTiff)).Width, 13);

  const std::string withWmf = MakeDosEps("", wmf);
  DecodeEps(Span(withWmf), bitmap, nullptr);
  ASSERT_EQ(bitmap.Width(), 30);
  ASSERT_EQ(bitmap.Height(), 20);
  EXPECT_TRUE(Near(bitmap.Pixel(15, 10), Rgb(kBlue)));
  EXPECT_EQ(TEpsReader().QuerySize(Span(withWmf)).Height, 20);

  struct TCase {
    const char* name;
    std::string bytes;
    const char* error;
  } bad[] = {
      {"plain PostScript", "%!PS-Adobe-3.0 EPSF-3.0\n", "EPS: the file holds no preview picture"},
      {"binary without preview", MakeDosEps("", ""), "EPS: the file holds no preview picture"},
      {"preview cut short", withTiff.substr(0, withTiff.size() - 40), "EPS: the preview picture lies outside"},
      {"not EPS", "hello", "EPS: not an Encapsulated PostScript file"},
      {"broken preview", MakeDosEps("II*\0\x08\0\0\0\x01\0", ""), "EPS: "},
  };
  for (const TCase& c : bad) {
    SCOPED_TRACE(c.name);
    try {
      DecodeEps(Span(c.bytes), bitmap, nullptr);
      ADD_FAILURE() << "opened";
    } catch (const EImageError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
}

TEST_F(MetafileTest, RegistryHandsTheExtensionsToTheseReaders) {
  EXPECT_EQ(FindReader("a.WMF")->Name(), "WMF");
  EXPECT_EQ(FindReader("a.emf")->Name(), "EMF");
  EXPECT_EQ(FindReader("a.eps")->Name(), "EPS");
  test::TTempDir dir;
  TWmf w;
  w.BlueFill();
  w.Rec(0x041B, {100, 100, 0, 0});
  test::WriteFile(dir / "blue.wmf", w.Build());
  TBitmap32 bitmap;
  LoadPicture((dir / "blue.wmf").string(), bitmap);
  EXPECT_TRUE(Near(bitmap.Pixel(50, 50), Rgb(kBlue)));
}

// lumaro-cli opens the module only for metafiles and links no Qt itself.
TEST(MetafileCli, ConvertsThroughTheModuleWithoutLinkingQt) {
  std::string out;
  if (test::RunCommand("command -v ldd", out) == 0) {
    ASSERT_EQ(test::RunCommand("ldd '" + test::CliPath().string() + "'", out), 0);
    EXPECT_EQ(out.find("Qt6"), std::string::npos) << out;
  }
  test::TTempDir dir;
  TWmf w;
  w.BlueFill();
  w.Rec(0x041B, {100, 100, 0, 0});
  test::WriteFile(dir / "in.wmf", w.Build());
  ASSERT_EQ(test::RunCommand("'" + test::CliPath().string() + "' convert '" + (dir / "in.wmf").string() + "' '" +
                                 (dir / "out.ppm").string() + "'",
                             out),
            0);
  const std::string ppm = test::ReadFile(dir / "out.ppm");
  ASSERT_GT(ppm.size(), 3u);
  // The last pixel is blue.
  EXPECT_EQ(ppm.substr(ppm.size() - 3), std::string("\0\0\xff", 3));
}

// The fuzzer's seeds must keep reaching past the headers.
TEST_F(MetafileTest, FuzzSeedsDecode) {
  const auto seeds = test::FuzzSeedsDir() / "metafile_fuzzer";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    SCOPED_TRACE(entry.path().filename().string());
    TBitmap32 bitmap;
    const std::string bytes = test::ReadFile(entry.path());
    EXPECT_NO_THROW(LoadPicture(entry.path().string(), bitmap));
    EXPECT_FALSE(bitmap.Empty());
    ++count;
  }
  EXPECT_GE(count, 4);
}

// ---- the sample corpus ----------------------------------------------------

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream s(line);
  std::string part;
  while (std::getline(s, part, '\t')) parts.push_back(part);
  return parts;
}

// The manifest measures WMF at 72 pixels per inch and EMF by their bounds;
// this viewer draws at 96 per inch from the placeable header or the EMF
// frame, which the notes give in millimetres.
bool ExpectedSize(const std::string& path, const std::vector<std::string>& f, double& w, double& h) {
  const std::string ext = path.substr(path.find_last_of('.') + 1);
  if (ext == "wmf") {
    w = std::stod(f[3]) * 96 / 72;
    h = std::stod(f[4]) * 96 / 72;
    return true;
  }
  if (ext == "emf") {
    const size_t at = f[5].find("rclFrame ");
    if (at == std::string::npos) return false;
    double mmW = 0, mmH = 0;
    if (std::sscanf(f[5].c_str() + at, "rclFrame %lfx%lf mm", &mmW, &mmH) != 2) return false;
    w = mmW * 96 / 25.4;
    h = mmH * 96 / 25.4;
    return true;
  }
  w = std::stod(f[3]);  // EPS previews are drawn one pixel per point
  h = std::stod(f[4]);
  return true;
}

TEST_F(MetafileTest, SampleCorpusOpensWithItsSize) {
  const auto dir = test::SamplesDir();
  if (dir.empty()) GTEST_SKIP() << "sample corpus not present";
  std::ifstream manifest(dir / "MANIFEST.tsv");
  ASSERT_TRUE(manifest);
  std::string line;
  std::getline(manifest, line);
  int checked = 0;
  TBitmap32 bitmap;
  while (std::getline(manifest, line)) {
    const auto f = SplitTabs(line);
    if (f.size() < 6) continue;
    const std::string ext = f[0].substr(f[0].find_last_of('.') + 1);
    if (ext != "wmf" && ext != "emf" && ext != "eps") continue;
    SCOPED_TRACE(f[0]);
    ++checked;
    const std::string path = (dir / f[0]).string();
    const bool bad = f[5].find("BAD") != std::string::npos;
    try {
      LoadPicture(path, bitmap);
    } catch (const EImageError& e) {
      const std::string what = e.what();
      // PostScript without a preview is refused by design.
      if (!bad && what.find("no preview") == std::string::npos) ADD_FAILURE() << what;
      continue;
    }
    if (bad) continue;
    double w = 0, h = 0;
    ASSERT_TRUE(ExpectedSize(f[0], f, w, h));
    EXPECT_NEAR(bitmap.Width(), w, 1.5);
    EXPECT_NEAR(bitmap.Height(), h, 1.5);
  }
  EXPECT_GE(checked, 10);
}

// The TIFF previews of the sample EPS files against imagemagick's decode of
// the same bytes (no metafile renderer exists here to compare the others with).
TEST_F(MetafileTest, EpsPreviewsAgreeWithImagemagick) {
  const auto dir = test::SamplesDir();
  std::string out;
  if (dir.empty() || test::RunCommand("command -v convert", out) != 0)
    GTEST_SKIP() << "sample corpus or imagemagick not present";
  test::TTempDir tmp;
  int compared = 0;
  for (const char* name : {"binary_preview_map.eps", "illu10_preview.eps"}) {
    SCOPED_TRACE(name);
    const std::string eps = test::ReadFile(dir / "eps" / name);
    if (eps.empty()) continue;
    TByteReader r(Span(eps), "EPS");
    const TEpsHeader h = ParseEpsHeader(r);
    ASSERT_EQ(h.preview, TEpsPreview::Tiff);
    test::WriteFile(tmp / "preview.tif", eps.substr(h.previewStart, h.previewSize));
    ASSERT_EQ(test::RunCommand("convert '" + (tmp / "preview.tif").string() + "' -alpha off '" +
                                   (tmp / "ref.ppm").string() + "' 2>/dev/null",
                               out),
              0);
    TBitmap32 ours, ref;
    DecodeEps(Span(eps), ours, nullptr);
    DecodePnm(Span(test::ReadFile(tmp / "ref.ppm")), ref);
    ASSERT_EQ(ours.Width(), ref.Width());
    ASSERT_EQ(ours.Height(), ref.Height());
    size_t close = 0;
    for (int y = 0; y < ref.Height(); ++y)
      for (int x = 0; x < ref.Width(); ++x) close += Near(ours.Pixel(x, y) | 0xFF000000u, ref.Pixel(x, y), 2);
    EXPECT_GE(double(close), 0.99 * double(ref.PixelCount()));
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace formats_metafile_test
}  // namespace
}  // namespace lumaro
