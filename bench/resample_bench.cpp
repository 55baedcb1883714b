// Stretch filters on a 24 MP photo-sized picture, and the view's repaint from
// its cache of the scaled rendering.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "picture/Resamplers.h"
#include "view/ScaledCache.h"

namespace lumaro {
namespace {

// A smooth picture with some noise, like a photo; made once.
const TBitmap32& Photo() {
  static const TBitmap32 photo = [] {
    TBitmap32 b(6000, 4000);
    std::mt19937 rng(1);
    for (int y = 0; y < b.Height(); ++y) {
      TColor32* row = b.ScanLine(y);
      for (int x = 0; x < b.Width(); ++x)
        row[x] = Color32(uint8_t(x / 24), uint8_t(y / 16), uint8_t((x + y) / 40 + (rng() & 15)));
    }
    b.Changed();
    return b;
  }();
  return photo;
}

// The whole picture fitted into 1600 x 1067, as the view does in fit mode.
void BM_FitDownscale(benchmark::State& state) {
  const TBitmap32& src = Photo();
  TBitmap32 dst;
  const int filter = int(state.range(0));
  for (auto _ : state) {
    ResampleBitmap(src, dst, 1600, 1067, filter);
    benchmark::DoNotOptimize(dst.Bits());
  }
  state.SetLabel(StretchFilterName(filter));
}
BENCHMARK(BM_FitDownscale)->DenseRange(0, kStretchFilterCount - 1)->Unit(benchmark::kMillisecond);

// The same through the view's tile cache, cold each time.
void BM_FitDownscaleTiles(benchmark::State& state) {
  const TBitmap32& src = Photo();
  for (auto _ : state) {
    TScaledCache cache;
    cache.Prepare(src, 1600.0f / 6000.0f, sfLanczos, 1600, 1067, TPixelRect{0, 0, 1600, 1067});
    benchmark::DoNotOptimize(cache.TileCount());
  }
}
BENCHMARK(BM_FitDownscaleTiles)->Unit(benchmark::kMillisecond);

// A 1280 x 1024 window onto the picture at 400 %, Lanczos, cold.
void BM_Zoom400Window(benchmark::State& state) {
  const TBitmap32& src = Photo();
  TBitmap32 dst;
  const TPixelRect part{9000, 6000, 9000 + 1280, 6000 + 1024};
  for (auto _ : state) {
    ResampleRect(src, 24000, 16000, part, dst, sfLanczos);
    benchmark::DoNotOptimize(dst.Bits());
  }
}
BENCHMARK(BM_Zoom400Window)->Unit(benchmark::kMillisecond);

// A repaint: the cache is warm, so it only looks the tiles up and copies them
// into a window-sized buffer, as painting does.
void BM_RepaintFromCache(benchmark::State& state) {
  const TBitmap32& src = Photo();
  TScaledCache cache;
  const TPixelRect all{0, 0, 1600, 1067};
  cache.Prepare(src, 1600.0f / 6000.0f, sfLanczos, 1600, 1067, all);
  const uint64_t rendered = cache.RenderedTiles();
  std::vector<TColor32> screen(size_t(1600) * 1067);
  for (auto _ : state) {
    cache.Prepare(src, 1600.0f / 6000.0f, sfLanczos, 1600, 1067, all);
    cache.CopyRect(all, screen.data(), 1600);
    benchmark::DoNotOptimize(screen.data());
  }
  if (cache.RenderedTiles() != rendered) state.SkipWithError("the repaint resampled again");
}
BENCHMARK(BM_RepaintFromCache)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumaro

BENCHMARK_MAIN();
