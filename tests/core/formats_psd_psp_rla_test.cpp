// Photoshop, Paint Shop Pro and Alias/Wavefront readers on fixtures encoded
// here (each format's small encoder side sits beside its tests), truncated and
// hostile files as tables, and the sample corpus with a reference decoder.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "picture/ImageFormats.h"
#include "picture/formats/PngReader.h"
#include "picture/formats/PsdReader.h"
#include "picture/formats/PspReader.h"
#include "picture/formats/RlaReader.h"
#include "tests/support/PixelCompare.h"
#include "tests/support/TestPaths.h"

namespace lumaro {
namespace {
namespace formats_psd_psp_rla_test {

// The returned view does not own its bytes, so the string must outlive it. Calls such as
// DecodePsd(Span(MakePsd(...)), b) are sound because the temporary string lives until the end of
// the full expression, after the decoder has returned.
TByteSpan Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Keeps the low 16 bits: the casts to char drop the rest, so Be32 and callers passing an int need
// no masking of their own for values that fit.
void Be16(std::string& s, uint32_t v) { s += char(v >> 8), s += char(v); }
void Be32(std::string& s, uint32_t v) { Be16(s, v >> 16), Be16(s, v & 0xFFFF); }
void Le16(std::string& s, uint32_t v) { s += char(v), s += char(v >> 8); }
void Le32(std::string& s, uint32_t v) { Le16(s, v & 0xFFFF), Le16(s, v >> 16); }
// Overwrites two bytes in place and leaves the length alone, so later offsets in a fixture stay
// valid. Both at and at + 1 must lie inside the string.
void PutBe16(std::string& s, size_t at, uint32_t v) { s[at] = char(v >> 8), s[at + 1] = char(v); }

// A picture with flat stretches (so that runs occur) and gradients; every
// channel differs.
uint8_t Sample(int channel, int x, int y) {
  // Values wrap modulo 256 through the cast. Channels 3 and up share the default formula, so a
  // second extra channel repeats the alpha samples. Tests lean on single values: channel 0 is 200
  // for x < 10 and 105 at (15, 0).
  switch (channel) {
    case 0: return x < 10 ? 200 : uint8_t(x * 7 + y);
    case 1: return uint8_t(x * y + 3);
    case 2: return y < 5 ? 17 : uint8_t(255 - x * 4);
    default: return uint8_t(x * 9 + y * 5);  // alpha, matte, mask
  }
}

using test::SamePixels;

// Turns the outcome of a decode into text that a table can compare: the message of an EImageError,
// or an empty string when nothing was thrown. An exception of another type passes through and
// fails the test.
std::string ErrorOf(const std::function<void()>& decode) {
  try {
    decode();
  } catch (const EImageError& e) {
    return e.what();
  }
  return "";
}

// ---------------------------------------------------------------- Photoshop

// PackBits: n >= 0 copies n + 1 bytes, n < 0 repeats the next byte 1 - n times.
std::string PackBits(const std::string& row) {
  std::string out;
  size_t i = 0;
  while (i < row.size()) {
    size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 2) {
      // A run of 2 gives the count byte -1 and a run of 128 gives -127, so the count -128 does not
      // occur in this output. "aab" becomes -1 'a' 0 'b'.
      out += char(1 - int(run)), out += row[i];
      i += run;
      continue;
    }
    // The literal grows until the two bytes after it are equal, since those start a run of their
    // own. In "abcc" it stops at 2 bytes, giving 1 'a' 'b', and the next round writes -1 'c'.
    size_t lit = 1;
    while (i + lit < row.size() && lit < 128 && !(i + lit + 1 < row.size() && row[i + lit] == row[i + lit + 1])) ++lit;
    out += char(lit - 1);
    out += row.substr(i, lit);
    i += lit;
  }
  return out;
}

// One Photoshop fixture: MakePsd encodes it and PsdExpected says how it should look. Several
// tables give compression as false or true, which convert to 0 (raw) and 1 (PackBits).
struct TPsdCase {
  const char* name;
  int mode, depth, channels;
  int compression;  // 0 raw, 1 PackBits, 2 zip, 3 zip with row prediction
};

// The row prediction of compression 3: differences along the row, of 16-bit
// words, or of the bytes of 32-bit samples after splitting them into runs.
std::string PredictRow(const std::string& row, int depth) {
  std::string out = row;
  const size_t n = row.size();
  if (depth == 8) {
    // Visits n - 1 down to 1 and leaves the first byte as it is, the start value from which a
    // decoder sums up the row. The bytes 200 200 207 become 200 0 7; differences wrap modulo 256.
    for (size_t x = n; x-- > 1;) out[x] = char(uint8_t(row[x]) - uint8_t(row[x - 1]));
  } else if (depth == 16) {
    // The difference is taken between whole big-endian words, so a borrow passes from the low to
    // the high byte: 0x0100 after 0x00FF is stored as 00 01. Differencing the bytes one by one
    // would give another result.
    for (size_t x = n / 2; x-- > 1;) {
      const unsigned v = (uint8_t(row[2 * x]) << 8 | uint8_t(row[2 * x + 1])) -
                         (uint8_t(row[2 * x - 2]) << 8 | uint8_t(row[2 * x - 1]));
      out[2 * x] = char(v >> 8), out[2 * x + 1] = char(v);
    }
  } else if (depth == 32) {
    // Two samples A and B become A0 B0 A1 B1 A2 B2 A3 B3, most significant bytes first. The
    // differences then run through the whole row, across the borders between the four byte planes,
    // so a decoder must sum first and interleave afterwards.
    const size_t w = n / 4;
    std::string split(n, '\0');
    for (size_t x = 0; x < w; ++x)
      for (size_t b = 0; b < 4; ++b) split[b * w + x] = row[4 * x + b];
    out = split;
    for (size_t i = n; i-- > 1;) out[i] = char(uint8_t(split[i]) - uint8_t(split[i - 1]));
  }
  return out;
}

// A document without layers whose composite holds Sample() in each channel
// (bitmap mode: a checker; indexed: Sample(0) as the index into a ramp).
std::string MakePsd(int w, int h, const TPsdCase& c, int transparentIndex = -1) {
  // The fixed header takes 26 bytes, with height written before width. Three length-prefixed
  // sections follow (colour table, resources, layers), then the compression word and the pixels.
  // The table of damaged files patches these positions by number, so a change of layout here must
  // be carried over there.
  std::string s = "8BPS";
  Be16(s, 1);
  s += std::string(6, '\0');
  Be16(s, c.channels);
  Be32(s, h), Be32(s, w);
  Be16(s, c.depth), Be16(s, c.mode);
  if (c.mode == 2) {
    // The table is planar: 256 reds, then 256 greens, then 256 blues. Entry i is (i, 255 - i, i /
    // 2), the formula that PsdExpected repeats for mode 2.
    Be32(s, 768);
    for (int part = 0; part < 3; ++part)
      for (int i = 0; i < 256; ++i) s += char(part == 0 ? i : part == 1 ? 255 - i : i / 2);
  } else {
    Be32(s, 0);
  }
  std::string res;
  if (transparentIndex >= 0) {
    // The resource holds the transparent palette index as one 16-bit word. The default of -1 means
    // no resource and a section length of 0, because 0 is itself a valid index.
    res = "8BIM";
    Be16(res, 1047);
    res += std::string(2, '\0');  // empty name, padded
    Be32(res, 2);
    Be16(res, transparentIndex);
  }
  Be32(s, uint32_t(res.size()));
  s += res;
  Be32(s, 0);  // no layers
  Be16(s, uint32_t(c.compression));
  const bool rle = c.compression == 1;
  std::vector<std::string> rows;
  // Planes follow one another: the rows of channel 0 come first, then those of channel 1. A file
  // cut short therefore loses its last channels before its first ones.
  for (int ch = 0; ch < c.channels; ++ch)
    for (int y = 0; y < h; ++y) {
      std::string row;
      for (int x = 0; x < w; ++x) {
        const uint8_t v = Sample(ch, x, y);
        if (c.depth == 1) {
          // Starts a new byte at every eighth pixel and fills it from the most significant bit.
          // Pixel 9 is bit 0x40 of the second byte; unused bits at the end of a row stay 0. A set
          // bit stands for black, as PsdExpected has it.
          if (x % 8 == 0) row += '\0';
          if ((x + y) % 3 == 0) row.back() = char(row.back() | (0x80 >> (x % 8)));
        } else if (c.depth == 8) {
          row += char(v);
        } else if (c.depth == 16) {
          // Multiplying by 257 repeats the byte in both halves of the word, so 0 and 255 map
          // exactly to 0 and 65535, and the high byte alone gives back the sample.
          Be16(row, v * 257u);
        } else {
          float f = v / 255.0f;
          uint32_t bits;
          std::memcpy(&bits, &f, 4);
          Be32(row, bits);
        }
      }
      // PackBits and the prediction work on single rows, so no run or difference reaches into the
      // next row. Zip, below, packs the joined rows of the whole picture as one stream.
      rows.push_back(rle ? PackBits(row) : c.compression == 3 ? PredictRow(row, c.depth) : row);
    }
  // The packed lengths of the rows of all channels stand together ahead of the data: 3 channels of
  // 8 rows make 24 entries, or 48 bytes.
  if (rle)
    for (const auto& r : rows) Be16(s, uint32_t(r.size()));
  std::string data;
  for (const auto& r : rows) data += r;
  if (c.compression >= 2) {
    // compress needs room for the worst case and then sets size to the length really used; the
    // substr below drops the slack, which would otherwise follow the stream as zero bytes.
    uLongf size = compressBound(uLong(data.size()));
    std::string z(size, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()));
    data = z.substr(0, size);
  }
  return s + data;
}

// Undoes matting on white, where a stored value is v * a / 255 + (255 - a). For c = 200 and a =
// 128 this gives (200 - 127) * 255 / 128 = 145. Sample() does not respect the matte, so values
// darker than its white share occur and are clamped to 0. The first line also keeps a = 0 out of
// the division.
uint8_t Unblend(uint8_t c, uint8_t a) {
  if (a == 0 || a == 255) return c;
  return uint8_t(std::clamp((int(c) - (255 - a)) * 255 / a, 0, 255));
}

// Works out from Sample() what the decoder should show, without reading the encoded file. The
// alpha is the second channel in grey pictures and the fourth in RGB ones.
TColor32 PsdExpected(const TPsdCase& c, int x, int y) {
  const uint8_t r = Sample(0, x, y), g = Sample(1, x, y), b = Sample(2, x, y), k = Sample(3, x, y);
  switch (c.mode) {
    case 0: return (x + y) % 3 == 0 ? Color32(0, 0, 0) : Color32(255, 255, 255);
    case 1: return c.channels > 1 ? Color32(Unblend(r, g), Unblend(r, g), Unblend(r, g), g) : Color32(r, r, r);
    case 2: return Color32(r, 255 - r, r / 2);
    // CMYK samples are stored inverted, 255 meaning no ink, so a colour is the plain product of
    // its own channel and the black channel: 200 with k = 255 stays 200, and k = 0 gives black.
    case 4: return Color32(uint8_t(r * k / 255), uint8_t(g * k / 255), uint8_t(b * k / 255));
    default:
      if (c.channels > 3) return Color32(Unblend(r, k), Unblend(g, k), Unblend(b, k), k);
      return Color32(r, g, b);
  }
}

TEST(PsdReader, DecodesModesDepthsAndCompressions) {
  const TPsdCase cases[] = {
      {"rgb 8 raw", 3, 8, 3, false},        {"rgb 8 rle", 3, 8, 3, true},
      {"rgb 16 rle", 3, 16, 3, true},       {"rgb 16 raw", 3, 16, 3, false},
      {"rgb 32 float", 3, 32, 3, false},    {"rgba 8 rle (matted on white)", 3, 8, 4, true},
      {"rgb + 2 extra, rle", 3, 8, 5, true}, {"grey 8 rle", 1, 8, 1, true},
      {"grey + alpha 16", 1, 16, 2, false}, {"indexed rle", 2, 8, 1, true},
      {"bitmap rle", 0, 1, 1, true},        {"bitmap raw", 0, 1, 1, false},
      {"cmyk rle", 4, 8, 4, true},          {"duotone as grey", 8, 8, 1, false},
      {"rgb 8 zip", 3, 8, 3, 2},            {"rgba 16 zip", 3, 16, 4, 2},
      {"rgb 8 zip predicted", 3, 8, 3, 3},  {"grey + alpha 16 zip predicted", 1, 16, 2, 3},
      {"rgb 32 float zip predicted", 3, 32, 3, 3}, {"bitmap zip", 0, 1, 1, 2},
  };
  for (const TPsdCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPsdCase expectedAs = c;
    if (c.mode == 3 && c.channels == 5) expectedAs.channels = 4;  // the first extra channel is alpha
    // Duotone is expected to look like plain grey. Without this change PsdExpected would take mode
    // 8 for RGB and expect three different channels.
    if (c.mode == 8) expectedAs.mode = 1;
    // The widths 47 and 9 are no multiples of 8, so bitmap rows end in a partly used byte; at
    // width 9 the second byte carries a single pixel. 1 x 1 is the smallest picture possible.
    for (const auto& [w, h] : {std::pair{47, 33}, std::pair{1, 1}, std::pair{9, 2}}) {
      TBitmap32 b;
      DecodePsd(Span(MakePsd(w, h, c)), b);
      EXPECT_TRUE(SamePixels(b, w, h, [&](int x, int y) { return PsdExpected(expectedAs, x, y); }, 1));
    }
  }
}

TEST(PsdReader, IndexedTransparencyResource) {
  const TPsdCase c{"indexed", 2, 8, 1, false};
  TBitmap32 b;
  DecodePsd(Span(MakePsd(20, 3, c, 200)), b);  // Sample(0) is 200 for x < 10
  EXPECT_EQ(AlphaOf(b.Pixel(0, 0)), 0);
  EXPECT_EQ(AlphaOf(b.Pixel(15, 0)), 255);
}

// Decodes Lab fixtures and runs the same samples through a Little CMS transform, pixel by pixel.
// The two conversions round differently, hence the allowed distance of 2 levels per channel.
TEST(PsdReader, LabComesOutAsLittleCmsShowsIt) {
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);  // D50
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // cmsFLAGS_NOOPTIMIZE keeps Little CMS from replacing the pipeline with a precalculated table,
  // whose interpolation errors would add to the distance measured here.
  cmsHTRANSFORM t = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  ASSERT_NE(t, nullptr);
  const TPsdCase cases[] = {
      {"Lab 8 raw", 9, 8, 3, 0}, {"Lab 16 rle", 9, 16, 3, 1}, {"Lab 8 zip predicted", 9, 8, 3, 3},
      {"Lab 16 zip, with alpha", 9, 16, 4, 2},
  };
  for (const TPsdCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap32 b;
    DecodePsd(Span(MakePsd(47, 33, c)), b);
    ASSERT_EQ(b.Width(), 47);
    int compared = 0;
    for (int y = 0; y < 33; ++y)
      for (int x = 0; x < 47; ++x) {
        // With alpha, the stored colours are matted on Lab white (255, 128, 128).
        const uint8_t a = c.channels > 3 ? Sample(3, x, y) : 255;
        // The same reversal as in Unblend, with the background given per channel, since Lab white
        // is not 255 throughout. For v = 150, white = 128 and a = 128 it gives (150 - 63) * 255 /
        // 128 = 173.
        auto unmatte = [&](int v, int white) {
          return a == 0 || a == 255 ? uint8_t(v) : uint8_t(std::clamp((v - white * (255 - a) / 255) * 255 / a, 0, 255));
        };
        const uint8_t in[3] = {unmatte(Sample(0, x, y), 255), unmatte(Sample(1, x, y), 128), unmatte(Sample(2, x, y), 128)};
        // Bytes to Lab units: 0 to 255 spans 0 to 100 in lightness, and 128 is the zero point of
        // both colour axes. The 16-bit cases can use the byte values too, since their words are
        // the same bytes times 257.
        const cmsCIELab lab{in[0] * 100.0 / 255.0, in[1] - 128.0, in[2] - 128.0};
        uint8_t out[3];
        cmsDoTransform(t, &lab, out, 1);
        const TColor32 got = b.Pixel(x, y);
        ASSERT_EQ(AlphaOf(got), a);
        // Colours outside sRGB may be clipped either way: compare the rest.
        const uint8_t mine[3] = {RedOf(got), GreenOf(got), BlueOf(got)};
        auto clipped = [](const uint8_t* v) { return std::any_of(v, v + 3, [](uint8_t e) { return e == 0 || e == 255; }); };
        if (clipped(out) || clipped(mine)) continue;
        ++compared;
        ASSERT_NEAR(RedOf(got), out[0], 2) << x << "," << y;
        ASSERT_NEAR(GreenOf(got), out[1], 2) << x << "," << y;
        ASSERT_NEAR(BlueOf(got), out[2], 2) << x << "," << y;
      }
    EXPECT_GT(compared, 40);  // the pattern is mostly outside sRGB; enough remain
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
}

TEST(PsdReader, TruncatedRleKeepsDecodedRows) {
  const TPsdCase c{"rgb", 3, 8, 3, true};
  const std::string full = MakePsd(40, 30, c);
  // Cut inside the green plane: red is whole, green partly there, blue absent.
  const std::string cut = full.substr(0, full.size() - full.size() / 4);
  TBitmap32 b;
  DecodePsd(Span(cut), b);
  ASSERT_EQ(b.Width(), 40);
  EXPECT_EQ(RedOf(b.Pixel(39, 29)), Sample(0, 39, 29));
  EXPECT_EQ(BlueOf(b.Pixel(39, 29)), 0);  // not reached: black
  // The picture has no alpha channel, so rows that were not reached come out opaque, not
  // transparent as in the Paint Shop Pro and RLA readers.
  EXPECT_EQ(AlphaOf(b.Pixel(39, 29)), 255);
}

TEST(PsdReader, HostileAndTruncatedFilesFailCleanly) {
  const TPsdCase rgb{"rgb", 3, 8, 3, true};
  const std::string good = MakePsd(16, 8, rgb);
  // 26 bytes of header, three section lengths of 4 bytes, each 0, and the compression word put the
  // table at 40. It has 24 entries of 2 bytes for this 16 x 8 RGB picture, so cutting at table +
  // 48 leaves a complete table and no pixel data.
  const size_t table = 26 + 4 + 4 + 4 + 2;  // where the row-length table starts
  // Edits a copy, so that each damaged file differs from the good one by its own change alone and
  // entries cannot affect one another.
  auto with = [&](const std::function<void(std::string&)>& change) {
    std::string s = good;
    change(s);
    return s;
  };
  // The patched header positions are those MakePsd writes: version at 4, channels at 12, height at
  // 14, width at 18, depth at 22, mode at 24, and the first section length at 26. The error need
  // only be the beginning of the message.
  struct TBad {
    const char* name;
    std::string bytes;
    const char* error;
  } bad[] = {
      {"empty", "", "PSD: not a Photoshop document"},
      {"signature", with([](std::string& s) { s[0] = 'X'; }), "PSD: not a Photoshop document"},
      {"version 3", with([](std::string& s) { PutBe16(s, 4, 3); }), "PSD: unknown file version 3"},
      {"no channels", with([](std::string& s) { PutBe16(s, 12, 0); }), "PSD: bad channel count 0"},
      {"depth 12", with([](std::string& s) { PutBe16(s, 22, 12); }), "PSD: unsupported sample depth"},
      {"mode 5", with([](std::string& s) { PutBe16(s, 24, 5); }), "PSD: unknown colour mode 5"},
      {"Lab at 1 bit", with([](std::string& s) { PutBe16(s, 24, 9), PutBe16(s, 22, 1); }),
       "PSD: 1 bit per sample outside bitmap mode"},
      {"zero width", with([](std::string& s) { s[18] = s[19] = s[20] = s[21] = 0; }), "PSD: invalid picture size"},
      {"huge size", with([](std::string& s) { s[14] = s[18] = 0x7F; }), "PSD: picture of"},
      {"30000 x 30000 from a short file",
       with([](std::string& s) { s[16] = s[20] = 0x3A, s[17] = s[21] = char(0x98); }), "PSD: the file is too short"},
      {"indexed without palette", with([](std::string& s) { PutBe16(s, 24, 2), PutBe16(s, 12, 1); }),
       "PSD: the colour table of an indexed picture is missing"},
      {"section past the end", with([](std::string& s) { s[26] = char(0x7F); }), "PSD: "},
      {"compression 4", with([](std::string& s) { PutBe16(s, table - 2, 4); }), "PSD: unknown compression 4"},
      // PackBits data read as zip is no zlib stream: not one row comes out.
      {"not a zlib stream", with([](std::string& s) { PutBe16(s, table - 2, 2); }),
       "PSD: the zip-compressed pixel data is damaged or cut short"},
      {"header only", good.substr(0, 26), "PSD: the file ends early"},
      {"row table cut", good.substr(0, table + 10), "PSD: the file ends in the table of row lengths"},
      {"no rows", good.substr(0, table + 2 * 24), "PSD: the file ends before the pixel data does"},
      {"row lengths past the end", with([&](std::string& s) { PutBe16(s, table, 0xFFFF); }),
       "PSD: the file ends before the pixel data does"},
      {"raw data short", MakePsd(16, 8, {"raw", 3, 8, 3, false}).substr(0, 200),
       "PSD: the file ends before the pixel data does"},
  };
  for (const TBad& t : bad) {
    SCOPED_TRACE(t.name);
    TBitmap32 b;
    const std::string e = ErrorOf([&] { DecodePsd(Span(t.bytes), b); });
    // rfind with position 0 tests for a prefix: it returns 0 on a match and npos otherwise. A
    // decode without an error leaves e empty, which fails too, as the expected prefixes are not
    // empty.
    EXPECT_EQ(e.rfind(t.error, 0), 0u) << e;
  }
}

// ---------------------------------------------------------------- Alias/Wavefront

// Signed counts: n >= 0 repeats the next byte n + 1 times, n < 0 copies -n bytes.
std::string RlaRuns(const std::string& data) {
  std::string out;
  size_t i = 0;
  while (i < data.size()) {
    size_t run = 1;
    while (i + run < data.size() && run < 128 && data[i + run] == data[i]) ++run;
    if (run >= 2) {
      // The signs are the reverse of PackBits, and runs and literals both reach 128 bytes: 127 is
      // the longest run and -128 the longest literal. "aaab" becomes 2 'a' -1 'b'.
      out += char(run - 1), out += data[i];
      i += run;
      continue;
    }
    size_t lit = 1;
    while (i + lit < data.size() && lit < 128 && !(i + lit + 1 < data.size() && data[i + lit] == data[i + lit + 1]))
      ++lit;
    out += char(-int(lit));
    out += data.substr(i, lit);
    i += lit;
  }
  return out;
}

// Rows are written bottom first; row y of the picture holds Sample() values
// of y, so a flipped decode shows. Samples wider than a byte go as byte
// planes, most significant first.
std::string MakeRla(int w, int h, int colours, int mattes, int bits) {
  // Lays out a 740-byte header, a table with one 32-bit offset per row, then the rows. Header
  // fields not set below stay zero.
  std::string s(740, '\0');
  auto put = [&](size_t at, int v) { PutBe16(s, at, uint32_t(v)); };
  put(2, w + 9), put(6, h + 9);  // the full window is larger; the active window holds the pixels
  // Window edges are inclusive, so the width is right - left + 1. Starting at 5 and 3 instead of 0
  // shows up a reader that takes the right or top edge for the size.
  put(8, 5), put(10, 5 + w - 1), put(12, 3), put(14, 3 + h - 1);
  put(20, colours), put(22, mattes), put(26, 0xFFFE);
  put(668, bits), put(672, bits);
  const size_t table = s.size();
  // The offsets are reserved first and filled in as rows are appended, because a row's place is
  // known only once the rows before it are packed. They count from the start of the file.
  s += std::string(size_t(h) * 4, '\0');
  // Samples are scaled to the channel depth with rounding: 200 becomes 802 at 10 bits and 12 at 4
  // bits, while 8 bits leave it unchanged.
  const uint32_t maxval = (1u << bits) - 1;
  for (int i = 0; i < h; ++i) {
    const int y = h - 1 - i;
    const uint32_t at = uint32_t(s.size());
    for (int k = 0; k < 4; ++k) s[table + size_t(i) * 4 + size_t(k)] = char(at >> (24 - 8 * k));
    // A row is one record per channel, colours first and mattes last. A matte takes Sample(3),
    // whatever the number of colours before it.
    for (int c = 0; c < colours + mattes; ++c) {
      const int channel = c < colours ? c : 3;
      std::string high, low;
      for (int x = 0; x < w; ++x) {
        const uint32_t v = (Sample(channel, x, y) * maxval + 127) / 255;
        if (bits > 8) high += char(v >> 8), low += char(v);
        else high += char(v);
      }
      // Both byte planes go through the packer as one string, so a run may begin in the high bytes
      // and end in the low ones. Up to 8 bits, low is empty. The packed record must stay below
      // 65536 bytes to fit its 16-bit length.
      const std::string record = RlaRuns(high + low);
      Be16(s, uint32_t(record.size()));
      s += record;
    }
  }
  return s;
}

TEST(RlaReader, DecodesChannelsDepthsAndMatte) {
  struct TCase {
    int colours, mattes, bits;
  } cases[] = {{3, 0, 8}, {3, 1, 8}, {3, 1, 16}, {1, 0, 8}, {1, 1, 10}, {4, 1, 8}, {3, 1, 4}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colours << " colours, " << c.mattes << " mattes, " << c.bits << " bits");
    // At width 300 a row is longer than the 128 bytes one count can cover: channel 2 is a constant
    // 17 in these rows, which takes runs of 128, 128 and 44.
    for (const auto& [w, h] : {std::pair{47, 33}, std::pair{1, 1}, std::pair{300, 2}}) {
      TBitmap32 b;
      DecodeRla(Span(MakeRla(w, h, c.colours, c.mattes, c.bits)), b);
      // Few bits cannot hold the sample exactly. At 4 bits the levels lie 17 apart, so rounding
      // may move a value by up to 8 and the tolerance is 9: 200 is stored as 12 and comes back
      // near 204.
      const int tolerance = c.bits < 8 ? 255 / ((1 << c.bits) - 1) / 2 + 1 : 1;
      EXPECT_TRUE(SamePixels(b, w, h, [&](int x, int y) {
        const uint8_t a = c.mattes ? Sample(3, x, y) : 255;
        if (c.colours == 1) return Color32(Sample(0, x, y), Sample(0, x, y), Sample(0, x, y), a);
        return Color32(Sample(0, x, y), Sample(1, x, y), Sample(2, x, y), a);
      }, tolerance));
    }
  }
}

