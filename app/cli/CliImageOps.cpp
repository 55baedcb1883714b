#include "app/cli/CliImageOps.h"

#include <cstdio>
#include <string_view>

#include "exif/EXIF_Intf.h"
#include "histogram/Histogram.h"
#include "picture/ImageFormats.h"
#include "picture/ImageOps.h"
#include "view/OpenPipeline.h"

namespace lumaro::cli {

namespace {

struct TOptionName {
  std::string_view name;
  TImageOp op;
};

constexpr TOptionName kOptions[] = {
    {"--rotate-left", TImageOp::RotateLeft},       {"--rotate-right", TImageOp::RotateRight},
    {"--flip-horizontal", TImageOp::FlipHorizontal}, {"--flip-vertical", TImageOp::FlipVertical},
    {"--invert", TImageOp::Invert},                {"--grayscale", TImageOp::GrayScale},
    {"--equalize", TImageOp::Equalize},
};

}  // namespace

bool ParseImageOps(const TArgs& args, TArgs& rest, std::vector<TImageOp>& ops) {
  rest.clear();
  ops.clear();
  for (const std::string& arg : args) {
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      rest.push_back(arg);
      continue;
    }
    bool known = false;
    for (const TOptionName& o : kOptions)
      if (arg == o.name) {
        ops.push_back(o.op);
        known = true;
      }
    if (!known) {
      std::fprintf(stderr, "lumaro-cli convert: unknown option \"%s\"\n", arg.c_str());
      return false;
    }
  }
  return true;
}

void ApplyImageOps(TBitmap32& bitmap, const std::vector<TImageOp>& ops) {
  TBitmap32 scratch;
  THistograms hist;
  for (TImageOp op : ops) {
    switch (op) {
      case TImageOp::RotateLeft: RotateLeft(bitmap, scratch); break;
      case TImageOp::RotateRight: RotateRight(bitmap, scratch); break;
      case TImageOp::FlipHorizontal: FlipHorizontal(bitmap); break;
      case TImageOp::FlipVertical: FlipVertical(bitmap); break;
      case TImageOp::Invert: Invert(bitmap); break;
      case TImageOp::GrayScale: GrayScale(bitmap); break;
      case TImageOp::Equalize:
        CountHistograms(bitmap, hist);
        Equalize(bitmap, hist.Lum);
        break;
    }
  }
}

void LoadPictureUpright(const std::string& path, TBitmap32& bitmap) {
  // The viewer's own open steps, without a window: decode, EXIF, upright turn.
  TEXIF exif;
  TBitmap32 spare;
  TOpenHooks hooks;
  hooks.ReadInfo = [&](const TDecodeResult&) { exif.LoadFromFile(path); };
  OpenPicture(path, bitmap, spare, exif, hooks);
}

}  // namespace lumaro::cli
