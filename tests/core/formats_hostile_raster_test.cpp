// Hostile files for the classic raster readers: run and delta codes that push
// the position past a row or past the range of an int, giant files whose
// header describes a small picture (sparse files, made here), GIF data that
// ends inside the first sub-block, and TIFF sample layouts that libtiff's
// own reader refuses.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>

#include "picture/ImageFormats.h"
#include "picture/formats/GifReader.h"
#include "picture/formats/TiffReader.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TestPaths.h"

namespace lumaro {
namespace {
namespace formats_hostile_raster_test {

TByteSpan Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

struct TOut {
  std::string s;
  void U8(int v) { s.push_back(char(uint8_t(v))); }
  void U16LE(int v) { U8(v), U8(v >> 8); }
  void U16BE(int v) { U8(v >> 8), U8(v); }
  void U32LE(uint32_t v) { U16LE(int(v & 0xFFFF)), U16LE(int(v >> 16)); }
  void U32BE(uint32_t v) { U16BE(int(v >> 16)), U16BE(int(v & 0xFFFF)); }
  void Bytes(std::initializer_list<int> b) { for (int v : b) U8(v); }
  void Zeros(size_t n) { s.append(n, '\0'); }
};

// A bare-bones bottom-up BMP of w x h with the given compression and bits,
// a grey palette of 256 (or 16) entries, and data as its pixels.
std::string Bmp(int w, int h, int bpp, int compression, const std::string& data) {
  const int colours = 1 << bpp;
  TOut o;
  o.Bytes({'B', 'M'});
  o.U32LE(uint32_t(54 + colours * 4 + data.size()));
  o.U32LE(0);
  o.U32LE(uint32_t(54 + colours * 4));
  o.U32LE(40), o.U32LE(uint32_t(w)), o.U32LE(uint32_t(h));
  o.U16LE(1), o.U16LE(bpp), o.U32LE(uint32_t(compression)), o.U32LE(uint32_t(data.size()));
  o.U32LE(0), o.U32LE(0), o.U32LE(uint32_t(colours)), o.U32LE(0);
  for (int i = 0; i < colours; ++i) {
    const int v = i * 255 / (colours - 1);
    o.Bytes({v, v, v, 0});
  }
  return o.s + data;
}

// The same bitmap as the only image of an icon (its DIB has twice the height).
std::string Ico(int w, int h, int bpp, int compression, const std::string& data) {
  std::string dib = Bmp(w, 2 * h, bpp, compression, data).substr(14);
  TOut o;
  o.U16LE(0), o.U16LE(1), o.U16LE(1);
  o.Bytes({w, h, 0, 0}), o.U16LE(1), o.U16LE(bpp);
  o.U32LE(uint32_t(dib.size())), o.U32LE(6 + 16);
  return o.s + dib;
}

// RLE8 codes that move right by 255 so many times that a column kept in an
// int wraps past INT_MAX, then paint a run: about 34 MB.
std::string WrappingDeltas() {
  const size_t moves = (size_t(1) << 31) / 255 + 2;
  std::string d;
  d.reserve(moves * 4 + 8);
  for (size_t i = 0; i < moves; ++i) d += std::string("\x00\x02\xFF\x00", 4);
  d += std::string("\x05\x80\x00\x01", 4);  // five pixels of index 128, end of picture
  return d;
}

std::string Tga(int type, int w, int h, int bpp, const std::string& data) {
  TOut o;
  o.Bytes({0, 0, type}), o.Zeros(5), o.Zeros(4), o.U16LE(w), o.U16LE(h), o.Bytes({bpp, 0x20});
  return o.s + data;
}

std::string Pcx(int w, int h, const std::string& data) {
  TOut o;
  o.Bytes({0x0A, 5, 1, 8}), o.U16LE(0), o.U16LE(0), o.U16LE(w - 1), o.U16LE(h - 1), o.Zeros(4);
  o.Zeros(48), o.U8(0), o.U8(1), o.U16LE(w), o.Zeros(128 - 68);
  return o.s + data;
}

std::string Cut(int w, int h, const std::string& rows) {
  TOut o;
  o.U16LE(w), o.U16LE(h), o.U16LE(0);
  return o.s + rows;
}

std::string Sgi(int w, int h) {
  TOut o;
  o.U16BE(474), o.Bytes({0, 1}), o.U16BE(2), o.U16BE(w), o.U16BE(h), o.U16BE(1);
  o.Zeros(512 - o.s.size());
  return o.s + std::string(size_t(w) * size_t(h), '\x40');
}

// A run-length SGI of one 8-bit channel whose rows (file row 0 at the
// bottom) hold the given codes; a non-zero start replaces where its row lies.
std::string SgiRle(int w, const std::vector<std::string>& rows, std::vector<uint32_t> starts = {}) {
  TOut o;
  o.U16BE(474), o.Bytes({1, 1}), o.U16BE(2), o.U16BE(w), o.U16BE(int(rows.size())), o.U16BE(1);
  o.Zeros(512 - o.s.size());
  uint32_t at = uint32_t(512 + rows.size() * 8);
  for (size_t i = 0; i < rows.size(); ++i) {
    o.U32BE(i < starts.size() && starts[i] ? starts[i] : at);
    at += uint32_t(rows[i].size());
  }
  for (const std::string& r : rows) o.U32BE(uint32_t(r.size()));
  for (const std::string& r : rows) o.s += r;
  return o.s;
}

// An RLA of one 8-bit colour channel, one record per row (row 0 at the
// bottom); a non-zero offset replaces where its row lies.
std::string Rla(int w, const std::vector<std::string>& records, std::vector<uint32_t> offsets = {}) {
  const int h = int(records.size());
  TOut o;
  o.Zeros(8);
  o.U16BE(0), o.U16BE(w - 1), o.U16BE(0), o.U16BE(h - 1);  // the active window
  o.Zeros(4), o.U16BE(1), o.U16BE(0);                      // one colour channel, no matte
  o.Zeros(740 - o.s.size());
  uint32_t at = uint32_t(740 + records.size() * 4);
  for (size_t i = 0; i < records.size(); ++i) {
    o.U32BE(i < offsets.size() && offsets[i] ? offsets[i] : at);
    at += uint32_t(2 + records[i].size());
  }
  for (const std::string& r : records) o.U16BE(int(r.size())), o.s += r;
  return o.s;
}

// A version 5 Paint Shop Pro picture of w x h, 8-bit grey, compressed as
// given, with one layer of lw x lh at (left, top) whose one channel holds data.
std::string Psp(int w, int h, int compression, int32_t left, int32_t top, int lw, int lh, const std::string& data) {
  auto block = [](int id, const std::string& chunk, const std::string& rest) {
    TOut b;
    b.Bytes({'~', 'B', 'K', 0}), b.U16LE(id), b.U32LE(uint32_t(4 + chunk.size() + rest.size()));
    b.U32LE(uint32_t(4 + chunk.size()));
    return b.s + chunk + rest;
  };
  TOut attr;
  attr.U32LE(uint32_t(w)), attr.U32LE(uint32_t(h)), attr.Zeros(8), attr.U8(2);
  attr.U16LE(compression), attr.U16LE(8), attr.U16LE(1), attr.U32LE(256), attr.U8(1);  // greyscale
  attr.U32LE(0), attr.U32LE(0), attr.U16LE(1);
  TOut info;
  info.U16LE(1), info.U8('L'), info.U8(1);
  const uint32_t l = uint32_t(left), t = uint32_t(top), r = l + uint32_t(lw), b = t + uint32_t(lh);
  for (uint32_t v : {l, t, r, b, 0u, 0u, uint32_t(lw), uint32_t(lh)}) info.U32LE(v);
  info.Bytes({255, 0, 1, 0, 0}), info.Zeros(32 + 3 + 2);
  TOut counts, channel;
  counts.U32LE(8), counts.U16LE(1), counts.U16LE(1);
  channel.U32LE(uint32_t(data.size())), channel.U32LE(uint32_t(lw * lh)), channel.U16LE(0), channel.U16LE(0);
  const std::string layer = block(4, info.s, counts.s + block(5, channel.s, data));
  TOut head;
  head.s = std::string("Paint Shop Pro Image File\n\x1a", 27) + std::string(5, '\0');
  head.U16LE(5), head.U16LE(0);
  TOut bank;
  bank.Bytes({'~', 'B', 'K', 0}), bank.U16LE(3), bank.U32LE(uint32_t(layer.size()));
  return head.s + block(0, attr.s, "") + bank.s + layer;
}

// A one-frame Animator Pro cel of w x h with a grey palette (index i shows
// i, i, i) and then the given chunks.
std::string Flic(int w, int h, const std::vector<std::pair<int, std::string>>& chunks) {
  TOut grey;
  grey.U16LE(1), grey.U8(0), grey.U8(0);
  for (int i = 0; i < 256; ++i) grey.Bytes({i, i, i});
  TOut frame;
  for (const auto& [type, data] : chunks) frame.U32LE(uint32_t(6 + data.size())), frame.U16LE(type), frame.s += data;
  TOut o;
  o.U32LE(0), o.U16LE(0xAF12), o.U16LE(1), o.U16LE(w), o.U16LE(h), o.U16LE(8);
  o.Zeros(80 - o.s.size()), o.U32LE(128), o.Zeros(128 - o.s.size());
  o.U32LE(uint32_t(16 + 6 + grey.s.size() + frame.s.size())), o.U16LE(0xF1FA), o.U16LE(int(chunks.size()) + 1);
  o.Zeros(8);
  o.U32LE(uint32_t(6 + grey.s.size())), o.U16LE(4);
  return o.s + grey.s + frame.s;
}

struct TRunCase {
  const char* name;
  const char* ext;
  std::string bytes;
  bool decodes;          // else it must fail with the reader's error
  bool incomplete;
  int probeX, probeY;    // a pixel the codes must not have painted...
  TColor32 probe;        // ...so it keeps this colour
};

// Every reader's run and delta codes: a run that goes past its row is cut at
// the row's end or ends the picture; none writes outside it.
TEST(HostileRuns, RunsAndDeltasStayInsideTheirRow) {
  const std::string wrap = WrappingDeltas();
  const TColor32 black = Color32(0, 0, 0);
  const std::vector<TRunCase> cases = {
      {"BMP RLE8 deltas past INT_MAX", "x.bmp", Bmp(4, 2, 8, 1, wrap), true, false, 0, 1, black},
      {"ICO RLE8 deltas past INT_MAX", "x.ico", Ico(4, 2, 8, 1, wrap), true, false, 0, 1, black},
      {"BMP RLE8 run past the row", "x.bmp",
       Bmp(4, 2, 8, 1, std::string("\xFF\x80\x00\x00\x02\x80\x00\x01", 8)), true, false, 3, 0, black},
      {"BMP RLE4 delta down past the picture, then a run", "x.bmp",
       Bmp(4, 2, 4, 2, std::string("\x00\x02\x03\xFF\x04\x77\x00\x01", 8)), true, false, 0, 0, black},
      {"BMP RLE8 literal past the row, no end code", "x.bmp",
       Bmp(3, 2, 8, 1, std::string("\x00\x07\x10\x20\x30\x40\x50\x60\x70\x00", 10)), true, true, 0, 1,
       Color32(0x10, 0x10, 0x10)},
      {"TGA run packet past the last pixel", "x.tga", Tga(10, 2, 2, 24, std::string("\xFF\x01\x02\x03", 4)), true,
       false, 1, 1, Color32(3, 2, 1)},
      {"TGA raw packet longer than the file", "x.tga", Tga(10, 2, 2, 24, std::string("\x7F\x01\x02\x03", 4)), false,
       false, 0, 0, 0},
      {"TGA run packets ending after the first row", "x.tga", Tga(10, 2, 2, 24, std::string("\x81\x01\x02\x03", 4)),
       true, true, 0, 1, black},
      {"PCX run of 63 across the last row", "x.pcx", Pcx(3, 2, std::string("\xFF\x09", 2)), true, false, 2, 1,
       Color32(9, 9, 9)},
      {"CUT run of 127 in a row of 3", "x.cut", Cut(3, 1, std::string("\x03\x00\xFF\x07\x00", 5)), true, false, 2,
       0, Color32(119, 119, 119)},
      {"PCX rows ending after the first", "x.pcx", Pcx(3, 2, std::string("\xC3\x09", 2)), true, true, 0, 1, black},
      {"CUT rows ending after the first", "x.cut", Cut(3, 2, std::string("\x03\x00\x83\x07\x00", 5)), true, true,
       0, 1, black},
      {"SGI run of 127 in the second row of 3", "x.sgi",
       SgiRle(3, {std::string("\x03\x07\x00", 3), std::string("\x7F\x09\x00", 3)}), true, true, 2, 0, black},
      {"SGI copy past the row", "x.sgi",
       SgiRle(3, {std::string("\x03\x07\x00", 3), std::string("\x85\x01\x02\x03\x04\x05\x00", 7)}), true, true, 0,
       0, black},
      {"SGI row start past the end of the file", "x.sgi",
       SgiRle(3, {std::string("\x03\x07\x00", 3), std::string("\x03\x09\x00", 3)}, {0, 0xFFFFFFF0u}), true, true, 1,
       0, black},
      {"SGI first row start past the end of the file", "x.sgi",
       SgiRle(3, {std::string("\x03\x07\x00", 3)}, {0x7FFFFFFFu}), false, false, 0, 0, 0},
      {"RLA run of 128 in a row of 3", "x.rla", Rla(3, {std::string("\x7F\x05", 2)}), true, false, 2, 0,
       Color32(5, 5, 5)},
      {"RLA row offset past the end of the file", "x.rla",
       Rla(3, {std::string("\x02\x05", 2), std::string("\x02\x06", 2)}, {0xFFFFFFF0u}), true, true, 0, 1, black},
      {"RLA copy of 16 in a row of 3", "x.rla", Rla(3, {std::string("\xF0", 1) + std::string(16, '\x05')}), false,
       false, 0, 0, 0},
      {"PSP run of 127 past the channel", "x.psp", Psp(3, 2, 1, 0, 0, 3, 2, std::string("\xFF\x09", 2)), true,
       false, 2, 1, Color32(9, 9, 9)},
      {"PSP channel cut after its first row", "x.psp", Psp(3, 2, 1, 0, 0, 3, 2, std::string("\x83\x09", 2)), true,
       true, 0, 1, black},
      {"PSP layer at the int limits", "x.psp",
       Psp(3, 2, 1, INT32_MAX - 1, INT32_MIN + 1, 3, 2, std::string("\xFF\x09", 2)), true, false, 0, 0, black},
      {"CEL byte run of 127 in a row of 3", "x.cel", Flic(3, 2, {{15, std::string("\x01\x7F\x07\x01\x7F\x08", 6)}}),
       true, false, 2, 1, Color32(8, 8, 8)},
      {"CEL byte run cut in the second row", "x.cel", Flic(3, 2, {{15, std::string("\x01\x7F\x07\x01", 4)}}), true,
       true, 0, 1, black},
      {"CEL line and pixel skips past the picture", "x.cel",
       Flic(3, 2, {{13, ""}, {7, std::string("\x02\x00\x01\x00\xFF\x81\x09\x09\x00\xC0", 10)}}), true, false, 0, 1,
       black},
      {"CEL delta cut inside its packets", "x.cel",
       Flic(3, 2, {{13, ""}, {12, std::string("\x00\x00\x02\x00\x03\x02\x03", 7)}}), true, true, 0, 0, black},
  };
  for (const TRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TPictureReader* reader = FindReader(c.ext);
    ASSERT_NE(reader, nullptr);
    TBitmap32 b;
    try {
      const TDecodeResult r = reader->Load(Span(c.bytes), b);
      ASSERT_TRUE(c.decodes) << "decoded a file that should fail";
      EXPECT_EQ(r.Incomplete, c.incomplete);
      ASSERT_GT(b.Width(), c.probeX);
      ASSERT_GT(b.Height(), c.probeY);
      EXPECT_EQ(b.ScanLine(c.probeY)[c.probeX] | 0xFF000000u, c.probe | 0xFF000000u);
    } catch (const EImageError& e) {
      EXPECT_FALSE(c.decodes) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(reader->Name() + ": ", 0), 0u) << e.what();
    }
  }
}

// size zero bytes as a zlib stream, deflated a megabyte at a time.
std::string DeflatedZeros(size_t size) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) return {};
  const std::string zeros(size_t(1) << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  for (size_t left = size;;) {
    const size_t n = std::min(left, zeros.size());
    left -= n;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = uInt(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    if (left == 0) break;
  }
  deflateEnd(&z);
  return out;
}

// A layer far larger than its canvas, in a small file whose channel unpacks
// to hundreds of megabytes: only what lands on the canvas is kept, so the
// decode's peak stays small.
TEST(HostileLayers, PspLayerFarPastATinyCanvasIsNotHeld) {
  if (!test::PeakMemoryIsMeaningful()) GTEST_SKIP() << "peak memory is the sanitizer's, not ours";
  std::string runs;
  for (int i = 0; i < 1 << 19; ++i) runs += std::string("\xFF\x00", 2);  // 1 MB: 128 MB of zeros
  const struct {
    const char* name;
    int compression, width, height;
    std::string data;
  } cases[] = {
      {"runs", 1, 30000, 30000, runs},
      // Rows of odd length: the padding of rows is in doubt until the data ends.
      {"zlib", 2, 16383, 16384, DeflatedZeros(size_t(16383) * 16384)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.data.size(), size_t(2) << 20);
    const std::string file = Psp(1, 1, c.compression, 0, 0, c.width, c.height, c.data);
    const uint64_t grown = test::PeakGrowthBytes([&] {
      TBitmap32 out;
      FindReader("x.psp")->Load(Span(file), out);
      if (out.Width() != 1 || out.ScanLine(0)[0] != Color32(0, 0, 0)) ::_exit(3);
    });
    EXPECT_LT(grown, uint64_t(32) << 20) << grown / 1048576 << " MB";
  }
}

// Bytes this process has read through system calls so far.
uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A file holding bytes, then a hole up to size.
void WriteSparse(const std::filesystem::path& path, const std::string& bytes, uint64_t size) {
  test::WriteFile(path, bytes);
  ASSERT_EQ(truncate(path.c_str(), off_t(size)), 0);
}

constexpr uint64_t kGiant = uint64_t(1536) << 20;
constexpr uint64_t kCheap = uint64_t(8) << 20;

// A picture padded far past its end costs what the picture costs: the size
// query reads the header, a decode what the header lets the pixels take.
TEST(GiantFiles, SizeQueryReadsTheHeaderAndDecodeThePicture) {
  test::TTempDir dir;
  struct TCase {
    const char* name;
    std::string bytes;
    int w, h;
    bool decodes;  // cheaply too
  } cases[] = {
      {"a.tga", Tga(2, 2, 2, 24, std::string(12, '\x7F')), 2, 2, true},
      {"b.tga", Tga(10, 2, 2, 24, std::string("\x83\x01\x02\x03", 4)), 2, 2, true},
      {"c.cut", Cut(2, 2, std::string("\x03\x00\x82\x05\x00\x03\x00\x82\x06\x00", 10)), 2, 2, true},
      {"d.sgi", Sgi(3, 2), 3, 2, true},
      {"e.pcx", Pcx(3, 2, "\xC3\x01\xC3\x02"), 3, 2, false},
      {"f.bmp", Bmp(2, 2, 8, 0, std::string(8, '\x01')), 2, 2, false},
      {"g.pgm", "P5 3 2 255\n123456", 3, 2, false},
      {"h.psd", [] {
         TOut o;
         o.Bytes({'8', 'B', 'P', 'S', 0, 1}), o.Zeros(6), o.U16BE(1);
         o.Bytes({0, 0, 0, 2, 0, 0, 0, 3}), o.U16BE(8), o.U16BE(1);
         return o.s;
       }(), 3, 2, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    WriteSparse(path, c.bytes, kGiant);
    uint64_t before = BytesRead();
    const TPictureSize size = QueryPictureSize(path.string());
    EXPECT_EQ(size.Width, c.w);
    EXPECT_EQ(size.Height, c.h);
    EXPECT_LT(BytesRead() - before, kCheap);
    if (!c.decodes) continue;
    before = BytesRead();
    TBitmap32 b;
    LoadPicture(path.string(), b);
    EXPECT_EQ(b.Width(), c.w);
    EXPECT_LT(BytesRead() - before, kCheap);
  }
}

TEST(GiantFiles, DrHaloPaletteIsReadUpToItsLargestSize) {
  test::TTempDir dir;
  test::WriteFile(dir / "p.cut", Cut(2, 1, std::string("\x03\x00\x82\x01\x00", 5)));
  TOut pal;
  pal.Bytes({'A', 'H'}), pal.Zeros(10), pal.U16LE(1), pal.U16LE(255), pal.U16LE(255), pal.U16LE(255);
  pal.Zeros(40 - pal.s.size());
  pal.U16LE(0), pal.U16LE(0), pal.U16LE(0), pal.U16LE(255), pal.U16LE(0), pal.U16LE(0);
  WriteSparse(dir / "p.pal", pal.s, kGiant);
  const uint64_t before = BytesRead();
  TBitmap32 b;
  LoadPicture((dir / "p.cut").string(), b);
  EXPECT_LT(BytesRead() - before, kCheap);
  EXPECT_EQ(b.ScanLine(0)[0], Color32(255, 0, 0));  // the palette was still read
}

// ---------------------------------------------------------------- GIF

int WriteToString(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(n));
  return n;
}

// A 16 x 16 picture of 16 colours whose index is (x * 3 + y * 5) % 16; its
// pixel data fits one sub-block.
std::string SmallGif(size_t& dataStart) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, WriteToString, &err);
  GifColorType colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = {GifByteType(i * 16), GifByteType(255 - i * 16), GifByteType(i)};
  ColorMapObject* map = GifMakeMapObject(16, colours);
  EGifPutScreenDesc(gif, 16, 16, 4, 0, map);
  EGifPutImageDesc(gif, 0, 0, 16, 16, false, nullptr);
  for (int y = 0; y < 16; ++y) {
    GifPixelType row[16];
    for (int x = 0; x < 16; ++x) row[x] = GifPixelType((x * 3 + y * 5) % 16);
    EGifPutLine(gif, row, 16);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  dataStart = 13 + 16 * 3 + 10;  // screen, colour table, image descriptor: the code size
  return out;
}

TEST(GifCutShort, RowsBeforeTheCutAreShownAndFlagged) {
  size_t dataStart = 0;
  const std::string whole = SmallGif(dataStart);
  ASSERT_LT(uint8_t(whole[dataStart + 1]), 255) << "the data should fit one sub-block";
  const size_t dataLength = uint8_t(whole[dataStart + 1]);
  TBitmap32 b;
  const TDecodeResult r = DecodeGif(Span(whole.substr(0, dataStart + 2 + dataLength * 2 / 3)), b);
  EXPECT_TRUE(r.Incomplete);
  ASSERT_EQ(b.Width(), 16);
  for (int x = 0; x < 16; ++x) {
    const int i = (x * 3) % 16;
    EXPECT_EQ(b.ScanLine(0)[x], Color32(uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i))) << x;
  }
  EXPECT_EQ(b.ScanLine(15)[0], 0u);  // not reached: transparent
  // Without its trailer the picture is whole.
  EXPECT_FALSE(DecodeGif(Span(whole.substr(0, whole.size() - 1)), b).Incomplete);
  // Cut inside the header it still fails.
  EXPECT_THROW(DecodeGif(Span(whole.substr(0, 20)), b), EImageError);
}