// With no colours and one matte, the matte samples are expected as the grey picture itself, not as
// the alpha of an empty one.
TEST(RlaReader, MatteAloneShowsAsGrey) {
  TBitmap32 b;
  DecodeRla(Span(MakeRla(12, 5, 0, 1, 8)), b);
  EXPECT_EQ(b.Pixel(7, 2), Color32(Sample(3, 7, 2), Sample(3, 7, 2), Sample(3, 7, 2)));
}

TEST(RlaReader, BrokenRowsStayTransparentOthersDecode) {
  std::string s = MakeRla(20, 6, 3, 1, 8);
  // The bottom row (first in the file) points past the end; the top row's
  // record is cut by the end of the file.
  s[740] = char(0x7F);
  // The three lost bytes belong to the matte record, which stands last in the row. The colours of
  // that row are still whole, yet the row is expected to stay transparent as a unit.
  s.resize(s.size() - 3);
  TBitmap32 b;
  DecodeRla(Span(s), b);
  EXPECT_EQ(b.Pixel(4, 5), 0u);  // bottom row
  EXPECT_EQ(b.Pixel(4, 0), 0u);  // top row, cut
  EXPECT_EQ(b.Pixel(4, 2), Color32(Sample(0, 4, 2), Sample(1, 4, 2), Sample(2, 4, 2), Sample(3, 4, 2)));
}

