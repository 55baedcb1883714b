#include <cstdio>

#include "app/cli/CliCommands.h"
#include "app/cli/CliImageOps.h"
#include "histogram/Histogram.h"

namespace lumaro::cli {

// The four counts of a picture as the viewer shows it (EXIF orientation
// applied), one line per value: V, luminance, red, green, blue.
int RunHistogram(const TArgs& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: lumaro-cli histogram FILE\n");
    return 2;
  }
  TBitmap32 bitmap;
  LoadPictureUpright(args[0], bitmap);
  THistograms hist;
  CountHistograms(bitmap, hist);
  for (int v = 0; v < 256; ++v)
    std::printf("%d\t%u\t%u\t%u\t%u\n", v, unsigned(hist.Lum[v]), unsigned(hist.Red[v]), unsigned(hist.Green[v]),
                unsigned(hist.Blue[v]));
  return 0;
}

}  // namespace lumaro::cli