// ---------------------------------------------------------------- TIFF

struct TTiffCase {
  const char* name;
  uint16_t photometric;  // 0: no tag
  uint16_t bps, spp, format;
  std::vector<uint8_t> row;  // the one row of samples, packed
  int width;
  std::vector<TColor32> expected;
};

std::string WriteTiff(const test::TTempDir& dir, const TTiffCase& c) {
  const std::string path = (dir / "t.tif").string();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(c.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bps);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.spp);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, c.format);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
  // A stand-in the writer insists on; a tag nobody reads replaces it below.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric ? c.photometric : uint16_t(PHOTOMETRIC_MINISBLACK));
  std::vector<uint16_t> map;
  if (c.photometric == PHOTOMETRIC_PALETTE) {
    map.resize(size_t(1) << c.bps);
    for (size_t i = 0; i < map.size(); ++i) map[i] = uint16_t(i);
    TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
  }
  std::vector<uint8_t> row = c.row;
  TIFFWriteScanline(tif, row.data(), 0, 0);
  TIFFClose(tif);
  std::string bytes = test::ReadFile(dir / "t.tif");
  if (c.photometric == 0) {
    // Rename the Photometric entry (262, short, count 1) to a private tag.
    const std::string entry("\x06\x01\x03\x00\x01\x00\x00\x00", 8);
    const size_t at = bytes.find(entry);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) bytes[at] = '\x07', bytes[at + 1] = '\x80';
  }
  return bytes;
}