TEST(RlaReader, HostileAndTruncatedFilesFailCleanly) {
  const std::string good = MakeRla(16, 8, 3, 1, 8);
  auto with = [&](const std::function<void(std::string&)>& change) {
    std::string s = good;
    change(s);
    return s;
  };
  // Positions follow MakeRla: the active window at 8 to 15, colours at 20, mattes at 22 and the
  // colour depth at 668. The counts are signed, so 0xFFFF reads as -1. The offset table of the 8
  // rows takes the 32 bytes after the header.
  struct TBad {
    const char* name;
    std::string bytes;
    const char* error;
  } bad[] = {
      {"empty", "", "RLA: the file is shorter than its header"},
      {"header cut", good.substr(0, 739), "RLA: the file is shorter than its header"},
      {"empty window", with([](std::string& s) { PutBe16(s, 10, 0); }), "RLA: empty active window"},
      {"no channels", with([](std::string& s) { PutBe16(s, 20, 0), PutBe16(s, 22, 0); }),
       "RLA: no colour or matte channels"},
      {"negative channels", with([](std::string& s) { PutBe16(s, 20, 0xFFFF); }), "RLA: bad channel counts"},
      {"27 bits", with([](std::string& s) { PutBe16(s, 668, 27); }), "RLA: unsupported channel depth of 27 bits"},
      {"20000 x 10000 from a short file",
       with([](std::string& s) { PutBe16(s, 8, 0), PutBe16(s, 10, 19999), PutBe16(s, 12, 0), PutBe16(s, 14, 9999); }),
       "RLA: the file ends in the table of row offsets"},
      {"offset table only", good.substr(0, 740 + 32), "RLA: the file is too short for a picture"},
      {"every offset wrong", with([](std::string& s) { std::fill(s.begin() + 740, s.begin() + 740 + 32, '\x01'); }),
       "RLA: no row of the picture could be read"},
  };
  for (const TBad& t : bad) {
    SCOPED_TRACE(t.name);
    TBitmap32 b;
    const std::string e = ErrorOf([&] { DecodeRla(Span(t.bytes), b); });
    EXPECT_EQ(e.rfind(t.error, 0), 0u) << e;
  }
  // A big window whose offsets fit but whose runs could never fill it.
  std::string huge(740, '\0');
  // Describes 30000 x 1000 pixels in three channels. A two-byte run covers at most 128 pixels, so
  // a channel row needs 235 runs or 470 bytes, and the picture about 1.4 million bytes, against
  // 4740 in the file.
  PutBe16(huge, 10, 29999), PutBe16(huge, 14, 999), PutBe16(huge, 20, 3), PutBe16(huge, 668, 8);
  huge += std::string(1000 * 4, '\0');
  TBitmap32 b;
  EXPECT_EQ(ErrorOf([&] { DecodeRla(Span(huge), b); }).rfind("RLA: the file is too short for a picture", 0), 0u);
}

