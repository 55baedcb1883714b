// Today's formats at 24 megapixels, in process: decode of WebP, AVIF, HEIC and
// JPEG XL into a reused bitmap; camera RAW thumbnails from the embedded
// previews against LibRaw's half-size development; the conversion of an
// Adobe-RGB-like picture to sRGB against one plain pass over its memory.
// The codec files are made by bench/modern-vs-decoders.sh with the libraries'
// own encoders under /tmp/lumaro-bench/modern (their benchmarks are skipped
// when absent); the DNGs are made here on first run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "base/CpuFeatures.h"
#include "base/FileBytes.h"
#include "base/RowWorkers.h"
#include "picture/ColorManage.h"
#include "picture/formats/AvifReader.h"
#include "picture/formats/HeifReader.h"
#include "picture/formats/JxlReader.h"
#include "picture/formats/RawReader.h"
#include "picture/formats/WebpReader.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/ModernFixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace lumaro;
constexpr int kW = 6000, kH = 4000;
const fs::path kDir = "/tmp/lumaro-bench/modern";

void WriteBytes(const fs::path& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Two DNGs with the same 24 MP mosaic: one with a 1600 x 1067 and a 160 x 107
// preview as cameras write them, one without any.
void MakeDngs() {
  if (fs::exists(kDir / "nopreview.dng")) return;
  fs::create_directories(kDir);
  test::TDngOptions o;
  o.rawWidth = kW;
  o.rawHeight = kH;
  o.previews = {test::MakeJpeg(test::PhotoLikeBitmap(1600, 1067), 90), test::MakeJpeg(test::PhotoLikeBitmap(160, 107), 90)};
  WriteBytes(kDir / "photo.dng", test::MakeDng(o));
  o.previews.clear();
  WriteBytes(kDir / "nopreview.dng", test::MakeDng(o));
}

template <typename F>
void DecodeLoop(benchmark::State& state, const char* file, F decode) {
  if (!fs::exists(kDir / file)) {
    state.SkipWithError("run bench/modern-vs-decoders.sh first to make the files");
    return;
  }
  const std::vector<uint8_t> bytes = ReadFileBytes((kDir / file).string(), "bench");
  TBitmap32 bitmap;
  for (auto _ : state) {
    decode(TByteSpan(bytes), bitmap, nullptr);
    benchmark::DoNotOptimize(bitmap.Bits());
  }
  state.counters["MP/s"] = benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeWebp24MP(benchmark::State& s) { DecodeLoop(s, "photo.webp", DecodeWebp); }
void BM_DecodeAvif24MP(benchmark::State& s) { DecodeLoop(s, "photo.avif", DecodeAvif); }
void BM_DecodeHeic24MP(benchmark::State& s) { DecodeLoop(s, "photo.heic", DecodeHeif); }
void BM_DecodeJxl24MP(benchmark::State& s) { DecodeLoop(s, "photo.jxl", DecodeJxl); }

// Forty thumbnails for the strip, from the previews of the same file.
void BM_RawThumbnails40(benchmark::State& state) {
  MakeDngs();
  const std::vector<uint8_t> bytes = ReadFileBytes((kDir / "photo.dng").string(), "bench");
  TBitmap32 bitmap;
  for (auto _ : state)
    for (int i = 0; i < 40; ++i) DecodeRawThumbnail(TByteSpan(bytes), 100, bitmap);
}

// One LibRaw half-size development; forty of them take forty times as long.
void BM_RawHalfSizeDevelop1(benchmark::State& state) {
  MakeDngs();
  const std::vector<uint8_t> bytes = ReadFileBytes((kDir / "nopreview.dng").string(), "bench");
  TBitmap32 bitmap;
  for (auto _ : state) DecodeRaw(TByteSpan(bytes), bitmap);
}

TBitmap32 PhotoBitmap() {
  TBitmap32 b(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) b.SetPixel(x, y, test::PatternColor(x, y));
  return b;
}

// The argument is the number of cores the pass may use (0: all of them);
// wall time is what counts, as the work runs on worker threads. Compare
// "wall ms x cores" with the plain pass below: the aim is at most twice it.
void BM_IccToSrgb24MP(benchmark::State& state) {
  const std::vector<uint8_t> icc = test::MakeAdobeLikeProfile();
  TBitmap32 b = PhotoBitmap();
  const TRowWorkerSettings saved = RowWorkerSettings();
  SetRowWorkerSettings({int(state.range(0)), saved.MinBandPixels});
  const int cores = RowWorkerCount(b.Height(), size_t(b.Width()));
  for (auto _ : state) ConvertToSrgb(b, icc);
  SetRowWorkerSettings(saved);
  state.counters["cores"] = cores;
}

// The same conversion on one core through each narrower instruction set
// (0: portable, 1: AVX2, 2: AVX-512), for the machines without the widest.
void BM_IccToSrgb24MPLevel(benchmark::State& state) {
  const std::vector<uint8_t> icc = test::MakeAdobeLikeProfile();
  TBitmap32 b = PhotoBitmap();
  const TRowWorkerSettings saved = RowWorkerSettings();
  const TCpuLevel savedLevel = CpuLevelLimit();
  SetRowWorkerSettings({1, saved.MinBandPixels});
  LimitCpuLevel(TCpuLevel(state.range(0)));
  for (auto _ : state) ConvertToSrgb(b, icc);
  LimitCpuLevel(savedLevel);
  SetRowWorkerSettings(saved);
}

// What a conversion costs apart from its pixels: reading the profile and
// making the tables, on a one-pixel picture.
void BM_IccToSrgbSetup(benchmark::State& state) {
  const std::vector<uint8_t> icc = test::MakeAdobeLikeProfile();
  TBitmap32 b(1, 1);
  for (auto _ : state) ConvertToSrgb(b, icc);
}

// The display conversion of the view, sRGB to an Adobe-like screen, on one
// 2560 x 1440 screenful of scaled tiles.
void BM_SrgbToDisplayScreenful(benchmark::State& state) {
  const std::shared_ptr<const TColorTransform> toDisplay = MakeSrgbToDisplay(test::MakeAdobeLikeProfile());
  TBitmap32 b(2560, 1440);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.SetPixel(x, y, test::PatternColor(x, y));
  for (auto _ : state) toDisplay->Apply(b);
}

// The yardstick: one read-modify-write pass over the same pixels on one core.
void BM_PlainPass24MP(benchmark::State& state) {
  TBitmap32 b = PhotoBitmap();
  for (auto _ : state) {
    TColor32* p = b.Bits();
    for (size_t i = 0, n = b.PixelCount(); i < n; ++i) p[i] ^= 0x00FFFFFFu;
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_DecodeWebp24MP)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeAvif24MP)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeHeic24MP)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeJxl24MP)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RawThumbnails40)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RawHalfSizeDevelop1)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_IccToSrgb24MP)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_IccToSrgb24MPLevel)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_IccToSrgbSetup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SrgbToDisplayScreenful)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(BM_PlainPass24MP)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
