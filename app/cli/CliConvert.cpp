#include <cstdio>
#include <string_view>

#include "app/cli/CliCommands.h"
#include "view/ImageFormats.h"
#include "view/formats/BmpWriter.h"
#include "view/formats/PngWriter.h"
#include "view/formats/PnmWriter.h"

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

// Decodes IN with the reader of its extension and writes OUT in the format
// of OUT's extension: png, bmp (32 bits per pixel) or ppm.
int RunConvert(const TArgs& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: lumaro-cli convert IN OUT\n");
    return 2;
  }
  const std::string& in = args[0];
  const std::string& out = args[1];
  const std::string ext = LowerExtension(out);
  if (ext != "png" && ext != "bmp" && ext != "ppm") {
    std::fprintf(stderr, "lumaro-cli convert: cannot write \"%s\": use .png, .bmp or .ppm\n",
                 out.c_str());
    return 2;
  }
  TBitmap32 bitmap;
  if (LoadPicture(in, bitmap).Incomplete) WarnIncomplete("convert", in);
  if (ext == "png")
    WritePng(bitmap, out);
  else if (ext == "bmp")
    WriteBmp(bitmap, out, 32);
  else
    WritePpm(bitmap, out);
  return 0;
}

}  // namespace lumaro::cli