// ---------------------------------------------------------------- Paint Shop Pro

struct TPspLayer {
  // The position is on the canvas and may be negative or reach past its edges; the samples are
  // numbered from the layer's own corner. The writer stores the full width and height without
  // clipping.
  int left, top, width, height;
  // From 0 to 255. With a mask the two multiply, as opacity * mask / 255.
  uint8_t opacity;
  // A hidden layer is written with its samples like the others and marked by a flag, so it is up
  // to the reader to leave it out.
  bool visible;
  bool mask;  // a transparency mask holding Sample(3)
  // Read as 0xRRGGBB; the top byte plays no part. It makes layers tell apart where they overlap,
  // since Sample() alone would give equal pixels at equal layer coordinates.
  TColor32 tint;  // the layer's pixels: Sample() xor tint
};

// Counts above 128 repeat the next byte count - 128 times, smaller ones copy that many bytes. The
// run limit of 127 keeps 128 + run within a byte. Stretches of one or two bytes are written as
// literals of their own and not joined: "aaab" becomes 131 'a' 1 'b', and "abc" takes six bytes.
std::string PspRle(const std::string& data) {
  std::string out;
  size_t i = 0;
  while (i < data.size()) {
    size_t run = 1;
    while (i + run < data.size() && run < 127 && data[i + run] == data[i]) ++run;
    if (run >= 3) {
      out += char(128 + run), out += data[i];
      i += run;
    } else {
      const size_t lit = std::min<size_t>(run, 128);
      out += char(lit);
      out += data.substr(i, lit);
      i += lit;
    }
  }
  return out;
}