TEST(TiffSamples, LayoutsLibtiffsReaderRefusesAreReadByStrips) {
  auto i32 = [](int32_t v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
  };
  float half = 0.5f, one = 1.0f;
  std::vector<uint8_t> floats(8);
  std::memcpy(floats.data(), &half, 4);
  std::memcpy(floats.data() + 4, &one, 4);
  const uint8_t mid = 128;
  const std::vector<TTiffCase> cases = {
      {"32-bit signed grey", PHOTOMETRIC_MINISBLACK, 32, 1, SAMPLEFORMAT_INT,
       cat({i32(-5), i32(0), i32(INT32_MAX)}), 3,
       {Color32(0, 0, 0), Color32(0, 0, 0), Color32(255, 255, 255)}},
      {"32-bit float without Photometric", 0, 32, 1, SAMPLEFORMAT_IEEEFP, floats, 2,
       {Color32(mid, mid, mid), Color32(255, 255, 255)}},
      // Two pixels of 2-bit RGB: (3, 0, 1) and (2, 3, 0), packed as 11 00 01 10 | 11 00 ....
      {"2-bit RGB", PHOTOMETRIC_RGB, 2, 3, SAMPLEFORMAT_UINT, {0xC6, 0xC0}, 2,
       {Color32(255, 0, 85), Color32(170, 255, 0)}},
      {"4-bit RGB", PHOTOMETRIC_RGB, 4, 3, SAMPLEFORMAT_UINT, {0xF0, 0x5A, 0x00}, 2,
       {Color32(255, 0, 85), Color32(170, 0, 0)}},
      {"16-bit palette", PHOTOMETRIC_PALETTE, 16, 1, SAMPLEFORMAT_UINT, {0x00, 0x00, 0xFF, 0xFF}, 2,
       {Color32(0, 0, 0), Color32(255, 255, 255)}},
  };
  test::TTempDir dir;
  for (const TTiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = WriteTiff(dir, c);
    TBitmap32 b;
    try {
      DecodeTiff(Span(bytes), b);
    } catch (const EImageError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    ASSERT_EQ(b.Width(), c.width);
    for (int x = 0; x < c.width; ++x) EXPECT_EQ(b.ScanLine(0)[x], c.expected[size_t(x)]) << x;
  }
}

// Small forms of the attacks above for the fuzzers to start from; written
// anew with LUMARO_WRITE_SEEDS=<fuzz/seeds folder>. The first byte picks the
// reader as each fuzzer does.
TEST(HostileSeeds, DecodeAndAreWrittenOnRequest) {
  std::string deltas;
  for (int i = 0; i < 40; ++i) deltas += std::string("\x00\x02\xFF\x00", 4);
  deltas += std::string("\x05\x80\x00\x01", 4);
  size_t dataStart = 0;
  const std::string gif = SmallGif(dataStart);
  test::TTempDir dir;
  const TTiffCase signed32{"", PHOTOMETRIC_MINISBLACK, 32, 1, SAMPLEFORMAT_INT, std::vector<uint8_t>(8, 0x11), 2, {}};
  const struct {
    const char *fuzzer, *name, *ext;
    std::string bytes;
  } seeds[] = {
      {"bmp_fuzzer", "rle8-deltas.bmp", "x.bmp", std::string(1, 0) + Bmp(4, 2, 8, 1, deltas)},
      {"raster1_fuzzer", "tga-run-past-end.tga", "x.tga",
       std::string(1, 0) + Tga(10, 2, 2, 24, std::string("\xFF\x01\x02\x03", 4))},
      {"gif_fuzzer", "cut-first-subblock.gif", "x.gif", gif.substr(0, dataStart + 2 + uint8_t(gif[dataStart + 1]) / 2)},
      {"tiff_fuzzer", "signed32-grey.tif", "x.tif", WriteTiff(dir, signed32)},
      {"raster1_fuzzer", "sgi-run-past-row.sgi", "x.sgi",
       std::string(1, 2) + SgiRle(3, {std::string("\x03\x07\x00", 3), std::string("\x7F\x09\x00", 3)})},
      {"raster1_fuzzer", "sgi-row-past-end.sgi", "x.sgi",
       std::string(1, 2) + SgiRle(3, {std::string("\x03\x07\x00", 3), std::string("\x03\x09\x00", 3)}, {0, 0xFFFFFFF0u})},
      {"raster1_fuzzer", "cel-skips-past-picture.cel", "x.cel",
       std::string(1, 3) + Flic(3, 2, {{13, ""}, {7, std::string("\x02\x00\x01\x00\xFF\x81\x09\x09\x00\xC0", 10)}})},
      {"raster1_fuzzer", "cel-delta-cut.cel", "x.cel",
       std::string(1, 3) + Flic(3, 2, {{13, ""}, {12, std::string("\x00\x00\x02\x00\x03\x02\x03", 7)}})},
      {"raster2_fuzzer", "rla-row-past-end.rla", "x.rla",
       std::string(1, 2) + Rla(3, {std::string("\x7F\x05", 2), std::string("\x02\x06", 2)}, {0xFFFFFFF0u})},
      {"raster2_fuzzer", "psp-channel-cut.psp", "x.psp",
       std::string(1, 1) + Psp(3, 2, 1, 0, 0, 3, 2, std::string("\x83\x09", 2))},
      {"raster2_fuzzer", "psp-layer-int-limits.psp", "x.psp",
       std::string(1, 1) + Psp(3, 2, 1, INT32_MAX - 1, INT32_MIN + 1, 3, 2, std::string("\xFF\x09", 2))},
      {"raster2_fuzzer", "psp-huge-layer-tiny-canvas.psp", "x.psp",
       std::string(1, 1) + Psp(1, 1, 1, -7, 0, 30000, 30000, std::string(1024, '\xFF'))},
  };
  const char* out = std::getenv("LUMARO_WRITE_SEEDS");
  for (const auto& s : seeds) {
    SCOPED_TRACE(s.name);
    const std::string fuzzer = s.fuzzer;
    const bool prefixed = fuzzer == "bmp_fuzzer" || fuzzer == "raster1_fuzzer" || fuzzer == "raster2_fuzzer";
    TBitmap32 b;
    EXPECT_NO_THROW(FindReader(s.ext)->Load(Span(s.bytes).subspan(prefixed ? 1 : 0), b));
    EXPECT_FALSE(b.Empty());
    if (out) {
      std::filesystem::create_directories(std::filesystem::path(out) / s.fuzzer);
      test::WriteFile(std::filesystem::path(out) / s.fuzzer / s.name, s.bytes);
    }
  }
}

}  // namespace formats_hostile_raster_test
}  // namespace
}  // namespace lumaro
