// libFuzzer entry over the thumbnail maker's own reading of a JPEG: the EXIF
// thumbnail's place, the frame size, the letterbox search and the reduction
// to the box. The full decoders have fuzzers of their own, so the fallback to
// them is stubbed out here.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/ImageError.h"
#include "browse/ThumbnailMaker.h"
#include "fuzz/PictureBudget.h"

namespace {

// The maker reads files by name, as the folder search hands them over. The
// file goes when the run ends (libFuzzer ends a timed run through exit); the
// name is never freed, so that it outlives the other static objects.
const std::string& ScratchFile() {
  static const std::string* path = [] {
    auto* p = new std::string("/tmp/lumaro-thumbnail-fuzz-" + std::to_string(getpid()) + ".jpg");
    std::atexit([] { std::remove(ScratchFile().c_str()); });
    return p;
  }();
  return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumaro::TThumbnailMaker* maker = [] {
    auto* m = new lumaro::TThumbnailMaker;
    m->LoadFull = [](const std::string&, lumaro::TBitmap32&, const lumaro::TDecodeOptions&) {
      throw lumaro::EImageError("full decode left to the reader fuzzers");
    };
    return m;
  }();
  FILE* f = std::fopen(ScratchFile().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  lumaro::TBitmap32 out;
  try {
    maker->Make(ScratchFile(), out);
    const lumaro::TThumbSize box = lumaro::ThumbnailSize(out.Width(), out.Height());
    if (out.Width() > lumaro::kThumbnailBox || out.Height() > lumaro::kThumbnailBox ||
        box.Width == 0)
      __builtin_trap();  // a thumbnail always fits the box
  } catch (const lumaro::EImageError&) {
  }
  return 0;
}