// Packs a whole channel at once, so runs may cross row borders, unlike the Photoshop rows. 0
// returns the data as it is, 1 is run-length coding, and other values go through zlib.
std::string PspCompress(const std::string& data, int compression) {
  if (compression == 0) return data;
  if (compression == 1) return PspRle(data);
  uLongf size = compressBound(uLong(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()));
  out.resize(size);
  return out;
}

// Builds files from nested blocks: File puts the layers into a bank, Layer wraps its channels, and
// Block adds the header to each. Major version 3 and the versions above it differ in where chunk
// lengths stand and how names and counts are stored. The building methods are const, so one writer
// can make several files.
class TPspWriter {
 public:
  TPspWriter(int major, int compression, int depth) : major_(major), compression_(compression), depth_(depth) {}
  // Writes what the later versions add: creator and extended-data blocks, a
  // longer attributes chunk, and more than one chunk in a layer before its
  // channels.
  TPspWriter& Later() {
    later_ = true;
    return *this;
  }

  // A block whose first chunk is chunk (version 3 gives its length in the block
  // header, later versions at the chunk's start) followed by rest.
  std::string Block(uint16_t id, const std::string& chunk, const std::string& rest) const {
    std::string s = "~BK";
    // The zero byte is added by itself because appending the literal "~BK\0" would stop at the
    // zero and leave the signature one byte short.
    s += '\0';
    Le16(s, id);
    const std::string body = major_ <= 3 ? chunk + rest : [&] {
      std::string c;
      // This length includes its own 4 bytes, while the version 3 length in the header does not: a
      // 12-byte chunk is given as 16 here and as 12 there. The block length covers everything
      // after the header in both forms.
      Le32(c, uint32_t(chunk.size() + 4));
      return c + chunk + rest;
    }();
    if (major_ <= 3) Le32(s, uint32_t(chunk.size()));
    Le32(s, uint32_t(body.size()));
    return s + body;
  }

  // The chunk states the packed and the unpacked length, then what the samples are for; the packed
  // data follow outside the chunk. Layer uses bitmap type 0 for the picture and 1 for the mask.
  std::string Channel(const std::string& samples, uint16_t bitmapType, uint16_t channelType) const {
    const std::string data = PspCompress(samples, compression_);
    std::string c;
    Le32(c, uint32_t(data.size()));
    Le32(c, uint32_t(samples.size()));
    Le16(c, bitmapType), Le16(c, channelType);
    return Block(5, c, data);
  }

  std::string Layer(const TPspLayer& l) const {
    std::string info;
    // Version 3 reserves 256 bytes for the name, later versions write its length and text. The
    // fields after it therefore lie at different places, and readers must take the name's length
    // into account.
    if (major_ <= 3) {
      info = std::string(256, '\0');
    } else {
      Le16(info, 5);
      info += "Layer";
    }
    info += '\x01';
    // Takes left, top, right and bottom, with the right and bottom edges exclusive, so the size is
    // a plain difference.
    auto rect = [&](int a, int b, int c, int d) { Le32(info, uint32_t(a)), Le32(info, uint32_t(b)), Le32(info, uint32_t(c)), Le32(info, uint32_t(d)); };
    rect(l.left, l.top, l.left + l.width, l.top + l.height);  // image rectangle on the canvas
    rect(0, 0, l.width, l.height);                              // saved rectangle, within it
    info += char(l.opacity), info += '\0', info += char(l.visible ? 1 : 0), info += '\0', info += '\0';
    rect(0, 0, 0, 0), rect(0, 0, 0, 0);
    info += std::string(3, '\0');
    Le16(info, 0);
    if (major_ > 3) info += std::string(7, '\0');  // later versions add fields; readers skip by length
    const int channels = depth_ == 24 ? 3 : 1;
    std::string counts;
    // Bitmaps, then channels: a 24-bit layer with a mask has 2 and 4, without one 1 and 3. Version
    // 3 keeps the counts in the layer chunk; later versions give them a chunk of their own, 8
    // bytes long with its length field.
    Le16(counts, l.mask ? 2 : 1), Le16(counts, channels + (l.mask ? 1 : 0));
    std::string rest;
    if (major_ <= 3) {
      info += counts;
    } else {
      std::string chunk;
      Le32(chunk, 8);
      rest += chunk + counts;
      if (later_) {
        std::string extra;
        Le32(extra, 12), Le32(extra, 1), Le32(extra, 0);
        rest += extra;
      }
    }
    // Bytes per row of one channel, rounded up. A 24-bit layer counts as 8 because its colours are
    // separate channels. For 13 pixels this is 7 bytes at 4 bits and 2 at 1 bit.
    const size_t stride = (size_t(l.width) * size_t(std::min(depth_, 8)) + 7) / 8;
    // Uncompressed rows are filled up to a multiple of 4 bytes, so 7 becomes 8 and 13 becomes 16.
    // Compressed channels hold the rows without such filling.
    const size_t padded = compression_ == 0 ? (stride + 3) & ~size_t(3) : stride;
    for (int c = 0; c < channels; ++c) {
      std::string samples;
      for (int y = 0; y < l.height; ++y) {
        std::string row(padded, '\0');
        for (int x = 0; x < l.width; ++x) {
          const uint8_t v = uint8_t(Sample(c, x, y) ^ (l.tint >> (16 - 8 * c)));
          // Indices narrower than a byte keep their low bits and are packed from the top down: at
          // 4 bits the even pixel takes the high half, at 1 bit pixel 0 takes 0x80.
          if (depth_ >= 8) row[size_t(x)] = char(v);
          else if (depth_ == 4) row[size_t(x) / 2] = char(row[size_t(x) / 2] | ((v & 15) << (x % 2 ? 0 : 4)));
          else row[size_t(x) / 8] = char(row[size_t(x) / 8] | ((v & 1) << (7 - x % 8)));
        }
        samples += row;
      }
      // Colour channels are numbered 1 to 3 for red, green and blue; the single channel of an
      // indexed or grey layer is 0.
      rest += Channel(samples, 0, uint16_t(depth_ == 24 ? c + 1 : 0));
    }
    if (l.mask) {
      // The mask is a channel of one byte per pixel, whatever the depth of the layer. Its rows
      // have the exact layer width even when uncompressed, without the filling of the rows above.
      std::string samples;
      for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) samples += char(Sample(3, x, y));
      rest += Channel(samples, 1, 0);
    }
    return Block(4, info, rest);
  }

  std::string File(int w, int h, const std::vector<TPspLayer>& layers, bool greyscale = false) const {
    // The text with its two control characters is 27 bytes; five zeros bring it to 32, where the
    // version stands, and the first block starts at 36.
    std::string s = "Paint Shop Pro Image File\n\x1a";
    s += std::string(5, '\0');
    Le16(s, uint32_t(major_)), Le16(s, 0);
    std::string attr;
    // These attributes take 38 bytes without the later additions, with the compression at 17, the
    // depth at 19 and the grey flag at 27. The damaged-file test patches them by these positions.
    Le32(attr, uint32_t(w)), Le32(attr, uint32_t(h));
    attr += std::string(8, '\0') + '\x02';
    Le16(attr, uint32_t(compression_)), Le16(attr, uint32_t(depth_)), Le16(attr, 1);
    Le32(attr, depth_ == 24 ? 1u << 24 : 1u << depth_);
    attr += char(greyscale ? 1 : 0);
    Le32(attr, 0), Le32(attr, 0), Le16(attr, uint32_t(layers.size()));
    if (later_) Le32(attr, 0), Le32(attr, 0), Le32(attr, 0);
    s += Block(0, attr, "");
    if (later_) {
      std::string creator = "~FL";
      creator += '\0';
      Le16(creator, 1), Le32(creator, 6), creator += "Lumaro";
      s += Block(1, "", creator);  // the creator: fields of kind, length and text
      std::string meta = "~FL";
      meta += '\0';
      Le16(meta, 3), Le32(meta, 4), Le32(meta, 0);
      s += Block(10, "", meta);
    }
    if (depth_ <= 8 && !greyscale) {  // palette: entry i is (i, 255 - i, 3 i) as blue, green, red, unused
      std::string count, entries;
      // The palette has 256 entries even for 1 and 4 bits, where the indices reach just the first
      // 2 or 16. Entry 5 is written as 15, 250, 5, 0 and should show as red 5, green 250, blue 15.
      Le32(count, 256);
      for (int i = 0; i < 256; ++i) entries += char(3 * i), entries += char(255 - i), entries += char(i), entries += '\0';
      s += Block(2, count, entries);
    }
    std::string bank;
    for (const auto& l : layers) bank += Layer(l);
    // The layer bank has no chunk of its own: its layers follow the header.
    std::string header = "~BK";
    header += '\0';
    Le16(header, 3);
    // Block() cannot serve here: above version 3 it would put a chunk length before the first
    // layer. Version 3 still needs the header field, set to 0.
    if (major_ <= 3) Le32(header, 0);
    Le32(header, uint32_t(bank.size()));
    s += header + bank;
    return s;
  }

 private:
  int major_, compression_, depth_;
  // Off unless Later() is called, so a major version of 7 or 10 by itself does not bring in the
  // additional blocks.
  bool later_ = false;
};

