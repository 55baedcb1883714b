#include <cstdio>
#include <string_view>

#include "app/cli/CliCommands.h"
#include "app/cli/CliImageOps.h"
#include "picture/ImageEncoders.h"
#include "picture/ImageFormats.h"
#include "picture/JpegResave.h"
#include "picture/formats/BmpWriter.h"
#include "picture/formats/PnmWriter.h"

namespace lumaro::cli {

namespace {

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

}  // namespace

// Decodes IN with the reader of its extension, applies the picture commands
// given before IN in their order, and writes OUT in the format of OUT's
// extension: any save format (bmp, jpg, gif, tif, png and their other
// extensions) or ppm. A .bmp is the alpha-keeping 32-bit bitmap. A picture
// whose alpha --invert turned over is written opaque, as the viewer shows it
// (WriteAsShown).
//
// A JPEG written from a JPEG is turned upright first, as the viewer shows
// it, and keeps its EXIF block with orientation 1. Turned or flipped only,
// it is written without decoding, by turning the file's blocks; when its
// size leaves partial blocks at an edge that turn would move, --trim cuts
// them off, and without it the picture is re-encoded, which standard error
// says.
int RunConvert(const TArgs& allArgs) {
  TArgs args, opArgs;
  bool trim = false;
  for (const std::string& arg : allArgs) {
    if (arg == "--trim")
      trim = true;
    else
      opArgs.push_back(arg);
  }
  std::vector<TImageOp> ops;
  if (!ParseImageOps(opArgs, args, ops)) return 2;
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: lumaro-cli convert [OPS] [--trim] IN OUT\n");
    return 2;
  }
  const std::string& in = args[0];
  const std::string& out = args[1];
  const std::string ext = LowerExtension(out);
  const TImageEncoder* encoder = FindEncoderForFile(out);
  if (!encoder && ext != "ppm") {
    std::fprintf(stderr,
                 "lumaro-cli convert: cannot write \"%s\": use .bmp, .jpg, .gif, .tif, .png or .ppm\n",
                 out.c_str());
    return 2;
  }
  if (ext == "ppm" && ops.empty()) {
    // A JPEG goes to the pixmap a band of rows at a time, as it decodes: the
    // picture is never held whole, and the file is on its way to the disk
    // while the rest decodes.
    TDecodeResult decoded;
    if (WritePpmRows(out, [&](TPackedRowSink& sink) { return LoadPicturePackedRows(in, sink, decoded); })) {
      if (decoded.Incomplete) WarnIncomplete("convert", in);
      return 0;
    }
  }
  const TRaggedEdge ragged = trim ? TRaggedEdge::Trim : TRaggedEdge::Reencode;
  const bool jpegToJpeg = IsJpegEncoder(encoder) && IsJpegEncoder(FindEncoderForFile(in));
  if (jpegToJpeg && OnlyTurns(ops)) {
    TTurnRecord record;
    record.Opened(in, UprightTurnOfFile(in));
    RecordImageOps(ops, record);
    TJpegTurnEdge edge;
    if (WriteJpegTurned(in, out, record.Total(), ragged, edge)) return 0;
    if (edge.Ragged())
      std::fprintf(stderr,
                   "lumaro-cli convert: \"%s\" re-encoded: its size is no multiple of the %d x %d pixel JPEG "
                   "block, so a lossless turn would cut %d pixel columns and %d pixel rows off its edge "
                   "(--trim does that)\n",
                   in.c_str(), edge.BlockWidth, edge.BlockHeight, edge.Columns, edge.Rows);
  }
  TBitmap32 bitmap;
  TTurnRecord record;
  bool incomplete = false;
  if (jpegToJpeg)
    record.Opened(in, LoadPictureUpright(in, bitmap, &incomplete));
  else
    incomplete = LoadPicture(in, bitmap).Incomplete;
  if (incomplete) WarnIncomplete("convert", in);
  ApplyImageOps(bitmap, ops, &record);
  if (ext == "bmp")  // keeps transparency, which the save dialog's plain BMP drops
    WriteAsShown([](const TBitmap32& b, const std::string& path) { WriteBmp(b, path); }, bitmap, out);
  else if (encoder)
    SaveWithEncoder(*encoder, bitmap, out, record, ragged);
  else
    WritePpm(bitmap, out);
  return 0;
}

}  // namespace lumaro::cli
