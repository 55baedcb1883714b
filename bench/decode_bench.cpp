// Decoding of 24-megapixel pictures into a reused working bitmap, as the viewer
// does when stepping through a folder. The pictures are made on first run
// under /tmp/lumaro-bench (big files stay out of the repository):
// photo.jpg (quality 90), photo.png, photo.tif (uncompressed), photo-lzw.tif.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/FileBytes.h"
#include "picture/ImageFormats.h"
#include "picture/formats/JpegReader.h"
#include "picture/formats/PngReader.h"
#include "picture/formats/PngWriter.h"
#include "picture/formats/TiffReader.h"

namespace {

namespace fs = std::filesystem;
constexpr int kW = 6000, kH = 4000;
const fs::path kDir = "/tmp/lumaro-bench";

// Smooth gradients, fine grain and hard edges: compresses like a photo.
lumaro::TBitmap32 PhotoLike() {
  lumaro::TBitmap32 b(kW, kH);
  // A fixed seed gives the same pixels on every run, so files made at different times hold the
  // same picture.
  uint32_t seed = 12345;
  for (int y = 0; y < kH; ++y) {
    lumaro::TColor32* row = b.ScanLine(y);
    const double fy = double(y) / kH;
    // A slow wave down the picture, at most 40 levels either way, added to red and taken at half
    // strength from blue.
    const int band = int(std::sin(fy * 9.0) * 40);
    for (int x = 0; x < kW; ++x) {
      const double fx = double(x) / kW;
      seed = seed * 1664525u + 1013904223u;
      // The top four bits give 0 to 15, so the grain runs from -8 to 7. The low bits of such a
      // generator repeat after short periods and would draw a pattern.
      const int noise = int(seed >> 28) - 8;
      // Cells of 97 x 61 pixels, one in five of them marked along a row: in the top row x = 0 to
      // 96 is marked, and the next marked cell starts at x = 485.
      const bool edge = ((x / 97) + (y / 61)) % 5 == 0;
      auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
      // The sums leave the byte range and would wrap without the clamp: near the bottom right
      // corner red comes to 229 + 16 + 40 = 285 in a marked cell, even before the grain.
      row[x] = lumaro::Color32(clamp(int(200 * fx + 30 * fy) + band + noise + (edge ? 40 : 0)),
                               clamp(int(120 + 100 * fy - 60 * fx) + noise + ((x ^ y) & 8)),
                               clamp(int(80 + 150 * (1 - fy)) - band / 2 + noise - (edge ? 50 : 0)));
    }
  }
  return b;
}

void WriteJpeg(const lumaro::TBitmap32& b, const fs::path& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // Must be set before jpeg_create_compress, which already reports its errors through it. The
  // standard handler ends the program on a fatal error.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = 4;
  // A libjpeg-turbo extension that takes the bitmap's four-byte pixels as they lie in memory and
  // ignores the fourth byte, so no row is repacked. jpeg_set_defaults reads this field, so it has
  // to be set first.
  c.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < kH; ++y) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<lumaro::TColor32*>(b.ScanLine(y)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  // Writes out what the compressor still buffers, so it has to come before fclose.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

void WriteTiff(const lumaro::TBitmap32& b, const fs::path& path, uint16_t compression) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kW));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kH));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  // Strips of 16 rows make 4000 / 16 = 250 strips, each 16 x 18,000 = 288,000 bytes before
  // compression.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
  // Predictor 2 stores each sample as its difference from the same channel of the pixel to the
  // left, which gives LZW more repetition in smooth areas. libtiff knows this tag only once the
  // LZW compression is set, hence the order.
  if (compression == COMPRESSION_LZW) TIFFSetField(t, TIFFTAG_PREDICTOR, uint16_t(2));
  std::vector<uint8_t> row(size_t(kW) * 3);
  for (int y = 0; y < kH; ++y) {
    const lumaro::TColor32* s = b.ScanLine(y);
    for (int x = 0; x < kW; ++x) {
      row[size_t(x) * 3] = lumaro::RedOf(s[x]);
      row[size_t(x) * 3 + 1] = lumaro::GreenOf(s[x]);
      row[size_t(x) * 3 + 2] = lumaro::BlueOf(s[x]);
    }
    TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
  }
  TIFFClose(t);
}

