// Folder listing and thumbnail making.
//   browse_bench [benchmark flags]            run the benchmarks
//   browse_bench --make-photos DIR N exif|plain
//                                             write N camera-like 24 MP JPEG
//                                             photos (for the comparison with
//                                             vipsthumbnail)
//   browse_bench --make-folder DIR N          write N small JPEG files
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "base/Dispatcher.h"
#include "browse/BrowseSession.h"
#include "browse/TFindFile.h"
#include "browse/ThumbnailMaker.h"
#include "picture/ImageFormats.h"
#include "support/SampleJpeg.h"

namespace fs = std::filesystem;
using namespace lumaro;

namespace {

// A photo-like picture: smooth light with fine grain, so that it costs about
// what a real photo costs to decode.
TBitmap32 PhotoLike(int w, int h, uint32_t seed) {
  TBitmap32 b(w, h);
  std::minstd_rand rng(seed);
  for (int y = 0; y < h; ++y) {
    TColor32* row = b.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const int n = int(rng() % 17) - 8;
      const auto c = [n](int v) { return uint8_t(std::clamp(v + n, 0, 255)); };
      row[x] = Color32(c(60 + 150 * x / w), c(40 + 160 * y / h), c(120 + ((x ^ y) & 63)));
    }
  }
  return b;
}

// The camera's EXIF thumbnail: 160 x 120, the 3:2 picture between black bars.
std::vector<uint8_t> CameraThumbnail(const TBitmap32& photo) {
  TBitmap32 thumb(160, 120);
  thumb.Clear(Color32(0, 0, 0));
  std::vector<float> tmp;
  TBitmap32 small;
  ReduceToBox(photo, {0, 0, photo.Width(), photo.Height()}, 160, 107, small, tmp);
  for (int y = 0; y < 107; ++y)
    std::memcpy(thumb.ScanLine(6 + y), small.ScanLine(y), 160 * 4);
  return EncodeJpegBytes(thumb, 85);
}

int MakePhotos(const std::string& dir, int n, bool exif) {
  fs::create_directories(dir);
  const TBitmap32 photo = PhotoLike(6000, 4000, 1);
  std::vector<uint8_t> bytes = EncodeJpegBytes(photo, 92);
  if (exif) bytes = AddExifThumbnail(bytes, CameraThumbnail(photo));
  for (int i = 0; i < n; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/DSC%05d.jpg", i);
    WriteBytes(dir + name, bytes);
  }
  std::printf("%d photos of 6000 x 4000, %zu bytes each\n", n, bytes.size());
  return 0;
}

int MakeFolder(const std::string& dir, int n) {
  fs::create_directories(dir);
  const std::vector<uint8_t> bytes = EncodeJpegBytes(PhotoLike(320, 240, 2), 85);
  for (int i = 0; i < n; ++i) WriteBytes(dir + "/img" + std::to_string(100000 + i) + ".jpg", bytes);
  return 0;
}

const std::string& BenchDir() {
  static const std::string dir = [] {
    const std::string d = (fs::temp_directory_path() / "lumaro-browse-bench").string();
    if (!fs::exists(d + "/folder/img109999.jpg")) MakeFolder(d + "/folder", 10000);
    if (!fs::exists(d + "/exif/DSC00000.jpg")) MakePhotos(d + "/exif", 1, true);
    if (!fs::exists(d + "/plain/DSC00000.jpg")) MakePhotos(d + "/plain", 1, false);
    return d;
  }();
  return dir;
}

void BM_ListTenThousandFiles(benchmark::State& state) {
  TQueueDispatcher queue;
  TFindFile find(queue);
  find.Mask = BuildSearchMask();
  find.Location = BenchDir() + "/folder";
  size_t matches = 0;
  bool done = false;
  find.OnFileMatch = [&](TFileDetails&) { ++matches; };
  find.OnSearchFinish = [&] { done = true; };
  for (auto _ : state) {
    matches = 0;
    done = false;
    find.Execute();
    queue.RunUntil([&] { return done; });
  }
  state.counters["files"] = double(matches);
}
BENCHMARK(BM_ListTenThousandFiles)->Unit(benchmark::kMillisecond);

void Thumbnail(benchmark::State& state, const char* sub, TThumbSource expected) {
  TThumbnailMaker maker;
  TBitmap32 out;
  const std::string path = BenchDir() + sub;
  for (auto _ : state)
    if (maker.Make(path, out) != expected) state.SkipWithError("unexpected source");
}

void BM_ThumbnailFromExif24MP(benchmark::State& state) {
  Thumbnail(state, "/exif/DSC00000.jpg", TThumbSource::ExifThumbnail);
}
BENCHMARK(BM_ThumbnailFromExif24MP)->Unit(benchmark::kMillisecond);

void BM_ThumbnailScaledDecode24MP(benchmark::State& state) {
  Thumbnail(state, "/plain/DSC00000.jpg", TThumbSource::ScaledDecode);
}
BENCHMARK(BM_ThumbnailScaledDecode24MP)->Unit(benchmark::kMillisecond);

// A folder of 2,000 pictures opened the second time: the time until the
// session's last thumbnail has arrived, every tile from the desktop's shared
// thumbnail cache (a private one under the bench folder, filled by a first
// listing outside the measurement).
void BM_SecondOpenTwoThousandTiles(benchmark::State& state) {
  const std::string folder = BenchDir() + "/tiles2000";
  if (!fs::exists(folder + "/img101999.jpg")) MakeFolder(folder, 2000);
  ::setenv("XDG_CACHE_HOME", (BenchDir() + "/cache").c_str(), 1);
  TQueueDispatcher queue;
  TBrowseSession session(queue);
  int tiles = 0, decodes = 0;
  const TMakeThumbnail make = session.MakeThumbnail;
  session.MakeThumbnail = [&decodes, make](const std::string& path, TBitmap32& out,
                                           const std::atomic<bool>& stop, TSharedThumbnail& shared) {
    ++decodes;  // the worker's alone while the run lasts
    make(path, out, stop, shared);
  };
  session.OnThumbnail = [&tiles](const TThumbnailResult& r) { tiles += r.Error.empty(); };
  const auto list = [&] {
    tiles = 0;
    decodes = 0;
    session.ChangeFolder(folder, "*.jpg");
    return queue.RunUntil([&] { return session.Idle(); }, 600000);
  };
  list();  // fills the cache where it is cold
  for (auto _ : state)
    if (!list() || tiles != 2000) state.SkipWithError("not every tile arrived");
  state.counters["decodes"] = double(decodes);
  state.counters["tiles"] = double(tiles);
}
BENCHMARK(BM_SecondOpenTwoThousandTiles)->Unit(benchmark::kMillisecond);

void BM_ReduceToBox(benchmark::State& state) {
  const TBitmap32 src = PhotoLike(750, 500, 3);
  TBitmap32 out;
  std::vector<float> tmp;
  for (auto _ : state) ReduceToBox(src, {0, 0, 750, 500}, 100, 67, out, tmp);
}
BENCHMARK(BM_ReduceToBox)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--make-photos") == 0)
    return MakePhotos(argv[2], std::atoi(argv[3]), std::strcmp(argv[4], "exif") == 0);
  if (argc == 4 && std::strcmp(argv[1], "--make-folder") == 0)
    return MakeFolder(argv[2], std::atoi(argv[3]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
