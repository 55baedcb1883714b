/*
 * Turns the picture options of the command line into a list of operations and carries them out on
 * a bitmap. ParseImageOps builds the list, OnlyTurns tells whether it could be done without
 * touching colours, and ApplyImageOps runs it in order while RecordImageOps notes the same steps
 * in a turn record. Two further functions find the upright turn of a file, one decoding the
 * picture and one reading just its EXIF data.
 */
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

// The turn an op is, when it is one.
bool TurnOf(TImageOp op, TTurn& turn) {
  switch (op) {
    case TImageOp::RotateLeft: turn = TTurn::RotateLeft; return true;
    case TImageOp::RotateRight: turn = TTurn::RotateRight; return true;
    case TImageOp::FlipHorizontal: turn = TTurn::FlipHorizontal; return true;
    case TImageOp::FlipVertical: turn = TTurn::FlipVertical; return true;
    // Inverting, greyscale and equalizing change pixel values, so they are no turn; turn keeps its
    // old value.
    default: return false;
  }
}

}  // namespace

// On an unknown option the result is false, and rest and ops hold what was read up to there.
bool ParseImageOps(const TArgs& args, TArgs& rest, std::vector<TImageOp>& ops) {
  rest.clear();
  ops.clear();
  for (const std::string& arg : args) {
    // A single "-" or "-x" goes to rest. A bare "--" is looked up as an option and refused, unlike
    // in SplitArgs.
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

void RecordImageOps(const std::vector<TImageOp>& ops, TTurnRecord& record) {
  for (TImageOp op : ops) {
    TTurn turn = TTurn::None;
    if (TurnOf(op, turn))
      record.Turned(turn);
    else
      record.Changed();
  }
}

// True for an empty list as well, so a JPEG converted to JPEG with no options can also be written
// without decoding.
bool OnlyTurns(const std::vector<TImageOp>& ops) {
  TTurn turn = TTurn::None;
  for (TImageOp op : ops)
    if (!TurnOf(op, turn)) return false;
  return true;
}

void ApplyImageOps(TBitmap32& bitmap, const std::vector<TImageOp>& ops, TTurnRecord* record) {
  if (record) RecordImageOps(ops, *record);
  // Shared by all rotations in the list.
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
        // Counted at this point, not once up front, because earlier operations have already
        // changed the pixels.
        CountHistograms(bitmap, hist);
        Equalize(bitmap, hist.Lum);
        break;
    }
  }
}

// The turn returned is already applied to bitmap; the caller needs it for the turn record.
// incomplete may be null.
TTurn LoadPictureUpright(const std::string& path, TBitmap32& bitmap, bool* incomplete) {
  // The viewer's own open steps, without a window: decode, EXIF, upright turn.
  TEXIF exif;
  TBitmap32 spare;
  TOpenHooks hooks;
  hooks.ReadInfo = [&](const TDecodeResult&) { exif.LoadFromFile(path); };
  hooks.Decode = [incomplete](const std::string& p, TBitmap32& out) {
    const TDecodeResult decoded = LoadPicture(p, out);
    if (incomplete) *incomplete = decoded.Incomplete;
    return decoded;
  };
  return AsTurn(OpenPicture(path, bitmap, spare, exif, hooks).Turn);
}

// Reads no pixels, which lets RunConvert start its record before a lossless turn.
TTurn UprightTurnOfFile(const std::string& path) {
  TEXIF exif;
  exif.LoadFromFile(path);
  return AsTurn(UprightTurn(exif));
}

}  // namespace lumaro::cli