// Straight-alpha "over", as a painter would compose by hand.
TColor32 OverRef(TColor32 d, TColor32 s, uint32_t sa) {
  // sa stands in for the alpha of s, whose own alpha byte is ignored. Over an opaque 100, a source
  // of 200 with sa = 128 gives 100.4 + 49.8, or 150. On an empty pixel the source colour stays as
  // it is and sa becomes the alpha.
  const double a = sa / 255.0, da = AlphaOf(d) / 255.0 * (1 - a), oa = a + da;
  // With nothing below and nothing added there is no colour to weigh; returning early avoids
  // dividing by zero.
  if (oa <= 0) return 0;
  auto mix = [&](int sh) { return uint8_t(std::lround((((s >> sh) & 255) * a + ((d >> sh) & 255) * da) / oa)); };
  return Color32(mix(16), mix(8), mix(0), uint8_t(std::lround(oa * 255)));
}

TEST(PspReader, ComposesLayersAcrossVersionsAndCompressions) {
  const std::vector<TPspLayer> layers = {
      {0, 0, 37, 23, 255, true, false, 0},             // background
      {5, 4, 20, 10, 128, true, true, 0x00FF00FFu},    // half opacity and a mask
      {-3, 15, 12, 12, 255, true, false, 0x00123456u}, // hangs over the left and bottom edges
      {30, -2, 13, 9, 200, true, true, 0x00ABCDEFu},   // over the top and right, rows of odd length
      {0, 0, 37, 23, 255, false, false, 0x00FFFFFFu},  // hidden
  };
  // Version 3 has the older block form and the rest the newer one; every version is combined with
  // raw, run-length and zlib channels.
  for (int major : {3, 4, 5, 7, 10})
    for (int compression : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "version " << major << ", compression " << compression);
      const std::string file = TPspWriter(major, compression, 24).File(37, 23, layers);
      TBitmap32 b;
      DecodePsp(Span(file), b);
      EXPECT_TRUE(SamePixels(b, 37, 23, [&](int x, int y) {
        // Starts from a transparent canvas and goes through the layers in file order, bottom to
        // top. A pixel outside the layer is skipped, so the coordinates given to Sample() are not
        // negative.
        TColor32 out = 0;
        for (const auto& l : layers) {
          const int lx = x - l.left, ly = y - l.top;
          if (!l.visible || lx < 0 || ly < 0 || lx >= l.width || ly >= l.height) continue;
          const TColor32 c = Color32(uint8_t(Sample(0, lx, ly) ^ (l.tint >> 16)), uint8_t(Sample(1, lx, ly) ^ (l.tint >> 8)),
                                     uint8_t(Sample(2, lx, ly) ^ l.tint));
          // Opacity 128 with a mask value of 100 leaves 50. A product that rounds down to 0 leaves
          // the pixel below unchanged.
          const uint32_t a = l.mask ? l.opacity * Sample(3, lx, ly) / 255 : l.opacity;
          if (a) out = OverRef(out, c, a);
        }
        return out;
      }, 1));
    }
}

// The X3 generation (major version 10): 8 x 8, LZ77, with creator and
// metadata blocks and the layer's extra chunks before its channels.
TEST(PspReader, LaterVersionsStepOverTheirExtraChunks) {
  const std::vector<TPspLayer> layers = {{0, 0, 8, 8, 255, true, false, 0}};
  const std::string file = TPspWriter(10, 2, 24).Later().File(8, 8, layers);
  TBitmap32 b;
  DecodePsp(Span(file), b);
  ASSERT_EQ(b.Width(), 8);
  // One opaque layer over an empty canvas needs no blending, so the pixels must match exactly,
  // without the tolerance of the composed pictures.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(b.ScanLine(y)[x], Color32(Sample(0, x, y), Sample(1, x, y), Sample(2, x, y))) << x << "," << y;
}

TEST(PspReader, IndexedAndGreyLayers) {
  // The second layer overhangs every edge, from the middle of a byte of its
  // packed samples.
  for (const TPspLayer& l : {TPspLayer{0, 0, 13, 7, 255, true, false, 0}, TPspLayer{-5, -2, 21, 11, 255, true, false, 0}})
    for (int depth : {1, 4, 8})
      for (int compression : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << l.width << " x " << l.height << ", " << depth << " bits, compression "
                                        << compression);
        const std::string file = TPspWriter(5, compression, depth).File(13, 7, {l});
        TBitmap32 b;
        DecodePsp(Span(file), b);
        EXPECT_TRUE(SamePixels(b, 13, 7, [&](int x, int y) {
          // Repeats the packing of the writer: at 1 bit the index is the lowest bit of the sample.
          // For the overhanging layer, canvas column 0 is layer column 5, which is the sixth bit
          // of a byte at 1 bit and a low half at 4 bits.
          const uint8_t i = uint8_t(Sample(0, x - l.left, y - l.top) & ((1 << depth) - 1));
          return Color32(i, uint8_t(255 - i), uint8_t(3 * i));
        }));
      }
  // A grey file has no palette block, so the samples themselves must come out as the grey levels.
  const std::string grey = TPspWriter(3, 1, 8).File(13, 7, {{0, 0, 13, 7, 255, true, false, 0}}, true);
  TBitmap32 b;
  DecodePsp(Span(grey), b);
  EXPECT_TRUE(SamePixels(b, 13, 7, [&](int x, int y) { return Color32(Sample(0, x, y), Sample(0, x, y), Sample(0, x, y)); }));
}

