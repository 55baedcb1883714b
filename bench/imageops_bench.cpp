// The picture commands and the histogram count on a 24 MP picture, each
// against a floor measured in the same run: one plain read-and-write pass
// over the same buffer, always on a single thread. The operations split their
// rows over the cores; the "threads" counter says how many they used, and
// LUMARO_BENCH_THREADS=1 shows what one core does. The "x_floor" counter is
// the ratio of the best pass of the operation to the best floor pass. Targets:
// histogram, invert, grey, equalize and the flips at most 2x, a 90-degree turn
// at most 4x. The lens benchmarks give the time of one repaint of a 1920 x
// 1080 view (target at most 8 ms): the picture copied into the back buffer,
// then the lens. On a machine shared with other work, run with
// --benchmark_repetitions=5 and read the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "base/CpuFeatures.h"
#include "base/RowWorkers.h"
#include "histogram/Histogram.h"
#include "picture/ImageOps.h"
#include "view/Lens.h"

namespace lumaro {
namespace {

constexpr int kW = 6000, kH = 4000;  // 24 MP

TBitmap32& Picture() {
  static TBitmap32 b = [] {
    TBitmap32 p(kW, kH);
    std::mt19937 rng(1);
    for (size_t i = 0; i < p.PixelCount(); ++i) p.Bits()[i] = rng();
    return p;
  }();
  return b;
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One plain pass that reads every word and writes it back, vectorised like
// the operations it is compared with, so that it runs at memory speed.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("O3")))
#endif
void PlainPass(TColor32* p, size_t n, uint32_t add) {
  for (size_t i = 0; i < n; ++i) p[i] += add;
}

// The best of several plain passes.
double FloorSeconds() {
  static const double floor = [] {
    TBitmap32& b = Picture();
    double best = 1e9;
    for (int run = 0; run < 7; ++run) {
      const auto start = std::chrono::steady_clock::now();
      PlainPass(b.Bits(), b.PixelCount(), uint32_t(run) | 1u);
      benchmark::ClobberMemory();
      best = std::min(best, Seconds(start));
    }
    return best;
  }();
  return floor;
}

// Each iteration times one floor pass and then the operation, so that both
// see the same load on the machine; the ratio is of the best of each.
template <class F>
void AgainstFloor(benchmark::State& state, F op) {
  TBitmap32& b = Picture();
  double bestFloor = FloorSeconds(), best = 1e9;
  uint32_t add = 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto start = std::chrono::steady_clock::now();
    PlainPass(b.Bits(), b.PixelCount(), add += 2);
    benchmark::ClobberMemory();
    bestFloor = std::min(bestFloor, Seconds(start));
    state.ResumeTiming();
    start = std::chrono::steady_clock::now();
    op(b);
    benchmark::ClobberMemory();
    best = std::min(best, Seconds(start));
  }
  state.counters["x_floor"] = best / bestFloor;
  state.counters["floor_ms"] = bestFloor * 1e3;
  state.counters["best_ms"] = best * 1e3;
  // The operations split their rows over this many threads; the floor is
  // always one plain pass on one thread.
  state.counters["threads"] = RowWorkerCount(b.Height(), size_t(b.Width()));
}

void BM_Floor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(FloorSeconds());
  state.counters["floor_ms"] = FloorSeconds() * 1e3;
}
BENCHMARK(BM_Floor)->Iterations(1);

void BM_Histogram(benchmark::State& state) {
  THistograms h;
  AgainstFloor(state, [&](TBitmap32& b) {
    CountHistograms(b, h);
    benchmark::DoNotOptimize(h);
  });
}
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond)->Iterations(12);

void BM_Invert(benchmark::State& state) { AgainstFloor(state, [](TBitmap32& b) { Invert(b); }); }
BENCHMARK(BM_Invert)->Unit(benchmark::kMillisecond)->Iterations(12);

void BM_GrayScale(benchmark::State& state) { AgainstFloor(state, [](TBitmap32& b) { GrayScale(b); }); }
BENCHMARK(BM_GrayScale)->Unit(benchmark::kMillisecond)->Iterations(12);

void BM_Equalize(benchmark::State& state) {
  THistograms h;
  CountHistograms(Picture(), h);
  AgainstFloor(state, [&](TBitmap32& b) { Equalize(b, h.Lum); });
}
BENCHMARK(BM_Equalize)->Unit(benchmark::kMillisecond)->Iterations(12);

void BM_FlipHorizontal(benchmark::State& state) { AgainstFloor(state, [](TBitmap32& b) { FlipHorizontal(b); }); }
BENCHMARK(BM_FlipHorizontal)->Unit(benchmark::kMillisecond)->Iterations(12);

void BM_FlipVertical(benchmark::State& state) { AgainstFloor(state, [](TBitmap32& b) { FlipVertical(b); }); }
BENCHMARK(BM_FlipVertical)->Unit(benchmark::kMillisecond)->Iterations(12);

void BM_RotateRight(benchmark::State& state) {
  TBitmap32 scratch;
  AgainstFloor(state, [&](TBitmap32& b) { RotateRight(b, scratch); });
}
BENCHMARK(BM_RotateRight)->Unit(benchmark::kMillisecond)->Iterations(12);

// One repaint of a 1920 x 1080 view while the lens is dragged: the picture
// as drawn is copied into the back buffer, then the lens paints over it.
// range(0): the lens's side on screen; range(1): interpolated or not.
void BM_LensRepaint(benchmark::State& state) {
  TBitmap32 frame(1920, 1080), buffer(1920, 1080);
  std::mt19937 rng(2);
  for (size_t i = 0; i < frame.PixelCount(); ++i) frame.Bits()[i] = rng() | 0xFF000000u;
  const float side = float(state.range(0));
  TLensSettings settings;
  settings.Opacity = 200;
  settings.Magnification = 25;
  settings.Rotation = 30;
  settings.Interpolate = state.range(1) != 0;
  float shift = 0;
  for (auto _ : state) {
    std::copy(frame.Bits(), frame.Bits() + frame.PixelCount(), buffer.Bits());
    const float left = 960 - side / 2 + shift, top = 540 - side / 2;
    PaintLens(buffer, {left, top, left + side, top + side}, settings);
    benchmark::DoNotOptimize(buffer.Bits());
    shift = shift > 50 ? 0 : shift + 1;
  }
}
BENCHMARK(BM_LensRepaint)
    ->Args({320, 0})
    ->Args({320, 1})
    ->Args({640, 1})
    ->Args({1080, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumaro

// LUMARO_BENCH_THREADS=n runs the operations on n threads (default: one a
// core), e.g. 1 to see what a single core does against the same floor.
// LUMARO_BENCH_CPU=baseline or avx2 keeps them off the wider instruction sets,
// to see what a processor without them would do.
int main(int argc, char** argv) {
  if (const char* cpu = std::getenv("LUMARO_BENCH_CPU")) {
    const std::string level = cpu;
    lumaro::LimitCpuLevel(level == "baseline" ? lumaro::TCpuLevel::Baseline
                          : level == "avx2"   ? lumaro::TCpuLevel::Avx2
                                              : lumaro::TCpuLevel::Avx512Vbmi);
  }
  if (const char* threads = std::getenv("LUMARO_BENCH_THREADS")) {
    lumaro::TRowWorkerSettings settings = lumaro::RowWorkerSettings();
    settings.Threads = std::atoi(threads);
    lumaro::SetRowWorkerSettings(settings);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
