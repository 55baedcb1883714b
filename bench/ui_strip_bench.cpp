// The thumbnail strip with a big folder: adding 10,000 tiles and fitting them
// into rows (the listing adds one tile per file found, so this bounds how
// fast tiles can appear). Target: well under 500 ms for the whole folder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QString>

#include "browse/ui/ThumbStrip.h"

namespace {

void BM_StripTenThousandTiles(benchmark::State& state) {
  for (auto _ : state) {
    lumaro::TThumbStrip strip;
    for (int i = 1; i <= 10000; ++i) strip.AddTile(QString("/big/p%1.jpg").arg(i));
    strip.Refit(1000);
    benchmark::DoNotOptimize(strip.height());
  }
}
BENCHMARK(BM_StripTenThousandTiles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
