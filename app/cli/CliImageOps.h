#pragma once
// The picture commands of lumaro-cli convert: --rotate-left, --rotate-right,
// --flip-horizontal, --flip-vertical, --invert, --grayscale, --equalize.
#include <string>
#include <vector>

#include "app/cli/CliCommands.h"
#include "picture/Orientation.h"
#include "picture/TBitmap32.h"

namespace lumaro::cli {

enum class TImageOp { RotateLeft, RotateRight, FlipHorizontal, FlipVertical, Invert, GrayScale, Equalize };

// Takes the picture options out of args, in the order given, and leaves the
// other arguments in rest. False (with a message on stderr) for an unknown
// option.
bool ParseImageOps(const TArgs& args, TArgs& rest, std::vector<TImageOp>& ops);

// Applies ops in order, as the window's commands do: equalize uses the
// luminance counts of the picture as it is at that point. record, when
// given, learns of each.
void ApplyImageOps(TBitmap32& bitmap, const std::vector<TImageOp>& ops, TTurnRecord* record = nullptr);
void RecordImageOps(const std::vector<TImageOp>& ops, TTurnRecord& record);
// All of ops only move pixels.
bool OnlyTurns(const std::vector<TImageOp>& ops);

// Reads a picture as the viewer opens it: decoded, then turned upright when
// its EXIF orientation is exactly 6 or 8. Returns that turn; incomplete, when
// given, tells whether the file broke off before its end.
TTurn LoadPictureUpright(const std::string& path, TBitmap32& bitmap, bool* incomplete = nullptr);
// The turn LoadPictureUpright gives path, from its EXIF block alone.
TTurn UprightTurnOfFile(const std::string& path);

}  // namespace lumaro::cli
