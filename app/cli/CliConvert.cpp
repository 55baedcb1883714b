#include <cstdio>
#include <string_view>

#include "app/cli/CliCommands.h"
#include "app/cli/CliImageOps.h"
#include "picture/ImageEncoders.h"
#include "picture/ImageFormats.h"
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
int RunConvert(const TArgs& allArgs) {
  TArgs args;
  std::vector<TImageOp> ops;
  if (!ParseImageOps(allArgs, args, ops)) return 2;
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: lumaro-cli convert [OPS] IN OUT\n");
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
    // A JPEG goes to the pixmap from rows of three bytes, as it decodes:
    // a quarter less memory to fill, and no alpha to drop on the way out.
    TPackedBitmap packed;
    TDecodeResult decoded;
    if (LoadPicturePacked(in, packed, decoded)) {
      if (decoded.Incomplete) WarnIncomplete("convert", in);
      WritePpm(packed, out);
      return 0;
    }
  }
  TBitmap32 bitmap;
  if (LoadPicture(in, bitmap).Incomplete) WarnIncomplete("convert", in);
  ApplyImageOps(bitmap, ops);
  if (ext == "bmp")  // keeps transparency, which the save dialog's plain BMP drops
    WriteAsShown([](const TBitmap32& b, const std::string& path) { WriteBmp(b, path); }, bitmap, out);
  else if (encoder)
    WriteAsShown(encoder->write, bitmap, out);
  else
    WritePpm(bitmap, out);
  return 0;
}

}  // namespace lumaro::cli
