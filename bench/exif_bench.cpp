// The EXIF reader on a camera JPEG with a maker note: the whole load (as the
// viewer does it, thumbnail decoded), the load as lumaro-cli does it (only
// the thumbnail's header), and the value texts of every entry.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "exif/EXIF_Intf.h"

namespace {

// A real camera file from the sample corpus beside the project when it is
// there, else the Canon-like seed file written by the test builder.
std::string CameraFile() {
  const std::filesystem::path repo = std::filesystem::path(__FILE__).parent_path().parent_path();
  const std::filesystem::path sample = repo / "../shared/samples/jpeg/flower.jpg";
  if (std::filesystem::exists(sample)) return sample.string();
  return (repo / "fuzz/seeds/exif_fuzzer/canon-intel.jpg").string();
}

size_t AllTexts(const lumaro::TEXIF& exif) {
  using namespace lumaro;
  size_t n = 0;
  for (int i = 0; i < exif.IFD0Count(); ++i) n += IFDValueText(exif.GetIFD0Entry(uint16_t(i))).size();
  for (int i = 0; i < exif.EXIFCount(); ++i) n += EXIFValueText(exif.GetEXIFEntry(uint16_t(i))).size();
  for (int i = 0; i < exif.InteropCount(); ++i)
    n += InteropValueText(exif.GetInteropEntry(uint16_t(i))).size();
  for (int i = 0; i < exif.MakerNoteCount(); ++i)
    n += MakerNoteValueText(exif.MakerType(), exif.GetMakerNoteEntry(uint16_t(i))).size();
  for (int i = 0; i < exif.IFD1Count(); ++i) n += IFDValueText(exif.GetIFD1Entry(uint16_t(i))).size();
  for (int i = 0; i < exif.GPSCount(); ++i) n += GPSValueText(exif.GetGPSEntry(uint16_t(i))).size();
  return n;
}

void BM_ExifLoadAndTexts(benchmark::State& state) {
  const std::string path = CameraFile();
  lumaro::TEXIF exif;
  if (state.range(0) == 1) exif.SetThumbnailMode(lumaro::TEXIF::TThumbnailMode::SizeOnly);
  for (auto _ : state) {
    exif.LoadFromFile(path);
    benchmark::DoNotOptimize(AllTexts(exif));
  }
  state.SetLabel(std::filesystem::path(path).filename().string() +
                 (state.range(0) == 1 ? ", thumbnail header only" : ", thumbnail decoded"));
}
BENCHMARK(BM_ExifLoadAndTexts)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ExifValueTexts(benchmark::State& state) {
  lumaro::TEXIF exif;
  exif.LoadFromFile(CameraFile());
  for (auto _ : state) benchmark::DoNotOptimize(AllTexts(exif));
}
BENCHMARK(BM_ExifValueTexts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
