// Feeds arbitrary bytes to the WMF, EMF and EPS readers and the metafile
// players behind them: errors are fine, crashes and hangs are not.
#include <cstddef>
#include <cstdint>

#include "fuzz/PictureBudget.h"
#include "picture/formats/EmfReader.h"
#include "picture/formats/EpsReader.h"
#include "picture/formats/WmfReader.h"
#include "picture/metafile/MetafileModule.h"

// Fontconfig and Qt keep a cache of every font family asked for, allocated
// once and never freed: not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libfreetype\nleak:libQt6Gui\nleak:libQt6Core\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    lumaro::SetMetafileRenderer(lumaro::metafile::RenderMetafileJob);
    return true;
  }();
  (void)installed;
  static lumaro::TBitmap32 bitmap;  // reused, like the viewer's working bitmap
  const lumaro::TByteSpan bytes(data, size);
  // Each reader refuses the others' headers quickly, so all three see every input.
  try {
    lumaro::DecodeWmf(bytes, bitmap, nullptr);
  } catch (const lumaro::EImageError&) {
  }
  try {
    lumaro::DecodeEmf(bytes, bitmap, nullptr);
  } catch (const lumaro::EImageError&) {
  }
  try {
    lumaro::DecodeEps(bytes, bitmap, nullptr);
  } catch (const lumaro::EImageError&) {
  }
  return 0;
}