TEST(PspReader, TruncatedChannelKeepsDecodedRows) {
  const std::string file = TPspWriter(3, 0, 24).File(20, 10, {{0, 0, 20, 10, 255, true, false, 0}});
  // The file ends in the middle of the blue channel: its first rows remain.
  const std::string cut = file.substr(0, file.size() - 20 * 4 - 7);
  TBitmap32 b;
  DecodePsp(Span(cut), b);
  // Each raw channel holds 10 rows of 20 bytes. The cut takes 87 of blue's 200 bytes and leaves
  // 113, which is five whole rows: row 1 is there and row 9 is not.
  EXPECT_EQ(b.Pixel(3, 1), Color32(Sample(0, 3, 1), Sample(1, 3, 1), Sample(2, 3, 1)));
  EXPECT_EQ(b.Pixel(3, 9), 0u);  // not reached: transparent

  // Cut inside the second layer's header: the first layer stays.
  for (int compression : {0, 1, 2}) {
    SCOPED_TRACE(compression);
    // The second layer covers the first with inverted colours, so if any of it were drawn, the
    // check at the corner would fail.
    const std::string two = TPspWriter(5, compression, 24).File(20, 10, {{0, 0, 20, 10, 255, true, false, 0},
                                                                         {0, 0, 20, 10, 255, true, false, 0xFFFFFF}});
    // The search text contains zero bytes and so needs its explicit length of 6. The inner find
    // locates the first layer block, and starting one byte after it leads to the second.
    const size_t second = two.find(std::string("~BK\0\x04\0", 6), two.find(std::string("~BK\0\x04\0", 6)) + 1);
    ASSERT_NE(second, std::string::npos);
    // 30 bytes into the block lies within its image rectangle, past the block header, the chunk
    // length and the name. The bank still states its full length, which now reaches past the end
    // of the file.
    DecodePsp(Span(two.substr(0, second + 30)), b);
    EXPECT_EQ(b.Pixel(19, 9), Color32(Sample(0, 19, 9), Sample(1, 19, 9), Sample(2, 19, 9)));
  }
}

TEST(PspReader, HostileAndTruncatedFilesFailCleanly) {
  const TPspWriter writer(5, 1, 24);
  const std::string good = writer.File(16, 8, {{0, 0, 16, 8, 255, true, false, 0}});
  auto with = [&](const std::function<void(std::string&)>& change) {
    std::string s = good;
    change(s);
    return s;
  };
  const size_t attr = 36 + 10 + 4;  // the attributes after their chunk length
  // Byte 32 is the low byte of the version and 40 that of the first block's id. Numbers are
  // little-endian here: 15000 is 0x3A98 and goes in as 98 3A. The block after the attributes
  // starts 38 bytes past attr.
  struct TBad {
    const char* name;
    std::string bytes;
    const char* error;
  } bad[] = {
      {"empty", "", "PSP: not a Paint Shop Pro image"},
      {"signature", with([](std::string& s) { s[1] = 'X'; }), "PSP: not a Paint Shop Pro image"},
      {"version 2", with([](std::string& s) { s[32] = 2; }), "PSP: file version 2 is not supported"},
      {"no attributes", with([](std::string& s) { s[40] = 9; }), "PSP: the general image attributes are missing"},
      {"JPEG layers", with([&](std::string& s) { s[attr + 17] = 3; }), "PSP: JPEG-compressed layers are not supported"},
      {"depth 48", with([&](std::string& s) { s[attr + 19] = 48; }), "PSP: unsupported colour depth of 48 bits"},
      {"negative width", with([&](std::string& s) { s[attr + 3] = char(0x80); }), "PSP: invalid picture size"},
      {"15000 x 15000 from a short file",
       with([&](std::string& s) { s[attr + 1] = s[attr + 5] = 0x3A, s[attr] = s[attr + 4] = char(0x98); }),
       "PSP: the file is too short for a picture of 15000 x 15000 pixels"},
      {"header only", good.substr(0, 36), "PSP: the general image attributes are missing"},
      {"no layer bank", good.substr(0, 36 + 10 + 4 + 38), "PSP: the layer bank is missing"},
      {"bad block", with([&](std::string& s) { s[36 + 10 + 4 + 38] = 'X'; }),
       "PSP: block header missing"},
      {"bank without pixels", good.substr(0, good.find("~BK\0\x04\0", 0, 6) + 6), "PSP: no layer holds pixels"},
  };
  for (const TBad& t : bad) {
    SCOPED_TRACE(t.name);
    TBitmap32 b;
    const std::string e = ErrorOf([&] { DecodePsp(Span(t.bytes), b); });
    EXPECT_EQ(e.rfind(t.error, 0), 0u) << e;
  }
}

// ---------------------------------------------------------------- all three

TEST(Raster2Readers, SizeFromTheHeaderAndStopToken) {
  // The three formats share one table, so size query, message prefix and stopping are held to the
  // same rules in each reader.
  const std::string psd = MakePsd(47, 33, {"rgb", 3, 8, 3, true});
  const std::string rla = MakeRla(47, 33, 3, 1, 8);
  const std::string psp = TPspWriter(5, 2, 24).File(47, 33, {{0, 0, 47, 33, 255, true, false, 0}});
  struct TCase {
    const char* name;
    std::string bytes;
    std::function<TPictureSize(TByteSpan)> query;
    std::function<void(TByteSpan, TBitmap32&, const std::atomic<bool>*)> decode;
  } cases[] = {
      {"PSD", psd, [](TByteSpan s) { return TPsdReader().QuerySize(s); }, DecodePsd},
      {"RLA", rla, [](TByteSpan s) { return TRlaReader().QuerySize(s); }, DecodeRla},
      {"PSP", psp, [](TByteSpan s) { return TPspReader().QuerySize(s); }, DecodePsp},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The header alone answers; the pixels are not needed.
    const TPictureSize size = c.query(Span(c.bytes).first(c.name == std::string("RLA") ? 740 : 100));
    EXPECT_EQ(size.Width, 47);
    EXPECT_EQ(size.Height, 33);
    const std::string garbage = ErrorOf([&] { c.query(Span(std::string("garbage"))); });
    EXPECT_EQ(garbage.rfind(std::string(c.name) + ": ", 0), 0u) << garbage;
    // Set before the call, so the decoder has to report the stop as an error instead of returning
    // a picture as if it were complete.
    const std::atomic<bool> stop{true};
    TBitmap32 b;
    EXPECT_EQ(ErrorOf([&] { c.decode(Span(c.bytes), b, &stop); }), std::string(c.name) + ": stopped");
  }
}

// ---------------------------------------------------------------- fuzz seeds

// The raster2 fuzzer's seeds, first byte choosing the reader: 0 Photoshop,
// 1 Paint Shop Pro, 2 Alias/Wavefront.
std::vector<std::pair<std::string, std::string>> FuzzSeeds() {
  // Small pictures of 9 x 7, together covering different depths and compressions. The first byte
  // is made with std::string(1, n) because a literal "\0" would add nothing. The names are also
  // the file names in the seeds folder.
  const std::vector<TPspLayer> layers = {{0, 0, 9, 7, 255, true, false, 0}, {2, 1, 5, 4, 128, true, true, 0x00FF00FFu}};
  return {
      {"rgba-rle.psd", std::string(1, 0) + MakePsd(9, 7, {"rgba", 3, 8, 4, true})},
      {"cmyk16-raw.psd", std::string(1, 0) + MakePsd(9, 7, {"cmyk", 4, 16, 4, false})},
      {"indexed-rle.psd", std::string(1, 0) + MakePsd(9, 7, {"indexed", 2, 8, 1, true}, 3)},
      {"v3-rle.psp", std::string(1, 1) + TPspWriter(3, 1, 24).File(9, 7, layers)},
      {"v5-lz77.psp", std::string(1, 1) + TPspWriter(5, 2, 24).File(9, 7, layers)},
      {"v5-indexed4.psp", std::string(1, 1) + TPspWriter(5, 0, 4).File(9, 7, {layers[0]})},
      {"rgba8.rla", std::string(1, 2) + MakeRla(9, 7, 3, 1, 8)},
      {"rgba16.rla", std::string(1, 2) + MakeRla(9, 7, 3, 1, 16)},
  };
}