void MakeFiles() {
  // This file is written last, so finding it means the other three were made before it. Existing
  // files are kept: after a change to PhotoLike or the writers, the folder must be deleted for the
  // change to show.
  if (fs::exists(kDir / "photo-lzw.tif")) return;
  fs::create_directories(kDir);
  const lumaro::TBitmap32 b = PhotoLike();
  WriteJpeg(b, kDir / "photo.jpg");
  lumaro::WritePng(b, (kDir / "photo.png").string());
  WriteTiff(b, kDir / "photo.tif", COMPRESSION_NONE);
  WriteTiff(b, kDir / "photo-lzw.tif", COMPRESSION_LZW);
}

// In-memory decode: the file's bytes are read once, the bitmap reused.
template <typename F>
void DecodeLoop(benchmark::State& state, const char* file, F decode) {
  // Making and reading the file happen before the timed loop, so only the decoding counts.
  MakeFiles();
  const std::vector<uint8_t> bytes = lumaro::ReadFileBytes((kDir / file).string(), "bench");
  lumaro::TBitmap32 bitmap;
  for (auto _ : state) {
    decode(lumaro::TByteSpan(bytes), bitmap);
    benchmark::DoNotOptimize(bitmap.Bits());
  }
  // The value is the work of one iteration; the library multiplies it by the iterations and
  // divides by the time. Ten decodes in 2 s give 24 x 10 / 2 = 120 MP/s.
  state.counters["MP/s"] = benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeJpeg24MP(benchmark::State& s) {
  DecodeLoop(s, "photo.jpg", [](lumaro::TByteSpan b, lumaro::TBitmap32& out) { lumaro::DecodeJpeg(b.data(), b.size(), out); });
}
void BM_DecodePng24MP(benchmark::State& s) { DecodeLoop(s, "photo.png", [](lumaro::TByteSpan b, lumaro::TBitmap32& out) { lumaro::DecodePng(b, out); }); }
void BM_DecodeTiff24MP(benchmark::State& s) { DecodeLoop(s, "photo.tif", [](lumaro::TByteSpan b, lumaro::TBitmap32& out) { lumaro::DecodeTiff(b, out); }); }
void BM_DecodeTiffLzw24MP(benchmark::State& s) { DecodeLoop(s, "photo-lzw.tif", [](lumaro::TByteSpan b, lumaro::TBitmap32& out) { lumaro::DecodeTiff(b, out); }); }

// The whole open as the viewer does it: file read through the registry.
void BM_LoadPictureJpeg24MP(benchmark::State& state) {
  MakeFiles();
  lumaro::TBitmap32 bitmap;
  // The path is opened anew in each iteration, so the file read is part of the time, unlike in
  // DecodeLoop.
  for (auto _ : state) lumaro::LoadPicture((kDir / "photo.jpg").string(), bitmap);
}

// A neighbour as the prefetch keeps it: packed rows, then the expansion into
// the shown picture's memory that a Next costs.
void BM_LoadPicturePackedJpeg24MP(benchmark::State& state) {
  MakeFiles();
  lumaro::TPackedBitmap packed;
  lumaro::TDecodeResult decoded;
  for (auto _ : state) lumaro::LoadPicturePacked((kDir / "photo.jpg").string(), packed, decoded);
}

void BM_ExpandPacked24MP(benchmark::State& state) {
  MakeFiles();
  lumaro::TPackedBitmap packed;
  lumaro::TDecodeResult decoded;
  lumaro::LoadPicturePacked((kDir / "photo.jpg").string(), packed, decoded);
  // Made at full size before the loop, so that creating the bitmap is not timed.
  lumaro::TBitmap32 shown(kW, kH);
  for (auto _ : state) {
    packed.ExpandTo(shown);
    benchmark::DoNotOptimize(shown.Bits());
  }
}

// One pass over 24 MP is long, so three seconds, rather than the library's default of half a
// second, give more iterations to average.
BENCHMARK(BM_DecodeJpeg24MP)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_DecodePng24MP)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_DecodeTiff24MP)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_DecodeTiffLzw24MP)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_LoadPictureJpeg24MP)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_LoadPicturePackedJpeg24MP)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ExpandPacked24MP)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  // Handled before the benchmark library sees the arguments; prints the folder so that a script
  // can pick it up.
  if (argc > 1 && std::string(argv[1]) == "--make-files") {
    MakeFiles();
    std::printf("%s\n", kDir.c_str());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