// With LUMARO_WRITE_SEEDS=<fuzz/seeds folder> this writes the seeds anew;
// without it, it checks that each committed seed still decodes, so that the
// seeds keep reaching past the headers.
TEST(Raster2Seeds, CommittedSeedsDecode) {
  const char* writeTo = std::getenv("LUMARO_WRITE_SEEDS");
  const std::filesystem::path dir =
      writeTo ? std::filesystem::path(writeTo) / "raster2_fuzzer" : test::FuzzSeedsDir() / "raster2_fuzzer";
  for (const auto& [name, bytes] : FuzzSeeds()) {
    SCOPED_TRACE(name);
    // When writing, the seed is stored and the checks are skipped; a second run without the
    // variable verifies what was written.
    if (writeTo) {
      std::filesystem::create_directories(dir);
      test::WriteFile(dir / name, bytes);
      continue;
    }
    const std::string committed = test::ReadFile(dir / name);
    // Must hold before the next lines, which take the first byte as the choice of reader and pass
    // on the rest.
    ASSERT_FALSE(committed.empty());
    const TByteSpan body = Span(committed).subspan(1);
    TBitmap32 b;
    EXPECT_EQ(ErrorOf([&] {
      if (committed[0] == 0) DecodePsd(body, b);
      else if (committed[0] == 1) DecodePsp(body, b);
      else DecodeRla(body, b);
    }), "");
    EXPECT_EQ(b.Width(), 9);
  }
}

// ---------------------------------------------------------------- sample corpus

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream s(line);
  // An empty field between two tabs is kept, but one at the very end of the line is not: "a\t"
  // gives one part. A manifest row whose sixth and last column is empty thus has five parts and is
  // passed over by Raster2Samples.
  std::string part;
  while (std::getline(s, part, '\t')) parts.push_back(part);
  return parts;
}

// Width and height stay 0 for samples marked bad or negative, where no size is expected.
struct TSample {
  std::string path, notes;
  int width = 0, height = 0;
  bool bad = false, negative = false;
};

std::vector<TSample> Raster2Samples() {
  std::vector<TSample> out;
  const auto dir = test::SamplesDir();
  std::ifstream manifest(dir / "MANIFEST.tsv");
  std::string line;
  // Drops the first line, which holds the column titles.
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    const auto f = SplitTabs(line);
    if (f.size() < 6) continue;
    std::string ext = f[0].substr(f[0].find_last_of('.') + 1);
    // The cast to uint8_t matters because std::tolower is undefined for negative values, which a
    // plain char may have.
    for (char& c : ext) c = char(std::tolower(uint8_t(c)));
    if (ext != "psd" && ext != "pdd" && ext != "psp" && ext != "rla" && ext != "rpf") continue;
    TSample s;
    s.path = (dir / f[0]).string();
    s.notes = f[5];
    s.bad = s.notes.find("BAD") != std::string::npos;
    s.negative = s.notes.find("NEGATIVE") != std::string::npos;
    // std::stoi throws on text that is no number, so the size columns are read only for samples
    // that should decode.
    if (!s.bad && !s.negative) s.width = std::stoi(f[3]), s.height = std::stoi(f[4]);
    out.push_back(s);
  }
  return out;
}

TEST(Raster2Corpus, SamplesOpenWithTheManifestSize) {
  if (test::SamplesDir().empty()) GTEST_SKIP() << "sample corpus not present";
  const auto samples = Raster2Samples();
  // Guards against a manifest that is missing or filtered down to little, with which the loop
  // below would pass without testing much.
  EXPECT_GE(samples.size(), 17u);
  TBitmap32 b;
  for (const TSample& s : samples) {
    SCOPED_TRACE(s.path);
    const std::string e = ErrorOf([&] { LoadPicture(s.path, b); });
    // A negative sample must be refused and a normal one must open at the stated size. For a bad
    // sample either outcome is accepted; it still has to return or throw an EImageError.
    if (s.negative) {
      EXPECT_NE(e, "") << "a file of another format was decoded";
    } else if (!s.bad) {
      EXPECT_EQ(e, "");
      EXPECT_EQ(b.Width(), s.width);
      EXPECT_EQ(b.Height(), s.height);
    }
  }
}

// Share of pixels whose four channels all lie within 2 levels of the
// reference's; fully transparent pixels compare by alpha alone.
double AgreeingShare(const TBitmap32& ours, const TBitmap32& ref) {
  // Both pictures must have the same size, since ref is read at the coordinates of ours, and they
  // must not be empty because of the final division. The caller asserts equal sizes first.
  size_t agree = 0;
  for (int y = 0; y < ours.Height(); ++y)
    for (int x = 0; x < ours.Width(); ++x) {
      const TColor32 a = ours.Pixel(x, y), b = ref.Pixel(x, y);
      bool ok = std::abs(int(AlphaOf(a)) - int(AlphaOf(b))) <= 2;
      if (AlphaOf(a) != 0 || AlphaOf(b) != 0)
        for (int sh = 0; sh < 24; sh += 8) ok = ok && std::abs(int((a >> sh) & 255) - int((b >> sh) & 255)) <= 2;
      agree += ok;
    }
  return double(agree) / double(ours.PixelCount());
}

// ImageMagick decodes the Photoshop samples, GraphicsMagick the RLA ones
// (ImageMagick refuses them). Nothing decodes the PSP pixels for reference.
TEST(Raster2Corpus, PixelsAgreeWithTheReferenceDecoder) {
  if (test::SamplesDir().empty()) GTEST_SKIP() << "sample corpus not present";
  std::string out;
  const bool haveIm = test::RunCommand("convert -version >/dev/null 2>&1", out) == 0;
  const bool haveGm = test::RunCommand("gm version >/dev/null 2>&1", out) == 0;
  if (!haveIm && !haveGm) GTEST_SKIP() << "neither ImageMagick nor GraphicsMagick is installed";
  test::TTempDir tmp;
  int compared = 0;
  for (const TSample& s : Raster2Samples()) {
    // Suffixes decide the reference: .rla goes to GraphicsMagick and the remaining samples to
    // ImageMagick. A sample whose tool is not installed is passed over, not failed.
    if (s.bad || s.negative || s.path.ends_with(".psp")) continue;
    const bool rla = s.path.ends_with(".rla");
    if (rla ? !haveGm : !haveIm) continue;
    // The references refuse three samples: ImageMagick the two indexed
    // Photoshop files, GraphicsMagick the 16-bit RLA file.
    if (s.path.ends_with("psd_indexed_trans.psd") || s.path.ends_with("rgb8.pdd") ||
        s.path.ends_with("ginsu_rgba_nc16.rla"))
      continue;
    SCOPED_TRACE(s.path);
    const std::string png = (tmp / "ref.png").string();
    // The readers here show the stored values; the PNG reader would apply a
    // profile the reference copied over from the sample, so it is left out.
    const std::string cmd = (rla ? "gm convert '" : "convert '") + s.path + (rla ? "' +profile '*' 'PNG32:" : "[0]' +profile '*' 'PNG32:") + png + "'";
    ASSERT_EQ(test::RunCommand(cmd + " 2>&1", out), 0) << out;
    TBitmap32 ours, ref;
    LoadPicture(s.path, ours);
    DecodePng(Span(test::ReadFile(png)), ref);
    ASSERT_EQ(ref.Width(), ours.Width());
    ASSERT_EQ(ref.Height(), ours.Height());
    // Allows one pixel in a hundred to differ by more than 2 levels; in a picture of 47 x 33 that
    // would be 15 of 1551.
    EXPECT_GE(AgreeingShare(ours, ref), 0.99);
    ++compared;
  }
  // Fails the test if a tool was found but no sample reached the comparison, which would otherwise
  // look like success.
  EXPECT_GT(compared, 0);
}

}  // namespace formats_psd_psp_rla_test
}  // namespace
}  // namespace lumaro
